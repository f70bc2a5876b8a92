#pragma once

#include "services/wm_main_view_panes.h"

#include <QPointer>

class wm_AIChatView;

// The chat pane the main view hosts until the AI assistant's own chat is
// part of the program: the empty chat view behind the pane calls.

class wm_ChatStandIn : public wm_ChatPane
{
public:
    wm_ChatStandIn();
    QWidget *widget() override;
    void theme_changed() override;
    void app_got_focus() override;
    void app_lost_focus() override;

private:
    QPointer<wm_AIChatView> m_view;
};
