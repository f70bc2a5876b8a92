/*
 * Runs a window that publishes sheets as a post to one WordPress site, with a title, a draft or
 * published state, categories and a picture. view_did_load builds the controls once and queues
 * load_data, which fills them from stored categories, the sheets and the record of an earlier
 * post. Category answers hop to the main queue, go into the account store and are read back into
 * the lists. A publishing try runs from publish_click through check_categories to
 * after_categories, carrying a run number so that an outdated answer can be dropped. m_fetching
 * and m_publishing together decide when the user may publish or refresh.
 */
#include "publish/wm_share_wordpress_view_controller.h"

#include "browser/wm_alerts.h"
#include "library/wm_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "publish/wm_export_wordpress.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_wordpress_api_caller.h"
#include "services/wm_navi_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_simple_table_scroll_view.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QUrl>

namespace {

// Sized to its text here because place_controls takes the widest caption as the width of the whole
// label column. The object name lets a caption be found by name whatever the language of its text.
QLabel *caption(QWidget *parent, const QString &key, const char *name)
{
    auto *l = new QLabel(QStringLiteral("%1:").arg(wm_localized(key)), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(wm_system_font(14));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->adjustSize();
    return l;
}

} // namespace

// Only the bare window is made here. The controls do not exist until view_did_load has run, so
// methods that touch them rely on that call having come first.
wm_ShareWordPressViewController::wm_ShareWordPressViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("wordpress_window"));
    resize(800, 620);
    m_open_url = [](const QUrl &url) {
        // Only a web address of the site is opened.
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            QDesktopServices::openUrl(url);
    };
}

// The theme observer registered in view_did_load captures this, so it has to be gone before the
// object is.
wm_ShareWordPressViewController::~wm_ShareWordPressViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// Builds the controls and starts the first load. A second call returns at once, so show_window can
// call it each time without doubling controls, observers or fetches.
void wm_ShareWordPressViewController::view_did_load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    setWindowTitle(QStringLiteral("%1 - %2").arg(wm_localized(QStringLiteral("publish")), wm_localized(QStringLiteral("wordpress"))));
    // Registers this window as the current WordPress one; closeEvent takes the entry back.
    wm_NaviMgr::shared_mgr()->set_cur_wordpress_vc(this);
    m_blog_logo_view = new QLabel(this);
    m_blog_title_view = new QLabel(m_account ? m_account->title() : QString(), this);
    m_blog_title_view->setObjectName(QStringLiteral("blog_title_view"));
    // The site's title as it named itself: text, never markup.
    m_blog_title_view->setTextFormat(Qt::PlainText);
    m_blog_title_view->setFont(wm_system_font(16));
    m_title_view = caption(this, QStringLiteral("wp_title"), "title_view");
    m_sheet_title = new QLineEdit(this);
    m_sheet_title->setObjectName(QStringLiteral("sheet_title"));
    m_sheet_title->setFont(wm_system_font(15));
    m_sheet_title->setTextMargins(5, 0, 5, 0);
    m_state_title = caption(this, QStringLiteral("wp_state"), "state_title");
    m_btn_draft = new QRadioButton(wm_localized(QStringLiteral("wp_draft")), this);
    m_btn_draft->setObjectName(QStringLiteral("btn_draft"));
    m_btn_published = new QRadioButton(wm_localized(QStringLiteral("wp_published")), this);
    m_btn_published->setObjectName(QStringLiteral("btn_published"));
    m_btn_published->setChecked(true);
    // The clicked signal comes from the user and not from setChecked, so radio_button_click can
    // set both buttons without being called again.
    connect(m_btn_draft, &QRadioButton::clicked, this, [this] { radio_button_click(true); });
    connect(m_btn_published, &QRadioButton::clicked, this, [this] { radio_button_click(false); });
    m_group_title = caption(this, QStringLiteral("wp_group"), "group_title");
    // Each list scrolls in a box of its own: grown to hold every row, the
    // list ran over the buttons and the picture's box below it. The box's
    // border shows where the list ends.
    for (wm_View **box : {&m_select_category_box, &m_category_box}) {
        *box = new wm_View(this);
        (*box)->set_draw_border(true);
        (*box)->set_border_width(1);
        (*box)->set_corner_radius(6);
    }
    m_select_category_box->setObjectName(QStringLiteral("select_category_box"));
    m_category_box->setObjectName(QStringLiteral("category_box"));
    // The scroll view is created as a child of its box: place_controls finds it there with
    // findChild and fits it inside the border.
    m_select_category_scroll = new wm_SimpleTableScrollView(m_select_category_box);
    m_select_category_scroll->setObjectName(QStringLiteral("select_category_scroll"));
    m_select_category_tableview = new wm_SimpleTableView;
    m_select_category_tableview->setObjectName(QStringLiteral("select_category_tableview"));
    m_select_category_tableview->set_action_delegate(this);
    m_select_category_scroll->setWidget(m_select_category_tableview);
    m_category_scroll = new wm_SimpleTableScrollView(m_category_box);
    m_category_scroll->setObjectName(QStringLiteral("category_scroll"));
    m_category_tableview = new wm_CheckTableView;
    m_category_tableview->setObjectName(QStringLiteral("category_tableview"));
    m_category_tableview->set_action_delegate(this);
    m_category_scroll->setWidget(m_category_tableview);
    m_btn_refresh_cateroy = new QPushButton(wm_localized(QStringLiteral("wp_refresh")), this);
    m_btn_refresh_cateroy->setObjectName(QStringLiteral("btn_refresh_cateroy"));
    connect(m_btn_refresh_cateroy, &QPushButton::clicked, this, [this] { refresh_categories_from_server(); });
    m_cateroy_loading_view = new QProgressBar(this);
    // An empty range of 0 to 0 makes the bar a busy indicator without a percentage, as the length
    // of a fetch is unknown.
    m_cateroy_loading_view->setRange(0, 0);
    m_cateroy_loading_view->setTextVisible(false);
    m_cateroy_loading_view->setFixedSize(40, 8);
    m_cateroy_loading_view->hide();
    m_category_status = new QLabel(this);
    m_category_status->setObjectName(QStringLiteral("category_status"));
    m_category_status->setFont(wm_system_font(12));
    m_category_status->setWordWrap(true);
    // It may hold the site's fault text: text, never markup.
    m_category_status->setTextFormat(Qt::PlainText);
    m_category_status->hide();
    m_image_title = caption(this, QStringLiteral("wp_image"), "image_title");
    m_image_view = new wm_DragImageView(this);
    m_image_view->setObjectName(QStringLiteral("image_view"));
    m_image_view->set_action_delegate(this);
    m_image_tips = new QLabel(wm_localized(QStringLiteral("wp_drag_image")), m_image_view);
    QFont bold = wm_system_font(16);
    bold.setBold(true);
    m_image_tips->setFont(bold);
    // The hint lies on top of the picture view. Letting mouse events through keeps the view
    // underneath reachable where the text covers it.
    m_image_tips->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image_tips->adjustSize();
    m_btn_add_image = new QPushButton(QStringLiteral("%1...").arg(wm_localized(QStringLiteral("wp_add"))), this);
    m_btn_add_image->setObjectName(QStringLiteral("btn_add_image"));
    connect(m_btn_add_image, &QPushButton::clicked, this, [this] { add_image_click(); });
    m_btn_delete_image = new QPushButton(wm_localized(QStringLiteral("wp_delete")), this);
    m_btn_delete_image->setObjectName(QStringLiteral("btn_delete_image"));
    connect(m_btn_delete_image, &QPushButton::clicked, this, [this] { delete_image_click(); });
    m_btn_publish = new QPushButton(wm_localized(QStringLiteral("publish")), this);
    m_btn_publish->setObjectName(QStringLiteral("btn_publish"));
    m_btn_publish->setDefault(true);
    connect(m_btn_publish, &QPushButton::clicked, this, [this] { publish_click(false); });
    m_btn_publish_new = new QPushButton(wm_localized(QStringLiteral("wp_publish_new")), this);
    m_btn_publish_new->setObjectName(QStringLiteral("btn_publish_new"));
    m_btn_publish_new->setAutoDefault(false);
    m_btn_publish_new->hide();
    connect(m_btn_publish_new, &QPushButton::clicked, this, [this] { publish_click(true); });
    m_published_view = new QLabel(this);
    m_published_view->setObjectName(QStringLiteral("published_view"));
    m_published_view->setFont(wm_system_font(12));
    m_published_view->setTextFormat(Qt::PlainText);
    m_published_view->hide();
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("publish_notice"));
    m_notice->setFont(wm_system_font(12));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_btn_cancel = new QPushButton(wm_localized(QStringLiteral("cancel")), this);
    m_btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    // Escape takes the same path as the button: during publishing it gives the try up, and
    // otherwise it closes the window.
    m_btn_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_btn_cancel, &QPushButton::clicked, this, [this] { cancel_click(); });
    int widest = 0;
    const QList<QPushButton *> buttons = {m_btn_refresh_cateroy, m_btn_add_image, m_btn_delete_image, m_btn_publish,
                                          m_btn_cancel};
    // The publish button is measured with its update caption, because load_published may put that
    // text in later and the size is fixed below. The first caption is put back once the widths are
    // taken. With a widest hint of 90, the five buttons become 110 by 28.
    m_btn_publish->setText(wm_localized(QStringLiteral("wp_update")));
    for (QPushButton *b : buttons)
        widest = std::max(widest, b->sizeHint().width());
    m_btn_publish->setText(wm_localized(QStringLiteral("publish")));
    for (QPushButton *b : buttons)
        b->setFixedSize(widest + 20, 28);
    m_btn_publish_new->setFixedSize(m_btn_publish_new->sizeHint().width() + 20, 28);
    m_loading_view = new QProgressBar(this);
    m_loading_view->setObjectName(QStringLiteral("loading_view"));
    m_loading_view->setRange(0, 0);
    m_loading_view->setTextVisible(false);
    m_loading_view->setFixedSize(40, 8);
    m_loading_view->hide();
    // Has to follow the creation of the logo, the two boxes and the picture hint, all of which
    // theme_changed uses without checking them.
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
    // The load is queued instead of run inside the building of the window. The QPointer turns null
    // if the window is deleted before its turn comes, and the task then does nothing.
    QPointer<wm_ShareWordPressViewController> self(this);
    wm_Dispatch::main_async([self] {
        if (self)
            self->load_data();
    });
}

// Places the window over the main one, centred across and a little above the middle. For a main
// frame at (100, 50) of 1400 by 1000, x is 100 + 600 / 2 = 400 and y is 50 + int(380 / 2.6) = 196.
// Without a main window the position is left alone.
void wm_ShareWordPressViewController::show_window()
{
    view_did_load();
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window()) {
        const QRect m = main->frameGeometry();
        move(m.x() + (m.width() - 800) / 2, m.y() + int((m.height() - 620) / 2.6));
    }
    show();
    raise();
    activateWindow();
}

void wm_ShareWordPressViewController::load_data()
{
    // Matches the published button, which view_did_load ticks at the start.
    m_select_draft = false;
    // The stored categories go in before the fetch starts. With rows already listed,
    // refresh_categories_from_server shows no loading text and update_publish_enabled does not
    // hold the publish buttons back.
    refresh_categories_data();
    // A category deleted on the site since the last visit is no longer
    // offered: the list is asked for each time the window opens.
    refresh_categories_from_server();
    m_share_content = wm_Sheets::shared_sheets()->get_sheets_content(m_share_guids);
    m_sheet_title->setText(m_share_guids.isEmpty() ? QString() : wm_Sheet::get_title_of_sheet_content(m_share_content));
    load_published();
}

// Looks up the record for exactly these sheets on this account and adapts the buttons to it.
// Without an open database, an account or sheets there is no record, and the window offers a first
// publishing. The layout comes last because the texts and visible controls may have changed.
void wm_ShareWordPressViewController::load_published()
{
    auto db = wm_DBPublishingAccounts::shared_db_if_open();
    m_published = db && m_account && !m_share_guids.isEmpty() ? db->load_published_post(sheets_key(), m_account->uid())
                                                               : std::nullopt;
    // A row may hold only what a try given up left; it is no post yet.
    m_btn_publish->setText(wm_localized(has_post() ? QStringLiteral("wp_update") : QStringLiteral("publish")));
    m_btn_publish_new->setVisible(has_post());
    m_published_view->setVisible(has_post());
    if (has_post()) {
        // The stored time counts seconds since the epoch and is shown in local time: 86400 reads
        // as 2 January 1970 on a machine set to UTC.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(m_published->time);
        m_published_view->setText(
            wm_localized(m_published->draft ? QStringLiteral("wp_saved_on") : QStringLiteral("wp_published_on"))
                .arg(QLocale().toString(when, QLocale::ShortFormat)));
        m_published_view->setToolTip(m_published->link);
    }
    place_controls();
}

// Reloads the list from the account store without losing ticks. The stored choice is used only
// while the list has no rows. Once it has some, the ticks on screen count, so a user who has
// unticked everything does not get the old choice back.
void wm_ShareWordPressViewController::refresh_categories_data()
{
    if (!m_account)
        return;
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    // What the user ticked here stays ticked (by id: across a rename on the
    // site too); at first the account's last choice.
    const QList<wm_WordPressCategories::Category> chosen =
        m_category_tableview->items().empty()
            ? accounts->get_selected_categories(m_account->uid()).value_or(QList<wm_WordPressCategories::Category>())
            : chosen_categories();
    set_categories(accounts->get_categories(m_account->uid()).value_or(wm_WordPressCategories()), chosen);
}

// Shows a new set of categories with the chosen ones ticked. A chosen category that is not found
// in the set gets no row and so drops out of the choice.
void wm_ShareWordPressViewController::set_categories(const wm_WordPressCategories &categories,
                                                     const QList<wm_WordPressCategories::Category> &chosen)
{
    const QList<qsizetype> rows = categories.rows_of(chosen);
    // A set makes the test for each row cheap. With rows 0 and 2 chosen out of three, the items
    // are ticked, unticked, ticked.
    const QSet<qsizetype> ticked(rows.begin(), rows.end());
    std::vector<wm_CheckItem> items;
    items.reserve(size_t(categories.size()));
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const wm_WordPressCategories::Category &c = categories.at(i);
        items.push_back({ticked.contains(i), c.name, c.id, c.depth});
    }
    // m_categories and the check list have to match row for row, since
    // refresh_select_categories_data looks up a path by the row's index. Both are therefore
    // replaced before it is called.
    m_categories = categories;
    m_category_tableview->update_items(items);
    refresh_select_categories_data();
    update_publish_enabled();
}

// Turns the ticked rows back into categories from the id, name and depth that set_categories put
// into them. The result follows the order of the list, and is empty when nothing is ticked.
QList<wm_WordPressCategories::Category> wm_ShareWordPressViewController::chosen_categories() const
{
    QList<wm_WordPressCategories::Category> chosen;
    for (const wm_CheckItemPtr &item : m_category_tableview->items()) {
        if (item->checked)
            chosen.append({item->id, QString(), item->text, item->level});
    }
    return chosen;
}

// Rebuilds the list of chosen categories from the ticks, in row order.
// simple_table_view_item_selected depends on that order to find its way back.
void wm_ShareWordPressViewController::refresh_select_categories_data()
{
    // Two of one name differ by their parents.
    QStringList shown;
    const auto &items = m_category_tableview->items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items.at(i)->checked)
            continue;
        // The path is used only if this row still holds the same category in m_categories;
        // otherwise the item's own text has to do. The size is tested first so that at() stays
        // within bounds.
        const bool listed = qsizetype(i) < m_categories.size() && m_categories.at(qsizetype(i)).id == items.at(i)->id;
        shown << (listed ? m_categories.path(qsizetype(i)) : items.at(i)->text);
    }
    m_select_category_tableview->update_items(shown);
}

// Asks the site for its categories, one request at a time. m_fetching stays set until the answer
// is handled on the main queue, and both success and failure clear it, so Refresh can be used
// again after an error.
void wm_ShareWordPressViewController::refresh_categories_from_server()
{
    if (!m_account || m_fetching)
        return;
    m_fetching = true;
    m_btn_refresh_cateroy->setEnabled(false);
    m_cateroy_loading_view->show();
    // An account without categories yet shows nothing to choose: say why.
    if (m_category_tableview->items().empty()) {
        m_category_status->setText(wm_localized(QStringLiteral("wp_categories_loading")));
        m_category_status->show();
        place_controls();
    }
    // Called after m_fetching is set, so that a first fetch with an empty list blocks publishing
    // straight away.
    update_publish_enabled();
    QPointer<wm_ShareWordPressViewController> self(this);
    // Copied for the callback, so the answer is stored under the account it was asked for without
    // reading m_account again.
    const QString uid = m_account->uid();
    wm_WordPressAPICaller::shared_caller()->get_categories(
        m_account->url(), m_account->username(), m_account->password(),
        [self, uid](bool succ, const QString &error, const wm_WordPressCategories &categories) {
            // The answer is handled on the main queue because it touches widgets. Only there is
            // self tested, as the window may have been deleted while the request was under way.
            wm_Dispatch::main_async([self, uid, succ, error, categories] {
                if (!self)
                    return;
                self->m_fetching = false;
                // A publishing try may have started during the fetch. In that case Refresh stays
                // disabled until set_controls_enabled gives it back.
                self->m_btn_refresh_cateroy->setEnabled(!self->m_publishing);
                self->m_cateroy_loading_view->hide();
                // A failed fetch says so: an empty list alone looked like a
                // site without categories.
                self->m_category_status->setVisible(!succ);
                if (!succ) {
                    self->m_category_status->setText(
                        QStringLiteral("%1 %2").arg(wm_localized(QStringLiteral("wp_categories_failed")), error));
                    self->place_controls();
                    self->update_publish_enabled();
                    return;
                }
                // Stored first and then read back by refresh_categories_data, which also brings
                // the publish buttons up to date through set_categories. That is why only the
                // failure branch calls update_publish_enabled itself.
                wm_PublishingAccounts::shared_publishing_accounts()->update_categories(uid, categories);
                self->refresh_categories_data();
                self->place_controls();
            });
        });
}

// Sets both buttons explicitly so that they stay opposite, and keeps the choice in m_select_draft,
// which show_failure reads when it picks its wording.
void wm_ShareWordPressViewController::radio_button_click(bool draft)
{
    m_btn_draft->setChecked(draft);
    m_btn_published->setChecked(!draft);
    m_select_draft = draft;
}

// Opens a picture panel without waiting for it: open() returns at once, the choice arrives through
// fileSelected, and the dialog deletes itself when closed.
void wm_ShareWordPressViewController::add_image_click()
{
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("featured_image_panel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    // The filter lists what Qt can read on this machine. With png and jpg alone it would be
    // "Images (*.png *.jpg)".
    for (const QByteArray &f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.%1").arg(QString::fromLatin1(f));
    dialog->setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    QPointer<wm_ShareWordPressViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (!self || !QFileInfo(path).isFile())
            return;
        const QImage image(path);
        // A file that cannot be decoded gives a null image. It is ignored, and a picture chosen
        // earlier stays in place.
        if (!image.isNull())
            self->wm_dragimage_select_image(image, path);
    });
    dialog->open();
}

// Path and preview are set together, so that the file remembered is the one on show. The file
// dialog ends here too.
void wm_ShareWordPressViewController::wm_dragimage_select_image(const QImage &image, const QString &file_path)
{
    m_select_image_path = file_path;
    m_image_view->set_image(image);
    m_image_tips->hide();
}

// Clears the path along with the preview; clearing only the preview would leave a file selected
// that the user no longer sees.
void wm_ShareWordPressViewController::delete_image_click()
{
    m_select_image_path.clear();
    m_image_view->set_image(QImage());
    m_image_tips->show();
}

void wm_ShareWordPressViewController::check_table_view_checked_items_changed()
{
    refresh_select_categories_data();
}

// Maps a row of the chosen list back to the check list by counting ticked rows. With rows 1, 4 and
// 5 ticked, index 1 passes row 1 (seen is 0) and stops at row 4 (seen is 1). An index beyond the
// ticked rows selects nothing.
void wm_ShareWordPressViewController::simple_table_view_item_selected(qint64 index, const QString &)
{
    // The index-th ticked row: names repeat, rows do not.
    const auto &items = m_category_tableview->items();
    qint64 seen = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items.at(i)->checked && seen++ == index) {
            m_category_tableview->make_row_selected(int(i));
            return;
        }
    }
}

// The closing update_publish_enabled decides afresh about the two publish buttons, from
// m_publishing and not from the argument. m_publishing must therefore hold its new value before
// this is called.
void wm_ShareWordPressViewController::set_controls_enabled(bool on)
{
    // Cancel stays: it gives publishing up at any moment.
    for (QWidget *w : std::initializer_list<QWidget *>{m_btn_publish, m_btn_publish_new, m_btn_add_image,
                                                       m_btn_delete_image, m_sheet_title, m_btn_draft, m_btn_published})
        w->setEnabled(on);
    // A running fetch has its own claim on Refresh, and its callback enables the button once it is
    // done.
    m_btn_refresh_cateroy->setEnabled(on && !m_fetching);
    update_publish_enabled();
}

// Only a fetch that would fill an empty list holds publishing back. A refresh over existing rows
// does not, and after a failed first fetch m_fetching is false, so a post without categories can
// still be sent.
void wm_ShareWordPressViewController::update_publish_enabled()
{
    const bool waiting = m_fetching && m_category_tableview->items().empty();
    for (QPushButton *b : {m_btn_publish, m_btn_publish_new})
        b->setEnabled(!m_publishing && !waiting);
}

// Starts a publishing try, as a new post if as_new is set and otherwise as an update where a post
// is recorded. The conditions of the buttons are tested again here, so a call at the wrong moment
// changes nothing.
void wm_ShareWordPressViewController::publish_click(bool as_new)
{
    // (Publish waits for an account's first categories.)
    if (m_publishing || !m_account || (m_fetching && m_category_tableview->items().empty()))
        return;
    // The text as it is now: taken when the window opened, what was typed
    // since went unsent (and the sheets were recorded as published).
    m_sent_content = current_content();
    m_publish_as_new = as_new;
    begin_busy();
    // Each try gets a number of its own, which its callbacks carry along. An answer to try 3 that
    // arrives during try 4 can thus be told apart.
    const int run = ++m_run;
    // The record notes an earlier try whose outcome is still open. That is looked into first,
    // under the same run number, because sending again at once could put a second copy on the
    // site.
    if (m_published && m_published->pending_time > 0) {
        look_for_unanswered_post(run, as_new);
        return;
    }
    check_categories(run, as_new);
}

// Compares the chosen categories with a fresh list from the site and goes on to after_categories
// only if all are found. With nothing chosen there is nothing to ask, and it goes on directly.
void wm_ShareWordPressViewController::check_categories(int run, bool as_new)
{
    const QList<wm_WordPressCategories::Category> chosen = chosen_categories();
    if (chosen.isEmpty()) {
        after_categories(run, as_new);
        return;
    }
    // The chosen categories are asked about before any picture goes up: one
    // deleted on the site failed the post only after the uploads (a site
    // refuses an author a new category), leaving the pictures behind.
    QPointer<wm_ShareWordPressViewController> self(this);
    const QString uid = m_account->uid();
    wm_WordPressAPICaller::shared_caller()->get_categories(
        m_account->url(), m_account->username(), m_account->password(),
        [self, run, uid, chosen, as_new](bool succ, const QString &error, const wm_WordPressCategories &categories) {
            wm_Dispatch::main_async([self, run, uid, chosen, as_new, succ, error, categories] {
                // The window may be gone or the try no longer the current one. Either way the
                // answer must not touch the state of whatever came after it.
                if (!self || !self->current(run))
                    return;
                if (!succ) {
                    self->show_failure(error);
                    return;
                }
                wm_PublishingAccounts::shared_publishing_accounts()->update_categories(uid, categories);
                // By id; one chosen by name before ids were kept, by its name.
                QStringList gone;
                // Tests the categories captured when the try began, one by one: an empty result
                // from rows_of means the site no longer has that one.
                for (const wm_WordPressCategories::Category &c : chosen) {
                    if (categories.rows_of({c}).isEmpty())
                        gone << c.name;
                }
                // Runs before the failure is shown. The missing categories lose their rows and
                // ticks here, so the next click on publish goes out without them.
                self->refresh_categories_data();
                if (!gone.isEmpty()) {
                    self->show_failure(wm_localized(QStringLiteral("wp_categories_gone"))
                                           .arg(gone.join(QStringLiteral(", "))));
                    return;
                }
                self->after_categories(run, as_new);
            });
        });
}

// Ends the try and shows the reason. The draft wording takes precedence: updating an existing post
// as a draft gives the draft error, updating it as published gives the update error, and a first
// or a new post gives the general one. The site's own words follow on a separate line if there are
// any.
void wm_ShareWordPressViewController::show_failure(const QString &error)
{
    // The controls are released before the alert opens, so the window is ready for another try
    // once the alert is dismissed.
    end_busy();
    // In the words of what was being sent.
    QString text = wm_localized(m_select_draft                  ? QStringLiteral("wp_draft_error")
                                : has_post() && !m_publish_as_new ? QStringLiteral("wp_update_error")
                                                                  : QStringLiteral("link_error"));
    if (!error.isEmpty())
        text += QStringLiteral("\n") + error;
    QMessageBox *box = wm_Alerts::make_result(this, text, true);
    // The site's words are text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("publish_alert"));
    m_alert = box;
    // open() does not block, so the queued task that reported the failure can finish while the
    // alert is up.
    box->open();
}

void wm_ShareWordPressViewController::cancel_click()
{
    // While publishing, Cancel gives it up and the window stays for another try.
    if (m_publishing) {
        cancel_publishing();
        return;
    }
    close();
}

// Publishing is given up before anything else, and the warning repeats the notice text of this
// window. It belongs to the parent, as this window is about to disappear.
void wm_ShareWordPressViewController::closeEvent(QCloseEvent *event)
{
    // The window went only once the site answered, up to 20 minutes for a
    // slow one: it goes now, and the window the sheets came from says what
    // may still happen on the site.
    if (m_publishing && cancel_publishing()) {
        QMessageBox *box = wm_Alerts::make_result(parentWidget(), m_notice->text(), false);
        box->setIcon(QMessageBox::Warning);
        box->setObjectName(QStringLiteral("publish_cancelled_alert"));
        // With no parent to attach to, the box is made non-modal so that it blocks no other
        // window.
        if (!parentWidget())
            box->setWindowModality(Qt::NonModal);
        box->show();
    }
    // Cleared only if the entry still points here; another WordPress window may have registered
    // itself since.
    if (wm_NaviMgr::shared_mgr()->cur_wordpress_vc<QObject>() == this)
        wm_NaviMgr::shared_mgr()->set_cur_wordpress_vc(nullptr);
    // The ticks become the account's last choice, which refresh_categories_data offers at the next
    // opening, whether or not anything was published. The list is tested because a window closed
    // before view_did_load has none.
    if (m_account && m_category_tableview)
        wm_PublishingAccounts::shared_publishing_accounts()->update_selected_categories(m_account->uid(),
                                                                                        chosen_categories());
    QWidget::closeEvent(event);
}

// Runs once while the window is built and again on each theme notification. The boxes get their
// colours directly, whereas the window and the hint take them from their palettes.
void wm_ShareWordPressViewController::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette p = palette();
    p.setColor(QPalette::Window, c->window_background());
    p.setColor(QPalette::WindowText, c->text());
    setPalette(p);
    setAutoFillBackground(true);
    if (m_account)
        m_blog_logo_view->setPixmap(QPixmap::fromImage(wm_PublishingAccounts::get_blog_logo(m_account->account_type())));
    // The label has to take the size of its picture, because place_controls positions the site
    // title and the first row from its edges.
    m_blog_logo_view->adjustSize();
    for (wm_View *box : {m_select_category_box, m_category_box}) {
        box->set_border_color(c->editor_flag());
        box->set_background_color(c->window_background());
    }
    QPalette tips = m_image_tips->palette();
    tips.setColor(QPalette::WindowText, c->gray_text());
    m_image_tips->setPalette(tips);
}

void wm_ShareWordPressViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

// Lays the window out by hand: y runs down from the logo row by row, while the buttons hang from
// the bottom edge. It has to be called again whenever a text or a control's visibility changes the
// space needed, not only on resizing.
void wm_ShareWordPressViewController::place_controls()
{
    // A resize can arrive before the controls have been made.
    if (!m_loaded)
        return;
    const int w = width(), h = height();
    m_blog_logo_view->move(30, 40);
    m_blog_title_view->adjustSize();
    // The title ends 30 pixels before the window edge at the latest. With the logo's right edge at
    // 93 and a width of 800, it starts at 114 and may be 656 wide, ending at 770.
    m_blog_title_view->setGeometry(m_blog_logo_view->geometry().right() + 21,
                                   m_blog_logo_view->y() + (m_blog_logo_view->height() - m_blog_title_view->height()) / 2,
                                   std::min(m_blog_title_view->width(), w - m_blog_logo_view->geometry().right() - 51),
                                   m_blog_title_view->height());
    // The captions are given this same width further down, so later passes find the same maximum
    // and the column does not shift.
    int label_w = 0;
    for (QLabel *l : {m_title_view, m_state_title, m_group_title, m_image_title})
        label_w = std::max(label_w, l->width());
    // At a width of 800 with a label column of 90, x is 130, right is 770 and row_w is 640.
    const int left = 30, x = left + label_w + 10, right = w - 30, row_w = right - x;
    int y = std::max(m_blog_logo_view->geometry().bottom(), m_blog_title_view->geometry().bottom()) + 30;
    auto place_label = [&](QLabel *l, int top, int hgt) { l->setGeometry(left, top, label_w, hgt); };
    m_sheet_title->setGeometry(x, y, row_w, 30);
    place_label(m_title_view, y, 30);
    y += 30 + 20;
    m_btn_draft->adjustSize();
    m_btn_published->adjustSize();
    m_btn_draft->move(x, y);
    m_btn_published->move(m_btn_draft->geometry().right() + 20, y);
    place_label(m_state_title, y, m_btn_draft->height());
    y += m_btn_draft->height() + 20;
    // The chosen list gets two fifths of the row. Of 640 pixels, chosen_w is 256: the left box is
    // 251 wide, the right one 379, with a gap of 10 between them.
    const int chosen_w = int(row_w * 0.4);
    m_select_category_box->setGeometry(x, y, chosen_w - 5, 120);
    m_category_box->setGeometry(x + chosen_w + 5, y, row_w - chosen_w - 5, 120);
    for (wm_View *box : {m_select_category_box, m_category_box}) {
        // Inside the border and its rounded corners.
        if (auto *scroll = box->findChild<wm_SimpleTableScrollView *>())
            scroll->setGeometry(1, 3, std::max(0, box->width() - 2), std::max(0, box->height() - 6));
    }
    place_label(m_group_title, y, 24);
    y += 120 + 10;
    m_btn_refresh_cateroy->move(right - 5 - m_btn_refresh_cateroy->width(), y);
    m_cateroy_loading_view->move(m_btn_refresh_cateroy->x() - 20 - m_cateroy_loading_view->width(),
                                 y + (m_btn_refresh_cateroy->height() - m_cateroy_loading_view->height()) / 2);
    // The list's state stands in Refresh's row, left of the spinner (it ran
    // into the picture's box below); a long text moves what follows down.
    // (Placed while the window is still hidden too: its first fetch starts
    // before it shows.)
    const int status_top = y;
    // Refresh's row is the least height taken; only a taller status text pushes further down.
    y += m_btn_refresh_cateroy->height() + 10;
    if (!m_category_status->isHidden()) {
        const int status_w = std::max(0, m_cateroy_loading_view->x() - 10 - x);
        m_category_status->setGeometry(x, status_top + 4, status_w, m_category_status->heightForWidth(status_w));
        // With the row at 300, y is 338 by now. A status 60 high starts at 304, its bottom is 363,
        // and y becomes 374. One 16 high would give only 330, so y stays at 338.
        y = std::max(y, m_category_status->geometry().bottom() + 1 + 10);
    }
    m_image_view->setGeometry(x, y, row_w, 100);
    m_image_tips->move((m_image_view->width() - m_image_tips->width()) / 2,
                       (m_image_view->height() - m_image_tips->height()) / 2);
    place_label(m_image_title, y, 24);
    y += 100 + 10;
    m_btn_delete_image->move(right - m_btn_delete_image->width(), y);
    m_btn_add_image->move(m_btn_delete_image->x() - 10 - m_btn_add_image->width(), y);
    // The bottom row is built from right to left, each control placed from its neighbour, so
    // Publish has to come first. In a window 620 high with buttons of 28 its top is at 572.
    m_btn_publish->move(right - m_btn_publish->width(), h - 20 - m_btn_publish->height());
    m_btn_publish_new->move(m_btn_publish->x() - 10 - m_btn_publish_new->width(), m_btn_publish->y());
    QWidget *leftmost = m_btn_publish_new->isVisible() ? m_btn_publish_new : m_btn_publish;
    m_btn_cancel->move(leftmost->x() - 10 - m_btn_cancel->width(), m_btn_publish->y());
    m_loading_view->move(m_btn_cancel->x() - 20 - m_loading_view->width(),
                         m_btn_cancel->y() + (m_btn_cancel->height() - m_loading_view->height()) / 2);
    m_published_view->adjustSize();
    m_published_view->move(left, m_btn_publish->y() + (m_btn_publish->height() - m_published_view->height()) / 2);
    // Above the buttons, across the window: what became of a publishing given up.
    const int notice_h = m_notice->heightForWidth(right - left);
    // The notice grows upwards, so its lower edge stays 8 pixels above the buttons however many
    // lines it wraps to. With the buttons at 572 and a text 30 high, it starts at 534.
    m_notice->setGeometry(left, m_btn_publish->y() - 8 - notice_h, right - left, notice_h);
}
