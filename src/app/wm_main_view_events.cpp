// What the main view does on its own: the horizontal swipe, application
// activation, theme and text-style refreshes, files handed over by the
// system, and the delivery of AI answers and states.

#include "app/wm_main_view.h"

#include "ai/wm_ai.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_split_view.h"
#include "format/wm_markdown_renderer.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QFileInfo>
#include <QWheelEvent>

namespace {

// A horizontal swipe: more than 30 of sideways travel, three times the
// vertical.
constexpr double k_swipe_min_dx = 30;
// The ratio has to be exceeded, not just reached: 60 sideways with 15 vertical gives 4 and counts,
// while 60 with 20 gives exactly 3 and does not.
constexpr double k_swipe_ratio = 3;
// How long m_proc_show_hide stays set after a swipe was recognised.
constexpr int k_swipe_lock_ms = 500;

} // namespace

void wm_MainView::observe_notifications()
{
    auto *nc = wm_NotificationCenter::shared_center();
    auto on = [this, nc](const QString &name, std::function<void(const wm_Notification &)> handler) {
        nc->add_observer(this, name, std::move(handler));
    };
    on(WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
    on(WM_OPTIONS_FONTNAME_NOTIFICATION, [this](const wm_Notification &) { nc_options_fontname_changed(); });
    on(QStringLiteral("WM_APP_ENTER_FULLSCREEN"), [this](const wm_Notification &) { nc_enter_fullscreen(); });
    on(QStringLiteral("WM_APP_EXIT_FULLSCREEN"), [this](const wm_Notification &) { nc_exit_fullscreen(); });
    on(WM_GOT_TITLE_BTN_RECT, [this](const wm_Notification &) { place_controls(); });
    on(QStringLiteral("WM_APP_OPENFILES"), [this](const wm_Notification &n) {
        // A notification without file names gives an empty list, which app_open_files ignores; one
        // without a position gives -1.
        app_open_files(n.user_info.value(QStringLiteral("filenames")).toStringList(),
                       n.user_info.value(QStringLiteral("at"), qint64(-1)).toLongLong());
    });
    // These settings share one handler. The font name is observed separately because its handler
    // also closes the mind map windows.
    for (const QString &name :
         {WM_OPTIONS_INDENT_NOTIFICATION, WM_OPTIONS_LINEHEIGHT_NOTIFICATION, WM_OPTIONS_PARASPACING_NOTIFICATION,
          WM_OPTIONS_HEADING1_NOTIFICATION, WM_OPTIONS_HEADING2_NOTIFICATION, WM_OPTIONS_HEADING3_NOTIFICATION,
          WM_OPTIONS_TABLE_NOTIFICATION, WM_OPTIONS_NORMALTEXT_NOTIFICATION, WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION,
          WM_OPTIONS_IMAGE_SIZE_NOTIFICATION, WM_OPTIONS_LINEWIDTH_NOTIFICATION})
        on(name, [this](const wm_Notification &) { nc_option_refreshed(); });
    on(QStringLiteral("WM_AI_GOTRESULT"), [this](const wm_Notification &n) { nc_ai_gotresult(n.user_info); });
    for (const char *name : {"WM_AI_NOTEXISTS", "WM_AI_PENDING", "WM_AI_RATELIMITED", "WM_AI_ERR"}) {
        const QString n = QString::fromLatin1(name);
        // The name is captured by value, as the loop's string is gone when the notification
        // arrives. nc_ai_state needs it to tell the four states apart.
        on(n, [this, n](const wm_Notification &note) { nc_ai_state(n, note.user_info); });
    }
}

// ---- swipe ----

bool wm_MainView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Objects that are not widgets give null here and are passed over. isAncestorOf is true
        // only within the same window, so wheels over other windows don't move these panes.
        auto *w = qobject_cast<QWidget *>(watched);
        // Observed, never eaten: the pane under the fingers still scrolls
        // or runs its own swipe handling.
        if (w && (w == this || isAncestorOf(w)))
            swipe_wheel(static_cast<QWheelEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

// After this, updates are ignored until the next ScrollBegin, so one gesture can't toggle a second
// pane.
void wm_MainView::swipe_reset_touches()
{
    m_swipe_tracking = false;
    m_swipe_travel = QPointF();
}

bool wm_MainView::swipe_wheel(const QWheelEvent *event)
{
    switch (event->phase()) {
    case Qt::ScrollBegin:
        m_swipe_tracking = true;
        m_swipe_travel = QPointF();
        return false;
    case Qt::ScrollEnd:
    // Momentum comes after the fingers have lifted. Ending the gesture here keeps a coasting
    // scroll from adding up to a swipe.
    case Qt::ScrollMomentum:
        swipe_reset_touches();
        return false;
    case Qt::ScrollUpdate:
        break;
    default:
        // A wheel without phases is a mouse wheel, never a swipe.
        return false;
    }
    if (!m_swipe_tracking)
        return false;
    // Fingers moving right give a positive x, as the lists' swipe reads it.
    const QPointF d = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 : QPointF(event->pixelDelta());
    // Travel adds up over the whole gesture, since single updates are small. It is in pixels if
    // the device reports them, otherwise in degrees: an angleDelta of 120 counts as 15.
    m_swipe_travel += d;
    const double dx = m_swipe_travel.x(), dy = m_swipe_travel.y();
    // The test on dy avoids a division by zero; a purely horizontal movement only has to exceed
    // the minimum distance.
    if (std::abs(dx) <= k_swipe_min_dx || (dy != 0 && std::abs(dx / dy) <= k_swipe_ratio))
        return false;

    // Set before the panes change and cleared by the timer armed below, so it covers the toggling
    // itself as well.
    m_proc_show_hide = true;
    const bool lib = lib_visible(), chat = chat_visible();
    bool toggled = true;
    // Moving right first closes the chat on the right, and only a further swipe opens the library.
    // Moving left is the mirror image. With the library open and the chat closed, a swipe right
    // has nothing left to do.
    if (dx > 0) {
        if (chat)
            show_hide_chat(true);
        else if (!lib)
            show_hide_lib(true);
        else
            toggled = false;
    } else {
        if (lib)
            show_hide_lib(true);
        else if (!chat)
            show_hide_chat(true);
        else
            toggled = false;
    }
    // If nothing was toggled, tracking goes on with the travel so far, so the same gesture can
    // still count once it has turned far enough the other way.
    if (toggled)
        swipe_reset_touches();
    // The flag was also set when no pane toggled, so the timer is armed in that case too;
    // otherwise the flag would stay on.
    m_reset_proc_show_hide->arm(k_swipe_lock_ms, [this] { reset_proc_show_hide_flag(); });
    return true;
}

// ---- activation ----

void wm_MainView::app_got_focus()
{
    m_app_focusing = true;
    if (m_lib_view)
        m_lib_view->app_got_focus();
    if (m_aichat_view)
        m_aichat_view->app_got_focus();
}

void wm_MainView::app_lost_focus()
{
    m_app_focusing = false;
    if (m_lib_view)
        m_lib_view->app_lost_focus();
    if (m_editor_view)
        m_editor_view->app_lost_focus();
    if (m_aichat_view)
        m_aichat_view->app_lost_focus();
    auto *navi = wm_NaviMgr::shared_mgr();
    // Either popup may be absent, so a window is closed only if one is found.
    for (QObject *vc : {navi->cur_insight_vc<QObject>(), navi->cur_ai_vc<QObject>()})
        if (QWidget *w = wm_NaviMgr::window_of(vc))
            w->close();
}

// ---- theme and settings ----

void wm_MainView::theme_changed()
{
    // The shared renderer is reset before the panes are told, so that they don't draw again with
    // its state from the old theme. Keep this order.
    wm_MarkdownRenderer::shared_renderer()->reset();
    wm_Colors::shared_color()->set_appearance_for_view(this);
    update_sidebar_button();
    update_chat_button();
    update();
    m_split_view->update();
    // Splitter handles are numbered by the pane that follows them, and handle 0 is never shown.
    // Three panes therefore have handles 1 and 2.
    for (int i = 1; i < m_split_view->count(); ++i)
        m_split_view->handle(i)->update();
    wm_NaviMgr::shared_mgr()->close_mindmap_windows();
    for (wm_MainViewPane *pane : std::initializer_list<wm_MainViewPane *>{m_lib_view.get(), m_editor_view.get(),
                                                                        m_aichat_view.get()})
        if (pane)
            pane->theme_changed();
    // The sheets open in windows of their own follow the theme too.
    for (wm_EditorViewController *vc : wm_NaviMgr::shared_mgr()->get_all_editor_vc())
        vc->theme_changed();
}

void wm_MainView::nc_options_fontname_changed()
{
    wm_NaviMgr::shared_mgr()->close_mindmap_windows();
    nc_option_refreshed();
}

void wm_MainView::nc_option_refreshed()
{
    // The reset must come before both refreshes below, as the main editor and the separate sheet
    // windows share this renderer.
    wm_MarkdownRenderer::shared_renderer()->reset();
    if (m_editor_view)
        m_editor_view->refresh_for_options_changed();
    for (wm_EditorViewController *vc : wm_NaviMgr::shared_mgr()->get_all_editor_vc())
        vc->option_refreshed();
}

// ---- files handed over by the system ----

QStringList wm_MainView::existing_files(const QStringList &paths)
{
    QStringList files;
    // Order and duplicates are kept. Directories pass as well, since only existence is tested.
    for (const QString &path : paths)
        if (!path.isEmpty() && QFileInfo::exists(path))
            files << path;
    return files;
}

void wm_MainView::app_open_files(const QStringList &paths, qint64 at)
{
    QList<QUrl> files;
    for (const QString &path : existing_files(paths))
        files << QUrl::fromLocalFile(path);
    if (!files.isEmpty())
        import_from_lumra_sheets(files, QString(), at);
}

// ---- AI answers and states ----

void wm_MainView::nc_ai_gotresult(const QVariantMap &info)
{
    if (info.isEmpty())
        return;
    const QString key = info.value(QStringLiteral("key")).toString();
    const QString cur_msg = info.value(QStringLiteral("cur_msg")).toString();
    const QVariantList messages = info.value(QStringLiteral("messages")).toList();
    const QString type = info.value(QStringLiteral("ai_type")).toString();
    wm_AI *ai = wm_AI::shared_ai();
    // The two places are tested independently, so an answer can go to the editor, to the chat, to
    // both or to neither, depending on its type.
    if (ai->get_result_at_by_ai_type(type, QStringLiteral("editor")) == QLatin1String("editor")) {
        if (wm_EditorAIAnswers *editor = ai_answers_editor())
            editor->ai_got_result(key, cur_msg, messages);
    }
    if (ai->get_result_at_by_ai_type(type, QStringLiteral("chat")) == QLatin1String("chat") && m_aichat_view)
        m_aichat_view->ai_got_result(key, cur_msg, messages);
}

void wm_MainView::nc_ai_state(const QString &name, const QVariantMap &info)
{
    const QString key = info.value(QStringLiteral("key")).toString();
    // Without a key no pane could match the state to a request.
    if (key.isEmpty())
        return;
    // The parameter is generic so that one body serves the editor and the chat pane; each type
    // must offer these four methods. A null pane is skipped.
    auto deliver = [&name, &key](auto *pane) {
        if (!pane)
            return;
        if (name == QLatin1String("WM_AI_NOTEXISTS"))
            pane->ai_not_exists(key);
        else if (name == QLatin1String("WM_AI_PENDING"))
            pane->ai_pending(key);
        else if (name == QLatin1String("WM_AI_RATELIMITED"))
            pane->ai_ratelimited(key);
        else
            pane->ai_err(key);
    };
    // Unlike a result, a state is not routed by AI type: both receivers get it along with the key.
    deliver(ai_answers_editor());
    deliver(m_aichat_view.get());
}

wm_EditorAIAnswers *wm_MainView::ai_answers_editor() const
{
    // A sheet window that is the application's main window asked, not the
    // main editor.
    if (auto *window = wm_NaviMgr::shared_mgr()->get_active_editor_vc<wm_EditorAIAnswers>())
        return window;
    // May be null when there is no main editor, so callers test the result.
    return m_editor_view.get();
}
