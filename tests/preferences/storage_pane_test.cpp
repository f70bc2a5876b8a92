// The storage pane: the cloud-space line and bar, and adding (the warning
// first) and removing external folders through its buttons.

#include "prefs_fixture.h"

#include "browser/wm_external_folder_warn_view_controller.h"
#include "browser/wm_external_root_folder_row.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace prefs_test;

namespace {

// Drives the storage pane as a user would and checks what it shows and which folders it then
// holds. One test feeds space figures through wm_UserMgr and reads the line and bar. The folder
// test clicks Add, finds the warning or chooser among the application's open windows, answers it
// and reads external_root_folders() back. That folder list carries over from step to step within
// the test, so its steps depend on their order. The last test resizes the pane and checks where
// the controls end up.
template <class T>
T *find_window(const QString &name = QString())
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (name.isEmpty() || t->objectName() == name))
            return t;
    return nullptr;
}

} // namespace

class StoragePane : public PaneTest<wm_SettingsStorageViewController, 840, 470>
{
protected:
    void before_pane() override
    {
        // Draining after the reload delivers whatever it queued before this hook returns.
        wm_Groups::shared_groups()->reload_groups();
        lumra_test::drain_events();
    }
    // Chooses dir in the open directory chooser.
    static void choose(const QString &dir)
    {
        QFileDialog *chooser = nullptr;
        // A failed ASSERT here leaves choose() but not the test that called it, so the caller goes
        // on and fails at its own checks.
        ASSERT_TRUE(lumra_test::wait_until([&] {
            return (chooser = find_window<QFileDialog>(QStringLiteral("external_folder_chooser"))) != nullptr;
        }));
        // A native dialog would have no Qt widgets to find or steer. The test needs Qt's own
        // dialog for setDirectory() and accept() to work.
        EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(QFileDialog::Directory, chooser->fileMode());
        // Inside the folder with nothing typed: the chooser takes the folder.
        chooser->setDirectory(dir);
        // QFileDialog declares accept() as protected, while QDialog has it public. The cast makes
        // the call compile, and virtual dispatch still runs the file dialog's version.
        static_cast<QDialog *>(chooser)->accept();
        lumra_test::drain_events();
    }
};

TEST_F(StoragePane, SpaceLineAndBar)
{
    const struct
    {
        quint64 used, total;
        bool shown;
        double value;
        const char *line;
    } cases[] = {
        {512ull << 20, 2ull << 30, true, 0.25, "512.00 MB used of 2.00 GB"},
        {3ull << 30, 2ull << 30, true, 1.0, "3.00 GB used of 2.00 GB"},
        {1000, 0, false, 0, nullptr},
        {0, 1ull << 30, true, 0, "0 B used of 1.00 GB"},
    };
    for (const auto &c : cases) {
        const QString before = pane->space_text_label()->string();
        // save_space() takes the total first, the reverse of the order in the table.
        wm_UserMgr::shared_mgr()->save_space(c.total, c.used);
        // The wait ends when the text changes, so neighbouring cases must produce different
        // strings. That includes the hidden case, whose label text must change too.
        ASSERT_TRUE(lumra_test::wait_until([&] { return pane->space_text_label()->string() != before; })) << c.used;
        EXPECT_EQ(c.shown, pane->space_text_label()->isVisible()) << c.used;
        EXPECT_DOUBLE_EQ(c.value, pane->space_progress()->value()) << c.used;
        if (c.line)
            EXPECT_EQ(QString::fromLatin1(c.line), pane->space_text_label()->string());
    }
    EXPECT_EQ(wm_Colors::shared_color()->sheet_card_selected_focused_background(), pane->space_progress()->fill_color());
    EXPECT_EQ(QSize(840 - 90, 20), pane->space_progress()->size());
}

TEST_F(StoragePane, AddingWarnsFirstThenChoosesAndRemovingTakesTheSelectedFolder)
{
    QTemporaryDir disk;
    ASSERT_TRUE(QDir(disk.path()).mkpath(QStringLiteral("Notes")));
    ASSERT_TRUE(QDir(disk.path()).mkpath(QStringLiteral("Drafts")));
    const QString notes = disk.path() + QStringLiteral("/Notes");
    const QString drafts = disk.path() + QStringLiteral("/Drafts");

    // No folder yet: the warning, then the chooser once it is agreed to.
    EXPECT_FALSE(pane->delete_button()->isEnabled());
    QTest::mouseClick(pane->add_button(), Qt::LeftButton);
    auto *warn = find_window<wm_ExternalFolderWarnViewController>();
    ASSERT_NE(nullptr, warn);
    EXPECT_EQ(nullptr, find_window<QFileDialog>());
    warn->cb_agree()->setChecked(true);
    QTest::mouseClick(warn->btn_agree(), Qt::LeftButton);
    choose(notes);
    // The pane keeps folders with a trailing slash, so the expected path gets one as well.
    EXPECT_EQ(QStringList({notes + QLatin1Char('/')}), pane->external_root_folders());
    shot(pane.get(), QStringLiteral("storage_light"));

    // With one, the chooser comes at once.
    QTest::mouseClick(pane->add_button(), Qt::LeftButton);
    EXPECT_EQ(nullptr, find_window<wm_ExternalFolderWarnViewController>());
    choose(drafts);
    ASSERT_EQ(2, pane->external_root_folders().size());
    EXPECT_TRUE(pane->external_root_folders().contains(drafts + QLatin1Char('/')));

    // Cancelling adds nothing.
    QTest::mouseClick(pane->add_button(), Qt::LeftButton);
    QFileDialog *chooser = nullptr;
    ASSERT_TRUE(lumra_test::wait_until([&] { return (chooser = find_window<QFileDialog>()) != nullptr; }));
    chooser->reject();
    lumra_test::drain_events();
    EXPECT_EQ(2, pane->external_root_folders().size());

    // Removing: nothing selected does nothing; the selected one goes.
    pane->delete_folder_click();
    // The slot is called directly because a disabled button would swallow the click and prove
    // nothing about the slot itself.
    EXPECT_EQ(2, pane->external_root_folders().size());
    // Which folder comes first is not assumed. It is read here and compared after the removal.
    const QString first = pane->external_root_folders().constFirst();
    QTest::mouseClick(pane->table_view(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(0, pane->table_view()->selected_row());
    EXPECT_TRUE(pane->table_view()->row(0)->selected());
    EXPECT_TRUE(pane->delete_button()->isEnabled());
    use_theme(QStringLiteral("dark"));
    // The theme changes between selecting and deleting, so the selection has to survive it for the
    // delete click below to work.
    pane->theme_changed();
    EXPECT_EQ(wm_Colors::shared_color()->editor_flag(), pane->content_view()->border_color());
    shot(pane.get(), QStringLiteral("storage_dark"));
    QTest::mouseClick(pane->delete_button(), Qt::LeftButton);
    EXPECT_EQ(1, pane->external_root_folders().size());
    EXPECT_FALSE(pane->external_root_folders().contains(first));
    // One folder is left but none is selected, and that is enough to disable the button.
    EXPECT_FALSE(pane->delete_button()->isEnabled());
    EXPECT_TRUE(QDir(notes).exists()) << "the folder stays on disk";
}

TEST_F(StoragePane, ResizingKeepsTheButtonsBottomRightAndStretchesTheList)
{
    // The second size is narrower and taller, so a mix-up of width and height would show.
    for (const QSize size : {QSize(840, 470), QSize(700, 600)}) {
        pane->resize(size);
        lumra_test::drain_events();
        const QRect del = pane->delete_button()->geometry();
        const QRect add = pane->add_button()->geometry();
        // QRect::bottomRight() lies one point inside the edge, hence the added (1, 1). At 840 by
        // 470 the button's outer corner is (815, 455).
        EXPECT_EQ(QPoint(size.width() - 25, size.height() - 15), del.bottomRight() + QPoint(1, 1)) << size.width();
        EXPECT_EQ(del.x() - 10, add.right() + 1) << size.width();
        EXPECT_EQ(del.y(), add.y()) << size.width();
        const QRect box = pane->content_view()->geometry();
        EXPECT_EQ(size.width() - 80, box.width()) << size.width();
        // The list's frame ends 20 points above the buttons, so extra height goes to the list.
        EXPECT_EQ(std::min(add.y(), del.y()) - 20, box.bottom() + 1) << size.width();
        EXPECT_EQ(QSize(size.width() - 90, 20), pane->space_progress()->size()) << size.width();
    }
}
