/*
 * Checks the path helpers in two ways: tables of literal inputs and expected strings for the pure
 * text rules, and real files for the rules that depend on what is on disk. The disk tests build
 * their own tree in a QTemporaryDir, which is deleted when it goes out of scope, so they share no
 * files with one another. Within such a test the order matters, because each touch or mkpath
 * changes what the next call is expected to return.
 */
#include "store/wm_file_path_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using FP = wm_FilePathUtils;

static std::string s(const QString &q)
{
    return q.toStdString();
}

// Creates the file, or empties an existing one, and writes the bytes. The default is one byte, so
// a plain touch makes a file that is not empty. A failed ASSERT_TRUE leaves only this helper; the
// calling test carries on with the failure recorded.
static void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(FilePathUtilsTest, ValidFilename)
{
    const QString hundred(100, QLatin1Char('a'));
    // 79 letters plus a character that takes two UTF-16 units make 81 units. Cutting at 80 would
    // fall between those two units, so the expected result drops back to 79.
    const QString emoji = QString(79, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F600");
    // Forbidden and control characters are removed, not replaced, while inner dots and spaces
    // stay. The fallback name is judged on what is left: "/.." loses its slash and becomes "..",
    // which counts as no name at all.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/b:c?"), QStringLiteral("abc")},
        {QStringLiteral("x*\"<>|\\y. z"), QStringLiteral("xy. z")},
        {hundred, hundred.left(80)},
        {emoji, emoji.left(79)}, // never half a character
        {QStringLiteral("/:?"), QStringLiteral("Untitled")},
        {QStringLiteral(""), QStringLiteral("Untitled")},
        {QStringLiteral("."), QStringLiteral("Untitled")},
        {QStringLiteral("/.."), QStringLiteral("Untitled")},
        {QStringLiteral("a\nb\tc\x01"), QStringLiteral("abc")},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(s(want), s(FP::get_valid_filename(in))) << s(in);
    EXPECT_EQ("Note", s(FP::get_valid_filename(QStringLiteral(".."), QStringLiteral("Note"))));
}

TEST(FilePathUtilsTest, PathJoining)
{
    // A trailing slash belongs to the last component, so the parent of "/a/b/" is "/a/" and not
    // "/a/b/". The root is its own parent, and a bare name also gives "/".
    const std::pair<QString, QString> parents[] = {
        {QStringLiteral("/a/b/c.md"), QStringLiteral("/a/b/")},
        {QStringLiteral("/a/b/"), QStringLiteral("/a/")},
        {QStringLiteral("/a"), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("c.md"), QStringLiteral("/")},
    };
    for (const auto &[in, want] : parents)
        EXPECT_EQ(s(want), s(FP::get_parent_path(in))) << s(in);
    EXPECT_EQ("/", s(FP::add_path_char(QString())));
    EXPECT_EQ("/x/", s(FP::add_path_char(QStringLiteral("/x"))));
    EXPECT_EQ("/x/", s(FP::add_path_char(QStringLiteral("/x/"))));
}

TEST(FilePathUtilsTest, UniqueNames)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    const QString report = dir + QStringLiteral("report.md");
    // The helper only proposes a name and creates nothing. The test has to touch each name before
    // the next call can move on to 2 and then 3.
    EXPECT_EQ(s(report), s(FP::get_unique_filename(report)));
    touch(report);
    EXPECT_EQ(s(dir + QStringLiteral("report 2.md")), s(FP::get_unique_filename(report)));
    touch(dir + QStringLiteral("report 2.md"));
    EXPECT_EQ(s(dir + QStringLiteral("report 3.md")), s(FP::get_unique_filename(report)));
    // The two affixes go around the number together with its space. This spelling has its own
    // sequence: "report 2.md" is taken, but "report( 2).md" is free, so counting starts at 2
    // again.
    EXPECT_EQ(s(dir + QStringLiteral("report( 2).md")),
              s(FP::get_unique_filename(report, QStringLiteral("("), QStringLiteral(")"))));
    touch(dir + QStringLiteral("plain"));
    EXPECT_EQ(s(dir + QStringLiteral("plain 2")), s(FP::get_unique_filename(dir + QStringLiteral("plain"))));

    const QString notes = dir + QStringLiteral("Notes");
    EXPECT_EQ(s(notes), s(FP::get_unique_directory(notes)));
    QDir().mkpath(notes);
    // A free directory name comes back as given, while a numbered one ends in a slash. Slashes at
    // the end of the input are dropped before the number is added, otherwise the 2 would land
    // inside the folder.
    EXPECT_EQ(s(notes + QStringLiteral(" 2/")), s(FP::get_unique_directory(notes)));
    EXPECT_EQ(s(notes + QStringLiteral(" 2/")), s(FP::get_unique_directory(notes + QStringLiteral("//"))));
}

TEST(FilePathUtilsTest, RealExistsAndTemp)
{
    QTemporaryDir tmp;
    const QString empty = tmp.path() + QStringLiteral("/empty"), full = tmp.path() + QStringLiteral("/full");
    touch(empty, QByteArray());
    touch(full, "data");
    EXPECT_FALSE(FP::file_real_exists(empty));
    EXPECT_TRUE(FP::file_real_exists(full));
    EXPECT_FALSE(FP::file_real_exists(tmp.path() + QStringLiteral("/missing")));

    const QString temp = FP::shared_filepath()->get_temp_path();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    // The mask keeps the three owner bits and the read bits of group and others, so equality means
    // the owner has full access and nobody else can list the folder. Mode 0700 passes and 0755
    // fails.
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
              QFileInfo(temp).permissions() &
                  (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                   QFileDevice::ReadOther | QFileDevice::ReadGroup));
    const QString file = FP::shared_filepath()->get_temp_file();
    EXPECT_EQ(s(temp), s(file.left(temp.size())));
    EXPECT_EQ(36, file.size() - temp.size());
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Another user of the shared temporary directory could swap a work folder
// for a link to a folder of the victim's: the removal emptied the folder the
// link named ("Documents" on the first try). A link is never removed through,
// whether it is the folder itself or inside it.
TEST(FilePathUtilsTest, RemovingAWorkFolderNeverFollowsALink)
{
    QTemporaryDir tmp;
    const QString precious = tmp.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(precious + QStringLiteral("/inner")));
    touch(precious + QStringLiteral("/letter.txt"), "keep me");
    touch(precious + QStringLiteral("/inner/more.txt"), "and me");
    const QString link = tmp.path() + QStringLiteral("/work-link");
    ASSERT_TRUE(QFile::link(precious, link));

    // Both spellings are needed: with a slash at the end, the system resolves the path to the
    // link's target, so a link test on the unchanged string would see an ordinary directory.
    for (const QString &given : {link, link + QLatin1Char('/')}) {
        SCOPED_TRACE(s(given));
        EXPECT_FALSE(FP::remove_work_folder(given));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }

    // A real work folder holding a link: the folder goes, the link's target stays.
    const QString work = tmp.path() + QStringLiteral("/work/");
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("media")));
    touch(work + QStringLiteral("media/a.png"));
    // The link sits one level down, so it is met during the recursion and not at the top-level
    // check.
    ASSERT_TRUE(QFile::link(precious, work + QStringLiteral("media/linked")));
    EXPECT_TRUE(FP::remove_work_folder(work));
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(FP::remove_work_folder(work)); // nothing there: nothing left

    // A letter that is missing or cannot be opened yields an empty array, which fails the
    // comparison just as changed content would.
    EXPECT_EQ(QByteArray("keep me"), [&] {
        QFile f(precious + QStringLiteral("/letter.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(QFileInfo::exists(precious + QStringLiteral("/inner/more.txt")));
}
