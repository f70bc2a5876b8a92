// The main view over a small library, drawn in every theme to be looked at.

#include "app/wm_main_view.h"
#include "app/wm_split_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "sync/wm_user_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace lumra_test;

// Builds a small library through the database, opens one group and one sheet, then saves a picture
// of the same host window for each theme. The waits keep the order: groups must be loaded before
// one is opened, and the sheet list refreshed before a sheet in it is selected.
TEST(MainViewRender, EveryThemeWithGroupsAndSheets)
{
    // Declared first and so destroyed last, after the host window and the view inside it.
    TempLibrary lib;
    auto db = wm_DBGroups::shared_db();
    // Themes apply while someone is signed in.
    lumra_test::sign_in(true);
    const QString novel = db->new_group(QStringLiteral("Novel"), QString(), QString(), 500, 0);
    db->new_group(QStringLiteral("Chapters"), QString(), novel, 510, 0);
    db->new_group(QStringLiteral("Travel notes"), QString(), QString(), 520, 0);
    const QStringList texts = {
        QStringLiteral("# The harbour at dawn\n\nFog over the water, and the first boats going out.\n\n"
                       "- nets\n- **coffee**\n- the *old* lighthouse"),
        QStringLiteral("# Characters\n\nMara, who keeps the lighthouse. Her brother, who left."),
        QStringLiteral("Shopping list\n\nbread, apples, ink"),
    };
    QString first;
    qint64 rank = 1;
    for (const QString &t : texts) {
        const QString guid = db->family<wm_DBSheets>().new_sheet_with_group(
            novel, rank++, t, false, 1700000000 + rank, 1700000000 + rank);
        // Only the first pass finds this empty, so it keeps the guid of the harbour sheet, which
        // is the one opened below.
        if (first.isEmpty())
            first = guid;
    }

    auto *sheets = wm_Sheets::shared_sheets();
    sheets->use_groups_tree();
    bool groups_loaded = false;
    wm_Groups::shared_groups()->reload_groups([&] { groups_loaded = true; });
    ASSERT_TRUE(wait_until([&] { return groups_loaded; }));
    int refreshed = 0;
    QObject owner;
    // Registered before open_groups, so a refresh posted during that call is counted too.
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++refreshed; });
    sheets->open_groups({novel}, false);
    ASSERT_TRUE(wait_until([&] { return refreshed > 0; }));
    sheets->set_cur_selected_sheets({first});
    sheets->open_sheets({first});

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new wm_MainView();
    // The layout makes the host the view's parent, and the host deletes it on leaving the test.
    layout->addWidget(view);
    host.resize(1280, 760);
    host.show();
    ASSERT_TRUE(wait_until([&] { return view->inited(); }));

    // Also kept in LUMRA_KEEP_RENDERS when it names a folder.
    QTemporaryDir renders;
    const QString out = renders.path();
    int drawn = 0;
    for (const wm_Color *theme : wm_Colors::shared_color()->get_all_themes()) {
        wm_Colors::shared_color()->set_cur_theme(theme->key());
        // Events queued by the theme switch have to run before the picture is taken.
        drain_events();
        // Stops the test, because a theme that did not take would be saved under the wrong name.
        ASSERT_EQ(wm_Colors::shared_color()->get_cur_theme(), theme->key());
        // The divider takes the editor's background in every theme.
        EXPECT_EQ(view->split_view()->divider_color(), wm_Colors::shared_color()->editor_background());
        EXPECT_TRUE(save_render(&host, out, "main_view_" + theme->key() + ".png"));
        ++drawn;
    }
    // Pins the number of themes, so adding one means changing this. It also fails on an empty
    // list, where the loop would check nothing.
    EXPECT_EQ(drawn, 10);

    // With the library hidden, the editor takes its place.
    view->show_hide_lib(false);
    EXPECT_TRUE(save_render(&host, out, "main_view_library_hidden.png"));
    // The theme manager is shared, so it is left on light. This comes before signing out, since a
    // theme needs someone signed in.
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
    lumra_test::sign_in(false);
    drain_events();
}
