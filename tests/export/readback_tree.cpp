/*
 * Checks that Markdown keeps its structure and words when it is imported into a sheet and exported
 * again. Source and export are parsed by the same reader, cmark-gfm as a library or pandoc as a
 * child process, into one common Node tree. The differences a caller allows are folded away in
 * both trees, what a reader cannot see is normalized, and each tree is printed as indented text,
 * one node a line. The two texts are compared line by line, so a failure can point at the first
 * line that differs. The folds depend on each other's order, and normalization comes last to clear
 * up what they leave.
 */
#include "readback_tree.h"

#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "format/wm_link_address.h"

#include "export_fixture.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace readback {

namespace {

// One node of a document tree: its kind ("paragraph", "heading 2",
// "link"), the values printed after it in quotes (a text, an address and
// its title), and its children.
struct Node
{
    // Details are part of the kind and are read back at fixed offsets: mid(8) of "heading 2" is
    // "2", mid(13) of "list ordered 3" is "3", mid(5) of "item [x]" is "[x]". A new spelling has
    // to be made in both readers and in the folds together.
    QString kind;
    // The order counts: links and images hold address then title, code blocks hold info string
    // then code. Reads go mostly through value(0), which gives an empty string where there is no
    // value.
    QStringList values;
    QList<Node> kids;
};

Node node(const QString &kind, const QStringList &values = {}, const QList<Node> &kids = {})
{
    return Node{kind, values, kids};
}

// The kinds that normalize_inlines may reorder and merge. A kind added here also needs its place
// in emphasis_rank, or it sorts as emph does.
bool is_emphasis(const Node &n)
{
    return n.kind == QLatin1String("emph") || n.kind == QLatin1String("strong") ||
           n.kind == QLatin1String("strikethrough");
}

bool is_list(const Node &n)
{
    return n.kind.startsWith(QLatin1String("list "));
}
bool is_item(const Node &n)
{
    return n.kind.startsWith(QLatin1String("item"));
}

// Tells whether a soft break between two characters vanishes (see normalize_inlines). It looks at
// one UTF-16 unit, so half of a surrogate pair is not CJK here.
bool is_cjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// ---- cmark-gfm ----

QString utf8(const char *s)
{
    // cmark's getters return a null pointer where a node has no such property; that becomes an
    // empty string.
    return s ? QString::fromUtf8(s) : QString();
}

// Extension nodes get their type numbers when the extensions are registered, so these cannot be
// case labels in a switch. They are told apart by type name instead.
bool cmark_is(cmark_node *n, const char *name)
{
    return qstrcmp(cmark_node_get_type_string(n), name) == 0;
}

// Turns a cmark tree into Nodes by two functions that call each other: kids walks the siblings, of
// converts one node and asks kids for what is under it. The notes list has to be filled before the
// first call of of, or references find no definition.
struct CmarkTree
{
    QList<cmark_node *> notes; // the definitions, by their numbers
    // How many notes the walk is inside of. A note that refers to itself would otherwise be
    // expanded without end: with this count five levels are written out, and the sixth is a bare
    // "note".
    int note_depth = 0;

    QList<Node> kids(cmark_node *parent)
    {
        QList<Node> out;
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            if (cmark_node_get_type(n) != CMARK_NODE_FOOTNOTE_DEFINITION)
                out << of(n);
        return out;
    }

    Node of(cmark_node *n)
    {
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_DOCUMENT:
            return node(QStringLiteral("document"), {}, kids(n));
        case CMARK_NODE_BLOCK_QUOTE:
            return node(QStringLiteral("block_quote"), {}, kids(n));
        case CMARK_NODE_LIST:
            return node(cmark_node_get_list_type(n) == CMARK_ORDERED_LIST
                            ? QStringLiteral("list ordered %1").arg(cmark_node_get_list_start(n))
                            : QStringLiteral("list bullet"),
                        {}, kids(n));
        case CMARK_NODE_ITEM: {
            QString kind = QStringLiteral("item");
            // A task item has the plain item type; just its type name, which the extension
            // supplies, gives it away.
            if (cmark_is(n, "tasklist"))
                kind += cmark_gfm_extensions_get_tasklist_item_checked(n) ? QStringLiteral(" [x]")
                                                                          : QStringLiteral(" [ ]");
            return node(kind, {}, kids(n));
        }
        case CMARK_NODE_CODE_BLOCK: {
            QString code = utf8(cmark_node_get_literal(n));
            // cmark ends a code block's text with a newline that belongs to the fence, not the
            // code. One is cut, so a blank last line in the code still shows: "a\n\n" becomes
            // "a\n".
            if (code.endsWith(u'\n'))
                code.chop(1);
            return node(QStringLiteral("code_block"), {utf8(cmark_node_get_fence_info(n)).trimmed(), code});
        }
        case CMARK_NODE_HTML_BLOCK:
            return node(QStringLiteral("html_block"), {utf8(cmark_node_get_literal(n))});
        case CMARK_NODE_PARAGRAPH:
            return node(QStringLiteral("paragraph"), {}, kids(n));
        case CMARK_NODE_HEADING:
            return node(QStringLiteral("heading %1").arg(cmark_node_get_heading_level(n)), {}, kids(n));
        case CMARK_NODE_THEMATIC_BREAK:
            return node(QStringLiteral("thematic_break"));
        case CMARK_NODE_TEXT:
            return node(QStringLiteral("text"), {utf8(cmark_node_get_literal(n))});
        case CMARK_NODE_SOFTBREAK:
            return node(QStringLiteral("softbreak"));
        case CMARK_NODE_LINEBREAK:
            return node(QStringLiteral("linebreak"));
        case CMARK_NODE_CODE:
            return node(QStringLiteral("code"), {utf8(cmark_node_get_literal(n))});
        case CMARK_NODE_HTML_INLINE:
            return node(QStringLiteral("html_inline"), {utf8(cmark_node_get_literal(n))});
        case CMARK_NODE_EMPH:
            return node(QStringLiteral("emph"), {}, kids(n));
        case CMARK_NODE_STRONG:
            return node(QStringLiteral("strong"), {}, kids(n));
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            return node(cmark_node_get_type(n) == CMARK_NODE_LINK ? QStringLiteral("link")
                                                                  : QStringLiteral("image"),
                        {utf8(cmark_node_get_url(n)), utf8(cmark_node_get_title(n))}, kids(n));
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
            // The note stands where it is referred to, as pandoc reads it.
            const qsizetype number = utf8(cmark_node_get_literal(n)).toLongLong();
            cmark_node *def = number >= 1 ? notes.value(number - 1) : nullptr;
            if (!def || note_depth > 4)
                return node(QStringLiteral("note"));
            ++note_depth;
            Node note = node(QStringLiteral("note"), {}, kids(def));
            --note_depth;
            return note;
        }
        default:
            break;
        }
        if (cmark_is(n, "strikethrough"))
            return node(QStringLiteral("strikethrough"), {}, kids(n));
        if (cmark_is(n, "table")) {
            QString align;
            // One byte a column, a letter or zero for a column without alignment. Left, none and
            // right give "l-r", the same letters PandocTree::table writes.
            const uint8_t *a = cmark_gfm_extensions_get_table_alignments(n);
            for (int i = 0; a && i < int(cmark_gfm_extensions_get_table_columns(n)); ++i)
                align += a[i] ? QChar(a[i]) : QChar(u'-');
            return node(QStringLiteral("table align ") + align, {}, kids(n));
        }
        if (cmark_is(n, "table_row"))
            return node(cmark_gfm_extensions_get_table_row_is_header(n) ? QStringLiteral("row header")
                                                                        : QStringLiteral("row"),
                        {}, kids(n));
        if (cmark_is(n, "table_cell"))
            return node(QStringLiteral("cell"), {}, kids(n));
        // A type not handled above prints under cmark's own name, with its children, so its words
        // still take part in the comparison.
        return node(QString::fromUtf8(cmark_node_get_type_string(n)), {}, kids(n));
    }
};

Node read_gfm(const QString &md)
{
    cmark_node *doc = gfm_document(md);
    CmarkTree t;
    // The definitions are gathered before the walk, since a reference needs its definition at
    // once. Their order among the document's children is taken as their numbering.
    for (cmark_node *n = cmark_node_first_child(doc); n; n = cmark_node_next(n))
        if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
            t.notes << n;
    Node out = t.of(doc);
    // The Nodes hold copies of all strings, so they outlive the cmark tree, which is this
    // function's to free.
    cmark_node_free(doc);
    return out;
}

// ---- pandoc ----

struct PandocTree
{
    // An element of pandoc's JSON is an object with its type name under "t" and its arguments
    // under "c". A missing key or index reads as undefined and then as an empty string, array or
    // 0, so an unexpected shape leaves gaps in the tree instead of stopping the walk.
    static QString tag(const QJsonValue &v) { return v.toObject().value(QLatin1String("t")).toString(); }
    static QJsonValue content(const QJsonValue &v) { return v.toObject().value(QLatin1String("c")); }

    QList<Node> blocks(const QJsonArray &a)
    {
        QList<Node> out;
        for (const QJsonValue &b : a)
            block(b, out);
        return out;
    }

    QList<Node> inlines(const QJsonArray &a)
    {
        QList<Node> out;
        for (const QJsonValue &i : a)
            inline_node(i, out);
        return out;
    }

    // Appends to out instead of returning a node, because one element may give several nodes (a
    // line block), its children alone (a Div) or nothing (Null).
    void block(const QJsonValue &b, QList<Node> &out)
    {
        const QString t = tag(b);
        const QJsonValue c = content(b);
        // Pandoc writes Plain for the text of a tight list's items and Para for a loose one's.
        // With one kind for both, the spacing of a list makes no difference.
        if (t == QLatin1String("Para") || t == QLatin1String("Plain")) {
            out << node(QStringLiteral("paragraph"), {}, inlines(c.toArray()));
        } else if (t == QLatin1String("Header")) {
            // The arguments are level, attributes and inlines; the attributes, which hold the
            // identifier pandoc makes up from the heading's words, are left out.
            out << node(QStringLiteral("heading %1").arg(c[0].toInt()), {}, inlines(c[2].toArray()));
        } else if (t == QLatin1String("CodeBlock")) {
            // The attributes are identifier, classes and key-value pairs; the language of a fence
            // is among the classes, which stand where CmarkTree puts the info string.
            QStringList classes;
            for (const QJsonValue &k : c[0][1].toArray())
                classes << k.toString();
            out << node(QStringLiteral("code_block"), {classes.join(u' '), c[1].toString()});
        } else if (t == QLatin1String("RawBlock")) {
            out << node(QStringLiteral("html_block"), {c[1].toString()});
        } else if (t == QLatin1String("BlockQuote")) {
            out << node(QStringLiteral("block_quote"), {}, blocks(c.toArray()));
        } else if (t == QLatin1String("OrderedList")) {
            // The list's attributes are start number, number style and delimiter. Just the start
            // is kept, so "1." and "1)" read the same.
            out << list(QStringLiteral("list ordered %1").arg(c[0][0].toInt()), c[1].toArray());
        } else if (t == QLatin1String("BulletList")) {
            out << list(QStringLiteral("list bullet"), c.toArray());
        } else if (t == QLatin1String("HorizontalRule")) {
            out << node(QStringLiteral("thematic_break"));
        } else if (t == QLatin1String("Table")) {
            out << table(c.toArray());
        } else if (t == QLatin1String("Div")) {
            // A Div is only a wrapper: its blocks take its place at the same depth.
            out << blocks(c[1].toArray());
        } else if (t == QLatin1String("LineBlock")) {
            for (const QJsonValue &line : c.toArray())
                out << node(QStringLiteral("paragraph"), {}, inlines(line.toArray()));
        } else if (t != QLatin1String("Null")) {
            out << node(t);
        }
    }

    Node list(const QString &kind, const QJsonArray &items)
    {
        Node l = node(kind);
        for (const QJsonValue &item : items) {
            Node i = node(QStringLiteral("item"), {}, blocks(item.toArray()));
            // A task item's box is the first word of its text.
            if (!i.kids.isEmpty() && !i.kids.first().kids.isEmpty()) {
                QList<Node> &first = i.kids.first().kids;
                const QString word =
                    first.first().kind == QLatin1String("text") ? first.first().values.value(0) : QString();
                // Pandoc gives the box as a character, U+2610 for an open one and U+2612 for a
                // ticked one. It moves into the kind as CmarkTree writes it, and the blank after
                // it goes too: box, blank, "done" becomes "item [x]" with the text "done".
                if (word == QStringLiteral("\u2610") || word == QStringLiteral("\u2612")) {
                    i.kind +=
                        word == QStringLiteral("\u2610") ? QStringLiteral(" [ ]") : QStringLiteral(" [x]");
                    first.removeFirst();
                    if (!first.isEmpty() && first.first().kind == QLatin1String("text") &&
                        first.first().values.value(0) == QLatin1String(" "))
                        first.removeFirst();
                }
            }
            l.kids << i;
        }
        return l;
    }

    Node row(const QJsonValue &r, bool header)
    {
        Node out = node(header ? QStringLiteral("row header") : QStringLiteral("row"));
        for (const QJsonValue &cell : r[1].toArray()) {
            Node c = node(QStringLiteral("cell"));
            // Pandoc wraps a cell's words in a block, while cmark puts the inlines right under the
            // cell. The paragraph is taken off, so both readers give the same shape; other blocks
            // stay whole.
            for (const Node &b : blocks(cell[4].toArray()))
                c.kids << (b.kind == QLatin1String("paragraph") ? b.kids : QList<Node>{b});
            out.kids << c;
        }
        return out;
    }

    Node table(const QJsonArray &c)
    {
        QString align;
        for (const QJsonValue &spec : c[2].toArray()) {
            // A column's specification is its alignment and its width; the width is left out.
            const QString a = tag(spec[0]);
            align += a == QLatin1String("AlignLeft")     ? u'l'
                     : a == QLatin1String("AlignRight")  ? u'r'
                     : a == QLatin1String("AlignCenter") ? u'c'
                                                         : u'-';
        }
        Node t = node(QStringLiteral("table align ") + align);
        for (const QJsonValue &r : c[3][1].toArray())
            t.kids << row(r, true);
        // A body may have head rows of its own in body[2]; they print as header rows, ahead of the
        // plain rows in body[3].
        for (const QJsonValue &body : c[4].toArray()) {
            for (const QJsonValue &r : body[2].toArray())
                t.kids << row(r, true);
            for (const QJsonValue &r : body[3].toArray())
                t.kids << row(r, false);
        }
        return t;
    }

    void inline_node(const QJsonValue &i, QList<Node> &out)
    {
        const QString t = tag(i);
        const QJsonValue c = content(i);
        if (t == QLatin1String("Str")) {
            out << node(QStringLiteral("text"), {c.toString()});
        } else if (t == QLatin1String("Space")) {
            out << node(QStringLiteral("text"), {QStringLiteral(" ")});
        } else if (t == QLatin1String("SoftBreak")) {
            out << node(QStringLiteral("softbreak"));
        } else if (t == QLatin1String("LineBreak")) {
            out << node(QStringLiteral("linebreak"));
        } else if (t == QLatin1String("Emph") || t == QLatin1String("Strong") ||
                   t == QLatin1String("Strikeout")) {
            const QString kind = t == QLatin1String("Emph")     ? QStringLiteral("emph")
                                 : t == QLatin1String("Strong") ? QStringLiteral("strong")
                                                                : QStringLiteral("strikethrough");
            out << node(kind, {}, inlines(c.toArray()));
        } else if (t == QLatin1String("Code")) {
            out << node(QStringLiteral("code"), {c[1].toString()});
        } else if (t == QLatin1String("Link") || t == QLatin1String("Image")) {
            out << node(t == QLatin1String("Link") ? QStringLiteral("link") : QStringLiteral("image"),
                        {c[2][0].toString(), c[2][1].toString()}, inlines(c[1].toArray()));
        } else if (t == QLatin1String("RawInline")) {
            out << node(QStringLiteral("html_inline"), {c[1].toString()});
        } else if (t == QLatin1String("Note")) {
            out << node(QStringLiteral("note"), {}, blocks(c.toArray()));
        } else if (t == QLatin1String("Span") || t == QLatin1String("Cite")) {
            out << inlines(c[1].toArray());
        } else if (t == QLatin1String("Quoted")) {
            // Pandoc keeps a quotation's marks as a type, not as characters. They are put back as
            // text, so they join the words beside them in normalize_inlines.
            const QString q =
                tag(c[0]) == QLatin1String("DoubleQuote") ? QStringLiteral("\"") : QStringLiteral("'");
            out << node(QStringLiteral("text"), {q}) << inlines(c[1].toArray())
                << node(QStringLiteral("text"), {q});
        } else if (t == QLatin1String("Math")) {
            out << node(QStringLiteral("text"), {c[1].toString()});
        } else if (c.isArray() && c.toArray().last().isArray()) {
            out << inlines(c.toArray().last().toArray()); // underline, superscript, small capitals
        } else {
            out << node(t);
        }
    }
};

QString pandoc_program()
{
    return QStandardPaths::findExecutable(QStringLiteral("pandoc"));
}

bool read_pandoc(const QString &md, Node *out)
{
    // False stands for a program that did not start, ran out of time, crashed or ended with an
    // error; *out is untouched then.
    QProcess p;
    p.start(pandoc_program(),
            {QStringLiteral("-f"), QStringLiteral("gfm"), QStringLiteral("-t"), QStringLiteral("json")});
    if (!p.waitForStarted(60000))
        return false;
    p.write(md.toUtf8());
    // Pandoc reads its input to the end before it writes. With the channel left open it would go
    // on waiting, and so would the call below.
    p.closeWriteChannel();
    // A loaded machine starts a process slowly: a generous bound, no timing.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    const QJsonDocument json = QJsonDocument::fromJson(p.readAllStandardOutput());
    PandocTree t;
    *out = node(QStringLiteral("document"), {},
                t.blocks(json.object().value(QLatin1String("blocks")).toArray()));
    return true;
}

// ---- the allowances ----

// A node's words as plain text, as a link object's text holds them.
QString plain_words(const QList<Node> &kids)
{
    QString out;
    for (const Node &k : kids) {
        if (k.kind == QLatin1String("text") || k.kind == QLatin1String("code") ||
            k.kind == QLatin1String("html_inline"))
            out += k.values.value(0);
        else if (k.kind == QLatin1String("softbreak") || k.kind == QLatin1String("linebreak"))
            out += u' ';
        else
            out += plain_words(k.kids);
    }
    return out;
}

void each_node(Node &n, const std::function<void(Node &)> &f)
{
    // Children come before their parent, so f sees a node whose inside is already folded, and may
    // replace n.kids without disturbing a loop that still runs over them.
    for (Node &k : n.kids)
        each_node(k, f);
    f(n);
}

// Replaces kids by what f makes of each (f appends to its second argument).
void map_kids(Node &n, const std::function<void(Node &, QList<Node> &)> &f)
{
    // The new list is built apart, since f may append none, one or several nodes for a kid, and
    // n.kids is still being walked.
    QList<Node> out;
    for (Node &k : n.kids)
        f(k, out);
    n.kids = out;
}

// HTML kept as text, read as text is: its web addresses are links (as the
// readers' autolinks make them; not those in an attribute), and, where
// pictures that cannot be fetched are granted, its <img> tags are gone.
QList<Node> html_as_text(QString html, bool pictures_gone)
{
    if (pictures_gone)
        html.remove(
            QRegularExpression(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption));
    static const QRegularExpression address(
        QStringLiteral("(?:(?<![\\w\"'=])(?:https?|ftp)://|(?<![^\\s*_~(])www\\.)[^\\s<]*"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Node> out;
    qsizetype from = 0;
    for (auto it = address.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString url = m.captured();
        // Trailing punctuation and a closing parenthesis without its
        // opening one are no part of it.
        while (!url.isEmpty()) {
            const QChar c = url.back();
            if (QStringLiteral("?!.,:*_~'\"").contains(c) || (c == u')' && url.count(u')') > url.count(u'(')))
                url.chop(1);
            else
                break;
        }
        if (url.endsWith(u';')) {
            const qsizetype amp = url.lastIndexOf(u'&');
            if (amp >= 0 &&
                QRegularExpression(QStringLiteral("^&[A-Za-z0-9]+;$")).match(url.mid(amp)).hasMatch())
                url.truncate(amp);
        }
        // Not a link after all. As from is not moved, these characters go out with the next
        // stretch of text.
        if (url.isEmpty() || !url.contains(u'.'))
            continue;
        out << node(QStringLiteral("text"), {html.mid(from, m.capturedStart() - from)});
        const QString target = url.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                   ? QStringLiteral("http://") + url
                                   : url;
        out << node(QStringLiteral("link"), {target, QString()}, {node(QStringLiteral("text"), {url})});
        from = m.capturedStart() + url.size();
    }
    // The result ends in a text node even if nothing is left for it; normalize_inlines drops empty
    // ones.
    out << node(QStringLiteral("text"), {html.mid(from)});
    return out;
}

void fold_raw_html(Node &root, bool pictures_gone)
{
    each_node(root, [pictures_gone](Node &n) {
        map_kids(n, [pictures_gone](Node &k, QList<Node> &out) {
            static const QRegularExpression line_break(QStringLiteral("^<br\\s*/?>$"),
                                                       QRegularExpression::CaseInsensitiveOption);
            if (k.kind == QLatin1String("html_inline") && line_break.match(k.values.value(0)).hasMatch()) {
                out << node(QStringLiteral("linebreak")); // a line break as a reader draws it
            } else if (k.kind == QLatin1String("html_inline")) {
                out << html_as_text(k.values.value(0), pictures_gone);
            } else if (k.kind == QLatin1String("html_block")) {
                // Each line of an HTML block becomes a paragraph, its tags standing as words.
                for (const QString &line : k.values.value(0).split(u'\n')) {
                    Node p =
                        node(QStringLiteral("paragraph"), {}, html_as_text(line.trimmed(), pictures_gone));
                    // A blank line, or one that held just a picture now removed, makes no
                    // paragraph. More than one node means that a link was found.
                    if (!plain_words(p.kids).trimmed().isEmpty() || p.kids.size() > 1)
                        out << p;
                }
            } else {
                out << k;
            }
        });
    });
}

void fold_link_text(Node &root)
{
    each_node(root, [](Node &n) {
        if (n.kind != QLatin1String("link") || n.kids.isEmpty())
            return;
        QString words = plain_words(n.kids).simplified();
        // A link around a picture without a description has no words; its address stands for them.
        // Where there is a description, plain_words takes that.
        if (words.isEmpty())
            words = n.values.value(0);
        n.kids = {node(QStringLiteral("text"), {words})};
    });
}

void fold_links_kept_as_text(Node &root)
{
    each_node(root, [](Node &n) {
        map_kids(n, [](Node &k, QList<Node> &out) {
            // Which links are given up is decided by wm_LinkAddress::may_come_in and not by a list
            // of schemes here, so the allowance follows that function when it changes.
            if (k.kind == QLatin1String("link") && !wm_LinkAddress::may_come_in(k.values.value(0))) {
                // Its words as text, read as text is: a web address in them
                // ("<URL:http://…>") is a link again.
                for (const Node &w : k.kids) {
                    if (w.kind == QLatin1String("text"))
                        out << html_as_text(w.values.value(0), false);
                    else
                        out << w;
                }
            } else
                out << k;
        });
    });
}

void fold_pictures(Node &root)
{
    each_node(root, [](Node &n) {
        map_kids(n, [](Node &k, QList<Node> &out) {
            if (k.kind != QLatin1String("image")) {
                out << k;
                return;
            }
            // A web picture becomes a link to it, titled as before, with the description as its
            // words or else the address. Another picture leaves its description as text, and
            // without one it leaves nothing.
            const QString url = k.values.value(0), alt = plain_words(k.kids).simplified();
            if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
                out << node(QStringLiteral("link"), k.values,
                            {node(QStringLiteral("text"), {alt.isEmpty() ? url : alt})});
            else if (!alt.isEmpty())
                out << node(QStringLiteral("text"), {alt});
        });
    });
}

void fold_hard_breaks(Node &root)
{
    each_node(root, [](Node &n) {
        map_kids(n, [](Node &k, QList<Node> &out) {
            if (k.kind != QLatin1String("paragraph")) {
                // Headings, cells, emphasis and the like cannot be parted, so a break right under
                // them reads as a blank. This holds for a break in emphasis within a paragraph
                // too: only the paragraph's direct children part it.
                for (Node &i : k.kids)
                    if (i.kind == QLatin1String("linebreak"))
                        i = node(QStringLiteral("text"), {QStringLiteral(" ")});
                out << k;
                return;
            }
            Node part = node(k.kind);
            for (const Node &i : std::as_const(k.kids)) {
                if (i.kind == QLatin1String("linebreak")) {
                    out << part;
                    part.kids.clear();
                } else {
                    part.kids << i;
                }
            }
            // The last part goes out even when empty, as do parts between two breaks in a row;
            // normalize_inlines removes paragraphs without words.
            out << part;
        });
    });
}

// The start number of an ordered list's kind ("list ordered 3"), -1 for a
// bullet list.
qint64 list_start(const Node &list)
{
    // 13 is the length of "list ordered ", the blank included.
    return list.kind.startsWith(QLatin1String("list ordered ")) ? list.kind.mid(13).toLongLong() : -1;
}

// A list whose items keep their first paragraph and the lists right under
// it: what else they hold (with the lists after that) comes after the
// list's part so far, and the list goes on after it (numbered on).
void split_list(const Node &list, QList<Node> &out)
{
    const qint64 start = list_start(list);
    Node part = node(list.kind);
    qint64 index = 0;
    for (const Node &item : list.kids) {
        // Counts the items up to and including this one, over all parts, so start + index is the
        // number the next item has.
        ++index;
        Node kept = node(item.kind);
        QList<Node> lifted;
        for (qsizetype i = 0; i < item.kids.size(); ++i) {
            const Node &k = item.kids.at(i);
            // Only a paragraph in first place stays in the item. A second one, or one after a
            // list, is lifted out like any other block.
            if (i == 0 && k.kind == QLatin1String("paragraph")) {
                kept.kids << k;
            } else if (is_list(k) && lifted.isEmpty()) {
                // The nested list is split first. Its first part stays in this item, and whatever
                // was lifted out of it comes after the outer list's part. takeFirst finds a node,
                // as split_list appends at least one to an empty list.
                QList<Node> inner;
                split_list(k, inner);
                kept.kids << inner.takeFirst();
                lifted << inner;
            } else if (is_list(k)) {
                // A list after the item's further blocks stands after them,
                // where its words are.
                split_list(k, lifted);
            } else {
                lifted << k;
            }
        }
        part.kids << kept;
        if (!lifted.isEmpty()) {
            out << part << lifted;
            // With start 3, a first item holding a paragraph and a code block gives "list ordered
            // 3" with that item, the code block, then "list ordered 4" for the items that follow.
            // Bullet lists go on under the same kind.
            part = node(start < 0 ? list.kind : QStringLiteral("list ordered %1").arg(start + index));
        }
    }
    // If the last item had blocks lifted, the new part is empty and is left out. A list without
    // items is still kept when out is empty, which the takeFirst above relies on.
    if (!part.kids.isEmpty() || out.isEmpty())
        out << part;
}

void fold_item_paragraphs(Node &root)
{
    // Lists are not entered here, because split_list parts the nested ones itself.
    for (Node &k : root.kids)
        if (!is_list(k))
            fold_item_paragraphs(k);
    map_kids(root, [](Node &k, QList<Node> &out) {
        if (is_list(k))
            split_list(k, out);
        else
            out << k;
    });
}

Node prefixed(const QString &prefix, const QList<Node> &inlines)
{
    Node p = node(QStringLiteral("paragraph"));
    if (!prefix.isEmpty())
        p.kids << node(QStringLiteral("text"), {prefix});
    p.kids << inlines;
    return p;
}

// The blocks of a quote as the paragraphs a quote of the dialect holds:
// each block's marker is text in front of its words.
void quote_paragraphs(const QList<Node> &blocks, const QString &prefix, QList<Node> &out)
{
    for (const Node &b : blocks) {
        if (b.kind == QLatin1String("paragraph")) {
            out << prefixed(prefix, b.kids);
        } else if (b.kind.startsWith(QLatin1String("heading "))) {
            // The level becomes that many hash signs: "heading 2" inside a nested quote starts
            // with "> ## ".
            out << prefixed(prefix + QString(b.kind.mid(8).toInt(), u'#') + u' ', b.kids);
        } else if (is_list(b)) {
            const qint64 start = list_start(b);
            // Counts on from the list's own start: a list from 3 gives "3. " and "4. ". After
            // fold_item_paragraphs has parted a list, its second part has the right start already.
            qint64 number = start;
            for (const Node &item : b.kids) {
                QString marker = start < 0 ? QStringLiteral("- ") : QStringLiteral("%1. ").arg(number++);
                // A kind longer than "item" is a task item's: "item [x]" in a bullet list gives
                // the marker "- [x] ".
                if (item.kind.size() > 4)
                    marker += item.kind.mid(5) + u' ';
                // The marker goes in front of the item's first paragraph, or stands alone if the
                // item does not begin with one. What follows in the item gets the outer prefix and
                // no marker of this item.
                QList<Node> rest = item.kids;
                if (!rest.isEmpty() && rest.first().kind == QLatin1String("paragraph"))
                    out << prefixed(prefix + marker, rest.takeFirst().kids);
                else
                    out << prefixed(prefix + marker, {});
                quote_paragraphs(rest, prefix, out);
            }
        } else if (b.kind == QLatin1String("block_quote")) {
            quote_paragraphs(b.kids, prefix + QStringLiteral("> "), out);
        } else if (b.kind == QLatin1String("code_block")) {
            // One paragraph for each line of code; the fence's info string is not carried over.
            for (const QString &line : b.values.value(1).split(u'\n'))
                out << prefixed(prefix, {node(QStringLiteral("text"), {line})});
        } else if (b.kind == QLatin1String("thematic_break")) {
            out << prefixed(prefix + QStringLiteral("---"), {});
        } else {
            out << b;
        }
    }
}

void fold_quote_blocks(Node &root)
{
    each_node(root, [](Node &n) {
        if (n.kind != QLatin1String("block_quote"))
            return;
        QList<Node> flat;
        // The prefix starts empty because the quote's own level is the node itself. each_node has
        // flattened inner quotes by now, and each level further out puts one more "> " in front of
        // their paragraphs.
        quote_paragraphs(n.kids, QString(), flat);
        n.kids = flat;
    });
}

void fold_alignment(Node &root)
{
    each_node(root, [](Node &n) {
        if (n.kind.startsWith(QLatin1String("table align ")))
            n.kind = QStringLiteral("table");
    });
}

// ---- what no reader sees ----

int emphasis_rank(const Node &n)
{
    // Higher ranks go outside: strikethrough, then strong, then emph.
    return n.kind == QLatin1String("strikethrough") ? 3 : n.kind == QLatin1String("strong") ? 2 : 1;
}

// Brings trees that look the same to a reader into one form, from the inside out. A node's
// children are in order before their neighbours are merged, and a paragraph's words are settled
// before its parent decides whether to drop it.
void normalize_inlines(Node &n)
{
    for (Node &k : n.kids)
        normalize_inlines(k);
    // Emphasis kinds over the very same text: strong outside emph.
    if (is_emphasis(n) && n.kids.size() == 1 && is_emphasis(n.kids.first())) {
        // The chain follows single children down: emph around strong around "x" becomes strong
        // around emph around "x". Only the kinds are exchanged and no list is changed, so the
        // pointers into the nested lists stay good.
        QList<Node *> chain{&n};
        while (chain.last()->kids.size() == 1 && is_emphasis(chain.last()->kids.first()))
            chain << &chain.last()->kids.first();
        QStringList kinds;
        for (Node *c : chain)
            kinds << c->kind;
        std::sort(kinds.begin(), kinds.end(), [](const QString &a, const QString &b) {
            return emphasis_rank(node(a)) > emphasis_rank(node(b));
        });
        for (qsizetype i = 0; i < chain.size(); ++i)
            chain[i]->kind = kinds.at(i);
    }
    QList<Node> out;
    for (const Node &k : std::as_const(n.kids)) {
        // A soft break takes part in the merging as a text of one control character, so that the
        // characters on both its sides end up in one string.
        Node cur = k;
        if (cur.kind == QLatin1String("softbreak"))
            cur = node(QStringLiteral("text"), {QStringLiteral("\x01")}); // decided once both sides are known
        // An empty text would keep two equal neighbours apart. Dropping it also guarantees that a
        // text in out has a value, on which the values[0] below depend.
        if (cur.kind == QLatin1String("text") && cur.values.value(0).isEmpty())
            continue;
        // Pandoc gives words and blanks as separate nodes where cmark gives runs of text; merged,
        // both read "a b". Emphasis that ends and starts again at once is one stretch as well.
        if (!out.isEmpty() && out.last().kind == cur.kind &&
            (cur.kind == QLatin1String("text") || is_emphasis(cur))) {
            if (cur.kind == QLatin1String("text"))
                out.last().values[0] += cur.values.value(0);
            else
                out.last().kids << cur.kids;
            // The joined children now touch, "a" and "b" in one emph, and have to be merged in
            // turn to give "ab".
            if (is_emphasis(cur))
                normalize_inlines(out.last());
            continue;
        }
        out << cur;
    }
    for (Node &k : out) {
        if (k.kind != QLatin1String("text"))
            continue;
        QString &t = k.values[0];
        for (qsizetype i = t.indexOf(u'\x01'); i >= 0; i = t.indexOf(u'\x01', i)) {
            // Between two CJK characters the break vanishes, as those scripts put no blank between
            // words; elsewhere it is a blank. At the end of the string a neighbour is missing, and
            // it is a blank too.
            const bool joined = i > 0 && i + 1 < t.size() && is_cjk(t.at(i - 1)) && is_cjk(t.at(i + 1));
            t.replace(i, 1, joined ? QString() : QStringLiteral(" "));
        }
        // A run of blanks shows as one (pandoc keeps no more).
        static const QRegularExpression blanks(QStringLiteral("[ \\t\\n]{2,}"));
        t.replace(blanks, QStringLiteral(" "));
    }
    // Only these blocks are trimmed at their ends. In a link or emphasis a blank at the end may be
    // what parts two words, so it has to stay.
    const bool leaf = n.kind == QLatin1String("paragraph") || n.kind.startsWith(QLatin1String("heading ")) ||
                      n.kind == QLatin1String("cell");
    if (leaf && !out.isEmpty()) {
        // Blanks at a block's ends show nothing.
        if (out.first().kind == QLatin1String("text")) {
            QString &t = out.first().values[0];
            qsizetype b = 0;
            while (b < t.size() && t.at(b).isSpace())
                ++b;
            t.remove(0, b);
        }
        if (out.last().kind == QLatin1String("text")) {
            QString &t = out.last().values[0];
            qsizetype e = t.size();
            while (e > 0 && t.at(e - 1).isSpace())
                --e;
            t.truncate(e);
        }
        // Trimming can leave an empty text. It has to go, or a paragraph of nothing but blanks
        // would not count as empty when its parent is cleaned.
        out.removeIf(
            [](const Node &k) { return k.kind == QLatin1String("text") && k.values.value(0).isEmpty(); });
    }
    n.kids = out;
    // Paragraphs left without words are none.
    n.kids.removeIf([](const Node &k) { return k.kind == QLatin1String("paragraph") && k.kids.isEmpty(); });
}

void fold(Node &root, Allowances allow)
{
    // In this order: raw HTML is read as text first, a link kept as text
    // leaves its words as they are before other links' text is folded, a
    // link's text before the pictures in it, a paragraph is parted at its
    // breaks before its item's blocks move.
    if (allow & RawHtml)
        fold_raw_html(root, allow & UnfetchedPictures);
    // The folds run in the order of this table, whatever the flags' values. Item paragraphs come
    // before quotes, so a list in a quote is parted and renumbered before its markers become text.
    const std::pair<Allowance, void (*)(Node &)> folds[] = {
        {LinksKeptAsText, fold_links_kept_as_text}, {LinkTextEmphasis, fold_link_text},
        {UnfetchedPictures, fold_pictures},          {HardBreaks, fold_hard_breaks},
        {ItemParagraphs, fold_item_paragraphs},      {QuoteBlocks, fold_quote_blocks},
        {ColumnAlignment, fold_alignment},
    };
    for (const auto &[allowance, f] : folds)
        if (allow & allowance)
            f(root);
    // Runs without any allowance too, and last, since the folds leave adjacent texts, empty texts
    // and empty paragraphs behind.
    normalize_inlines(root);
}

// The escapes keep a value on one line, which same_tree needs for its comparison by lines, and let
// missing_words find where a value ends.
QString quoted(const QString &v)
{
    QString out = QStringLiteral("\"");
    for (QChar c : v) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out + u'"';
}

void print(const Node &n, int depth, QString &out)
{
    // Two blanks for each level: a text in a paragraph of the document is printed as four blanks
    // and then text "a".
    out += QString(2 * depth, u' ') + n.kind;
    for (const QString &v : n.values)
        out += u' ' + quoted(v);
    out += u'\n';
    for (const Node &k : n.kids)
        print(k, depth + 1, out);
}

QString printed(Node root, Allowances allow)
{
    // Works on this function's own copy, so the caller's tree keeps its form.
    fold(root, allow);
    QString out;
    print(root, 0, out);
    return out;
}

// md into a sheet and out again, both read by tree.
::testing::AssertionResult read_back_by(const char *reader, const QString &md,
                                        const std::function<QString(const QString &)> &tree)
{
    const QString sheet = sheet_of_markdown(md);
    const QString exported = markdown_of_sheet(sheet);
    // Both texts go through the same function, so the allowances are applied to the original as
    // well as to the export.
    const QString want = tree(md), have = tree(exported);
    // A document that was read prints at least its "document" line, so an empty string can only
    // mean that the reader failed.
    if (want.isEmpty() || have.isEmpty())
        return ::testing::AssertionFailure() << reader << " could not read the Markdown";
    ::testing::AssertionResult r = same_tree(want, have);
    if (r)
        return r;
    return ::testing::AssertionFailure() << "read by " << reader << "\n--- the Markdown:\n"
                                         << md.toStdString() << "\n--- the sheet:\n"
                                         << sheet.toStdString() << "\n--- its export:\n"
                                         << exported.toStdString() << "\n"
                                         << r.message();
}

} // namespace

QString sheet_of(wm_Import &importer, const QString &text)
{
    export_test::library();
    importer.init_with_text(text);
    // Filled by the callback and returned right after import, which therefore has to call back
    // before it returns. A failed import gives an empty string, and of several contents the first
    // is taken.
    QString out;
    importer.import([&](bool ok, bool, const QStringList &contents) {
        if (ok)
            out = contents.value(0);
    });
    return out;
}

QString sheet_of_markdown(const QString &md)
{
    wm_ImportMarkdown im;
    return sheet_of(im, md);
}

QString markdown_of_sheet(const QString &sheet)
{
    export_test::library();
    // Gives the exporter a path to work with; the directory goes when this function returns. The
    // Markdown is taken from the exporter's output, not read from the file.
    QTemporaryDir dir;
    wm_ExportMarkdown md;
    md.export_content(sheet, dir.filePath(QStringLiteral("sheet.md")), false);
    return md.output();
}

cmark_node *gfm_document(const QString &md)
{
    // Has to come before the extensions are looked up by name, as unregistered ones are not found.
    // Footnotes are no extension but an option of the parser.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    const QByteArray bytes = md.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    // The document outlives the parser and belongs to the caller, who frees it with
    // cmark_node_free.
    cmark_node *doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return doc;
}

QString gfm_tree(const QString &md, Allowances allow)
{
    return printed(read_gfm(md), allow);
}

bool have_pandoc()
{
    return !pandoc_program().isEmpty();
}

// An empty string means that pandoc is not installed or did not finish properly; a Markdown text
// without content still gives the "document" line.
QString pandoc_tree(const QString &md, Allowances allow)
{
    Node root;
    if (!have_pandoc() || !read_pandoc(md, &root))
        return QString();
    return printed(root, allow);
}

QString missing_words(const QString &original, const QString &exported)
{
    // Takes a backslash together with the character after it, so a quotation mark escaped by
    // quoted() does not end the value. Kinds such as "paragraph" stand outside the quotes and are
    // not counted as words.
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    const auto words = [](const QString &tree) {
        QMap<QString, int> out;
        for (auto q = quoted.globalMatch(tree); q.hasNext();)
            for (auto w = word.globalMatch(q.next().captured(1)); w.hasNext();)
                ++out[w.next().captured(0).toLower()];
        return out;
    };
    const QMap<QString, int> want = words(original), have = words(exported);
    QStringList missing;
    // Compares how often a word occurs, whatever its case or place. If "the" is there twice in the
    // original and once in the export, the result holds "the (1 of 2)". Words the export has in
    // addition are not reported, and an empty result means that none is missing.
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        if (have.value(it.key()) < it.value())
            missing << QStringLiteral("%1 (%2 of %3)").arg(it.key()).arg(have.value(it.key())).arg(it.value());
    return missing.join(QStringLiteral(", "));
}

::testing::AssertionResult same_tree(const QString &original, const QString &exported)
{
    if (original == exported)
        return ::testing::AssertionSuccess();
    const QStringList a = original.split(u'\n'), b = exported.split(u'\n');
    qsizetype first = 0;
    // If one tree is the beginning of the other, the loop stops at the empty piece after the
    // shorter one's last newline, and that is marked against the longer one's next line.
    while (first < a.size() && first < b.size() && a.at(first) == b.at(first))
        ++first;
    auto marked = [first](const QStringList &lines) {
        std::string out;
        for (qsizetype i = 0; i < lines.size(); ++i)
            out += (i == first ? ">> " : "   ") + lines.at(i).toStdString() + "\n";
        return out;
    };
    return ::testing::AssertionFailure()
           << "the trees differ from line " << first + 1 << "\n--- the original's:\n"
           << marked(a) << "--- the export's:\n"
           << marked(b);
}

::testing::AssertionResult reads_back(const QString &md, Allowances allow)
{
    return read_back_by("cmark-gfm", md, [allow](const QString &text) { return gfm_tree(text, allow); });
}

::testing::AssertionResult pandoc_reads_back(const QString &md, Allowances allow)
{
    // Without pandoc this is a failure and not a pass, so a test that may run without it has to
    // ask have_pandoc first.
    return read_back_by("pandoc", md, [allow](const QString &text) { return pandoc_tree(text, allow); });
}

} // namespace readback
