/*
 * Takes one application delegate through launch and quit on a temporary library and checks the
 * owner's write permission of two archives on the way. The first starts read-only with a guard
 * record on disk, so launch has something to repair; the second is guarded while the application
 * runs and has to be writable again after quitting.
 */
#include "app/wm_app_delegate.h"
#include "lumra_test.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

bool writable(const QString &path)
{
    return QFileInfo(path).permissions().testFlag(QFile::WriteOwner);
}

void make_file(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("archive");
}

} // namespace

// A run that crashed left an archive read-only; the next launch gives it back.
// Quitting announces itself once and gives back whatever is still guarded.
TEST(AppLifecycle, LaunchRepairsFilesLeftReadOnlyAndQuitReleasesGuardedOnes)
{
    TempLibrary lib;
    QTemporaryDir tmp;
    const QString left = tmp.path() + "/left.lumra";
    make_file(left);
    const int crashed_run = 0;
    ASSERT_EQ(true, wm_FileGuard::protect(left, &crashed_run));
    // The record's bytes are kept before release_all() and put back after it, so the disk tells of
    // a guarded file while the file itself is made read-only by hand: the state a crash leaves.
    QFile record(wm_FileGuard::record_file());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray saved = record.readAll();
    record.close();
    wm_FileGuard::release_all();
    QFile::setPermissions(left, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(saved);
    record.close();
    ASSERT_EQ(false, writable(left));

    int terminating = 0;
    QObject counter;
    wm_NotificationCenter::shared_center()->add_observer(&counter, WM_APP_WILL_TERMINATE_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++terminating; });
    wm_AppDelegate delegate;
    delegate.application_did_finish_launching();
    EXPECT_EQ(true, writable(left));

    const QString open = tmp.path() + "/open.lumra";
    make_file(open);
    const int owner = 0;
    ASSERT_EQ(true, wm_FileGuard::protect(open, &owner));
    EXPECT_EQ(false, writable(open));
    delegate.application_will_terminate();
    // The second call must not announce the end again, so the count below stays at 1.
    delegate.application_will_terminate();
    EXPECT_EQ(1, terminating);
    EXPECT_EQ(true, writable(open));
    EXPECT_EQ(false, wm_FileGuard::is_protected(open));
}
