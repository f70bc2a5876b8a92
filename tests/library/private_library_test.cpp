// The library holds the sheets, the session's key and the blog passwords
// under a key every build knows: its folders and files must stay this user's
// alone (0700 and 0600), whatever the umask, when it is new, when an older
// build left it open, and when files in it are replaced.
#include "library/wm_attachments.h"
#include "library/wm_lumra_file.h"
#include "lumra_test.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "store/wm_db.h"
#include "store/wm_image_utils.h"
#include "sync/wm_api_caller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// The permission bits as ls shows them ("0700"); "missing" when there is
// nothing at path.
std::string mode_of(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    return QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')).toStdString();
}

// Every entry below root (and root) whose mode is not the private one of its
// kind, as "path mode" lines; empty when all are private.
std::string open_entries(const QString &root)
{
    std::string out;
    auto check = [&out](const QString &path) {
        const QFileInfo info(path);
        const std::string wanted = info.isDir() ? "0700" : "0600";
        if (mode_of(path) != wanted)
            out += path.toStdString() + " " + mode_of(path) + "\n";
    };
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return out;
}

// Runs with the usual umask, which leaves files readable by everyone.
class PrivateLibraryTest : public ::testing::Test
{
  protected:
    PrivateLibraryTest() : m_old_mask(::umask(022)) {}
    ~PrivateLibraryTest() override { ::umask(m_old_mask); }

    // A picture stored as a finished download: the attachment and its
    // previews.
    void store_picture(wm_Attachments &store)
    {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        const QString src = tmp.path() + QStringLiteral("/picture.png");
        ASSERT_TRUE(wm_ImageUtils::write_image(img, src, "png", -1));
        ::chmod(QFile::encodeName(src).constData(), 0644);
        ASSERT_TRUE(store.downloaded_file(kKey, src));
    }

    void write_sheet()
    {
        wm_DB::shared_db()->execute_sql(
            QStringLiteral("INSERT INTO sheets (guid, content) VALUES ('g1', 'account PIN 4711')"));
    }

    mode_t m_old_mask;
    lumra_test::TempLibrary lib;
    QTemporaryDir tmp;
};

} // namespace

TEST_F(PrivateLibraryTest, NewLibraryFoldersAndFilesAreTheUsersAlone)
{
    write_sheet();
    wm_Attachments store(lib.lumra_folder(), tmp.path() + QLatin1Char('/'));
    store_picture(store);
    wm_PrivateFiles::write_file(lib.lumra_folder() + QStringLiteral("avatar"), "jpeg");

    const QString db = lib.lumra_folder() + QStringLiteral("lumra.data");
    EXPECT_EQ("0700", mode_of(lib.lumra_folder()));
    EXPECT_EQ("0600", mode_of(db));
    EXPECT_EQ("0600", mode_of(db + QStringLiteral("-wal")));
    EXPECT_EQ("0600", mode_of(db + QStringLiteral("-shm")));
    EXPECT_EQ("0600", mode_of(store.attachment_path(kKey)));
    EXPECT_EQ("0600", mode_of(store.preview_path(kKey, QStringLiteral("small"), false)));
    EXPECT_EQ("", open_entries(lib.lumra_folder()));
}

// An older build left the library 0755/0644: opening it tightens every
// folder and file in it, the database's journals included.
TEST_F(PrivateLibraryTest, LibraryOpenToOthersIsTightenedWhenOpened)
{
    write_sheet();
    wm_Attachments store(lib.lumra_folder(), tmp.path() + QLatin1Char('/'));
    store_picture(store);
    const QString db = lib.lumra_folder() + QStringLiteral("lumra.data");
    ASSERT_NE("missing", mode_of(db + QStringLiteral("-wal")));
    // What the older build left: everything open to read.
    QStringList all{lib.lumra_folder()};
    QDirIterator it(lib.lumra_folder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    for (const QString &path : std::as_const(all))
        ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
    ASSERT_EQ("0644", mode_of(db));
    ASSERT_NE("", open_entries(lib.lumra_folder()));

    wm_DB::recreate_db();
    EXPECT_EQ("", open_entries(lib.lumra_folder()));
    EXPECT_EQ("0600", mode_of(db + QStringLiteral("-wal")));
    EXPECT_EQ(1, wm_DB::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size())
        << "the library is still readable by its owner";
}

// A file written again goes through a new file renamed over the old one,
// which takes the umask's mode unless it is set.
TEST_F(PrivateLibraryTest, ReplacedFilesStayPrivate)
{
    wm_Attachments store(lib.lumra_folder(), tmp.path() + QLatin1Char('/'));
    store_picture(store);
    store_picture(store);
    EXPECT_EQ("0600", mode_of(store.attachment_path(kKey)));

    const QString file = lib.lumra_folder() + QStringLiteral("avatar");
    ASSERT_TRUE(wm_PrivateFiles::write_file(file, "one"));
    ::chmod(QFile::encodeName(file).constData(), 0644);
    ASSERT_TRUE(wm_PrivateFiles::write_file(file, "two"));
    EXPECT_EQ("0600", mode_of(file));

    // The record of read-only files is rewritten on every change.
    const QString guarded = tmp.path() + QStringLiteral("/guarded.md");
    QFile(guarded).open(QIODevice::WriteOnly);
    ASSERT_TRUE(wm_FileGuard::protect(guarded, this));
    EXPECT_EQ("0600", mode_of(wm_FileGuard::record_file()));
    wm_FileGuard::release(guarded, this);
}

// Folders made for the library are 0700 at every level; a link in the
// library is neither followed nor changed.
TEST_F(PrivateLibraryTest, FoldersAreMadePrivateAndLinksAreLeftAlone)
{
    const QString deep = tmp.path() + QStringLiteral("/a/b/c");
    ASSERT_TRUE(wm_PrivateFiles::make_folder(deep));
    for (const QString &p : {tmp.path() + QStringLiteral("/a"), tmp.path() + QStringLiteral("/a/b"), deep})
        EXPECT_EQ("0700", mode_of(p)) << p.toStdString();

    QTemporaryDir outside;
    const QString shared = outside.path() + QStringLiteral("/shared.txt");
    QFile(shared).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(shared).constData(), 0644);
    ::chmod(QFile::encodeName(outside.path()).constData(), 0755);
    QFile::link(shared, deep + QStringLiteral("/link.txt"));
    QFile::link(outside.path(), deep + QStringLiteral("/linked"));
    wm_PrivateFiles::tighten(tmp.path() + QStringLiteral("/a"));
    EXPECT_EQ("0644", mode_of(shared));
    EXPECT_EQ("0755", mode_of(outside.path()));
}

namespace {

constexpr uid_t kStranger = 12345;

// Sets an environment variable while it lives.
struct EnvSet
{
    EnvSet(const char *name, const QString &value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvSet() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// Takes a name in the shared temporary folder as another user would: as
// root a folder of uid 12345 (open to all when wide), else a file.
void take_name(const QString &path, bool wide = false)
{
    if (::getuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_EQ(0, ::chown(QFile::encodeName(path).constData(), kStranger, kStranger));
        ASSERT_EQ(0, ::chmod(QFile::encodeName(path).constData(), wide ? 0777 : 0700));
    } else {
        QFile squat(path);
        ASSERT_TRUE(squat.open(QIODevice::WriteOnly));
    }
}

} // namespace

// When "lumra-<uid>" and the sixteen numbered names were all held by another
// user, the temporary folder became the shared one itself (or a fresh
// random folder there): the other user swapped a work folder for a link and
// an unpacked sheet was written into a folder of their choosing. The
// stand-in is now a folder of the user's own cache (else data) folder, the
// same at every start; with neither, no folder at all.
TEST(PrivateTempFolder, AllNamesTakenByAnotherUserFallsBackToTheUsersOwnFolders)
{
    const struct
    {
        const char *name;
        bool cache_usable, data_usable;
        const char *expected; // below the test's folder; "" for none
    } cases[] = {
        {"the cache folder", true, true, "/cache/lumra/tmp/"},
        {"the data folder when the cache cannot be used", false, true, "/data/lumra/.tmp/"},
        {"none when neither can be used", false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, shared;
        // Permissions of the shared folder as /tmp has them.
        ASSERT_EQ(0, ::chmod(QFile::encodeName(shared.path()).constData(), 01777));
        const QString base = shared.path() + "/lumra-" + QString::number(::getuid());
        take_name(base, true);
        for (int i = 1; i <= 16; ++i)
            take_name(base + "-" + QString::number(i), i % 2 == 0);
        // A cache or data folder that cannot be used: a file holds its name.
        for (const auto &[folder, usable] : {std::pair{QString("/cache"), c.cache_usable},
                                            std::pair{QString("/data"), c.data_usable}}) {
            if (!usable)
                ASSERT_TRUE(QFile(home.path() + folder).open(QIODevice::WriteOnly));
        }
        EnvSet tmpdir("TMPDIR", shared.path());
        EnvSet cache("XDG_CACHE_HOME", home.path() + "/cache");
        EnvSet data("XDG_DATA_HOME", home.path() + "/data");

        const QString folder = wm_PrivateFiles::temp_folder();
        if (*c.expected == 0) {
            EXPECT_EQ(QString(), folder);
            continue;
        }
        EXPECT_EQ(home.path() + c.expected, folder);
        EXPECT_EQ(true, wm_PrivateFiles::is_private_folder(folder));
        EXPECT_EQ("0700", mode_of(folder.chopped(1)));
        EXPECT_EQ(folder, wm_PrivateFiles::temp_folder()) << "every start lands in the same folder";
        EXPECT_EQ(17, QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size())
            << "no fresh folder in the shared one";
    }
}

// With no private temporary folder to be had, its path is "", and the
// callers built their paths on it: a pasted picture became ".png" in the
// working folder, the table editor's page was unpacked into "/" (and that
// folder removed again when it closed), a store's copies were cleared by
// removing QDir("") — the working folder. Each caller now refuses, writes
// and removes nothing, and the user is told why.
TEST(PrivateTempFolder, WithoutOneEveryCallerRefusesAndTheWorkingFolderIsLeftAlone)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir home, shared, cwd, inputs;
    // As in the fall-back test: every name in the shared folder is another
    // user's, and the cache and data stand-ins cannot be made.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(shared.path()).constData(), 01777));
    const QString base = shared.path() + "/lumra-" + QString::number(::getuid());
    take_name(base);
    for (int i = 1; i <= 16; ++i)
        take_name(base + "-" + QString::number(i));
    ASSERT_TRUE(QDir().mkpath(home.path() + "/cache/lumra"));
    ASSERT_TRUE(QFile(home.path() + "/cache/lumra/tmp").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(lib.lumra_folder()));
    ASSERT_TRUE(QFile(lib.lumra_folder() + ".tmp").open(QIODevice::WriteOnly));
    EnvSet tmpdir("TMPDIR", shared.path());
    EnvSet cache("XDG_CACHE_HOME", home.path() + "/cache");
    ASSERT_EQ(QString(), wm_PrivateFiles::temp_folder());

    // Inputs: a picture of a type the store converts (PPM), one it takes as is.
    const QString ppm = inputs.path() + "/picture.ppm";
    const QString png = inputs.path() + "/picture.png";
    {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        ASSERT_TRUE(img.save(ppm, "PPM"));
        ASSERT_TRUE(img.save(png, "PNG"));
    }
    // Something of the user's in the working folder.
    const QString own = cwd.path() + "/own.txt";
    ASSERT_TRUE(QFile(own).open(QIODevice::WriteOnly));
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));

    QObject owner;
    int told = 0;
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_NO_PRIVATE_TEMP_FOLDER_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++told; });
    const struct
    {
        const char *caller;
        std::function<bool()> act; // true when it did its work
        bool tells;
    } cases[] = {
        {"a new sheet archive",
         [&] { return wm_LumraFile::create_sheet_file("x", inputs.path() + "/x.lumra"); }, true},
        {"a picture of another type checked",
         [&] { return !wm_Attachments::pre_check_src_image_type(ppm).isEmpty(); }, true},
        {"a picture of another type added",
         [&] {
             qint64 w = 0, h = 0;
             return !wm_Attachments::shared_attachments()
                         ->add_image(ppm, nullptr, false, &w, &h, nullptr)
                         .isEmpty();
         },
         true},
        {"the sync's container of a text",
         [] { return !wm_APICaller::zip_string_for_user("text", "u1").isEmpty(); }, true},
        {"a store's copy for a viewer",
         [&] {
             wm_Attachments store(lib.data_home(), QString());
             return !store.get_temp_file_for_file(png).isEmpty();
         },
         false},
        {"a store's copies and caches cleared",
         [&] {
             wm_Attachments store(lib.data_home(), QString());
             store.clear_temp();
             store.clear_caches();
             return false;
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        told = 0;
        EXPECT_EQ(false, c.act());
        lumra_test::drain_events();
        EXPECT_EQ(c.tells, told > 0);
        EXPECT_EQ(QStringList{"own.txt"},
                  QDir(cwd.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(QStringList({"picture.png", "picture.ppm"}),
                  QDir(inputs.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name));
    }
    QDir::setCurrent(old_cwd);
}
