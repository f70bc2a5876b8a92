// The sheets list and the windows around it drawn in a light and a dark
// theme and saved as PNG files to look at: the list with its menu mark, the
// locked placeholder, the detail panel, the version history, the icon
// picker, the external-folder warning and the export panel.

#include "browser/wm_external_folder_warn_view_controller.h"
#include "browser/wm_group_icons_view.h"
#include "browser/wm_library_view.h"
#include "browser/wm_sheet_history_view_controller.h"
#include "format/wm_markdown_renderer.h"
#include "lists_fixture.h"

#include <QUuid>

using namespace browser_test;

namespace {

class ListsRender : public Sheets
{
};

} // namespace

TEST_F(ListsRender, ListPanelHistoryPickerWarningAndExportInLightAndDark)
{
    QTemporaryDir tmp;
    const QString dir = render_dir(tmp);
    db()->query_sql(QStringLiteral("UPDATE sheets SET pin = 1, fav = 1 WHERE guid = ?"), {work_sheets[1]});
    const QString sheet = work_sheets[0];
    for (int i = 0; i < 3; ++i)
        db()->query_sql(QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                                       "VALUES (?, ?, ?, ?, ?)"),
                        {QUuid::createUuid().toString(QUuid::WithoutBraces), sheet,
                         QStringLiteral("# Plan for the week\nShip the library pane.\n\n- draft %1\n- review").arg(i),
                         9 + i, qint64(1700000000000) + i * 3600000});
    owner.headings = QVariantList{QVariantMap{{"text", "Plan for the week"}, {"level", 1}, {"location", 0}},
                                  QVariantMap{{"text", "Library pane"}, {"level", 2}, {"location", 20}},
                                  QVariantMap{{"text", "A heading that is longer than thirty characters"},
                                              {"level", 3}, {"location", 50}}};
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        ThemeScope scope(theme);
        // The main view has the renderer take the theme's colours.
        wm_MarkdownRenderer::shared_renderer()->reset();
        // The list, the second card marked as the context menu's target.
        open({work});
        view->select_guids({shown()[0]});
        view->table()->set_menu_row(1);
        lumra_test::drain_events();
        EXPECT_TRUE(lumra_test::save_render(view.get(), dir, QStringLiteral("list_%1.png").arg(theme)));
        view->table()->set_menu_row(-1);

        // The detail panel over the list.
        wm_NaviMgr::shared_mgr()->set_cur_sheet(sheet, QString());
        view->select_guids({sheet});
        view->show_detail_panel_view(sheet);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !view->animating_sheet_info() && view->detailpanel_view()->x() == 0; }, 2000));
        view->detailpanel_view()->fire_refresh();
        lumra_test::drain_events();
        EXPECT_TRUE(lumra_test::save_render(view.get(), dir, QStringLiteral("detail_panel_%1.png").arg(theme)));
        view->close_detail_panel_view();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !view->detail_panel_shown(); }, 2000));

        // Every shown group locked; in the tree its row carries the lock badge.
        db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
        reload();
        open({personal});
        EXPECT_TRUE(lumra_test::save_render(view.get(), dir, QStringLiteral("locked_%1.png").arg(theme)));
        {
            wm_GroupsView tree_view;
            tree_view.resize(240, 420);
            tree_view.show();
            tree_view.refresh_groups(false);
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(&tree_view, dir, QStringLiteral("tree_lock_%1.png").arg(theme)));
        }
        db()->query_sql(QStringLiteral("UPDATE groups SET locked = 0 WHERE guid = ?"), {personal});
        reload();

        // The version history with a stored version selected.
        {
            QPointer<wm_SheetHistoryViewController> w = new wm_SheetHistoryViewController;
            w->set_sheet_guid(sheet);
            w->show();
            lumra_test::drain_events();
            lumra_test::drain_events();
            w->select_row(2);
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(w, dir, QStringLiteral("history_%1.png").arg(theme)));
            w->close();
        }
        // The icon picker.
        {
            wm_GroupIconsView icons;
            icons.show();
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(&icons, dir, QStringLiteral("icon_picker_%1.png").arg(theme)));
        }
        // The warning before the first external folder.
        {
            QPointer<wm_ExternalFolderWarnViewController> warn = new wm_ExternalFolderWarnViewController;
            warn->show();
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(warn, dir, QStringLiteral("external_warning_%1.png").arg(theme)));
            warn->close();
        }
        // The export panel with both option rows.
        {
            wm_GroupsView gv;
            gv.resize(300, 600);
            gv.show();
            gv.refresh_groups(false);
            gv.export_groups({tree()->get_group_by_guid(work)}, QStringLiteral("md"));
            ASSERT_TRUE(gv.export_panel());
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(gv.export_panel(), dir, QStringLiteral("export_panel_%1.png").arg(theme)));
            gv.export_panel()->close();
            // The overview alert.
            wm_GroupsView::OverviewCounts counts = wm_GroupsView::group_overview_counts({tree()->get_group_by_guid(work)});
            QMessageBox *box = gv.show_statistics(counts);
            lumra_test::drain_events();
            EXPECT_TRUE(lumra_test::save_render(box, dir, QStringLiteral("overview_%1.png").arg(theme)));
            close_alerts(true);
        }
    }
    wm_MarkdownRenderer::shared_renderer()->reset();
}
