#pragma once

#include "store/wm_publishing_account.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
#include "publish/wm_share_wordpress_view_controller.h"

class wm_PublishAccountSelectorDelegate
{
public:
    virtual ~wm_PublishAccountSelectorDelegate() = default;
    virtual void publish_account_select_account(const wm_PublishingAccountPtr &account) = 0;
};

// The account chooser of the publish window: the chosen account's small
// logo and "title · user" (cut at the end when long) with an arrow; a click
// opens a menu of every stored account as "title (address) · user", rebuilt
// on each click, the chosen one checked. The choice is an index into the
// account list.
class wm_PublishAccountSelector : public QWidget
{
    Q_OBJECT
public:
    explicit wm_PublishAccountSelector(QWidget *parent = nullptr);

    void set_action_delegate(wm_PublishAccountSelectorDelegate *d) { m_delegate = d; }
    void set_default_sel_item(qint64 index);
    void update_menu();
    void update_text();
    void sel_account_item(qint64 index);
    void item_click(qint64 tag);
    void theme_changed();
    void place_controls();
    qint64 sel_item() const { return m_sel_item; }
    QMenu *menu() const { return m_menu; }
    QString shown_title() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    wm_PublishAccountSelectorDelegate *m_delegate = nullptr;
    qint64 m_sel_item = 0;
    QMenu *m_menu;
    QLabel *m_img;
    QLabel *m_logo_view;
    QLabel *m_title_view;
    QString m_full_title;
};

// The publish window: which stored account receives the post (the first
// one at opening), a link to add an account (the preferences open on the
// publishing pane), Publish… (Return) hands the account and the sheets to
// the post sheet and closes, Cancel (Escape) closes. 500 x 260, centred over
// the main window, registered in wm_NaviMgr while open.
class wm_ShareMenuViewController : public QWidget, public wm_PublishAccountSelectorDelegate
{
    Q_OBJECT
public:
    explicit wm_ShareMenuViewController(QWidget *parent = nullptr);
    ~wm_ShareMenuViewController() override;

    void set_share_guids(const QStringList &guids) { m_share_guids = guids; }
    const QStringList &share_guids() const { return m_share_guids; }
    void view_did_load();
    void show_window();

    void publish_click();
    void cancel_click();
    void add_account_click();
    void publish_account_select_account(const wm_PublishingAccountPtr &account) override;
    wm_PublishingAccountPtr select_account() const { return m_select_account; }
    wm_PublishAccountSelector *selector() const { return m_accounts_selector_view; }
    // The post sheet opened by Publish (null before).
    wm_ShareWordPressViewController *wordpress_window() const { return m_wordpress; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place_controls();
    void theme_changed();

    QStringList m_share_guids;
    bool m_loaded = false;
    wm_PublishAccountSelector *m_accounts_selector_view = nullptr;
    QLabel *m_title_view = nullptr;
    QPushButton *m_btn_publish = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QPushButton *m_btn_add_account = nullptr;
    wm_PublishingAccountPtr m_select_account;
    QPointer<wm_ShareWordPressViewController> m_wordpress;
};
