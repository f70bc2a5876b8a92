/*
 * Declares a tree view that keeps its context menu, its last right-clicked row and its swipe state
 * between events, and asks a delegate to show or hide the library.
 */
#pragma once

#include "ui/controls/wm_swipe_tracker.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QMenu>
#include <QPointer>
#include <QTreeView>

// Implemented by whoever owns the library pane; with no delegate set, the request is dropped.
class wm_OutlineViewDelegate
{
public:
    virtual ~wm_OutlineViewDelegate() = default;
    virtual void outline_view_show_hide_library(bool show) = 0;
};

// The groups tree's view: the same click and swipe rules as wm_TableView,
// without double-click reports, on a clear background.
class wm_OutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit wm_OutlineView(QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }
    void set_menu(QMenu *menu) { m_menu = menu; }
    int clicked_row() const { return m_clicked_row; }
    double cur_sum() const { return m_swipe.cur_sum(); }

    bool isFlipped() const { return true; }
    bool allowsVibrancy() const { return false; }

    wm_OutlineViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_OutlineViewDelegate *d) { m_delegate.set(d); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Not owned: the pointer turns null when the menu is deleted elsewhere.
    QPointer<QMenu> m_menu;
    // -1 until the first right press; double clicks do not change it.
    int m_clicked_row = -1;
    // Kept across wheel events, since a swipe builds up over several of them.
    wm_SwipeTracker m_swipe;
    wm_WeakDelegate<wm_OutlineViewDelegate> m_delegate;
};
