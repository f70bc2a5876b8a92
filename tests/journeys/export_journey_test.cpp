// Exporting and importing as a user does: File > Export on the shown sheet,
// Export on a card's menu, File > Export Groups, Export on a group's menu,
// File > Import, files
// dropped on a group and files handed to "lumra FILE…". The desktop's file
// dialogs are answered through the main view's panels; the file manager's
// showing of the result is recorded.

#include "journey.h"

#include "ai_journey_support.h"
#include "crafted_zip.h"
#include "file_opener.h"

#include "ai/wm_ai_import.h"
#include "ai/wm_ai_view_controller.h"
#include "app/wm_app_delegate.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view.h"
#include "browser/wm_group_export_panel.h"
#include "editor/wm_editor.h"
#include "editor/wm_overlay_buttons.h"
#include "export/wm_import.h"
#include "export/wm_import_txt.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_reveal.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "store/wm_options.h"
#include "ui/controls/wm_export_notice.h"

#include <poppler-qt6.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

QString read_text(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void write_text(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

class ExportJourney : public Journey
{
protected:
    void SetUp() override
    {
        Journey::SetUp();
        wm_Reveal::set_handler([this](const QString &kind, const QString &path) { revealed << kind + ':' + path; });
        answer_panels();
    }
    void TearDown() override
    {
        wm_Reveal::set_handler({});
        Journey::TearDown();
    }
    // The dialogs of the main view of this start answer with the out folder.
    void answer_panels()
    {
        wm_MainView *view = main_window()->findChild<wm_MainView *>();
        ASSERT_NE(nullptr, view);
        view->set_save_panel([this](QWidget *, const QString &name) {
            proposed << name;
            return out.filePath(name);
        });
        view->set_folder_panel([this](QWidget *) { return out.path(); });
        view->set_open_panel([this](QWidget *, const QStringList &) { return to_open; });
    }
    // md written as a file, brought in by File > Import > Markdown (its
    // sheet found by content_like, as SQL's LIKE reads it), shown, and taken
    // out by File > Export > Markdown into the out folder.
    void import_then_export_markdown(const QString &md, const QString &content_like)
    {
        const QString file = out.filePath(QStringLiteral("in.md"));
        write_text(file, md.toUtf8());
        to_open = {QUrl::fromLocalFile(file)};
        choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Markdown")});
        QString imported;
        ASSERT_TRUE(wait_until([&] {
            const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
                QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND content LIKE ?"), {content_like});
            imported = rows.value(0).value(0);
            return !imported.isEmpty();
        }, 20000));
        click_sheet(imported);
        ASSERT_TRUE(wait_until([&] { return shown_sheet() == imported; }));
        choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
        ASSERT_TRUE(wait_until([&] { return revealed.size() == 1; }, 20000));
    }
    // Sheets and groups put into the library as another device would, then
    // a new start that lists them.
    void restart_with(const std::function<void(wm_DB &)> &fill)
    {
        fill(*wm_DB::shared_db());
        restart();
        answer_panels();
    }
    // The group "Work" with a sheet "Report" and its sub-group "Plans" with a
    // sheet "Plan", in a new start.
    void restart_with_work_and_plans()
    {
        restart_with([](wm_DB &db) {
            const QString work = db.new_group(QStringLiteral("Work"), QString(), QString(), 1, 0);
            const QString plans = db.new_group(QStringLiteral("Plans"), QString(), work, 1, 0);
            db.new_sheet_with_group(work, 1, QStringLiteral("# Report\n\nnumbers"), false, 1700000100, 1700000100);
            db.new_sheet_with_group(plans, 1, QStringLiteral("# Plan\n\nsteps"), false, 1700000300, 1700000300);
        });
    }
    // In the open group export panel, types the out folder and clicks
    // Export (photographing the panel first when a name is given).
    void export_into_out(const QString &snapshot_name = QString())
    {
        wm_GroupExportPanel *panel = nullptr;
        ASSERT_TRUE(
            wait_until([&] { return (panel = main_window()->findChild<wm_GroupExportPanel *>()) && panel->isVisible(); }));
        click(panel->path_field());
        key(QKeySequence(Qt::CTRL | Qt::Key_A));
        type(out.path());
        if (!snapshot_name.isEmpty())
            snapshot(snapshot_name, panel);
        click(panel->export_button());
    }
    // The group of a stored sheet whose text starts with text ("" when none).
    static QString group_of_sheet_starting(const QString &text)
    {
        const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT folder, content FROM sheets WHERE need_sync >= 0"));
        for (const QStringList &r : rows)
            if (r.value(1).startsWith(text))
                return r.value(0);
        return QString();
    }

    QTemporaryDir out;
    QStringList revealed;
    QStringList proposed;
    QList<QUrl> to_open;
};

// File > Export > PDF writes the shown sheet, proposes its title and shows
// the file; another program reads the text back.
TEST_F(ExportJourney, TheShownSheetAsPdf)
{
    const QString sheet = new_sheet();
    type("Harbour report\nFog over the water");
    ASSERT_TRUE(wait_stored(QStringLiteral("Harbour report\nFog over the water"), sheet));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("PDF")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 60000)) << "the PDF was not written";
    EXPECT_EQ(QStringList({"Harbour report.pdf"}), proposed);
    const QString pdf = out.filePath(QStringLiteral("Harbour report.pdf"));
    EXPECT_EQ(QStringList({"item:" + pdf}), revealed);
    const auto doc = Poppler::Document::load(pdf);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->page(0)->text(QRectF()).contains(QStringLiteral("Fog over the water")));
}

// Regression: a PDF export of a long sheet froze the window for seconds and
// put a second window, the one the page is printed from, on the desktop.
// While it runs no new window may show and a 50 ms timer keeps ticking.
TEST_F(ExportJourney, APdfOfALongSheetLeavesTheWindowAnsweringAndShowsNoOtherWindow)
{
    const QString sheet = new_sheet();
    QStringList paras;
    for (int i = 1; i <= 300; ++i)
        paras << QStringLiteral("Paragraph %1 of the long log, with a few words more to fill its line.").arg(i);
    ASSERT_TRUE(paste_and_wait_stored(paras.join('\n'), 20000));
    settle();

    const QList<QWindow *> shown_before = [] {
        QList<QWindow *> r;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible())
                r << w;
        return r;
    }();
    QStringList shown_while;
    qint64 longest_gap = 0;
    QElapsedTimer since_tick;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_gap = std::max(longest_gap, since_tick.restart());
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && !shown_before.contains(w))
                shown_while << QStringLiteral("%1 %2x%3").arg(w->title()).arg(w->width()).arg(w->height());
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->testAttribute(Qt::WA_DontShowOnScreen) &&
                !shown_before.contains(w->windowHandle()))
                shown_while << w->metaObject()->className();
    });

    // A view the page is printed from that is shown before the page's own
    // widget is in it has its window made again for that widget, and the
    // window manager maps that one (the offscreen platform makes no such
    // window, so the order is what is checked here).
    QStringList shown_empty;
    lumra_test::ShowWatch watch([&](QWidget *w) {
        if (w->isWindow() && w->testAttribute(Qt::WA_DontShowOnScreen) &&
            w->findChildren<QWidget *>().isEmpty())
            shown_empty << w->metaObject()->className();
    });

    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("PDF")});
    since_tick.start();
    ticker.start();
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 120000)) << "the PDF was not written";
    ticker.stop();
    shown_while.removeDuplicates();
    EXPECT_EQ(QStringList(), shown_while);
    EXPECT_EQ(QStringList(), shown_empty);
    // The freeze was seconds long; the bound leaves room for a loaded test
    // machine (the web engine's own start holds the thread about 0.4 s).
    EXPECT_LT(longest_gap, 1500) << "the window answered no event for " << longest_gap << " ms";
    const auto doc = Poppler::Document::load(out.filePath(proposed.value(0)));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->page(doc->numPages() - 1)->text(QRectF()).contains(QStringLiteral("Paragraph 300")));
}

// On a desktop with no file manager to show it, an export confirmed
// nothing; then the note that said where it went was a dialog that took the
// keyboard as it appeared, so what the writer typed as the export ended went
// into it. Now a bar in the window says the folder and the path and opens
// the folder on request, while every key goes on landing in the sheet.
TEST_F(ExportJourney, AnExportSaysWhereItWentWhileTheKeysStayInTheSheet)
{
    wm_Reveal::set_answering_handler([this](const QString &kind, const QString &path) {
        revealed << kind + ':' + path;
        return false;
    });
    FileOpener opener;
    const QString sheet = new_sheet();
    type("Tide table\nLow water at noon");
    ASSERT_TRUE(wait_stored(QStringLiteral("Tide table\nLow water at noon"), sheet));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    type(" and");
    wm_ExportNotice *note = nullptr;
    ASSERT_TRUE(wait_until([&] {
        note = main_window()->findChild<wm_ExportNotice *>(QStringLiteral("export_notice"));
        return note && note->isVisible();
    })) << "nothing said where the export went";
    EXPECT_EQ(editor(), focus_widget()) << "the notice took the keyboard";
    // The bar goes by itself after a while (its own tests check when); a
    // loaded machine may take longer than that over the steps below.
    note->linger_timer()->stop();
    type(" at");
    const QString file = out.filePath(QStringLiteral("Tide table.md"));
    const QString folder_name = QFileInfo(out.path()).fileName();
    EXPECT_EQ(wm_localized(QStringLiteral("export_saved_in")).replace(QStringLiteral("%@"), folder_name),
              note->message());
    EXPECT_EQ(QDir::toNativeSeparators(file), note->path_text());
    EXPECT_EQ(QStringList{QStringLiteral("item:") + file}, revealed);
    snapshot(QStringLiteral("export_notice.png"));
    click(note->open_button());
    EXPECT_EQ(QList<QUrl>{QUrl::fromLocalFile(out.path())}, opener.opened);
    EXPECT_EQ(editor(), focus_widget()) << "a click on Open Folder took the keyboard";
    type(" midnight");
    QPointer<wm_ExportNotice> shown = note;
    click(note->close_button());
    EXPECT_TRUE(wait_until([&] { return !shown || !shown->isVisible(); }));
    type(".");
    EXPECT_TRUE(wait_stored(QStringLiteral("Tide table\nLow water at noon and at midnight."), sheet))
        << stored_text(sheet).toStdString();
    EXPECT_TRUE(read_text(file).startsWith(QStringLiteral("Tide table\n\nLow water at noon")))
        << read_text(file).toStdString();
}

// Regression: an underscore typed inside a word started italics: "name
// option and the max" showed slanted, File > Export > Markdown wrote
// "file*name … max*size" and Plain Text "filename … maxsize". The words stay
// words in the editor and in both files.
TEST_F(ExportJourney, UnderscoresTypedInsideWordsStayInTheirWords)
{
    const QString typed = QStringLiteral("Set the file_name option and the max_size limit.");
    const QString sheet = new_sheet();
    type(typed);
    ASSERT_TRUE(wait_stored(typed, sheet));
    EXPECT_TRUE(shown_text().startsWith(typed)) << shown_text().toStdString();
    wm_TextStorage *storage = editor()->storage();
    for (qsizetype p = 0; p < typed.size(); ++p)
        EXPECT_NE(QStringLiteral("italic"), storage->attributes_at(p).value(WM_ATTR_TYPE).toString())
            << "slanted at " << p;
    snapshot(QStringLiteral("underscores_in_words.png"));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 1; }, 20000));
    ASSERT_EQ(1, proposed.size());
    EXPECT_EQ(typed + QStringLiteral("\n\n"), read_text(out.filePath(proposed.last())));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Plain Text")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 2; }, 20000));
    ASSERT_EQ(2, proposed.size());
    EXPECT_EQ(typed + QStringLiteral("\n"), read_text(out.filePath(proposed.last())));
}

// A card's menu exports that card's sheet.
TEST_F(ExportJourney, ACardAsMarkdownFromItsMenu)
{
    const QString first = new_sheet();
    type("First card\nwith **bold** text");
    ASSERT_TRUE(wait_stored(QStringLiteral("First card\nwith **bold** text"), first));
    const QString second = new_sheet();
    type("Second card");
    ASSERT_TRUE(wait_stored(QStringLiteral("Second card"), second));
    right_click_sheet(first);
    choose_in_popup({QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(QStringLiteral("First card\n\nwith **bold** text\n\n"), read_text(out.filePath(QStringLiteral("First card.md"))));
}

// One stored picture shown three times, under the names "pic.png",
// "holiday photo.png" and "pic.png": File > Export > Markdown copies it once
// per showing, each under its own name (a name taken is numbered), and links
// each showing to its own copy (all three once linked the first "pic.png").
TEST_F(ExportJourney, MarkdownCopiesAPictureShownUnderSeveralNamesOncePerShowing)
{
    QString sheet;
    restart_with([&](wm_DB &db) {
        qint64 w = 0, h = 0;
        const QString key =
            wm_Attachments::shared_attachments()->add_image(picture_file(), nullptr, false, &w, &h, nullptr);
        ASSERT_FALSE(key.isEmpty());
        const QString size = QStringLiteral("%1x%2?small").arg(w).arg(h);
        const QString group = db.new_group(QStringLiteral("Trips"), QString(), QString(), 1, 0);
        sheet = db.new_sheet_with_group(group, 1,
                                        QStringLiteral("Sea\n\n![img:%1?pic.png?%2]\n![img:%1?holiday photo.png?%2]\n"
                                                       "![img:%1?pic.png?%2]")
                                            .arg(key, size),
                                        false, 1700000100, 1700000100);
    });
    click_group(QStringLiteral("Trips"));
    click_sheet(sheet);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == sheet; }));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(QStringLiteral("Sea\n\n![](pic.png)\n\n![](holiday_photo.png)\n\n![](pic_1.png)\n\n"),
              read_text(out.filePath(QStringLiteral("Sea.md"))));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name),
              QStringList({"Sea.md", "holiday_photo.png", "pic.png", "pic_1.png"}));
}

// A sheet stored with a note cited inside a note (as earlier readings of
// Markdown made them) leaves by File > Export with the inner note's words
// in parentheses, apart from the word before: they were glued to it.
TEST_F(ExportJourney, ANoteCitedInANoteLeavesApartFromTheWordBeforeIt)
{
    QString sheet;
    restart_with([&](wm_DB &db) {
        const QString group = db.new_group(QStringLiteral("Notes"), QString(), QString(), 1, 0);
        const QString inner = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("alpha words"));
        sheet = db.new_sheet_with_group(
            group, 1, "Cited\n\nText" + wm_MarkdownUtils::footnote_flag_with_text("see" + inner + " more"), false,
            1700000100, 1700000100);
    });
    click_group(QStringLiteral("Notes"));
    click_sheet(sheet);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == sheet; }));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 1; }, 20000));
    EXPECT_EQ(QStringLiteral("Cited\n\nText[^1]\n\n[^1]: see (alpha words) more\n\n"),
              read_text(out.filePath(QStringLiteral("Cited.md"))));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Plain Text")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 2; }, 20000));
    EXPECT_TRUE(read_text(out.filePath(QStringLiteral("Cited.txt"))).contains(QStringLiteral("[1] see (alpha words) more")))
        << read_text(out.filePath(QStringLiteral("Cited.txt"))).toStdString();
}

// In a sheet's own window, File > Export writes that window's sheet.
TEST_F(ExportJourney, FromASheetWindow)
{
    const QString sheet = new_sheet();
    type("Window sheet\nits text");
    ASSERT_TRUE(wait_stored(QStringLiteral("Window sheet\nits text"), sheet));
    wm_EditorViewController *window = open_in_window(sheet);
    ASSERT_NE(nullptr, window);
    QStringList asked;
    window->set_save_path_source([&](const QString &name) {
        asked << name;
        return out.filePath(name);
    });
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Plain Text")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(QStringList({"Window sheet.txt"}), asked);
    EXPECT_EQ(QStringLiteral("Window sheet\nits text\n"), read_text(out.filePath(QStringLiteral("Window sheet.txt"))));
}

// File > Export Groups > Word writes the shown group and its sub-group into
// folders, after the panel; one alert says it is done.
TEST_F(ExportJourney, GroupsAsWordFiles)
{
    restart_with_work_and_plans();
    click_group(QStringLiteral("Work"));
    choose({QStringLiteral("File"), QStringLiteral("Export Groups"), QStringLiteral("Word (DOCX)")});
    export_into_out(QStringLiteral("group_export_panel.png"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 60000)) << "no alert after the export";
    snapshot(QStringLiteral("group_export_done.png"), alert());
    click_alert_button(QStringLiteral("OK"));
    // One file per group (the setting's default), named after the group.
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("Work.docx")))) << QDir(out.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(revealed.contains("folder:" + out.path()));
}

// File > Export Groups > Markdown with "One file per group" on: each group's
// file is named after the group (it was named after its first sheet).
TEST_F(ExportJourney, OneFilePerGroupIsNamedAfterTheGroup)
{
    restart_with_work_and_plans();
    wm_Options::shared_options()->set_export_group_scope(1);
    wm_Options::shared_options()->set_export_multiple_to_single(true);
    click_group(QStringLiteral("Work"));
    choose({QStringLiteral("File"), QStringLiteral("Export Groups"), QStringLiteral("Markdown")});
    export_into_out();
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 60000)) << "no alert after the export";
    click_alert_button(QStringLiteral("OK"));
    EXPECT_EQ(read_text(out.filePath(QStringLiteral("Work.md"))), QStringLiteral("# Report\n\nnumbers\n\n"));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("Plans/Plans.md"))))
        << QDir(out.path()).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("Report.md"))));
}

// File > Export Groups > Markdown with "Including subgroups" and "One file
// per group" off, both set by clicks in the panel: the group's sheets in the
// chosen folder, its sub-group a folder, its locked sub-group left out.
TEST_F(ExportJourney, AGroupWithItsSubgroupsLeavesTheLockedOneOut)
{
    restart_with([](wm_DB &db) {
        const QString work = db.new_group(QStringLiteral("Work"), QString(), QString(), 1, 0);
        const QString plans = db.new_group(QStringLiteral("Plans"), QString(), work, 1, 0);
        const QString secret = db.new_group(QStringLiteral("Secret"), QString(), work, 2, 0);
        db.query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {secret});
        db.new_sheet_with_group(work, 1, QStringLiteral("# Report\n\nnumbers"), false, 1700000100, 1700000100);
        db.new_sheet_with_group(plans, 1, QStringLiteral("# Plan\n\nsteps"), false, 1700000300, 1700000300);
        db.new_sheet_with_group(secret, 1, QStringLiteral("# Diary\n\nprivate"), false, 1700000400, 1700000400);
    });
    wm_Options::shared_options()->set_export_group_scope(0);
    wm_Options::shared_options()->set_export_multiple_to_single(true);
    click_group(QStringLiteral("Work"));
    choose({QStringLiteral("File"), QStringLiteral("Export Groups"), QStringLiteral("Markdown")});
    wm_GroupExportPanel *panel = nullptr;
    ASSERT_TRUE(wait_until([&] { return (panel = main_window()->findChild<wm_GroupExportPanel *>()) && panel->isVisible(); }));
    auto *scope = panel->findChild<QComboBox *>(QStringLiteral("scope_popup"));
    ASSERT_NE(nullptr, scope);
    click(scope);
    ASSERT_TRUE(wait_until([&] { return scope->view()->isVisible(); }));
    key(QKeySequence(Qt::Key_Down));
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until([&] { return scope->currentIndex() == 1; }));
    auto *single = panel->findChild<QCheckBox *>(QStringLiteral("export_group_to_single_btn"));
    ASSERT_NE(nullptr, single);
    click(single, QPoint(8, single->height() / 2));
    ASSERT_FALSE(single->isChecked());
    export_into_out(QStringLiteral("group_export_subgroups_panel.png"));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 60000)) << "no alert after the export";
    click_alert_button(QStringLiteral("OK"));
    EXPECT_EQ(read_text(out.filePath(QStringLiteral("Report.md"))), QStringLiteral("# Report\n\nnumbers\n\n"));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("Plans/Plan.md"))));
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("Secret")))) << "the locked group stays out";
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Plans", "Report.md"}));
}

// A group's own menu exports it with its sub-groups (the scope chosen last
// time). A sub-group whose folder cannot be made is no silent success: the
// alert that ends the export says a sheet could not be written, and the
// rest is written.
TEST_F(ExportJourney, AGroupFromItsMenuAlertsWhatCouldNotBeWritten)
{
    restart_with_work_and_plans();
    wm_Options::shared_options()->set_export_group_scope(1);
    write_text(out.filePath(QStringLiteral("Plans")), "a file where the folder should go");
    right_click_group_titled(QStringLiteral("Work"));
    choose_in_popup({QStringLiteral("Export Groups"), QStringLiteral("Markdown")});
    export_into_out();
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 60000)) << "no alert after the export";
    snapshot(QStringLiteral("group_export_failed.png"), alert());
    EXPECT_EQ(alert()->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert()->text(), wm_localized(QStringLiteral("export_done_with_failed")).replace(QStringLiteral("%@"),
                                                                                               QStringLiteral("1")));
    click_alert_button(QStringLiteral("OK"));
    EXPECT_EQ(read_text(out.filePath(QStringLiteral("Work.md"))), QStringLiteral("# Report\n\nnumbers\n\n"));
}

// File > Import > Markdown: the file becomes a sheet of the shown group,
// read as CommonMark: an underlined heading, a paragraph wrapped over two
// lines as one, an underscore inside a word kept, a table as a table, a
// footnote that nothing refers to as text (the parser drops it).
TEST_F(ExportJourney, MarkdownFromTheImportMenu)
{
    const QString md = out.filePath(QStringLiteral("note.md"));
    write_text(md, "Imported\n========\n\nCall X509_verify_cert()\nto check.\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n"
                   "\n[^old]: A note nothing refers to.\n");
    to_open = {QUrl::fromLocalFile(md)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Markdown")});
    EXPECT_TRUE(wait_until(
        [&] {
            return !group_of_sheet_starting(
                        QStringLiteral("# Imported\n\nCall X509\\_verify\\_cert() to check.\n\n![tbl:"))
                        .isEmpty();
        },
        20000));
    const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
        QStringLiteral("SELECT content FROM sheets WHERE need_sync >= 0 AND content LIKE '# Imported%'"), {});
    EXPECT_TRUE(rows.value(0).value(0).endsWith(QStringLiteral("]\n\nA note nothing refers to.")))
        << rows.value(0).value(0).toStdString();
}

// Blocks that other readers would join or read otherwise come in by File >
// Import > Markdown and leave by File > Export > Markdown as they came: two
// quotes, task items, a fence's information beyond its language, a program
// and its output, a numbered list after another.
TEST_F(ExportJourney, BlocksComeBackFromAMarkdownRoundTripAsTheyCame)
{
    const QString md = QStringLiteral(
        "# Blocks\n\n> Great tool.\n\n> Saved my day.\n\n- [ ] open task\n- [x] done task\n\n"
        "```rust,ignore\nfn main() {}\n```\n\n```\noutput\n```\n\n1. first\n\n5) fifth\n6) sixth\n\n");
    ASSERT_NO_FATAL_FAILURE(import_then_export_markdown(md, QStringLiteral("# Blocks%")));
    EXPECT_EQ(md.toStdString(), read_text(out.filePath(QStringLiteral("Blocks.md"))).toStdString());
}

// A Markdown file opening with YAML front matter came in by File > Import >
// Markdown titled "---", and File > Export > Markdown offered "---.md". The
// sheet is titled by the line after the front matter, the export is named
// after it and writes the front matter back where it stood.
TEST_F(ExportJourney, AFileWithFrontMatterIsTitledByTheLineAfterIt)
{
    const QString md = QStringLiteral("---\ntitle: Trip\ntags: [north]\n---\n\n# Packing list\n\nsocks\n\n");
    ASSERT_NO_FATAL_FAILURE(import_then_export_markdown(md, QStringLiteral("%title: Trip%")));
    EXPECT_EQ(QStringList{QStringLiteral("Packing list.md")}, proposed);
    EXPECT_EQ(md.toStdString(), read_text(out.filePath(QStringLiteral("Packing list.md"))).toStdString());
}

// Links leave by File > Export > Markdown and come back by File > Import >
// Markdown as the same links: the imported sheet exports to the same file.
// ("[https://x.org]" came back linking "https://x.org]", a bare
// "https://x.org]" doubled on every round, an address with a backslash
// came back as two links.)
TEST_F(ExportJourney, LinksComeBackFromAMarkdownRoundTripAsTheyLeft)
{
    const QString sheet = new_sheet();
    const QString text = QStringLiteral("Links\n[https://x.org]\nhttps://x.org] after\nsee https://x.org/a\\b end\n"
                                        "[docs](https://x.org/docs \"Docs site\")");
    QApplication::clipboard()->setText(text);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return stored_text(sheet).startsWith(QStringLiteral("Links\n[https://x.org]")); }))
        << stored_text(sheet).toStdString();
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 1; }, 20000));
    const QString first = read_text(out.filePath(QStringLiteral("Links.md")));
    // The brackets around an address stay text beside its link; a link's
    // text never holds another link.
    EXPECT_TRUE(first.contains(QStringLiteral("\\[[https://x.org](https://x.org)\\]\n"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("[https://x.org/a\\\\b](https://x.org/a\\\\b)"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("[docs]([")));

    const QString copy = out.filePath(QStringLiteral("round.md"));
    ASSERT_TRUE(QFile::copy(out.filePath(QStringLiteral("Links.md")), copy));
    to_open = {QUrl::fromLocalFile(copy)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Markdown")});
    QString imported;
    ASSERT_TRUE(wait_until([&] {
        const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND guid != ? AND content LIKE 'Links%'"), {sheet});
        imported = rows.value(0).value(0);
        return !imported.isEmpty();
    }, 20000));
    click_sheet(imported);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == imported; }));
    QFile::remove(out.filePath(QStringLiteral("Links.md")));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 2; }, 20000));
    EXPECT_EQ(first, read_text(out.filePath(QStringLiteral("Links.md"))));
}

// An answer of the AI asked in the sheet brought Markdown links as raw
// text: kept, the safe link becomes the sheet's own link and File > Export >
// Markdown writes it once, while an unsafe address stays plain text.
TEST_F(ExportJourney, AnAnswersSafeLinkIsKeptAsALinkAndExportedOnce)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13700137001")));
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Where are the docs");
    const auto shown_keep = [&]() -> wm_AIConfirmButton * {
        for (wm_AIConfirmButton *b : editor()->ai_buttons())
            if (b->type() == 2 && b->isVisible())
                return b;
        return nullptr;
    };

    // A first answer (a polish of the line), then the AI panel under it,
    // where the question is typed; the stand-in server repeats it.
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    choose({"AI", "Polish", "Light Polish"});
    ASSERT_TRUE(wait_until([&] { return shown_keep() != nullptr; }, 30000)) << editor_markdown().toStdString();
    editor()->set_selected_range({editor()->ai_confirms().begin()->second->cur_msg_range.location + 2, 0});
    choose({QStringLiteral("AI"), QStringLiteral("Edit Answer...")});
    wm_AIViewController *panel = nullptr;
    ASSERT_TRUE(wait_until([&] {
        panel = wm_NaviMgr::shared_mgr()->cur_ai_vc();
        return panel && panel->isVisible() && panel->base_view()->input_editor()->hasFocus();
    }, 5000)) << "the AI panel did not open";
    const QString safe = QStringLiteral("[docs](https://example.org/docs \"Docs site\")");
    const QString unsafe = QStringLiteral("[x](javascript:alert(1))");
    type("See " + safe + " and " + unsafe);
    key(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().size() == 2 && editor()->ai_thinkings().empty(); },
                           30000))
        << editor_markdown().toStdString();

    // Both answers kept with their Keep buttons.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(wait_until([&] { return shown_keep() != nullptr; })) << editor_markdown().toStdString();
        click(shown_keep());
        ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().size() == size_t(1 - i); }))
            << editor_markdown().toStdString();
    }
    const QString kept = editor_markdown();
    EXPECT_EQ(1, kept.count(wm_ImportAI::link_flag("docs", "https://example.org/docs", "Docs site"))) << kept.toStdString();
    EXPECT_FALSE(kept.contains(safe)) << "the safe link stayed raw: " << kept.toStdString();
    EXPECT_TRUE(kept.contains(unsafe)) << kept.toStdString();
    EXPECT_EQ(1, kept.count(QStringLiteral("![lnk:"))) << "the unsafe link became one: " << kept.toStdString();
    ASSERT_TRUE(wait_stored(kept, sheet));
    snapshot(QStringLiteral("ai_answer_links_kept.png"));

    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")});
    ASSERT_TRUE(wait_until([&] { return revealed.size() == 1; }, 20000));
    const QString exported = read_text(revealed.first().section(QLatin1Char(':'), 1));
    EXPECT_EQ(1, exported.count(safe)) << exported.toStdString();
    EXPECT_FALSE(exported.contains(QStringLiteral("[docs]([")) || exported.contains(QStringLiteral("[[docs]")))
        << exported.toStdString();
    EXPECT_TRUE(exported.contains(QStringLiteral("\\[x\\](javascript:alert(1))"))) << exported.toStdString();
}

// File > Import > Plain Text of a text with a pipe table: the line after the
// table follows it as in the file, and the sheet exported as plain text and
// imported again is the same (each import once added an empty line after
// every table).
TEST_F(ExportJourney, PlainTextWithATableImportsWithoutGainingEmptyLines)
{
    const QString txt = out.filePath(QStringLiteral("stock.txt"));
    write_text(txt, "Stock\n| item | count |\n| --- | --- |\n| pens | 4 |\nafter the table\n");
    const auto import_txt = [&](const QString &path) {
        to_open = {QUrl::fromLocalFile(path)};
        choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Plain Text")});
        QString guid;
        wait_until([&] {
            const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
                QStringLiteral("SELECT guid FROM sheets WHERE need_sync >= 0 AND content LIKE 'Stock%' "
                               "ORDER BY rowid DESC"));
            guid = rows.size() > 0 && !rows.value(0).value(0).isEmpty() ? rows.value(0).value(0) : QString();
            return !guid.isEmpty() && guid != shown_sheet() && !stored_text(guid).isEmpty();
        }, 20000);
        return guid;
    };
    const QString first = import_txt(txt);
    ASSERT_FALSE(first.isEmpty());
    const QString stored = stored_text(first);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("Stock\n![tbl:"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("]\nafter the table"))) << stored.toStdString();

    click_sheet(first);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == first; }));
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Plain Text")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 20000));
    EXPECT_EQ(QStringLiteral("Stock\n| item | count |\n| --- | --- |\n| pens | 4 |\nafter the table\n"),
              read_text(out.filePath(QStringLiteral("Stock.txt"))));
    const QString second = import_txt(out.filePath(QStringLiteral("Stock.txt")));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(stored, stored_text(second));
}

// File > Import > Lumra Sheet with an archive built to unpack far beyond any
// sheet (its database claims 300 MiB): the user is told it was refused, by
// its name, and nothing enters the library.
TEST_F(ExportJourney, AnArchiveBuiltToUnpackToGigabytesIsRefusedAndSaidSo)
{
    QByteArray bomb = crafted_zip::zip({crafted_zip::zeros("lumra_sheet.db", 1000, quint64(300) << 20)});
    bomb[0] = 'N';
    bomb[1] = 'C';
    const QString file = out.filePath(QStringLiteral("holiday.lumra"));
    write_text(file, bomb);
    const qsizetype sheets_before = wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size();
    to_open = {QUrl::fromLocalFile(file)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Lumra Sheet")});
    ASSERT_TRUE(wait_until([&] { return alert() && alert()->objectName() == QLatin1String("import_lumra_refused"); },
                           20000));
    snapshot(QStringLiteral("import_refused.png"), alert());
    EXPECT_EQ(alert()->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert()->text(),
              wm_localized(QStringLiteral("import_lumra_refused")) + QStringLiteral("\n\nholiday.lumra"));
    click_alert_button(QStringLiteral("OK"));
    EXPECT_EQ(sheets_before, wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size());
}

// File > Import > Lumra Sheet with an archive of more paragraphs than a
// sheet holds (an archive's lines went uncounted, and one of a million came
// in whole): the user is told it holds too many lines, by its name, and
// nothing enters the library.
TEST_F(ExportJourney, AnArchiveOfTooManyLinesIsRefusedAndSaidSo)
{
    const QString file = out.filePath(QStringLiteral("logbook.lumra"));
    ASSERT_TRUE(wm_LumraFile::create_sheet_file(QString(wm_Import::kMaxLines, u'\n') + QStringLiteral("harbour"), file));
    const qsizetype sheets_before = wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size();
    to_open = {QUrl::fromLocalFile(file)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Lumra Sheet")});
    ASSERT_TRUE(wait_until([&] { return alert() && alert()->objectName() == QLatin1String("import_too_many_lines"); },
                           20000));
    snapshot(QStringLiteral("import_archive_too_many_lines.png"), alert());
    EXPECT_EQ(alert()->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert()->text(), wm_localized(QStringLiteral("import_too_many_lines"))
                                       .replace(QStringLiteral("%@"), QLocale().toString(wm_Import::kMaxLines)) +
                                   QStringLiteral("\n\nlogbook.lumra"));
    click_alert_button(QStringLiteral("OK"));
    EXPECT_EQ(sheets_before, wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size());
}

// File > Import > Plain Text of a file past a sheet's bound and one that is
// no text (NULs): each is refused with its reason, by its name, and nothing
// enters the library. (The first was read whole for minutes and made a
// sheet the server refused; the second made a sheet of NUL characters.)
TEST_F(ExportJourney, ATextFileTooLargeOrNotTextIsRefusedAndSaidSo)
{
    const QString big = out.filePath(QStringLiteral("archive-dump.txt"));
    write_text(big, QByteArray());
    ASSERT_TRUE(QFile::resize(big, wm_Import::kMaxFileBytes + 1)); // sparse: no disk taken
    const QString nuls = out.filePath(QStringLiteral("disk-image.txt"));
    write_text(nuls, QByteArray(4096, '\0'));
    const qsizetype sheets_before = wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size();
    to_open = {QUrl::fromLocalFile(big), QUrl::fromLocalFile(nuls)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Plain Text")});
    const auto alert_named = [](const QString &name) -> QMessageBox * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName() == name)
                return box;
        return nullptr;
    };
    const struct
    {
        const char *key;
        QString name;
    } refusals[] = {// the alert shown last is on top, and answered first
                    {"import_not_text", QStringLiteral("disk-image.txt")},
                    {"import_too_large", QStringLiteral("archive-dump.txt")}};
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.key);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(wait_until([&] { return (box = alert_named(QLatin1String(r.key))) != nullptr; }, 20000));
        snapshot(QLatin1String(r.key) + QStringLiteral(".png"), box);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(),
                  wm_localized(QLatin1String(r.key)).replace(QStringLiteral("%@"), QStringLiteral("16 MB")) +
                      QStringLiteral("\n\n") + r.name);
        QAbstractButton *ok = box->buttons().value(0);
        ASSERT_TRUE(ok);
        click(ok);
        EXPECT_TRUE(wait_until([&] { return alert_named(QLatin1String(r.key)) == nullptr; }));
    }
    EXPECT_EQ(sheets_before, wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT guid FROM sheets")).size());
}

// File > Import > Plain Text of a text of one long line: the line is kept
// as several paragraphs (one paragraph of 15 MB took the editor a gigabyte
// and held the window), every character kept, and a notice names the file;
// a file read whole is imported, so the notice is no error.
TEST_F(ExportJourney, ALongLineImportedIsKeptAsParagraphsAndSaidSo)
{
    const QString path = out.filePath(QStringLiteral("one-line.txt"));
    const QByteArray words = QByteArray("longline words ").repeated(int(3 * wm_ImportTXT::kLongestParagraph / 15));
    write_text(path, words);
    to_open = {QUrl::fromLocalFile(path)};
    choose({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Plain Text")});
    const QString key = QStringLiteral("import_lines_split");
    QMessageBox *box = nullptr;
    ASSERT_TRUE(wait_until(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->objectName() == key)
                    box = b;
            return box != nullptr;
        },
        20000));
    snapshot(key + QStringLiteral(".png"), box);
    EXPECT_NE(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), wm_localized(key) + QStringLiteral("\n\none-line.txt"));
    click(box->buttons().value(0));
    QString stored;
    ASSERT_TRUE(wait_until(
        [&] {
            const wm_Rows rows = wm_DBCore::shared_db()->query_sql(
                QStringLiteral("SELECT content FROM sheets WHERE need_sync >= 0 AND content LIKE 'longline%'"));
            stored = rows.value(0).value(0);
            return !stored.isEmpty();
        },
        20000));
    const QStringList paragraphs = stored.split(u'\n');
    EXPECT_GE(paragraphs.size(), 3);
    for (const QString &p : paragraphs)
        EXPECT_LE(p.size(), wm_ImportTXT::kLongestParagraph);
    EXPECT_EQ(QString::fromLatin1(words), paragraphs.join(QString()));
}

// Files dropped on a group become its sheets.
TEST_F(ExportJourney, TextFilesDroppedOnAGroup)
{
    restart_with([](wm_DB &db) { db.new_group(QStringLiteral("Inbox Two"), QString(), QString(), 1, 0); });
    const QString txt = out.filePath(QStringLiteral("dropped.txt"));
    write_text(txt, "dropped *text*");
    drop_files_on_group(QStringLiteral("Inbox Two"), {txt});
    const QString group = wm_DBCore::shared_db()
                              ->query_sql(QStringLiteral("SELECT guid FROM groups WHERE title = ?"),
                                          {QStringLiteral("Inbox Two")})
                              .value(0)
                              .value(0);
    EXPECT_TRUE(wait_until([&] { return group_of_sheet_starting(QStringLiteral("dropped \\*text\\*")) == group; }, 20000));
}

// "lumra FILE…" hands files to the running Lumra: they are imported into
// the shown group.
TEST_F(ExportJourney, FilesHandedToTheRunningLumra)
{
    const QString txt = out.filePath(QStringLiteral("given.txt"));
    write_text(txt, "handed over");
    app()->handle_open_filenames({txt});
    EXPECT_TRUE(wait_until([&] { return !group_of_sheet_starting(QStringLiteral("handed over")).isEmpty(); }, 20000));
}

// The desktop's own file dialogs (no answering hooks) open where a user
// looks for files: first in Documents (the home folder where there is none),
// never in the folder Lumra happened to be started from; after a file was
// chosen in one, the next opens in that file's folder.
TEST_F(Journey, FileDialogsOpenInDocumentsThenWhereTheUserWasLast)
{
    QTemporaryDir elsewhere;
    const QString md = QDir(elsewhere.path()).filePath(QStringLiteral("picked.md"));
    write_text(md, "# Picked\n\nfrom elsewhere\n");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString first = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    ASSERT_NE(QDir::currentPath(), first) << "the test needs a working folder of its own";

    // Answers the next dialog that opens: notes its folder, then picks the
    // file (or cancels when none is given).
    auto answer_next_dialog = [](QString *seen, QString *filter, const QString &pick) {
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, filter, pick, ticks = 0]() mutable {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                if (++ticks > 200) // no dialog came: the wait below fails first
                    poll->deleteLater();
                return;
            }
            *seen = dialog->directory().absolutePath();
            *filter = dialog->selectedNameFilter();
            // As a user does: the file's full path typed into the name field, then Return.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (pick.isEmpty() || !name) {
                dialog->reject();
            } else {
                name->setText(pick);
                QTest::keyClick(name, Qt::Key_Return);
            }
            poll->deleteLater();
        });
        poll->start();
    };

    // A save dialog offers the format's files first (it offered "All
    // Files (*)" alone); the import's filter is its own.
    const struct
    {
        QStringList menu;
        QString pick;
        QString expected_folder;
        QString expected_filter; // empty: not looked at
    } steps[] = {
        {{QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")}, QString(), first,
         QStringLiteral("Markdown (*.md *.markdown)")},
        {{QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Markdown")}, md, first, QString()},
        {{QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Markdown")}, QString(), elsewhere.path(),
         QStringLiteral("Markdown (*.md *.markdown)")},
        {{QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("PDF")}, QString(), elsewhere.path(),
         QStringLiteral("PDF (*.pdf)")},
    };
    new_sheet();
    type(QStringLiteral("Shown\n"));
    for (const auto &step : steps) {
        QString seen, filter;
        answer_next_dialog(&seen, &filter, step.pick);
        choose(step.menu);
        ASSERT_TRUE(wait_until([&] { return !seen.isEmpty(); })) << step.menu.join(QLatin1String(" > ")).toStdString();
        EXPECT_EQ(QDir(step.expected_folder).absolutePath(), seen) << step.menu.join(QLatin1String(" > ")).toStdString();
        if (!step.expected_filter.isEmpty())
            EXPECT_EQ(step.expected_filter, filter) << step.menu.join(QLatin1String(" > ")).toStdString();
        if (!step.pick.isEmpty())
            EXPECT_TRUE(wait_until([&] { return stored_text(shown_sheet()).startsWith(QStringLiteral("# Picked")); }, 20000));
    }
}
