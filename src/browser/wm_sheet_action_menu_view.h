#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_image_button.h"
#include "ui/controls/wm_weak_delegate.h"

class wm_SheetActionMenuViewDelegate
{
public:
    virtual ~wm_SheetActionMenuViewDelegate() = default;
    virtual void sheet_action_menu_fav_btn_click() {}
    virtual void sheet_action_menu_pinned_btn_click() {}
    virtual void sheet_action_menu_info_btn_click() {}
};

// The hover menu of a sheet card: pin, favourite and information buttons in
// the card's corners. The sheets list keeps one and moves it over the card
// under the pointer; it draws the buttons for the card's state and reports
// clicks. Until show_fav and show_pin are set only the information button
// shows.
class wm_SheetActionMenuView : public wm_BaseView, public wm_ImageButtonDelegate
{
    Q_OBJECT
public:
    explicit wm_SheetActionMenuView(QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void set_selected(bool on);
    bool emphasized() const { return m_emphasized; }
    void set_emphasized(bool on);
    bool pinned() const { return m_pinned; }
    void set_pinned(bool on);
    bool fav() const { return m_fav; }
    void set_fav(bool on);
    bool show_fav() const { return m_show_fav; }
    void set_show_fav(bool on);
    bool show_pin() const { return m_show_pin; }
    void set_show_pin(bool on);

    void mouse_enter();
    void mouse_exit();
    bool mouse_over() const { return m_mouse_over; }

    void update_states();
    void update_button_icon();

    wm_ImageButton *fav_btn() const { return m_fav_btn; }
    wm_ImageButton *pinned_btn() const { return m_pinned_btn; }
    wm_ImageButton *info_btn() const { return m_info_btn; }

    void image_btn_click(wm_ImageButton *btn) override;

    wm_SheetActionMenuViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetActionMenuViewDelegate *d) { m_delegate.set(d); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void create_view();
    void place_buttons();
    void set_images(wm_ImageButton *btn, const QImage &image);

    bool m_mouse_over = false;
    wm_ImageButton *m_fav_btn = nullptr;
    wm_ImageButton *m_info_btn = nullptr;
    wm_ImageButton *m_pinned_btn = nullptr;
    bool m_selected = false;
    bool m_emphasized = false;
    bool m_fav = false;
    bool m_pinned = false;
    bool m_show_fav = false;
    bool m_show_pin = false;
    wm_WeakDelegate<wm_SheetActionMenuViewDelegate> m_delegate;
};
