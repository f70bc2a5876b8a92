#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QAction>
#include <QColor>
#include <QImage>

class QMenu;

class wm_FontSelectorDelegate
{
public:
    virtual ~wm_FontSelectorDelegate() = default;
    // A family of the menu was chosen.
    virtual void font_selector_select_font(const QString &fontname) = 0;
    // "Custom font…" was chosen: the owner opens a font dialog.
    virtual void font_selector_custom_font() = 0;
};

// An entry of the font menu: its title is the family's display name, its
// fontname the family itself.
class wm_FontMenuItem : public QAction
{
    Q_OBJECT
public:
    wm_FontMenuItem(const QString &fontname, QObject *parent);
    QString fontname() const { return m_fontname; }

private:
    QString m_fontname;
};

// The editor font chooser of the text-style preferences: a small rounded box
// showing the display name of the stored editor font (Chinese families under
// their Chinese names) with a pop-up mark. A single click pops up, just below
// it, a menu of the preferred installed families with the current one
// checked (the current font is added, checked, after a separator when it is
// none of them), then a separator and "Custom font…". The control stores
// nothing: it tells its delegate what was chosen and follows the setting
// through WM_OPTIONS_FONTNAME_NOTIFICATION, resizing itself to the new name.
class wm_FontSelector : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_FontSelector(QWidget *parent = nullptr);

    static QString display_fontname_for_fontname(const QString &fontname);

    void theme_changed();
    void nc_fontname_refreshed();
    void update_text();
    // Fits the control around its text and image, keeping its position.
    void place_controls();
    void update_menu();
    void sel_font(QAction *item);

    QString text() const { return m_text; }
    QMenu *menu() const { return m_menu; }
    QRect image_rect() const { return m_img_rect; }

    wm_FontSelectorDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_FontSelectorDelegate *d) { m_delegate.set(d); }

Q_SIGNALS:
    // The menu is about to pop up at pos (global).
    void menu_will_open(QPoint pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QSizeF text_size() const;

    QImage m_img;
    QRect m_img_rect{0, 0, 11, 11};
    QMenu *m_menu;
    QString m_text;
    QColor m_text_color;
    QColor m_border_color;
    QColor m_background_color;
    wm_WeakDelegate<wm_FontSelectorDelegate> m_delegate;
};
