#include "journey.h"

#include "ai/wm_muse_view.h"

#include "platform/wm_web.h"

#include "stand_in.h"

#include "account/wm_whats_new.h"
#include "app/wm_app_delegate.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "editor/wm_editor.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "store/wm_options.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// Journeys run on a desktop's screen (1920 x 1080), where Lumra opens its
// window at the size users get; the offscreen platform's own 800 x 800
// screen squeezes the text into a column where a heading wraps. Set before
// main() makes the application, unless another platform was asked for.
const bool k_desktop_screen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" LUMRA_TEST_DATA "/journeys/screen.json");
    return true;
}();

const QString k_email = QStringLiteral("journey@lumra.test");
const QString k_password = QStringLiteral("Journey-walk-1");

// A title as the user reads it: without the mnemonic marks, and without a
// trailing "..." when the wanted title leaves it out.
bool title_matches(const QAction *item, const QString &wanted)
{
    QString t = item->text();
    t.remove(QLatin1Char('&'));
    return t == wanted || t == wanted + QStringLiteral("...");
}

// The item a user sees under that title: a shown one before a hidden one of
// the same title (a menu may keep a hidden standard item beside its own).
QAction *find_titled(const QList<QAction *> &items, const QString &title)
{
    QAction *hidden = nullptr;
    for (QAction *a : items)
        if (!a->isSeparator() && title_matches(a, title)) {
            if (a->isVisible())
                return a;
            if (!hidden)
                hidden = a;
        }
    return hidden;
}

QString describe(const QStringList &titles)
{
    return titles.join(QStringLiteral(" > "));
}

// What the menus were enabled from, for a failure's message: an item found
// off on a busy machine says which part of the window's state held it back.
QString menu_state()
{
    const wm_MenuState s = wm_MenuMgr::shared_mgr()->current_state();
    return QStringLiteral("signed in %1, listed groups [%2], can lock %3, selected sheets %4, responder %5")
        .arg(s.signed_in)
        .arg(wm_Sheets::shared_sheets()->cur_groups().join(QLatin1Char(',')))
        .arg(s.cur_groups_can_lock)
        .arg(s.selected_sheet_count)
        .arg(s.main_responder_class);
}

} // namespace

// ---- the application -----------------------------------------------------------------

Journey::Journey() = default;
Journey::~Journey() = default;

void Journey::SetUp()
{
    // As main() names the program: the menus read its name.
    QCoreApplication::setApplicationName(QStringLiteral("Lumra"));
    QCoreApplication::setOrganizationName(QStringLiteral("lumra"));
    m_server_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<e2e::StandIn>(m_server_dir->path());
    ASSERT_TRUE(m_server->seed(k_email, k_password));
    ASSERT_TRUE(m_server->start());
    m_server->use_for_this_process();
    m_library = std::make_unique<lumra_test::TempLibrary>();
    sign_in();
    if (HasFatalFailure())
        return;
    start();
}

void Journey::TearDown()
{
    // A journey that ended without quitting quits as the menu would, so
    // that its windows close and its sheet is saved before the next one.
    if (m_app && !m_app->terminating()) {
        m_app->application_should_terminate();
        wait_until([this] { return m_exit_code >= 0; }, 10000);
    }
    if (m_app)
        m_app->wait_for_background_work();
    m_app.reset();
    lumra_test::drain_events();
    forget_process_state();
    wm_NaviMgr::shared_mgr()->set_reachability_probe(nullptr);
    // The process goes on after this journey: signed out, the sync tick
    // rests, and the exchanges still under way end here, against this
    // journey's server and library, not the next one's.
    wm_UserMgr::shared_mgr()->save_token(QString());
    wait_until([] { return wm_APIScheduler::shared_scheduler()->is_idle(); }, 30000);
    lumra_test::drain_events();
    m_library.reset();
    m_server.reset();
    m_server_dir.reset();
}

void Journey::stop_server()
{
    m_server->kill();
}

bool Journey::start_server()
{
    if (!m_server->start())
        return false;
    // The stand-in coming back stands for the network coming back, which the
    // system reports: what waited for the server goes at the next tick rather
    // than at the end of its wait (up to five minutes).
    wm_APIScheduler::shared_scheduler()->network_came_back();
    return true;
}

QString Journey::account_email()
{
    return k_email;
}

QString Journey::account_password()
{
    return k_password;
}

void Journey::sign_in()
{
    ASSERT_TRUE(e2e::sign_in_here(k_email, k_password)) << "the stand-in did not take the sign-in";
}

// What a new process starts without: the shared models' loaded state and
// the registry's windows. The library itself stays on disk.
void Journey::forget_process_state()
{
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_Groups::shared_groups()->clear();
    wm_Sheets::shared_sheets()->clear();
}

void Journey::start()
{
    forget_process_state();
    // Quitting asks whether the server can be reached before it waits for
    // the last upload; answered "no", the quit ends once the sheet is saved.
    // Set at every start: forgetting the process state forgets the answer,
    // and a quit that drained sync would leave the process's scheduler
    // stopped for every later journey.
    wm_NaviMgr::shared_mgr()->set_reachability_probe([](std::function<void(bool)> done) { done(false); });
    ASSERT_FALSE(wm_APIScheduler::shared_scheduler()->should_terminate())
        << "an earlier quit in this process waited for sync: its tick stays stopped";
    wm_DB::recreate_db();
    wm_UserMgr::shared_mgr()->reload();
    wm_WhatsNew::shared_whatsnew()->reload();
    wm_Options::shared_options()->reset();
    m_exit_code = -1;
    m_app = std::make_unique<wm_AppDelegate>();
    m_app->set_exit([this](int code) { m_exit_code = code; });
    // As main() does: a quit signal to the process quits as the menu does.
    m_app->install_quit_signals();
    m_app->application_did_finish_launching();
    // The library is shown once its list is ready and the groups tree lists
    // the library's folders (the inbox among them): under load the tree can
    // be published after the list.
    ASSERT_TRUE(wait_until(
        [this] {
            if (!main_window() || !main_window()->isVisible() || !wm_NaviMgr::shared_mgr()->sheet_list_ready() ||
                !main_window()->findChild<wm_SheetsView *>())
                return false;
            const auto *groups = main_window()->findChild<wm_GroupsView *>();
            return groups && groups->model()->index_of_guid(QStringLiteral("0")).isValid();
        },
        15000))
        << "the main window did not show its library";
    main_window()->activateWindow();
    ASSERT_TRUE(wait_until([this] { return focus_window() == main_window()->windowHandle(); }))
        << "the main window did not become active";
    // A first start shows the musing page. Its web engine starts once the
    // window has painted, and that start still holds the window's thread
    // for a while: under a full test run longer than any one step of a
    // journey is given. A user waits for the page too.
    wait_until(
        [this] {
            for (wm_MuseView *m : main_window()->findChildren<wm_MuseView *>())
                if (m->isVisible() && !(m->webview() && m->webview()->widget()->isVisible()))
                    return false;
            return true;
        },
        60000);
    settle();
}

void Journey::quit()
{
    key(QKeySequence(Qt::CTRL | Qt::Key_Q));
    wait_for_the_end("Quit");
}

void Journey::quit_by_signal(int signal)
{
    ASSERT_EQ(0, ::raise(signal));
    wait_for_the_end(strsignal(signal));
}

void Journey::wait_for_the_end(const char *what)
{
    ASSERT_TRUE(wait_until([this] { return m_exit_code >= 0; }, 10000)) << what << " did not end the application";
    EXPECT_EQ(0, m_exit_code) << what;
    // What main() does once the event loop has ended.
    m_app->wait_for_background_work();
    m_app.reset();
    lumra_test::drain_events();
}

void Journey::restart()
{
    quit();
    if (HasFatalFailure())
        return;
    start();
}

QMainWindow *Journey::main_window() const
{
    return m_app ? m_app->main_window() : nullptr;
}

// ---- the user's hands ---------------------------------------------------------------

void Journey::type(const QString &text)
{
    for (const QChar c : text) {
        // A window just shown (a footnote's, a sheet's own) takes the
        // keyboard in a later turn, later still on a loaded machine.
        if (!focus_window())
            wait_until([&] { return focus_window() != nullptr; }, 10000);
        QWindow *window = focus_window();
        ASSERT_NE(nullptr, window) << "no window has the keyboard focus";
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(window, Qt::Key_Return);
            continue;
        }
        // The key a US keyboard sends for an ASCII character (letters by
        // their upper-case key codes); anything else arrives as its text
        // alone, as an input method delivers it.
        Qt::Key code = Qt::Key_unknown;
        if (c.unicode() < 0x80 && c.isPrint())
            code = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, window, code, QString(c), Qt::NoModifier);
    }
    settle();
}

void Journey::key(const QKeySequence &keys)
{
    for (int i = 0; i < keys.count(); ++i) {
        QWindow *window = focus_window();
        ASSERT_NE(nullptr, window) << "no window has the keyboard focus";
        QTest::keyClick(window, keys[i].key(), keys[i].keyboardModifiers());
    }
    settle();
}

QAction *Journey::item_along(QList<QAction *> items, const QStringList &titles)
{
    QAction *item = nullptr;
    for (const QString &title : titles) {
        item = find_titled(items, title);
        if (!item)
            return nullptr;
        if (QMenu *menu = item->menu()) {
            // Opening the menu: it validates its items.
            Q_EMIT menu->aboutToShow();
            items = menu->actions();
        } else {
            items.clear();
        }
    }
    return item;
}

QAction *Journey::menu_item(const QStringList &titles)
{
    if (!main_window() || titles.isEmpty())
        return nullptr;
    return item_along(main_window()->menuBar()->actions(), titles);
}

// The menus that lead to item close, as they do when it is chosen on screen.
static void close_menus_of(QAction *item)
{
    for (QObject *o : item->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(o)) {
            Q_EMIT menu->aboutToHide();
            close_menus_of(menu->menuAction());
        }
}

void Journey::trigger(QAction *item, const QStringList &titles, bool close_menus)
{
    ASSERT_NE(nullptr, item) << "no menu item " << describe(titles).toStdString();
    ASSERT_TRUE(item->isVisible()) << describe(titles).toStdString() << " is hidden";
    ASSERT_TRUE(item->isEnabled()) << describe(titles).toStdString() << " is disabled; " << menu_state().toStdString();
    if (close_menus)
        close_menus_of(item);
    item->trigger();
    settle();
}

void Journey::choose(const QStringList &titles)
{
    // The menus follow the window's state as it settles (the chosen group
    // reaches the library's queue and back): on a busy machine an item may
    // still be off for a moment, as a user opening the menu again would see
    // it come on. Each look opens the menus again, which validates them.
    QAction *item = nullptr;
    wait_until([&] { return (item = menu_item(titles)) && item->isEnabled(); }, 20000);
    trigger(item, titles, true);
}

QMenu *Journey::popup_menu() const
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void Journey::choose_in_popup(const QStringList &titles)
{
    QMenu *menu = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu = popup_menu()) != nullptr; })) << "no context menu is open";
    // The popup validated its items as it opened; its submenus open on the way.
    QAction *item = item_along(menu->actions(), titles);
    // As a click on an item does: the menu closes first, then the item runs
    // (a command that opens a popup of its own must not find the menu still
    // open above the window).
    menu->close();
    trigger(item, titles);
    settle();
}

QMessageBox *Journey::alert() const
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void Journey::click_alert_button(const QString &title)
{
    QMessageBox *box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = alert()) != nullptr; })) << "no alert is open";
    for (QAbstractButton *b : box->buttons()) {
        QString t = b->text();
        t.remove(QLatin1Char('&'));
        if (t == title) {
            click(b);
            return;
        }
    }
    FAIL() << "the alert has no button " << title.toStdString();
}

QWindow *Journey::window_for_click(QWidget *widget, QPoint *pos)
{
    if (!widget || !widget->isVisible())
        return nullptr;
    // Activating runs pending work that can lay the window out anew: the
    // position is taken after it.
    QWidget *top = widget->window();
    activate(top);
    if (pos->isNull())
        *pos = widget->rect().center();
    *pos = widget->mapTo(top, *pos);
    return top->windowHandle();
}

void Journey::activate(QWidget *window)
{
    // A click in an inactive window activates it first: the window
    // manager's part, which the offscreen platform leaves out.
    if (window && window->windowHandle() != focus_window()) {
        window->activateWindow();
        wait_until([&] { return window->windowHandle() == focus_window(); });
        settle();
    }
}

void Journey::click(QWidget *widget, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    QWindow *window = window_for_click(widget, &pos);
    ASSERT_NE(nullptr, window) << "clicked a widget that is not shown";
    QTest::mouseClick(window, Qt::LeftButton, modifiers, pos);
    settle();
}

void Journey::hover(QWidget *widget, QPoint pos)
{
    QWindow *window = window_for_click(widget, &pos);
    ASSERT_NE(nullptr, window) << "hovered over a widget that is not shown";
    QTest::mouseMove(window, pos);
    settle();
}

void Journey::swipe(QWidget *widget, QPoint delta)
{
    QPoint pos;
    QWindow *window = window_for_click(widget, &pos);
    ASSERT_NE(nullptr, window) << "swiped over a widget that is not shown";
    // As a touchpad reports it: pixel deltas with the gesture's phases,
    // delivered through the window to the widget under the fingers.
    auto send = [&](Qt::ScrollPhase phase, QPoint d) {
        QWheelEvent e(QPointF(pos), QPointF(window->mapToGlobal(pos)), d, d * 2, Qt::NoButton, Qt::NoModifier,
                      phase, false, Qt::MouseEventSynthesizedBySystem);
        QCoreApplication::sendEvent(window, &e);
    };
    constexpr int steps = 5;
    send(Qt::ScrollBegin, QPoint());
    for (int i = 0; i < steps; ++i)
        send(Qt::ScrollUpdate, delta / steps);
    send(Qt::ScrollEnd, QPoint());
    settle();
}

void Journey::double_click(QWidget *widget, QPoint pos)
{
    clicks(widget, pos, 2);
}

void Journey::triple_click(QWidget *widget, QPoint pos)
{
    clicks(widget, pos, 3);
}

void Journey::clicks(QWidget *widget, QPoint pos, int count)
{
    QWindow *window = window_for_click(widget, &pos);
    ASSERT_NE(nullptr, window) << "clicked a widget that is not shown";
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pos);
    if (count > 1)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, pos);
    if (count > 2)
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pos);
    settle();
}

void Journey::drag(QWidget *widget, QPoint from, QPoint to)
{
    QWindow *window = window_for_click(widget, &from);
    ASSERT_NE(nullptr, window) << "dragged over a widget that is not shown";
    to = widget->mapTo(widget->window(), to);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    constexpr int steps = 4;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, from + (to - from) * i / steps);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    settle();
}

void Journey::right_click(QWidget *widget, QPoint pos)
{
    QWindow *window = window_for_click(widget, &pos);
    ASSERT_NE(nullptr, window) << "clicked a widget that is not shown";
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, pos);
    settle();
}

// The groups tree's outline and the centre of the row titled title (null
// outline when there is none), scrolled into view.
static wm_GroupsOutline *group_row(QMainWindow *window, const QString &title, QPoint *centre)
{
    auto *groups = window->findChild<wm_GroupsView *>();
    if (!groups)
        return nullptr;
    wm_GroupsOutline *outline = groups->outline();
    wm_GroupsTreeModel *model = groups->model();
    QModelIndex found;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            if (model->data(i, Qt::DisplayRole).toString() == title)
                found = i;
            else
                walk(i);
        }
    };
    walk(QModelIndex());
    if (!found.isValid())
        return nullptr;
    outline->scrollTo(found);
    *centre = outline->visualRect(found).center();
    return outline;
}

wm_GroupsOutline *Journey::shown_group_row(const QString &title, QPoint *at)
{
    // The window becomes active before the row is looked up: activating it
    // runs pending work (a rebuilt tree among it) that can move the row.
    activate(main_window());
    wm_GroupsOutline *outline = nullptr;
    // As a user, it waits until the row is shown.
    wait_until([&] { return (outline = group_row(main_window(), title, at)) != nullptr; });
    if (!outline)
        ADD_FAILURE() << "no group titled " << title.toStdString();
    return outline;
}

void Journey::click_group(const QString &title)
{
    QPoint at;
    if (wm_GroupsOutline *outline = shown_group_row(title, &at))
        click(outline->viewport(), at);
}

void Journey::right_click_group_titled(const QString &title)
{
    QPoint at;
    if (wm_GroupsOutline *outline = shown_group_row(title, &at))
        right_click(outline->viewport(), at);
}

void Journey::drop_files_on_group(const QString &title, const QStringList &paths)
{
    QPoint at;
    wm_GroupsOutline *outline = shown_group_row(title, &at);
    if (outline)
        drop_files(outline->viewport(), at, paths);
}

void Journey::drop_files(QWidget *widget, QPoint at, const QStringList &paths)
{
    QMimeData files;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    files.setUrls(urls);
    drop_from_outside(widget, at, files);
}

void Journey::drop_from_outside(QWidget *widget, QPoint at, const QMimeData &mime)
{
    // As a drag from another program arrives: it enters, moves over the
    // place, and is dropped there.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    settle();
}

void Journey::click_sheet(const QString &guid)
{
    activate(main_window());
    QPoint at;
    QWidget *viewport = nullptr;
    // A list shown a moment ago may still be filling: wait for the card.
    wait_until([&] { return (viewport = sheet_card(guid, &at)) != nullptr; });
    ASSERT_NE(nullptr, viewport) << "no card of sheet " << guid.toStdString();
    click(viewport, at);
}

void Journey::right_click_sheet(const QString &guid)
{
    activate(main_window());
    QPoint at;
    QWidget *viewport = nullptr;
    wait_until([&] { return (viewport = sheet_card(guid, &at)) != nullptr; });
    ASSERT_NE(nullptr, viewport) << "no card of sheet " << guid.toStdString();
    right_click(viewport, at);
    // The menu acts on the card the click landed on.
    const auto *table = main_window()->findChild<wm_SheetsView *>()->table();
    const auto *model = qobject_cast<wm_SheetsListModel *>(table->model());
    EXPECT_EQ(model->row_of(guid), table->menu_row()) << "the right click missed the card of " << guid.toStdString();
}

QWidget *Journey::sheet_card(const QString &guid, QPoint *centre) const
{
    auto *sheets = main_window() ? main_window()->findChild<wm_SheetsView *>() : nullptr;
    auto *table = sheets ? sheets->table() : nullptr;
    auto *model = table ? qobject_cast<wm_SheetsListModel *>(table->model()) : nullptr;
    const int row = model ? model->row_of(guid) : -1;
    if (row < 0)
        return nullptr;
    const QModelIndex index = model->index(row, 0);
    table->scrollTo(index);
    *centre = table->visualRect(index).center();
    return table->viewport();
}

QString Journey::new_sheet()
{
    const QString before = shown_sheet();
    // The library ignores New Sheet until half a second after it made the
    // last one (a guard against a doubled key press): a journey that types
    // a little into a new sheet and asks for the next one at once would
    // press the key into that guard, as a user would press it in vain.
    if (auto *sheets = main_window() ? main_window()->findChild<wm_SheetsView *>() : nullptr)
        EXPECT_TRUE(wait_until([sheets] { return !sheets->newing_sheet(); }, 15000))
            << "the last New Sheet never finished";
    key(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The sheet is made on the store's queue: on a busy machine that takes
    // longer than a user would notice.
    const bool ready = wait_until(
        [&] {
            wm_Editor *e = editor();
            return e && e->hasFocus() && !shown_sheet().isEmpty() && shown_sheet() != before &&
                   editor_markdown().isEmpty();
        },
        15000);
    EXPECT_TRUE(ready) << "New Sheet did not give an empty sheet in the focused editor (shown \""
                       << shown_sheet().toStdString() << "\", before \"" << before.toStdString() << "\", focus "
                       << (focus_widget() ? focus_widget()->metaObject()->className() : "none") << ", editor text \""
                       << editor_markdown().left(40).toStdString() << "\")";
    return ready ? shown_sheet() : QString();
}

// ---- what is seen and stored ------------------------------------------------------

QWindow *Journey::focus_window() const
{
    return QGuiApplication::focusWindow();
}

QWidget *Journey::focus_widget() const
{
    return QApplication::focusWidget();
}

wm_Editor *Journey::editor() const
{
    if (auto *focused = qobject_cast<wm_Editor *>(focus_widget()))
        return focused;
    QWidget *active = QApplication::activeWindow();
    if (active && active != main_window())
        if (auto *e = active->findChild<wm_Editor *>())
            return e;
    return main_window() ? main_window()->findChild<wm_Editor *>() : nullptr;
}

wm_EditorViewController *Journey::open_in_window(const QString &guid)
{
    right_click_sheet(guid);
    choose_in_popup({QStringLiteral("Open in New Window")});
    wm_EditorViewController *window = nullptr;
    // Shown, the window may still be loading its sheet: its editor takes
    // no command and no key until the sheet is in it.
    if (!wait_until([&] {
            window = sheet_window(guid);
            if (!window || !window->isVisible() || focus_window() != window->windowHandle())
                return false;
            const auto *e = window->findChild<wm_Editor *>();
            return e && e->sheet() && e->sheet()->guid() == guid && e->is_editable() && e->hasFocus();
        })) {
        ADD_FAILURE() << "the sheet window did not open as the active window with its sheet";
        return nullptr;
    }
    return window;
}

wm_EditorViewController *Journey::sheet_window(const QString &guid) const
{
    return wm_NaviMgr::shared_mgr()->get_editor_vc(guid);
}

QString Journey::shown_sheet() const
{
    wm_Editor *e = editor();
    return e && e->sheet() ? e->sheet()->guid() : QString();
}

QString Journey::shown_text() const
{
    wm_Editor *e = editor();
    if (!e)
        return QString();
    const QString all = e->storage()->string();
    QString shown;
    for (qsizetype p = 0; p < all.size(); ++p)
        if (!e->is_hidden_position(p, nullptr))
            shown += all.at(p);
    return shown;
}

QString Journey::editor_markdown() const
{
    wm_Editor *e = editor();
    return e ? e->storage()->full_string() : QString();
}

QString Journey::stored_text(const QString &guid) const
{
    const QString sheet = guid.isEmpty() ? shown_sheet() : guid;
    return wm_DBSheets::shared_db()->get_content_of_sheet(sheet);
}

bool Journey::wait_stored(const QString &text, const QString &guid, int timeout_ms) const
{
    const QString sheet = guid.isEmpty() ? shown_sheet() : guid;
    return wait_until([&] { return stored_text(sheet) == text; }, timeout_ms);
}

bool Journey::paste_and_wait_stored(const QString &text, int timeout_ms)
{
    QApplication::clipboard()->setText(text);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    return wait_stored(text, QString(), timeout_ms);
}

QString Journey::open_long_sheet_afresh(const QString &text)
{
    const QString guid = new_sheet();
    if (!paste_and_wait_stored(text, 20000)) {
        ADD_FAILURE() << "the long sheet was never stored";
        return QString();
    }
    new_sheet();
    restart();
    if (HasFatalFailure())
        return QString();
    click_sheet(guid);
    if (!wait_until([&] { return shown_sheet() == guid; })) {
        ADD_FAILURE() << "the long sheet was never shown";
        return QString();
    }
    return guid;
}

bool Journey::wait_until(const std::function<bool()> &pred, int timeout_ms) const
{
    return lumra_test::wait_until(pred, timeout_ms);
}

void Journey::settle() const
{
    lumra_test::drain_events();
}

bool Journey::snapshot(const QString &name, QWidget *window) const
{
    QWidget *shot = window ? window : QApplication::activeWindow();
    if (!shot)
        shot = main_window();
    return shot && lumra_test::save_render(shot, m_renders.path(), name);
}

QString Journey::picture_file() const
{
    const QString path = renders_folder() + QStringLiteral("/photo.png");
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image.save(path) ? path : QString();
}

QString Journey::choose_picture_in_panel()
{
    auto *view = main_window() ? main_window()->findChild<wm_MainView *>() : nullptr;
    const QString picture = picture_file();
    if (!view || picture.isEmpty())
        return QString();
    view->set_open_panel([this, picture](QWidget *, const QStringList &extensions) {
        m_offered_picture_kinds = extensions;
        return QList<QUrl>{QUrl::fromLocalFile(picture)};
    });
    return picture;
}

QList<qint64> shown_footnote_numbers(const wm_Editor *editor)
{
    QList<qint64> out;
    const QString text = editor->storage()->string();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (auto *f = dynamic_cast<wm_TextAttachmentFootnote *>(
                editor->storage()->attribute(WM_ATTR_ATTACHMENT, i).value<wm_TextAttachmentPtr>().data()))
            out.append(f->number());
    return out;
}
