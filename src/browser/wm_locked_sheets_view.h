#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

class wm_LockedSheetsViewDelegate
{
public:
    virtual ~wm_LockedSheetsViewDelegate() = default;
    virtual void locked_sheets_view_unlock() {}
};

// Stands in for the rows while every selected group is locked: one empty
// card with a large lock where the first sheet card would be. A click on the
// card asks for the groups to be unlocked; clicks beside it do nothing.
class wm_LockedSheetsView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_LockedSheetsView(QWidget *parent = nullptr);

    QRect card_rect() const { return m_rect; }

    wm_LockedSheetsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_LockedSheetsViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect m_rect;
    wm_WeakDelegate<wm_LockedSheetsViewDelegate> m_delegate;
};
