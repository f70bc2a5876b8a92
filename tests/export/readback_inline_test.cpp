// Inline Markdown read into a sheet and written back: the sheet Lumra makes
// of each construct, and the export read by cmark-gfm (and pandoc, where
// installed) as the same document as the original (readback_tree.h names
// what the dialect cannot hold).
#include "export/wm_export_markdown.h"
#include "export/wm_export_markdown_inline.h"
#include "export/wm_export_txt.h"
#include "export/wm_import_txt.h"
#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"

#include "export_fixture.h"
#include "readback_tree.h"

#include <gtest/gtest.h>

#include <cmark-gfm.h>

#include <QRandomGenerator>

#include <algorithm>

using namespace readback;

namespace {

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return export_test::link_flag(text, url, title);
}

struct Row
{
    const char *name;
    QString md;    // a file from elsewhere
    QString sheet; // the sheet Lumra makes of it
};

// One row per construct of the inline half of the reader and the writer.
const Row kRows[] = {
    // Emphasis where it stands.
    {"emphasis inside strong keeps its places",
     "**A builder that is _flexible_, _portable_, and _fun_ to use!**",
     "**A builder that is *flexible*, *portable*, and *fun* to use!**"},
    {"strong ending in code keeps the code", "**Use `highlightElement(el)`**",
     "**Use `highlightElement(el)`**"},
    {"strong and emphasis over the same word", "***MUST***", "*__MUST__*"},
    {"strong around code alone", "1. **`req`**: the request", "1. **`req`**: the request"},
    {"emphasis inside a word", "**Serde is for *ser*ializing and *de*serializing data.**",
     "**Serde is for *ser*ializing and *de*serializing data.**"},
    {"strong inside emphasis", "*a **b** c*", "*a __b__ c*"},
    // Where no delimiter can close before a letter or open after one, the
    // letter is a character reference.
    {"strong ending in punctuation before a word", "**Note:**&#116;hen", "**Note:**then"},
    {"emphasis beginning with punctuation after a word", "&#97;*(b)*", "a*(b)*"},
    // Link targets.
    {"an anchor holding an at sign", "[pino](#@axiomhq/pino)", lnk("pino", "#@axiomhq/pino")},
    {"a link without a destination", "[Samia Ali]()", lnk("Samia Ali", "")},
    {"text that looks like a mail address", "see assert@1.3 now", "see assert@1.3 now"},
    {"a mail address", "mail a@b.org now", "mail " + lnk("a@b.org", "mailto:a@b.org") + " now"},
    {"a destination spelling a character reference", "[a](https://x.org/a&amp;lt;b \"T &amp;amp; U\")",
     lnk("a", "https://x.org/a&lt;b", "T &amp; U")},
    // Emphasis around a whole link.
    {"strong around a link", "**[#11194](https://x.org/11194)**",
     "**" + lnk("#11194", "https://x.org/11194")},
    {"strong around a link in an item", "- **[Samia](https://x.org/s)** (core)",
     "- **" + lnk("Samia", "https://x.org/s") + " (core)"},
    {"a link inside strong words", "**see [a](https://x.org) now**",
     "**see " + lnk("a", "https://x.org") + "** now**"},
    {"strike-through around a link", "~~[old](https://x.org)~~", "~~" + lnk("old", "https://x.org")},
    {"emphasis around a link before a comma", "*[a](https://x.org)*, then",
     "*" + lnk("a", "https://x.org") + ", then"},
    // Addresses in text: written so that readers link them where they did.
    {"an address of another scheme stays text", "clone git://x.org/p.git now", "clone git://x.org/p.git now"},
    {"an address in an attribute of HTML stays text", "<a href=\"https://x.org\">x</a>",
     "<a href=\"https://x.org\">x</a>"},
    // Soft breaks after a line broken with HTML, as READMEs break lines.
    {"a line broken with HTML", "Type: `string`<br>\nDefault: `x`", "Type: `string`\nDefault: `x`"},
    {"code holding a backquote", "like `` $`echo` ``.", "like `$`\\``echo`\\`."},
    // Underscores inside words.
    {"underscores inside words", "Set the file\\_name option and the max_size limit.",
     "Set the file\\_name option and the max\\_size limit."},
    {"an emoji shortcode", ":heavy_check_mark: done", ":heavy\\_check\\_mark: done"},
    {"an underscore word at a word's edge is emphasis", "an _x_ here, __init__", "an *x* here, **init**"},
};

class ReadbackInline : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { export_test::library(); }
};

} // namespace

TEST_F(ReadbackInline, EachConstructReadsBackAsTheOriginal)
{
    for (const Row &r : kRows) {
        EXPECT_EQ(r.sheet.toStdString(), sheet_of_markdown(r.md).toStdString()) << r.name;
        EXPECT_TRUE(reads_back(r.md)) << r.name;
    }
}

TEST_F(ReadbackInline, PandocReadsTheExportAsTheOriginal)
{
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    for (const Row &r : kRows)
        EXPECT_TRUE(pandoc_reads_back(r.md)) << r.name;
}

// Sheets typed in Lumra, not imported: what the writer makes of them reads
// as the sheet shows them.
TEST_F(ReadbackInline, TypedSheetsReadAsTheyShow)
{
    const struct
    {
        const char *name;
        QString sheet;
        QString md; // what the export reads as
    } cases[] = {
        {"underscores typed inside words", "Set the file_name option and the max_size limit.",
         "Set the file\\_name option and the max\\_size limit."},
        {"an AI answer's word", "Use polish_deep here", "Use polish\\_deep here"},
        {"italic between blanks", "an _x_ here", "an *x* here"},
        {"a link without a destination", lnk("Samia Ali", ""), "[Samia Ali]()"},
        {"an anchor holding an at sign", lnk("pino", "#@axiomhq/pino"), "[pino](#@axiomhq/pino)"},
        {"a mail address", lnk("mail", "a@b.org"), "[mail](mailto:a@b.org)"},
        {"strong around a link of an older sheet", "**a **" + lnk("l", "https://x.org") + "** b**",
         "**a [l](https://x.org) b**"},
        {"bold phrase ending in a full-width colon before more text", "**\u6CE8\u610F\uFF1A**\u540E\u9762",
         "**\u6CE8\u610F\uFF1A**&#21518;\u9762"},
    };
    for (const auto &c : cases) {
        const QString exported = markdown_of_sheet(c.sheet);
        EXPECT_TRUE(same_tree(gfm_tree(c.md, kNoAllowances), gfm_tree(exported, kNoAllowances)))
            << c.name << "\n"
            << exported.toStdString();
    }
    // An emoji shortcode is written without escapes, which would keep
    // readers from seeing it.
    EXPECT_EQ(":heavy_check_mark: done\n\n", markdown_of_sheet(QStringLiteral(":heavy\\_check\\_mark: done")).toStdString());
    // The words typed stay in the text the text writer makes.
    wm_ExportTXT txt;
    txt.export_content(QStringLiteral("Set the file_name option and the max_size limit."), QString(), false);
    EXPECT_EQ("Set the file_name option and the max_size limit.\n", txt.output().toStdString());
}

// An address followed by a pair of the dialect's mark characters grew by a
// backslash at every import of the text export.
TEST_F(ReadbackInline, AnAddressBeforeAPairKeepsItsCharactersOnEveryRound)
{
    for (const QString &text :
         {QStringLiteral("http://x.y/::"), QStringLiteral("see http://x.y/__ and ++")}) {
        QString current = text;
        for (int round = 0; round < 3; ++round) {
            wm_ImportTXT im;
            const QString sheet = sheet_of(im, current);
            wm_ExportTXT txt;
            txt.export_content(sheet, QString(), false);
            current = txt.output().chopped(txt.output().endsWith(u'\n') ? 1 : 0);
            EXPECT_EQ(text.toStdString(), current.toStdString())
                << "round " << round << ", sheet " << sheet.toStdString();
        }
        // The Markdown reader writes such an address so too.
        EXPECT_TRUE(reads_back(text)) << text.toStdString();
    }
}

namespace {

// Each shown character of an inline Markdown text with the marks cmark-gfm
// reads on it ("~" strike, "B" strong, "I" emph, "c" code, "l" link);
// blanks carry none (a span's blanks stand outside its delimiters).
QString marked_characters(const QString &md)
{
    cmark_node *doc = gfm_document(md);
    QString out;
    QString marks;
    cmark_iter *it = cmark_iter_new(doc);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node *n = cmark_iter_get_node(it);
        QChar mark;
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_EMPH:
            mark = u'I';
            break;
        case CMARK_NODE_STRONG:
            mark = u'B';
            break;
        case CMARK_NODE_LINK:
            mark = u'l';
            break;
        default:
            if (qstrcmp(cmark_node_get_type_string(n), "strikethrough") == 0)
                mark = u'~';
        }
        if (!mark.isNull()) {
            if (ev == CMARK_EVENT_ENTER)
                marks += mark;
            else
                marks.remove(marks.lastIndexOf(mark), 1);
            continue;
        }
        if (ev != CMARK_EVENT_ENTER)
            continue;
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            for (QChar c : QString::fromUtf8(cmark_node_get_literal(n))) {
                QString m = marks + (type == CMARK_NODE_CODE ? QStringLiteral("c") : QString());
                std::sort(m.begin(), m.end());
                out += c.isSpace() ? QStringLiteral("[ ]") : QStringLiteral("[%1 %2]").arg(c, m);
            }
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            out += QStringLiteral("[ ]");
        }
    }
    cmark_iter_free(it);
    cmark_node_free(doc);
    return out;
}

} // namespace

// Random runs of text, code and links under random marks, written by the
// inline writer: cmark-gfm reads every character under the marks it had.
TEST_F(ReadbackInline, RandomEmphasisReadsBackAsWritten)
{
    const QString texts[] = {QStringLiteral("a"),
                             QStringLiteral("b c"),
                             QStringLiteral("x."),
                             QStringLiteral("(y)"),
                             QStringLiteral(" "),
                             QStringLiteral("\u4E2D"),
                             QStringLiteral("\u6CE8\uFF1A"),
                             QStringLiteral("d_e"),
                             QStringLiteral("*"),
                             QStringLiteral("_"),
                             QStringLiteral("~"),
                             QStringLiteral(" f "),
                             QStringLiteral("!"),
                             QStringLiteral("g\u0301"),
                             QStringLiteral("2")};
    const struct
    {
        QString md, shown;
    } atoms[] = {{QStringLiteral("`k`"), QStringLiteral("k")},
                 {QStringLiteral("[l](https://x.org)"), QStringLiteral("l")}};
    for (quint32 seed = 1; seed <= 5000; ++seed) {
        QRandomGenerator rng(seed);
        wm_MarkdownInline in;
        QString want;
        const int n = 1 + int(rng.bounded(12));
        for (int i = 0; i < n; ++i) {
            const unsigned marks = rng.bounded(8u);
            QString m;
            if (marks & wm_MarkdownInline::Del)
                m += u'~';
            if (marks & wm_MarkdownInline::Bold)
                m += u'B';
            if (marks & wm_MarkdownInline::Italic)
                m += u'I';
            const bool atom = rng.bounded(5) == 0;
            QString shown, extra;
            if (atom) {
                const auto &a = atoms[rng.bounded(2)];
                if (a.md.startsWith(u'`'))
                    in.add_code(a.shown, marks, false);
                else
                    in.add_atom(a.md, marks);
                shown = a.shown;
                extra = a.md.startsWith(u'`') ? QStringLiteral("c") : QStringLiteral("l");
            } else {
                shown = texts[rng.bounded(int(std::size(texts)))];
                in.add_text(shown, marks);
            }
            QString all = m + extra;
            std::sort(all.begin(), all.end());
            for (QChar c : shown)
                want += c.isSpace() ? QStringLiteral("[ ]") : QStringLiteral("[%1 %2]").arg(c, all);
        }
        const QString md = in.take(true);
        // Blanks at the ends of the block are no text of it.
        QString trimmed = want;
        while (trimmed.startsWith(QStringLiteral("[ ]")))
            trimmed.remove(0, 3);
        while (trimmed.endsWith(QStringLiteral("[ ]")))
            trimmed.chop(3);
        ASSERT_EQ(trimmed.toStdString(), marked_characters(md).toStdString())
            << "seed " << seed << ": " << md.toStdString();
    }
}

// Real files that hold the constructs above (strong ending in code, links
// without a destination, an anchor holding an "@", strong links in a
// changelog) read back as the originals, by both readers.
TEST_F(ReadbackInline, RealFilesReadBackAsTheOriginal)
{
    for (const char *name : {"highlightjs-CHANGES.md", "pino-transports.md", "nodejs-releases.md"}) {
        const QString md = QString::fromUtf8(
            export_test::read_file(QStringLiteral(LUMRA_TEST_DATA "/markdown_corpus/") + name));
        ASSERT_FALSE(md.isEmpty()) << name;
        EXPECT_TRUE(reads_back(md)) << name;
        if (have_pandoc())
            EXPECT_TRUE(pandoc_reads_back(md)) << name;
    }
}
