#pragma once

#include "ai/wm_ai_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointF>
#include <QRect>
#include <QWidget>

// Who opened the AI panel at the caret and receives its prompt: the main
// window's controller or a sheet window's. prior_key: the answer the prompt
// continues, "" in standard mode.
class wm_AIViewControllerDelegate
{
public:
    virtual ~wm_AIViewControllerDelegate() = default;
    virtual void ai_view_controller_exec(const QString &cmd, const QString &prior_key) = 0;
    virtual void ai_view_controller_commit(const QString &prompt, const QString &ai_type,
                                           const QString &prior_key) = 0;
};

// The AI panel's window: frameless, a tool window above the editor's, with
// no shadow and no way to move it. It hangs from a point on the screen
// (y down): 5 below the point, or 6 above it when it continues an answer,
// 2 wider than the prompt width on each side; moved left to end at the
// screen's right edge, and put above the point's line when it would reach
// below the bottom edge.
//
// At most one exists: it registers itself as the registry's cur_ai_vc when
// made and unregisters when its window closes (it then deletes itself); the
// shell reuses the registered one through show_for.
class wm_AIViewController : public QWidget, public wm_AIViewDelegate
{
    Q_OBJECT
public:
    explicit wm_AIViewController(QWidget *parent = nullptr);
    ~wm_AIViewController() override;

    // Opens the panel (or reuses the open one) for owner at point.
    static wm_AIViewController *show_for(wm_AIViewControllerDelegate *owner, const QPointF &point,
                                         double editor_width, const QString &for_feature,
                                         const QString &prior_key);

    void set_point(const QPointF &point, double editor_width, const QString &for_feature,
                   const QString &prior_key);
    void update_point();
    void theme_changed();

    // The frame for a panel of prompt width w and height h at point within
    // visible (an empty visible frame bounds nothing).
    static QRect placement(const QPointF &point, double w, double h, bool continuing, const QRect &visible,
                           double line_height);

    wm_AIView *base_view() const { return m_base_view; }
    QString prior_key() const { return m_prior_key; }
    QPointF point() const { return m_point; }
    wm_AIViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_AIViewControllerDelegate *d) { m_delegate.set(d); }

    // ---- wm_AIViewDelegate ----
    void ai_view_should_close() override;
    void ai_view_should_update_size() override { update_point(); }
    void ai_view_exec(const QString &cmd) override;
    void ai_view_commit(const QString &prompt, const QString &ai_type) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect visible_frame() const;
    static void bring_main_window_front();

    wm_AIView *m_base_view = nullptr;
    QString m_prior_key;
    QPointF m_point;
    double m_should_width = 0;
    wm_WeakDelegate<wm_AIViewControllerDelegate> m_delegate;
};
