#pragma once

#include "ui/controls/wm_swipe_tracker.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>

class wm_TableView;

class wm_TableViewDelegate
{
public:
    virtual ~wm_TableViewDelegate() = default;
    virtual void table_view_double_clicked(wm_TableView *view) = 0;
    virtual void table_view_show_hide_library(bool show) = 0;
};

// The sheets list's view: clicks outside the rows keep the selection, a
// right click on empty space opens the view's menu, a horizontal swipe asks
// to show or hide the library, and double clicks are reported.
class wm_TableView : public QTableView
{
    Q_OBJECT
public:
    explicit wm_TableView(QWidget *parent = nullptr);

    // The view's context menu (not owned).
    QMenu *menu() const { return m_menu; }
    void set_menu(QMenu *menu) { m_menu = menu; }
    // The row of the last right click (-1 for empty space).
    int clicked_row() const { return m_clicked_row; }
    double cur_sum() const { return m_swipe.cur_sum(); }

    wm_TableViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_TableViewDelegate *d) { m_delegate.set(d); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<QMenu> m_menu;
    int m_clicked_row = -1;
    bool m_second_click = false;
    wm_SwipeTracker m_swipe;
    wm_WeakDelegate<wm_TableViewDelegate> m_delegate;
};
