// The library search box: the keyword goes out 0.4 s after typing pauses,
// at once on Return; Escape ends the search and keeps the text.

#include "browser/wm_search_view.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

namespace {

// Types into a real search box and records what it hands to its delegate. Keywords are kept as a
// list and closings as a number, so a test can tell one report from several, and an empty keyword
// from no report. Every test starts with the box shown and focused.
class Recorder : public QObject, public wm_SearchViewDelegate
{
public:
    QStringList keywords;
    int closed = 0;
    void search_text(const QString &keyword) override { keywords.append(keyword); }
    void close_search() override { ++closed; }
};

class SearchBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(200, 27);
        view.set_action_delegate(&rec);
        view.show();
        view.focus_search();
        lumra_test::drain_events();
    }
    // Declared before the view, so it is destroyed after it and outlives the box that reports to
    // it.
    Recorder rec;
    wm_SearchView view;
};

TEST_F(SearchBox, TypingReportsTheKeywordOnceAfterThePause)
{
    QElapsedTimer t;
    t.start();
    QTest::keyClicks(view.search_field(), QStringLiteral("plan"));
    EXPECT_TRUE(view.report_pending());
    EXPECT_TRUE(rec.keywords.isEmpty());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !rec.keywords.isEmpty(); }));
    // Timers may fire a little early (coarse timers), never at once.
    EXPECT_GE(t.elapsed(), wm_SearchView::kReportDelayMs * 0.9);
    // Four keys make one entry. A report for each key would have left p, pl, pla and plan.
    EXPECT_EQ(QStringList{QStringLiteral("plan")}, rec.keywords);
    EXPECT_FALSE(view.report_pending()) << "one report for the whole word";

    // Deleting the keyword reports the empty one, after the same pause.
    view.search_field()->selectAll();
    QTest::keyClick(view.search_field(), Qt::Key_Backspace);
    ASSERT_TRUE(lumra_test::wait_until([&] { return rec.keywords.size() == 2; }));
    EXPECT_EQ(QString(), rec.keywords.last());
}

TEST_F(SearchBox, ReturnReportsAtOnceAndCancelsThePause)
{
    QTest::keyClicks(view.search_field(), QStringLiteral("budget"));
    QTest::keyClick(view.search_field(), Qt::Key_Return);
    // Checked without any wait: the keyword is there when the key press returns, and with nothing
    // pending the pause cannot send it again.
    EXPECT_EQ(QStringList{QStringLiteral("budget")}, rec.keywords);
    EXPECT_FALSE(view.report_pending());
}

TEST_F(SearchBox, EscapeEndsTheSearchAndKeepsTheText)
{
    QTest::keyClicks(view.search_field(), QStringLiteral("plan"));
    QTest::keyClick(view.search_field(), Qt::Key_Escape);
    EXPECT_EQ(1, rec.closed);
    EXPECT_EQ(QStringLiteral("plan"), view.search_field()->text());
}

TEST_F(SearchBox, ResetEmptiesWithoutReportingAndAFrozenBoxTakesNoInput)
{
    view.search_field()->setText(QStringLiteral("x"));
    view.search_text();
    // Drops the report of "x" made by search_text(), so the check below sees only what reset()
    // itself would send.
    rec.keywords.clear();
    view.reset();
    EXPECT_EQ(QString(), view.search_field()->text());
    EXPECT_FALSE(view.report_pending());
    EXPECT_TRUE(rec.keywords.isEmpty());

    // Freezing disables the field, so the typed keys are ignored and it stays empty.
    view.freeze(true);
    QTest::keyClicks(view.search_field(), QStringLiteral("abc"));
    EXPECT_EQ(QString(), view.search_field()->text());
    view.freeze(false);
    EXPECT_TRUE(view.search_field()->isEnabled());
}

} // namespace
