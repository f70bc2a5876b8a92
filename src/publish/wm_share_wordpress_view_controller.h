#pragma once

#include "export/wm_export.h"
#include "publish/wm_wordpress_categories.h"
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_publishing_account.h"
#include "ui/controls/wm_check_table_view.h"
#include "ui/controls/wm_drag_image_view.h"
#include "ui/controls/wm_simple_table_view.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
#include <QMessageBox>
class QProgressBar;
class QPushButton;
class QRadioButton;
class wm_ExportWordPress;
class wm_SimpleTableScrollView;
class wm_View;

// The post sheet: sets up one WordPress post from the chosen sheets (title,
// draft or published, the site's categories, a featured image) and
// publishes it with the post writer on a pool thread. Categories are shown
// from the account and fetched from the site each time the window opens (and
// with Refresh), as the site's tree (each indented under its parent), in a
// list that scrolls in its own box; the ticked ones are listed beside it by
// their path ("Travel › 2024"). Ticks are kept by term id, so they follow a
// category renamed on the site and tell apart two of one name; what the user
// ticked here stays ticked across a fetch, and a fetch that fails says so
// under the list. While the first fetch for an account that has none stored
// runs, Publish waits (a post sent then went without its categories). The
// checked ones are remembered for the account when the window closes, and
// checked with the site again before anything is uploaded (a category
// deleted there is named, not published to); the post is filed by their ids.
// Sheets published before with the account show "Published on <date>" and
// Update (the same post, its pictures not sent again) or Publish as New.
// On success the post opens in the browser, what it became is stored and the
// window closes; a failure shows a window-modal alert with the site's reason
// and keeps everything entered.
class wm_ShareWordPressViewController : public QWidget,
                                        public wm_CheckTableViewDelegate,
                                        public wm_SimpleTableViewDelegate,
                                        public wm_DragImageViewDelegate,
                                        public wm_ExportDelegate
{
    Q_OBJECT
public:
    explicit wm_ShareWordPressViewController(QWidget *parent = nullptr);
    ~wm_ShareWordPressViewController() override;

    void set_account(const wm_PublishingAccountPtr &account) { m_account = account; }
    wm_PublishingAccountPtr account() const { return m_account; }
    void set_share_guids(const QStringList &guids) { m_share_guids = guids; }
    void view_did_load();
    void show_window();

    void load_data();
    void refresh_categories_data();
    void refresh_select_categories_data();
    void refresh_categories_from_server();
    void radio_button_click(bool draft);
    void add_image_click();
    void delete_image_click();
    // as_new: a new post even when these sheets were published before.
    void publish_click(bool as_new = false);
    void cancel_click();

    void check_table_view_checked_items_changed() override;
    void simple_table_view_item_selected(qint64 index, const QString &item) override;
    void wm_dragimage_select_image(const QImage &image, const QString &file_path) override;
    void export_finished(wm_Export *writer, bool succ) override;

    // What tests look at.
    QString share_content() const { return m_share_content; }
    QLineEdit *title_field() const { return m_sheet_title; }
    wm_CheckTableView *category_table() const { return m_category_tableview; }
    bool publishing() const { return m_publishing; }
    bool fetching_categories() const { return m_fetching; }
    QMessageBox *alert() const { return m_alert; }
    QLabel *category_status() const { return m_category_status; }
    wm_SimpleTableView *chosen_table() const { return m_select_category_tableview; }
    wm_SimpleTableScrollView *category_scroll() const { return m_category_scroll; }
    // The ticked categories in list order, by id and name.
    QList<wm_WordPressCategories::Category> chosen_categories() const;
    QLabel *published_view() const { return m_published_view; }
    QPushButton *publish_button() const { return m_btn_publish; }
    QPushButton *publish_new_button() const { return m_btn_publish_new; }
    QString featured_image_path() const { return m_select_image_path; }
    // The address opened after publishing (tests replace the opening).
    void set_open_url(std::function<void(const QUrl &)> open) { m_open_url = std::move(open); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void theme_changed();
    void place_controls();
    void set_controls_enabled(bool on);
    void publish_done(bool succ, const QString &url, const QString &error, const QStringList &failed_uploads,
                      const QString &post_id, const QString &uploads);
    void start_writer(bool as_new);
    void show_failure(const QString &error);
    // Publish waits while an account's first categories are on their way.
    void update_publish_enabled();
    void set_categories(const wm_WordPressCategories &categories, const QList<wm_WordPressCategories::Category> &chosen);
    void load_published();
    QString sheets_key() const { return m_share_guids.join(QLatin1Char(',')); }

    wm_PublishingAccountPtr m_account;
    QStringList m_share_guids;
    QString m_share_content;
    bool m_select_draft = false;
    QString m_select_image_path;
    bool m_loaded = false;
    bool m_publishing = false;
    bool m_fetching = false;
    bool m_publish_as_new = false;
    // The categories the check list shows, row for row.
    wm_WordPressCategories m_categories;
    std::optional<wm_PublishedPost> m_published;
    std::shared_ptr<wm_ExportWordPress> m_writer;
    std::function<void(const QUrl &)> m_open_url;

    QLabel *m_blog_logo_view = nullptr;
    QLabel *m_blog_title_view = nullptr;
    QLabel *m_title_view = nullptr;
    QLineEdit *m_sheet_title = nullptr;
    QLabel *m_state_title = nullptr;
    QRadioButton *m_btn_draft = nullptr;
    QRadioButton *m_btn_published = nullptr;
    QLabel *m_group_title = nullptr;
    wm_CheckTableView *m_category_tableview = nullptr;
    wm_SimpleTableView *m_select_category_tableview = nullptr;
    wm_View *m_category_box = nullptr;
    wm_View *m_select_category_box = nullptr;
    wm_SimpleTableScrollView *m_category_scroll = nullptr;
    wm_SimpleTableScrollView *m_select_category_scroll = nullptr;
    QPushButton *m_btn_refresh_cateroy = nullptr;
    QProgressBar *m_cateroy_loading_view = nullptr;
    QLabel *m_image_title = nullptr;
    wm_DragImageView *m_image_view = nullptr;
    QLabel *m_image_tips = nullptr;
    QPushButton *m_btn_add_image = nullptr;
    QPushButton *m_btn_delete_image = nullptr;
    QPushButton *m_btn_publish = nullptr;
    QPushButton *m_btn_publish_new = nullptr;
    QLabel *m_published_view = nullptr;
    QLabel *m_category_status = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QProgressBar *m_loading_view = nullptr;
    QPointer<QMessageBox> m_alert;
};
