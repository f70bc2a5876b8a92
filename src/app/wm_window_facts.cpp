#include "app/wm_window_facts.h"

#include "app/wm_editor_commands.h"
#include "app/wm_menu_state.h"
#include "app/wm_mindmap_commands.h"
#include "app/wm_navi_mgr.h"

#include <QApplication>
#include <QWidget>

namespace {

// The class a widget is known by in the menus' rules: the nearest Lumra
// class ("wm_…") among its Qt classes.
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

void wm_fill_window_state(wm_MenuState &s)
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    QWidget *main_window = navi->main_window();
    s.main_window_visible = main_window && main_window->isVisible();

    QWidget *app_main = navi->app_main_window();
    if (!app_main)
        s.main_content.clear();
    else if (app_main == main_window)
        s.main_content = QStringLiteral("wm_MainViewController");
    else if (navi->get_active_editor_vc<QObject>())
        s.main_content = QStringLiteral("wm_EditorViewController");
    else if (navi->get_active_mindmap_vc<QObject>())
        s.main_content = QStringLiteral("wm_MindMapViewController");
    else if (app_main == navi->window_of(navi->cur_statistics_vc<QObject>()))
        s.main_content = QStringLiteral("wm_StatisticsViewController");
    else
        s.main_content = lumra_class_of(app_main);

    QWidget *main_focus = app_main ? app_main->focusWidget() : nullptr;
    s.main_responder_class = lumra_class_of(main_focus);
    s.main_editor.in_main_window = app_main == main_window;

    QWidget *key = QApplication::activeWindow();
    QWidget *focus = key ? key->focusWidget() : main_focus;
    if (dynamic_cast<wm_FootnoteEditorCommands *>(focus))
        s.menu_responder = wm_MenuResponderKind::footnote_editor;
    else if (lumra_class_of(focus) == QLatin1String("wm_Editor"))
        s.menu_responder = wm_MenuResponderKind::editor;
    else
        s.menu_responder = wm_MenuResponderKind::other;
    s.menu_editor.in_main_window = key == main_window;
}
