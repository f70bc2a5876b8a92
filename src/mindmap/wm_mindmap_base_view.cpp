#include "mindmap/wm_mindmap_base_view.h"

#include "platform/wm_localized.h"
#include "ui/themes/wm_colors.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>

wm_MindMapBaseView::wm_MindMapBaseView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

wm_Button *wm_MindMapBaseView::make_button(const QString &tooltip)
{
    auto *b = new wm_Button(this);
    b->resize(29, 29);
    b->set_corner_radius(3);
    b->set_normal_color(Qt::transparent);
    b->setToolTip(tooltip);
    b->set_action_delegate(this);
    b->show();
    return b;
}

void wm_MindMapBaseView::controls_added()
{
    m_mindmap_btn = make_button(wm_localized(QStringLiteral("mindmap_style")));
    m_save_mindmap_btn = make_button(wm_localized(QStringLiteral("save_as_image")));
    m_gen_article_btn =
        make_button(QStringLiteral("%1 (Alt+Ctrl+A)").arg(wm_localized(QStringLiteral("ai_mindmap_gen_article"))));
    m_ext_node_btn =
        make_button(QStringLiteral("%1 (Alt+Ctrl+E)").arg(wm_localized(QStringLiteral("ai_mindmap_ext_node"))));
    m_ext_node_btn->set_enabled(false);
    m_zoom_out_btn = make_button(QString());
    m_zoom_in_btn = make_button(QString());

    m_scale_text = new QLabel(this);
    m_scale_text->setAlignment(Qt::AlignCenter);
    QFont f = m_scale_text->font();
    f.setPointSizeF(13);
    m_scale_text->setFont(f);
    m_scale_opacity = new QGraphicsOpacityEffect(m_scale_text);
    m_scale_text->setGraphicsEffect(m_scale_opacity);
    m_scale_text->hide();
    m_scale_fade = new QPropertyAnimation(m_scale_opacity, "opacity", this);
    m_scale_fade->setDuration(300);
    m_scale_fade->setEndValue(0.0);
    connect(m_scale_fade, &QPropertyAnimation::finished, m_scale_text, &QWidget::hide);
    m_hide_scale_timer = new QTimer(this);
    m_hide_scale_timer->setSingleShot(true);
    m_hide_scale_timer->setInterval(1000);
    connect(m_hide_scale_timer, &QTimer::timeout, this, [this] {
        m_auto_showing_scale = false;
        hide_scale_text();
    });
    m_selected_para.clear();
    m_selected_para_range = wm_Range::none();
    theme_changed();
    place_controls();
}

void wm_MindMapBaseView::place_controls()
{
    if (!m_mindmap_btn)
        return;
    const int W = width(), H = height();
    wm_Button *top[] = {m_mindmap_btn, m_save_mindmap_btn, m_gen_article_btn, m_ext_node_btn};
    for (int i = 0; i < 4; ++i) {
        top[i]->move(W - 53 - 39 * i, 5);
        top[i]->raise();
    }
    m_zoom_out_btn->move(W - 53, H - 44);
    m_zoom_in_btn->move(W - 53, H - 78);
    m_zoom_out_btn->raise();
    m_zoom_in_btn->raise();
    const QRect zi = m_zoom_in_btn->geometry(), zo = m_zoom_out_btn->geometry();
    m_scale_text->move(zi.x() - (m_scale_text->width() - zi.width()) / 2, zi.y() - m_scale_text->height() - 10);
    m_scale_text->raise();
    m_scale_btn_rect = QRectF(zo.x(), zi.y(), zi.width(), zo.bottom() + 1 - zi.y());
}

void wm_MindMapBaseView::resizeEvent(QResizeEvent *)
{
    place_controls();
}

void wm_MindMapBaseView::theme_changed()
{
    if (!m_mindmap_btn)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    struct Look
    {
        wm_Button *button;
        QImage image;
        double alpha;
        QColor hover, click;
    } looks[] = {
        {m_mindmap_btn, c->mindmap_style_button(), c->mindmap_style_button_alpha(), c->mindmap_style_button_hover(),
         c->mindmap_style_button_click()},
        {m_save_mindmap_btn, c->mindmap_save_button(), c->mindmap_style_button_alpha(),
         c->mindmap_style_button_hover(), c->mindmap_style_button_click()},
        {m_gen_article_btn, c->mindmap_gen_article_button(), c->mindmap_ai_button_alpha(),
         c->mindmap_style_button_hover(), c->mindmap_style_button_click()},
        {m_ext_node_btn, c->mindmap_ext_node_button(), c->mindmap_ai_button_alpha(), c->mindmap_style_button_hover(),
         c->mindmap_style_button_click()},
        {m_zoom_out_btn, c->mindmap_zoomout_button(), c->mindmap_zoom_button_alpha(), c->mindmap_zoom_button_hover(),
         c->mindmap_zoom_button_click()},
        {m_zoom_in_btn, c->mindmap_zoomin_button(), c->mindmap_zoom_button_alpha(), c->mindmap_zoom_button_hover(),
         c->mindmap_zoom_button_click()},
    };
    for (const Look &l : looks) {
        l.button->set_image(l.image);
        l.button->set_normal_alpha(l.alpha);
        l.button->set_mouseover_color(l.hover);
        l.button->set_mousedown_color(l.click);
        l.button->set_normal_color(Qt::transparent);
        l.button->reset();
    }
    m_ext_node_btn->set_disabled_alpha(c->mindmap_ai_button_alpha() / 3);
    QPalette pal = m_scale_text->palette();
    pal.setColor(QPalette::WindowText, c->editor_flag());
    m_scale_text->setPalette(pal);
    if (m_sel_style_popover) {
        c->set_appearance_for_popover(m_sel_style_popover);
        if (auto *menu = qobject_cast<wm_MindMapStyleMenuView *>(m_sel_style_popover->content_view()))
            menu->theme_changed();
    }
}

void wm_MindMapBaseView::btn_click(wm_Button *btn)
{
    if (btn == m_mindmap_btn)
        select_style();
    else if (btn == m_save_mindmap_btn) {
        if (auto *d = m_delegate.get())
            d->mindmap_save();
    } else if (btn == m_gen_article_btn)
        gen_article();
    else if (btn == m_ext_node_btn)
        ext_node();
    else if (btn == m_zoom_in_btn)
        zoom_in();
    else if (btn == m_zoom_out_btn)
        zoom_out();
}

// ---------------------------------------------------------------- zoom

double wm_MindMapBaseView::zoom_out_scale(double s)
{
    for (double step : {3.0, 2.0, 1.5, 1.25, 1.0, 0.75, 0.5})
        if (s > step)
            return step;
    return 0.25;
}

double wm_MindMapBaseView::zoom_in_scale(double s)
{
    for (double step : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0})
        if (s < step)
            return step;
    return 4;
}

QString wm_MindMapBaseView::scale_text(double scale)
{
    return QString::asprintf("%.0f%%", scale * 100);
}

void wm_MindMapBaseView::zoom_in()
{
    if (auto *d = m_delegate.get())
        d->mindmap_set_scale(zoom_in_scale(d->mindmap_get_scale()));
}

void wm_MindMapBaseView::zoom_out()
{
    if (auto *d = m_delegate.get())
        d->mindmap_set_scale(zoom_out_scale(d->mindmap_get_scale()));
}

void wm_MindMapBaseView::update_scale_text()
{
    const double scale = m_delegate.get() ? m_delegate->mindmap_get_scale() : 1;
    m_scale_text->setText(scale_text(scale));
    const QSize text = m_scale_text->fontMetrics().boundingRect(m_scale_text->text()).size();
    m_scale_text->resize(text.width() + 18, text.height());
    place_controls();
}

void wm_MindMapBaseView::show_scale_text()
{
    update_scale_text();
    m_scale_fade->stop();
    m_scale_opacity->setOpacity(1);
    m_scale_text->show();
}

void wm_MindMapBaseView::hide_scale_text()
{
    if (m_scale_fade->state() == QAbstractAnimation::Running)
        return;
    m_scale_fade->setStartValue(m_scale_opacity->opacity());
    m_scale_fade->start();
}

void wm_MindMapBaseView::scale_updated(double)
{
    m_auto_showing_scale = true;
    show_scale_text();
    m_hide_scale_timer->start();
}

void wm_MindMapBaseView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_zoom_in_btn)
        return;
    if (m_scale_btn_rect.contains(event->position())) {
        m_hide_scale_timer->stop();
        m_auto_showing_scale = false;
        if (m_scale_text->isHidden() || m_scale_fade->state() == QAbstractAnimation::Running)
            show_scale_text();
    } else if (!m_scale_text->isHidden() && m_scale_opacity->opacity() == 1 && !m_auto_showing_scale) {
        hide_scale_text();
    }
}

// ---------------------------------------------------------------- style, AI, selection

void wm_MindMapBaseView::select_style()
{
    if (m_sel_style_popover) {
        const bool shown = m_sel_style_popover->isVisible();
        m_sel_style_popover->close();
        m_sel_style_popover->deleteLater();
        m_sel_style_popover = nullptr;
        if (shown)
            return;
    }
    const qint64 style = m_delegate.get() ? m_delegate->mindmap_selected_style() : 0;
    const QSize size = wm_MindMapStyleMenuView::content_size();
    auto *menu = new wm_MindMapStyleMenuView(QRect(QPoint(0, 0), size), style);
    menu->set_action_delegate(this);
    auto *popover = new wm_Popover(this);
    popover->set_content_view(menu);
    popover->set_content_size(size);
    wm_Colors::shared_color()->set_appearance_for_popover(popover);
    m_sel_style_popover = popover;
    popover->show_relative_to(m_mindmap_btn->geometry(), this);
}

void wm_MindMapBaseView::mindmap_style_selected(qint64 style)
{
    if (m_sel_style_popover) {
        m_sel_style_popover->close();
        m_sel_style_popover->deleteLater();
        m_sel_style_popover = nullptr;
    }
    if (auto *d = m_delegate.get())
        d->mindmap_style_selected(style);
}

void wm_MindMapBaseView::gen_article()
{
    wm_MindMapBaseViewDelegate *d = m_delegate.get();
    if (!d || !d->mindmap_check_ai_privacy(QStringLiteral("gen_article")))
        return;
    const bool ok = d->mindmap_gen_article();
    auto *box = new QMessageBox(ok ? QMessageBox::Information : QMessageBox::Warning, QString(),
                                wm_localized(ok ? QStringLiteral("ai_mindmap_gen_article_succ")
                                                : QStringLiteral("ai_mindmap_gen_article_fail")),
                                QMessageBox::NoButton, window());
    box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void wm_MindMapBaseView::ext_node()
{
    wm_MindMapBaseViewDelegate *d = m_delegate.get();
    if (!d || m_selected_para.isEmpty() || !d->mindmap_check_ai_privacy(QStringLiteral("ext_node")))
        return;
    d->mindmap_ext_node(m_selected_para, m_selected_para_range);
}

void wm_MindMapBaseView::selected_node(const QString &para_id, wm_Range para_range)
{
    if (m_ext_node_btn)
        m_ext_node_btn->set_enabled(!para_id.isEmpty());
    m_selected_para = para_id;
    m_selected_para_range = para_range;
}
