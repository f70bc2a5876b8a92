#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>

class QPropertyAnimation;
class wm_DelayedPerform;
class wm_ScrollView;
class wm_Scroller;

class wm_ScrollViewDelegate
{
public:
    virtual ~wm_ScrollViewDelegate() = default;
    virtual void scroll_view_scrolling(wm_ScrollView *view) = 0;
    // Asked by the editor's own scroll view only.
    virtual void scroll_view_findbar_height_changed() {}
    virtual void scroll_view_findbar_visibled(bool visible) {}
    virtual double scroll_view_prefer_client_width(double *width) { return width ? *width : 0; }
};

// The vertical scroll view of every scrolling list and text: an overlay
// scroller that shows while the user scrolls or points at it and fades out
// half a second after, a delegate told of every scroll step, content pinned
// at x 0, and, given a name, the scroll position written to the info table
// one second after scrolling stops.
class wm_ScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit wm_ScrollView(QWidget *parent = nullptr);
    ~wm_ScrollView() override;

    // The overlay scroller, made by create_scroller() on first use.
    wm_Scroller *scroller();
    // Hooks: which scroller to use; whether the view sits in a modal window.
    virtual wm_Scroller *create_scroller();
    virtual bool in_modal() const { return false; }

    // Info key for the saved position; empty stops saving.
    void set_save_scroll_pos_name(const QString &name) { m_save_scroll_pos_name = name; }
    QString save_scroll_pos_name() const { return m_save_scroll_pos_name; }

    // While a panel slides, the scroller stays out of sight.
    void begin_slide() { m_sliding = true; }
    void end_slide() { m_sliding = false; }
    bool sliding() const { return m_sliding; }

    void show_scroller();
    void hide_scroller();
    void delay_hide();
    void delay_save();
    void save_scroll_pos();

    // Live-scroll handlers: wheel phases and knob drags call them.
    void start_scroll();
    void scrolling();
    void end_scroll();
    void size_changed();
    virtual void bounds_changed();

    // The saved text of a position: "{y, height}".
    static QString point_text(double y, double height);
    static std::optional<QPointF> parse_point_text(const QString &text);
    // Scrolls to the position stored under the save name when the document
    // is at least as high as it was then; answers whether it did.
    bool restore_scroll_pos();

    // The visible top of the document and the document's height.
    double visible_y() const;
    virtual double document_height() const;

    bool hiding_scroller() const { return m_hiding_scroller; }
    bool hide_pending() const;
    bool save_pending() const;

    wm_ScrollViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_ScrollViewDelegate *d) { m_delegate.set(d); }

    bool isFlipped() const { return true; }
    bool allowsVibrancy() const { return false; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place_scroller();
    void pointer_moved(const QPointF &pos_in_view);
    void show_if_hidden();
    void cancel_all();
    bool scroller_hidden() const;

    QPointer<wm_Scroller> m_scroller;
    bool m_hiding_scroller = false;
    QString m_save_scroll_pos_name;
    double m_last_height = 0;
    bool m_sliding = false;
    bool m_selfchanging = false;
    wm_WeakDelegate<wm_ScrollViewDelegate> m_delegate;
    wm_DelayedPerform *m_hide_perform;
    wm_DelayedPerform *m_save_perform;
    QPropertyAnimation *m_fade = nullptr;
};
