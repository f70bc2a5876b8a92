#include "platform/wm_zip.h"

#include "crafted_zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// Bytes that do not compress.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    return bytes;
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

// 7-Zip writes AE-2 entries with a zero CRC field: libzip 1.7.3 took the
// zero for a CRC once an entry had 20 bytes or more, and it cannot read
// stored encrypted entries raw. Tiny, deflated and stored entries all open.
TEST(Zip, AesArchivesFromAnotherToolOpen)
{
    if (QStandardPaths::findExecutable("7z").isEmpty())
        GTEST_SKIP() << "7z not installed";
    const QByteArray random = noise(5000, 12345);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"media/tiny.txt", "hello"},
        {"media/text.txt", QByteArray("Line of sheet text that deflates well.\n").repeated(200)},
        {"media/noise.bin", random},
        {"media/empty.txt", QByteArray()},
    };
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("src/media");
    for (const auto &f : files) {
        QFile out(tmp.filePath(QStringLiteral("src/") + f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    QProcess p;
    p.setWorkingDirectory(tmp.filePath("src"));
    p.start("7z", {"a", "-tzip", "-mem=AES256", "-pSECRET", tmp.filePath("o.zip"), "media"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    const QByteArray zip = read_all(tmp.filePath("o.zip"));
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::optional<QByteArray>(f.bytes), wm_Zip::read_entry(zip, f.name, "SECRET"));
        if (!f.bytes.isEmpty())
            EXPECT_EQ(false, wm_Zip::read_entry(zip, f.name, "SECRETS").has_value());
    }
    const auto written = wm_Zip::extract_all(zip, tmp.filePath("out"), "SECRET");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(4, written->size());
    EXPECT_EQ(random, read_all(tmp.filePath("out/media/noise.bin")));
}

// AE-1 entries keep the CRC of the plain bytes and it is checked; the CRC is
// not covered by the authentication code, so a wrong one must fail on its own.
TEST(Zip, AeOneEntriesCheckTheirCrc)
{
    QTemporaryDir tmp;
    const QByteArray text = QByteArray("crc checked text ").repeated(50);
    ASSERT_TRUE(wm_Zip::write(tmp.filePath("a.zip"), {{"a.txt", {}, text, {}}}, "pw"));
    QByteArray zip = read_all(tmp.filePath("a.zip"));
    // libzip writes AE-2 with the real CRC; calling it AE-1 makes it count.
    const QByteArray ae2("\x01\x99\x07\x00\x02\x00" "AE", 8);
    ASSERT_EQ(2, zip.count(ae2));
    zip.replace(ae2, QByteArray("\x01\x99\x07\x00\x01\x00" "AE", 8));
    EXPECT_EQ(std::optional<QByteArray>(text), wm_Zip::read_entry(zip, "a.txt", "pw"));

    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    zip[central + 16] = char(zip[central + 16] ^ 0x01);
    EXPECT_EQ(false, wm_Zip::read_entry(zip, "a.txt", "pw").has_value());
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

// An entry deflated piece by piece as it is made goes into the archive as
// it is: read back whole (with its CRC checked) by us and by another
// reader, beside ordinary entries, encrypted or not.
TEST(Zip, EntriesDeflatedAsTheyAreMadeReadBackWhole)
{
    const struct
    {
        const char *name;
        QList<QByteArray> pieces;
    } cases[] = {
        {"empty", {}},
        {"one piece", {"<w:p>text</w:p>"}},
        {"empty pieces between", {"a", {}, "b", {}}},
        // compresses into more than the output room taken at a time
        {"many pieces",
         QList<QByteArray>(40, QByteArray("<w:r><w:t>caf\xc3\xa9 text</w:t></w:r>").repeated(2000)) << noise(300000, 7)},
    };
    QTemporaryDir tmp;
    for (const auto &c : cases) {
        for (const QString password : {QString(), QStringLiteral("pw")}) {
            SCOPED_TRACE(std::string(c.name) + (password.isEmpty() ? "" : " encrypted"));
            wm_Zip::Deflater d(3);
            QByteArray whole;
            for (const QByteArray &p : c.pieces) {
                EXPECT_TRUE(d.append(p));
                whole += p;
            }
            const auto deflated = d.finish();
            ASSERT_TRUE(deflated.has_value());
            EXPECT_EQ(deflated->size, quint64(whole.size()));
            const QString path = tmp.filePath(QStringLiteral("d.zip"));
            ASSERT_TRUE(
                wm_Zip::write(path, {{"first.txt", {}, "first"}, {"word/document.xml", *deflated}}, password, 3));
            const QByteArray zip = read_all(path);
            EXPECT_EQ(wm_Zip::entry_names(zip), QStringList({"first.txt", "word/document.xml"}));
            EXPECT_EQ(wm_Zip::read_entry(zip, "word/document.xml", password), std::optional<QByteArray>(whole));
            EXPECT_EQ(wm_Zip::read_entry(zip, "first.txt", password), std::optional<QByteArray>("first"));
            if (!password.isEmpty())
                continue;
            QProcess py;
            py.start("/usr/bin/python3",
                     {"-c",
                      "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                      "sys.stdout.buffer.write(z.read('word/document.xml'))",
                      path});
            ASSERT_TRUE(py.waitForFinished(30000));
            EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
            EXPECT_EQ(py.readAllStandardOutput(), whole);
        }
    }
}

// The reader inflated an entry for as long as its stream went on, whatever
// its header declared, and kept no total: a 2.6 MB archive took 84 s and
// 4 GB of memory and wrote 2.5 GB. Declared sizes are held to the caller's
// limits before anything is written, each entry stops at its declared size,
// and a refused archive leaves none of its files behind. The address space
// is capped, so a regression fails instead of taking the machine's memory.
TEST(Zip, ArchiveBombsAreRefusedWithNothingWritten)
{
    using crafted_zip::stored;
    using crafted_zip::zeros;
    constexpr quint64 kMiB = quint64(1) << 20;
    const wm_Zip::Limits limits{kMiB, 2 * kMiB, 8};
    const crafted_zip::Entry first = stored("first.txt", "written first");

    // An encrypted entry whose headers claim 1000 bytes of its 100 KB.
    QTemporaryDir tmp;
    ASSERT_TRUE(wm_Zip::write(tmp.filePath("aes.zip"), {{"first.txt", {}, "written first", {}},
                                                        {"b.bin", {}, QByteArray(100000, 'z'), {}}},
                              "pw"));
    QByteArray aes_liar = read_all(tmp.filePath("aes.zip"));
    const QByteArray b_name("b.bin");
    for (const QByteArray &header : {QByteArray("PK\x03\x04", 4), QByteArray("PK\x01\x02", 4)}) {
        const qsizetype at = aes_liar.indexOf(header, aes_liar.indexOf(header) + 1); // b.bin's header
        ASSERT_GT(at, 0);
        const qsizetype size_field = at + (header[2] == 3 ? 22 : 24);
        const char declared[4] = {char(0xe8), char(0x03), 0, 0}; // 1000
        aes_liar.replace(size_field, 4, QByteArray(declared, 4));
    }

    QList<crafted_zip::Entry> crowd;
    for (int i = 0; i < 9; ++i)
        crowd << stored("n" + QByteArray::number(i), "x");

    const struct
    {
        const char *name;
        QByteArray zip;
        QString password;
        const char *why;
    } cases[] = {
        {"an entry inflating to 2 GiB that declares 1000 bytes",
         crafted_zip::zip({first, zeros("b.bin", 2048 * kMiB, 1000)}), {}, "b.bin unpacks to more than it declares"},
        {"an encrypted entry inflating past what it declares", aes_liar, "pw", "b.bin unpacks to more than it declares"},
        {"an entry declaring more than an entry may hold",
         crafted_zip::zip({first, zeros("b.bin", 1000, kMiB + 1)}), {}, "b.bin would unpack to 1048577 bytes"},
        {"entries together past the total",
         crafted_zip::zip({first, zeros("b", kMiB, kMiB), zeros("c", kMiB, kMiB)}), {},
         "it would unpack to more than 2097152 bytes"},
        {"more entries than allowed", crafted_zip::zip(crowd), {}, "it holds 9 entries, more than 8"},
    };
    crafted_zip::AddressSpaceCap cap(768 * kMiB);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = tmp.filePath("out");
        QString why;
        EXPECT_EQ(false, wm_Zip::extract_all(c.zip, out, c.password, {}, limits, &why).has_value());
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        QStringList left;
        for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next();
        EXPECT_EQ(QStringList(), left);
        if (QByteArray(c.why).startsWith("b.bin unpacks"))
            EXPECT_EQ(false, wm_Zip::read_entry(c.zip, "b.bin", c.password).has_value());
    }

    // Exactly at every limit a sound archive opens whole.
    QList<crafted_zip::Entry> full = {zeros("b", kMiB, kMiB), zeros("c", kMiB - 6, kMiB - 6)};
    for (int i = 0; i < 6; ++i)
        full << stored("n" + QByteArray::number(i), "x");
    QString why;
    const auto written = wm_Zip::extract_all(crafted_zip::zip(full), tmp.filePath("full"), {}, {}, limits, &why);
    ASSERT_TRUE(written.has_value()) << why.toStdString();
    EXPECT_EQ(8, written->size());
    EXPECT_EQ(QByteArray(qsizetype(kMiB), 0), read_all(tmp.filePath("full/b")));
}

// A deflated entry whose stream ended before the size its headers declare
// was unpacked short (only the encrypted path held it to its size), and a
// refused archive left behind the folders its earlier entries had made.
TEST(Zip, ShortEntriesAreRefusedAndARefusedArchiveLeavesNoFolders)
{
    const QByteArray hundred_zeros(100, 0);
    crafted_zip::Entry short_one{"deep/b.bin", crafted_zip::zeros_deflated(100), 8,
                                 crafted_zip::crc32_of(hundred_zeros), 1000};
    const crafted_zip::Entry first = crafted_zip::stored("made/by/first.txt", "written first");
    const crafted_zip::Entry folder_entry = crafted_zip::stored("empty/folder/", "");
    const struct
    {
        const char *name;
        QByteArray zip;
    } cases[] = {
        {"a deflated entry inflating to 100 of its declared 1000 bytes",
         crafted_zip::zip({first, folder_entry, short_one})},
        {"an entry inflating past what it declares",
         crafted_zip::zip({first, folder_entry, crafted_zip::zeros("deep/b.bin", 5000, 1000)})},
    };
    QTemporaryDir tmp;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = tmp.filePath("out/inner");
        EXPECT_EQ(false, wm_Zip::extract_all(c.zip, out).has_value());
        EXPECT_EQ(false, wm_Zip::read_entry(c.zip, "deep/b.bin").has_value());
        EXPECT_EQ(false, QFileInfo::exists(tmp.filePath("out"))) << "folders of a refused archive are left";
    }
    // A folder that stood before is kept, with what was in it.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("kept")));
    ASSERT_TRUE(QFile(tmp.filePath("kept/own.txt")).open(QIODevice::WriteOnly));
    EXPECT_EQ(false, wm_Zip::extract_all(cases[0].zip, tmp.filePath("kept")).has_value());
    EXPECT_EQ(QStringList{"own.txt"}, QDir(tmp.filePath("kept")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));

    // The same entry telling its true size opens.
    short_one.declared_size = 100;
    const auto written = wm_Zip::extract_all(crafted_zip::zip({first, folder_entry, short_one}), tmp.filePath("ok"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(hundred_zeros, read_all(tmp.filePath("ok/deep/b.bin")));
    EXPECT_EQ(true, QFileInfo(tmp.filePath("ok/empty/folder")).isDir());
}
