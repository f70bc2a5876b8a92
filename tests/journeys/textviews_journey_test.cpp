// The secondary text views along a user's path: a sheet's stored version
// opened from File > Version History, shown as the editor draws it, copied
// from and restored; a footnote edited rendered in its window with the
// menu's markup and found in the stored sheet.

#include "journey.h"
#include "clipboard_content.h"

#include "browser/wm_sheet_history_view_controller.h"
#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_editor.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "store/wm_db_core.h"
#include "textviews/wm_footnote_editor.h"
#include "textviews/wm_read_only_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QMainWindow>
#include <QMenu>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

namespace {

wm_SheetHistoryViewController *history_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *h = qobject_cast<wm_SheetHistoryViewController *>(w); h && h->isVisible())
            return h;
    return nullptr;
}

} // namespace

class VersionJourney : public Journey
{
  protected:
    // A sheet whose text is now `now` with an earlier version `earlier`,
    // opened by File > Version History and that version clicked in the
    // list: answers the history window (null on failure).
    wm_SheetHistoryViewController *show_earlier_version(const QString &now, const QString &earlier)
    {
        m_sheet = new_sheet();
        if (HasFailure())
            return nullptr;
        type(now);
        if (!wait_stored(now, m_sheet))
            return nullptr;
        wm_DBCore::shared_db()->query_sql(
            QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), m_sheet, earlier, 5,
             QDateTime::currentMSecsSinceEpoch() - 3600 * 1000});
        choose({QStringLiteral("File"), QStringLiteral("Version History...")});
        wm_SheetHistoryViewController *window = nullptr;
        if (!wait_until([&] { return (window = history_window()) != nullptr; })) {
            ADD_FAILURE() << "Version History opened no history window";
            return nullptr;
        }
        EXPECT_EQ(2, window->history_list().size()) << "the current text and the stored version";
        QListView *list = window->table_view();
        if (!wait_until([&] { return list->isVisible() && list->visualRect(list->model()->index(1, 0)).height() > 0; }))
            return nullptr;
        const QRect row = list->visualRect(list->model()->index(1, 0));
        // The press goes to the list itself (the window-level click of the
        // offscreen platform lands beside a modal child window's list).
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        if (!wait_until([&] { return window->selected_row() == 1 && window->editor()->content() == earlier; })) {
            ADD_FAILURE() << "the click showed no version: " << window->editor()->content().toStdString();
            return nullptr;
        }
        return window;
    }

    QString m_sheet;
};

TEST_F(VersionJourney, VersionHistoryShowsAStoredVersionAsTheEditorDrawsIt)
{
    const QString earlier = QStringLiteral("# Earlier\n- one\n\t- two\n**bold** then");
    wm_SheetHistoryViewController *window = show_earlier_version(QStringLiteral("Now the text"), earlier);
    ASSERT_NE(nullptr, window);
    const QString sheet = m_sheet;
    wm_ReadOnlyEditor *view = window->editor();
    EXPECT_EQ(2, view->bullet_item_keys().size());
    snapshot(QStringLiteral("textviews_history.png"), window);

    // Selected and copied with the keys: the clipboard carries its Markdown.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
    ASSERT_TRUE(wait_until([&] { return focus_widget() == view; })) << "the version took no keys";
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(earlier, QString::fromUtf8(copied->data(wm_Editor::kOriginalMime)));
    // Typing changes nothing in a stored version.
    type("x");
    EXPECT_EQ(earlier, view->storage()->full_string());

    // Restore: the sheet takes the version's text.
    click(window->btn_restore());
    click_alert_button(QStringLiteral("OK"));
    ASSERT_TRUE(wait_until([&] { return history_window() == nullptr; })) << "the window stayed open";
    EXPECT_TRUE(wait_stored(earlier + "\n", sheet)) << stored_text(sheet).toStdString();
    if (alert())
        click_alert_button(QStringLiteral("OK"));
}

// A long version scrolled with the touchpad in the history window: each move
// of the view runs the decoration pass once (the window's report of the
// scroll finds it done) and the marks of the paragraphs come with the text.
TEST_F(VersionJourney, AVersionScrolledWithTheTouchpadDecoratesEachStepOnce)
{
    QString earlier;
    for (int i = 0; i < 60; ++i)
        earlier += QStringLiteral("## Part %1\nSome text of part %1.\n- an item\n\t- a nested item\n\n").arg(i);
    wm_SheetHistoryViewController *window = show_earlier_version(QStringLiteral("Now"), earlier);
    ASSERT_NE(nullptr, window);
    wm_ReadOnlyEditor *view = window->editor();
    QScrollBar *bar = view->verticalScrollBar();
    int moves = 0;
    const QMetaObject::Connection counting = QObject::connect(bar, &QScrollBar::valueChanged, [&] { ++moves; });
    const qint64 passes = view->overlay_passes();
    swipe(view->viewport(), QPoint(0, -1500));
    QObject::disconnect(counting);
    ASSERT_GT(moves, 1) << "the swipe did not scroll the version";
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(passes + moves, view->overlay_passes());
    // The marks of the paragraphs now in view are shown.
    const auto shown = [&](const QList<QWidget *> &marks) {
        return std::count_if(marks.begin(), marks.end(), [&](QWidget *w) {
            return w->isVisible() && view->viewport()->rect().intersects(w->geometry());
        });
    };
    QList<QWidget *> bullets;
    for (const QPointer<wm_Bullet> &b : view->bullet_item_keys())
        if (b)
            bullets << b.data();
    EXPECT_GT(shown(bullets), 1);
    snapshot(QStringLiteral("textviews_history_scrolled.png"), window);
}

// A right click in a stored version opens a menu of what reading allows,
// by what the click or the selection is on; each item does its work.
TEST_F(VersionJourney, AVersionsMenuOffersWhatTheSelectionAllows)
{
    wm_Table table;
    table.set_size(2, 2);
    table.set_cell(0, 0, QStringLiteral("Kind"));
    table.set_cell(0, 1, QStringLiteral("Mark"));
    table.set_cell(1, 0, QStringLiteral("List"));
    table.set_cell(1, 1, QStringLiteral("Note"));
    const QString earlier =
        QStringLiteral("Read https://example.org/page today\n![tbl:%1]\nLast line").arg(table.get_table_text());
    wm_SheetHistoryViewController *window = show_earlier_version(QStringLiteral("Now"), earlier);
    ASSERT_NE(nullptr, window);
    wm_ReadOnlyEditor *view = window->editor();
    QList<QUrl> opened;
    wm_Editor::set_url_opener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    const QString shown = view->storage()->string();
    // Where a click puts the caret just after the first character of text.
    const auto point_in = [&](const QString &text) {
        QTextCursor c(view->document());
        c.setPosition(int(shown.indexOf(text)) + 1);
        return view->cursorRect(c).center();
    };
    // The menu's items as shown, "-" for a separator.
    const auto items = [&] {
        QStringList titles;
        if (QMenu *menu = popup_menu())
            for (QAction *a : menu->actions())
                if (a->isVisible())
                    titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return titles;
    };
    const auto copied = [](const QString &format) {
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        return mime ? QString::fromUtf8(mime->data(format)) : QString();
    };
    const struct
    {
        const char *what;
        QString click_in; // a left click first there ("" keeps the selection)
        QStringList items;
        QString chosen;
        std::function<bool()> done; // what the chosen item did
    } cases[] = {
        {"a caret in text", QStringLiteral("Last"), {"Select All"}, "Select All",
         [&] { return view->selected_range() == wm_Range(0, view->storage()->length()); }},
        {"everything selected", QString(), {"Copy", "Select All"}, "Copy",
         [&] { return copied(wm_Editor::kOriginalMime) == earlier; }},
        {"a caret in an address", QStringLiteral("example"), {"Open Link", "-", "Select All"}, "Open Link",
         [&] { return opened == QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))}; }},
        {"a caret in a table", QStringLiteral("Mark"), {"Copy Table", "Select All"}, "Copy Table",
         [&] { return copied(QStringLiteral("text/html")).contains(QStringLiteral("<table")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.click_in.isEmpty())
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point_in(c.click_in));
        QApplication::clipboard()->clear();
        right_click(view->viewport(), point_in(c.click_in.isEmpty() ? QStringLiteral("Last") : c.click_in));
        ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; })) << "the right click opened no menu";
        EXPECT_EQ(c.items, items());
        choose_in_popup({c.chosen});
        EXPECT_TRUE(wait_until(c.done)) << c.chosen.toStdString() << " did nothing";
    }
    wm_Editor::set_url_opener(nullptr);
}

// The window opened from the menu takes the keys, and Escape closes it (it
// once stayed open: no key reached it and it took no Escape).
TEST_F(Journey, EscapeClosesTheVersionHistory)
{
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Some text");
    ASSERT_TRUE(wait_stored(QStringLiteral("Some text"), sheet));
    choose({QStringLiteral("File"), QStringLiteral("Version History...")});
    wm_SheetHistoryViewController *window = nullptr;
    ASSERT_TRUE(wait_until([&] { return (window = history_window()) != nullptr; }));
    ASSERT_TRUE(wait_until([&] { return focus_widget() && focus_widget()->window() == window; }))
        << "the history window took no keys";
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_until([&] { return history_window() == nullptr; })) << "Escape left the window open";
    EXPECT_EQ(QStringLiteral("Some text"), stored_text(sheet));
}

TEST_F(Journey, AFootnoteIsEditedRenderedInItsWindow)
{
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("A claim");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Footnote")});
    wm_FootnoteEditor *note = nullptr;
    ASSERT_TRUE(wait_until([&] { return (note = qobject_cast<wm_FootnoteEditor *>(focus_widget())) != nullptr; }))
        << "the footnote window's editor did not take the keys";

    // Typed, then marked up from the menu bar while the footnote has the keys.
    type("See page 4");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    choose({QStringLiteral("Markup"), QStringLiteral("Bold")});
    EXPECT_EQ(QStringLiteral("See page **4**"), note->get_text());
    EXPECT_FALSE(note->storage()->string().isEmpty());
    key(QKeySequence(Qt::Key_End));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    type("second line");
    EXPECT_EQ(QStringLiteral("See page **4**\nsecond line"), note->get_text());
    snapshot(QStringLiteral("textviews_footnote.png"), note->window());
    // Undo takes the typing back, then the line break.
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("See page **4**\n"), note->get_text());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("See page **4**"), note->get_text());

    // Ctrl+Return ends the edit: the sheet stores the footnote's Markdown.
    key(QKeySequence(Qt::CTRL | Qt::Key_Return));
    const QString stored = QStringLiteral("A claim") + wm_MarkdownUtils::footnote_flag_with_text("See page **4**");
    EXPECT_TRUE(wait_stored(stored, sheet)) << stored_text(sheet).toStdString();
}

// Ctrl+V in a footnote of a page that converts to nothing (a script, an
// empty paragraph) replaces the selection, as pasting any page does: the
// selected words once stayed.
TEST_F(Journey, APageOfNothingPastedInAFootnoteReplacesTheSelection)
{
    const QString sheet = new_sheet();
    type("A claim");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Footnote")});
    wm_FootnoteEditor *note = nullptr;
    ASSERT_TRUE(wait_until([&] { return (note = qobject_cast<wm_FootnoteEditor *>(focus_widget())) != nullptr; }));
    type("keep these words");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    clipboard_content::put(QStringLiteral("<p></p><script>var x = 1;</script>"), QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !note->html_pending(); }));
    EXPECT_EQ(QStringLiteral("keep "), note->get_text());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("keep these words"), note->get_text()) << "one Undo brings the words back";
}

// A footnote takes the menu's date and picture, and a word dragged within
// it moves there (one Undo puts it back); the sheet stores what was made.
TEST_F(Journey, AFootnoteTakesADateAPictureAndAMovedWord)
{
    ASSERT_FALSE(choose_picture_in_panel().isEmpty());

    const QString sheet = new_sheet();
    type("A claim");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Footnote")});
    wm_FootnoteEditor *note = nullptr;
    ASSERT_TRUE(wait_until([&] { return (note = qobject_cast<wm_FootnoteEditor *>(focus_widget())) != nullptr; }));

    type("Seen on ");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Date")});
    QMenu *dates = nullptr;
    ASSERT_TRUE(wait_until([&] {
        dates = note->findChild<QMenu *>(QStringLiteral("datetime_context"));
        return dates && dates->isVisible();
    })) << "the date menu opens at the footnote's caret";
    ASSERT_EQ(wm_Editor::date_menu_titles(QDateTime::currentDateTime()).size(), dates->actions().size());
    const QString date = dates->actions().first()->text();
    dates->actions().first()->trigger();
    dates->close();
    activate(note->window());
    EXPECT_EQ(QStringLiteral("Seen on ") + date, note->get_text());
    EXPECT_EQ(QStringLiteral("A claim"), shown_text().left(7)) << "the sheet's text is left alone";

    type(" ");
    choose({QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Image")});
    static const QRegularExpression flag(R"(!\[img:[0-9a-f]+\.png\?[^?\]]*\?120x80\])");
    ASSERT_TRUE(wait_until([&] { return flag.match(note->get_text()).hasMatch(); })) << note->get_text().toStdString();
    const QString with_picture = note->get_text();
    snapshot(QStringLiteral("textviews_footnote_picture.png"), note->window());

    // "Seen " dragged behind the picture.
    note->set_selected_range_safely({0, 5});
    std::unique_ptr<QMimeData> dragged(note->drag_mime());
    const QPoint end = note->viewport()->rect().bottomRight() - QPoint(10, 10);
    QDragEnterEvent enter(end, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(note->viewport(), &enter);
    QDropEvent drop(QPointF(end), Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(note->viewport(), &drop);
    const QString moved = with_picture.mid(5) + QStringLiteral("Seen ");
    EXPECT_EQ(moved, note->get_text());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(with_picture, note->get_text());
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(moved, note->get_text());

    key(QKeySequence(Qt::CTRL | Qt::Key_Return));
    const QString stored = QStringLiteral("A claim") + wm_MarkdownUtils::footnote_flag_with_text(moved);
    EXPECT_TRUE(wait_stored(stored, sheet)) << stored_text(sheet).toStdString();
}
