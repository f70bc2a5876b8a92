/*
 * Forwards the pane calls to one chat view held by a QPointer, so after the view is deleted they
 * do nothing and widget() returns null.
 */
#include "app/wm_pane_stand_ins.h"

#include "ai/wm_aichat_view.h"

wm_ChatStandIn::wm_ChatStandIn() : m_view(new wm_AIChatView) {}

QWidget *wm_ChatStandIn::widget()
{
    return m_view;
}

void wm_ChatStandIn::theme_changed()
{
    if (m_view)
        m_view->theme_changed();
}

void wm_ChatStandIn::app_got_focus()
{
    if (m_view)
        m_view->app_got_focus();
}

void wm_ChatStandIn::app_lost_focus()
{
    if (m_view)
        m_view->app_lost_focus();
}
