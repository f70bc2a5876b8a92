#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QColor>
#include <QImage>
#include <QStringList>

class QMenu;
class QAction;
class QPainter;
class wm_Selector;

class wm_SelectorDelegate
{
public:
    virtual ~wm_SelectorDelegate() = default;
    virtual void selector(wm_Selector *selector, qint64 select_item) = 0;
};

// A drop-down chooser: a small rounded box with the selected item's title and
// an arrow; a click opens a menu of all items with the selected one checked.
// The item "-" stands for a separator and takes up an index like any item.
class wm_Selector : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_Selector(QWidget *parent = nullptr);

    void set_items(const QStringList &items, qint64 sel_item);
    void update_sel_item(qint64 index);
    void set_enabled(bool on);
    bool is_enabled() const { return m_enabled; }
    qint64 cur_item() const { return m_sel_item; }
    QStringList items() const { return m_items; }
    QString title() const { return m_text; }
    QColor title_color() const { return m_text_color; }

    // Steps to the next item that is not a separator (wrapping to the
    // first) and tells the delegate.
    void toggle_next();

    QSize get_auto_size() const;
    void auto_size();
    void place_controls();
    void theme_changed();
    void update_text();
    void update_menu();
    void sel_item(QAction *item);

    QMenu *menu() const { return m_menu; }
    QRect arrow_rect() const { return m_img_rect; }
    // The rectangle the title is drawn in.
    QRectF title_rect() const;

    // The look of a selector, shared with the other pop-up choosers: a
    // rounded box of background and border, the arrow image and the title in
    // the 14-point system font, cut with an ellipsis to text_rect.
    static void paint_box(QPainter &p, const QRect &bounds, const QColor &background, const QColor &border,
                          const QImage &img, const QRect &img_rect, const QString &text, const QColor &text_color,
                          const QRectF &text_rect);

    wm_SelectorDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SelectorDelegate *d) { m_delegate.set(d); }

Q_SIGNALS:
    // The menu is about to pop up at pos (global); tests and owners may
    // watch it.
    void menu_will_open(QPoint pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QSizeF title_size() const;

    QImage m_img;
    QRect m_img_rect{0, 0, 11, 11};
    QMenu *m_menu;
    QString m_text;
    QColor m_text_color;
    QStringList m_items;
    qint64 m_sel_item = 0;
    bool m_enabled = true;
    QColor m_border_color;
    QColor m_background_color;
    wm_WeakDelegate<wm_SelectorDelegate> m_delegate;
};
