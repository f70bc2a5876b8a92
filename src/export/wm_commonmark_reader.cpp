#include "export/wm_commonmark_reader.h"

#include "export/wm_export_markdown.h"
#include "export/wm_export_markdown_inline.h"
#include "export/wm_import.h"
#include "export/wm_import_txt.h"
#include "export/wm_markdown_bounds.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_front_matter.h"
#include "format/wm_link_address.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <mutex>

#include <time.h>

namespace {

// Deeper nesting than this is read as plain text: the walk recurses, and a
// file of a few thousand ">" or "- " must not exhaust a worker's stack.
constexpr int kMaxDepth = 64;

QString from_utf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

bool is_type(cmark_node *n, const char *name) { return qstrcmp(cmark_node_get_type_string(n), name) == 0; }

// The plain words of a node's inlines, as a link's text or an image's
// description holds them. Walked without recursion.
QString plain_text(cmark_node *node)
{
    QString out;
    cmark_iter *it = cmark_iter_new(node);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        if (ev != CMARK_EVENT_ENTER)
            continue;
        cmark_node *n = cmark_iter_get_node(it);
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            out += from_utf8(cmark_node_get_literal(n));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out += u' ';
            break;
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
            if (!out.isEmpty() && !out.endsWith(u'\n'))
                out += u'\n';
            break;
        default:
            break;
        }
    }
    cmark_iter_free(it);
    return out;
}

bool is_cjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// Where a web-address run of the dialect ends: it reads its characters
// literally, so nothing inside it is escaped.
bool ends_url_run(QStringView t, qsizetype i)
{
    const QChar c = t.at(i);
    if (c == u' ' || c == u'\t' || c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u'{' || c == u'}' ||
        c == QChar(0xFF08) || c == QChar(0xFF09))
        return true;
    if (i + 1 < t.size() && t.at(i + 1) == c)
        return c == u'_' || c == u'*' || c == u'+' || c == u'~' || c == u':';
    return false;
}

bool is_ascii_alnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// A line of paragraph text that would begin another kind of paragraph in
// the dialect (a heading, a quote, a list item, a code or comment line, a
// separator) begins with a backslash, which keeps it text.
QString keep_line_text(const QString &line)
{
    // Most lines begin with a letter: no classifier needs to look at them.
    if (line.isEmpty() || line.front().isLetter())
        return line;
    static const QStringView prefixes[] = {u"#", u"> ", u"`` ", u"%% ", u"\u2022 "};
    bool other = wm_MarkdownUtils::is_separaor(line) || wm_MarkdownUtils::is_unorder_list(line) >= 0 ||
                 wm_MarkdownUtils::is_ordered_list(line) >= 0;
    for (QStringView p : prefixes)
        other = other || line.startsWith(p);
    return other ? QStringLiteral("\\") + line : line;
}

// Inline text of one paragraph, heading or cell, with the marks open at the
// write position. A mark opens lazily, just before its first character, so
// an empty one leaves no token; an object flag stands inside the marks open
// around it, which the dialect ends at it, and a line break closes them:
// either way they open again after it.
struct InlineWriter
{
    QString out;
    QStringList open;    // tokens written and still open, outermost first
    QStringList pending; // tokens to write before the next character
    bool soft = false;   // a soft break waits for the next character

    void flush_soft(QChar next)
    {
        if (!soft)
            return;
        soft = false;
        // Chinese and Japanese are wrapped without blanks between words.
        if (!(is_cjk(next) && !out.isEmpty() && is_cjk(out.back())))
            out += u' ';
    }
    void text(const QString &t)
    {
        if (t.isEmpty())
            return;
        flush_soft(t.front());
        for (const QString &tok : std::as_const(pending)) {
            out += tok;
            open << tok;
        }
        pending.clear();
        const qsizetype from = out.size();
        out += t;
        // Pieces of text may together spell an object flag ("!" and "[lnk:…").
        wm_MarkdownUtils::clean_and_defuse_flags(&out, from, wm_MarkdownUtils::kEscapedFlagBracket);
    }
    // The token for a mark of this kind that the innermost open mark does
    // not take for its own end ("*a **b***" would end the "*" at "**"). A
    // "*" inside "**" is one ("**a *b* c**"), and stays one inside a word
    // ("**for *ser*ializing**"), where an "_" would be no mark at all.
    QString token_for(QChar ch, int width) const
    {
        const QString inner = !pending.isEmpty() ? pending.back() : !open.isEmpty() ? open.back() : QString();
        QChar c = ch;
        if (ch != u'~' && !inner.isEmpty() && inner.front() == ch && !(inner.size() == 2 && width == 1))
            c = ch == u'*' ? u'_' : u'*';
        return QString(width, c);
    }
    void open_mark(const QString &tok) { pending << tok; }
    void close_mark(const QString &tok)
    {
        const qsizetype p = pending.lastIndexOf(tok);
        if (p >= 0) {
            pending.remove(p);
            return;
        }
        const qsizetype o = open.lastIndexOf(tok);
        if (o < 0)
            return; // already closed by a flag and not reopened
        out += tok;
        open.remove(o);
    }
    void break_marks()
    {
        if (open.isEmpty())
            return;
        for (qsizetype i = open.size() - 1; i >= 0; --i)
            out += open.at(i);
        pending = open + pending;
        open.clear();
    }
    // An object inside marks: the marks reach over it (those still to
    // open open before it), and the dialect ends them at it; they open
    // again before the next character.
    void flag(const QString &f)
    {
        if (f.isEmpty())
            return;
        flush_soft(u'!');
        for (const QString &tok : std::as_const(pending)) {
            out += tok;
            open << tok;
        }
        out += f;
        pending = open;
        open.clear();
    }
    void line_break()
    {
        soft = false;
        break_marks();
        out += u'\n';
    }
    QString finish()
    {
        for (qsizetype i = open.size() - 1; i >= 0; --i)
            out += open.at(i);
        open.clear();
        pending.clear();
        return out;
    }
};

// A code span's text: the dialect's span knows no escape and ends at the
// next backquote, so a backquote of the code stands escaped between spans.
QString code_span(const QString &code)
{
    QString out;
    const QStringList pieces = code.split(u'`');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += QStringLiteral("\\`");
        if (!pieces.at(i).isEmpty())
            out += u'`' + wm_MarkdownUtils::cleaned_defused_flags(pieces.at(i), wm_MarkdownUtils::kCodeSpanFlagBracket) + u'`';
    }
    return out;
}

QString code_line(const QString &line)
{
    return QStringLiteral("`` ") + wm_MarkdownUtils::cleaned_defused_flags(line, wm_MarkdownUtils::kJoinedFlagBracket);
}

// The comment line that keeps a fence's information string above its code
// (wm_ExportMarkdown::fence_info_of_comment reads it): a bare language as
// it is, anything else ("rust,ignore", "yaml title=x.yaml") as code, so
// that every character stays and no comment of the user's own is taken for
// one. The language is the information's first word; readers need no more.
QString fence_comment(const QString &info)
{
    if (info.isEmpty())
        return QString();
    const QString language = wm_MarkdownInline::fence_language(info);
    return QStringLiteral("%% ") +
           (!language.isEmpty() ? wm_MarkdownUtils::cleaned_defused_flags(language) : code_span(info));
}

// A list item's text that would read as a task box ("[ ] a", "[x]") but
// was none in the file (its bracket escaped there) keeps the bracket
// escaped, so that the writer does not make a task of it.
QString keep_box_text(const QString &text)
{
    if (text.size() >= 3 && text.at(0) == u'[' && QStringView(u" xX").contains(text.at(1)) && text.at(2) == u']' &&
        (text.size() == 3 || text.at(3) == u' ' || text.at(3) == u'\t'))
        return u'\\' + text;
    return text;
}

void register_extensions()
{
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

} // namespace

// What one reading may still spend, shared by the reading of the document
// and of the footnote texts read on their own.
struct wm_CommonMarkReader::Budget
{
    // Characters that copies of material already written (a note or an
    // address referred to again) may still take.
    qint64 copies_left = 0;
    // Counted in the reading thread's processor time: on a machine busy
    // with other work a real document took longer than the budget by the
    // clock, and was kept in part as text.
    static std::chrono::nanoseconds thread_time()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    std::chrono::nanoseconds start = thread_time();
    std::chrono::milliseconds time{kTimeBudget};
    const std::function<bool()> *stop = nullptr;
    // The caller's stop, asked now and then inside a block too: a block of
    // megabytes takes a second or more to walk, which a quit waited for.
    bool halted = false;
    int until_asked = 0;

    bool asked() const { return stop && *stop && (*stop)(); }
    bool spent() const { return asked() || thread_time() - start > time; }
    bool halting()
    {
        if (!halted && ++until_asked >= 4096) {
            until_asked = 0;
            halted = asked();
        }
        return halted;
    }
    // Takes n characters for a copy; false when they are not left.
    bool take(qsizetype n)
    {
        if (copies_left < n)
            return false;
        copies_left -= n;
        return true;
    }
};

struct wm_CommonMarkReader::Walk
{
    Walk(const Hooks &h, Budget &b, QStringView text) : hooks(h), budget(b), source(text) {}

    const Hooks &hooks;
    Budget &budget;
    // The text read, for the labels of footnote definitions, and where its
    // lines begin (found once asked).
    QStringView source;
    QList<qsizetype> line_starts;
    // The definitions in the order the parser numbers them: a reference's
    // literal is its definition's number (1 for the first referred to).
    QList<cmark_node *> footnotes;
    QHash<cmark_node *, QString> footnote_texts;
    // Notes whose words stand in the text already (inside another note or
    // a cell), and those whose words are being written.
    QSet<cmark_node *> worded, writing;
    QHash<cmark_node *, qsizetype> word_sizes;
    // The addresses of the links written so far.
    QSet<QString> addresses;
    // Inside a table cell, where the Markdown writer puts "<br/>" between a
    // cell's paragraphs.
    bool in_cell = false;
    // Inside a quote, which holds no code block in the dialect.
    int in_quote = 0;
    // Inside a footnote's text.
    int in_note = 0;

    // ---- inlines ----

    void inlines(cmark_node *parent, InlineWriter &w, bool hard_breaks, int depth)
    {
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            inline_node(n, w, hard_breaks, depth);
    }

    void html_text(const QString &html, InlineWriter &w)
    {
        qsizetype from = 0;
        if (hooks.html_image) {
            for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i + 1)) {
                QString flag;
                qsizetype next = i;
                if (!hooks.html_image(html, i, &flag, &next) || next <= i)
                    continue;
                w.text(literal_text(html.mid(from, i - from)));
                w.flag(flag);
                from = next;
                i = next - 1;
            }
        }
        w.text(literal_text(html.mid(from)));
    }

    bool may_link(const QString &url) const
    {
        if (url.trimmed().isEmpty())
            return false;
        return hooks.link_allowed ? hooks.link_allowed(url) : is_linkable(url);
    }

    void inline_node(cmark_node *n, InlineWriter &w, bool hard_breaks, int depth)
    {
        if (budget.halting())
            return; // its result goes nowhere
        if (depth > kMaxDepth) {
            w.text(literal_text(plain_text(n)));
            return;
        }
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_TEXT:
            w.text(literal_text(from_utf8(cmark_node_get_literal(n))));
            return;
        case CMARK_NODE_SOFTBREAK:
            w.soft = !w.out.isEmpty() || !w.pending.isEmpty();
            return;
        case CMARK_NODE_LINEBREAK:
            if (hard_breaks)
                w.line_break();
            else
                w.soft = true;
            return;
        case CMARK_NODE_CODE:
            w.text(code_span(from_utf8(cmark_node_get_literal(n))));
            return;
        case CMARK_NODE_HTML_INLINE: {
            const QString html = from_utf8(cmark_node_get_literal(n));
            // A line break written as HTML ("<br>" at a line's end, as READMEs
            // break their lines) is one: it parts a paragraph's lines, and a
            // table cell's paragraphs (a pipe table row holds no line break:
            // the writer parts them so); in a heading it is a blank.
            static const QRegularExpression line_break(QStringLiteral("^<br\\s*/?>$"),
                                                       QRegularExpression::CaseInsensitiveOption);
            if (line_break.match(html).hasMatch()) {
                if (in_cell || hard_breaks)
                    w.line_break();
                else
                    w.soft = true;
                return;
            }
            html_text(html, w);
            return;
        }
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG: {
            const bool strong = cmark_node_get_type(n) == CMARK_NODE_STRONG;
            const QString tok = w.token_for(u'*', strong ? 2 : 1);
            w.open_mark(tok);
            inlines(n, w, hard_breaks, depth + 1);
            w.close_mark(tok);
            return;
        }
        case CMARK_NODE_LINK: {
            const QString url = from_utf8(cmark_node_get_url(n));
            // A link without a destination ("[Name]()") stays one: it leads
            // nowhere.
            if (!url.isEmpty() && !may_link(url)) {
                inlines(n, w, hard_breaks, depth + 1); // the words stay
                return;
            }
            QString text = plain_text(n).simplified();
            // A link written without text ("[](url)") stays one; one whose
            // text is only a picture shows its address.
            if (text.isEmpty() && cmark_node_first_child(n))
                text = url;
            const QString flag = wm_Import::link_flag(text, url, from_utf8(cmark_node_get_title(n)));
            // An address written again (a reference defined once, used
            // thousands of times) is a copy: past the copies' budget the
            // link keeps its words.
            if (!may_copy(url, flag.size())) {
                inlines(n, w, hard_breaks, depth + 1);
                return;
            }
            w.flag(flag);
            return;
        }
        case CMARK_NODE_IMAGE: {
            const QString url = from_utf8(cmark_node_get_url(n));
            if (hooks.image) {
                if (const std::optional<QString> flag = hooks.image(url)) {
                    w.flag(*flag);
                    return;
                }
                // A picture that could not be brought in (gone, unreachable,
                // past the import's bounds) keeps what a browser shows in its
                // place, its words, and a web one its address as a link.
                const QString alt = plain_text(n).simplified();
                if (url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"))) {
                    if (may_link(url))
                        w.flag(wm_Import::link_flag(alt.isEmpty() ? url : alt, url,
                                                    from_utf8(cmark_node_get_title(n))));
                } else {
                    w.text(literal_text(alt));
                }
                return;
            }
            const QString written = QStringLiteral("![") + plain_text(n) + QStringLiteral("](") + url + u')';
            w.text(literal_text(may_copy(url, written.size()) ? written : plain_text(n)));
            return;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
            const qsizetype number = from_utf8(cmark_node_get_literal(n)).toLongLong();
            cmark_node *def = number >= 1 ? footnotes.value(number - 1) : nullptr;
            if (!def)
                return;
            // A cell shows no footnote object (its flag filled the cell with
            // raw text), nor does a note's text: the note's words go there.
            if (in_cell || in_note > 0) {
                note_words(def, w, depth);
                return;
            }
            // The first reference to a note holds its words whatever they
            // cost; each further one is a copy.
            const bool copy = footnote_texts.contains(def) || worded.contains(def);
            const QString flag = wm_MarkdownUtils::footnote_flag_with_text(footnote_text(def, depth));
            if (copy && !budget.take(flag.size())) {
                w.text(literal_text(label_of(def)));
                return;
            }
            w.flag(flag);
            return;
        }
        default:
            if (is_type(n, "strikethrough")) {
                const QString tok = w.token_for(u'~', 2);
                w.open_mark(tok);
                inlines(n, w, hard_breaks, depth + 1);
                w.close_mark(tok);
                return;
            }
            inlines(n, w, hard_breaks, depth + 1);
        }
    }

    QString inline_line(cmark_node *n, bool hard_breaks, int depth)
    {
        InlineWriter w;
        inlines(n, w, hard_breaks, depth);
        return w.finish();
    }

    // Whether a flag of n characters for an address may be written: the
    // first use of each address may, a later one while copies are left.
    bool may_copy(const QString &url, qsizetype n)
    {
        if (!addresses.contains(url)) {
            addresses.insert(url);
            return true;
        }
        return budget.take(n);
    }

    QString footnote_text(cmark_node *def, int depth)
    {
        auto it = footnote_texts.constFind(def);
        if (it != footnote_texts.constEnd())
            return *it;
        footnote_texts.insert(def, QString()); // a note that refers to itself reads it empty
        writing.insert(def);
        ++in_note;
        QStringList lines;
        blocks(def, 0, false, lines, depth + 1);
        --in_note;
        writing.remove(def);
        const QString text = lines.join(u'\n');
        footnote_texts.insert(def, text);
        return text;
    }

    // A definition's label as its reference spells it ("[^label]"), read
    // from its first line: the parser keeps only its number.
    QString label_of(cmark_node *def)
    {
        if (line_starts.isEmpty()) {
            line_starts << 0;
            for (qsizetype at = source.indexOf(u'\n'); at >= 0; at = source.indexOf(u'\n', at + 1))
                line_starts << at + 1;
        }
        const qsizetype line = cmark_node_get_start_line(def) - 1;
        if (line >= 0 && line < line_starts.size()) {
            const qsizetype at = line_starts.at(line);
            const qsizetype end = line + 1 < line_starts.size() ? line_starts.at(line + 1) : source.size();
            const QStringView text = source.mid(at, end - at);
            const qsizetype open = text.indexOf(QLatin1String("[^"));
            const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1String("]:"), open);
            if (open >= 0 && close > open)
                return text.mid(open, close + 1 - open).toString();
        }
        return QStringLiteral("[^%1]").arg(footnotes.indexOf(def) + 1);
    }

    // A note's words in the text being written, in parentheses: once for a
    // note referred to from notes (each copy into every note that referred
    // to it made the sheet grow as the power of the nesting); in a cell at
    // each reference, while copies are left. Otherwise, and in a note that
    // refers to itself, the label as written.
    void note_words(cmark_node *def, InlineWriter &w, int depth)
    {
        const bool again = worded.contains(def) || footnote_texts.contains(def);
        // Words written again in a cell are a copy; past the budget they
        // give way to the label.
        if (writing.contains(def) || (in_note > 0 && again) || depth > kMaxDepth ||
            (again && !budget.take(words_size(def)))) {
            w.text(literal_text(label_of(def)));
            return;
        }
        worded.insert(def);
        writing.insert(def);
        ++in_note;
        const bool blank_before = w.out.isEmpty() || w.out.back().isSpace();
        w.text(blank_before ? QStringLiteral("(") : QStringLiteral(" ("));
        bool first = true;
        for (cmark_node *b = cmark_node_first_child(def); b; b = cmark_node_next(b)) {
            if (!first)
                w.soft = true;
            first = false;
            const cmark_node_type type = cmark_node_get_type(b);
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING)
                inlines(b, w, false, depth + 1);
            else
                w.text(literal_text(plain_text(b).simplified()));
        }
        w.soft = false;
        w.text(QStringLiteral(")"));
        --in_note;
        writing.remove(def);
    }

    // About the characters a note's words take, counted once per note.
    qsizetype words_size(cmark_node *def)
    {
        auto it = word_sizes.constFind(def);
        if (it == word_sizes.constEnd())
            it = word_sizes.insert(def, plain_text(def).size() + 4);
        return *it;
    }

    // ---- blocks ----

    // The lines of the blocks of a container; separate: an empty line
    // between blocks (the document's own), else one after another.
    void blocks(cmark_node *parent, int level, bool separate, QStringList &out, int depth)
    {
        bool first = true;
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
                continue;
            QStringList lines;
            block(n, level, lines, depth);
            if (lines.isEmpty())
                continue;
            if (separate && !first)
                out << QString();
            out << lines;
            first = false;
        }
    }

    // A paragraph's lines; one that held only pictures left out is none.
    void paragraph_lines(const QString &text, QStringList &out)
    {
        for (QString line : text.split(u'\n')) {
            qsizetype b = 0, e = line.size();
            while (b < e && line.at(b) == u' ')
                ++b;
            while (e > b && line.at(e - 1) == u' ' && (e < 2 || line.at(e - 2) != u'\\'))
                --e;
            line = line.mid(b, e - b);
            if (!line.isEmpty())
                out << keep_line_text(line);
        }
    }

    void block(cmark_node *n, int level, QStringList &out, int depth)
    {
        if (budget.halting())
            return;
        if (depth > kMaxDepth) {
            for (const QString &line : plain_text(n).split(u'\n'))
                if (!line.trimmed().isEmpty())
                    out << keep_line_text(literal_text(line));
            return;
        }
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            paragraph_lines(inline_line(n, true, depth), out);
            return;
        case CMARK_NODE_HEADING:
            out << QString(cmark_node_get_heading_level(n), u'#') + u' ' + inline_line(n, false, depth);
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            out << QStringLiteral("---");
            return;
        case CMARK_NODE_CODE_BLOCK: {
            QString code = from_utf8(cmark_node_get_literal(n));
            if (code.endsWith(u'\n'))
                code.chop(1);
            if (in_quote > 0) {
                // A quote holds no code line: each line of the code is a
                // quote line of literal text, every character escaped ("_"
                // read as italics lost them). Its information is no text
                // of the file, and an empty line makes no quote line that
                // Markdown keeps (a second import lost them).
                for (const QString &line : code.split(u'\n')) {
                    const QString words = line.trimmed();
                    if (words.isEmpty())
                        continue;
                    InlineWriter w;
                    w.text(literal_text(words));
                    out << keep_line_text(w.finish());
                }
                return;
            }
            const QString comment = fence_comment(from_utf8(cmark_node_get_fence_info(n)).trimmed());
            if (!comment.isEmpty())
                out << comment;
            for (const QString &line : code.split(u'\n'))
                out << code_line(line);
            return;
        }
        case CMARK_NODE_HTML_BLOCK: {
            QString html = from_utf8(cmark_node_get_literal(n));
            while (html.endsWith(u'\n'))
                html.chop(1);
            for (const QString &line : html.split(u'\n')) {
                InlineWriter w;
                html_text(line, w);
                // A line that held only a picture left out is none.
                const QString text = w.finish();
                if (!text.trimmed().isEmpty() || line.trimmed().isEmpty())
                    out << keep_line_text(text);
            }
            return;
        }
        case CMARK_NODE_BLOCK_QUOTE: {
            QStringList inner;
            ++in_quote;
            blocks(n, 0, false, inner, depth + 1);
            --in_quote;
            for (const QString &line : std::as_const(inner))
                out << QStringLiteral("> ") + line;
            return;
        }
        case CMARK_NODE_LIST:
            list(n, level, out, depth);
            return;
        default:
            if (is_type(n, "table")) {
                table(n, out);
                return;
            }
            blocks(n, level, false, out, depth + 1);
        }
    }

    void list(cmark_node *n, int level, QStringList &out, int depth)
    {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        qint64 number = cmark_node_get_list_start(n);
        const QString indent(level, u'\t');
        for (cmark_node *item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
            QString marker = indent + (ordered ? QString::number(number) + QStringLiteral(". ") : QStringLiteral("- "));
            if (is_type(item, "tasklist"))
                marker += cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("[x] ")
                                                                               : QStringLiteral("[ ] ");
            const bool task = is_type(item, "tasklist");
            QStringList lines;
            cmark_node *child = cmark_node_first_child(item);
            if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
                const QStringList first = inline_line(child, true, depth + 1).split(u'\n');
                lines << marker + (task ? first.first() : keep_box_text(first.first()));
                for (qsizetype i = 1; i < first.size(); ++i)
                    lines << keep_line_text(first.at(i));
                child = cmark_node_next(child);
            } else {
                lines << marker;
            }
            // Further paragraphs of the item are lines of their own; its
            // lists nest one level deeper, and two of them one after the
            // other an empty line apart, as lists of their own.
            for (cmark_node *prior = nullptr; child; prior = child, child = cmark_node_next(child)) {
                if (prior && cmark_node_get_type(prior) == CMARK_NODE_LIST &&
                    cmark_node_get_type(child) == CMARK_NODE_LIST)
                    lines << QString();
                block(child, level + 1, lines, depth + 1);
            }
            out << lines;
        }
    }

    // The cells of a table row as the dialect holds them.
    QStringList row_cells(cmark_node *row)
    {
        QStringList cells;
        in_cell = true;
        for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
            cells << inline_line(cell, false, 1);
        in_cell = false;
        return cells;
    }

    static QString row_line(const QStringList &cells)
    {
        return keep_line_text(QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    }

    // Rows are read and put into the table one at a time, each checked
    // against the bounds as it comes: the rows past them stay lines of
    // text, read as they come too.
    void table(cmark_node *n, QStringList &out)
    {
        cmark_node *row = cmark_node_first_child(n);
        if (!row)
            return;
        const qint64 cols = cmark_gfm_extensions_get_table_columns(n);
        QStringList cells = row_cells(row);
        row = cmark_node_next(row);
        // A pipe table must have a header row: the writer gives a table
        // without one a row of empty cells, and a header that shows nothing
        // is read as none.
        bool header = true;
        if (row && std::all_of(cells.cbegin(), cells.cend(), [](const QString &c) { return c.trimmed().isEmpty(); })) {
            cells = row_cells(row);
            row = cmark_node_next(row);
            header = false;
        }
        std::optional<wm_Table> t;
        if (cols > 0 && wm_Table::fits(1, cols)) {
            t.emplace(QString());
            t->set_has_row_header(header);
            t->set_size(1, cols);
            for (qint64 c = 0; c < cols; ++c)
                t->set_cell(0, c, cells.value(c));
            if (!t->readable())
                t.reset();
        }
        QStringList rest;
        if (!t)
            rest << row_line(cells);
        for (; row; row = cmark_node_next(row)) {
            cells = row_cells(row);
            if (t && rest.isEmpty() && wm_Table::fits(t->row_count() + 1, cols)) {
                const qint64 r = t->row_count();
                t->add_row();
                for (qint64 c = 0; c < cols; ++c)
                    t->set_cell(r, c, cells.value(c));
                // A row that would make the table's text unreadable is
                // the first of the text after it.
                if (t->readable())
                    continue;
                t->set_size(r, cols);
            }
            rest << row_line(cells);
        }
        if (t)
            out << QStringLiteral("![tbl:") + t->get_table_text() + u']';
        // Rows past the table bounds stay lines of text.
        if (t && !rest.isEmpty())
            out << QString();
        out << rest;
    }
};

namespace {

// Copies (see Budget) may take this many times the text's characters, and
// this many more: far more than a real document's repeated references.
constexpr qint64 kCopiesPerChar = 4;
constexpr qint64 kCopiesSlack = 256 * 1024;

// Lines of text kept as they were written, their markup escaped: the part
// of a text past a reading's bounds. A run of empty lines is one.
QStringList plain_lines(QStringView text)
{
    QStringList out;
    for (QStringView line : text.split(u'\n')) {
        if (line.trimmed().isEmpty()) {
            if (!out.isEmpty() && !out.back().isEmpty())
                out << QString();
            continue;
        }
        // A long line is kept as paragraphs of bounded length, as an
        // imported text's is: the editor lays a paragraph out whole.
        for (const QString &piece : wm_ImportTXT::paragraph_pieces(line.toString())) {
            InlineWriter w;
            w.text(wm_CommonMarkReader::literal_text(piece));
            out << keep_line_text(w.finish());
        }
    }
    while (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

QString wm_CommonMarkReader::read(const QString &markdown, Report *report) const
{
    // One kind of line end, so that the parser's line numbers are those of
    // the lines split here.
    QString text = markdown;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    // Front matter is no rule and heading, as the parser would read it: its
    // lines are kept as code. In the text the parser reads they are empty
    // lines, which keeps its line numbers those of the file.
    QStringList front;
    if (const qsizetype length = wm_FrontMatter::length(text)) {
        QString yaml = text.left(length);
        if (yaml.endsWith(u'\n'))
            yaml.chop(1);
        front << QStringLiteral("%% yaml");
        for (const QString &line : yaml.split(u'\n'))
            front << code_line(line);
        text.replace(0, length, QString(front.size() - 1, u'\n'));
    }
    Budget budget;
    budget.time = m_time_budget;
    budget.stop = &m_hooks.stop;
    budget.copies_left = kCopiesPerChar * text.size() + kCopiesSlack;
    // The text past the size bound, and the blocks from the one the
    // reading stopped at, are kept as plain text: each line is still there.
    const qsizetype size = wm_MarkdownBounds::read_size(text);
    int stopped = 0;
    QStringList lines =
        read_lines(wm_MarkdownBounds::defuse(size < text.size() ? text.left(size) : text), true, budget, &stopped);
    if (budget.halted) {
        // Stopped inside a block: the caller takes no result.
        if (report)
            report->cut = true;
        return QString();
    }
    qsizetype plain_from = size;
    if (stopped > 0) {
        plain_from = 0;
        for (int line = 1; line < stopped && plain_from >= 0; ++line) {
            plain_from = text.indexOf(u'\n', plain_from);
            if (plain_from >= 0)
                ++plain_from;
        }
    }
    if (plain_from >= 0 && plain_from < text.size()) {
        if (report)
            report->cut = true;
        const QStringList plain = plain_lines(QStringView(text).mid(plain_from));
        if (!lines.isEmpty() && !plain.isEmpty())
            lines << QString();
        lines << plain;
    }
    if (!front.isEmpty() && !lines.isEmpty())
        front << QString();
    QString sheet = (front + lines).join(u'\n');
    // A last line that is only a marker ("- " of an empty item, "`` " of an
    // empty code line) is one only with its line ended: at the very end the
    // sheet would take it for the text "-".
    static const QRegularExpression only_marker(
        QStringLiteral("^[ \\t]*(?:(?:[-*+]|\\d{1,9}[.)])(?:[ \\t]+\\[[ xX]\\])?|``|>)[ \\t]+$"));
    if (sheet.endsWith(u' ') && only_marker.match(QStringView(sheet).mid(sheet.lastIndexOf(u'\n') + 1)).hasMatch())
        sheet += u'\n';
    return sheet;
}

namespace {

// Where the text of a footnote definition begins on a line ("[^label]:"
// after at most three blanks, a label without blanks), or -1.
qsizetype footnote_definition_text(QStringView line)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line.at(i) == u' ')
        ++i;
    if (!line.mid(i).startsWith(u"[^"))
        return -1;
    qsizetype j = i + 2;
    while (j < line.size() && line.at(j) != u']' && line.at(j) != u' ' && line.at(j) != u'\t')
        ++j;
    if (j == i + 2 || j + 1 >= line.size() || line.at(j) != u']' || line.at(j + 1) != u':')
        return -1;
    return j + 2;
}

// A definition's lines as a text of their own: the label gone from the
// first, the indentation of the further paragraphs off the others. at: where
// its first line begins; count: its lines.
QString definition_body(QStringView text, qsizetype at, qsizetype count)
{
    QString out;
    for (qsizetype i = 0; i < count && at <= text.size(); ++i) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(at, end - at);
        if (i == 0) {
            line = line.mid(footnote_definition_text(line));
        } else {
            qsizetype b = 0;
            while (b < 4 && b < line.size() && line.at(b) == u' ')
                ++b;
            if (b < 4 && b < line.size() && line.at(b) == u'\t')
                ++b;
            out += u'\n';
            line = line.mid(b);
        }
        out += line;
        at = end + 1;
    }
    return out;
}

} // namespace

QStringList wm_CommonMarkReader::read_lines(const QString &markdown, bool orphan_notes, Budget &budget,
                                            int *stopped) const
{
    register_extensions();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    if (!doc)
        return {};

    Walk walk(m_hooks, budget, markdown);
    // The lines of the document's blocks, by the line each begins on.
    struct Span
    {
        int first, last;
    };
    QList<Span> spans;
    for (cmark_node *n = cmark_node_first_child(doc); n; n = cmark_node_next(n)) {
        if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
            walk.footnotes << n;
        spans.append({cmark_node_get_start_line(n), cmark_node_get_end_line(n)});
    }

    // The parser drops a footnote definition that nothing refers to, and
    // its words with it: a definition line that no block covers keeps its
    // text, read on its own, where it stood. Lines are looked at once each.
    struct Orphan
    {
        int line;
        QStringList lines;
    };
    QList<Orphan> orphans;
    if (orphan_notes && markdown.contains(QLatin1String("[^"))) {
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.first < b.first; });
        // The lines that begin a definition (0-based) and where they begin.
        struct Start
        {
            qsizetype line, at;
        };
        QList<Start> starts;
        qsizetype line_count = 0;
        for (qsizetype at = 0; at <= markdown.size(); ++line_count) {
            qsizetype end = markdown.indexOf(u'\n', at);
            if (end < 0)
                end = markdown.size();
            // (most lines begin with no "[" in the first four characters)
            const qsizetype look = std::min<qsizetype>(end - at, 4);
            if (QStringView(markdown).mid(at, look).contains(u'[') &&
                footnote_definition_text(QStringView(markdown).mid(at, end - at)) >= 0)
                starts.append({line_count, at});
            at = end + 1;
        }
        qsizetype s = 0;
        QString run; // definitions with no block between them, read as one text
        int run_line = -1;
        for (qsizetype k = 0; k < starts.size(); ++k) {
            const int line = int(starts.at(k).line) + 1; // the parser counts from 1
            while (s < spans.size() && spans.at(s).last < line)
                ++s;
            if (s < spans.size() && spans.at(s).first <= line)
                continue; // inside a block: read there
            const qsizetype next_def = k + 1 < starts.size() ? starts.at(k + 1).line : line_count;
            const qsizetype block = s < spans.size() ? spans.at(s).first - 1 : line_count;
            if (run_line < 0)
                run_line = line;
            else
                run += QLatin1String("\n\n");
            run += definition_body(markdown, starts.at(k).at, std::min(block, next_def) - starts.at(k).line);
            if (block <= next_def) {
                orphans.append({run_line, read_lines(run, false, budget, nullptr)});
                run.clear();
                run_line = -1;
            }
        }
    }

    QStringList out;
    auto emit = [&](const QStringList &block) {
        if (block.isEmpty())
            return;
        if (!out.isEmpty())
            out << QString();
        out << block;
    };
    qsizetype o = 0;
    // The line the reading stopped at (from 1), past its time or at the
    // caller's word: each block is read whole, the first always.
    int stop_line = 0;
    bool first = true;
    for (cmark_node *n = cmark_node_first_child(doc); n; n = cmark_node_next(n)) {
        if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
            continue;
        const int line = cmark_node_get_start_line(n);
        while (o < orphans.size() && orphans.at(o).line < line)
            emit(orphans.at(o++).lines);
        if (stopped && !first && budget.spent()) {
            stop_line = line;
            break;
        }
        first = false;
        QStringList lines;
        walk.block(n, 0, lines, 0);
        emit(lines);
    }
    while (o < orphans.size() && stop_line == 0)
        emit(orphans.at(o++).lines);
    // A definition referred to only from one that nothing refers to was
    // never read: its words come last (unless the text kept after a stop
    // holds them).
    for (cmark_node *def : std::as_const(walk.footnotes)) {
        if (walk.footnote_texts.contains(def) || walk.worded.contains(def) ||
            (stop_line > 0 && cmark_node_get_start_line(def) >= stop_line))
            continue;
        QStringList lines;
        walk.blocks(def, 0, false, lines, 1);
        emit(lines);
    }
    cmark_node_free(doc);
    if (stopped)
        *stopped = stop_line;
    return out;
}

QString wm_CommonMarkReader::literal_text(const QString &text)
{
    // The dialect reads "://" with the letters before it as the start of a
    // web address and takes its characters literally up to a blank, a
    // bracket or a doubled mark: those runs are copied, the rest escaped.
    qsizetype at = text.indexOf(QLatin1String("://"));
    if (at < 0)
        return wm_MarkdownRenderer::__do_escape_text(text, false);
    QString out;
    qsizetype plain_from = 0;
    for (; at >= 0; at = text.indexOf(QLatin1String("://"), at)) {
        qsizetype start = at;
        while (start > plain_from && is_ascii_alnum(text.at(start - 1)))
            --start;
        qsizetype end = at + 3;
        while (end < text.size() && !ends_url_run(text, end))
            ++end;
        out += wm_MarkdownRenderer::__do_escape_text(text.mid(plain_from, start - plain_from), false);
        // (An address that ends at a pair goes as text: see url_ends_at_pair.)
        if (wm_MarkdownUtils::url_ends_at_pair(text, end))
            out += wm_MarkdownUtils::address_as_text(
                wm_MarkdownRenderer::__do_escape_text(text.mid(start, end - start), false));
        else
            out += QStringView(text).mid(start, end - start);
        plain_from = end;
        at = end;
    }
    out += wm_MarkdownRenderer::__do_escape_text(text.mid(plain_from), false);
    return out;
}

bool wm_CommonMarkReader::is_linkable(const QString &url) { return wm_LinkAddress::may_come_in(url); }
