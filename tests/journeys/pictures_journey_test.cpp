// Pictures in a sheet as a user meets them: a picture file dropped from the
// file manager (another kind of file is not taken), clicked to select it,
// shown at another size from its right-click menu and taken back with one
// Undo, opened with a double click or from the menu, saved as a file and
// deleted.

#include "journey.h"

#include "app/wm_single_instance.h"
#include "clipboard_content.h"
#include "editor/wm_editor.h"
#include "editor/wm_overlay_buttons.h"
#include "file_opener.h"
#include "loopback_pictures.h"
#include "format/wm_cached_image_object.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMap>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include <functional>

namespace {

// Journeys that open a picture from its right-click menu.
class PictureJourney : public Journey
{
  protected:
    // Opens the picture at character at of the editor from its menu;
    // answers the file handed to the desktop (empty, and a failure, when
    // there was none).
    QString open_from_menu(qsizetype at)
    {
        wm_Editor *ed = editor();
        FileOpener viewer;
        click(ed->viewport(), QPoint(5, 5));
        right_click(ed->viewport(), ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint());
        choose_in_popup({QStringLiteral("Open Image")});
        EXPECT_EQ(1, viewer.opened.size());
        return viewer.opened.value(0).toLocalFile();
    }
    // A new sheet with a picture far taller than the view between two
    // lines; answers the picture's character (-1 when it is not there).
    qsizetype tall_picture_sheet()
    {
        new_sheet();
        type("Camp\n");
        wm_Editor *ed = editor();
        QImage tall(150, 2000, QImage::Format_RGB32);
        tall.fill(Qt::darkGreen);
        const QString path = renders_folder() + QStringLiteral("/tall.png");
        if (!tall.save(path))
            return -1;
        drop_files(ed->viewport(), ed->cursorRect().center() + QPoint(2, 0), {path});
        type("\nAfter the picture");
        return ed->storage()->string().indexOf(QChar(0xFFFC));
    }
    // Whether the file at path holds the bytes of the original.
    static bool same_bytes(const QString &path, const QString &original)
    {
        QFile a(path), b(original);
        return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
    }
};

// A one-colour picture file of w by h pixels in folder; empty when it could
// not be written.
QString picture_file_of(const QString &folder, const QString &name, int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    const QString path = folder + QStringLiteral("/") + name;
    return image.save(path) ? path : QString();
}

// Where the picture at character at is drawn, in the view's coordinates.
QRectF drawn_in_view(const wm_Editor *ed, qsizetype at)
{
    QRectF r = ed->attachment_drawn_rect(at);
    r.moveTopLeft(ed->content_to_viewport(r.topLeft()));
    return r;
}

} // namespace

TEST_F(Journey, APictureDroppedSelectedResizedOpenedAndSaved)
{
    new_sheet();
    type("Camp");
    const QString typed = editor_markdown();
    wm_Editor *ed = editor();
    const auto end_of_text = [&] {
        QTextCursor end(ed->document());
        end.movePosition(QTextCursor::End);
        return ed->cursorRect(end).center() + QPoint(2, 0);
    };

    // A note from the file manager is not a picture: nothing is taken.
    const QString note = renders_folder() + QStringLiteral("/note.txt");
    QFile text(note);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("packing list\n");
    text.close();
    drop_files(ed->viewport(), end_of_text(), {note});
    EXPECT_EQ(typed, editor_markdown());

    // The picture is stored and shown where it was dropped.
    const QString picture = picture_file();
    ASSERT_FALSE(picture.isEmpty());
    drop_files(ed->viewport(), end_of_text(), {picture});
    const QString dropped = editor_markdown();
    ASSERT_TRUE(dropped.startsWith(typed + QStringLiteral("![img:"))) << dropped.toStdString();
    ASSERT_TRUE(dropped.contains(QStringLiteral("?photo.png?120x80?"))) << dropped.toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(typed, editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(dropped, editor_markdown());
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0);
    const auto image_centre = [&] {
        return ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint();
    };
    const auto focused = [&] {
        return ed->selected_range() == wm_Range(at, 1) &&
               ed->focused_attachment_frame() == ed->attachment_drawn_rect(at) &&
               ed->storage()->layout_manager()->hide_color();
    };

    // A click selects it and shows its focus frame.
    click(ed->viewport(), QPoint(5, 5));
    click(ed->viewport(), image_centre());
    EXPECT_TRUE(focused());

    // Medium from its menu: one step, the picture stays selected with its
    // frame (not the selection colour), and one Undo takes it back.
    right_click(ed->viewport(), image_centre());
    choose_in_popup({QStringLiteral("Medium")});
    const QString medium = editor_markdown();
    EXPECT_TRUE(medium.endsWith(QStringLiteral("?medium]"))) << medium.toStdString();
    EXPECT_TRUE(focused()) << "the resized picture lost its focus frame";
    snapshot(QStringLiteral("picture_medium.png"));
    activate(main_window());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(dropped, editor_markdown());
    choose({QStringLiteral("Edit"), QStringLiteral("Redo")});
    EXPECT_EQ(medium, editor_markdown());

    // Opened once by a double click, once from its menu.
    FileOpener viewer;
    double_click(ed->viewport(), image_centre());
    EXPECT_EQ(1, viewer.opened.size())
        << "a double click opened the picture " << viewer.opened.size() << " times";
    right_click(ed->viewport(), image_centre());
    choose_in_popup({QStringLiteral("Open Image")});
    ASSERT_EQ(2, viewer.opened.size());
    QFile shown(viewer.opened.last().toLocalFile());
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    QFile original(picture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), shown.readAll());

    // Save Image As writes the picture where the user says.
    right_click(ed->viewport(), image_centre());
    choose_in_popup({QStringLiteral("Save Image As…")});
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(wait_until(
        [&] { return (dialog = main_window()->findChild<QFileDialog *>()) && dialog->isVisible(); }));
    const QString saved = renders_folder() + QStringLiteral("/saved.png");
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nullptr, name);
    ASSERT_TRUE(wait_until([&] { return focus_widget() == name; }));
    name->selectAll();
    type(saved + QStringLiteral("\n"));
    ASSERT_TRUE(wait_until([&] { return QFileInfo(saved).size() == QFileInfo(picture).size(); }));
    QFile copy(saved);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    original.seek(0);
    EXPECT_EQ(original.readAll(), copy.readAll());
    EXPECT_EQ(medium, editor_markdown());

    // Delete from its menu; one Undo brings it back.
    activate(main_window());
    right_click(ed->viewport(), image_centre());
    choose_in_popup({QStringLiteral("Delete")});
    EXPECT_EQ(typed, editor_markdown());
    activate(main_window());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(medium, editor_markdown());
}

// A picture opened from a sheet is a copy in the temporary folder, which a
// Lumra empties when it quits. Another library's Lumra quitting took the copy
// away from under the viewer showing it (and, in between, made Open do
// nothing at all).
TEST_F(PictureJourney, APictureOpenedStaysWhenAnotherLibrarysLumraQuits)
{
    new_sheet();
    type("Camp");
    wm_Editor *ed = editor();
    QTextCursor end(ed->document());
    end.movePosition(QTextCursor::End);
    const QString picture = picture_file();
    drop_files(ed->viewport(), ed->cursorRect(end).center() + QPoint(2, 0), {picture});
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0) << editor_markdown().toStdString();
    const QString shown = open_from_menu(at);
    ASSERT_TRUE(same_bytes(shown, picture)) << shown.toStdString();

    QTemporaryDir other_home;
    ASSERT_TRUE(other_home.isValid());
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), other_home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    other.setProcessEnvironment(env);
    other.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lumra")), {});
    ASSERT_TRUE(other.waitForStarted(5000));
    QDir().mkpath(other_home.path() + QStringLiteral("/lumra"));
    const QString other_name = wm_SingleInstance(other_home.path() + QStringLiteral("/lumra/")).server_name();
    EXPECT_TRUE(wait_until(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(other_name);
            return probe.waitForConnected(200);
        },
        20000))
        << "the other Lumra never came up";
    other.terminate(); // the session ends it: it quits as Quit does
    ASSERT_TRUE(wait_until([&] { return other.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(0, other.exitCode()) << other.readAllStandardError().toStdString();

    EXPECT_TRUE(same_bytes(shown, picture)) << shown.toStdString() << " went with the other Lumra";
}

// A viewer picks its reader by the file name: a PNG copied in the file
// manager under a .jpg name and pasted is opened as a PNG copy.
TEST_F(PictureJourney, APastedPictureIsOpenedUnderTheNameOfItsType)
{
    new_sheet();
    type("Camp");
    const QString png = picture_file();
    const QString named_jpg = renders_folder() + QStringLiteral("/screenshot.jpg");
    ASSERT_TRUE(QFile::copy(png, named_jpg));
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(named_jpg)});
    QApplication::clipboard()->setMimeData(mime);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    wm_Editor *ed = editor();
    ASSERT_TRUE(wait_until([&] { return ed->storage()->string().contains(QChar(0xFFFC)); }))
        << editor_markdown().toStdString();
    const QString shown = open_from_menu(ed->storage()->string().indexOf(QChar(0xFFFC)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".png"))) << shown.toStdString();
    EXPECT_TRUE(same_bytes(shown, png)) << shown.toStdString();
}

// A selected picture deleted and given back by Edit > Undo. From the
// context menu it comes back selected, with its focus frame, as it went
// (it came back with the caret after it); a deletion by a key puts the
// caret where the key deleted from: after the picture for Backspace, before
// it for Delete (Delete's put it after). Redo deletes it again.
TEST_F(Journey, APictureDeletedThenUndoneComesBackAsItWent)
{
    enum How { backspace, delete_key, from_menu };
    struct Case
    {
        How how;
        qsizetype caret_from_picture; // where the selection starts after Undo
        qsizetype selected;           // its length
    };
    for (const Case c : {Case{backspace, 1, 0}, Case{delete_key, 0, 0}, Case{from_menu, 0, 1}}) {
        SCOPED_TRACE(int(c.how));
        new_sheet();
        type("Camp");
        wm_Editor *ed = editor();
        QTextCursor end(ed->document());
        end.movePosition(QTextCursor::End);
        drop_files(ed->viewport(), ed->cursorRect(end).center() + QPoint(2, 0), {picture_file()});
        type("s");
        const QString with_picture = editor_markdown();
        const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
        ASSERT_GE(at, 0) << with_picture.toStdString();
        const QPoint centre = ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint();
        click(ed->viewport(), centre);
        ASSERT_EQ(wm_Range(at, 1), ed->selected_range());
        if (c.how == from_menu) {
            right_click(ed->viewport(), centre);
            choose_in_popup({QStringLiteral("Delete")});
            activate(main_window());
        } else {
            key(QKeySequence(c.how == backspace ? Qt::Key_Backspace : Qt::Key_Delete));
        }
        const QString deleted = editor_markdown();
        EXPECT_FALSE(deleted.contains(QStringLiteral("![img:"))) << deleted.toStdString();

        choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
        EXPECT_EQ(with_picture, editor_markdown());
        EXPECT_EQ(wm_Range(at + c.caret_from_picture, c.selected), ed->selected_range());
        const bool framed = c.selected == 1;
        EXPECT_EQ(framed, ed->storage()->layout_manager()->hide_color());
        EXPECT_EQ(framed ? ed->attachment_drawn_rect(at) : QRectF(), ed->focused_attachment_frame());
        if (framed)
            snapshot(QStringLiteral("picture_deleted_and_undone.png"));

        choose({QStringLiteral("Edit"), QStringLiteral("Redo")});
        EXPECT_EQ(deleted, editor_markdown());
    }
}

// A selected picture while the window is made narrow and wide again: the
// picture is sized from the text column, so it has to be laid out at its new
// size (it grew over the line above it) and keep its focus frame where it is
// now drawn (the frame vanished once the column moved).
TEST_F(Journey, ASelectedPictureKeepsItsFrameAndItsRoomWhenTheWindowIsResized)
{
    new_sheet();
    type("Camp");
    key(QKeySequence(Qt::Key_Return));
    wm_Editor *ed = editor();
    QTextCursor end(ed->document());
    end.movePosition(QTextCursor::End);
    drop_files(ed->viewport(), ed->cursorRect(end).center() + QPoint(2, 0), {picture_file()});
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0) << editor_markdown().toStdString();
    click(ed->viewport(), QPoint(5, 5));
    click(ed->viewport(), ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint());
    ASSERT_EQ(wm_Range(at, 1), ed->selected_range());

    const QTextBlock camp = ed->document()->begin();
    const auto framed_below_camp = [&] {
        const QRectF drawn = ed->attachment_drawn_rect(at);
        return ed->focused_attachment_frame() == drawn && ed->storage()->layout_manager()->hide_color() &&
               ed->document()->documentLayout()->blockBoundingRect(camp).bottom() <= drawn.top() + 0.5;
    };
    const int height = main_window()->height();
    for (const int width : {800, 1600}) {
        const double before = ed->attachment_drawn_rect(at).width();
        main_window()->resize(width, height);
        ASSERT_TRUE(wait_until([&] { return ed->attachment_drawn_rect(at).width() != before; })) << width;
        settle();
        EXPECT_TRUE(framed_below_camp()) << width << " wide: " << ed->focused_attachment_frame().y() << " vs "
                                         << ed->attachment_drawn_rect(at).y();
        EXPECT_EQ(wm_Range(at, 1), ed->selected_range());
    }
    EXPECT_TRUE(snapshot(QStringLiteral("picture_selected_after_resize.png"), main_window()));
}

// A picture put at the end of a sheet several screens long, three ways: a
// web page holding a picture from the web pasted, a copied picture
// pasted, a picture file dropped. The caret stays in view while the picture
// goes up to the server: each change of its upload state laid the whole
// sheet out again by estimate, shorter than it is, and the view slid up past
// the caret (by many lines after the page).
TEST_F(Journey, TheCaretStaysInViewWhileAPicturePutAtTheEndOfALongSheetGoesUp)
{
    QObject watcher;
    QList<qint64> states;
    wm_NotificationCenter::shared_center()->add_observer(
        &watcher, WM_ATTACHMENT_REFRESH, [&](const wm_Notification &n) {
            if (auto o = n.user_info.value(QStringLiteral("attachment")).value<wm_CachedImageObjectPtr>())
                states << o->status();
        });
    QStringList paras;
    for (int i = 1; i <= 120; ++i)
        paras << QStringLiteral("Paragraph %1: the quick brown fox jumps over the lazy dog, line after line.")
                     .arg(i);
    // Each way brings a picture of its own colour: the server takes each once.
    const LoopbackPictures loopback; // the page's picture is served there
    LoopbackPictureServer web;
    const auto web_address = [&](QColor colour) {
        web.set_picture(lumra_test::png_bytes(300, 200, colour));
        return web.url(QStringLiteral("picture.png"));
    };
    const auto picture = [&](QColor colour) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    const auto picture_path = [&](QColor colour) {
        const QString path = renders_folder() + QStringLiteral("/%1.png").arg(colour.name().mid(1));
        picture(colour).save(path);
        return path;
    };
    const struct
    {
        const char *way;
        std::function<void(wm_Editor *)> put;
    } ways[] = {
        {"page",
         [&](wm_Editor *) {
             clipboard_content::put(QStringLiteral("<p>Camp</p><p><img src=\"%1\"></p><p>After the picture</p>")
                                        .arg(web_address(Qt::darkBlue)),
                                    QString());
             key(QKeySequence(Qt::CTRL | Qt::Key_V));
             click_alert_button(QStringLiteral("Fetch Pictures"));
             // The alert gone, the window manager gives the window back.
             activate(main_window());
         }},
        {"copied",
         [&](wm_Editor *) {
             auto *copied = new QMimeData;
             copied->setImageData(picture(Qt::darkGreen));
             QApplication::clipboard()->setMimeData(copied);
             key(QKeySequence(Qt::CTRL | Qt::Key_V));
         }},
        {"dropped",
         [&](wm_Editor *ed) {
             drop_files(ed->viewport(), ed->cursorRect().center() + QPoint(2, 0),
                        {picture_path(Qt::darkRed)});
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        new_sheet();
        ASSERT_TRUE(paste_and_wait_stored(paras.join(QStringLiteral("\n\n")), 10000));
        key(QKeySequence(Qt::CTRL | Qt::Key_End));
        wm_Editor *ed = editor();
        const auto caret_in_view = [&] { return ed->viewport()->rect().contains(ed->cursorRect()); };
        ASSERT_TRUE(caret_in_view());

        states.clear();
        way.put(ed);
        ASSERT_TRUE(wait_until([&] { return ed->storage()->string().contains(QChar(0xFFFC)); }))
            << editor_markdown().right(200).toStdString();
        settle();
        EXPECT_TRUE(caret_in_view()) << "after the picture came in";
        ASSERT_TRUE(wait_until(
            [&] {
                return states.contains(WM_ATTACHMENT_UPLOADING) && states.last() == WM_ATTACHMENT_AVAILABLE;
            },
            20000))
            << "the picture never went up";
        settle();
        EXPECT_TRUE(caret_in_view()) << "caret at " << ed->cursorRect().y() << " in a view "
                                     << ed->viewport()->height() << " high";
        EXPECT_TRUE(
            snapshot(QStringLiteral("picture_at_the_end_went_up_%1.png").arg(QString::fromLatin1(way.way)),
                     main_window()));
    }
}

// A picture shown larger than the view, scrolled to its middle: a click on
// it, and a right-click for its menu, select it where it is. The view jumped
// to the picture's top on the click and to its bottom on the right-click
// (keeping the caret in view), so the picture moved from under the pointer.
TEST_F(PictureJourney, ClickingAPictureTallerThanTheViewLeavesTheViewWhereItIs)
{
    wm_Editor *ed = editor();
    const qsizetype at = tall_picture_sheet();
    ASSERT_GE(at, 0) << editor_markdown().toStdString();
    const auto drawn = [&] { return drawn_in_view(ed, at); };
    right_click(ed->viewport(), drawn().center().toPoint());
    choose_in_popup({QStringLiteral("Large")});
    activate(main_window());
    ASSERT_TRUE(editor_markdown().contains(QStringLiteral("?large]"))) << editor_markdown().toStdString();
    ASSERT_GT(ed->attachment_drawn_rect(at).height(), 2 * ed->viewport()->height());

    // Scrolled so that neither end of the picture is in sight.
    click(ed->viewport(), QPoint(5, 5));
    ed->verticalScrollBar()->setValue(int(ed->attachment_drawn_rect(at).top()) + ed->viewport()->height() / 2);
    settle();
    ASSERT_LT(drawn().top(), 0);
    ASSERT_GT(drawn().bottom(), ed->viewport()->height());
    const int scrolled = ed->verticalScrollBar()->value();
    const QPoint middle(int(drawn().center().x()), ed->viewport()->height() / 2);
    ASSERT_TRUE(drawn().contains(middle));

    click(ed->viewport(), middle);
    EXPECT_EQ(wm_Range(at, 1), ed->selected_range());
    EXPECT_EQ(scrolled, ed->verticalScrollBar()->value()) << "a click moved the view";
    click(ed->viewport(), QPoint(5, 5));
    ed->verticalScrollBar()->setValue(scrolled);
    settle();
    right_click(ed->viewport(), middle);
    EXPECT_EQ(wm_Range(at, 1), ed->selected_range());
    EXPECT_EQ(scrolled, ed->verticalScrollBar()->value()) << "a right-click moved the view";
    EXPECT_NE(nullptr, popup_menu());
    snapshot(QStringLiteral("picture_taller_than_the_view_right_clicked.png"));
    choose_in_popup({QStringLiteral("Small")});
}

// A picture taller than the view made Large from its menu: the view went to
// the picture's bottom (keeping the selection's end in sight), away from the
// picture the user had just resized. Its top stays where it was when it was
// in sight, and is brought into sight when it was above the view.
TEST_F(PictureJourney, APictureMadeLargeFromItsMenuKeepsItsTopInView)
{
    wm_Editor *ed = editor();
    const qsizetype at = tall_picture_sheet();
    ASSERT_GE(at, 0) << editor_markdown().toStdString();
    const auto drawn = [&] { return drawn_in_view(ed, at); };
    const auto make = [&](const QString &size, int scroll_to) {
        click(ed->viewport(), QPoint(5, 5));
        ed->verticalScrollBar()->setValue(scroll_to);
        settle();
        // On the part of the picture in sight.
        const double h = ed->viewport()->height();
        const QPoint on(int(drawn().center().x()),
                        int((std::max(drawn().top(), 0.0) + std::min(drawn().bottom(), h)) / 2));
        right_click(ed->viewport(), on);
        choose_in_popup({size});
        activate(main_window());
        settle();
    };

    // The top in sight: the view stays where it was.
    make(QStringLiteral("Small"), 0);
    ASSERT_TRUE(editor_markdown().contains(QStringLiteral("?small]"))) << editor_markdown().toStdString();
    make(QStringLiteral("Large"), 0);
    ASSERT_TRUE(editor_markdown().contains(QStringLiteral("?large]"))) << editor_markdown().toStdString();
    ASSERT_GT(drawn().height(), 2 * ed->viewport()->height());
    EXPECT_EQ(0, ed->verticalScrollBar()->value()) << "Large moved the view away from the picture's top";
    EXPECT_TRUE(snapshot(QStringLiteral("picture_made_large_top_in_view.png"), main_window()));

    // The top above the view (a Medium+ picture scrolled to its middle):
    // Large brings it to the view's top.
    make(QStringLiteral("Medium+"), 0);
    ASSERT_TRUE(editor_markdown().contains(QStringLiteral("?medium+]"))) << editor_markdown().toStdString();
    ASSERT_GT(drawn().height(), ed->viewport()->height());
    make(QStringLiteral("Large"), int(ed->attachment_drawn_rect(at).top()) + ed->viewport()->height() / 2);
    ASSERT_TRUE(editor_markdown().contains(QStringLiteral("?large]"))) << editor_markdown().toStdString();
    EXPECT_GE(drawn().top(), 0) << "the resized picture's top is above the view";
    EXPECT_LT(drawn().top(), ed->viewport()->height() / 4);
    EXPECT_TRUE(snapshot(QStringLiteral("picture_made_large_top_brought_in.png"), main_window()));
}

// A list item whose line holds a picture: the line grows above its text, and
// the item's bullet stayed at the line's top while the text sat at the
// picture's foot. The bullet sits on the first line's text as on an item of
// text alone, whatever the picture's size, and with the picture alone.
TEST_F(Journey, AListItemsBulletSitsOnItsTextBesideAPicture)
{
    new_sheet();
    wm_Editor *ed = editor();
    const auto picture = [&](const QString &name, int w, int h) {
        return picture_file_of(renders_folder(), name, w, h, QColor(40, 120, 200));
    };
    const auto drop_at_caret = [&](const QString &path) {
        drop_files(ed->viewport(), ed->cursorRect().center() + QPoint(2, 0), {path});
    };
    type("- Plain item\nSmall ");
    drop_at_caret(picture(QStringLiteral("small.png"), 120, 80));
    type(" beside it\nLarge ");
    drop_at_caret(picture(QStringLiteral("wide.png"), 900, 400));
    const qsizetype wide = ed->textCursor().position() - 1;
    type(" beside it\nTall ");
    drop_at_caret(picture(QStringLiteral("tall.png"), 150, 600));
    const qsizetype tall = ed->textCursor().position() - 1;
    type(" at its foot\n");
    drop_at_caret(picture(QStringLiteral("alone.png"), 120, 80));
    type("\nLast plain item");
    for (const qsizetype at : {wide, tall}) {
        ASSERT_EQ(QChar(0xFFFC), ed->storage()->string().at(at)) << editor_markdown().toStdString();
        ed->verticalScrollBar()->setValue(int(ed->attachment_drawn_rect(at).top()) - 20);
        settle();
        right_click(ed->viewport(), drawn_in_view(ed, at).center().toPoint());
        choose_in_popup({QStringLiteral("Large")});
        activate(main_window());
    }
    click(ed->viewport(), QPoint(5, 5));
    settle();
    const QString markdown = editor_markdown();
    ASSERT_EQ(4, markdown.count(QStringLiteral("![img:"))) << markdown.toStdString();
    ASSERT_EQ(2, markdown.count(QStringLiteral("?large]"))) << markdown.toStdString();

    // The distance from each bullet's middle down to its first line's
    // baseline, in the order of the items.
    const auto bullet_to_baseline = [&] {
        QMap<qsizetype, double> by_item;
        for (const QPointer<wm_Bullet> &b : ed->bullet_item_keys()) {
            if (!b || b->isHidden())
                continue;
            const QTextBlock block = ed->document()->findBlock(int(b->para_loc()));
            const QTextLine first = block.layout()->lineAt(0);
            const double top = ed->document()->documentLayout()->blockBoundingRect(block).top();
            const double baseline = ed->content_to_viewport(QPointF(0, top + first.y() + first.ascent())).y();
            by_item.insert(b->para_loc(), baseline - b->geometry().center().y());
        }
        return by_item.values();
    };
    ed->verticalScrollBar()->setValue(0);
    settle();
    const QList<double> offsets = bullet_to_baseline();
    ASSERT_GE(offsets.size(), 4) << "bullets shown: " << offsets.size();
    const QStringList items{"plain", "small picture", "large picture", "tall picture", "picture alone",
                            "last plain"};
    for (qsizetype i = 1; i < offsets.size(); ++i)
        EXPECT_NEAR(offsets[0], offsets[i], 1.0)
            << "the bullet of the " << items.value(i).toStdString() << " item is off its text";
    EXPECT_TRUE(snapshot(QStringLiteral("list_items_with_pictures.png"), main_window()));
    ed->verticalScrollBar()->setValue(ed->verticalScrollBar()->maximum());
    settle();
    for (const double offset : bullet_to_baseline())
        EXPECT_NEAR(offsets[0], offset, 1.0) << "a bullet is off its text once scrolled";
    EXPECT_TRUE(snapshot(QStringLiteral("list_items_with_pictures_end.png"), main_window()));
    wm_Options::shared_options()->set_theme_mode(2);
    ASSERT_TRUE(wait_until([] { return wm_Colors::shared_color()->is_dark_theme(); }));
    ed->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_TRUE(snapshot(QStringLiteral("list_items_with_pictures_dark.png"), main_window()));
    wm_Options::shared_options()->set_theme_mode(1);
}

// A wide picture pasted at the size a new user's settings give (small)
// showed as a square cut from its middle: its sides were gone. It shows
// whole, scaled to fit that size.
TEST_F(Journey, AWidePastedPictureShowsWhole)
{
    ASSERT_EQ(QStringLiteral("small"), wm_Options::shared_options()->show_image_size());
    new_sheet();
    QImage wide(1600, 400, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    auto *copied = new QMimeData;
    copied->setImageData(wide);
    QApplication::clipboard()->setMimeData(copied);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    wm_Editor *ed = editor();
    qsizetype at = -1;
    ASSERT_TRUE(wait_until([&] { return (at = ed->storage()->string().indexOf(QChar(0xFFFC))) >= 0; }, 10000));
    QRectF drawn;
    ASSERT_TRUE(wait_until([&] {
        drawn = ed->attachment_drawn_rect(at);
        return drawn.height() > 0 && drawn.width() > 2.5 * drawn.height();
    }, 10000)) << drawn.width() << " x " << drawn.height() << " for a picture four times as wide as high";
    snapshot(QStringLiteral("wide_picture_small.png"));
}

// A page or a Markdown text pasted with Ctrl+V or dropped from another
// program has no folder of its own: a picture it names on this computer is
// never read into the sheet (a page from anywhere could copy any picture
// the user can read into the library, which is synced and published). Its
// words go in and nothing is asked. A picture file dropped from the file
// manager is the user's own choice and goes in.
TEST_F(Journey, APastedOrDroppedTextBringsNoPictureOfThisComputer)
{
    const QString file = picture_file();
    ASSERT_FALSE(file.isEmpty());
    const QString address = QUrl::fromLocalFile(file).toString();
    const QString page = QStringLiteral("<p>Camp</p><p><img src=\"%1\"><img src=\"%2\"></p>").arg(address, file);
    const QString markdown = QStringLiteral("# Camp\n\n![blue](%1) ![blue](<%2>) <img src=\"%2\">").arg(address, file);
    const auto dropped = [&](const QString &html, const QString &text) {
        return [this, html, text] {
            QMimeData mime;
            if (!html.isEmpty())
                mime.setHtml(html);
            mime.setText(text);
            wm_Editor *ed = editor();
            drop_from_outside(ed->viewport(), ed->cursorRect().center() + QPoint(2, 0), mime);
        };
    };
    const struct
    {
        const char *way;
        std::function<void()> put;
    } ways[] = {
        {"page pasted",
         [&] {
             clipboard_content::put(page, QStringLiteral("Camp"));
             key(QKeySequence(Qt::CTRL | Qt::Key_V));
         }},
        {"Markdown pasted",
         [&] {
             clipboard_content::put(QString(), markdown);
             key(QKeySequence(Qt::CTRL | Qt::Key_V));
         }},
        {"page dropped", dropped(page, QString())},
        {"Markdown dropped", dropped(QString(), markdown)},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        new_sheet();
        way.put();
        ASSERT_TRUE(wait_until([&] {
            return editor_markdown().contains(QStringLiteral("Camp")) && !editor()->html_paste_pending() &&
                   !editor()->markdown_paste_pending();
        })) << editor_markdown().toStdString();
        settle();
        EXPECT_FALSE(alert()) << "a question was asked";
        EXPECT_FALSE(editor_markdown().contains(QStringLiteral("![img:"))) << editor_markdown().toStdString();
        EXPECT_EQ(-1, editor()->storage()->string().indexOf(QChar(0xFFFC))) << "an object went in";
    }
    // The file itself, dropped, is the user's own picture.
    wm_Editor *ed = editor();
    drop_files(ed->viewport(), ed->cursorRect().center() + QPoint(2, 0), {file});
    ASSERT_TRUE(wait_until([&] { return editor_markdown().contains(QStringLiteral("![img:")); }))
        << editor_markdown().toStdString();
    snapshot(QStringLiteral("pasted_text_brings_no_local_picture.png"));
}
