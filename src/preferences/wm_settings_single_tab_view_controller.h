#pragma once

#include "ui/controls/wm_base_view.h"

#include <QSize>

// Base of the preferences panes: paints the theme's window background, calls
// _view_did_load once, _theme_changed after every theme change and
// _place_controls whenever its size changed since the last layout.
class wm_SettingsSingleTabViewController : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_SettingsSingleTabViewController(QWidget *parent = nullptr);
    ~wm_SettingsSingleTabViewController() override;

    // Builds the pane (once); the window calls it before showing the pane.
    void view_did_load();
    void theme_changed();
    virtual bool need_sync_settings() const { return false; }

protected:
    virtual void _view_did_load() {}
    virtual void _theme_changed() {}
    virtual void _place_controls() {}
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_loaded = false;
    QSize m_last_size;
};
