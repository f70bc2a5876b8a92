#pragma once

#include "ui/controls/wm_scroll_view.h"

// The scroll view around a simple or check list: it leaves the list's
// visible area alone when it moves.
class wm_SimpleTableScrollView : public wm_ScrollView
{
    Q_OBJECT
public:
    explicit wm_SimpleTableScrollView(QWidget *parent = nullptr);
    void bounds_changed() override {}
};
