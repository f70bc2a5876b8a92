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
// Update (the same post, its pictures not sent again while the site still
// has them) or Publish as New.
// On success the post opens in the browser, what it became is stored and the
// window closes; a failure shows a window-modal alert with the site's reason
// and keeps everything entered.
//
// Publishing takes the sheets' text as it is when Publish or Update is
// pressed, then asks the site before it sends anything: a send whose answer
// never came (a cancel, a time-out) is looked for among the site's newest
// posts and offered as the post to update, instead of making a second one;
// an Update first reads the post, and one the site moved to its trash,
// deleted, or changed since Lumra's last change is not touched before the
// user chooses (Update Anyway, Publish as New or Cancel). The update then
// goes with the time of the post it read, so a change made on the site in
// between is refused there, and asked about, rather than overwritten.
// Cancel and the window's close button work at every moment: the request
// under way is abandoned, and the user is told the site may still finish it.
class wm_ShareWordPressViewController : public QWidget,
                                        public wm_CheckTableViewDelegate,
                                        public wm_SimpleTableViewDelegate,
                                        public wm_DragImageViewDelegate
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
    // The writer's one report, on the GUI thread.
    void writer_finished(wm_ExportWordPress *writer, bool succ);

    // What tests look at.
    QString share_content() const { return m_share_content; }
    QLineEdit *title_field() const { return m_sheet_title; }
    wm_CheckTableView *category_table() const { return m_category_tableview; }
    bool publishing() const { return m_publishing; }
    bool fetching_categories() const { return m_fetching; }
    // The alert or question on this window, while one is open.
    QMessageBox *alert() const { return m_alert; }
    // The text the last Publish or Update sent.
    QString sent_content() const { return m_sent_content; }
    QLabel *notice() const { return m_notice; }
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
    void publish_done(wm_ExportWordPress &writer, bool succ);
    void show_failure(const QString &error);
    // Publish waits while an account's first categories are on their way.
    void update_publish_enabled();
    void set_categories(const wm_WordPressCategories &categories, const QList<wm_WordPressCategories::Category> &chosen);
    void load_published();
    QString sheets_key() const { return m_share_guids.join(QLatin1Char(',')); }

    // ---- the steps of publishing (wm_share_wordpress_flow.cpp) ----
    // The sheets' text now, edits not yet saved included.
    QString current_content() const;
    bool has_post() const { return m_published && !m_published->post_id.isEmpty(); }
    void begin_busy();
    void end_busy();
    // Whether an answer of a step belongs to the publishing still under way.
    bool current(int run) const { return m_publishing && run == m_run; }
    void look_for_unanswered_post(int run, bool as_new);
    void check_categories(int run, bool as_new);
    void after_categories(int run, bool as_new);
    // Reads the post before an Update; refusal: the site's reason when an
    // update was refused, shown when the post turns out unchanged.
    void check_post_on_site(int run, const QString &refusal = QString());
    void start_writer(bool as_new, const QString &if_not_modified_since = QString());
    // A window-modal question; each choice (a title key) runs its action,
    // "cancel" none. Return picks default_key's, else the first choice's.
    void ask(const QString &text, const QList<QPair<QString, std::function<void()>>> &choices,
             const QString &default_key = QString());
    // Gives publishing up; what was sent may still be done by the site.
    // Whether anything of the post had been sent.
    bool cancel_publishing();
    // What the sheets are on the site now, kept for the next publishing.
    void save_published(const wm_PublishedPost &post);
    // What an abandoned or unanswered writer may have left on the site.
    void remember_unanswered(const wm_ExportWordPress &writer);
    // The user's word for a site time.
    static QString local_time_text(const QString &site_time);

    wm_PublishingAccountPtr m_account;
    QStringList m_share_guids;
    QString m_share_content;
    QString m_sent_content;
    QString m_sent_title;
    qint64 m_sent_time = 0;
    int m_run = 0;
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
    QLabel *m_notice = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QProgressBar *m_loading_view = nullptr;
    QPointer<QMessageBox> m_alert;
};
