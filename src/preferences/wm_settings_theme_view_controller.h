#pragma once

#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_theme_selector_item_view.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_selector.h"

#include <QList>
#include <QRect>

class wm_DelayedPerform;
class wm_Label;
class wm_View;

// The theme pane ("the"): the theme mode at the top (match the system,
// light, dark) and below it a scrolling two-column grid with one preview per
// registered theme: a sun button puts a theme into the light slot, a moon
// button into the dark slot, a click on the preview into the slot of the
// appearance in use. The settings store applies each change at once (the
// whole interface re-themes); the pane rebuilds its grid whenever the mode or
// a slot changes and at every theme switch. After its own clicks the grid
// keeps its scroll position through those rebuilds; otherwise the current
// theme's preview is scrolled into view.
//
// Mode "light" shows only the light themes with their sun buttons, "dark"
// only the dark ones with moons, "match the system" all with both. The
// preview of the current theme is framed; a slot's theme shows a checked
// sun or moon.
class wm_SettingsThemeViewController : public wm_SettingsSingleTabViewController,
                                       public wm_ThemeSelectorItemViewDelegate,
                                       public wm_ButtonDelegate,
                                       public wm_SelectorDelegate
{
    Q_OBJECT
public:
    // How long a kept scroll position outlives the rebuild that used it.
    static constexpr int k_keep_scrolling_ms = 300;

    explicit wm_SettingsThemeViewController(QWidget *parent = nullptr);

    void refresh_selector_select_item();
    void selector(wm_Selector *selector, qint64 select_item) override;
    void update_templates();
    void theme_selector_item_view_clicked(wm_ThemeSelectorItemView *item) override;
    void btn_click(wm_Button *btn) override;
    void scroll_select_view_visible();

    // Item size for a grid width: (round((w - 35) / 2), round((cw - 14) /
    // 2.3333) + 14).
    static QSize item_size_for_width(int grid_width);

    wm_Selector *theme_selector() const { return m_theme_selector; }
    wm_Label *theme_label() const { return m_theme_label; }
    wm_ThemeSelectorScrollView *scroll_view() const { return m_scroll_view; }
    wm_View *select_view() const { return m_select_view; }
    const QList<wm_ThemeSelectorItemView *> &item_views() const { return m_item_views; }
    const QList<wm_ThemeButton *> &light_buttons() const { return m_item_light_btns; }
    const QList<wm_ThemeButton *> &dark_buttons() const { return m_item_dark_btns; }
    bool keeping_scroll_position() const { return m_keep_scrolling_pos.height() > 0; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    void keep_scrolling_pos();
    void reset_keep_scrolling_pos() { m_keep_scrolling_pos = QRect(); }
    int scroll_y() const;
    void set_scroll_y(int y);

    wm_Label *m_theme_label = nullptr;
    wm_Selector *m_theme_selector = nullptr;
    wm_ThemeSelectorScrollView *m_scroll_view = nullptr;
    wm_View *m_select_view = nullptr;
    QList<wm_ThemeSelectorItemView *> m_item_views;
    QList<wm_ThemeButton *> m_item_light_btns;
    QList<wm_ThemeButton *> m_item_dark_btns;
    // The visible part of the grid before a click of the pane's own.
    QRect m_keep_scrolling_pos;
    wm_DelayedPerform *m_reset_keep = nullptr;
    bool m_loaded = false;
};
