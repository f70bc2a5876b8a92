// Markdown blocks read into a sheet and written back: the sheet Lumra makes
// of each, what the writer makes of that sheet, and the export read by
// cmark-gfm (and pandoc, where installed) as the same document as the
// original (readback_tree.h names what the dialect cannot hold). Then the
// real files of the corpus, each read back the same way.
#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "store/wm_options.h"

#include "export_fixture.h"
#include "readback_tree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

using namespace readback;

namespace {

struct Row
{
    const char *name;
    QString md;       // a file from elsewhere
    QString sheet;    // the sheet Lumra makes of it
    QString exported; // the Markdown export of that sheet
    // A second import makes the same sheet (not where the export holds
    // what the dialect cannot, in another shape).
    bool stable = true;
};

// One row per block construct of the reader and the writer.
const Row kRows[] = {
    // Quotes.
    {"two quotes a blank line apart stay two", "> Great tool.\n\n> Saved my day.", "> Great tool.\n\n> Saved my day.",
     "> Great tool.\n\n> Saved my day.\n\n"},
    {"one quote of two paragraphs stays one", "> a\n>\n> b", "> a\n> b", "> a\n>\n> b\n\n"},
    // Task items.
    {"task items keep their boxes", "- [ ] open task\n- [x] done\n- [X] also done",
     "- [ ] open task\n- [x] done\n- [x] also done", "- [ ] open task\n- [x] done\n- [x] also done\n\n"},
    {"numbered task items", "1. [ ] first\n2. [x] second", "1. [ ] first\n2. [x] second",
     "1. [ ] first\n2. [x] second\n\n"},
    {"an escaped box is no task", "- \\[ ] not a task", "- \\[ ] not a task", "- \\[ \\] not a task\n\n"},
    // A fence's information string.
    {"a bare language", "```js\nlet a;\n```", "%% js\n`` let a;", "```js\nlet a;\n```\n\n"},
    {"a language with more words", "```rust,ignore\nfn main() {}\n```", "%% `rust,ignore`\n`` fn main() {}",
     "```rust,ignore\nfn main() {}\n```\n\n"},
    {"information with attributes", "```yaml title=\"x.yaml\"\na: 1\n```", "%% `yaml title=\"x.yaml\"`\n`` a: 1",
     "```yaml title=\"x.yaml\"\na: 1\n```\n\n"},
    {"information with a backquote after tildes", "~~~ a`b\nx\n~~~", "%% `a`\\``b`\n`` x", "~~~a`b\nx\n~~~\n\n"},
    // Code blocks side by side.
    {"a program and its output stay two blocks", "```js\nconsole.log(1)\n```\n\n```\n1\n```",
     "%% js\n`` console.log(1)\n\n`` 1", "```js\nconsole.log(1)\n```\n\n```\n1\n```\n\n"},
    // Code inside a quote: its lines as text, every character kept.
    {"code inside a quote keeps every character",
     "> ```json\n> { \"code\": \"ER_BAD_FIELD_ERROR\" }\n>\n>   *x*\n> ```",
     "> { \"code\": \"ER\\_BAD\\_FIELD\\_ERROR\" }\n> \\*x\\*", "> { \"code\": \"ER_BAD_FIELD_ERROR\" }\n>\n> \\*x\\*\n\n"},
    // Front matter.
    {"front matter is kept as code", "---\ntitle: Notes\ntags: [a, b]\n---\n\n# Heading",
     "%% yaml\n`` ---\n`` title: Notes\n`` tags: [a, b]\n`` ---\n\n# Heading",
     "---\ntitle: Notes\ntags: [a, b]\n---\n\n# Heading\n\n"},
    {"a rule over words is no front matter", "---\nSome words\n\n---\n\nmore", "---\n\nSome words\n\n---\n\nmore",
     "----\n\nSome words\n\n----\n\nmore\n\n"},
    // Numbered lists.
    {"a numbered list after another keeps its numbers", "1. a\n\n5) b\n6) c", "1. a\n\n5. b\n6. c",
     "1. a\n\n5) b\n6) c\n\n"},
    {"two bullet lists side by side stay two", "- a\n- b\n\n* c", "- a\n- b\n\n- c", "- a\n- b\n\n* c\n\n"},
    {"an item's list after its further paragraph", "- a\n\n  more\n\n  - b\n- c", "- a\nmore\n\t- b\n- c",
     "- a\n\nmore\n\n- b\n\n* c\n\n", false},
    {"an address in an HTML comment", "<!-- pr-url: https://x.org/1 -->", "<!-- pr-url: https://x.org/1 -->",
     "\\<!-- pr-url: [https://x.org/1](https://x.org/1) --\\>\n\n", false},
    {"two numbered lists under one item", "1. a\n   1. x\n\n   5) y\n2. b", "1. a\n\t1. x\n\n\t5. y\n2. b",
     "1. a\n   1. x\n\n   5) y\n2. b\n\n"},
};

class ReadbackBlocks : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    void SetUp() override { wm_Options::shared_options()->set_export_ignore_empty_lines(true); }
};

} // namespace

TEST_F(ReadbackBlocks, EachBlockReadsBackAsTheOriginal)
{
    for (const Row &r : kRows) {
        const QString sheet = sheet_of_markdown(r.md);
        EXPECT_EQ(r.sheet.toStdString(), sheet.toStdString()) << r.name;
        EXPECT_EQ(r.exported.toStdString(), markdown_of_sheet(sheet).toStdString()) << r.name;
        if (r.stable)
            EXPECT_EQ(sheet.toStdString(), sheet_of_markdown(markdown_of_sheet(sheet)).toStdString()) << r.name;
        EXPECT_TRUE(reads_back(r.md)) << r.name;
    }
}

TEST_F(ReadbackBlocks, PandocReadsTheExportAsTheOriginal)
{
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    for (const Row &r : kRows)
        EXPECT_TRUE(pandoc_reads_back(r.md)) << r.name;
}

// Sheets typed in Lumra: an empty line keeps apart the blocks that readers
// would join, and the export reads as the sheet shows it whether the
// export setting leaves empty lines out or keeps them.
TEST_F(ReadbackBlocks, TypedSheetsKeepTheirBlocksApart)
{
    const struct
    {
        const char *name;
        QString sheet;
        QString md; // the export with empty lines left out
    } cases[] = {
        {"quotes an empty line apart", "> a\n\n> b", "> a\n\n> b\n\n"},
        {"code an empty line apart", "`` a\n\n`` b", "```\na\n```\n\n```\nb\n```\n\n"},
        {"a number that goes on counting goes on the list", "1. a\n\n2. b", "1. a\n2. b\n\n"},
        {"a number that does not begins a list", "1. a\n\n5. b\n6. c", "1. a\n\n5) b\n6) c\n\n"},
        {"lists one after another", "1. a\n\n1. b\n\n1. c", "1. a\n\n1) b\n\n1. c\n\n"},
        {"an item nested after an empty line", "- a\n\n\t- b", "- a\n  - b\n\n"},
        {"bullet lists an empty line apart", "- a\n\n- b\n\n- c", "- a\n\n* b\n\n- c\n\n"},
        // (what the import makes of an item's further paragraph and the
        // list under it)
        {"a nested item after a paragraph of its own is no item of the list below", "- a\nmore\n\t- b\n- c",
         "- a\n\nmore\n\n- b\n\n* c\n\n"},
        {"task boxes", "- [ ] buy milk\n\t- [x] pay rent", "- [ ] buy milk\n  - [x] pay rent\n\n"},
        {"a box with nothing after it", "- [ ] ", "- \\[ \\]\n\n"},
        {"a box inside words", "- a [ ] b", "- a \\[ \\] b\n\n"},
        {"front matter at the top", "%% yaml\n`` ---\n`` a: b\n`` ---\ntext", "---\na: b\n---\n\ntext\n\n"},
        {"the same code further down", "text\n`` ---\n`` a: b\n`` ---", "text\n\n```\n---\na: b\n---\n```\n\n"},
    };
    for (const auto &c : cases) {
        const QString left_out = markdown_of_sheet(c.sheet);
        EXPECT_EQ(c.md.toStdString(), left_out.toStdString()) << c.name;
        wm_Options::shared_options()->set_export_ignore_empty_lines(false);
        const QString kept = markdown_of_sheet(c.sheet);
        wm_Options::shared_options()->set_export_ignore_empty_lines(true);
        EXPECT_TRUE(same_tree(gfm_tree(c.md, kNoAllowances), gfm_tree(kept, kNoAllowances)))
            << c.name << "\n" << kept.toStdString();
    }
}

// A text that makes no sheet with anything in it (blanks and control
// characters) is refused: it reported success and made no sheet, or an
// empty one.
TEST(ImportRefusal, ATextThatMakesNoSheetIsRefused)
{
    export_test::library();
    const QString texts[] = {QStringLiteral("\x01\n\x02"), QStringLiteral("\t\x1b\x07"), QStringLiteral("\n\n"),
                             QStringLiteral(" \n\t \n")};
    for (const QString &text : texts) {
        for (const bool markdown : {true, false}) {
            std::unique_ptr<wm_Import> im = markdown ? std::unique_ptr<wm_Import>(new wm_ImportMarkdown)
                                                     : std::unique_ptr<wm_Import>(new wm_ImportTXT);
            im->init_with_text(text);
            bool called = false, ok = true;
            QStringList contents{QStringLiteral("<none>")};
            im->import([&](bool succ, bool, const QStringList &c) {
                called = true;
                ok = succ;
                contents = c;
            });
            EXPECT_TRUE(called);
            EXPECT_FALSE(ok) << text.toUtf8().toHex().constData() << (markdown ? " md" : " txt");
            EXPECT_EQ(QStringList(), contents) << text.toUtf8().toHex().constData();
        }
    }
}

// The real files of the corpus: each one's export reads, by cmark-gfm, as
// the original does, apart from what the dialect cannot hold, and keeps
// every word of it. A file named below waits on another mend of the reader
// or the writer: it is left out of the check it fails, and a test that
// finds it read back says so, so that it is taken off the list.
TEST_F(ReadbackBlocks, RealFilesReadBackAsTheirOriginals)
{
    struct Waits
    {
        const char *on;
        bool loses_words;
    };
    const QHash<QString, Waits> waiting = {
        {"libffi-README.md", {"a web address in text ending a sentence, its full stop taken in", false}},
        {"nodejs-BUILDING.md", {"a note cited in a table cell, whose words stand in the cell", false}},
        {"nodejs-api-webcrypto.md", {"a note cited in a table cell, whose words stand in the cell", false}},
    };
    const QDir dir(QStringLiteral(LUMRA_TEST_DATA "/markdown_corpus"));
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 60);
    for (const QString &name : files) {
        const QString md = QString::fromUtf8(export_test::read_file(dir.filePath(name)));
        const QString exported = markdown_of_sheet(sheet_of_markdown(md));
        const QString want = gfm_tree(md), have = gfm_tree(exported);
        const auto wait = waiting.constFind(name);
        if (wait == waiting.constEnd()) {
            EXPECT_TRUE(same_tree(want, have)) << name.toStdString();
            continue;
        }
        EXPECT_NE(want, have) << name.toStdString() << " reads back now: take it off the list (it waited on "
                              << wait->on << ")";
        if (!wait->loses_words)
            EXPECT_EQ("", missing_words(want, have).toStdString()) << name.toStdString();
    }
}
