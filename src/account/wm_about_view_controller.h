#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QLabel>
#include <QPushButton>
#include "account/wm_whats_new.h"
#include "ui/controls/wm_image_view.h"

// The About window: the themed logo, the name, the version and the
// copyright; at most one is open (registered with the navigation manager).
// Its OK button, Return and Escape close it (a window manager may give it no
// close button of its own).
class wm_AboutViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_AboutViewController(QWidget *parent = nullptr);
    ~wm_AboutViewController() override;

    // Shows the window over the main window and brings it to the front.
    void show_window(QWidget *main_window);
    QString version_line() const;
    QPushButton *ok_button() const { return m_ok; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void theme_changed();

    QPointer<wm_ImageView> m_logo_view;
    QPointer<QLabel> m_app_name;
    QPointer<QLabel> m_app_ver;
    QPointer<QLabel> m_copyright;
    QPointer<QPushButton> m_ok;
};

class wm_WhatsNewViewControllerDelegate
{
public:
    virtual ~wm_WhatsNewViewControllerDelegate() = default;
    virtual void whatsnew_view_controller_btn_try_clicked() = 0;
};

// The What's New window: its title between two short lines over a picture.
class wm_WhatsNewViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_WhatsNewViewController(QWidget *parent = nullptr);

    QStringList sheet_guids() const { return m_sheet_guids; }
    void set_sheet_guids(const QStringList &guids) { m_sheet_guids = guids; }
    void set_action_delegate(wm_WhatsNewViewControllerDelegate *d) { m_delegate = d; }
    void show_window(QWidget *main_window);
    void try_click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList m_sheet_guids;
    wm_WhatsNewViewControllerDelegate *m_delegate = nullptr;
    QPointer<QLabel> m_title;
    QPointer<QWidget> m_title_line1;
    QPointer<QWidget> m_title_line2;
    QPointer<wm_ImageView> m_image_view;
};
