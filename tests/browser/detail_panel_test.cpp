// The sheet detail panel: its figures, dates and captions, the history entry
// by kind of sheet, the headings, the deferral while typing; and the sheets
// list hosting it (sliding in and out, its buttons' requests) and taking
// content saved while the window was inactive.

#include "browser/wm_count_text.h"
#include "platform/wm_dispatch.h"
#include "browser/wm_sheet_detail_panel_view.h"
#include "lists_fixture.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/controls/wm_line_view.h"
#include "ui/controls/wm_view.h"

#include <QThreadPool>
#include <QTimeZone>

using namespace browser_test;

namespace {

class DetailPanel : public Sheets
{
protected:
    // A clock well past the last key press unless a test sets one.
    void SetUp() override
    {
        Sheets::SetUp();
        panel = view->detailpanel_view();
    }
    wm_SheetDetailPanelView *panel = nullptr;
};

QString words(int n)
{
    QStringList w;
    for (int i = 0; i < n; ++i)
        w.append(QStringLiteral("word"));
    return w.join(QLatin1Char(' '));
}

} // namespace

TEST(CountText, ReadingTimesDatesAndCaptions)
{
    struct Time
    {
        quint64 words;
        qint64 speed;
        QString text;
    };
    for (const Time &t : QList<Time>{{0, 284, "00:00"}, {1000, 284, "03:31"}, {20000, 284, "1:10:25"}, {142, 284, "00:30"}})
        EXPECT_EQ(t.text, wm_CountText::reading_time(t.words, t.speed)) << t.words;
    struct Factor
    {
        quint64 words;
        double factor;
    };
    for (const Factor &f : QList<Factor>{{5999, 1}, {6000, 2}, {11999, 2}, {12000, 3}, {17999, 3}, {18000, 4}})
        EXPECT_EQ(f.factor, wm_CountText::pacing_factor(f.words)) << f.words;
    EXPECT_EQ(QStringLiteral("1 word"), wm_CountText::words_with_caption(1));
    EXPECT_EQ(QStringLiteral("0 words"), wm_CountText::words_with_caption(0));
    EXPECT_EQ(QStringLiteral("12,345 words"), wm_CountText::words_with_caption(12345));

    const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 7), QTimeZone::systemTimeZone());
    const QDateTime half_past_noon(QDate(2024, 3, 5), QTime(12, 30), QTimeZone::systemTimeZone());
    const QDateTime morning(QDate(2024, 3, 5), QTime(9, 5), QTimeZone::systemTimeZone());
    EXPECT_EQ(QStringLiteral("Mar 5, 2024 3:07 PM"), wm_CountText::date_text(afternoon, QStringLiteral("en")));
    EXPECT_EQ(QStringLiteral("Mar 5, 2024 0:30 PM"), wm_CountText::date_text(half_past_noon, QStringLiteral("en")));
    EXPECT_EQ(QStringLiteral("Mar 5, 2024 9:05 AM"), wm_CountText::date_text(morning, QStringLiteral("en")));
    EXPECT_EQ(QStringLiteral("2024年3月5日 15:07"), wm_CountText::date_text(afternoon, QStringLiteral("zh")));
}

TEST_F(DetailPanel, FiguresCaptionsAndTheHistoryEntryByKindOfSheet)
{
    const QString one = add_sheet(work, QStringLiteral("Hello"));
    const QString thousand = add_sheet(work, words(1000));
    const QString guide = add_sheet(work, QStringLiteral("Guide"));
    db()->query_sql(QStringLiteral("UPDATE sheets SET guid = 'e23acc04-7456-429e-800f-923e4a82ee88' WHERE guid = ?"),
                    {guide});
    const QString trashed = add_sheet(trash, QStringLiteral("old"));
    open({work});
    panel->show();
    struct Case
    {
        QString guid;
        QString words, word_caption, chars_caption, time;
        bool history;
    };
    const QList<Case> cases = {
        {one, "1", "word", "characters", "00:01", true},
        {thousand, "1,000", "words", "characters", "03:31", true},
        {QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88"), "1", "word", "characters", "00:00", false},
        {trashed, "1", "word", "characters", "00:00", false},
    };
    for (const Case &c : cases) {
        panel->update_sheet(c.guid);
        ASSERT_TRUE(panel->sheet()) << c.guid.toStdString();
        EXPECT_EQ(c.words, panel->word_number()->string());
        EXPECT_EQ(c.word_caption, panel->word_text()->string());
        EXPECT_EQ(c.chars_caption, panel->char_text()->string());
        EXPECT_EQ(c.history, panel->history_button() != nullptr) << c.guid.toStdString();
        EXPECT_EQ(c.history, panel->line3() != nullptr);
        if (c.guid == thousand)
            EXPECT_EQ(c.time, panel->time_number()->string());
        // Without the history entry the last line sits 10 below the export row.
        if (!c.history)
            EXPECT_EQ(panel->export_buttons()[1]->geometry().bottom() + 1 + 10, panel->line4()->y());
    }
    // The dates read in the interface's format.
    panel->update_sheet(one);
    EXPECT_EQ(wm_CountText::date_text(panel->sheet()->update_time()), panel->modify_date()->string());
    // Hiding clears the figures.
    panel->hide();
    EXPECT_EQ(QStringLiteral("0"), panel->modify_date()->string());
    EXPECT_EQ(QStringLiteral("0"), panel->char_number()->string());
}

// A panel open beside a long sheet counted it on the GUI thread at every
// pause; the count comes back from a worker, and not onto a hidden panel.
TEST_F(DetailPanel, ALongSheetIsCountedOffTheGuiThread)
{
    const QString long_sheet = add_sheet(work, words(60000));
    open({work});
    panel->show();
    panel->update_sheet(long_sheet);
    EXPECT_NE(QStringLiteral("60,000"), panel->word_number()->string()) << "counted on the GUI thread";
    ASSERT_TRUE(lumra_test::wait_until([&] { return panel->word_number()->string() == QStringLiteral("60,000"); }))
        << panel->word_number()->string().toStdString();
    EXPECT_EQ(4.0, panel->delay_multiple());

    panel->update_sheet(long_sheet);
    panel->hide();
    wm_Dispatch::wait_for_pools();
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("0"), panel->char_number()->string());
}

TEST_F(DetailPanel, HeadingsCountingWhileTypingAndTheButtonsOfTheOpenSheetOnly)
{
    open({work});
    const QString guid = shown()[0];
    wm_NaviMgr::shared_mgr()->set_cur_sheet(guid, QString());
    owner.headings = QVariantList{
        QVariantMap{{"text", "Short"}, {"level", 1}, {"location", 0}},
        QVariantMap{{"text", QString(30, QLatin1Char('a'))}, {"level", 3}, {"location", 40}},
        QVariantMap{{"text", QString(31, QLatin1Char('b'))}, {"level", 2}, {"location", 90}},
    };
    view->show_detail_panel_view(guid);
    ASSERT_EQ(3, panel->heading_views().size());
    EXPECT_EQ(QString(30, QLatin1Char('a')), panel->heading_views()[1]->normal_title().string());
    EXPECT_EQ(QString(25, QLatin1Char('b')) + QStringLiteral("..."), panel->heading_views()[2]->normal_title().string());
    // Level 1 is not indented, level 3 by twice a wide character.
    const auto indent = [&](int i) {
        return panel->heading_views()[i]->normal_title().attributes_at(0).value(WM_ATTR_PARAGRAPH_STYLE)
            .value<wm_ParagraphStyle>().first_line_head_indent;
    };
    EXPECT_EQ(0.0, indent(0));
    EXPECT_GT(indent(1), 0.0);
    EXPECT_DOUBLE_EQ(indent(1), 2 * indent(2));
    // The card fills the visible height at least.
    EXPECT_GE(panel->content_view()->height(), panel->height() - 20);

    // A click on a heading goes up with its location; exports and history
    // act for the open sheet only.
    panel->heading_views()[2]->click();
    panel->export_buttons()[0]->click();
    panel->export_buttons()[2]->click();
    EXPECT_EQ(QStringList({"heading:90", "image:" + guid, "docx:" + guid}), owner.calls);
    owner.calls.clear();
    view->sheet_detail_panel_view_export_btn_click(shown()[1], QStringLiteral("pdf"));
    EXPECT_TRUE(owner.calls.isEmpty());

    // While the user types the count waits 0.4 s x f after the last key.
    double now = 1000.0;
    panel->set_clock([&] { return now; });
    wm_NaviMgr::shared_mgr()->editor_keydown(); // stamps the registry's own clock
    const double key = wm_NaviMgr::shared_mgr()->editor_keydown_time();
    now = key + 0.1;
    panel->update_statistics();
    ASSERT_TRUE(panel->refresh_pending());
    panel->fire_refresh();
    EXPECT_TRUE(panel->refresh_pending()) << "still waiting for the keys to rest";
    now = key + 0.5;
    panel->fire_refresh();
    EXPECT_FALSE(panel->refresh_pending());
    panel->set_clock([] { return 4e9; });
}

TEST_F(DetailPanel, TheListSlidesThePanelInAndOutAndGuardsTheInfoCommand)
{
    open({work});
    const QString guid = shown()[0];
    view->select_guids({guid});
    // Sheet info with one selected sheet: the library shows, the panel slides in.
    view->sheet_info();
    EXPECT_TRUE(view->animating_sheet_info());
    view->sheet_info(); // a second one while it slides is ignored
    EXPECT_EQ(QStringList({QStringLiteral("show_library:1")}), owner.calls);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->animating_sheet_info(); }, 2000));
    EXPECT_TRUE(view->detail_panel_shown());
    EXPECT_EQ(0, panel->x());
    EXPECT_FALSE(view->scrollview()->isVisible());
    EXPECT_EQ(guid, panel->sheet_guid());
    // Given again, it slides out.
    view->sheet_info();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->detail_panel_shown(); }, 2000));
    EXPECT_TRUE(view->scrollview()->isVisible());
    EXPECT_FALSE(view->animating_sheet_info());

    // With two sheets selected it does nothing, and the next command still works.
    view->select_guids({shown()[0], shown()[1]});
    view->sheet_info();
    EXPECT_FALSE(view->animating_sheet_info());
    EXPECT_FALSE(view->detail_panel_shown());

    // A card's info button on an unselected sheet selects it, then opens 0.2 s later.
    view->sheet_view_info_btn_click(shown()[2]);
    EXPECT_EQ(QStringList({shown()[2]}), view->selected_guids());
    EXPECT_FALSE(view->detail_panel_shown());
    ASSERT_TRUE(lumra_test::wait_until([&] { return view->detail_panel_shown(); }, 2000));
    // The panel's history button closes it and asks for the history.
    wm_NaviMgr::shared_mgr()->set_cur_sheet(shown()[2], QString());
    owner.calls.clear();
    view->sheet_detail_panel_view_history(shown()[2]);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->detail_panel_shown(); }, 2000));
    EXPECT_EQ(QStringList({"history:" + shown()[2]}), owner.calls);
    // A group without sheets closes the panel.
    view->show_detail_panel_view(shown()[0]);
    const QString empty_group = add_group(QStringLiteral("Empty"), {}, 503);
    reload();
    open({empty_group});
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->detail_panel_shown(); }, 2000));
}

TEST_F(DetailPanel, ActivatingTheWindowTakesNewerStoredTextsAndResorts)
{
    db()->query_sql(QStringLiteral("UPDATE groups SET sort_type = 2 WHERE guid = ?"), {work});
    reload();
    open({work});
    const QString last = shown().last();
    // Saved elsewhere while the window was inactive: newer text for the last card.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 60000;
    db()->query_sql(QStringLiteral("UPDATE sheets SET content = 'Written elsewhere', update_time = ? WHERE guid = ?"),
                    {later, last});
    // An older stored text never replaces the object's.
    const QString first = shown().first();
    db()->query_sql(QStringLiteral("UPDATE sheets SET content = 'stale', update_time = 5 WHERE guid = ?"), {first});
    int resorts = 0;
    QObject o;
    wm_NotificationCenter::shared_center()->add_observer(&o, WM_SHEETS_RESORTED_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++resorts; });
    view->window_active();
    EXPECT_EQ(QStringLiteral("Written elsewhere"), sheets()->sheet_by_guid(last)->content());
    EXPECT_NE(QStringLiteral("stale"), sheets()->sheet_by_guid(first)->content());
    ASSERT_TRUE(lumra_test::wait_until([&] { return resorts > 0; }));
    lumra_test::drain_events();
    EXPECT_EQ(last, shown().first());

    // Activated again with nothing written since: nothing is read or resorted.
    const int resorts_before = resorts;
    view->window_active();
    lumra_test::drain_events();
    EXPECT_EQ(resorts_before, resorts);
    // A text saved by another process (another connection to the file) is
    // noticed all the same.
    const QString other = shown().last();
    bool ok = false;
    wm_DBCore::query_sql(QStringLiteral("UPDATE sheets SET content = 'From another process', update_time = ? "
                                        "WHERE guid = ?"),
                         {later + 1000, other}, db()->get_db_file(), QString::fromUtf8(wm_DBCore::database_key()),
                         &ok);
    ASSERT_TRUE(ok);
    view->window_active();
    EXPECT_EQ(QStringLiteral("From another process"), sheets()->sheet_by_guid(other)->content());
    ASSERT_TRUE(lumra_test::wait_until([&] { return resorts > resorts_before; }));
}
