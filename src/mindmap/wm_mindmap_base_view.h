#pragma once

#include "mindmap/wm_mindmap_scroll_view.h"
#include "platform/wm_range.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_popover.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

class wm_MindMapBaseViewDelegate
{
public:
    virtual ~wm_MindMapBaseViewDelegate() = default;
    virtual void mindmap_style_selected(qint64 style) = 0;
    virtual qint64 mindmap_selected_style() = 0;
    virtual double mindmap_get_scale() = 0;
    virtual void mindmap_set_scale(double scale) = 0;
    virtual void mindmap_save() = 0;
    virtual bool mindmap_gen_article() = 0;
    virtual bool mindmap_ext_node(const QString &para_id, wm_Range para_range) = 0;
    // The AI guard of the account: consent to the AI privacy notice and a
    // bound mobile number; what is missing opens its window.
    virtual bool mindmap_check_ai_privacy(const QString &ai_type) = 0;
};

// The content of a map window: the scroll view with the map below, and
// above it the style, save and AI buttons at the top right, the zoom
// buttons at the bottom right and the zoom percentage that shows for a
// moment after every change.
class wm_MindMapBaseView : public QWidget, public wm_ButtonDelegate, public wm_MindMapStyleMenuViewDelegate
{
    Q_OBJECT
public:
    explicit wm_MindMapBaseView(QWidget *parent = nullptr);
    // The strip the top row of buttons takes: 5 above them, 29 of button
    // and 5 below. The map is shown below it, so no button covers a topic.
    static constexpr int kToolbarHeight = 5 + 29 + 5;
    void set_action_delegate(wm_MindMapBaseViewDelegate *d) { m_delegate.set(d); }

    void controls_added();
    void place_controls();
    void theme_changed();
    void scale_updated(double scale);
    void selected_node(const QString &para_id, wm_Range para_range);

    void zoom_in();
    void zoom_out();
    void gen_article();
    void ext_node();
    void select_style();
    // The zoom steps: from any scale to the next listed one.
    static double zoom_in_scale(double s);
    static double zoom_out_scale(double s);
    static QString scale_text(double scale);

    void btn_click(wm_Button *btn) override;
    void mindmap_style_selected(qint64 style) override;

    // For tests and the menus.
    wm_Button *style_button() const { return m_mindmap_btn; }
    wm_Button *save_button() const { return m_save_mindmap_btn; }
    wm_Button *gen_article_button() const { return m_gen_article_btn; }
    wm_Button *ext_node_button() const { return m_ext_node_btn; }
    wm_Button *zoom_in_button() const { return m_zoom_in_btn; }
    wm_Button *zoom_out_button() const { return m_zoom_out_btn; }
    QLabel *scale_label() const { return m_scale_text; }
    wm_Popover *style_popover() const { return m_sel_style_popover; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    wm_Button *make_button(const QString &tooltip);
    void update_scale_text();
    void show_scale_text();
    void hide_scale_text();

    wm_Button *m_mindmap_btn = nullptr;
    wm_Button *m_save_mindmap_btn = nullptr;
    wm_Button *m_gen_article_btn = nullptr;
    wm_Button *m_ext_node_btn = nullptr;
    wm_Button *m_zoom_out_btn = nullptr;
    wm_Button *m_zoom_in_btn = nullptr;
    QLabel *m_scale_text = nullptr;
    QGraphicsOpacityEffect *m_scale_opacity = nullptr;
    QPropertyAnimation *m_scale_fade = nullptr;
    QTimer *m_hide_scale_timer = nullptr;
    QRectF m_scale_btn_rect;
    bool m_auto_showing_scale = false;
    QString m_selected_para;
    wm_Range m_selected_para_range = wm_Range::none();
    QPointer<wm_Popover> m_sel_style_popover;
    wm_WeakDelegate<wm_MindMapBaseViewDelegate> m_delegate;
};
