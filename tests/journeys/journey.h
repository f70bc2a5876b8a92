#pragma once

// Journeys: Lumra as a user meets it. Each journey starts the whole
// application the way ./scripts/run does (wm_AppDelegate's start path, on a
// fresh temporary library, signed in to the stand-in server over HTTPS,
// offscreen) and drives it only as a user would: keys go to the window that
// has the keyboard focus, menu items are found by the titles a user reads
// and chosen after their menu opened (which validates them), clicks land at
// positions in windows. A journey then checks what the store holds and what
// the window shows.
//
// Adding a journey:
//   TEST_F(Journey, WhatTheUserDoes)
//   {
//       new_sheet();                          // File > New Sheet, by its key
//       type("- milk\n");                     // typed into the focused editor
//       choose({"Edit", "Undo"});             // the menu, as a user opens it
//       EXPECT_TRUE(wait_stored("- milk"));   // the library's copy
//       EXPECT_EQ("milk", shown_text());      // the visible characters
//       snapshot("milk.png");                 // look at it
//   }
// Context menus: right_click(widget) or right_click_sheet(guid), then
// choose_in_popup({"Move to Trash"}); an alert that asks: alert(), then
// click_alert_button("OK") or key(Qt::Key_Escape).
// Spell keys as the user presses them (Ctrl+Z), not as standard keys: the
// offscreen platform reports the Windows key scheme, where some standard keys
// differ from a Linux desktop's or are missing.
// Keep a journey short (a few seconds): one user path, its stored and shown
// result. Test the rules themselves in the subsystem's own tests; here the
// question is whether the user's keys, menus and clicks reach them.
//
// Every journey runs in a process of its own under CTest; run by hand, the
// journeys of one program share the process and each starts afresh.

#include "lumra_test.h"

#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class QAction;
class QMainWindow;
class QMenu;
class QMessageBox;
class QMimeData;
class QWidget;
class QWindow;
class wm_AppDelegate;
class wm_Editor;
class wm_EditorViewController;
class wm_GroupsOutline;

namespace e2e {
class StandIn;
}

// Failures print texts as texts, line breaks as "\\n".
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")).toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i ? ", " : "");
        PrintTo(texts[i], out);
    }
    *out << ']';
}

// The numbers the editor's footnotes show, in text order.
QList<qint64> shown_footnote_numbers(const wm_Editor *editor);

class Journey : public ::testing::Test
{
  protected:
    Journey();
    ~Journey() override;
    void SetUp() override;
    void TearDown() override;

    // ---- the application -------------------------------------------------------
    // Starts Lumra on the journey's library as a new process would.
    void start();
    // Quits with Ctrl+Q, as a user does (the windows close, the open sheet is
    // saved), and waits for the end. The final upload to the server is not
    // waited for: the sync tests cover it.
    void quit();
    // The process gets signal (SIGTERM: the session ends, or kill), and the
    // application quits as Quit does; waits for the end.
    void quit_by_signal(int signal);
    // quit(), then start() on the same library.
    void restart();
    // The stand-in server goes away without warning (as a lost connection
    // looks), and comes back on the same address.
    void stop_server();
    bool start_server();
    QMainWindow *main_window() const;
    wm_AppDelegate *app() const { return m_app.get(); }
    // The stand-in's account the journey is signed in with.
    static QString account_email();
    static QString account_password();

    // ---- the user's hands --------------------------------------------------------
    // Types text into the focused widget key by key ("\n" is Return).
    void type(const QString &text);
    // Presses keys (one or more combinations) in the focused window.
    void key(const QKeySequence &keys);
    // Opens the menu-bar menus named by titles in turn (each validates its
    // items as it opens) and chooses the last one; fails the journey when
    // an item is missing, hidden or disabled. Titles may leave out a
    // trailing "...".
    void choose(const QStringList &titles);
    // The item a choice would reach (null when there is none), after its
    // menus opened; for checking what a menu offers.
    QAction *menu_item(const QStringList &titles);
    // A left click at pos in widget's coordinates (its centre when pos is
    // null), delivered through its window as a real click is; the window
    // becomes the active one first, as a window manager makes it.
    // (With modifiers held: Shift extends the selection to pos.)
    void click(QWidget *widget, QPoint pos = QPoint(), Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void double_click(QWidget *widget, QPoint pos = QPoint());
    // Three clicks in a row at pos: a double click and a third click.
    void triple_click(QWidget *widget, QPoint pos);
    // A right click: the widget's context menu opens (as a popup).
    void right_click(QWidget *widget, QPoint pos = QPoint());
    // The left button pressed at from, the pointer moved to to in steps
    // with the button held, and released there (a selection by the mouse).
    void drag(QWidget *widget, QPoint from, QPoint to);
    // The pointer moved to pos in widget's coordinates, no button down.
    void hover(QWidget *widget, QPoint pos);
    // A two-finger touchpad swipe over widget (at its centre) by delta
    // pixels, in steps, from the gesture's start to its end.
    void swipe(QWidget *widget, QPoint delta);
    // The open popup menu (a context menu), or null; choosing from it by
    // the titles of the item (and of its submenus), as choose() does.
    QMenu *popup_menu() const;
    void choose_in_popup(const QStringList &titles);
    // The open alert (a message box shown over a window), or null; clicking
    // one of its buttons by title.
    QMessageBox *alert() const;
    void click_alert_button(const QString &title);
    // Clicks (or right-clicks) the row of the groups tree titled title; the
    // sheet card with the given guid.
    void click_group(const QString &title);
    void right_click_group_titled(const QString &title);
    void click_sheet(const QString &guid);
    void right_click_sheet(const QString &guid);
    // Drags files from the file manager onto the row of the groups tree
    // titled title and drops them there.
    void drop_files_on_group(const QString &title, const QStringList &paths);
    // A drag from another program carrying mime (files: paths from the file
    // manager) enters widget, moves over at and is dropped there.
    void drop_from_outside(QWidget *widget, QPoint at, const QMimeData &mime);
    void drop_files(QWidget *widget, QPoint at, const QStringList &paths);
    // File > New Sheet (Ctrl+N) and waits until the editor holds it with the
    // keyboard focus; answers its guid.
    QString new_sheet();
    // Puts text on the clipboard as plain text, pastes it with Ctrl+V into
    // the focused editor and waits until the shown sheet stores it; answers
    // whether it did.
    bool paste_and_wait_stored(const QString &text, int timeout_ms);
    // A new sheet of text, pasted and stored, then opened afresh from the
    // sheet list after a restart (this window stored it whole as it was
    // pasted), so that it is stored in slices from the event loop; answers
    // its guid (empty, with a failure, when it never shows).
    QString open_long_sheet_afresh(const QString &text);
    // Open in New Window from the sheet's card menu; waits until that window
    // shows with the keyboard focus and answers it (null, and a failure,
    // when it never does).
    wm_EditorViewController *open_in_window(const QString &guid);

    // ---- what is seen and stored -------------------------------------------------
    // The window with the keyboard focus and the widget that has it.
    QWindow *focus_window() const;
    QWidget *focus_widget() const;
    // The editor of the active window (a sheet window's or the main one's).
    wm_Editor *editor() const;
    wm_EditorViewController *sheet_window(const QString &guid) const;
    // The guid of the sheet the active window's editor shows.
    QString shown_sheet() const;
    // The characters the editor shows (hidden syntax left out; paragraphs
    // end with "\n").
    QString shown_text() const;
    // The Markdown the editor holds.
    QString editor_markdown() const;
    // The text the library stores for a sheet (the shown one by default).
    QString stored_text(const QString &guid = QString()) const;
    // Waits until the store holds text for the sheet (saves follow edits
    // after a short pause); answers whether it did.
    bool wait_stored(const QString &text, const QString &guid = QString(), int timeout_ms = 20000) const;
    bool wait_until(const std::function<bool()> &pred, int timeout_ms = 20000) const;
    // Processes the events that are due now (posted work, input).
    void settle() const;
    // Renders the active window to a PNG in the journey's folder (and in
    // LUMRA_KEEP_RENDERS when set); answers whether it was written.
    bool snapshot(const QString &name, QWidget *window = nullptr) const;
    QString renders_folder() const { return m_renders.path(); }
    // A small blue picture written into the journey's folder, for a file
    // chooser to offer; empty when it could not be written.
    QString picture_file() const;
    // Makes the main window's picture panel (Edit > Insert > Image) choose
    // picture_file(), as a user picking it there would; answers its path,
    // empty when it could not be written. The kinds of file the panel was
    // asked to offer: offered_picture_kinds().
    QString choose_picture_in_panel();
    const QStringList &offered_picture_kinds() const { return m_offered_picture_kinds; }
    // Makes window the active one, as the window manager does on a click.
    void activate(QWidget *window);

  private:
    void sign_in();
    // Waits for the application to end after what asked it to (Quit, a
    // signal), as main() ends it.
    void wait_for_the_end(const char *what);
    void forget_process_state();
    // The window a click at pos of widget lands in (activated first), pos
    // made the window's; null when the widget is not shown.
    QWindow *window_for_click(QWidget *widget, QPoint *pos);
    // count left clicks in a row at pos (two: a double click).
    void clicks(QWidget *widget, QPoint pos, int count);
    // The outline and the centre of the shown row titled title, once it is
    // shown (null, and a failure, when it never is).
    wm_GroupsOutline *shown_group_row(const QString &title, QPoint *at);
    // The item titled along titles, starting in items; each menu on the way
    // opens (validating its items). Null when one is missing.
    QAction *item_along(QList<QAction *> items, const QStringList &titles);
    // The viewport of the sheets list and the centre of a sheet's card in
    // it (scrolled into sight); null when the sheet has no card.
    QWidget *sheet_card(const QString &guid, QPoint *centre) const;
    // Fails the journey unless item can be chosen; then chooses it (after
    // its menus closed, with close_menus).
    void trigger(QAction *item, const QStringList &titles, bool close_menus = false);

    std::unique_ptr<QTemporaryDir> m_server_dir;
    std::unique_ptr<e2e::StandIn> m_server;
    std::unique_ptr<lumra_test::TempLibrary> m_library;
    std::unique_ptr<wm_AppDelegate> m_app;
    QTemporaryDir m_renders;
    QStringList m_offered_picture_kinds;
    int m_exit_code = -1;
};
