#include "platform/wm_zip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(Zip, AesEntriesRoundTripAndNeedThePassword)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("a.zip");
    QByteArray big(200000, 'x');
    ASSERT_TRUE(wm_Zip::write(path, {{"lumra_sheet.db", {}, "db bytes", {}}, {"media/k.png", {}, big, {}}},
                              "0123456789ABCDEF0123456789ABCDEF"));
    QByteArray zip = read_all(path);
    ASSERT_TRUE(zip.startsWith("PK"));
    EXPECT_LT(zip.size(), 10000); // deflated
    EXPECT_EQ(wm_Zip::entry_names(zip), QStringList({"lumra_sheet.db", "media/k.png"}));
    EXPECT_EQ(wm_Zip::read_entry(zip, "media/k.png", "0123456789ABCDEF0123456789ABCDEF"), big);
    EXPECT_FALSE(wm_Zip::read_entry(zip, "media/k.png", "wrong").has_value());
    EXPECT_FALSE(wm_Zip::read_entry(zip, "media/k.png").has_value());

    auto written = wm_Zip::extract_all(zip, tmp.filePath("out"), "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(read_all(tmp.filePath("out/lumra_sheet.db")), "db bytes");
}

TEST(Zip, ArchivesFromAnotherToolOpen)
{
    if (QStandardPaths::findExecutable("7z").isEmpty())
        GTEST_SKIP() << "7z not installed";
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("src/media");
    QFile f(tmp.filePath("src/media/x.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    QProcess p;
    p.setWorkingDirectory(tmp.filePath("src"));
    p.start("7z", {"a", "-tzip", "-mem=AES256", "-pSECRET", tmp.filePath("o.zip"), "media"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    EXPECT_EQ(wm_Zip::read_entry(read_all(tmp.filePath("o.zip")), "media/x.txt", "SECRET"), QByteArray("hello"));
}

TEST(Zip, UnsafeEntryNamesAreRefusedBeforeAnythingIsWritten)
{
    const struct
    {
        const char *name;
        bool safe;
    } cases[] = {{"media/a.png", true},  {"lumra_sheet.db", true}, {"../evil", false}, {"/etc/passwd", false},
                 {"media/../../x", false}, {"a\\b", false},        {"C:x", false},     {"a//b", false},
                 {"./a", false},          {"media/", true}};
    for (const auto &c : cases)
        EXPECT_EQ(wm_Zip::is_safe_entry_name(c.name), c.safe) << c.name;

    QTemporaryDir tmp;
    ASSERT_TRUE(wm_Zip::write(tmp.filePath("bad.zip"), {{"ok.txt", {}, "1", {}}, {"../escape.txt", {}, "2", {}}}));
    auto r = wm_Zip::extract_all(read_all(tmp.filePath("bad.zip")), tmp.filePath("out"));
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(QFile::exists(tmp.filePath("out/ok.txt")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("escape.txt")));
}
