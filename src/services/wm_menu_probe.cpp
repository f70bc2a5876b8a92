// What the menus read of the windows and the focus: the window layer's half
// of the menu state.

#include "services/wm_menu_mgr.h"

#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"
#include "services/wm_editor_commands.h"
#include "services/wm_mindmap_commands.h"
#include "services/wm_navi_mgr.h"

#include <QApplication>
#include <QClipboard>
#include <QTextEdit>

namespace {

// An editable text view the editor probe does not know counts as an editor
// too, with what a plain text view can tell (a stand-in pane, a footnote
// field).
bool probe_text_editor(QWidget *w, wm_MenuEditorFacts &facts)
{
    auto *edit = qobject_cast<QTextEdit *>(w);
    if (!edit)
        return false;
    facts.editable = !edit->isReadOnly();
    facts.can_paste_text = facts.editable && edit->canPaste();
    facts.selection_length = edit->textCursor().selectionEnd() - edit->textCursor().selectionStart();
    facts.can_inc_indent = facts.editable;
    facts.can_dec_indent = facts.editable;
    facts.in_main_window = edit->window() == wm_NaviMgr::shared_mgr()->main_window();
    return true;
}

// The class a widget or window is known by in the menus' rules: the nearest
// Lumra class ("wm_…") among its Qt classes, else its own.
QString lumra_class_of(const QWidget *w)
{
    for (const QMetaObject *m = w ? w->metaObject() : nullptr; m; m = m->superClass()) {
        const QString name = QString::fromLatin1(m->className());
        if (name.startsWith(QLatin1String("wm_")))
            return name;
    }
    return w ? QString::fromLatin1(w->metaObject()->className()) : QString();
}

} // namespace

void wm_MenuMgr::set_editor_probe(EditorProbe probe)
{
    m_editor_probe = std::move(probe);
}

void wm_MenuMgr::set_feature_facts(FeatureFacts facts)
{
    m_feature_facts = std::move(facts);
}

bool wm_MenuMgr::probe_editor(QWidget *w, wm_MenuEditorFacts &facts, wm_MenuResponderKind &kind) const
{
    kind = wm_MenuResponderKind::other;
    if (!w)
        return false;
    if (m_editor_probe && m_editor_probe(w, facts, kind))
        return kind != wm_MenuResponderKind::other;
    if (probe_text_editor(w, facts)) {
        // A footnote's field takes the editing commands of its own kind.
        kind = dynamic_cast<wm_FootnoteEditorCommands *>(w) ? wm_MenuResponderKind::footnote_editor
                                                             : wm_MenuResponderKind::editor;
        return true;
    }
    return false;
}

void wm_MenuMgr::fill_window_state_from_app(wm_MenuState &s) const
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    QWidget *main_window = navi->main_window();
    s.main_window_visible = main_window && main_window->isVisible();

    // The menu responder: the key window's focus, else the main window's.
    QWidget *focus = QApplication::focusWidget();
    if (!focus) {
        if (QWidget *w = navi->app_main_window())
            focus = w->focusWidget();
    }
    probe_editor(focus, s.menu_editor, s.menu_responder);

    QWidget *app_main = navi->app_main_window();
    QWidget *main_focus = app_main ? app_main->focusWidget() : nullptr;
    wm_MenuResponderKind main_kind = wm_MenuResponderKind::other;
    if (probe_editor(main_focus, s.main_editor, main_kind)) {
        s.main_responder_class = main_kind == wm_MenuResponderKind::editor ? QStringLiteral("wm_Editor")
                                                                           : QStringLiteral("wm_FootnoteEditor");
    } else if (main_focus && main_focus->inherits("wm_TableView")) {
        // The sheets list (a table of the kit) has the focus.
        s.main_responder_class = QStringLiteral("wm_TableView");
    } else if (main_focus) {
        s.main_responder_class = lumra_class_of(main_focus);
    }

    // The main window's content: the main view, a sheet window, a mind map,
    // the statistics, or another window known by its class.
    if (!app_main)
        s.main_content.clear();
    else if (app_main == main_window)
        s.main_content = QStringLiteral("wm_MainViewController");
    else if (navi->get_active_editor_vc<QObject>())
        s.main_content = QStringLiteral("wm_EditorViewController");
    else if (wm_MindMapCommands *map = navi->get_active_mindmap_vc<wm_MindMapCommands>()) {
        s.main_content = QStringLiteral("wm_MindMapViewController");
        s.mindmap_selected_node = map->selected_node();
        bool folded = false;
        s.mindmap_can_fold_subtopic = map->can_fold_subtopic(&folded);
        s.mindmap_subtopic_folded = folded;
        s.mindmap_style = map->get_style();
    }
    else if (app_main == wm_NaviMgr::window_of(navi->cur_statistics_vc<QObject>()))
        s.main_content = QStringLiteral("wm_StatisticsViewController");
    else
        s.main_content = lumra_class_of(app_main);
    s.cur_group = navi->cur_group();

    if (m_feature_facts)
        m_feature_facts(s);
}

void wm_MenuMgr::watch_state_changes()
{
    if (m_watching)
        return;
    m_watching = true;
    // Focus moves change what the editing items apply to; a disabled item's
    // key does nothing, so the items follow at once, not only when a menu
    // opens.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [this] { schedule_validate_all(); });
    // So do copies, here and in other programs: Paste as Plain Text's key
    // stayed off after a picture was copied, when text came next.
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, qApp, [this] { schedule_validate_all(); });
    QObject::connect(wm_NaviMgr::shared_mgr(), &wm_NaviMgr::app_main_window_changed, qApp, [this] {
        update_window_menu();
        schedule_validate_all();
    });
    auto *nc = wm_NotificationCenter::shared_center();
    for (const QString &name : {WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION, WM_SHEETS_REFRESHED_NOTIFICATION,
                                WM_GROUPS_REFRESHED_NOTIFICATION})
        nc->add_observer(qApp, name, [this](const wm_Notification &) { schedule_validate_all(); });
}

void wm_MenuMgr::schedule_validate_all()
{
    // Many changes come in a burst (a click moves focus and selection): one
    // validation after them.
    if (m_validate_scheduled)
        return;
    m_validate_scheduled = true;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            m_validate_scheduled = false;
            validate_all();
        },
        Qt::QueuedConnection);
}
