#pragma once

#include "editor/wm_insight_keys.h"
#include "editor/wm_insight_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointF>
#include <QRect>
#include <QWidget>

// Who opened the command popup and receives the chosen entry's key.
class wm_InsightViewControllerDelegate
{
public:
    virtual ~wm_InsightViewControllerDelegate() = default;
    // key: the chosen entry ("kb_…", "insert_…" or an AI command); null when
    // the popup was run with nothing highlighted.
    virtual void insight_view_controller_done(const QString &key) = 0;
};

// The command popup's window: small, title-less, above every other window,
// shown without activation and never taking the keyboard (the editor keeps
// it and forwards the popup's keys through wm_InsightKeys). It hangs from a
// caret point on the screen, or sits above the caret line when it would
// reach below the screen's visible bottom.
//
// At most one popup exists: the controller registers itself as the
// registry's cur_insight_vc when made and unregisters when its window
// closes (it then deletes itself). Running an entry closes the window first,
// then reports the key to action_delegate; Escape in the main list only
// closes it.
class wm_InsightViewController : public QWidget, public wm_InsightKeys, public wm_InsightViewDelegate
{
    Q_OBJECT

public:
    explicit wm_InsightViewController(QWidget *parent = nullptr);
    ~wm_InsightViewController() override;

    // Opens the popup at point, or moves and resets the registered one; in
    // both cases its reports go to owner from now on. With show_ai the AI
    // entries for the caret context show, else none.
    static wm_InsightViewController *show_for(wm_InsightViewControllerDelegate *owner, const QPointF &point,
                                              bool show_ai, bool at_empty = false, bool full_empty = false,
                                              bool enough = false);

    wm_InsightViewControllerDelegate *action_delegate() const { return m_action_delegate.get(); }
    void set_action_delegate(wm_InsightViewControllerDelegate *d) { m_action_delegate.set(d); }
    wm_InsightView *base_view() const { return m_base_view; }
    QPointF point() const { return m_point; }
    bool show_ai() const { return m_show_ai; }

    void set_point(const QPointF &point, bool at_empty, bool full_empty, bool enough);
    void set_point_without_ai(const QPointF &point);
    void update_point();
    void theme_changed();

    // The frame for a popup of size hanging from point (screen coordinates,
    // y down) within the visible frame of its screen: moved left to end at
    // the right edge, and above the caret line (line_height above point)
    // when it would reach below the bottom edge.
    static QRect placement(const QPointF &point, const QSizeF &size, const QRect &visible, double line_height);

    // ---- wm_InsightKeys ----
    void key_up() override { m_base_view->key_up(); }
    void key_down() override { m_base_view->key_down(); }
    void key_left() override { m_base_view->key_left(); }
    void key_right() override { m_base_view->key_right(); }
    void key_confirm() override { m_base_view->key_confirm(); }
    void key_cancel() override { m_base_view->key_cancel(); }
    void key_home() override { m_base_view->key_home(); }
    void key_end() override { m_base_view->key_end(); }

    // ---- wm_InsightViewDelegate ----
    void insight_view_done() override;
    void insight_view_should_close() override;
    void insight_view_should_update_size() override { update_point(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRect visible_frame() const;

    wm_InsightView *m_base_view = nullptr;
    QPointF m_point;
    bool m_show_ai = false;
    wm_WeakDelegate<wm_InsightViewControllerDelegate> m_action_delegate;
};
