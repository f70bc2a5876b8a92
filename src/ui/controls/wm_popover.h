#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QFrame>
#include <QPointer>

class wm_Popover;

// What a popover's owner may be asked and told while it closes. Read
// wm_Popover::cancelled() inside these to tell an Escape from any other close.
class wm_PopoverDelegate
{
public:
    virtual ~wm_PopoverDelegate() = default;
    virtual bool popover_should_close(wm_Popover *popover) { return true; }
    virtual void popover_will_close(wm_Popover *popover) {}
    virtual void popover_did_close(wm_Popover *popover) {}
};

// A floating panel shown next to a spot of a view that closes on a click
// outside or on Escape, and tells its delegate during the close whether the
// close is a cancel (Escape) or anything else. The click outside that closes
// it goes on to what was clicked, except on the spot it was shown at (a
// button that toggles it would open it again).
class wm_Popover : public QFrame
{
    Q_OBJECT
public:
    explicit wm_Popover(QWidget *parent = nullptr);

    // The panel's content; the popover takes ownership and sizes to it: to
    // its layout's size hint, or, for a view placed by hand (no layout, no
    // size hint), to the size the view has.
    void set_content_view(QWidget *content);
    QWidget *content_view() const { return m_content; }
    // Gives the content exactly this size; the panel fits around it.
    void set_content_size(const QSize &size);

    // Shows the panel below rect (in view's coordinates), or above it when
    // there is no room below.
    void show_relative_to(const QRect &rect, QWidget *view);
    // Shows the panel with its content over rect (in view's coordinates):
    // the content's top-left corner at rect's, or its top-right corner at
    // rect's when from_right; the content keeps that corner as it resizes.
    void show_over(const QRect &rect, QWidget *view, bool from_right = false);
    // Closes as a click outside would (not a cancel).
    void perform_close();
    // The Escape key's close.
    void cancelOperation();
    bool cancelled() const { return m_cancelled; }

    wm_PopoverDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_PopoverDelegate *d) { m_delegate.set(d); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Moves the panel so that its content's pinned corner is in place.
    void pin_content();
    // Whether a press at global lands on the spot the panel was shown at.
    bool on_anchor(QWidget *target, const QPoint &global) const;

    QWidget *m_content = nullptr;
    QPointer<QWidget> m_anchor_view;
    QRect m_anchor;
    // Shown over its spot: the corner of the content that stays put.
    bool m_over = false, m_from_right = false;
    QPoint m_pinned_corner; // global
    bool m_cancelled = false;
    bool m_closing = false;
    wm_WeakDelegate<wm_PopoverDelegate> m_delegate;
};
