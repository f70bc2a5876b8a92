// The editor host: what the pane shows for a selection, where the column
// sits, the notices and the title bar, with a recording owner.
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"

#include "lumra_test.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct RecordingOwner : wm_EditorViewDelegate
{
    bool library_visible = true;
    struct Report
    {
        QString sheet_id, hint;
        bool locked;
    };
    QList<Report> reports;
    QStringList calls;
    void editorview_set_sheet(const QString &id, const QString &hint, bool locked) override
    {
        reports.append({id, hint, locked});
    }
    bool editorview_libery_visible() override { return library_visible; }
    void editorview_got_focus() override { calls << "got_focus"; }
    void editorview_show_hide_library(bool show) override { calls << (show ? "show_library" : "hide_library"); }
    void editorview_insert_image() override { calls << "insert_image"; }
    void editorview_ai_do(const QString &key) override { calls << "ai_do:" + key; }
};

class EditorViewTest : public ::testing::Test
{
protected:
    void SetUp() override { wm_NaviMgr::shared_mgr()->reset_for_tests(); }

    std::unique_ptr<wm_EditorView> make(bool main, int w = 1000, int h = 700)
    {
        auto v = std::make_unique<wm_EditorView>(QRect(0, 0, w, h), main);
        v->set_action_delegate(&owner);
        v->place_controls();
        v->theme_changed();
        v->show();
        return v;
    }

    wm_SheetPtr sheet(const QString &content)
    {
        const QString guid =
            wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        return wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    }

    static double column() { return std::round(wm_MarkdownRenderer::shared_renderer()->editor_width() + 172); }

    lumra_test::TempLibrary lib;
    RecordingOwner owner;
};

} // namespace

TEST_F(EditorViewTest, TheColumnIsCentredAndMovesRightOfAHiddenLibrary)
{
    const double w = column();
    {
        auto v = make(true, 1200, 700);
        const double m = std::round((1200 - 22 - w) / 2);
        EXPECT_EQ(v->scroll_view()->geometry(), QRect(int(m), 0, int(1200 - m), 700));
        EXPECT_EQ(v->editor()->should_width(), w);
        EXPECT_EQ(v->get_editor_width(), w + 30);
    }
    {
        owner.library_visible = false;
        const int W = int(w) + 40; // margin 9: too close to the pane button
        auto v = make(true, W, 700);
        EXPECT_EQ(v->scroll_view()->x(), 50);
        EXPECT_EQ(v->editor()->should_width(), w - (50 - 9));
        owner.library_visible = true;
    }
    {
        const int W = int(w) - 100; // a separate window narrower than the column
        auto v = make(false, W, 600);
        EXPECT_EQ(v->editor()->should_width(), W - 30);
        EXPECT_EQ(v->scroll_view()->x(), 15);
    }
}

TEST_F(EditorViewTest, WhatThePaneShowsFollowsTheSelection)
{
    auto v = make(true);
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    auto a = sheet("first sheet"), b = sheet("second");

    v->set_sheets({a});
    EXPECT_TRUE(v->editor_visible());
    EXPECT_EQ(v->editor()->sheet(), a);
    EXPECT_TRUE(v->tip()->isHidden());
    EXPECT_EQ(navi->get_cur_sheet(), a->guid());
    EXPECT_TRUE(navi->sheet_list_ready());
    ASSERT_FALSE(owner.reports.isEmpty());
    EXPECT_EQ(owner.reports.last().sheet_id, a->guid());
    EXPECT_EQ(owner.reports.last().hint, "");

    v->set_sheets({a, b});
    EXPECT_FALSE(v->editor_visible());
    EXPECT_EQ(v->editor()->sheet(), nullptr);
    EXPECT_EQ(v->tip()->text(), wm_localized("multiple_sheets_sel"));
    EXPECT_TRUE(v->new_sheet_button()->isHidden());
    EXPECT_EQ(owner.reports.last().hint, wm_localized("multiple_sheets_sel"));
    EXPECT_EQ(navi->get_cur_sheet(), "");

    v->set_sheets({});
    EXPECT_EQ(v->tip()->text(), wm_localized("no_sheet_sel"));
    EXPECT_FALSE(v->new_sheet_button()->isHidden());
    EXPECT_TRUE(v->lock_image_view()->isHidden());
    EXPECT_FALSE(owner.reports.last().locked);
    // The statistics window closes 0.2 s after an empty selection, unless a
    // selection comes first.
    EXPECT_TRUE(v->close_statistics_pending());
    v->nc_selected_sheets_refreshed({{"sheets", QVariant::fromValue(wm_SheetList{a})}});
    EXPECT_FALSE(v->close_statistics_pending());
    EXPECT_TRUE(v->editor_visible());
}

TEST_F(EditorViewTest, ASeparateWindowIgnoresTheLibrarysSelection)
{
    auto v = make(false);
    auto a = sheet("mine");
    v->set_sheets({a});
    v->nc_selected_sheets_refreshed({{"sheets", QVariant::fromValue(wm_SheetList{})}});
    EXPECT_EQ(v->editor()->sheet(), a);
}

TEST_F(EditorViewTest, CommandsReachTheEditorOnlyWhileASheetIsBound)
{
    auto v = make(true);
    v->set_sheets({});
    v->strong();
    v->heading1();
    EXPECT_EQ(v->get_node_text_for_para_id("x", {0, 0}), "");
    EXPECT_FALSE(v->ai_gen_article("x", 0));
    EXPECT_EQ(v->editor()->storage()->length(), 0);

    auto a = sheet("text");
    v->set_sheets({a});
    v->editor()->set_selected_range({0, 4});
    v->strong();
    EXPECT_EQ(v->editor()->storage()->full_string(), "**text**");
    v->undo();
    EXPECT_EQ(v->editor()->storage()->full_string(), "text");
}

TEST_F(EditorViewTest, SpaceNoticesShowAtMostOnceIn3Seconds)
{
    auto v = make(true);
    v->nc_space_full();
    const QString full = wm_localized("space_full");
    EXPECT_EQ(v->notification_bar()->msg_label()->string(), full);
    v->nc_space_almost_full();
    v->nc_space_full();
    EXPECT_EQ(v->notification_bar()->msg_label()->string(), wm_localized("space_80percent"));
    EXPECT_EQ(v->notification_bar()->level(), wm_NotificationBar::Warn);
}

TEST_F(EditorViewTest, TheSheetTooBigTitleIsCutAtTenCharacters)
{
    const QString msg = wm_localized("sheet_toobig");
    EXPECT_EQ(wm_EditorView::sheet_too_big_message("0123456789abcdef"), "[0123456789...]\n\n" + msg);
    EXPECT_EQ(wm_EditorView::sheet_too_big_message("0123456789"), "[0123456789]\n\n" + msg);
    // Ten characters as the user sees them, never half of one.
    const QString smile = QStringLiteral("\U0001F600");
    EXPECT_EQ(wm_EditorView::sheet_too_big_message(smile.repeated(12)), "[" + smile.repeated(10) + "...]\n\n" + msg);
}

TEST_F(EditorViewTest, TheTitleBarComesOnlyWhereAndWhenAllowed)
{
    auto v = make(true);
    // The host stands at x 0: the band leaves 140 on the left, 40 on the right.
    v->mouse_moved(QPointF(100, 10));
    EXPECT_LE(v->title_bar()->y(), -40);
    v->mouse_moved(QPointF(999 - 20, 10));
    EXPECT_LE(v->title_bar()->y(), -40);
    v->find();
    v->set_sheets({sheet("x")});
    v->find();
    v->mouse_moved(QPointF(300, 10));
    EXPECT_LE(v->title_bar()->y(), -40) << "not while the find bar is open";
    v->close_find_bar();
    v->mouse_moved(QPointF(300, 10));
    EXPECT_EQ(v->title_bar()->y(), 0);
}

TEST_F(EditorViewTest, RelaysPassTheEditorsRequestsUp)
{
    auto v = make(true);
    v->editor_show_hide_library(true);
    v->editor_insert_image();
    v->editor_got_focus();
    auto a = sheet("x");
    v->set_sheets({a});
    v->editor()->apply_markup_from_insight("ai_polish");
    EXPECT_EQ(owner.calls, (QStringList{"show_library", "insert_image", "got_focus", "ai_do:ai_polish"}));
}

TEST_F(EditorViewTest, RestoringAVersionOfAnotherSheetDoesNothing)
{
    auto v = make(true);
    auto a = sheet("shown");
    v->set_sheets({a});
    v->restore_history(wm_SheetHistory::init_with_guid("h1", "other-guid", "old", 1, QDateTime::currentDateTime(), true));
    v->restore_history(wm_SheetHistory::init_with_guid("h2", a->guid(), "", 1, QDateTime::currentDateTime(), true));
    EXPECT_EQ(v->editor()->storage()->full_string(), "shown");
}
