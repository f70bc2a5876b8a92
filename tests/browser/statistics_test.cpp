// The statistics window: counts, captions and reading times, the pacing of
// counts by text size and typing, the selection count, the float button and
// the stored position.

#include "browser/wm_count_text.h"
#include "platform/wm_dispatch.h"
#include "browser/wm_statistics_view_controller.h"
#include "browser_fixture.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"

#include <QLocale>
#include <QThreadPool>

using namespace browser_test;

namespace {

TEST(StatisticsFigures, ReadingTimes)
{
    struct Case
    {
        quint64 words;
        // Words per minute: 1000 words at 284 take 1000 * 60 / 284 = 211.3 s, shown as 03:31. From
        // an hour on, an unpadded hour goes in front.
        qint64 speed;
        QString text;
    };
    const QList<Case> cases = {
        {0, 284, "00:00"},
        {1000, 284, "03:31"},   // 211 s
        {324, 60, "05:24"},     // 324 s
        {3924, 60, "1:05:24"},  // 3924 s
        {1, 120, "00:01"},      // 0.5 s rounds half away from zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text, wm_StatisticsViewController::reading_time_text(c.words, c.speed)) << c.words;
}

TEST(StatisticsFigures, PacingFactorBySize)
{
    // Pairs on both sides of each step: the factor grows by one per 6000 words and stays at 4 from
    // 18000 on, where 90000 / 6000 + 1 would give 16.
    const QList<QPair<quint64, double>> cases = {{0, 1}, {5999, 1}, {6000, 2}, {11999, 2}, {12000, 3}, {17999, 3},
                                                 {18000, 4}, {90000, 4}};
    for (const auto &[words, factor] : cases)
        EXPECT_EQ(factor, wm_StatisticsViewController::pacing_factor_for(words)) << words;
}

TEST(StatisticsFigures, StoredOriginIsClampedIntoTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(125, 215);
    EXPECT_EQ(QPoint(300, 200), wm_StatisticsViewController::clamped_origin({300, 200}, size, screen));
    // Each axis is clamped by itself, so that the whole window fits: x 5000 becomes 1920 - 125 =
    // 1795, y -80 becomes 0.
    EXPECT_EQ(QPoint(1920 - 125, 0), wm_StatisticsViewController::clamped_origin({5000, -80}, size, screen));
    EXPECT_EQ(QPoint(0, 1080 - 215), wm_StatisticsViewController::clamped_origin({-400, 4000}, size, screen));
}

// Opens the window on the work sheets under a clock that the test moves by hand, so typing pauses
// need no real waiting.
class Statistics : public Library
{
protected:
    void SetUp() override
    {
        Library::SetUp();
        now = 1e9;
        wm_NaviMgr::shared_mgr()->set_clock([this] { return now; });
        // Clears the stored position and level before the window is made, so that it does not open
        // with values left by an earlier window.
        wm_DBInfo::shared_db()->save_info(QString(), QStringLiteral("statistics_window_pos"));
        wm_DBInfo::shared_db()->save_info(QString(), QStringLiteral("statistics_window_ontop"));
        vc = new wm_StatisticsViewController(work_sheets);
        vc->show();
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        if (vc)
            vc->close();
        // Lets the closing finish while the test clock is still set. The clock's lambda holds this
        // fixture, so it has to be taken out before the fixture goes.
        lumra_test::drain_events();
        wm_NaviMgr::shared_mgr()->set_clock({});
        Library::TearDown();
    }
    double now = 0;
    // Becomes null once the window is destroyed, which lets TearDown run after a test that closed
    // the window itself.
    QPointer<wm_StatisticsViewController> vc;
};

TEST_F(Statistics, CountsTheSheetsWithSingularCaptions)
{
    EXPECT_EQ(vc.data(), wm_NaviMgr::shared_mgr()->cur_statistics_vc());
    vc->update_statistics();
    // update_statistics() just schedules the count; fire_update() runs it now instead of waiting
    // for the timer.
    EXPECT_TRUE(vc->update_pending());
    vc->fire_update();
    EXPECT_TRUE(vc->base_view()->isVisible());
    EXPECT_EQ(QLocale().toString(24), vc->word_number()->string());
    EXPECT_EQ(wm_localized("statistics_words"), vc->word_text()->string());

    vc->count(QStringLiteral("a"), true);
    EXPECT_EQ(QStringLiteral("1"), vc->word_number()->string());
    EXPECT_EQ(wm_localized("statistics_1_word"), vc->word_text()->string());
    EXPECT_EQ(wm_localized("statistics_1_char"), vc->char_text()->string());
    // One word rounds down to zero seconds at any speed above 120 words a minute.
    EXPECT_EQ(QStringLiteral("00:00"), vc->time_number()->string());
    EXPECT_GE(vc->should_size().width(), 120);
}

TEST_F(Statistics, TypingDefersTheCountButASelectionCountsAtOnce)
{
    wm_NaviMgr::shared_mgr()->editor_keydown();
    // A key pressed 0.1 s ago still counts as typing, so the count is put off and the label stays
    // empty.
    now += 0.1;
    vc->count(QStringLiteral("one two three"), false);
    EXPECT_TRUE(vc->deferred_pending());
    EXPECT_EQ(QString(), vc->word_number()->string());
    now += 1;
    vc->fire_deferred();
    EXPECT_EQ(QStringLiteral("3"), vc->word_number()->string());

    // The clock stands still after this key press, so a normal count would be deferred here; the
    // selection's count must appear at once and leave nothing pending.
    wm_NaviMgr::shared_mgr()->editor_keydown();
    wm_NotificationCenter::shared_center()->post(QStringLiteral("WM_STATISTICS_UPDATE_SEL_COUNT"), nullptr,
                                                 {{"sel_text", "just two"}});
    EXPECT_EQ(QStringLiteral("2"), vc->word_number()->string());
    EXPECT_FALSE(vc->deferred_pending());
}

TEST_F(Statistics, LongTextsSpaceTheirCountsFurtherApart)
{
    QString text;
    // 12000 words is the lowest count with factor 3. The factor is read without waiting, so these
    // 60000 characters must stay below the size that goes to a worker.
    for (int i = 0; i < 12000; ++i)
        text += QStringLiteral("word ");
    vc->count(text, true);
    EXPECT_EQ(3.0, vc->delay_multiple());
    // A new list of sheets starts over at factor 1.
    vc->sheets_updated({work_sheets[0]});
    EXPECT_EQ(1.0, vc->delay_multiple());
    EXPECT_EQ(QStringList{work_sheets[0]}, vc->sheet_guids());
}

// A window open beside a long sheet counted it on the GUI thread at every
// pause; the count comes back from a worker, and a newer count wins over an
// older one still out.
TEST_F(Statistics, ALongTextIsCountedOffTheGuiThreadAndANewerCountWins)
{
    QString text;
    while (text.size() < wm_CountText::kCountOnWorkerFrom)
        text += QStringLiteral("word ");
    // Each "word " is five characters, so size / 5 is the number of words.
    const QString words = QLocale().toString(quint64(text.size() / 5));
    // Puts a known 1 in the label; finding it still there after the long count was started shows
    // that the call did not wait for the result.
    vc->count(QStringLiteral("one"), true);
    vc->count(text, true);
    EXPECT_EQ(QStringLiteral("1"), vc->word_number()->string()) << "counted on the GUI thread";
    ASSERT_TRUE(lumra_test::wait_until([&] { return vc->word_number()->string() == words; }))
        << vc->word_number()->string().toStdString();
    // Factor 4 needs 18000 words, or 90000 characters, so this also relies on kCountOnWorkerFrom
    // being above 89995.
    EXPECT_EQ(4.0, vc->delay_multiple());

    // The long count is started first and overtaken by a short one, which is done before count()
    // returns.
    vc->count(text + QStringLiteral("more "), true);
    vc->count(QStringLiteral("two words"), true);
    EXPECT_EQ(QStringLiteral("2"), vc->word_number()->string());
    // The worker has to finish and its result has to be delivered before the last check; otherwise
    // that check would pass before the older count had its chance to overwrite the label.
    wm_Dispatch::wait_for_pools();
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("2"), vc->word_number()->string()) << "the older count came back over the newer";
}

TEST_F(Statistics, TheFloatButtonTogglesTheLevelAndSurvivesReopening)
{
    EXPECT_FALSE(vc->is_ontop());
    vc->ontop();
    EXPECT_TRUE(vc->is_ontop());
    EXPECT_DOUBLE_EQ(0.38, vc->btn_ontop()->normal_alpha());
    EXPECT_TRUE(wm_NaviMgr::shared_mgr()->statistics_vc_showing());
    vc->close();
    // Closing stores level and position and clears the manager's current window; the events are
    // drained before these are read.
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("1"),
              wm_DBInfo::shared_db()->load_info(QStringLiteral("statistics_window_ontop")));
    EXPECT_FALSE(wm_DBInfo::shared_db()->load_info(QStringLiteral("statistics_window_pos")).isEmpty());
    EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_statistics_vc());

    vc = new wm_StatisticsViewController(work_sheets);
    vc->show();
    lumra_test::drain_events();
    EXPECT_TRUE(vc->is_ontop());
}

TEST_F(Statistics, AStoredOffScreenPositionComesBackOnScreen)
{
    // Closing writes the window's own position, so it has to be finished before the test stores
    // another one over it.
    vc->close();
    lumra_test::drain_events();
    // Origin first, then size: far off to the right and above the screen, with a size that differs
    // from the window's 125 x 215.
    wm_DBInfo::shared_db()->save_info(QStringLiteral("{{90000, -5000}, {300, 400}}"),
                                      QStringLiteral("statistics_window_pos"));
    vc = new wm_StatisticsViewController(work_sheets);
    vc->show();
    lumra_test::drain_events();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(avail.contains(vc->geometry().topLeft())) << vc->geometry().x() << "," << vc->geometry().y();
    EXPECT_EQ(QSize(125, 215), vc->size()) << "the stored size is not used";
}

} // namespace
