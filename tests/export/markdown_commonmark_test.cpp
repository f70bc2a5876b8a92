// The Markdown export as a CommonMark reader draws it: the exported file is
// rendered by cmark-gfm (the tables, strikethrough, autolink, task list
// and footnotes extensions on) and its text blocks (headings, paragraphs, quote paragraphs,
// list items, table cells, code lines, notes) must be those of Lumra's own
// HTML export of the same sheet, in the same order.
#include "export/wm_export_html.h"
#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_options.h"

#include "../format/sample_sheets.h"
#include "export_fixture.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return export_test::link_flag(text, url, title);
}

QString note(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

QString table(int rows, int cols, const QStringList &cells, bool header)
{
    return export_test::table_flag(rows, cols, cells, header);
}

// One block of text as a reader shows it.
struct Block
{
    QString kind;
    QString text;
};

// "kind: [text]" a line, for comparing and printing.
std::string show(const QList<Block> &blocks)
{
    // Both lists are turned into text before they are compared, so one string check covers kind,
    // wording and order at once, and a failure prints each list in full. A heading Title becomes
    // the line "h1: [Title]".
    std::string out;
    for (const Block &b : blocks)
        out += "  " + b.kind.toStdString() + ": [" + b.text.toStdString() + "]\n";
    return out;
}

bool has_class(const GumboElement &e, const char *cls)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, "class");
    // The attribute pointer is null when the element has no class, hence the test before it is
    // read. Splitting on blanks matches whole names only: class "footnotes" is no match for
    // "footnote".
    return a && QString::fromUtf8(a->value).split(QLatin1Char(' ')).contains(QLatin1String(cls));
}

bool is_block(GumboTag t)
{
    // This list and collect depend on each other: inline_text stops at any tag named here, so text
    // inside such a tag reaches the result only if collect makes an entry for it.
    switch (t) {
    case GUMBO_TAG_P: case GUMBO_TAG_LI: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_HR:
        return true;
    default:
        return false;
    }
}

// The text of a block without the blocks inside it; note references and
// back links are left out (each reader numbers and draws them its own way),
// a line break or an omitted piece of HTML is a blank.
void inline_text(const GumboNode *n, QString &out)
{
    // Whitespace nodes count as text. Without them "<b>a</b> <i>b</i>" would read "ab"; surplus
    // blanks are squeezed out later by normalized.
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) {
        out += QString::fromUtf8(n->v.text.text);
        return;
    }
    // By default cmark-gfm puts a comment in place of raw HTML, so a <br/> written into the
    // Markdown arrives here as a comment and must weigh the same as the BR element below.
    if (n->type == GUMBO_NODE_COMMENT) {
        out += QLatin1Char(' ');
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement &e = n->v.element;
    // collect visits the nested block itself. If its text were taken here too, an item "a" holding
    // a nested item "b" would give "a b" and then "b" again.
    if (is_block(e.tag))
        return;
    if (e.tag == GUMBO_TAG_BR) {
        out += QLatin1Char(' ');
        return;
    }
    if (has_class(e, "footnote-ref") || has_class(e, "footnote-backref"))
        return;
    for (unsigned i = 0; i < e.children.length; ++i)
        inline_text(static_cast<const GumboNode *>(e.children.data[i]), out);
}

// For code: unlike inline_text it goes into every element and adds no blanks of its own, so the
// text comes out with its line ends and spacing as they were.
void all_text(const GumboNode *n, QString &out)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) {
        out += QString::fromUtf8(n->v.text.text);
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    for (unsigned i = 0; i < n->v.element.children.length; ++i)
        all_text(static_cast<const GumboNode *>(n->v.element.children.data[i]), out);
}

QString normalized(QString t)
{
    // A no-break space counts as a plain blank, and simplified then trims the ends and folds each
    // run of blanks into one. Code lines do not pass through here, since their blanks matter.
    t.replace(QChar(0xa0), QLatin1Char(' '));
    return t.simplified();
}

// Says what the current node stands inside. collect takes it by value, so a flag set at one node
// holds for everything below that node and never reaches its siblings.
struct Context
{
    bool in_quote = false, in_item = false, in_cell = false, in_notes = false;
};

// Walks the tree depth first and appends a block's own text before the blocks inside it, which
// gives both readers' lists the same order to be compared in.
void collect(const GumboNode *n, Context c, QList<Block> &out)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement &e = n->v.element;
    // Takes the children one by one, because inline_text called on the block itself would return
    // at once. A block with no text of its own leaves no entry: for <li><p>x</p></li> the LI gives
    // nothing and the P gives "item: x", the same result as for <li>x</li>.
    auto emit = [&](const QString &kind) {
        QString t;
        for (unsigned i = 0; i < e.children.length; ++i)
            inline_text(static_cast<const GumboNode *>(e.children.data[i]), t);
        t = normalized(t);
        if (!t.isEmpty())
            out.append({kind, t});
    };
    switch (e.tag) {
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        // The heading tags follow one another in gumbo's enum, so H3 gives 2 + 1, "h3".
        emit(QStringLiteral("h%1").arg(int(e.tag - GUMBO_TAG_H1) + 1));
        return;
    case GUMBO_TAG_PRE: {
        QString t;
        all_text(n, t);
        QStringList lines = t.split(QLatin1Char('\n'));
        // The newline that ends the last code line leaves one empty piece after the split:
        // "a\nb\n" gives "a", "b" and "". Only that piece goes; empty lines within the code, or a
        // further one at its end, stay as entries.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &l : lines)
            out.append({QStringLiteral("code"), l});
        return;
    }
    case GUMBO_TAG_P:
        // The order of the tests decides when contexts nest. Notes come first, since a note's
        // paragraph can also stand in a list item, and an item inside a quote counts as an item.
        emit(c.in_notes ? "note" : c.in_cell ? "cell" : c.in_item ? "item" : c.in_quote ? "quote" : "p");
        break;
    case GUMBO_TAG_LI:
        // Among the notes a list item only holds a note, whose paragraphs make the entries as
        // "note".
        if (!c.in_notes)
            emit(QStringLiteral("item"));
        c.in_item = true;
        break;
    case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        // An empty cell leaves no entry, so the empty header row written for a table without a
        // header makes no difference between the lists. A cell of two paragraphs gives two "cell"
        // entries, one from each P.
        emit(QStringLiteral("cell"));
        c.in_cell = true;
        break;
    case GUMBO_TAG_BLOCKQUOTE: c.in_quote = true; break;
    case GUMBO_TAG_SECTION:
        if (has_class(e, "footnotes"))
            c.in_notes = true;
        break;
    default: break;
    }
    // Headings and code have returned by now. The rest pass their changed copy of the context on
    // to their children.
    for (unsigned i = 0; i < e.children.length; ++i)
        collect(static_cast<const GumboNode *>(e.children.data[i]), c, out);
}

QList<Block> blocks_of(const QString &html)
{
    // Kept in a variable because gumbo's tree points back into this buffer, which has to live
    // until the tree is destroyed. The blocks hold copies of their text and outlast both.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *parsed = gumbo_parse(utf8.constData());
    QList<Block> out;
    // gumbo supplies the html and body elements when they are absent, so a bare fragment and a
    // full page can both be read from the root.
    collect(parsed->root, Context(), out);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return out;
}

class MarkdownAsCommonMark : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    void SetUp() override { wm_Options::shared_options()->set_export_ignore_empty_lines(true); }

    // The sheet's Markdown file as written by the export.
    QString exported(const QString &sheet)
    {
        // Each call writes over the same file and reads it straight back, so earlier results stay
        // valid as strings. This relies on the export being finished when export_content returns.
        const QString path = tmp.filePath(QStringLiteral("sheet.md"));
        wm_ExportMarkdown w;
        w.export_content(sheet, path, false);
        return QString::fromUtf8(export_test::read_file(path));
    }
    // The file as Lumra imports it: the sheet.
    QString imported(const QString &markdown)
    {
        wm_ImportMarkdown im;
        im.init_with_text(markdown);
        QString sheet;
        // The callback fills a local variable that is returned on the next line, so it has to run
        // before import returns. A failed import, or one without contents, gives an empty sheet.
        im.import([&](bool ok, bool, const QStringList &contents) { sheet = ok ? contents.value(0) : QString(); });
        return sheet;
    }
    // The file as cmark-gfm draws it.
    QString rendered(const QString &markdown)
    {
        const QString path = tmp.filePath(QStringLiteral("render.md"));
        export_test::write_file(path, markdown.toUtf8());
        // Each extension has to be named: without "table", for one, a pipe table would be drawn as
        // a paragraph and give no cells.
        const tool_runner::Result r = tool_runner::run(
            QStringLiteral("cmark-gfm"), {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"),
                                          QStringLiteral("strikethrough"), QStringLiteral("-e"),
                                          QStringLiteral("autolink"), QStringLiteral("-e"), QStringLiteral("tasklist"),
                                          QStringLiteral("-e"), QStringLiteral("footnotes"), path});
        // An ASSERT cannot be used in a function that returns a value, so a failed run is reported
        // here and the test goes on with whatever output there is.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out;
    }
    QTemporaryDir tmp;
};

struct Sheet
{
    // Shown when a check fails, and also the key under which the round trip test files the sheet,
    // so two sheets of one name would leave only the later one there.
    const char *name;
    QString text;
};

// A sheet of each construct the writer has a form for.
std::vector<Sheet> construct_sheets()
{
    return {
        {"headings and paragraphs", "# Title\nFirst paragraph.\nSecond paragraph.\n## Part two\n###### Six\n"
                                    "Text after."},
        {"heading ending in hashes", "## Issue #\n# C#\nText"},
        {"marks", "a **bold** b *it* c ~~gone~~ d ::marked:: e ++hidden++ f\n~~**both**~~ g"},
        {"bold around code and links", "**a `b` c** and *x " + lnk("site", "https://x.org") + " y* end\n"
                                       "**`code` first** then **last `code`**"},
        {"blanks at the edges of marks", "a** b **c and d* e *f\nx~~ y ~~z"},
        {"punctuation at the edges of marks", "这是**重要的。**然后继续\nsee**(this)**now\nx**.y**"},
        {"characters that are markup elsewhere", "X509\\_verify\\_cert() and 2\\*3\\*4\n<div> & &amp; &#35; "
                                                 "[x](y) \\`tick\\` a|b ~x~ \\\\ back"},
        {"line starts", "#tag\n1) first\n+x and + y\n  two blanks\n\tone tab\n    four blanks\n===\n"
                        "1.5 litres\n-minus"},
        {"quote lines stay paragraphs", "> one\n> two\n> **three** four\n> #tag\n> - dash"},
        {"lists", "- a\n\t- b\n\t\t- c\n- d\n\n1. one\n2. two\n\t- under two\n\n9. nine\n10. ten\n\t- under ten\n"
                  "\t\t- deeper\n+ plus\n* star"},
        {"list items that look like blocks", "- #tag\n- 1) x\n- - y"},
        {"code blocks", "%% js\n`` const a = `x`;\n`` \n`` ```\n`` end\n\nafter\n`` plain code\n`` - not a list"},
        {"tables", table(2, 2, {"h", "i", "c", "d"}, true) + "\n" + table(2, 2, {"a", "b", "c", "d"}, false) + "\n" +
                       table(2, 3, {"link", "pipe", "code", lnk("site", "https://x.org/a|b"), "a|b", "`x|y`"}, true)},
        {"footnotes", "a" + note("first **b**") + " b" + note("one\n\ntwo") + " c" + note("- starts like an item") +
                          "\n# Heading" + note("in a heading")},
        {"links and addresses", lnk("site", "https://x.org/a_b?q=1&r=2") + " " +
                                    lnk("spaced", "https://x.org/a b(c)", "t \"q\"") +
                                    "\nsee https://example.com/x_y now and ann@example.org"},
        {"separators", "above\n---\nbelow"},
    };
}

} // namespace

TEST_F(MarkdownAsCommonMark, EveryConstructReadsBackAsLumraDrawsIt)
{
    const std::vector<Sheet> sheets = construct_sheets();
    for (const Sheet &s : sheets) {
        const QString md = exported(s.text);
        const QList<Block> ours = blocks_of(wm_ExportHTML().export_to_string(s.text, false));
        const QList<Block> theirs = blocks_of(rendered(md));
        // Two empty lists would compare equal, so this keeps a sheet that yields no blocks from
        // passing unnoticed.
        EXPECT_FALSE(ours.isEmpty()) << s.name;
        EXPECT_EQ(show(ours), show(theirs)) << s.name << "\nMarkdown:\n" << md.toStdString();
    }
}

// Export, import and export again: the second file is the first, so a
// sheet that goes out and comes back keeps changing nothing. A sheet in the
// dialect's own spelling of what Markdown holds comes back as it was.
TEST_F(MarkdownAsCommonMark, ARoundTripIsStable)
{
    std::map<QString, QString> sheets = sample_sheets();
    for (const Sheet &s : construct_sheets())
        sheets[QString::fromUtf8(s.name)] = s.text;
    // An empty item that ends the sheet came back as text the writer drops.
    sheets["an empty list item last"] = "- a\n- \n";
    // The two files are compared, not the two sheets: the sheet that comes back may be spelled
    // differently as long as it writes the same Markdown.
    for (const auto &[name, text] : sheets) {
        const QString md = exported(text);
        const QString back = imported(md);
        EXPECT_EQ(md.toStdString(), exported(back).toStdString()) << name.toStdString() << "\nsheet back:\n"
                                                                  << back.toStdString();
    }
    // A stricter check than the loop above: here the sheet itself must come back, so an entry has
    // to use the very spelling the import produces.
    const Sheet same[] = {
        {"paragraphs and headings", "# Title\n\nFirst paragraph.\n\n## Part\n\nText"},
        {"bold around code", "Some **bold `code` here** and *italic* text"},
        {"quote lines", "> one\n> two"},
        {"nested lists", "- a\n\t- b\n\t\t- c\n- d\n\n1. one\n2. two\n\t- under"},
        {"code with its language", "%% js\n`` const a = 1;\n`` \n`` end"},
        {"a table with a link", table(2, 2, {"h", "i", lnk("site", "https://x.org"), "d"}, true)},
        {"a footnote", "a" + note("the note") + " b"},
        // The writer's forms for what a pipe table or a link cannot say
        // plainly, read back as what they stand for.
        {"a table without a header row (written with an empty one)", table(2, 2, {"a", "b", "c", "d"}, false)},
        {"a cell of two paragraphs (parted by <br/>)", table(2, 2, {"h", "i", "one\ntwo", "d"}, true)},
        {"an empty list item", "- a\n- \n- b"},
        {"a link without text", "a " + lnk("", "https://x.org") + " b"},
        {"a \"!\" right before a link (no picture)", "Wow!" + lnk("site", "https://x.org")},
    };
    // Only the imported side is trimmed, so a sheet in this list must not begin or end with blanks
    // or a newline, or it could never match.
    for (const Sheet &s : same)
        EXPECT_EQ(s.text.toStdString(), imported(exported(s.text)).trimmed().toStdString()) << s.name << "\n"
                                                                                            << exported(s.text).toStdString();
}
