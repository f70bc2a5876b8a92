// An external folder's sheet is unpacked when it is opened. A large archive
// clicked in the list was unpacked on the window's thread, which froze until
// it was done: it is unpacked on a worker now, the editor shows nothing
// editable meanwhile (no stand-in text that could be saved over the file),
// and the sheet's text once it is unpacked.
#include "editor_fixture.h"
#include "platform/wm_dispatch.h"
#include "external_sheets.h"

#include "library/wm_external_sheet.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "store/wm_db_core.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <thread>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

using lumra_test::UnpackGate;
using ExternalSheetInEditor = EditorWithLibraryObjects;

TEST_F(ExternalSheetInEditor, ALargeArchiveUnpacksOnAWorkerOnceAndShowsWhenUnpacked)
{
    QTemporaryDir tmp;
    const QString folder = lumra_test::make_external_folder(tmp.path());

    // An archive of a few kilobytes whose picture unpacks to 48 MiB.
    const QString file = folder + QStringLiteral("big.lumra");
    ASSERT_TRUE(lumra_test::make_large_archive(file, QStringLiteral("Big sheet"), qint64(48) << 20,
                                               tmp.path() + QStringLiteral("/work/")));
    ASSERT_LT(QFile(file).size(), qint64(1) << 20);

    UnpackGate gate;
    const wm_SheetList list = lumra_test::list_external_folder(folder);
    ASSERT_EQ(1, list.size());
    auto sheet = std::dynamic_pointer_cast<wm_ExternalSheet>(list.first());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(0, gate.started()) << "listing unpacks nothing";

    editor->set_sheet(sheet);
    ASSERT_TRUE(lumra_test::wait_until([&] { return gate.started() == 1; }));
    EXPECT_NE(gate.thread(), std::this_thread::get_id()) << "unpacked on the window's thread";
    // The window's thread runs its events while the worker is held.
    bool ran = false;
    QTimer::singleShot(0, editor.get(), [&] { ran = true; });
    ASSERT_TRUE(lumra_test::wait_until([&] { return ran; }));
    EXPECT_EQ(false, sheet->content_prepared());
    EXPECT_EQ(false, editor->is_editable());
    EXPECT_EQ(QString(), editor->storage()->full_string());
    editor->setFocus();
    QTest::keyClicks(editor.get(), QStringLiteral("typed"));
    EXPECT_EQ(QString(), editor->storage()->full_string()) << "typed into a sheet not shown";
    EXPECT_EQ(false, sheet->modified());

    // A second click while it unpacks starts no second unpacking.
    editor->set_sheet(sheet);
    lumra_test::drain_events();
    EXPECT_EQ(1, gate.started());

    gate.open();
    ASSERT_TRUE(lumra_test::wait_until([&] { return editor->is_editable(); }));
    EXPECT_EQ(sheet.get(), editor->sheet().get());
    EXPECT_EQ(true, editor->storage()->full_string().startsWith(QStringLiteral("Big sheet")))
        << editor->storage()->full_string().toStdString();
    EXPECT_EQ(qint64(48) << 20, QFile(sheet->media_dir() + kKey).size());
    EXPECT_EQ(1, gate.started());
    EXPECT_EQ(1, QDir(wm_ExternalSheet::work_root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());

    // Edits now reach the archive as before.
    editor->set_selected_range({0, 0});
    QTest::keyClicks(editor.get(), QStringLiteral("A "));
    sheet->save_for_close();
    EXPECT_EQ(true, wm_LumraFile::read_sheet_summary(file, tmp.path() + QStringLiteral("/"))
                        .content.startsWith(QStringLiteral("A Big sheet")));
    editor->set_sheet(nullptr);
}

// A sheet let go while its archive unpacks leaves nothing behind: the
// folder the worker made is removed when its result comes back.
TEST_F(ExternalSheetInEditor, ASheetLetGoWhileItUnpacksLeavesNoFolder)
{
    QTemporaryDir tmp;
    const QString folder = lumra_test::make_external_folder(tmp.path());
    ASSERT_TRUE(
        wm_LumraFile::create_sheet_file(QStringLiteral("Gone"), folder + QStringLiteral("gone.lumra")));

    UnpackGate gate;
    wm_SheetList list = lumra_test::list_external_folder(folder);
    ASSERT_EQ(1, list.size());
    editor->set_sheet(list.first());
    ASSERT_TRUE(lumra_test::wait_until([&] { return gate.started() == 1; }));
    editor->set_sheet(nullptr);
    list.clear();
    lumra_test::drain_events();
    EXPECT_EQ(nullptr, wm_ExternalSheet::open_sheet_of_file(folder + QStringLiteral("gone.lumra")));
    gate.open();
    // The worker unpacks and hands its result to the window's thread.
    wm_Dispatch::wait_for_pools();
    lumra_test::drain_events();
    EXPECT_EQ(QStringList(),
              QDir(wm_ExternalSheet::work_root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
}

} // namespace
