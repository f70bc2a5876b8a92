#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QList>

class wm_GroupIconsViewDelegate;

// The icon picker of the group-name popover (255 x 432): a grid of the 165
// group icons, ten to a row, 20 x 20 each on a 25-point pitch. Icons are
// numbered 1 to 65, 66 (the guide's "iocn-Introduce") and 81 to 179; the
// grid shows them in the order 1-20, 91-101, 21-65, 66, 81-90, 102-179.
// A click reports the icon's key: "icon-%02ld" of its number, or
// "iocn-Introduce" for 66.
class wm_GroupIconsView : public wm_BaseView, public wm_ButtonDelegate
{
    Q_OBJECT
public:
    static constexpr int kIconCount = 165;

    explicit wm_GroupIconsView(QWidget *parent = nullptr);

    // The icon numbers in grid order.
    static const QList<int> &grid_order();
    // The key of icon number n.
    static QString icon_key(int n);
    void theme_changed();
    // Reports the icon of number n as chosen.
    void choose(int n);
    void btn_click(wm_Button *btn) override;

    const QList<wm_Button *> &buttons() const { return m_buttons; }

    wm_GroupIconsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_GroupIconsViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void init_icons();
    QList<wm_Button *> m_buttons;
    wm_WeakDelegate<wm_GroupIconsViewDelegate> m_delegate;
};
