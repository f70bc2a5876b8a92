#pragma once

#include "preferences/wm_settings_single_tab_view_controller.h"
#include "publish/wm_publish_account_view_controller.h"

#include <QPointer>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class wm_View;

// The publishing pane of the preferences ("pub"): the stored publishing
// accounts, one row each with the logo of its type and "title(address)";
// Add… offers a WordPress site (through the account dialog, which verifies
// it with the site first), a double click edits a row, Delete removes the
// selected account at once. Any change marks the pane so that closing the
// preferences asks for a settings upload (the accounts follow the user).
class wm_SettingsPublishViewController : public wm_SettingsSingleTabViewController,
                                         public wm_PublishAccountViewControllerDelegate
{
    Q_OBJECT
public:
    explicit wm_SettingsPublishViewController(QWidget *parent = nullptr);
    ~wm_SettingsPublishViewController() override;

    bool need_sync_settings() const override { return m_need_sync_settings; }
    void load_data();

    void add_account_click();
    void wordpress_click();
    void double_click();
    void delete_account_click();

    void wm_publish_account_view_controller_add_wordpress_succ() override;
    void wm_publish_account_view_controller_edit_wordpress_succ() override;

    QListWidget *table_view() const { return m_table_view; }
    QMenu *add_menu() const { return m_add_menu; }
    wm_PublishAccountViewController *account_dialog() const { return m_dialog; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    void open_dialog();

    QLabel *m_title_view = nullptr;
    wm_View *m_content_view = nullptr;
    QListWidget *m_table_view = nullptr;
    QPushButton *m_add_btn = nullptr;
    QPushButton *m_delete_btn = nullptr;
    QMenu *m_add_menu = nullptr;
    wm_PublishingAccountPtr m_select_account;
    bool m_is_edit_account = false;
    bool m_need_sync_settings = false;
    QPointer<wm_PublishAccountViewController> m_dialog;
};
