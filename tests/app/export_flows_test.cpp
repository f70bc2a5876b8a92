// The rules of the export and import flows on the running application
// (the user's paths themselves are journeys): progress and cancel, merged
// and per-sheet files, group trees with locked and oddly named groups,
// failures counted over every task, archives already in the library, and
// imports into external folders. The desktop's dialogs are answered through
// the main view's panels; what is shown in the file manager is recorded.

#include "app/wm_main_view.h"
#include "browser/wm_group_export_panel.h"
#include "browser/wm_groups_view.h"
#include "export/wm_import.h"
#include "platform/wm_reveal.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "running_app.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace lumra_test;

namespace {

struct Flows
{
    QString work, plans, secret, dots;
    std::unique_ptr<running_app::Running> app;
    QTemporaryDir out;
    QTemporaryDir renders;
    QStringList revealed;
    QStringList proposed;

    // long_first: the first inbox sheet is made long enough that its PDF
    // takes well over the half second after which the progress shows, on
    // however fast a machine (three short sheets print in about 0.3 s).
    explicit Flows(bool long_first = false)
    {
        app = std::make_unique<running_app::Running>(QString(), [this, long_first](wm_DB &db) {
            if (long_first) {
                QString text = QStringLiteral("# Harbour\n\n");
                for (int i = 0; i < 2000; ++i)
                    text += QStringLiteral("Fog over the water and boats going out, paragraph %1, with the tide "
                                           "turning and gulls over the quay until the light comes on.\n\n")
                                .arg(i);
                for (const auto &row : db.query_sql(QStringLiteral("SELECT guid FROM sheets")))
                    if (db.get_content_of_sheet(row.value(0)).startsWith(QStringLiteral("# Harbour")))
                        db.update_sheet_content(row.value(0), text, QDateTime::currentDateTime());
            }
            work = db.new_group(QStringLiteral("Work"), QString(), QString(), 1, 0);
            plans = db.new_group(QStringLiteral("Plans"), QString(), work, 1, 0);
            secret = db.new_group(QStringLiteral("Secret"), QString(), work, 2, 0);
            dots = db.new_group(QStringLiteral(".."), QString(), plans, 1, 0);
            db.query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {secret});
            db.new_sheet_with_group(work, 1, QStringLiteral("# Report\n\nnumbers"), false, 1700000100, 1700000100);
            db.new_sheet_with_group(work, 2, QStringLiteral("# Report\n\nagain"), false, 1700000200, 1700000200);
            db.new_sheet_with_group(plans, 1, QStringLiteral("# Plan\n\nsteps"), false, 1700000300, 1700000300);
            db.new_sheet_with_group(secret, 1, QStringLiteral("# Hidden\n\nno"), false, 1700000400, 1700000400);
            db.new_sheet_with_group(dots, 1, QStringLiteral("# Up\n\nhigh"), false, 1700000500, 1700000500);
            // A new group is selected as it is made: the inbox is shown at start.
            db.deselect_all_groups();
            db.update_group_selected(true, QStringLiteral("0"));
        });
        wm_Reveal::set_handler([this](const QString &kind, const QString &path) { revealed << kind + ':' + path; });
        view()->set_save_panel([this](QWidget *, const QString &name) {
            proposed << name;
            return out.filePath(name);
        });
        view()->set_folder_panel([this](QWidget *) { return out.path(); });
    }
    ~Flows() { wm_Reveal::set_handler({}); }

    wm_MainView *view() const { return app->window()->findChild<wm_MainView *>(); }
    QMessageBox *alert(const QString &name) const
    {
        for (QMessageBox *box : app->window()->findChildren<QMessageBox *>(name))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    QStringList files(const QString &sub = QString()) const
    {
        QDir d(out.filePath(sub));
        return d.entryList(QDir::Files, QDir::Name);
    }
    QString read(const QString &name) const
    {
        QFile f(out.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void close(QMessageBox *box)
    {
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        drain_events();
    }
};

} // namespace

// Several sheets, one file each, with the progress shown while it lasts;
// then one alert, and the folder shown.
TEST(ExportFlows, SeveralSheetsToAFolderWithProgress)
{
    Flows f(true);
    wm_Options::shared_options()->set_export_multiple_to_single(false);
    f.app->select(f.app->sheets);
    f.app->choose(QStringLiteral("export_to_pdf"));
    ASSERT_TRUE(wait_until([&] { return f.view()->export_progress() && f.view()->export_progress()->isVisible(); }, 20000));
    EXPECT_TRUE(f.view()->export_progress()->labelText().endsWith(QStringLiteral(" / 3")));
    save_render(f.view()->export_progress(), f.renders.path(), QStringLiteral("export_progress.png"));
    ASSERT_TRUE(wait_until([&] { return f.alert(QStringLiteral("export_result")); }, 120000));
    EXPECT_EQ(f.alert(QStringLiteral("export_result"))->text(), wm_localized(QStringLiteral("export_done")));
    save_render(f.alert(QStringLiteral("export_result")), f.renders.path(), QStringLiteral("export_done.png"));
    EXPECT_EQ(f.files(), QStringList({"Harbour.pdf", "Lighthouse.pdf", "Shopping.pdf"}));
    EXPECT_TRUE(f.revealed.contains("folder:" + f.out.path()));
    f.close(f.alert(QStringLiteral("export_result")));
    wm_Options::shared_options()->set_export_multiple_to_single(true);
}

TEST(ExportFlows, CancelEndsAfterTheSheetBeingWritten)
{
    Flows f;
    wm_Options::shared_options()->set_export_multiple_to_single(false);
    f.app->select(f.app->sheets);
    f.app->choose(QStringLiteral("export_to_pdf"));
    // Cancelled while the first sheet is being written: that one is finished.
    ASSERT_TRUE(wait_until([&] { return f.view()->export_progress() != nullptr; }, 20000));
    QPushButton *cancel = f.view()->export_progress()->findChild<QPushButton *>();
    ASSERT_NE(nullptr, cancel);
    cancel->click();
    ASSERT_TRUE(wait_until([&] { return f.alert(QStringLiteral("export_result")); }, 60000));
    EXPECT_EQ(f.files(), QStringList({"Harbour.pdf"}));
    EXPECT_EQ(f.view()->export_tasks_count(), 0);
    wm_Options::shared_options()->set_export_multiple_to_single(true);
}

TEST(ExportFlows, SeveralSheetsMergedIntoOneFile)
{
    Flows f;
    f.app->select(f.app->sheets);
    f.app->choose(QStringLiteral("export_to_txt"));
    ASSERT_TRUE(wait_until([&] { return !f.revealed.isEmpty(); }, 20000));
    EXPECT_EQ(f.proposed, QStringList({"Harbour.txt"}));
    const QString text = f.read(QStringLiteral("Harbour.txt"));
    EXPECT_TRUE(text.contains(QStringLiteral("Harbour")) && text.contains(QStringLiteral("Mara")) &&
                text.contains(QStringLiteral("bread")))
        << text.toStdString();
}

// File > Export Groups > Markdown on Work with its sub-groups: Work's
// sheets in the chosen folder, each sub-group a folder of its own, the
// locked one left out, ".." a folder with a harmless name; two sheets of one
// title both kept.
TEST(ExportFlows, GroupTreeToFolders)
{
    Flows f;
    auto *groups = f.app->window()->findChild<wm_GroupsView *>();
    ASSERT_NE(nullptr, groups);
    ASSERT_TRUE(wait_until([&] { return wm_Groups::shared_groups()->get_group_by_guid(f.work) != nullptr; }));
    groups->select_guids({f.work});
    drain_events();
    f.app->choose(QStringLiteral("export_group_to_md"));
    wm_GroupExportPanel *panel = nullptr;
    ASSERT_TRUE(wait_until([&] {
        panel = f.app->window()->findChild<wm_GroupExportPanel *>();
        return panel && panel->isVisible();
    }));
    panel->set_directory(f.out.path());
    auto *scope = panel->findChild<QComboBox *>(QStringLiteral("scope_popup"));
    ASSERT_NE(nullptr, scope);
    scope->setCurrentIndex(1);
    auto *single = panel->findChild<QCheckBox *>(QStringLiteral("export_group_to_single_btn"));
    ASSERT_NE(nullptr, single);
    single->setChecked(false);
    save_render(panel, f.renders.path(), QStringLiteral("group_export_panel.png"));
    panel->export_button()->click();
    ASSERT_TRUE(wait_until([&] { return f.alert(QStringLiteral("export_result")); }, 60000));
    EXPECT_EQ(f.files(), QStringList({"Report 2.md", "Report.md"}));
    EXPECT_EQ(f.files(QStringLiteral("Plans")), QStringList({"Plan.md"}));
    EXPECT_EQ(f.files(QStringLiteral("Plans/Untitled")), QStringList({"Up.md"}));
    EXPECT_FALSE(QDir(f.out.filePath(QStringLiteral("Secret"))).exists());
    wm_Options::shared_options()->set_export_multiple_to_single(true);
}

// A sheet that cannot be written is never a silent success: in every format
// the export ends with an alert that says what failed, and the other group
// is still written.
TEST(ExportFlows, GroupExportsAlertEveryWriteFailure)
{
    QString counted = wm_localized(QStringLiteral("export_done_with_failed"));
    counted.replace(QStringLiteral("%@"), QStringLiteral("1"));
    const QString listed = wm_localized(QStringLiteral("export_sheets_failed")) + QStringLiteral("\n\n[Plan]");
    const struct
    {
        const char *format;
        QString alert;
    } cases[] = {{"md", counted}, {"docx", counted}, {"lumra", listed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        Flows f;
        wm_Options::shared_options()->set_export_multiple_to_single(false);
        // A file where the Plans folder should go: its sheet cannot be written.
        QFile blocker(f.out.filePath(QStringLiteral("Plans")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const wm_GroupList both = {wm_Groups::shared_groups()->get_group_by_guid(f.plans),
                                   wm_Groups::shared_groups()->get_group_by_guid(QStringLiteral("0"))};
        f.view()->library_view_export_groups(both, false, f.out.path(), QString::fromLatin1(c.format));
        QMessageBox *alert = nullptr;
        ASSERT_TRUE(wait_until([&] { return (alert = f.alert(QStringLiteral("export_result"))) != nullptr; }, 60000));
        EXPECT_EQ(alert->text(), c.alert);
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        const QStringList folders = QDir(f.out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(f.files(folders.first()).size(), 3);
        f.close(alert);
        wm_Options::shared_options()->set_export_multiple_to_single(true);
    }
}

TEST(ExportFlows, GroupsAsArchives)
{
    Flows f;
    f.view()->library_view_export_groups({wm_Groups::shared_groups()->get_group_by_guid(f.work)}, true, f.out.path(),
                                         QStringLiteral("lumra"));
    ASSERT_TRUE(wait_until([&] { return f.revealed.contains("folder:" + f.out.path()); }, 30000));
    EXPECT_EQ(f.files(), QStringList({"Report 2.lumra", "Report.lumra"}));
    EXPECT_EQ(f.files(QStringLiteral("Plans")), QStringList({"Plan.lumra"}));
    EXPECT_EQ(0, f.view()->export_tasks_count());
}

// Archives already in the library ask first; "apply to all" with Import as a
// Copy copies the rest without asking; a text file dropped with them is
// imported beside them while the archives keep their times.
TEST(ImportFlows, DuplicatesAskOnceForAll)
{
    Flows f;
    QStringList archives;
    for (const QString &guid : f.app->sheets) {
        const QString path = f.out.filePath(guid + QStringLiteral(".lumra"));
        ASSERT_TRUE(wm_LumraFile::export_single_sheet(guid, path));
        archives << path;
    }
    const QString txt = f.out.filePath(QStringLiteral("plain.txt"));
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("plain *text*");
    t.close();
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &a : archives)
        urls << QUrl::fromLocalFile(a);
    urls << QUrl::fromLocalFile(txt);
    mime.setUrls(urls);
    auto *groups = f.app->window()->findChild<wm_GroupsView *>();
    ASSERT_TRUE(groups->accept_drop(&mime, wm_Groups::shared_groups()->get_group_by_guid(QStringLiteral("0")), -1));

    QMessageBox *first = nullptr;
    ASSERT_TRUE(wait_until([&] { return (first = f.alert(QStringLiteral("import_duplicate"))) != nullptr; }, 20000));
    EXPECT_EQ(first->text(), wm_localized(QStringLiteral("import_dup")).replace(QStringLiteral("%@"),
                                                                               QFileInfo(archives[0]).fileName()));
    ASSERT_NE(nullptr, first->checkBox());
    save_render(first, f.renders.path(), QStringLiteral("import_duplicate.png"));
    first->checkBox()->setChecked(true);
    first->findChild<QPushButton *>(QStringLiteral("import_copy"))->click();
    ASSERT_TRUE(wait_until(
        [&] {
            return wm_DBSheets::shared_db()->load_sheets_of_group(QStringLiteral("0"), 0, true).size() == 7;
        },
        20000));
    drain_events();
    EXPECT_EQ(nullptr, f.alert(QStringLiteral("import_duplicate")));
    // The copies carry the archives' creation times.
    const qint64 original =
        wm_DBSheets::shared_db()->get_single_sheet(f.app->sheets[0])->create_time.toSecsSinceEpoch();
    int kept_times = 0;
    for (const wm_SheetRecord &s :
         wm_DBSheets::shared_db()->load_sheets_of_group(QStringLiteral("0"), 0, true))
        if (s.content.startsWith(QStringLiteral("# Harbour")) && s.create_time.toSecsSinceEpoch() == original)
            ++kept_times;
    EXPECT_EQ(kept_times, 2);
}

TEST(ImportFlows, SkipForAllImportsNoneAndStoresNoImage)
{
    Flows f;
    QStringList archives;
    for (const QString &guid : f.app->sheets) {
        const QString path = f.out.filePath(guid + QStringLiteral(".lumra"));
        ASSERT_TRUE(wm_LumraFile::export_single_sheet(guid, path));
        archives << path;
    }
    QList<QUrl> urls;
    for (const QString &a : archives)
        urls << QUrl::fromLocalFile(a);
    f.view()->set_open_panel([&](QWidget *, const QStringList &) { return urls; });
    f.app->choose(QStringLiteral("import_from_lumra"));
    QMessageBox *first = nullptr;
    ASSERT_TRUE(wait_until([&] { return (first = f.alert(QStringLiteral("import_duplicate"))) != nullptr; }, 20000));
    first->checkBox()->setChecked(true);
    first->findChild<QPushButton *>(QStringLiteral("import_skip"))->click();
    drain_events();
    EXPECT_EQ(nullptr, f.alert(QStringLiteral("import_duplicate")));
    EXPECT_EQ(wm_DBSheets::shared_db()->load_sheets_of_group(QStringLiteral("0"), 0, true).size(), 3);
}

// Into an external folder, an archive is copied under its own name and a
// Markdown file written as a new archive named by the time; the last one is
// selected.
TEST(ImportFlows, IntoAnExternalFolder)
{
    Flows f;
    QTemporaryDir folder;
    ASSERT_TRUE(wm_Groups::shared_groups()->add_external_folder(folder.path() + QLatin1Char('/')));
    const QString ext = QStringLiteral("ext:") + folder.path() + QLatin1Char('/');
    ASSERT_TRUE(wait_until([&] { return wm_Groups::shared_groups()->get_group_by_guid(ext) != nullptr; }));
    const QString archive = f.out.filePath(QStringLiteral("Kept.lumra"));
    ASSERT_TRUE(wm_LumraFile::export_single_sheet(f.app->sheets[0], archive));
    const QString md = f.out.filePath(QStringLiteral("new.md"));
    QFile file(md);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# From Markdown ![x](pic.png)");
    file.close();
    f.view()->import_from_lumra_sheets({QUrl::fromLocalFile(archive), QUrl::fromLocalFile(md)}, ext, -1);
    ASSERT_TRUE(wait_until([&] { return QDir(folder.path()).entryList(QDir::Files).size() == 2; }, 20000));
    const QStringList written = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(written.contains(QStringLiteral("Kept.lumra")));
    QString made;
    for (const QString &name : written)
        if (name != QLatin1String("Kept.lumra"))
            made = name;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.lumra$")).match(made).hasMatch())
        << made.toStdString();
    const wm_LumraExtractResult r = wm_LumraFile::extract_sheet_from(folder.filePath(made), f.out.filePath(QStringLiteral("x")));
    EXPECT_EQ(r.content, QStringLiteral("# From Markdown "));
}

// Files an import cannot take are listed afterwards, one alert for each
// reason, whether they go to the library or into an external folder; the
// good ones are imported all the same.
TEST(ImportFlows, FilesThatCannotBeReadAreListed)
{
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external folder" : "library");
        Flows f;
        QTemporaryDir folder;
        QString to_group = QStringLiteral("0");
        if (external) {
            ASSERT_TRUE(wm_Groups::shared_groups()->add_external_folder(folder.path() + QLatin1Char('/')));
            to_group = QStringLiteral("ext:") + folder.path() + QLatin1Char('/');
            ASSERT_TRUE(wait_until([&] { return wm_Groups::shared_groups()->get_group_by_guid(to_group) != nullptr; }));
        }
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile file(f.out.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            return QUrl::fromLocalFile(file.fileName());
        };
        QList<QUrl> urls = {write(QStringLiteral("good.md"), "# Good\n\ntext"), write(QStringLiteral("empty.txt"), ""),
                            // Not text in any encoding (a text in a legacy one is read).
                            write(QStringLiteral("binary.txt"), QByteArray("ab\0\x01\x9c", 5)),
                            // Nothing but control characters: it made an empty sheet.
                            write(QStringLiteral("controls.md"), QByteArray("\x01\x02\n\x1b\x07\n")),
                            write(QStringLiteral("huge.md"), ""),
                            // More lines than a sheet holds, in a few megabytes.
                            write(QStringLiteral("lines.txt"), QByteArray("w\n").repeated(int(wm_Import::kMaxLines)))};
        // Past the bound of a sheet (sparse: the disk holds none of it).
        ASSERT_TRUE(QFile::resize(f.out.filePath(QStringLiteral("huge.md")), wm_Import::kMaxFileBytes + 1));
        ASSERT_TRUE(QDir(f.out.path()).mkdir(QStringLiteral("folder.md")));
        urls << QUrl::fromLocalFile(f.out.filePath(QStringLiteral("folder.md")));
        if (!external)
            urls << write(QStringLiteral("damaged.lumra"), "not an archive");
        f.view()->import_from_lumra_sheets(urls, to_group, -1);
        QStringList unreadable = {"empty.txt", "folder.md"};
        if (!external)
            unreadable << "damaged.lumra";
        const struct
        {
            const char *key;
            QStringList names;
        } lists[] = {{"import_unreadable", unreadable},
                     {"import_not_text", {"binary.txt", "controls.md"}},
                     {"import_too_large", {"huge.md"}},
                     {"import_too_many_lines", {"lines.txt"}}};
        for (const auto &l : lists) {
            SCOPED_TRACE(l.key);
            QMessageBox *alert = nullptr;
            ASSERT_TRUE(wait_until([&] { return (alert = f.alert(QLatin1String(l.key))) != nullptr; }, 20000));
            QStringList listed = alert->text().split(QLatin1Char('\n'));
            const QString reason = listed.takeFirst();
            listed.removeAll(QString());
            EXPECT_EQ(listed, l.names);
            EXPECT_FALSE(reason.isEmpty() || reason.contains(QStringLiteral("%@"))) << reason.toStdString();
            EXPECT_EQ(alert->icon(), QMessageBox::Critical);
            save_render(alert, f.renders.path(), QLatin1String(l.key) + QStringLiteral(".png"));
            f.close(alert);
        }
        if (external) {
            EXPECT_TRUE(wait_until([&] { return QDir(folder.path()).entryList(QDir::Files).size() == 1; }));
        } else {
            EXPECT_TRUE(wait_until([&] {
                for (const wm_SheetRecord &s :
                     wm_DBSheets::shared_db()->load_sheets_of_group(QStringLiteral("0"), 0, true))
                    if (s.content.startsWith(QStringLiteral("# Good")))
                        return true;
                return false;
            }));
        }
    }
}
