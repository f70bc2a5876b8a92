#pragma once

#include "store/wm_publishing_account.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
#include <QMessageBox>

class wm_PublishAccountViewControllerDelegate
{
public:
    virtual ~wm_PublishAccountViewControllerDelegate() = default;
    virtual void wm_publish_account_view_controller_add_wordpress_succ() = 0;
    virtual void wm_publish_account_view_controller_edit_wordpress_succ() = 0;
};

// Adds a WordPress site as a publishing account, or edits a stored one. The
// user types the site's address, a user name and a password; nothing is
// stored before the site answered with those credentials (wp.getOptions):
// then the account is written with the address that answered (where later
// calls go), the title and home address the site reported (the home for
// the links to posts), the delegate is told and the dialog closes. Editing
// is titled and confirmed as such. A failure shows a
// window-modal alert and keeps what was typed. The password is taken as
// typed (never trimmed); an address with "http://" gets a warning that the
// password would travel unencrypted. Window-modal on its parent.
class wm_PublishAccountViewController : public QDialog
{
    Q_OBJECT
public:
    explicit wm_PublishAccountViewController(QWidget *parent = nullptr);
    ~wm_PublishAccountViewController() override;

    void set_action_delegate(wm_PublishAccountViewControllerDelegate *d) { m_delegate = d; }
    void set_account(const wm_PublishingAccountPtr &account) { m_account = account; }
    void set_is_edit_account(bool on) { m_is_edit_account = on; }
    bool is_edit_account() const { return m_is_edit_account; }

    // Builds the controls (once; opening calls it).
    void view_did_load();

    bool check_value();
    QString get_url_value() const;
    QString get_username_value() const;
    QString get_password_value() const;
    void show_loading_view(bool show);
    void confirm_click();
    void cancle_click();
    bool verifying() const { return m_verifying; }
    QMessageBox *alert() const { return m_alert; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void theme_changed();
    void place_controls();
    void update_http_warning();
    void finished(bool succ, const QString &error, const QString &title, const QString &home, bool comment_open,
                  bool site_answered, const QString &url, const QString &username, const QString &password);

    wm_PublishAccountViewControllerDelegate *m_delegate = nullptr;
    wm_PublishingAccountPtr m_account;
    bool m_is_edit_account = false;
    bool m_loaded = false;
    bool m_verifying = false;

    QLabel *m_logo_view = nullptr;
    QLabel *m_title_label = nullptr;
    QLabel *m_sub_title_label = nullptr;
    QLabel *m_url_label = nullptr;
    QLabel *m_user_name_label = nullptr;
    QLabel *m_password_label = nullptr;
    QLabel *m_http_warning = nullptr;
    QLineEdit *m_url_field = nullptr;
    QLineEdit *m_username_field = nullptr;
    QLineEdit *m_password_field = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QPushButton *m_btn_confirm = nullptr;
    QProgressBar *m_loading_view = nullptr;
    QPointer<QMessageBox> m_alert;
};
