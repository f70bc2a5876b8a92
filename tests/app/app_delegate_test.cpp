#include "app/wm_app_delegate.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A library file that is not a database under our key is kept aside and a new,
// keyed, complete library takes its place; the user's old file is never deleted.
TEST(AppDelegate, UnreadableLibraryIsMovedAsideAndRecreated)
{
    TempLibrary lib;
    const QString home = lib.data_home() + "/garbage-home";
    QDir().mkpath(home + "/lumra");
    qputenv("XDG_DATA_HOME", home.toUtf8());
    const QString file = home + "/lumra/lumra.data";
    const QByteArray garbage = QByteArray("not a library ").repeated(600);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    wm_DB::recreate_db(); // the shared store meets result 26 as at launch

    int posted = 0;
    QObject counter;
    wm_NotificationCenter::shared_center()->add_observer(&counter, WM_DBFILE_ERR_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++posted; });
    wm_AppDelegate delegate;
    delegate.application_did_finish_launching();
    ASSERT_NE(delegate.main_window(), nullptr);
    EXPECT_EQ(delegate.main_window()->windowTitle(), "Lumra");

    ASSERT_TRUE(wait_until([&] { return !delegate.last_unreadable_path().isEmpty(); }));
    drain_events();
    EXPECT_EQ(posted, 1);

    const QString aside = delegate.last_unreadable_path();
    EXPECT_TRUE(aside.startsWith(file + ".unreadable-")) << aside.toStdString();
    EXPECT_EQ(read_all(aside), garbage);

    auto db = wm_DBCore::shared_db();
    ASSERT_TRUE(db->is_open());
    EXPECT_EQ(db->get_db_file(), file);
    EXPECT_EQ(db->query_sql("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), wm_Rows({{"12"}}));
    // Keyed: plain SQLite cannot read the new file.
    EXPECT_EQ(wm_DBCore::query_sql("SELECT count(*) FROM sqlite_master", {}, file, ""),
              std::optional<wm_Rows>(wm_Rows{}));
    EXPECT_EQ(wm_DBCore::query_sql("SELECT count(*) FROM info WHERE key = 'forget_folder_password'", {}, file,
                                   QString::fromLatin1(wm_DBCore::database_key())),
              std::optional<wm_Rows>(wm_Rows{{"1"}}));
}
