// Links and footnotes in a sheet as a user makes them: from the selection
// with Ctrl+K and from Edit > Insert, edited in their popovers, opened again
// with a double click, and taken back with Undo one step at a time.

#include "journey.h"

#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_edit_link_view.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_scroll_view.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <csignal>
#include <functional>

namespace {

QString link_flag(const QString &text, const QString &url, const QString &title = QString())
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

const QStringList kInsertFootnote = {QStringLiteral("Edit"), QStringLiteral("Insert"), QStringLiteral("Footnote")};

// The editor's footnote window is open and has the keyboard: its window is
// the focused one and the focus is inside it. A window shown a moment ago
// may not have it yet on a busy machine, and the keys typed meanwhile went
// to the sheet.
bool footnote_open(const wm_Editor *ed)
{
    QWidget *window = ed->edit_attachment_popover();
    if (!window || !window->findChild<wm_EditFootnoteView *>() || !window->isVisible())
        return false;
    QWidget *focus = QApplication::focusWidget();
    return QGuiApplication::focusWindow() == window->windowHandle() && focus && window->isAncestorOf(focus);
}

} // namespace

TEST_F(Journey, ALinkAndAFootnoteMadeEditedAndUndone)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Read the manual");
    const QString plain = editor_markdown();

    // Ctrl+K on the selected word: the popover opens on the new link with
    // its text; Tab to the address, Return applies.
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    EXPECT_EQ(QStringLiteral("manual"), static_cast<QLineEdit *>(focus_widget())->text());
    key(QKeySequence(Qt::Key_Tab));
    type("https://example.org/docs\n");
    const QString linked = "Read the " + link_flag("manual", "https://example.org/docs");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == linked; })) << editor_markdown().toStdString();
    EXPECT_FALSE(editor()->edit_attachment_popover());

    // Edit > Insert > Footnote at the end: the footnote window takes the
    // keys; Escape keeps what was typed.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    choose(kInsertFootnote);
    ASSERT_TRUE(wait_until([&] { return footnote_open(editor()); }));
    type("See chapter 2");
    key(QKeySequence(Qt::Key_Escape));
    const QString noted = linked + wm_MarkdownUtils::footnote_flag_with_text("See chapter 2");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == noted; })) << editor_markdown().toStdString();
    snapshot(QStringLiteral("objects_journey_footnote.png"));

    // A double click on the link opens it again; a title is added.
    wm_Editor *ed = editor();
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    double_click(ed->viewport(), ed->content_to_viewport(ed->attachment_drawn_rect(at).center()).toPoint());
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    snapshot(QStringLiteral("objects_journey_link_popover.png"));
    key(QKeySequence(Qt::Key_Tab));
    key(QKeySequence(Qt::Key_Tab));
    type("Docs\n");
    const QString titled = "Read the " + link_flag("manual", "https://example.org/docs", "Docs") +
                           wm_MarkdownUtils::footnote_flag_with_text("See chapter 2");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == titled; })) << editor_markdown().toStdString();
    EXPECT_TRUE(wait_stored(titled));

    // Undo: the title, then the footnote, then the link (each new object
    // goes back with its first edit).
    for (const QString &state : {noted, linked, plain}) {
        key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(state, editor_markdown());
    }
}

// A long text pasted into a footnote's window grows it; low on the screen
// it moves above the footnote, so the text and the caret stay on the screen.
// It grew downwards past the screen's bottom, the caret with it.
TEST_F(Journey, AFootnoteWindowGrownByAPasteStaysOnTheScreen)
{
    new_sheet();
    type(QString(12, QLatin1Char('\n')) + QStringLiteral("Notes"));
    // The window low on the screen, where a user may have put it.
    QMainWindow *main = main_window();
    const QRect screen = main->screen()->availableGeometry();
    main->move(main->x(), screen.bottom() + 1 - main->frameGeometry().height());
    settle();
    choose(kInsertFootnote);
    wm_EditFootnoteView *view = nullptr;
    ASSERT_TRUE(wait_until([&] {
        QWidget *open = editor()->edit_attachment_popover();
        view = open ? open->findChild<wm_EditFootnoteView *>() : nullptr;
        return view != nullptr;
    }));
    QWidget *window = view->window();
    const int closed_height = window->height();

    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return view->get_text().endsWith(QStringLiteral("Line 20")); }));
    settle();
    ASSERT_GT(window->height(), closed_height);
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().y() << "+"
                                                         << window->frameGeometry().height();
    auto *field = qobject_cast<QTextEdit *>(focus_widget());
    ASSERT_TRUE(field);
    const QRect caret(field->viewport()->mapToGlobal(field->cursorRect().topLeft()), field->cursorRect().size());
    EXPECT_TRUE(screen.contains(caret)) << caret.y();
    snapshot(QStringLiteral("footnote_window_grown.png"), window);
}

// Text of several lines pasted into the link popover's one-line field is
// shown there on one line, and the link takes it so. The line breaks went
// into the link's text: its chip in the sheet showed the first line alone.
TEST_F(Journey, LinesPastedIntoTheLinkPopoverMakeOneLineOfLinkText)
{
    new_sheet();
    type("Read the manual");
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    QApplication::clipboard()->setText(QStringLiteral(" for\r\nthe\u2028tent"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    key(QKeySequence(Qt::Key_Tab));
    QApplication::clipboard()->setText(QStringLiteral("https://example.org/docs\n"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    type("\n");
    const QString linked = "Read the " + link_flag("manual for  the tent", "https://example.org/docs ");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == linked; })) << editor_markdown().toStdString();
    EXPECT_TRUE(wait_stored(linked));
    snapshot(QStringLiteral("link_from_pasted_lines.png"));
}

// Ctrl+K at the end of a list item: Tab in the popover goes on to the
// address field. It indented the item instead (Increase Indent owns Tab in
// the editor, and the popover lies over it), the address was lost and the
// link stayed empty.
TEST_F(Journey, TabInTheLinkPopoverOfAListItemMovesToTheAddress)
{
    new_sheet();
    type("Trip\n- bags\ntickets ");
    const QString item = editor_markdown();
    ASSERT_TRUE(item.endsWith(QStringLiteral("\n- tickets "))) << item.toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    type("rail");
    QWidget *text_field = focus_widget();
    key(QKeySequence(Qt::Key_Tab));
    EXPECT_TRUE(wait_until([&] {
        return qobject_cast<QLineEdit *>(focus_widget()) != nullptr && focus_widget() != text_field;
    }));
    type("https://example.org/rail\n");
    const QString linked = item + link_flag("rail", "https://example.org/rail");
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == linked; })) << editor_markdown().toStdString();

    // Back in the editor, Tab still indents the item.
    key(QKeySequence(Qt::Key_Tab));
    const QString indented = "Trip\n- bags\n\t- tickets " + link_flag("rail", "https://example.org/rail");
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == indented; })) << editor_markdown().toStdString();
}

// Text typed into a footnote's window belongs to the sheet once the user
// leaves it, whatever takes them away: another sheet chosen with the
// keyboard, Close Window, Quit. It was lost each time, and after Close
// Window the footnote's window stayed alone on the screen.
TEST_F(Journey, TextTypedIntoAnOpenFootnoteIsKeptWhenTheSheetIsLeft)
{
    struct Case
    {
        const char *how;
        std::function<void()> leave;
        std::function<void()> back;
        bool own_window = false;
    };
    const Case cases[] = {
        {"Previous Sheet", [&] { key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up)); }, [] {}},
        {"Close Window", [&] { choose({QStringLiteral("File"), QStringLiteral("Close Window")}); },
         [&] {
             quit_by_signal(SIGTERM);
             start();
         }},
        {"Quit", [&] { quit(); }, [&] { start(); }},
        {"Close Window of the sheet's own window",
         [&] { choose({QStringLiteral("File"), QStringLiteral("Close Window")}); },
         [&] { activate(main_window()); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        new_sheet();
        type("Intro");
        const QString guid = new_sheet();
        type("Body");
        if (c.own_window) {
            ASSERT_TRUE(open_in_window(guid));
            key(QKeySequence(Qt::CTRL | Qt::Key_End));
        }
        wm_Editor *ed = editor();
        choose(kInsertFootnote);
        // Long waits: each case quits or closes windows and starts again,
        // which takes seconds on a machine running eight journeys at once.
        ASSERT_TRUE(wait_until([&] { return footnote_open(ed); }, 20000));
        type("kept note");
        c.leave();
        bool left_behind = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            left_behind |= w->isVisible() && w->findChild<wm_EditFootnoteView *>();
        EXPECT_FALSE(left_behind);
        c.back();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(wait_stored("Body" + wm_MarkdownUtils::footnote_flag_with_text("kept note"), guid, 20000))
            << stored_text(guid).toStdString();
    }
}

// Ctrl+Home in a long sheet and Edit > Insert > Footnote at once: the note
// typed into the footnote's window is kept. The end of the scroll, reported
// a moment after it came to rest, closed the window under the note and
// dropped it, and the keys after it went into the sheet over the footnote
// (a sheet window's own opening scrolls too: on a busy machine the note of
// a footnote inserted there was lost the same way).
TEST_F(Journey, AFootnoteInsertedRightAfterAScrollKeepsItsNote)
{
    new_sheet();
    QString rest;
    for (int i = 0; i < 120; ++i)
        rest += QStringLiteral("\nline %1").arg(i);
    ASSERT_TRUE(paste_and_wait_stored("Top" + rest, 20000));
    wm_Editor *ed = editor();
    auto *scroll = main_window()->findChild<wm_EditorScrollView *>();
    ASSERT_NE(nullptr, scroll);
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::Key_End));
    choose(kInsertFootnote);
    ASSERT_TRUE(wait_until([&] { return footnote_open(ed); }));
    ASSERT_TRUE(wait_until([&] { return !scroll->end_pending(); }));
    EXPECT_TRUE(footnote_open(ed)) << "the end of the scroll closed the footnote's window";
    type("kept note");
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_stored("Top" + wm_MarkdownUtils::footnote_flag_with_text("kept note") + rest))
        << stored_text().left(80).toStdString();
}

// Escape in a footnote's window gives the keyboard back to the sheet: Ctrl+Z
// right after takes the footnote back. No window had the keyboard, and the
// shortcuts went nowhere until the user clicked into the sheet.
TEST_F(Journey, EscapeInAFootnoteGivesTheKeyboardBackToTheSheet)
{
    new_sheet();
    type("Body");
    choose(kInsertFootnote);
    ASSERT_TRUE(wait_until([&] { return footnote_open(editor()); }));
    type("note");
    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([&] { return !editor()->edit_attachment_popover(); }));
    EXPECT_EQ(main_window()->windowHandle(), focus_window());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(QStringLiteral("Body"), editor_markdown());
    type(" more");
    EXPECT_EQ(QStringLiteral("Body more"), editor_markdown());
}

// Two paragraphs, each with a footnote from Edit > Insert > Footnote, and
// typing goes on after the second: it keeps showing 2. It showed 1, as the
// first one did, from the first letter typed beside it.
TEST_F(Journey, TypingAfterTheSecondFootnoteKeepsItsNumber)
{
    new_sheet();
    for (const char *line : {"Harbour", "\nHills"}) {
        type(QLatin1String(line));
        choose(kInsertFootnote);
        ASSERT_TRUE(wait_until([&] { return footnote_open(editor()); }));
        type("note");
        key(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(wait_until([&] { return !editor()->edit_attachment_popover(); }));
    }
    EXPECT_EQ((QList<qint64>{1, 2}), shown_footnote_numbers(editor()));
    type(" at dusk");
    EXPECT_EQ((QList<qint64>{1, 2}), shown_footnote_numbers(editor()));
    EXPECT_TRUE(editor_markdown().endsWith(" at dusk")) << editor_markdown().toStdString();
    snapshot(QStringLiteral("footnotes_numbered.png"));
}
