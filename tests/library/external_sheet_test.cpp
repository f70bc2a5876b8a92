#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_external_sheet.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "platform/wm_zip.h"
#include "store/wm_db_external_folders.h"

#include "crafted_zip.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writable(const QString &path)
{
    return QFileInfo(path).permissions().testFlag(QFile::WriteOwner);
}

// Whether another open file description can take the file's lock now.
bool lockable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

QStringList archive_entries(const QString &file)
{
    QByteArray b = read_all(file);
    if (b.size() < 2)
        return {};
    b[0] = 'P';
    b[1] = 'K';
    return wm_Zip::entry_names(b).value_or(QStringList());
}

// Where an unpacked folder ("…/external/<run>/<id>/") is kept when its edit
// could not be packed.
QString kept_place(const QString &temp)
{
    const QFileInfo unpacked(QDir::cleanPath(temp));
    return QFileInfo(unpacked.path()).path() + "/kept-" + unpacked.fileName() + "/";
}

// The unpacked sheets' folders of this run.
QStringList unpacked_folders()
{
    return QDir(wm_ExternalSheet::work_root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct Counter
{
    QObject owner;
    int count = 0;
    explicit Counter(const QString &name)
    {
        wm_NotificationCenter::shared_center()->add_observer(&owner, name,
                                                             [this](const wm_Notification &) { ++count; });
    }
};

class ExternalSheetTest : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib;
    QTemporaryDir tmp;
    QString folder; // the external folder, ending "/"

    void SetUp() override
    {
        folder = tmp.path() + QStringLiteral("/notes/");
        QDir().mkpath(folder);
        wm_DBExternalFolders::shared_db()->new_external_folder(folder, true, false, true, {});
    }

    // An archive in the external folder with the given times (seconds).
    QString make_archive(const QString &name, const QString &content, qint64 created = 0, qint64 updated = 0)
    {
        const QString file = folder + name;
        EXPECT_EQ(true, wm_LumraFile::create_sheet_file(content, file));
        if (created || updated) {
            const QString work = tmp.path() + QStringLiteral("/work_") + name + QLatin1Char('/');
            EXPECT_EQ(true, wm_LumraFile::extract_sheet_from(file, work).success);
            wm_DBCore::query_sql(QStringLiteral("UPDATE sheet SET create_time = ?, update_time = ?"),
                                 {created, updated}, work + QStringLiteral("lumra_sheet.db"), QString());
            EXPECT_EQ(true, wm_LumraFile::pack_sheet(work, content, file));
            QDir(work).removeRecursively();
        }
        return file;
    }

    QString archive_content(const QString &file)
    {
        const QString work = tmp.path() + QStringLiteral("/check/");
        QDir(work).removeRecursively();
        const wm_LumraExtractResult r = wm_LumraFile::extract_sheet_from(file, work);
        QDir(work).removeRecursively();
        return r.success ? r.content : QStringLiteral("<not unpacked>");
    }

    QString unpacked_content(const wm_ExternalSheetPtr &sheet)
    {
        const auto rows = wm_DBCore::query_sql(QStringLiteral("SELECT content FROM sheet"), {},
                                               sheet->db_path(), QString());
        return rows && !rows->isEmpty() ? rows->first().value(0) : QStringLiteral("<none>");
    }

    wm_SheetList list_folder(qint64 *sort_type = nullptr)
    {
        qint64 st = 0;
        QString cur;
        return wm_Sheets::load_external_sheets(folder, {}, sort_type ? sort_type : &st, &cur);
    }

    wm_ExternalSheetPtr open_single(const QString &name, const QString &content)
    {
        make_archive(name, content);
        const wm_SheetList list = list_folder();
        EXPECT_EQ(1, list.size());
        auto sheet = list.isEmpty() ? nullptr : std::dynamic_pointer_cast<wm_ExternalSheet>(list.first());
        if (sheet)
            sheet->generate_content();
        return sheet;
    }

    static void type(const wm_ExternalSheetPtr &sheet, qsizetype pos, const QString &text)
    {
        sheet->text_storage()->replace_characters({pos, 0}, text);
        sheet->real_edited();
    }

    static void replace_all(const wm_ExternalSheetPtr &sheet, const QString &text)
    {
        sheet->text_storage()->replace_characters({0, sheet->text_storage()->length()}, text);
        sheet->real_edited();
    }
};

} // namespace

TEST_F(ExternalSheetTest, TypingSavesTheUnpackedSheetThenPacksTheArchiveAndReleaseGivesTheFileBack)
{
    const QString file = folder + "a.lumra";
    auto sheet = open_single("a.lumra", "Hello");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(QString("ext:") + file, sheet->guid());
    EXPECT_EQ(QString(""), sheet->group());
    EXPECT_EQ(true, sheet->content_ready());
    EXPECT_EQ(QString("Hello"), sheet->content());
    EXPECT_EQ(true, sheet->temp_dir().endsWith('/'));
    EXPECT_EQ(sheet->temp_dir() + "media/", sheet->media_dir());
    EXPECT_EQ(true, QFileInfo(sheet->media_dir()).isDir());
    EXPECT_EQ(sheet->temp_dir() + "lumra_sheet.db", sheet->db_path());
    // Open: read-only and locked against other programs.
    EXPECT_EQ(false, writable(file));
    EXPECT_EQ(false, lockable(file));

    type(sheet, 5, "!");
    type(sheet, 6, "!");
    EXPECT_EQ(true, sheet->save_pending());
    EXPECT_EQ(QString("Hello"), unpacked_content(sheet));
    // 0.6 s after the last edit the unpacked database has it, the archive not yet.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->save_pending(); }));
    EXPECT_EQ(QString("Hello!!"), unpacked_content(sheet));
    EXPECT_EQ(true, sheet->need_sync());
    EXPECT_EQ(true, sheet->sync_pending());
    EXPECT_EQ(QString("Hello"), archive_content(file));
    // A further save restarts the packing delay.
    type(sheet, 7, "?");
    sheet->save_content();
    EXPECT_EQ(true, sheet->sync_pending());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !sheet->sync_pending(); }));
    EXPECT_EQ(false, sheet->need_sync());
    EXPECT_EQ(QString("Hello!!?"), archive_content(file));
    // The rewritten file is guarded again.
    EXPECT_EQ(false, writable(file));
    EXPECT_EQ(false, lockable(file));

    const QString temp = sheet->temp_dir();
    sheet.reset();
    lumra_test::drain_events();
    EXPECT_EQ(false, QFileInfo::exists(temp));
    EXPECT_EQ(true, writable(file));
    EXPECT_EQ(true, lockable(file));
    EXPECT_EQ(QString("Hello!!?"), archive_content(file));
}

TEST_F(ExternalSheetTest, SavingForCloseWritesAndPacksAtOnce)
{
    const QString file = folder + "b.lumra";
    auto sheet = open_single("b.lumra", "Draft");
    ASSERT_TRUE(sheet);
    type(sheet, 5, " two");
    sheet->save_for_close();
    EXPECT_EQ(false, sheet->save_pending());
    EXPECT_EQ(false, sheet->sync_pending());
    EXPECT_EQ(false, sheet->modified());
    EXPECT_EQ(QString("Draft two"), archive_content(file));
    EXPECT_EQ(false, writable(file));

    // A save already written but not packed yet is packed at once as well.
    type(sheet, 9, "!");
    sheet->save_content();
    EXPECT_EQ(true, sheet->sync_pending());
    sheet->save_for_close();
    EXPECT_EQ(false, sheet->sync_pending());
    EXPECT_EQ(QString("Draft two!"), archive_content(file));
}

TEST_F(ExternalSheetTest, ImagesOfTheMediaFolderArePackedOnlyWhileTheTextNamesThem)
{
    const QString file = folder + "img.lumra";
    auto sheet = open_single("img.lumra", "Pic");
    ASSERT_TRUE(sheet);
    {
        QFile f(sheet->media_dir() + kKey);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png bytes");
    }
    sheet->add_attachment_by_key(kKey);
    EXPECT_EQ(QStringList{sheet->media_dir() + kKey}, sheet->attachments());
    EXPECT_EQ(sheet->media_dir() + kKey, wm_Attachments::shared_attachments()->get_external_file(kKey));
    sheet->add_attachment_by_key("../../escape.png"); // not a key: refused
    EXPECT_EQ(1, sheet->attachments().size());

    replace_all(sheet, "Pic ![img:" + kKey + "]");
    ASSERT_EQ(true, sheet->content().contains(kKey)) << sheet->content().toStdString();
    sheet->save_for_close();
    EXPECT_EQ(QStringList({"media/" + kKey, "lumra_sheet.db"}), archive_entries(file));

    replace_all(sheet, "No picture");
    sheet->save_for_close();
    EXPECT_EQ(QStringList({"lumra_sheet.db"}), archive_entries(file));
    EXPECT_EQ(QString("No picture"), archive_content(file));

    // Opened again, the archive's image is unpacked and registered.
    replace_all(sheet, "Again ![img:" + kKey + "]");
    sheet->save_for_close();
    sheet.reset();
    lumra_test::drain_events();
    EXPECT_EQ(QString(), wm_Attachments::shared_attachments()->get_external_file(kKey));
    const wm_SheetList list = list_folder();
    ASSERT_EQ(1, list.size());
    auto again = std::dynamic_pointer_cast<wm_ExternalSheet>(list.first());
    again->generate_content(); // opened: unpacked now
    EXPECT_EQ(QStringList{again->media_dir() + kKey}, again->attachments());
    EXPECT_EQ(QByteArray("png bytes"), read_all(again->media_dir() + kKey));
}

TEST_F(ExternalSheetTest, FavouriteAndCaretAreKeptNowhereButInTheObject)
{
    const QString file = folder + "c.lumra";
    auto sheet = open_single("c.lumra", "Keep");
    ASSERT_TRUE(sheet);
    const QByteArray before = read_all(file);
    const auto count_rows = [] { return wm_DBCore::shared_db()->query_sql("SELECT count(*) FROM sheets"); };
    const wm_Rows rows_before = count_rows();

    sheet->set_fav(true);
    sheet->set_pin(true);
    sheet->save_pos(3, 42.0);
    sheet->set_used_ai();
    EXPECT_EQ(true, sheet->fav());
    EXPECT_EQ(qint64(3), sheet->pos());
    EXPECT_EQ(rows_before, count_rows());
    EXPECT_EQ(wm_Rows{},
              wm_DBCore::shared_db()->query_sql("SELECT guid FROM sheets WHERE guid = ?", {sheet->guid()}));
    EXPECT_EQ(false, sheet->need_sync());
    EXPECT_EQ(false, sheet->sync_pending());
    EXPECT_EQ(before, read_all(file));

    // A new object of the file starts without them.
    sheet.reset();
    lumra_test::drain_events();
    const wm_SheetList list = list_folder();
    ASSERT_EQ(1, list.size());
    EXPECT_EQ(false, list.first()->fav());
    EXPECT_EQ(qint64(0), list.first()->pos());
}

TEST_F(ExternalSheetTest, AFailedPackingKeepsTheUnpackedFolderAndIsRetriedAtClose)
{
    const QString file = folder + "d.lumra";
    auto sheet = open_single("d.lumra", "Safe");
    ASSERT_TRUE(sheet);
    const QByteArray before = read_all(file);
    Counter failed(WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION);

    // The text names an image the media folder lacks: packing cannot succeed.
    replace_all(sheet, "Edit ![img:" + kKey + "]");
    sheet->save_for_close();
    EXPECT_EQ(1, failed.count);
    EXPECT_EQ(true, sheet->need_sync());
    EXPECT_EQ(before, read_all(file));
    EXPECT_EQ(false, writable(file));
    EXPECT_EQ(false, lockable(file));

    // Closing again retries; once the image is there it is packed.
    sheet->save_for_close();
    EXPECT_EQ(2, failed.count);
    {
        QFile f(sheet->media_dir() + kKey);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("late");
    }
    sheet->save_for_close();
    EXPECT_EQ(2, failed.count);
    EXPECT_EQ(false, sheet->need_sync());
    EXPECT_EQ(QString("Edit ![img:" + kKey + "]"), archive_content(file));

    // Released while the packing fails: the unpacked folder, the only copy of
    // the edit, is moved aside where no clearing of ended runs removes it;
    // the archive is given back untouched.
    replace_all(sheet, "Lost? ![img:ffffffffffffffffffffffffffffffff.png]");
    const QByteArray packed = read_all(file);
    const QString temp = kept_place(sheet->temp_dir());
    sheet.reset();
    lumra_test::drain_events();
    EXPECT_EQ(3, failed.count);
    EXPECT_EQ(true, QFileInfo::exists(temp + "lumra_sheet.db"));
    const auto rows =
        wm_DBCore::query_sql("SELECT content FROM sheet", {}, temp + "lumra_sheet.db", QString());
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(QString("Lost? ![img:ffffffffffffffffffffffffffffffff.png]"), rows->first().value(0));
    EXPECT_EQ(packed, read_all(file));
    EXPECT_EQ(true, writable(file));
    QDir(temp).removeRecursively();
}

TEST_F(ExternalSheetTest, QuittingPacksPendingEditsAndLeavesTheFileWritable)
{
    const QString file = folder + "q.lumra";
    auto sheet = open_single("q.lumra", "Bye");
    ASSERT_TRUE(sheet);
    type(sheet, 3, "!");
    wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION);
    EXPECT_EQ(QString("Bye!"), archive_content(file));
    EXPECT_EQ(true, writable(file));
    EXPECT_EQ(true, lockable(file));
    // The editor's own save on the same notification still reaches the file,
    // and leaves it writable.
    type(sheet, 4, "?");
    sheet->save_for_close();
    EXPECT_EQ(QString("Bye!?"), archive_content(file));
    EXPECT_EQ(true, writable(file));
    EXPECT_EQ(false, wm_FileGuard::is_protected(file));
}

TEST_F(ExternalSheetTest, ListingTakesArchivesOnlySortsByTheFolderAndLeavesOutBrokenFiles)
{
    make_archive("b.lumra", "beta", 100, 300);
    make_archive("A.LUMRA", "alpha", 200, 200);
    make_archive("c.Lumra", "", 300, 100);
    {
        QFile broken(folder + "broken.lumra");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("NC but nothing more");
    }
    {
        QFile other(folder + "notes.txt");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("x");
    }
    QDir().mkpath(folder + "sub.lumra");

    struct Case
    {
        qint64 sort_type;
        QStringList order;
    };
    const Case cases[] = {
        {0, {"alpha", "beta", ""}}, // listing order (by name)
        {1, {"", "alpha", "beta"}}, // text
        {2, {"beta", "alpha", ""}}, // modification, newest first
        {3, {"", "alpha", "beta"}}, // creation, newest first
    };
    for (const Case &c : cases) {
        wm_DBExternalFolders::shared_db()->update_external_folder_sort_type(folder, c.sort_type);
        qint64 st = -1;
        const wm_SheetList list = list_folder(&st);
        EXPECT_EQ(c.sort_type, st);
        QStringList contents;
        for (const wm_SheetPtr &s : list)
            contents << s->content();
        EXPECT_EQ(c.order, contents) << c.sort_type;
    }
    // A folder without its row lists nothing.
    qint64 st = -1;
    QString cur = "x";
    EXPECT_EQ(0, wm_Sheets::load_external_sheets(tmp.path() + "/elsewhere/", {}, &st, &cur).size());
    EXPECT_EQ(qint64(0), st);
    EXPECT_EQ(QString(), cur);
}

TEST_F(ExternalSheetTest, AReloadOfTheSameFolderReusesTheOpenObjects)
{
    const QString file = make_archive("r.lumra", "Reuse");
    wm_DBExternalFolders::shared_db()->update_external_folder_cur_sheet(folder, "ext:" + file);
    wm_Sheets sheets;
    QObject owner;
    QList<QVariantMap> refreshed;
    wm_NotificationCenter::shared_center()->add_observer(
        &owner, WM_SHEETS_REFRESHED_NOTIFICATION,
        [&](const wm_Notification &n) { refreshed.append(n.user_info); });
    auto open = [&] {
        const qsizetype n = refreshed.size();
        sheets.open_groups({"ext:" + folder}, false);
        return lumra_test::wait_until([&] { return refreshed.size() > n; });
    };

    ASSERT_TRUE(open());
    ASSERT_EQ(1, sheets.get_sheet_list().size());
    EXPECT_EQ(QString("ext:") + file, refreshed.last().value("select").toString());
    const wm_SheetPtr first = sheets.get_sheet_list().first();
    const QString temp = std::dynamic_pointer_cast<wm_ExternalSheet>(first)->temp_dir();
    const QStringList unpacked = QDir(QFileInfo(temp).dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    ASSERT_TRUE(open());
    ASSERT_EQ(1, sheets.get_sheet_list().size());
    EXPECT_EQ(first.get(), sheets.get_sheet_list().first().get());
    EXPECT_EQ(unpacked, QDir(QFileInfo(temp).dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    EXPECT_EQ(first.get(), sheets.sheet_by_guid("ext:" + file).get());

    // Exports find the open sheet by its guid.
    const QString copy = tmp.path() + "/copy.lumra";
    EXPECT_EQ(true, wm_LumraFile::export_single_sheet("ext:" + file, copy));
    EXPECT_EQ(QString("Reuse"), archive_content(copy));

    // Still held by someone else (the editor) after the list moved on: a
    // later listing takes the same object instead of unpacking again.
    sheets.open_groups({}, false);
    ASSERT_TRUE(lumra_test::wait_until([&] { return sheets.get_sheet_list().isEmpty(); }));
    ASSERT_TRUE(open());
    EXPECT_EQ(first.get(), sheets.get_sheet_list().first().get());
}

TEST_F(ExternalSheetTest, AReloadDuringAnEditLeavesTheShownObjectAloneAndSortsByWhatWasSaved)
{
    make_archive("a.lumra", "b text");
    make_archive("z.lumra", "c");
    wm_DBExternalFolders::shared_db()->update_external_folder_sort_type(folder, 1);
    wm_Sheets sheets;
    auto reload = [&] {
        sheets.open_groups({"ext:" + folder}, false);
        sheets.wait_for_loads();
        lumra_test::drain_events();
    };
    reload();
    ASSERT_EQ(2, sheets.get_sheet_list().size());
    auto a = std::dynamic_pointer_cast<wm_ExternalSheet>(sheets.get_sheet_list().first());
    ASSERT_TRUE(a);
    EXPECT_EQ(QString("b text"), a->content());
    a->generate_content();
    const auto storage = a->text_storage();
    type(a, 0, "zz");

    // The list queue sorts by the text as last saved ("b text" < "c"), not
    // by the edit in progress, and hands back the very object untouched.
    reload();
    ASSERT_EQ(2, sheets.get_sheet_list().size());
    EXPECT_EQ(a.get(), sheets.get_sheet_list().first().get());
    EXPECT_EQ(QString("zzb text"), a->content());
    EXPECT_EQ(true, a->modified());
    EXPECT_EQ(true, a->save_pending());
    EXPECT_EQ(storage.get(), a->text_storage().get());

    // Once saved, the next listing sorts it after "c".
    a->save_for_close();
    reload();
    EXPECT_EQ(a.get(), sheets.get_sheet_list().last().get());
    EXPECT_EQ(QString("zzb text"), archive_content(folder + "a.lumra"));
}

TEST_F(ExternalSheetTest, ANewListingWaitsForAnObjectBeingReleasedToPackItsLastEdit)
{
    const QString file = folder + "w.lumra";
    auto sheet = open_single("w.lumra", "Old");
    ASSERT_TRUE(sheet);
    type(sheet, 3, " and new");
    // The last holder lets go on a background queue: the object is destroyed
    // later, on the GUI thread, and packs its edit then.
    std::thread([s = std::move(sheet)]() mutable { s.reset(); }).join();

    std::atomic<bool> done{false};
    QString seen;
    std::thread lister([&] {
        const bool found = wm_ExternalSheet::open_sheet_of_file(file) != nullptr;
        seen = found ? QStringLiteral("<still open>") : archive_content(file);
        done = true;
    });
    ASSERT_TRUE(lumra_test::wait_until([&] { return done.load(); }));
    lister.join();
    EXPECT_EQ(QString("Old and new"), seen);
}

// Listing an external folder unpacked every archive into a new temporary
// folder, and nothing removed those of sheets never released: three 1 MB
// archives left 3 GB behind per start. The list reads each archive's text
// and times without unpacking it; a sheet is unpacked when it is opened,
// once, and its folder goes when it is released.
TEST_F(ExternalSheetTest, ListingUnpacksNothingAndOpeningUnpacksOnlyThatSheet)
{
    // An archive with a picture.
    {
        auto sheet = open_single("p.lumra", "Pic");
        ASSERT_TRUE(sheet);
        QFile f(sheet->media_dir() + kKey);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png bytes");
        f.close();
        replace_all(sheet, "Pic ![img:" + kKey + "]");
        sheet->save_for_close();
    }
    lumra_test::drain_events();
    ASSERT_EQ(QStringList(), unpacked_folders());
    make_archive("a.lumra", "alpha", 100, 300);
    make_archive("b.lumra", "beta", 200, 400);

    wm_DBExternalFolders::shared_db()->update_external_folder_sort_type(folder, 3);
    wm_SheetList list = list_folder();
    ASSERT_EQ(3, list.size());
    EXPECT_EQ(QStringList(), unpacked_folders()) << "listing unpacked";
    // What the list needs came from the light read: text, times, order.
    auto b = std::dynamic_pointer_cast<wm_ExternalSheet>(list.at(1));
    auto a = std::dynamic_pointer_cast<wm_ExternalSheet>(list.at(2));
    auto p = std::dynamic_pointer_cast<wm_ExternalSheet>(list.at(0));
    ASSERT_TRUE(a && b && p);
    EXPECT_EQ(QString("alpha"), a->content());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(100), a->create_time());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(400), b->update_time());
    EXPECT_EQ(true, a->content_ready());
    EXPECT_EQ(QString(), wm_Attachments::shared_attachments()->get_external_file(kKey));

    // Opening one unpacks it alone, with its picture registered.
    p->generate_content();
    ASSERT_EQ(1, unpacked_folders().size());
    EXPECT_EQ(p->temp_dir(), wm_ExternalSheet::work_root() + unpacked_folders().first() + "/");
    EXPECT_EQ(p->media_dir() + kKey, wm_Attachments::shared_attachments()->get_external_file(kKey));
    EXPECT_EQ(QByteArray("png bytes"), read_all(p->media_dir() + kKey));
    p->generate_content();
    EXPECT_EQ(1, unpacked_folders().size()) << "unpacked once";

    // Edits of a sheet opened this way reach its archive.
    a->generate_content();
    type(a, 5, "!");
    a->save_for_close();
    EXPECT_EQ(QString("alpha!"), archive_content(folder + "a.lumra"));
    EXPECT_EQ(2, unpacked_folders().size());

    list.clear();
    p.reset();
    a.reset();
    lumra_test::drain_events();
    EXPECT_EQ(QStringList(), unpacked_folders());
    EXPECT_EQ(QString(), wm_Attachments::shared_attachments()->get_external_file(kKey));
}

// The unpacked folders of a run that ended without quitting were never
// removed, and each start unpacked again under new names. A start removes
// the folders of runs whose lock is free (a crashed run's too, and folders
// without a lock file), leaving living runs and kept edits alone; at quit
// the folders of sheets still alive go, an edit that cannot be packed moved
// aside.
TEST_F(ExternalSheetTest, EndedRunsAreClearedAtStartAndOpenSheetsAtQuit)
{
    QTemporaryDir parent_dir;
    const QString parent = parent_dir.path() + "/";
    const auto make = [&](const QString &name) {
        ASSERT_TRUE(QDir().mkpath(parent + name + "/sheet/media"));
        QFile f(parent + name + "/sheet/lumra_sheet.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'd'));
    };
    make("ended");
    ASSERT_TRUE(QFile(parent + "ended.lock").open(QIODevice::WriteOnly));
    make("no-lock");
    make("living");
    const int living = wm_PrivateFiles::take_lock(parent + "living.lock");
    ASSERT_GE(living, 0);
    make("kept-edit");
    // A link among them is removed as a link, never followed.
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.path() + "/own.txt").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(outside.path(), parent + "linked"));

    EXPECT_EQ(3, wm_ExternalSheet::remove_ended_runs(parent));
    EXPECT_EQ(QStringList({"kept-edit", "living", "living.lock"}),
              QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name));
    EXPECT_EQ(true, QFileInfo::exists(outside.path() + "/own.txt"));
    ::close(living);
    EXPECT_EQ(1, wm_ExternalSheet::remove_ended_runs(parent)) << "a run's lock ends with it";

    // At quit.
    make_archive("clean.lumra", "Clean");
    make_archive("stuck.lumra", "Stuck");
    wm_SheetList list = list_folder();
    ASSERT_EQ(2, list.size());
    auto clean = std::dynamic_pointer_cast<wm_ExternalSheet>(list.at(0));
    auto stuck = std::dynamic_pointer_cast<wm_ExternalSheet>(list.at(1));
    ASSERT_TRUE(clean && stuck);
    clean->generate_content();
    stuck->generate_content();
    replace_all(stuck, "Stuck ![img:ffffffffffffffffffffffffffffffff.png]");
    const QString kept = kept_place(stuck->temp_dir());
    ASSERT_EQ(2, unpacked_folders().size());
    wm_ExternalSheet::remove_work_folders_at_quit();
    EXPECT_EQ(QStringList(), unpacked_folders());
    const auto rows = wm_DBCore::query_sql("SELECT content FROM sheet", {}, kept + "lumra_sheet.db", QString());
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(QString("Stuck ![img:ffffffffffffffffffffffffffffffff.png]"), rows->first().value(0));
    EXPECT_EQ(QString("Clean"), archive_content(folder + "clean.lumra"));
    list.clear();
    clean.reset();
    stuck.reset();
    lumra_test::drain_events();
    QDir(kept).removeRecursively();
}

// Listing inflated every entry of every archive, pictures too. A sheet
// with a large picture is listed from its database alone: the picture is
// inflated when the sheet is opened. The address space is capped below the
// picture's size, so listing it whole fails here.
TEST_F(ExternalSheetTest, ASheetsPicturesAreNotInflatedToListIt)
{
    const QString made = make_archive("src.lumra", "Big ![img:" + kKey + "]");
    QByteArray zip = read_all(made);
    QFile::remove(made);
    zip[0] = 'P';
    zip[1] = 'K';
    const auto db = wm_Zip::read_entry(zip, "lumra_sheet.db", wm_LumraFile::archive_password());
    ASSERT_TRUE(db.has_value());
    constexpr quint64 kPicture = quint64(200) << 20;
    QByteArray nc = crafted_zip::zip({crafted_zip::stored("lumra_sheet.db", *db),
                                      crafted_zip::zeros(("media/" + kKey).toUtf8(), kPicture, kPicture)});
    nc[0] = 'N';
    nc[1] = 'C';
    {
        QFile f(folder + "big.lumra");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(nc);
    }
    wm_SheetList list;
    {
        crafted_zip::AddressSpaceCap cap(quint64(96) << 20);
        list = list_folder();
    }
    ASSERT_EQ(1, list.size());
    EXPECT_EQ(QString("Big ![img:" + kKey + "]"), list.first()->content());
    EXPECT_EQ(QStringList(), unpacked_folders());
    auto sheet = std::dynamic_pointer_cast<wm_ExternalSheet>(list.first());
    list.clear();
    sheet->generate_content();
    EXPECT_EQ(qint64(kPicture), QFileInfo(sheet->media_dir() + kKey).size());
}
