#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

class wm_GroupIconsViewDelegate;

// The icon picker of the group-name popover (255 x 432): the 165 group icons
// in a scrolling grid; a click reports the icon's key ("icon-01" …
// "icon-165", "iocn-Introduce" for number 66).
class wm_GroupIconsView : public wm_BaseView
{
    Q_OBJECT
public:
    static constexpr int kIconCount = 165;

    explicit wm_GroupIconsView(QWidget *parent = nullptr);

    // The key of icon number n (1-based).
    static QString icon_key(int n);
    void theme_changed();
    // Reports the icon of number n as chosen.
    void choose(int n);

    wm_GroupIconsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_GroupIconsViewDelegate *d) { m_delegate.set(d); }

private:
    void build();
    QWidget *m_grid = nullptr;
    wm_WeakDelegate<wm_GroupIconsViewDelegate> m_delegate;
};
