// The long-image export: file names, what the page may read through its
// scheme, data.json, the sheets of groups, and whole exports drawn offscreen
// by the real page (1500 px wide, at most 16,000 px high, long sheets split,
// not blank).
#include "publish/wm_export_image_data.h"
#include "platform/wm_web.h"
#include "publish/wm_export_image_scheme_handler.h"
#include "publish/wm_export_image_web_view_controller.h"

#include "library/wm_groups.h"
#include "lumra_test.h"
#include "stored_markdown.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_reveal.h"
#include "store/wm_db_core.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QDir>
#include <functional>
#include <memory>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using W = wm_ExportImageWebViewController;

// Covers the two steps that turn a sheet's title or a group path into a file name: giving it the
// .jpeg ending and taking out what could lead outside the chosen folder.
TEST(ExportImageNames, JpegNamesAndSafePaths)
{
    // Only the last ending is replaced, so "a.b.c" becomes "a.b.jpeg", and an empty name falls
    // back to a default one.
    const struct
    {
        QString in, name;
    } names[] = {{"Trip", "Trip.jpeg"}, {"Trip.png", "Trip.jpeg"}, {"", "Lumra_Export.jpeg"}, {"a.b.c", "a.b.jpeg"}};
    for (const auto &n : names)
        EXPECT_EQ(n.name, W::export_image_filename_with_jpeg_extension(n.in)) << n.in.toStdString();
    EXPECT_EQ("/x/Trip.jpeg", W::export_image_file_url_with_jpeg_extension("/x/Trip.png"));
    EXPECT_EQ("/x/Trip.jpeg", W::export_image_file_url_with_jpeg_extension("/x/Trip"));
    // Unlike a bare name, an empty path stays empty: no default is made up when no target was
    // chosen.
    EXPECT_EQ("", W::export_image_file_url_with_jpeg_extension(""));

    // The path is taken apart at both kinds of slash, and empty, "." and ".." pieces are dropped
    // rather than followed. "/abs//a:b*c?/x|y.png" thus becomes abs, abc and xy: the result is
    // relative and its reserved characters are gone. If nothing is left, as with "../..", the
    // default name is used.
    const struct
    {
        QString in, path;
    } paths[] = {
        {"Work/Notes/Plan.jpeg", "Work/Notes/Plan.jpeg"},
        {"..\\..\\etc/./passwd", "etc/passwd.jpeg"},
        {"/abs//a:b*c?/x|y.png", "abs/abc/xy.jpeg"},
        {"", "Lumra_Export.jpeg"},
        {"../..", "Lumra_Export.jpeg"},
    };
    for (const auto &p : paths)
        EXPECT_EQ(p.path, W::safe_export_image_relative_path(p.in)) << p.in.toStdString();
}

// The page sends an image's bytes in parts, then its end with its name: the
// file holds them all in order, and parts the page told to forget, or left
// by a cancelled export, never start the next image.
TEST(ExportImageFiles, AnImageSentInPartsIsWrittenWhole)
{
    struct Case
    {
        const char *name;
        std::function<void(W &)> send;
        QByteArray file;
    };
    const auto part = [](W &w, const QByteArray &bytes) { w.hold_image_part(QString::fromLatin1(bytes.toBase64())); };
    // In each case the file must hold exactly the parts that are still valid, followed by the
    // "end" that write_image brings. An empty part is the page's way of saying that the parts held
    // so far are to be forgotten.
    const Case cases[] = {
        {"parts then the end", [&](W &w) { part(w, "first,"); part(w, "second,"); }, "first,second,end"},
        {"no parts", [](W &) {}, "end"},
        {"parts forgotten", [&](W &w) { part(w, "stale,"); w.hold_image_part(QString()); part(w, "new,"); }, "new,end"},
        {"parts of a cancelled export",
         [&](W &w) {
             part(w, "stale,");
             w.cancel_export_and_stop_webview();
         },
         "end"},
    };
    // Reveal requests go to a handler that does nothing, so that writing these files doesn't ask
    // the desktop to show them.
    wm_Reveal::set_handler([](const QString &, const QString &) {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        W w;
        // With a single guid the export is one to a single file, so the target is the file's own
        // path and not a folder.
        w.set_share_guids({"one"});
        const QString target = out.filePath("Sheet.jpeg");
        w.start_export(target);
        c.send(w);
        // After the cancelling case a new export has to be started before an image can be written.
        // This is the moment at which the "stale," part could slip into the next file if it had
        // been kept.
        if (w.export_cancelled())
            w.start_export(target);
        ASSERT_EQ(target, w.write_image(QString::fromLatin1(QByteArray("end").toBase64()), "Sheet"));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(c.file, f.readAll());
    }
    wm_Reveal::set_handler({});
}

TEST(ExportImageScheme, ServesOnlyTheRootAndRegisteredFonts)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/root";
    QDir().mkpath(root + "/sub");
    // The last two files lie beside the root, not in it. They exist on purpose: a refusal must
    // come from the rules about paths and not from a missing file.
    for (const QString &f : {root + "/data.json", root + "/sub/a.js", dir.path() + "/secret.txt", dir.path() + "/f.ttf"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The link's own path lies inside the root but its target doesn't, so it must be refused by
    // where it leads.
    QFile::link(dir.path() + "/secret.txt", root + "/link.txt");
    wm_ExportImageFiles files;
    files.set_root(root);
    files.set_fonts({{"export_font_0.ttf", dir.path() + "/f.ttf"}});
    // An empty result means refused. Going up is allowed as long as the path ends inside the root,
    // as "/sub/../data.json" does; the percent-encoded forms must not get round that. Folders
    // aren't served, and below /export-fonts/ only a registered name is looked up, so f.ttf
    // outside the root can be reached by that name alone.
    const struct
    {
        QString path, file;
    } cases[] = {
        {"/data.json", root + "/data.json"},
        {"/sub/a.js", root + "/sub/a.js"},
        {"/sub/../data.json", root + "/data.json"},
        {"/../secret.txt", ""},
        {"/%2e%2e/secret.txt", ""},
        {"/sub/%2E%2E/%2E%2E/secret.txt", ""},
        {"/link.txt", ""},
        {"/", ""},
        {"", ""},
        {"/sub", ""},
        {"/missing.js", ""},
        {"/export-fonts/export_font_0.ttf", dir.path() + "/f.ttf"},
        {"/export-fonts/export_font_1.ttf", ""},
        {"/export-fonts/../secret.txt", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.file, files.file_for_path(c.path)) << c.path.toStdString();

    // An ending that isn't recognised, the empty one included, gets the general binary type. "JPG"
    // shows that capitals aren't folded here.
    const struct
    {
        QString ext;
        QByteArray type;
    } types[] = {{"html", "text/html"},   {"json", "application/json"}, {"jpeg", "image/jpeg"},
                 {"JPG", "application/octet-stream"}, {"ttc", "font/collection"}, {"", "application/octet-stream"}};
    for (const auto &t : types)
        EXPECT_EQ(t.type, wm_ExportImageFiles::mime_type_for_extension(t.ext)) << t.ext.toStdString();
}

TEST(ExportImageData, LanguageAndFonts)
{
    const struct
    {
        // Blanks, capitals and the region are dropped before the language is compared, so "de-CH"
        // is read as "de". A language without a translation, such as "fr", falls back to English.
        QString lang, code;
    } langs[] = {{"zh-Hans", "zh"}, {" ZH ", "zh"}, {"ja", "ja"}, {"de-CH", "de"}, {"es", "es"}, {"eng", "en"}, {"fr", "en"}};
    for (const auto &l : langs)
        EXPECT_EQ(l.code, wm_ExportImageData::locale_of(l.lang)) << l.lang.toStdString();

    QHash<QString, QString> files;
    // The inputs give seven different families, as PingFang SC is both the editor font and the
    // first of the list. The editor font leads under the name "Default", the fixed list comes
    // next, and the remaining places go to P1 and P2.
    const QJsonArray fonts = wm_ExportImageData::prepare_export_fonts(
        "PingFang SC", "en", {"PingFang SC", "LXGW WenKai", "SimSun"}, {"P1", "P2", "P3", "P4", "P5"},
        [](const QString &family) { return family == "P1" ? QStringLiteral("/fonts/p1.OTF") : QString(); }, &files);
    ASSERT_EQ(5, fonts.size()) << "at most five";
    EXPECT_EQ("Default", fonts[0]["name"].toString());
    EXPECT_EQ("PingFang SC", fonts[0]["font_name"].toString());
    EXPECT_EQ("LXGW WenKai", fonts[1]["font_name"].toString());
    EXPECT_EQ("SimSun", fonts[2]["font_name"].toString());
    EXPECT_EQ("P1", fonts[3]["font_name"].toString()) << "the editor font is not offered twice";
    // The number in the served name is the font's place in the list, here 3, and the ending is the
    // file's own in small letters. P2 has no file, so its entry has no font_url at all rather than
    // an empty one.
    EXPECT_EQ("export-fonts/export_font_3.otf", fonts[3]["font_url"].toString());
    EXPECT_FALSE(fonts[4].toObject().contains("font_url"));
    // Maps the served name to the file on disk, the form in which the scheme handler takes its
    // fonts. Only P1 has a file, so there is one entry.
    EXPECT_EQ((QHash<QString, QString>{{"export_font_3.otf", "/fonts/p1.OTF"}}), files);
}

// ---- with a library ------------------------------------------------------------------

namespace {

class ExportImageLibrary : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    // Writes the row straight into the table, which lets a test set the lock directly. The shared
    // groups don't know of it until reload_groups() has run, so that has to come before group().
    QString insert_group(const QString &guid, const QString &parent, int locked)
    {
        wm_DBCore::shared_db()->query_sql("INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync, "
                                          "locked, can_delete, sort_type) VALUES (?, ?, ?, 1, 1, 0, ?, 1, 0)",
                                          {guid, parent, "Group " + guid, locked});
        return guid;
    }
    QString insert_sheet(const QString &group, const QString &text)
    {
        // The counter is static, so ranks and times keep rising over all tests of the process and
        // sheets stay in the order in which they were inserted.
        static int rank = 0;
        return wm_DBSheets::shared_db()->new_sheet_with_group(group, ++rank, text, false, 1700000000 + rank,
                                                              1700000000 + rank);
    }
    // The reload reports through a callback, so the helper waits for it. Without the wait, a test
    // could ask for groups that aren't loaded yet.
    void reload_groups()
    {
        bool loaded = false;
        wm_Groups::shared_groups()->reload_groups([&] { loaded = true; });
        ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }));
    }
    wm_GroupPtr group(const QString &guid) { return wm_Groups::shared_groups()->get_group_by_guid(guid); }

    // Exports sheets through the screen into folder as a user's OK does,
    // running `shown` right after the screen is shown and `before` on the
    // ready screen; the files written, by name.
    QStringList export_images(const QStringList &sheets, const QString &folder,
                              const std::function<void(W *)> &before = {}, const std::function<void()> &shown = {})
    {
        // The option is shared by the whole process, so an earlier test may have left it on. With
        // it on, several sheets would be merged and the file names the tests expect wouldn't
        // appear.
        wm_Options::shared_options()->set_export_multiple_to_single(false);
        QStringList revealed;
        wm_Reveal::set_handler([&](const QString &, const QString &path) { revealed << path; });
        // The screen deletes itself when it closes, and the QPointer then turns null. That is how
        // the wait further down learns that the export is finished, without a signal of its own.
        QPointer<W> screen = new W;
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->set_share_guids(sheets);
        bool prepared = false, ok = false;
        // Connected before the window is shown, so the signal can't be missed however quickly the
        // page gets ready.
        QObject::connect(screen, &W::page_prepared, [&](bool p) {
            prepared = true;
            ok = p;
        });
        screen->show_window();
        if (shown)
            shown();
        // The checks in this helper are EXPECT and not ASSERT because it returns a value, and
        // gtest's ASSERT can only leave a function that returns void.
        EXPECT_TRUE(lumra_test::wait_until([&] { return prepared; }, 90000));
        EXPECT_TRUE(ok) << "the page loaded and answered ready";
        // If the page didn't load, no export will run and close the window, so the screen is
        // deleted by hand here. The handler has to go as well, since it refers to a local list.
        if (!ok) {
            wm_Reveal::set_handler({});
            delete screen;
            return {};
        }
        // One sheet goes to one file the save panel names; more to a folder.
        const bool single = sheets.size() == 1;
        EXPECT_EQ(single, screen->is_single_file_export());
        EXPECT_FALSE(screen->loading_shown());
        if (before)
            before(screen);
        screen->start_export(single ? folder + "/Single.jpeg" : folder);
        // "finished" closes the window once the images are written.
        EXPECT_TRUE(lumra_test::wait_until([&] { return !screen; }, 240000));
        EXPECT_TRUE(lumra_test::wait_until([&] { return !revealed.isEmpty(); }, 5000)) << "the images are revealed";
        wm_Reveal::set_handler({});
        // Sorted by name, which is what lets tests compare the result with a fixed list whatever
        // order the sheets were exported in.
        const QStringList files = QDir(folder).entryList({"*.jpeg"}, QDir::Files, QDir::Name);
        // When this variable names a folder, copies of the images are left there for a look by
        // eye. QFile::copy doesn't replace a file that already exists, so an older copy of the
        // same name stays.
        const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
        for (const QString &f : files)
            if (!keep.isEmpty())
                QFile::copy(folder + "/" + f, keep + "/" + f);
        return files;
    }
};

using lumra_test::stored_markdown;

// What a page expression gives once it is set (a script may set it later),
// or an empty value after timeout_ms.
QVariant page_value(W *screen, const QString &expression, int timeout_ms)
{
    // Shared with the answers, which may come after the wait gave up.
    auto value = std::make_shared<QVariant>();
    // Each round of the wait asks the page again and then looks at what earlier rounds brought,
    // since the answers arrive later. An empty text or an empty map counts as "not set yet", so an
    // expression whose true result is empty can't be read this way.
    lumra_test::wait_until(
        [&] {
            screen->webview()->run_script(expression, [value](const QVariant &v) {
                if (!v.toString().isEmpty() || !v.toMap().isEmpty())
                    *value = v;
            });
            return value->isValid();
        },
        timeout_ms);
    return *value;
}

// Mixes block kinds at fixed places in each run of 40, so that cuts meet lists, code and headings
// as well as text. With 60 paragraphs there are lists at 5 and 45, code at 20 and a section at 30.
QString long_sheet(const QString &title, int paragraphs)
{
    QString md = "# " + title + "\n";
    for (int i = 0; i < paragraphs; ++i) {
        if (i % 40 == 5)
            md += "- a list item\n- another item\n";
        else if (i % 40 == 20)
            md += "```\nint main() { return 0; }\n```\n";
        else if (i % 40 == 30)
            md += QStringLiteral("## Section %1\n").arg(i);
        else
            md += QStringLiteral("Paragraph %1 of a long sheet, written to see how the image is cut between blocks.\n").arg(i);
    }
    return stored_markdown(md);
}

} // namespace

// The tree is top, with the locked group and the open one below it, and one more group under the
// locked one. That last group isn't locked itself, which shows that the lock covers what lies
// beneath it too.
TEST_F(ExportImageLibrary, DataForSheetsAndGroupsLeavesLockedSubtreesOut)
{
    insert_group("top", "", 0);
    insert_group("locked", "top", 1);
    insert_group("below", "locked", 0);
    insert_group("open", "top", 0);
    const QString s_top = insert_sheet("top", "# Top\ntext");
    insert_sheet("locked", "# Hidden");
    insert_sheet("below", "# Below the lock");
    const QString s_open = insert_sheet("open", "# Open\nmore & <b>");
    reload_groups();
    ASSERT_TRUE(group("top"));

    // The scope 1 takes in the subgroups, whereas 0 stops at the group's own sheets. The order is
    // the group's own sheets first, then those of its subgroups.
    EXPECT_EQ(QStringList({s_top, s_open}), wm_ExportImageData::collect_group_sheets({group("top")}, 1))
        << "nothing of a locked group's subtree";
    EXPECT_EQ(QStringList({s_top}), wm_ExportImageData::collect_group_sheets({group("top")}, 0));

    wm_Options::shared_options()->set_export_group_scope(1);
    wm_Options::shared_options()->set_export_multiple_to_single(false);
    QString title;
    // The inner group is passed before its parent on purpose: it must be folded into the parent
    // whichever comes first, or its sheet would be exported twice.
    const QJsonObject groups = wm_ExportImageData::create_data_dict(
        wm_ExportImageData::create_data_snapshot({s_top, s_open}, {group("open"), group("top")}), &title);
    const QJsonArray folders = groups["articles"].toArray();
    ASSERT_EQ(1, folders.size()) << "a group inside another is not a folder of its own";
    EXPECT_EQ("folder", folders[0]["type"].toString());
    ASSERT_EQ(1, folders[0]["children"].toArray().size()) << "the locked child is left out";
    const QJsonObject open = folders[0]["children"][0].toObject();
    EXPECT_EQ("open", open["guid"].toString());
    // The sheet's "&" and "<b>" are text and must arrive escaped; unescaped, the page would take
    // the second for a tag.
    EXPECT_TRUE(open["articles"][0]["html"].toString().contains("more &amp; &lt;b&gt;"));
    // The title comes from a sheet's heading; the group itself is called "Group top".
    EXPECT_EQ("Top", title);

    // From here on merging is switched on. The merged article stands for several sheets and so has
    // no guid, while the single sheet further down keeps its own although the option is still on.
    wm_Options::shared_options()->set_export_multiple_to_single(true);
    const QJsonObject merged =
        wm_ExportImageData::create_data_dict(wm_ExportImageData::create_data_snapshot({s_top, s_open}, {}), &title);
    ASSERT_EQ(1, merged["articles"].toArray().size());
    EXPECT_FALSE(merged["articles"][0].toObject().contains("guid"));
    EXPECT_TRUE(merged["articles"][0]["html"].toString().contains("Open"));
    const QJsonObject one =
        wm_ExportImageData::create_data_dict(wm_ExportImageData::create_data_snapshot({s_open}, {}), &title);
    EXPECT_EQ(s_open, one["articles"][0]["guid"].toString()) << "one sheet is never merged";
    const QJsonObject none = wm_ExportImageData::create_data_dict(wm_ExportImageData::create_data_snapshot({}, {}), &title);
    EXPECT_TRUE(none["articles"].toArray().isEmpty());
    // The same variable held a title from the call before, so this also shows that an empty export
    // overwrites it with the default.
    EXPECT_EQ("Lumra Document", title);
}

TEST_F(ExportImageLibrary, SheetsOfSeveralLengthsBecomeTiledJpegs)
{
    // The three lengths cover a sheet of one small image, one of medium length that must stay
    // whole, and one that has to be split.
    const QStringList sheets = {insert_sheet("0", stored_markdown("# Short\nOne line, **bold**, `code`.\n\n| a | b |\n|---|---|\n| 1 | 2 |")),
                                insert_sheet("0", long_sheet("Medium", 60)), insert_sheet("0", long_sheet("Long", 700))};
    QTemporaryDir out;
    const QStringList files = export_images(sheets, out.path(), [&](W *screen) {
        lumra_test::save_render(screen, out.path(), "export_image_window.png");
        // A tile is drawn from its own blocks only; each still lies where
        // the cut was measured, else a line could be split or lost at a cut.
        double drift = -1;
        // The script's answer arrives later, so -1 stands for "none yet" and the wait goes on
        // until a real distance, which is zero or more, replaces it. Half a pixel is allowed for
        // rounding in the layout.
        screen->webview()->run_script("lumraTileDrift()", [&](const QVariant &v) { drift = v.toDouble(); });
        ASSERT_TRUE(lumra_test::wait_until([&] { return drift >= 0; }, 20000));
        EXPECT_LT(drift, 0.5);
        // The first heading starts at the body's top: no hidden element of
        // the article keeps the heading's top margin above it.
        double room = -1;
        screen->webview()->run_script("lumraRoomAboveFirstBlock()", [&](const QVariant &v) { room = v.toDouble(); });
        ASSERT_TRUE(lumra_test::wait_until([&] { return room >= 0; }, 20000));
        EXPECT_LT(room, 0.5);
    });
    EXPECT_TRUE(files.contains("Short.jpeg") && files.contains("Medium.jpeg") && files.contains("Long.jpeg"))
        << files.join(", ").toStdString();
    // The pattern takes "Long.jpeg" as well as numbered files such as "Long 2.jpeg", and at least
    // two of them are needed to prove the split.
    EXPECT_GE(files.filter(QRegularExpression("^Long( \\d+)?\\.jpeg$")).size(), 2) << "the long sheet is split";
    EXPECT_EQ(1, files.filter("Medium").size()) << "a sheet under the limit is one image";
    for (const QString &f : files) {
        QImage img(out.path() + "/" + f);
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        EXPECT_EQ(1500, img.width()) << f.toStdString();
        EXPECT_LE(img.height(), 16000) << f.toStdString();
        // Not blank: some pixels are dark (the text).
        int dark = 0;
        // Every seventh pixel both ways is enough to find text and keeps large images quick to
        // check. A row of 1500 pixels gives 215 samples.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 7)
                dark += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(dark, 50) << f.toStdString();
    }
}

// A theme switch while the screen unpacks its page once superseded the
// page's own data file, and the screen never loaded.
TEST_F(ExportImageLibrary, AThemeChangeWhileTheScreenOpensStillLetsItExport)
{
    const QStringList sheets = {insert_sheet("0", "# Night\nOne line, **bold**, `code`."),
                                insert_sheet("0", "# Day\ntext")};
    QTemporaryDir out;
    // The notification is posted from the hook that runs right after the window is shown, before
    // the wait for the page begins, so it falls into the time when the screen is still opening.
    const QStringList files = export_images(sheets, out.path(), {}, [] {
        wm_NotificationCenter::shared_center()->post(WM_THEMECHANGED_NOTIFICATION);
    });
    EXPECT_EQ(files, (QStringList{"Day.jpeg", "Night.jpeg"}));
}

// With a dark theme chosen the images are dark too (Nord among them, whose
// key does not say so), and a sheet's fenced code, table and footnote keep
// their own shapes rather than becoming plain paragraphs.
TEST_F(ExportImageLibrary, ADarkThemeDrawsDarkImagesWithEveryBlockKind)
{
    // A signed-out user always sees the light theme.
    lumra_test::sign_in(true);
    // The mode is remembered so that it can be set back at the end; the options are shared with
    // the tests that follow.
    const qint64 before = wm_Options::shared_options()->theme_mode();
    // Marked words are written in the sheet's own form (an import escapes them).
    const QString sheet = insert_sheet("0", stored_markdown("# Blocks\n"
                                                   "Text with a note[^1].\n\n"
                                                   "```\nint main() { return 0; }\n```\n\n"
                                                   "| Name | Count |\n|---|---|\n| apples | 3 |\n\n"
                                                   "- first\n- second\n\n"
                                                   "[^1]: The note itself.")
                                                   .replace("# Blocks\n", "# Blocks\nSome ::marked words:: here.\n"));
    for (const QString theme : {"dark", "nord"}) {
        wm_Options::shared_options()->set_theme_dark(theme);
        wm_Options::shared_options()->set_theme_mode(2);
        QTemporaryDir out;
        QString body;
        QString marked_bg;
        const QStringList files = export_images({sheet}, out.path(), [&](W *screen) {
            // The page's HTML is read before the export starts, because the window and its page
            // are gone once the images are written.
            screen->webview()->run_script("document.querySelector('.lumra-card .lumra-body').innerHTML",
                                                     [&](const QVariant &v) { body = v.toString(); });
            ASSERT_TRUE(lumra_test::wait_until([&] { return !body.isEmpty(); }, 20000));
            marked_bg = page_value(screen,
                                   "getComputedStyle(document.querySelector('.lumra-card .marked')).backgroundColor",
                                   20000)
                            .toString();
        });
        // Marked words keep their highlight in the image.
        EXPECT_FALSE(marked_bg.isEmpty() || marked_bg == "rgba(0, 0, 0, 0)") << marked_bg.toStdString();
        EXPECT_TRUE(body.contains("<pre><code>") && body.contains("<table") && body.contains("class=\"footnote-ref\"") &&
                    body.contains("The note itself"))
            << body.toStdString();
        ASSERT_EQ(QStringList{"Single.jpeg"}, files) << theme.toStdString();
        const QImage img(out.path() + "/Single.jpeg");
        ASSERT_FALSE(img.isNull());
        // Five pixels in from two opposite corners there is only background, so a light margin at
        // either end of the image would show. Grey runs from 0 to 255, and under 80 is clearly
        // dark.
        for (const QPoint p : {QPoint(5, 5), QPoint(img.width() - 5, img.height() - 5)})
            EXPECT_LT(qGray(img.pixel(p)), 80) << theme.toStdString() << ": the card's background is dark";
        // Both themes export to the same file name, so the kept copy is renamed before the next
        // round. Otherwise the second copy would find the name taken and be dropped.
        if (!qEnvironmentVariable("LUMRA_KEEP_RENDERS").isEmpty())
            QFile::rename(qEnvironmentVariable("LUMRA_KEEP_RENDERS") + "/Single.jpeg",
                          qEnvironmentVariable("LUMRA_KEEP_RENDERS") + "/" + theme + ".jpeg");
    }
    wm_Options::shared_options()->set_theme_dark("dark");
    wm_Options::shared_options()->set_theme_mode(before);
    lumra_test::sign_in(false);
}

// The fonts the page offers are served to it through the scheme: whole, with
// a font type, under their "export-fonts/" names.
TEST_F(ExportImageLibrary, ThePageReadsTheOfferedFontFiles)
{
    const QString sheet = insert_sheet("0", "# Fonts\ntext");
    QTemporaryDir out;
    QString result;
    // The check runs inside the page, so the font passes through the same scheme handler that
    // serves it in use. The script reads data.json, fetches the first font that has an address,
    // and leaves one line: status, type, length and the first four bytes in hex. Until then its
    // variable is empty, which page_value takes as a sign to go on waiting.
    export_images({sheet}, out.path(), [&](W *screen) {
        screen->webview()->run_script(R"JS(
            window.lumraFontCheck = '';
            (function () {
              var x = new XMLHttpRequest();
              x.open('GET', 'data.json');
              x.onload = function () {
                var fonts = (JSON.parse(x.responseText).export_fonts || []).filter(function (f) { return f.font_url; });
                if (!fonts.length) { window.lumraFontCheck = 'none'; return; }
                var r = new XMLHttpRequest();
                r.open('GET', fonts[0].font_url);
                r.responseType = 'arraybuffer';
                r.onload = function () {
                  var head = Array.prototype.map.call(new Uint8Array(r.response.slice(0, 4)),
                                                      function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
                  window.lumraFontCheck = [r.status, r.getResponseHeader('Content-Type'), r.response.byteLength, head].join(' ');
                };
                r.onerror = function () { window.lumraFontCheck = 'error'; };
                r.send();
              };
              x.send();
            })();)JS");
        result = page_value(screen, "window.lumraFontCheck", 20000).toString();
        ASSERT_FALSE(result.isEmpty());
    });
    // Whether an offered font has a file depends on the machine. Without one there is nothing to
    // fetch, so the test is skipped rather than failed.
    if (result == "none")
        GTEST_SKIP() << "no offered font has a file here";
    const QStringList parts = result.split(' ');
    ASSERT_EQ(4, parts.size()) << result.toStdString();
    EXPECT_EQ("200", parts[0]);
    EXPECT_TRUE(parts[1].startsWith("font/")) << parts[1].toStdString();
    EXPECT_GT(parts[2].toLongLong(), 1000);
    EXPECT_TRUE(QStringList({"00010000", "4f54544f", "74727565", "74746366", "774f4646", "774f4632"}).contains(parts[3]))
        << "a font file's own signature, not a page: " << parts[3].toStdString();
}

// A tile is drawn in bands, each written as JPEG by the engine and joined by
// the page's writer, or read back into that writer row by row: either way it
// looks like the same tile drawn at once, with no seam, shifted band, broken
// join or colour cast; what differs is the JPEG's own loss.
TEST_F(ExportImageLibrary, AWrittenTileLooksLikeTheTileDrawnAtOnce)
{
    QString md = "# Bands\nA [blue link](https://example.com), **bold** and `code`.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    // Code blocks at 3, 13, 23 and 33 break up the running text, so that the seams between bands
    // can fall on different kinds of content.
    for (int i = 0; i < 40; ++i)
        md += i % 10 == 3 ? QStringLiteral("```\nint band_%1 = 0;\n```\n").arg(i)
                          : QStringLiteral("Paragraph %1 runs over the seams of the bands, with a [link](https://example.com).\n").arg(i);
    const QString sheet = insert_sheet("0", stored_markdown(md));
    // Runs the same sheet through both ways of writing. The page is told which one to use, and its
    // answer is checked further down, so a silent change to the other way can't pass as success.
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "bands joined" : "rows read back");
        QTemporaryDir out;
        QVariantMap compared;
        export_images({sheet}, out.path(), [&](W *screen) {
            screen->webview()->run_script(QStringLiteral("lumraUseEngineBands(%1); lumraCompareTile(0)").arg(engine));
            compared = page_value(screen, "window.lumraComparedTile", 60000).toMap();
            ASSERT_FALSE(compared.isEmpty());
        });
        // The tile drawn at once comes as PNG, which loses nothing, so the difference measured is
        // that of the written JPEG. Both are converted to RGB32 because the loop below reads their
        // rows as QRgb values.
        const QImage written = QImage::fromData(QByteArray::fromBase64(compared["written"].toString().toLatin1()), "JPEG")
                                   .convertToFormat(QImage::Format_RGB32);
        const QImage whole = QImage::fromData(QByteArray::fromBase64(compared["whole"].toString().toLatin1()), "PNG")
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(written.isNull());
        ASSERT_FALSE(whole.isNull());
        // The loop uses one pair of coordinates for both images, so their sizes have to be equal
        // before it starts.
        ASSERT_EQ(whole.size(), written.size());
        EXPECT_EQ(engine, compared["engine"].toBool()) << "the engine's bands were joined, not drawn again and read back";
        EXPECT_GT(written.height(), 2 * 1024) << "drawn in several bands";
        // The mean difference of each 8 rows, per colour channel: a band drawn a
        // row off or a swapped channel shows in the rows that hold text.
        double sum = 0, worst = 0;
        int worst_row = 0;
        // The last strip may have fewer than eight rows, which is why the end is capped and the
        // pixels are counted instead of assumed.
        for (int top = 0; top < written.height(); top += 8) {
            double strip = 0;
            int n = 0;
            for (int y = top; y < std::min(top + 8, written.height()); ++y) {
                const QRgb *a = reinterpret_cast<const QRgb *>(written.constScanLine(y));
                const QRgb *b = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
                for (int x = 0; x < written.width(); ++x, ++n)
                    strip += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                             std::abs(qBlue(a[x]) - qBlue(b[x]));
            }
            // Divides by three channels for each pixel. In a full strip of 1500 by 8 pixels, a
            // single channel that is off by 12 throughout adds up to 144000, and over 36000 values
            // that is 4.0, just enough to fail the limit for a strip.
            strip /= 3.0 * n;
            // Multiplied by its pixels again, so that a shorter last strip weighs only as much as
            // it covers in the mean of the whole image.
            sum += strip * n;
            if (strip > worst) {
                worst = strip;
                worst_row = top;
            }
        }
        const double mean = sum / (double(written.width()) * written.height());
        // The two limits catch different faults. A slight cast over the whole tile raises the
        // mean, while one bad strip hardly moves it: a difference of 40 in 8 of 4000 rows adds
        // only 0.08, and only the worst strip shows it.
        EXPECT_LT(mean, 1.0);
        EXPECT_LT(worst, 4.0) << "rows " << worst_row << " to " << worst_row + 7;
        const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
        if (!keep.isEmpty()) {
            written.save(keep + (engine ? "/tile_joined.png" : "/tile_written.png"));
            whole.save(keep + "/tile_whole.png");
        }
    }
}
