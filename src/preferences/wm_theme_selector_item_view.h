#pragma once

#include "ui/controls/wm_button.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QImage>

class wm_ThemeSelectorItemView;

class wm_ThemeSelectorItemViewDelegate
{
public:
    virtual ~wm_ThemeSelectorItemViewDelegate() = default;
    virtual void theme_selector_item_view_clicked(wm_ThemeSelectorItemView *item) = 0;
};

// One preview of the theme pane's grid: the theme's preview picture inset by
// 4 points with rounded corners and a thin border, the whole item framed in
// the selection colour while its theme is the current one (the pane sets the
// border). A click released on it tells the delegate.
class wm_ThemeSelectorItemView : public wm_View
{
    Q_OBJECT
public:
    explicit wm_ThemeSelectorItemView(QWidget *parent = nullptr);

    QString theme_name() const { return m_theme_name; }
    void set_theme_name(const QString &key) { m_theme_name = key; }
    // The picture, drawn inset by 4 points on every side.
    QImage preview() const { return m_preview; }
    void set_preview(const QImage &image);
    QRect preview_rect() const { return rect().adjusted(4, 4, -4, -4); }

    wm_ThemeSelectorItemViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_ThemeSelectorItemViewDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_theme_name;
    QImage m_preview;
    wm_WeakDelegate<wm_ThemeSelectorItemViewDelegate> m_delegate;
};

// The sun (light slot, type 1) or moon (dark slot, type 0) button over a
// preview: it puts theme_name into that slot.
class wm_ThemeButton : public wm_Button
{
    Q_OBJECT
public:
    static constexpr qint64 k_dark = 0;
    static constexpr qint64 k_light = 1;

    explicit wm_ThemeButton(QWidget *parent = nullptr);

    QString theme_name() const { return m_theme_name; }
    void set_theme_name(const QString &key) { m_theme_name = key; }
    qint64 type() const { return m_type; }
    void set_type(qint64 type) { m_type = type; }

private:
    QString m_theme_name;
    qint64 m_type = k_dark;
};

// The grid's scroll view. The preferences window may run beside modal
// dialogs, so the scroller's delayed hiding must run there too.
class wm_ThemeSelectorScrollView : public wm_ScrollView
{
    Q_OBJECT
public:
    using wm_ScrollView::wm_ScrollView;
    bool in_modal() const override { return true; }
    // Room below the last row when scrolled to the end.
    void set_bottom_inset(int points) { setViewportMargins(0, 0, 0, points); }
};
