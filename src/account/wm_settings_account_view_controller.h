#pragma once

#include "preferences/wm_settings_single_tab_view_controller.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QLabel>
#include <QPushButton>
class wm_AvatarView;
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"

class wm_AvatarViewDelegate
{
public:
    virtual ~wm_AvatarViewDelegate() = default;
    virtual void avatar_view_clicked(wm_AvatarView *view) = 0;
};

// The round avatar; with a delegate it shows an "edit" band over its bottom
// third while the pointer is over it and reports clicks.
class wm_AvatarView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_AvatarView(QWidget *parent = nullptr);
    void set_image(const QImage &image);
    QImage image() const { return m_image; }
    void set_action_delegate(wm_AvatarViewDelegate *d) { m_delegate.set(d); }
    bool hovering() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    bool m_hover = false;
    wm_WeakDelegate<wm_AvatarViewDelegate> m_delegate;
};

// The account pane ("acc"): avatar, name, sign-in kind, bound phone, and
// the way into every account change: avatar, name, phone, password,
// logging out and deleting the account.
class wm_SettingsAccountViewController : public wm_SettingsSingleTabViewController,
                                         public wm_AvatarViewDelegate,
                                         public wm_InputTextViewControllerDelegate
{
    Q_OBJECT
public:
    explicit wm_SettingsAccountViewController(QWidget *parent = nullptr);

    // How the pane opens its dialogs ("edit_name", "edit_password",
    // "change_phone", "confirm"); tests watch them instead.
    static void set_segue_hook(std::function<bool(const QString &)> hook);
    // The picture chooser; tests answer with a file of their own.
    static void set_choose_image_hook(std::function<QString(QWidget *)> hook);

    void update_phone_number();
    void username_updated();
    void avatar_updated();
    void editname();
    void edit_password();
    void logout();
    void more_btn_click();
    void logout_click();
    void change_mobile();
    void perform_segue(const QString &identifier);
    // Crops to a centred square and scales it to at most 150 (never up).
    static QImage avatar_from(const QImage &picture);
    // Takes the picture at path as the new avatar; NO when unusable.
    bool set_avatar_file(const QString &path);

    void avatar_view_clicked(wm_AvatarView *view) override;
    void input_text_view_controller(wm_InputTextViewController *ctrl, const QString &done_with_text) override;

    // ---- for tests
    wm_Label *name_label() const { return m_name_label; }
    QLabel *phone_label() const { return m_phone_label; }
    QLabel *login_type_label() const { return m_login_type_label; }
    QPushButton *editname_btn() const { return m_editname_btn; }
    QPushButton *editpassword_btn() const { return m_editpassword_btn; }
    QPushButton *change_mobile_btn() const { return m_change_mobile_btn; }
    QPushButton *logout_btn() const { return m_logout_btn; }
    wm_AvatarView *avatar_view() const { return m_avatar_view; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    QPointer<wm_AvatarView> m_avatar_view;
    QPointer<wm_Label> m_name_label;
    QPointer<QPushButton> m_editname_btn;
    QPointer<QPushButton> m_editpassword_btn;
    QPointer<QLabel> m_prompt_label;
    QPointer<QLabel> m_login_type_label;
    QPointer<QPushButton> m_logout_btn;
    QPointer<wm_Button> m_more_btn;
    QPointer<QLabel> m_phone_label;
    QPointer<QPushButton> m_change_mobile_btn;
};
