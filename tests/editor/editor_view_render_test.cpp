// The editor host drawn to be looked at, light and dark: the column with the
// title bar and a notice, the find bar with its matches, the gutter,
// typewriter mode, the hint and the lock image.
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumra_test;

TEST(EditorViewRender, LightAndDark)
{
    TempLibrary lib;
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    auto db = wm_DBInfo::shared_db();
    // Themes apply while someone is signed in.
    db->save_info(QStringLiteral("render-token"), QStringLiteral("token"));
    QString text = QStringLiteral(
        "# The harbour at dawn\n\nFog over the water, and the first boats going out past the old light.\n\n"
        "- the nets\n- **coffee** on the quay\n\t- the *old* lighthouse\n\n"
        "> The sea is the same sea.\n\n1. wake\n2. walk to the water\n3. write\n\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 of the long draft, where the tide comes in and the gulls wait.\n").arg(i);
    const QString guid = db->family<wm_DBSheets>().new_sheet_with_group("0", false, 0, "", text, false);
    const wm_SheetPtr sheet = wm_Sheet::init_with_record(db->family<wm_DBSheets>().get_single_sheet(guid));

    wm_EditorView view(QRect(0, 0, 1100, 720), true);
    view.show();
    view.set_sheets({sheet});
    view.editor()->storage()->finish_rendering();

    QTemporaryDir renders;
    const QString out = renders.path();
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        drain_events();
        wm_MarkdownRenderer::shared_renderer()->reset();
        view.theme_changed();
        view.place_controls();

        // The column, the title bar shown and a notice.
        view.title_bar()->setFrame(QRect(0, 0, view.width(), 40));
        view.nc_space_almost_full();
        drain_events();
        EXPECT_TRUE(save_render(&view, out, "editor_column_" + theme + ".png"));
        view.title_bar()->setFrame(QRect(0, -40, view.width(), 40));
        view.notification_bar()->hide();

        // The find bar with the matches of a frequent word.
        view.editor()->place_caret(0);
        view.find();
        view.find_bar()->set_find_string("the");
        view.find_bar()->set_replace_shown(true);
        drain_events();
        EXPECT_FALSE(view.find_bar()->highlights().isEmpty());
        EXPECT_TRUE(save_render(&view, out, "editor_find_" + theme + ".png"));
        view.find_bar()->set_replace_shown(false);
        view.close_find_bar();

        // Typewriter mode: the caret's line held in the middle.
        wm_Options::shared_options()->set_typewriter_mode(true);
        view.editor()->nc_options_typewriter_mode_changed();
        // The caret's line taken at the middle of the window, then typing below it.
        view.editor()->place_caret(text.indexOf("Line 12"));
        view.editor()->scroll_by(view.editor()->get_caret_y() - view.editor()->viewport()->height() / 2.0);
        view.editor()->update_caret_y();
        view.editor()->user_edit(view.editor()->selected_range(), "Typed here. ");
        EXPECT_NEAR(view.editor()->get_caret_y(), view.editor()->last_caret_y(), 1.0);
        drain_events();
        EXPECT_TRUE(save_render(&view, out, "editor_typewriter_" + theme + ".png"));
        wm_Options::shared_options()->set_typewriter_mode(false);
        view.editor()->nc_options_typewriter_mode_changed();

        // The hint with the new-sheet button, and the lock image.
        view.set_sheets({});
        drain_events();
        EXPECT_TRUE(save_render(&view, out, "editor_hint_" + theme + ".png"));
        view.tip()->hide();
        view.new_sheet_button()->hide();
        view.lock_image_view()->show();
        EXPECT_TRUE(save_render(&view, out, "editor_lock_" + theme + ".png"));
        view.lock_image_view()->hide();
        view.set_sheets({sheet});
        view.editor()->storage()->finish_rendering();
    }
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
    db->save_info(QString(), QStringLiteral("token"));
    drain_events();
}
