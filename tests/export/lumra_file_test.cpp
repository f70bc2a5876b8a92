#include "format/wm_sheet_lines.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_zip.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"

#include "crafted_zip.h"
#include "export_fixture.h"
#include "lumra_test.h"
#include "store/wm_file_path_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The archive's zip bytes ("PK" back in place).
QByteArray zip_of(const QString &archive)
{
    QByteArray b = read_all(archive);
    if (b.size() >= 2) {
        b[0] = 'P';
        b[1] = 'K';
    }
    return b;
}

// A plain SQLite file with the archive's sheet table and one row.
void write_sheet_db(const QString &path, const QString &content, const QString &guid, qint64 time)
{
    QFile::remove(path);
    ASSERT_TRUE(
        wm_DBCore::query_sql(QStringLiteral("CREATE TABLE sheet (id INTEGER PRIMARY KEY ASC, content TEXT, "
                                            "folder, folder_name, create_time INTEGER, update_time INTEGER, "
                                            "rank INTEGER default 0, guid, version_content INTEGER, tags, "
                                            "notes, keywords, src)"),
                             {}, path, "")
            .has_value());
    wm_DBCore::query_sql(QStringLiteral("insert into sheet (content, create_time, update_time, rank, guid, "
                                        "version_content) values (?, ?, ?, 4, ?, 3)"),
                         {content, time, time, guid}, path, "");
}

// One library for the whole program: the attachment store keeps the data
// folder it was first made over.
class LumraFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }

    QTemporaryDir tmp;
    QString path(const QString &name) const { return tmp.path() + QLatin1Char('/') + name; }

    // The zip of entries under the archive password, as bytes.
    QByteArray zip_with(const QList<wm_Zip::Entry> &entries)
    {
        const QString z = path("tmp.zip");
        EXPECT_EQ(true, wm_Zip::write(z, entries, wm_LumraFile::archive_password(), 9));
        return read_all(z);
    }
    // Zip bytes marked as an archive ("NC" for "PK").
    static QByteArray nc(QByteArray b)
    {
        b[0] = 'N';
        b[1] = 'C';
        return b;
    }

    QString add_image(QColor color)
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(color);
        const QString file = path(QStringLiteral("img_%1.png").arg(color.name().mid(1)));
        img.save(file);
        return wm_Attachments::shared_attachments()->add_image(file, nullptr, true, nullptr, nullptr, nullptr);
    }
};

} // namespace

TEST_F(LumraFileTest, ExportedSheetRoundTripsWithItsImages)
{
    const QString key = add_image(Qt::red);
    ASSERT_EQ(true, wm_Attachments::is_valid_key(key));
    const QString text = QStringLiteral("# Trip\n![img:%1]\nagain ![img:%1]").arg(key);
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", text, false);

    QString written;
    ASSERT_EQ(true, wm_LumraFile::export_single_sheet(guid, path("trip.lumra"), &written));
    EXPECT_EQ(path("trip.lumra"), written);
    const QByteArray bytes = read_all(written);
    EXPECT_EQ(QByteArray("NC"), bytes.left(2));
    QStringList names = wm_Zip::entry_names(zip_of(written)).value_or(QStringList());
    names.sort();
    EXPECT_EQ(QStringList({"lumra_sheet.db", "media/" + key}), names);
    // Without the password the entries stay closed.
    EXPECT_EQ(false, wm_Zip::read_entry(zip_of(written), "lumra_sheet.db").has_value());

    // A second export does not overwrite the first.
    ASSERT_EQ(true, wm_LumraFile::export_single_sheet(guid, path("trip.lumra"), &written));
    EXPECT_EQ(path("trip 2.lumra"), written);

    const wm_LumraExtractResult x = wm_LumraFile::extract_sheet_from(written, path("open"));
    EXPECT_EQ(true, x.success);
    EXPECT_EQ(text, x.content);
    EXPECT_EQ(QStringList{path("open/media/") + key}, x.media_paths.value_or(QStringList()));

    // A sheet already stored is only reported: nothing is stored before the
    // user decides, so a skipped archive leaves no image behind.
    const QString store_root = wm_Attachments::shared_attachments()->root_path();
    auto stored_files = [&] {
        qsizetype n = 0;
        for (QDirIterator it(store_root, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++n;
        return n;
    };
    const qsizetype before = stored_files();
    const auto imp = wm_LumraFile::import_sheet_from(written, true);
    ASSERT_TRUE(imp.has_value());
    EXPECT_EQ(false, imp->success);
    EXPECT_EQ(true, imp->exists);
    EXPECT_EQ(true, imp->same_version);
    EXPECT_EQ(before, stored_files());
    // Imported as a copy, the image is stored once under a new key and the text rewritten.
    const auto copy = wm_LumraFile::import_sheet_from(written, false);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(true, copy->success);
    EXPECT_EQ(false, copy->content.contains(key));
    EXPECT_EQ(2, copy->content.count("![img:"));
    EXPECT_EQ(before + 1, stored_files());

    // A missing attachment file fails the export and writes nothing.
    const QString gone = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    const QString g2 =
        wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", "![img:" + gone + "]", false);
    EXPECT_EQ(false, wm_LumraFile::export_single_sheet(g2, path("gone.lumra")));
    EXPECT_EQ(false, QFile::exists(path("gone.lumra")));
}

TEST_F(LumraFileTest, NewFileAndRepackKeepOnlyReferencedMedia)
{
    ASSERT_EQ(true, wm_LumraFile::create_sheet_file("Hello archive", path("new.lumra")));
    EXPECT_EQ(QByteArray("NC"), read_all(path("new.lumra")).left(2));
    const wm_LumraExtractResult x = wm_LumraFile::extract_sheet_from(path("new.lumra"), path("work"));
    ASSERT_EQ(true, x.success);
    EXPECT_EQ(QString("Hello archive"), x.content);
    EXPECT_EQ(false, x.media_paths.has_value());

    // The editor wrote a new text naming one of two media files.
    const QString k1 = QStringLiteral("11111111111111111111111111111111.png");
    const QString k2 = QStringLiteral("22222222222222222222222222222222.png");
    QDir().mkpath(path("work/media"));
    write_all(path("work/media/") + k1, "one");
    write_all(path("work/media/") + k2, "two");
    const QString text = "Edited ![img:" + k1 + "]";
    wm_DBCore::query_sql("UPDATE sheet SET content = ?", {text}, path("work/lumra_sheet.db"), "");
    ASSERT_EQ(true, wm_LumraFile::pack_sheet(path("work"), text, path("new.lumra")));
    EXPECT_EQ(QStringList({"media/" + k1, "lumra_sheet.db"}),
              wm_Zip::entry_names(zip_of(path("new.lumra"))).value_or(QStringList()));
    EXPECT_EQ(text, wm_LumraFile::extract_sheet_from(path("new.lumra"), path("again")).content);

    // A referenced file gone: the pack fails, the old archive and the work
    // folder (the only copy of the edit) stay.
    const QByteArray before = read_all(path("new.lumra"));
    QFile::remove(path("work/media/") + k1);
    EXPECT_EQ(false, wm_LumraFile::pack_sheet(path("work"), text, path("new.lumra")));
    EXPECT_EQ(before, read_all(path("new.lumra")));
    EXPECT_EQ(true, QFile::exists(path("work/lumra_sheet.db")));
}

// An archive repacked for an external folder was made rw-rw-rw- before
// packing (and left so when packing failed), and the new file took the
// umask's mode: a private -rw------- archive became -rw-r--r--. It keeps the
// mode it had.
TEST_F(LumraFileTest, RepackingKeepsTheArchivesOwnMode)
{
    const auto mode = [](const QString &file) {
        struct stat st;
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString key = QStringLiteral("55555555555555555555555555555555.png");
    for (const int kept : {0600, 0640, 0400}) {
        SCOPED_TRACE(kept);
        const QString file = path("private.lumra");
        QFile::remove(file);
        ASSERT_EQ(true, wm_LumraFile::create_sheet_file("Private", file));
        ASSERT_EQ(0, ::chmod(QFile::encodeName(file).constData(), mode_t(kept)));
        const QString work = path("private_work");
        QDir(work).removeRecursively();
        ASSERT_EQ(true, wm_LumraFile::extract_sheet_from(file, work).success);

        ASSERT_EQ(true, wm_LumraFile::pack_sheet(work, "Private", file));
        EXPECT_EQ(kept, mode(file));
        // A text naming a picture the folder lacks: the packing fails and the
        // file is left exactly as it was.
        EXPECT_EQ(false, wm_LumraFile::pack_sheet(work, "Private ![img:" + key + "]", file));
        EXPECT_EQ(kept, mode(file));
    }
}

TEST_F(LumraFileTest, RefusesFilesThatAreNoArchiveOrCarryHostileEntries)
{
    QDir().mkpath(path("src"));
    write_sheet_db(path("src/lumra_sheet.db"), "x", "G", 1);
    const wm_Zip::Entry db{"lumra_sheet.db", path("src/lumra_sheet.db"), {}, {}};

    // A crafted zip may carry names that are unsafe to write out; the zip
    // writer refuses them too, so such an archive is patched by hand.
    QByteArray traversal = zip_with({db, {"media/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png", {}, "evil", {}}});
    const QByteArray hostile = "../" + QByteArray(35, 'e') + ".png"; // same length as the name it replaces
    traversal.replace("media/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png", hostile);

    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"plain zip", zip_with({db})},
        {"empty", QByteArray()},
        {"one byte", QByteArray("N")},
        {"no sheet database", nc(zip_with({{"notes.txt", {}, "x", {}}}))},
        {"image key that is no key", nc(zip_with({db, {"media/run.sh", {}, "x", {}}}))},
        {"path outside the folder", nc(traversal)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_all(path("in.lumra"), c.bytes);
        EXPECT_EQ(false, wm_LumraFile::import_sheet_from(path("in.lumra"), false).has_value());
        EXPECT_EQ(false, wm_LumraFile::extract_sheet_from(path("in.lumra"), path("x")).success);
        EXPECT_EQ(false, QFile::exists(path("x/media/run.sh")));
    }
    EXPECT_EQ(false, QFile::exists(path(QString::fromLatin1(hostile.mid(3)))));
}

// An archive's database is the archive's own: its "sheet" may be a view or
// a virtual table, its columns not the ones read. A recursive view made
// the read take rows without end until memory ran out. Only a plain table
// with the expected columns is read, and only its first row.
TEST_F(LumraFileTest, RefusesASheetTableThatIsNoPlainTable)
{
    const QString columns = "content, folder, folder_name, create_time, update_time, rank, guid, "
                            "version_content, tags, notes, keywords, src";
    const QString key = QStringLiteral("33333333333333333333333333333333.png");
    const QString row = "'![img:" + key + "]', '', '', 1, 1, 0, 'G', 1, '', '', '', ''";
    const struct
    {
        const char *name;
        QStringList sql;
    } cases[] = {
        {"recursive view",
         {"CREATE VIEW sheet AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT " + row +
          ", n AS id FROM r"}},
        {"view over a real table",
         {"CREATE TABLE real_sheet (id INTEGER PRIMARY KEY, " + columns + ")",
          "INSERT INTO real_sheet (" + columns + ") VALUES (" + row + ")",
          "CREATE VIEW SHEET AS SELECT * FROM real_sheet"}},
        {"virtual table",
         {"CREATE VIRTUAL TABLE sheet USING fts4(" + columns + ")",
          "INSERT INTO sheet (" + columns + ") VALUES (" + row + ")"}},
        {"missing column",
         {"CREATE TABLE sheet (id INTEGER PRIMARY KEY, " + QString(columns).replace(", guid", "") + ")",
          "INSERT INTO sheet (content) VALUES ('x')"}},
    };
    QDir().mkpath(path("src/media"));
    write_all(path("src/media/") + key, "image bytes");
    const auto attachments = [] {
        return wm_DBCore::shared_db()->query_sql("SELECT count(*) FROM attachments");
    };
    const auto before = attachments();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString db_file = path("src/lumra_sheet.db");
        QFile::remove(db_file);
        for (const QString &sql : c.sql)
            ASSERT_TRUE(wm_DBCore::query_sql(sql, {}, db_file, "").has_value()) << sql.toStdString();
        write_all(path("in.lumra"), nc(zip_with({{"lumra_sheet.db", db_file, {}, {}},
                                                 {"media/" + key, path("src/media/") + key, {}, {}}})));
        QString error;
        EXPECT_EQ(false, wm_LumraFile::import_sheet_from(path("in.lumra"), false, &error).has_value());
        EXPECT_EQ(false, error.isEmpty());
        const wm_LumraExtractResult x = wm_LumraFile::extract_sheet_from(path("in.lumra"), path("x"));
        EXPECT_EQ(false, x.success);
        EXPECT_EQ(false, x.error.isEmpty());
        EXPECT_EQ(before, attachments()); // nothing was imported
    }

    // The sound form next to them reads as before.
    QFile::remove(path("src/lumra_sheet.db"));
    write_sheet_db(path("src/lumra_sheet.db"), "fine", "G", 1);
    write_all(path("in.lumra"), nc(zip_with({{"lumra_sheet.db", path("src/lumra_sheet.db"), {}, {}}})));
    const auto imp = wm_LumraFile::import_sheet_from(path("in.lumra"), false);
    ASSERT_TRUE(imp.has_value());
    EXPECT_EQ(QString("fine"), imp->content);
}

TEST_F(LumraFileTest, BatchExportListsFailuresAndRunsItsBlockLater)
{
    auto db = wm_DBSheets::shared_db();
    const QStringList guids = {
        db->new_sheet_with_group("0", false, 0, "", "# First", false),
        db->new_sheet_with_group("0", false, 0, "", "# Broken\n![img:44444444444444444444444444444444.png]", false),
        db->new_sheet_with_group("0", false, 0, "", "# Third: a/b", false),
        QStringLiteral("no-such-sheet"),
    };
    bool called = false, all = true;
    QStringList failed, written;
    QDir().mkpath(path("out"));
    const bool result = wm_LumraFile::export_sheets(guids, path("out"), [&](bool ok, const QStringList &f,
                                                                           const QStringList &w) {
        called = true;
        all = ok;
        failed = f;
        written = w;
    });
    EXPECT_EQ(false, result);
    EXPECT_EQ(false, called); // delivered from the event loop
    ASSERT_TRUE(lumra_test::wait_until([&] { return called; }));
    EXPECT_EQ(false, all);
    EXPECT_EQ(QStringList{"Broken"}, failed);
    EXPECT_EQ(QStringList({path("out/First.lumra"), path("out/Third ab.lumra")}), written);
}

TEST_F(LumraFileTest, ImportRefusesMediaBeyondTheFreeCloudSpace)
{
    const QString key = add_image(Qt::blue);
    const QString guid =
        wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", "Pic ![img:" + key + "]", false);
    ASSERT_EQ(true, wm_LumraFile::export_single_sheet(guid, path("pic.lumra")));
    const auto keys_before = wm_DBCore::shared_db()->query_sql("SELECT count(*) FROM attachments");

    wm_DBInfo::shared_db()->save_info("1000", "space");
    wm_DBInfo::shared_db()->save_info("1000", "used_space");
    const auto imp = wm_LumraFile::import_sheet_from(path("pic.lumra"), false);
    wm_DBInfo::shared_db()->save_info("0", "space");
    ASSERT_TRUE(imp.has_value());
    EXPECT_EQ(false, imp->success);
    EXPECT_EQ(true, imp->space_full);
    EXPECT_EQ(true, imp->content.contains(key)); // nothing was added
    EXPECT_EQ(keys_before, wm_DBCore::shared_db()->query_sql("SELECT count(*) FROM attachments"));
}

namespace {

// The stored bytes (salt, password check, encrypted data, authentication
// code) of the entry whose local header names name: [first, end).
std::pair<qsizetype, qsizetype> stored_range(const QByteArray &zip, const QByteArray &name)
{
    const qsizetype header = zip.indexOf(name) - 30;
    auto u16 = [&](qsizetype at) { return qsizetype(quint8(zip[at])) | qsizetype(quint8(zip[at + 1])) << 8; };
    const qsizetype size = u16(header + 18) | u16(header + 20) << 16;
    const qsizetype first = header + 30 + u16(header + 26) + u16(header + 28);
    return {first, first + size};
}

} // namespace

// An archive another tool wrote (7-Zip: AE-2 entries with a zero CRC, the
// database deflated, the image stored, a folder entry) opens like our own.
TEST_F(LumraFileTest, ArchiveWrittenBy7ZipImportsAndExtracts)
{
    const QString fixture = QStringLiteral(LUMRA_TEST_DATA "/archives/harbour_walk_7z.lumra");
    const QString key = QStringLiteral("7dcaf13e5dbfcc33df956043c642f156.png");

    const wm_LumraExtractResult x = wm_LumraFile::extract_sheet_from(fixture, path("open"));
    ASSERT_EQ(true, x.success);
    EXPECT_EQ(true, x.content.startsWith("# Harbour walk\n"));
    EXPECT_EQ(true, x.content.contains("- Stop 40: the boats"));
    EXPECT_EQ(QStringList{path("open/media/") + key}, x.media_paths.value_or(QStringList()));
    const QImage image(path("open/media/") + key);
    EXPECT_EQ(QSize(24, 24), image.size());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1767225600), x.create_time);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1767229200), x.update_time);

    const auto imp = wm_LumraFile::import_sheet_from(fixture, true);
    ASSERT_TRUE(imp.has_value());
    EXPECT_EQ(true, imp->success);
    EXPECT_EQ(false, imp->exists);
    EXPECT_EQ(3, imp->rank);
    EXPECT_EQ(1767225600, imp->create_time);
    EXPECT_EQ(false, imp->content.contains(key)); // the image is stored under a new key
    EXPECT_EQ(1, imp->content.count("![img:"));

    // One changed byte anywhere in an entry's stored data fails the whole
    // archive: the authentication code is checked before anything is used.
    const QByteArray original = read_all(fixture);
    const auto db = stored_range(original, "lumra_sheet.db");
    const auto png = stored_range(original, ("media/" + key).toLatin1());
    ASSERT_LT(db.first, db.second);
    ASSERT_LT(png.first, png.second);
    const struct
    {
        const char *where;
        qsizetype at;
    } tampered[] = {
        {"database salt", db.first},
        {"database password check", db.first + 16},
        {"deflated database", (db.first + db.second) / 2},
        {"database authentication code", db.second - 1},
        {"stored image", (png.first + png.second) / 2},
    };
    for (const auto &t : tampered) {
        SCOPED_TRACE(t.where);
        QByteArray bytes = original;
        bytes[t.at] = char(bytes[t.at] ^ 0x20);
        write_all(path("bad.lumra"), bytes);
        EXPECT_EQ(false, wm_LumraFile::import_sheet_from(path("bad.lumra"), false).has_value());
        EXPECT_EQ(false, wm_LumraFile::extract_sheet_from(path("bad.lumra"), path("bad")).success);
    }
}

// The shared temporary directory's "lumra_export" belonged to whoever made it
// first: made 0755 by one user, every other user's archive import and export
// failed; made 0777, its owner could swap a work folder for a link to a folder
// of the victim's, which the cleanup emptied. Work folders live in this user's
// private folder, and a folder standing at the old shared place is not used.
TEST_F(LumraFileTest, WorkFoldersStayInThePrivateTemporaryFolder)
{
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    const QString shared = path("shared_tmp");
    ASSERT_TRUE(QDir().mkpath(shared + "/lumra_export"));
    // As another user's folder is to this one: it cannot be written in.
    QFile::setPermissions(shared + "/lumra_export", QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    qputenv("TMPDIR", QFile::encodeName(shared));

    const QString work_parent = wm_LumraFile::export_temp_folder();
    const QString guid =
        wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", "# Kept private", false);
    const bool exported = wm_LumraFile::export_single_sheet(guid, path("private.lumra"));
    const auto imported = wm_LumraFile::import_sheet_from(path("private.lumra"), false);
    // The private folder of this user there ("lumra-<uid>"), never the shared one's "lumra_export".
    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_path();
    qputenv("TMPDIR", old_tmpdir);

    EXPECT_EQ(temp.toStdString(), work_parent.left(temp.size()).toStdString());
    struct stat st;
    ASSERT_EQ(0, ::lstat(QFile::encodeName(temp).constData(), &st));
    EXPECT_EQ(0700, int(st.st_mode & 07777));
    EXPECT_EQ(::getuid(), st.st_uid);
    EXPECT_EQ(true, exported);
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(QString("# Kept private"), imported->content);
    EXPECT_EQ(QStringList(), QDir(shared + "/lumra_export").entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
    QFile::setPermissions(shared + "/lumra_export", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A few kilobytes could unpack to gigabytes: an entry inflated for as long
// as its stream went on and nothing kept a total (2.6 MB took 84 s and
// 4.15 GB of memory and wrote 2.5 GB before being refused), and external
// folders unpack their archives with no user action. An archive past a
// sheet's limits is refused with the reason, nothing of it is left unpacked,
// and the address space is capped so that a regression fails here instead
// of taking the machine's memory.
TEST_F(LumraFileTest, ArchiveBombsAreRefusedWithNothingUnpacked)
{
    using crafted_zip::zeros;
    constexpr quint64 kMiB = quint64(1) << 20;
    write_sheet_db(path("bomb_db"), "Looks like a sheet", "B", 1);
    const crafted_zip::Entry db = crafted_zip::stored("lumra_sheet.db", read_all(path("bomb_db")));
    const auto media = [](int i) {
        return QByteArray("media/") + QByteArray::number(i).rightJustified(32, '0') + ".png";
    };
    QList<crafted_zip::Entry> five_quarters = {db}, crowd = {db};
    for (int i = 0; i < 5; ++i)
        five_quarters << zeros(media(i), 1000, 250 * kMiB);
    for (int i = 0; i < 10000; ++i)
        crowd << crafted_zip::stored(media(i), "x");

    const struct
    {
        const char *name;
        QByteArray zip;
        const char *why;
    } cases[] = {
        {"a picture inflating to 2 GiB that declares 1000 bytes",
         crafted_zip::zip({db, zeros(media(1), 2048 * kMiB, 1000)}), "unpacks to more than it declares"},
        {"a picture declaring 300 MiB", crafted_zip::zip({db, zeros(media(1), 1000, 300 * kMiB)}),
         "would unpack to 314572800 bytes"},
        {"pictures together past 1 GiB", crafted_zip::zip(five_quarters), "it would unpack to more than"},
        {"ten thousand pictures and the database", crafted_zip::zip(crowd), "it holds 10001 entries"},
    };
    const auto left_in = [](const QString &folder) {
        QStringList files;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        return files;
    };
    crafted_zip::AddressSpaceCap cap(1536 * kMiB);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_all(path("bomb.lumra"), nc(c.zip));
        QString error;
        EXPECT_EQ(false, wm_LumraFile::import_sheet_from(path("bomb.lumra"), false, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        const wm_LumraExtractResult x = wm_LumraFile::extract_sheet_from(path("bomb.lumra"), path("unpacked"));
        EXPECT_EQ(false, x.success);
        EXPECT_TRUE(x.error.contains(QLatin1String(c.why))) << x.error.toStdString();
        EXPECT_EQ(QStringList(), left_in(path("unpacked")));
    }

    // A file too large to be any sheet's archive is not even read (a sparse
    // file: it takes no room).
    QFile huge(path("huge.lumra"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("NC");
    ASSERT_TRUE(huge.resize(qint64(1200) * qint64(kMiB)));
    huge.close();
    QString error;
    EXPECT_EQ(false, wm_LumraFile::import_sheet_from(path("huge.lumra"), false, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("the file is larger than"))) << error.toStdString();
}

// An archive holds its sheet as it is, never split or converted, and its
// lines went uncounted: one of a million lines came in whole, past what a
// text file of them may bring. It is refused as such, counting what the
// sheet would hold (a table flag's line is a paragraph per cell), before
// anything of it is stored; a sheet past the bound by its lines alone
// reads none of its tables to tell. One that holds as many goes in
// unchanged.
TEST_F(LumraFileTest, AnArchiveOfMoreParagraphsThanASheetHoldsIsRefused)
{
    const qsizetype bound = wm_SheetLines::kMaxLines;
    wm_Table table;
    table.set_size(20, 1000);
    const qsizetype cells = 20 * 1000;
    const QString flag = QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]");
    const struct
    {
        const char *name;
        QString content;
        bool refused;
        bool reads_tables;
    } cases[] = {
        {"lines past it before a table", QString(bound, u'\n') + flag, true, false},
        {"lines up to the bound", QString(bound - 1, u'\n') + QStringLiteral("harbour"), false, false},
        {"one line past it", QString(bound, u'\n') + QStringLiteral("harbour"), true, false},
        {"lines and a table's cells up to the bound", QString(bound - cells, u'\n') + flag, false, true},
        {"lines and a table's cells one past it", QString(bound - cells + 1, u'\n') + flag, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("lines.lumra"));
        QFile::remove(file);
        ASSERT_EQ(true, wm_LumraFile::create_sheet_file(c.content, file));
        const quint64 tables_before = wm_SheetLines::tables_read_here();
        const auto imported = wm_LumraFile::import_sheet_from(file, false);
        ASSERT_TRUE(imported.has_value());
        EXPECT_EQ(!c.refused, imported->success);
        EXPECT_EQ(c.refused, imported->too_many_lines);
        EXPECT_TRUE(c.refused ? imported->content.isEmpty() : imported->content == c.content);
        if (!c.reads_tables)
            EXPECT_EQ(tables_before, wm_SheetLines::tables_read_here()) << "a table was read";
    }
}
