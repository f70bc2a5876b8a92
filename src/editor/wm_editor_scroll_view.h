#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_scroller.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QColor>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;
class QPropertyAnimation;
class wm_DelayedPerform;
class wm_EditorScrollView;

// What the owner of an editor scroll view hears: scrolling (at most once per
// 100 points of travel, and once when a scroll ends) and the find bar's
// height and visibility; and what it decides: the find bar's width and how far
// right it moves. The optional calls have defaults that leave the bar alone.
class wm_EditorScrollViewDelegate
{
public:
    virtual ~wm_EditorScrollViewDelegate() = default;
    virtual void scroll_view_scrolling(wm_EditorScrollView *view) = 0;
    virtual void scroll_view_findbar_height_changed() {}
    virtual void scroll_view_findbar_visibled(bool visible) {}
    // The find bar's width; *margin receives how far right of the view's left
    // edge it starts. nullopt: the bar spans the whole view.
    virtual std::optional<double> scroll_view_prefer_client_width(double *margin) { return std::nullopt; }
};

// The editor's knob-only scroller, a point wider than the kit's.
class wm_EditorScroller : public wm_Scroller
{
    Q_OBJECT
public:
    explicit wm_EditorScroller(QWidget *parent = nullptr) : wm_Scroller(parent) {}
    static int scrollerWidth() { return 6; }
    bool allowsVibrancy() const { return false; }
};

// A strip that continues the find bar's background and bottom edge line
// sideways, in the find-bar colours of the theme, dimmed while the
// application is not active.
class wm_FindBarAdditionalView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_FindBarAdditionalView(QWidget *parent = nullptr);

    void theme_changed();
    void app_got_focus();
    void app_lost_focus();
    void setFrame(const QRect &frame);

    QColor background_color() const { return m_bgcolor; }
    QColor border_color() const { return m_bdcolor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose_colors(bool active);

    QColor m_bgcolor;
    QColor m_bdcolor;
};

// The frame around a text view that scrolls itself (the main editor, and the
// other Markdown views that want the same look): the find bar along the top
// with its two strips, the text view below it, and the kit's overlay knob
// over the text view's right edge, following the text view's own vertical
// scroll bar. Scrolling is reported to the delegate once per 100 points of
// travel and once more when a scroll comes to rest, so an owner that re-places
// overlays on each report keeps up without doing it on every pixel.
class wm_EditorScrollView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_EditorScrollView(QWidget *parent = nullptr);
    ~wm_EditorScrollView() override;

    // The scrolling text view (taken as a child); its own scroll bars are
    // switched off, the overlay knob stands in for them.
    void set_document_view(QAbstractScrollArea *view);
    QAbstractScrollArea *document_view() const { return m_document; }

    // The find bar (taken as a child, hidden until shown).
    void set_find_bar_view(QWidget *bar);
    QWidget *find_bar_view() const { return m_find_bar; }
    void set_find_bar_visible(bool visible);
    bool is_find_bar_visible() const;
    // Called when the find bar's own height changed (its replace row shown or hidden).
    void find_bar_view_did_change_height();

    void theme_changed();

    wm_EditorScroller *scroller() const { return m_scroller; }
    wm_FindBarAdditionalView *right_findbar() const { return m_right_findbar; }
    wm_FindBarAdditionalView *left_findbar() const { return m_left_findbar; }

    // The scroll position last reported, and the report hooks.
    double last_pos() const { return m_last_pos; }
    void scrolling();
    void bounds_changed();
    void end_scroll();
    void call_scrolling_delegate();
    bool end_pending() const;

    // How long a scroll must rest before it counts as ended.
    static constexpr int kEndQuietMs = 120;

    wm_EditorScrollViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_EditorScrollViewDelegate *d) { m_delegate.set(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    double find_bar_height() const;
    void place_subviews();
    // The find bar's frame by the delegate's width rule, then the strips.
    void find_bar_frame_changed();
    void place_right_strip();
    void place_scroller();
    void value_changed();
    void show_scroller();
    void hide_scroller();

    QPointer<QAbstractScrollArea> m_document;
    QPointer<QWidget> m_find_bar;
    wm_FindBarAdditionalView *m_right_findbar;
    wm_FindBarAdditionalView *m_left_findbar;
    wm_EditorScroller *m_scroller;
    QPropertyAnimation *m_fade = nullptr;
    wm_DelayedPerform *m_end_perform;
    wm_DelayedPerform *m_hide_perform;
    double m_last_pos = 0;
    bool m_self_changing = false;
    bool m_syncing = false;
    wm_WeakDelegate<wm_EditorScrollViewDelegate> m_delegate;
};
