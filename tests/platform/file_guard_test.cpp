#include "platform/wm_file_guard.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>

namespace {

mode_t mode_of(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

void set_mode(const QString &path, mode_t mode)
{
    ASSERT_EQ(0, ::chmod(QFile::encodeName(path).constData(), mode));
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FileGuardTest : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib; // the record lives in the data folder
    QTemporaryDir tmp;
    QString path(const QString &name) const { return tmp.path() + QLatin1Char('/') + name; }
    const int a = 0, b = 0; // owners
};

} // namespace

TEST_F(FileGuardTest, GuardedFileIsReadOnlyUntilTheLastOwnerLetsGo)
{
    const QString f = path("x.lumra");
    write_file(f, "one");
    set_mode(f, 0640);

    ASSERT_EQ(true, wm_FileGuard::protect(f, &a));
    EXPECT_EQ(mode_t(0440), mode_of(f));
    EXPECT_EQ(true, wm_FileGuard::is_locked(f));
    EXPECT_EQ(true, QFileInfo::exists(wm_FileGuard::record_file()));
    ASSERT_EQ(true, wm_FileGuard::protect(f, &b));

    // The program replaces the file (a rewritten archive): the new file is
    // guarded and later gets the bits the first guard found.
    write_file(path("new"), "two");
    ASSERT_EQ(0, std::rename(QFile::encodeName(path("new")).constData(), QFile::encodeName(f).constData()));
    EXPECT_EQ(true, wm_FileGuard::protect(f, &a));
    EXPECT_EQ(mode_t(0440), mode_of(f));

    wm_FileGuard::release(f, &a);
    EXPECT_EQ(mode_t(0440), mode_of(f)); // b still holds it
    wm_FileGuard::release(f, &b);
    EXPECT_EQ(mode_t(0640), mode_of(f));
    EXPECT_EQ(false, wm_FileGuard::is_protected(f));
    EXPECT_EQ(false, QFileInfo::exists(wm_FileGuard::record_file()));
    wm_FileGuard::release(f, &b); // again: nothing
    EXPECT_EQ(mode_t(0640), mode_of(f));

    // Bits someone else set while the file was guarded are left alone.
    ASSERT_EQ(true, wm_FileGuard::protect(f, &a));
    set_mode(f, 0400);
    wm_FileGuard::release(f, &a);
    EXPECT_EQ(mode_t(0400), mode_of(f));

    EXPECT_EQ(false, wm_FileGuard::protect(path("missing"), &a));
    EXPECT_EQ(false, wm_FileGuard::is_protected(path("missing")));
}

TEST_F(FileGuardTest, StartUpGivesBackOnlyFilesTheCrashedRunLeftReadOnly)
{
    // A previous run guarded these and ended without releasing them; its
    // record is what protect() wrote.
    const QString plain = path("plain.lumra"), changed = path("changed.lumra"),
                  replaced = path("replaced.lumra"), gone = path("gone.lumra"),
                  unmounted = path("drive/away.lumra");
    QDir().mkpath(path("drive"));
    for (const QString &f : {plain, changed, replaced, gone, unmounted}) {
        write_file(f, "x");
        set_mode(f, 0644);
        ASSERT_EQ(true, wm_FileGuard::protect(f, &a));
    }
    const QByteArray record = read_all(wm_FileGuard::record_file());
    wm_FileGuard::release_all();
    for (const QString &f : {plain, changed, replaced, gone, unmounted})
        set_mode(f, 0444);
    write_file(wm_FileGuard::record_file(), record);

    set_mode(changed, 0400); // the user changed it since
    // Another program wrote a new file there (made before the old one goes,
    // so it cannot reuse the old inode).
    write_file(path("other"), "other");
    set_mode(path("other"), 0444);
    ASSERT_EQ(0, std::rename(QFile::encodeName(path("other")).constData(),
                             QFile::encodeName(replaced).constData()));
    QFile::remove(gone);
    QFile::remove(unmounted);
    QDir().rmdir(path("drive"));

    EXPECT_EQ(QStringList{plain}, wm_FileGuard::restore_left_over());
    EXPECT_EQ(mode_t(0644), mode_of(plain));
    EXPECT_EQ(mode_t(0400), mode_of(changed));
    EXPECT_EQ(mode_t(0444), mode_of(replaced));
    // Only the file on the missing folder is remembered for a later start.
    const QByteArray left = read_all(wm_FileGuard::record_file());
    EXPECT_EQ(true, left.contains("away.lumra"));
    EXPECT_EQ(false, left.contains("plain.lumra"));

    QDir().mkpath(path("drive"));
    EXPECT_EQ(QStringList{}, wm_FileGuard::restore_left_over());
    EXPECT_EQ(false, QFileInfo::exists(wm_FileGuard::record_file()));

    // A damaged record changes nothing.
    write_file(wm_FileGuard::record_file(), "[{\"path\": 5}, \"junk\"");
    EXPECT_EQ(QStringList{}, wm_FileGuard::restore_left_over());
    EXPECT_EQ(mode_t(0400), mode_of(changed));
}
