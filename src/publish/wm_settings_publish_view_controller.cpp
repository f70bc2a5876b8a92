/*
 * Lists the stored publishing accounts in a preferences pane and lets the user add, edit and
 * delete them. Row numbers stand for positions in the shared account list, so load_data rebuilds
 * the rows after each change made here. Adding and double-clicking both end in open_dialog; the
 * dialog stores the account itself and reports back through the two delegate methods. These and
 * the delete button set m_need_sync_settings and rebuild the rows.
 */
#include "publish/wm_settings_publish_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "publish/wm_publish_account_view.h"
#include "publish/wm_publishing_accounts.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {
const QString k_wordpress_site = QStringLiteral("https://wordpress.org/");

// Once a list has a style sheet, Qt paints its background from the sheet and
// no longer from its palette's Base, so the themed background goes in here
// with the rule that leaves the selection to the rows (which paint their own;
// the list's would show under them).
QString list_style()
{
    // The colour is written with its alpha part, so a translucent background survives the way
    // through the style sheet.
    return QStringLiteral("QListWidget { background: %1; } QListWidget::item:selected { background: transparent; }")
        .arg(wm_Colors::shared_color()->editor_background().name(QColor::HexArgb));
}
}

wm_SettingsPublishViewController::wm_SettingsPublishViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
    setObjectName(QStringLiteral("settings_publish"));
}

wm_SettingsPublishViewController::~wm_SettingsPublishViewController()
{
    // The observer's callback captures this and must not outlive the pane.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

void wm_SettingsPublishViewController::_view_did_load()
{
    const QString wordpress = wm_localized(QStringLiteral("wordpress"));
    QString title = wm_localized(QStringLiteral("publish_title2"));
    // The label is rich text, so the localized word is escaped before it goes inside the link.
    title.replace(QStringLiteral("%@"), QStringLiteral("<a href=\"%1\">%2</a>").arg(k_wordpress_site, wordpress.toHtmlEscaped()));
    m_title_view = new QLabel(title, this);
    m_title_view->setObjectName(QStringLiteral("title_view"));
    m_title_view->setFont(wm_system_font(14));
    m_title_view->setWordWrap(true);
    m_title_view->setTextFormat(Qt::RichText);
    // Only the project's own web site is linked, and it opens in the browser.
    m_title_view->setOpenExternalLinks(true);
    m_content_view = new wm_View(this);
    m_content_view->setObjectName(QStringLiteral("content_view"));
    m_content_view->set_draw_border(true);
    m_content_view->set_border_width(1);
    m_content_view->set_corner_radius(6);
    m_table_view = new QListWidget(m_content_view);
    m_table_view->setObjectName(QStringLiteral("table_view"));
    m_table_view->setFrameShape(QFrame::NoFrame);
    m_table_view->setUniformItemSizes(true);
    m_table_view->setFocusPolicy(Qt::NoFocus);
    m_table_view->setStyleSheet(list_style());
    // The rows paint the selection themselves, so each one is told its state, including those that
    // just lost it. load_data also sets this off when it restores the current row.
    connect(m_table_view, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < m_table_view->count(); ++i) {
            QListWidgetItem *item = m_table_view->item(i);
            // While load_data fills the list, an item exists for a moment before its row widget is
            // set; the cast then gives null and the item is skipped.
            if (auto *row = qobject_cast<wm_PublishAccountRow *>(m_table_view->itemWidget(item)))
                row->set_selected(item->isSelected());
        }
        m_delete_btn->setEnabled(!m_table_view->selectedItems().isEmpty());
    });
    connect(m_table_view, &QListWidget::itemDoubleClicked, this, [this] { double_click(); });
    m_add_btn = new QPushButton(QStringLiteral("%1...").arg(wm_localized(QStringLiteral("add_account"))), this);
    m_add_btn->setObjectName(QStringLiteral("add_btn"));
    m_add_btn->setFixedWidth(m_add_btn->sizeHint().width() + 40);
    connect(m_add_btn, &QPushButton::clicked, this, &wm_SettingsPublishViewController::add_account_click);
    m_delete_btn = new QPushButton(wm_localized(QStringLiteral("wp_delete_account")), this);
    m_delete_btn->setObjectName(QStringLiteral("delete_btn"));
    m_delete_btn->setFixedWidth(m_delete_btn->sizeHint().width() + 20);
    connect(m_delete_btn, &QPushButton::clicked, this, &wm_SettingsPublishViewController::delete_account_click);
    // Comes after both buttons are created, because load_data sets their enabled state.
    load_data();
    // Rebuilds the rows from the account list as it stands; the list itself is not reloaded from
    // the store here.
    wm_NotificationCenter::shared_center()->add_observer(this, QStringLiteral("WM_USERNAME_CHANGED_NOTIFICATION"),
                                                         [this](const wm_Notification &) { load_data(); });
}

void wm_SettingsPublishViewController::_theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette p = m_title_view->palette();
    p.setColor(QPalette::WindowText, c->text());
    m_title_view->setPalette(p);
    m_content_view->set_border_color(c->editor_flag());
    QPalette tp = m_table_view->palette();
    tp.setColor(QPalette::Text, c->text());
    tp.setColor(QPalette::Highlight, c->sheet_card_selected_focused_background());
    tp.setColor(QPalette::HighlightedText, c->sheet_card_selected_focused_text());
    m_table_view->setPalette(tp);
    // The background colour is part of the style sheet's text, so the sheet has to be built again
    // for the new theme.
    m_table_view->setStyleSheet(list_style());
    // The rows take their logo when they are built and their text colour when the selection is
    // set, so they are made anew.
    load_data();
}

// Each control hangs from the one placed before it. The title comes first because its wrapped
// height, which depends on the pane's width, moves everything below it: at a width of 600 it wraps
// at 540.
void wm_SettingsPublishViewController::_place_controls()
{
    const int w = width();
    m_title_view->setGeometry(30, 35, w - 60, m_title_view->heightForWidth(w - 60));
    m_content_view->setGeometry(35, m_title_view->geometry().bottom() + 21, w - 70, 200);
    // The inset of 1 leaves the border drawn by m_content_view uncovered.
    m_table_view->setGeometry(m_content_view->rect().adjusted(1, 1, -1, -1));
    m_delete_btn->move(w - 30 - m_delete_btn->width(), m_content_view->geometry().bottom() + 21);
    m_add_btn->move(m_delete_btn->x() - 10 - m_add_btn->width(), m_delete_btn->y());
}

void wm_SettingsPublishViewController::load_data()
{
    if (!m_table_view)
        return;
    // Read before clear(), which loses the current row. The position is remembered, not the
    // account: after deleting row 1 of 3, the account that moved up to row 1 is selected; after
    // deleting the last row, nothing is selected again.
    const int selected = m_table_view->currentRow();
    m_table_view->clear();
    const int w = m_table_view->viewport()->width();
    for (const wm_PublishingAccounts::Row &r : wm_PublishingAccounts::shared_publishing_accounts()->account_rows()) {
        // Constructing the item with the list as parent already appends it.
        auto *item = new QListWidgetItem(m_table_view);
        // The text stays on the item for accessibility; the row shows it.
        item->setData(Qt::AccessibleTextRole, r.text);
        // The height of 40 has to agree with the row height by which wm_PublishAccountView centres
        // its logo.
        item->setSizeHint(QSize(w, 40));
        auto *view = new wm_PublishAccountView(r.text, r.logo, QRect(0, 0, w, 40));
        // The list takes ownership of the row, and the row makes the view its child, so clear()
        // disposes of both.
        m_table_view->setItemWidget(item, new wm_PublishAccountRow(view));
    }
    if (selected >= 0 && selected < m_table_view->count())
        m_table_view->setCurrentRow(selected);
    // Set here as well, since a rebuild that ends without a selection need not emit
    // itemSelectionChanged.
    m_delete_btn->setEnabled(!m_table_view->selectedItems().isEmpty());
    m_add_btn->setEnabled(true);
}

void wm_SettingsPublishViewController::add_account_click()
{
    // The menu is built at the first click and reused; building it again would connect the context
    // menu handler twice.
    if (!m_add_menu) {
        m_add_menu = new QMenu(this);
        m_add_menu->setObjectName(QStringLiteral("add_menu"));
        QAction *wp = m_add_menu->addAction(QStringLiteral("%1...").arg(wm_localized(QStringLiteral("wordpress"))));
        connect(wp, &QAction::triggered, this, &wm_SettingsPublishViewController::wordpress_click);
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { m_add_menu->popup(mapToGlobal(pos)); });
    }
    m_add_menu->setMinimumWidth(m_add_btn->width());
    m_add_menu->popup(m_add_btn->mapToGlobal(QPoint(0, m_add_btn->height() + 5)));
}

void wm_SettingsPublishViewController::wordpress_click()
{
    // m_select_account may still hold the account of an earlier edit; with the flag off the dialog
    // neither shows nor updates it.
    m_is_edit_account = false;
    open_dialog();
}

void wm_SettingsPublishViewController::double_click()
{
    const int row = m_table_view->currentRow();
    const auto &accounts = wm_PublishingAccounts::shared_publishing_accounts()->accounts();
    // The shared list may have been reloaded since the rows were built, so the row is checked
    // against its present size: row 2 is refused once just two accounts are left.
    if (row < 0 || row >= accounts.size() || m_table_view->selectedItems().isEmpty())
        return;
    m_is_edit_account = true;
    m_select_account = accounts.at(row);
    open_dialog();
}

void wm_SettingsPublishViewController::open_dialog()
{
    // Keeps to one dialog at a time; the earlier one deletes itself on close through the attribute
    // set below.
    if (m_dialog)
        m_dialog->close();
    // Parented to the window, not the pane, so the window-modal dialog blocks the whole
    // preferences window.
    auto *dialog = new wm_PublishAccountViewController(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_action_delegate(this);
    // The account and the flag have to be set before view_did_load, which chooses the wording and
    // fills the fields from them.
    dialog->set_account(m_select_account);
    dialog->set_is_edit_account(m_is_edit_account);
    dialog->view_did_load();
    m_dialog = dialog;
    // Returns at once; success arrives later through the delegate methods.
    dialog->open();
}

void wm_SettingsPublishViewController::delete_account_click()
{
    const int row = m_table_view->currentRow();
    // A copy of the list, not a reference: remove_account reloads the shared list, and the copy
    // keeps the record and its uid alive until the call is done.
    const auto accounts = wm_PublishingAccounts::shared_publishing_accounts()->accounts();
    if (row < 0 || row >= accounts.size() || m_table_view->selectedItems().isEmpty())
        return;
    wm_PublishingAccounts::shared_publishing_accounts()->remove_account(accounts.at(row)->uid());
    m_need_sync_settings = true;
    load_data();
}

// The dialog calls this after the shared list was reloaded, so rebuilding the rows is enough to
// show the new account.
void wm_SettingsPublishViewController::wm_publish_account_view_controller_add_wordpress_succ()
{
    m_need_sync_settings = true;
    load_data();
}

// The rows hold their text from when they were built, so an edited title, address or user name
// appears once they are rebuilt.
void wm_SettingsPublishViewController::wm_publish_account_view_controller_edit_wordpress_succ()
{
    m_need_sync_settings = true;
    load_data();
}
