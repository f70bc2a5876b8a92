// Runs of empty paragraphs passed over whole: which paragraph holds text
// before a place, and whether Return there stands below a table.
#include "editor_fixture.h"

#include "editor/wm_empty_paragraph_runs.h"

#include <QTextBlock>
#include <QTextDocument>

#include <bit>

namespace {

// The nearest block before b holding more than its separator, a block at a
// time (what the runs must agree with).
QTextBlock previous_non_empty_by_walking(QTextBlock b)
{
    for (b = b.previous(); b.isValid(); b = b.previous())
        if (b.length() > 1)
            return b;
    return {};
}

// A bound on the look-ups that pass over a run of n empty blocks: a
// gallop back and a halving, each about log2(n) probes.
qint64 lookups_for_run(qint64 n)
{
    return 2 * std::bit_width(quint64(n)) + 4;
}

} // namespace

// Every block of documents mixing runs of every length (none, one, two,
// many) with paragraphs of text, a text ending in empty ones, a text
// starting with them, and one with no text at all.
TEST(EmptyParagraphRuns, AgreesWithAWalkAtEveryBlock)
{
    QString mixed = QStringLiteral("a");
    for (int run : {0, 1, 2, 3, 7, 8, 9, 64, 100, 1, 0, 33})
        mixed += QString(run + 1, u'\n') + QStringLiteral("text %1").arg(run);
    const QString cases[] = {mixed,
                             QStringLiteral("x") + QString(300, u'\n'),
                             QString(300, u'\n') + u'x',
                             QString(50, u'\n'),
                             QStringLiteral("one"),
                             QStringLiteral("a\nb\n\nc")};
    for (const QString &text : cases) {
        QTextDocument doc;
        doc.setPlainText(text);
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const QTextBlock expected = previous_non_empty_by_walking(b);
            const QTextBlock found = wm_EmptyParagraphRuns::previous_non_empty(b);
            EXPECT_EQ(found.isValid() ? found.blockNumber() : -1,
                      expected.isValid() ? expected.blockNumber() : -1)
                << "block " << b.blockNumber() << " of a text of " << text.size() << " characters";
        }
    }
}

// Return at the start of a paragraph that follows a table once the empty
// paragraphs between are passed over opens an empty paragraph above it
// (the table-boundary rule); after plain text it is an ordinary Return.
// Each empty paragraph was visited: a Return in the middle of a sheet of
// five million held the window for a second.
struct ReturnAfterRunCase
{
    const char *name;
    bool table;
    qsizetype empty;
    friend void PrintTo(const ReturnAfterRunCase &c, std::ostream *os) { *os << c.name; }
};

class ReturnAfterARunOfEmptyParagraphs : public EditorFixture,
                                         public ::testing::WithParamInterface<ReturnAfterRunCase>
{
};

TEST_P(ReturnAfterARunOfEmptyParagraphs, PassesTheRunOverWhole)
{
    const ReturnAfterRunCase c = GetParam();
    const QString head =
        c.table ? QStringLiteral("![tbl:%1]").arg(sample_table_text()) : QStringLiteral("before");
    bind(QStringLiteral("top\n") + head + QString(c.empty + 1, u'\n') + QStringLiteral("after"));
    const QString shown = editor->storage()->string();
    const qsizetype at = shown.lastIndexOf(QStringLiteral("after"));
    ASSERT_GT(at, 0);
    const qint64 before = wm_EmptyParagraphRuns::blocks_looked_up();
    EXPECT_EQ(editor->is_after_table_ignoring_newlines(at), c.table);
    EXPECT_LE(wm_EmptyParagraphRuns::blocks_looked_up() - before, lookups_for_run(c.empty));

    const QString md = markdown();
    editor->set_selected_range(wm_Range(at, 0));
    const qint64 before_key = wm_EmptyParagraphRuns::blocks_looked_up();
    key(Qt::Key_Return);
    // The key asks once, and again at most for the paragraph it opened.
    EXPECT_LE(wm_EmptyParagraphRuns::blocks_looked_up() - before_key, 2 * lookups_for_run(c.empty + 1));
    const qsizetype md_at = md.lastIndexOf(QStringLiteral("after"));
    EXPECT_EQ(markdown(), md.left(md_at) + u'\n' + md.mid(md_at));
    EXPECT_EQ(editor->undo_manager()->undo_action_name() == QLatin1String("UNDO_ENTER_TABLE_BOUNDARY"),
              c.table);
    EXPECT_EQ(editor->selected_range().location, at + 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReturnAfterARunOfEmptyParagraphs,
                         ::testing::Values(ReturnAfterRunCase{"TableRightAbove", true, 0},
                                           ReturnAfterRunCase{"TableAboveAFewEmpty", true, 5},
                                           ReturnAfterRunCase{"TableAboveManyEmpty", true, 40000},
                                           ReturnAfterRunCase{"TextAboveManyEmpty", false, 40000}),
                         [](const ::testing::TestParamInfo<ReturnAfterRunCase> &info) {
                             return info.param.name;
                         });
