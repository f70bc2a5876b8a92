/*
 * Draws the account chooser and runs the small window that starts a publishing. The selector keeps
 * an index into the shared account list, redraws its logo and title from it, and reports the
 * account through its delegate. The window is that delegate: it keeps the last account reported
 * and hands it, with the sheet guids, to a new post sheet when Publish is clicked. Controls are
 * built on the first show, and the selector needs its delegate set before its first selection, or
 * the window would start without an account. Colours follow the theme through a notification
 * observer that is removed on destruction.
 */
#include "publish/wm_share_menu_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_menu_text.h"
#include "platform/wm_notification_center.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_share_wordpress_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {
const QString k_wordpress_site = QStringLiteral("https://wordpress.org/");
}

// ---- selector ----------------------------------------------------------------------

wm_PublishAccountSelector::wm_PublishAccountSelector(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accounts_selector_view"));
    setCursor(Qt::PointingHandCursor);
    m_img = new QLabel(QStringLiteral("▾"), this);
    // The labels let mouse events through, so a press on the arrow, logo or title reaches the
    // selector itself and opens the menu.
    m_img->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_logo_view = new QLabel(this);
    m_logo_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title_view = new QLabel(this);
    m_title_view->setObjectName(QStringLiteral("title_view"));
    // A site's title as it named itself: text, never markup.
    m_title_view->setTextFormat(Qt::PlainText);
    m_title_view->setFont(wm_system_font(14));
    m_title_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("account_context"));
    // The menu and the three labels must exist by now: update_menu fills the menu, and update_text
    // ends in place_controls, which measures the labels.
    update_menu();
    update_text();
}

// Returns what the label shows, which ends in an ellipsis when the title was cut; the uncut text
// stays in m_full_title.
QString wm_PublishAccountSelector::shown_title() const
{
    return m_title_view->text();
}

// Unlike item_click, this reports to the delegate even when the index is unchanged. That is how
// index 0, already the initial value, still reaches the window at opening.
void wm_PublishAccountSelector::set_default_sel_item(qint64 index)
{
    m_sel_item = index;
    update_menu();
    update_text();
    sel_account_item(m_sel_item);
}

// Rebuilds the menu from the account rows. Each action captures its row number, which item_click
// later uses as an index into accounts(), so both lists must keep the same order.
void wm_PublishAccountSelector::update_menu()
{
    m_menu->clear();
    const auto rows = wm_PublishingAccounts::shared_publishing_accounts()->account_rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QAction *item = m_menu->addAction(QIcon(QPixmap::fromImage(rows.at(i).logo)), wm_menu_text(rows.at(i).text));
        item->setCheckable(true);
        item->setChecked(i == m_sel_item);
        connect(item, &QAction::triggered, this, [this, i] { item_click(i); });
    }
}

void wm_PublishAccountSelector::update_text()
{
    const auto &accounts = wm_PublishingAccounts::shared_publishing_accounts()->accounts();
    // An empty account list already puts index 0 out of range, so the labels are left as they are.
    if (m_sel_item < 0 || m_sel_item >= accounts.size())
        return;
    const wm_PublishingAccountPtr &a = accounts.at(m_sel_item);
    m_logo_view->setPixmap(QPixmap::fromImage(wm_PublishingAccounts::get_blog_small_logo(a->account_type())));
    // With its user, as in the menu: accounts of one blog looked alike
    // until the menu opened.
    m_full_title = a->username().isEmpty() ? a->title()
                                           : QStringLiteral("%1 \u00b7 %2").arg(a->title(), a->username());
    // The full title goes in first; place_controls then cuts it to the width available.
    m_title_view->setText(m_full_title);
    QPalette p = m_title_view->palette();
    p.setColor(QPalette::WindowText, wm_Colors::shared_color()->editor_text());
    m_title_view->setPalette(p);
    place_controls();
}

// Passes the account at this index to the delegate; an index outside the list or a missing
// delegate makes it do nothing.
void wm_PublishAccountSelector::sel_account_item(qint64 index)
{
    const auto &accounts = wm_PublishingAccounts::shared_publishing_accounts()->accounts();
    if (index < 0 || index >= accounts.size() || !m_delegate)
        return;
    m_delegate->publish_account_select_account(accounts.at(index));
}

void wm_PublishAccountSelector::item_click(qint64 tag)
{
    // Choosing the current account again reports nothing. Its checkable action has toggled itself
    // off by then, but the rebuild on the next press restores the mark.
    if (tag == m_sel_item)
        return;
    m_sel_item = tag;
    update_menu();
    update_text();
    sel_account_item(m_sel_item);
}

void wm_PublishAccountSelector::theme_changed()
{
    // Redrawing the text also takes the new theme's text colour, while update() repaints the frame
    // and background.
    update_menu();
    update_text();
    update();
}

// Centres logo and title together when they fit, otherwise starts them 10 px from the left and
// cuts the title. With width 400, arrow 10, logo 25 and text 100, free is 240: the logo sits at
// 120 and the title at 150. With text 400, free is -60: the logo sits at 10 and the title at 40,
// 340 wide, ending at 380 where the arrow begins.
void wm_PublishAccountSelector::place_controls()
{
    const int w = width(), h = height();
    m_img->adjustSize();
    const int a = m_img->width();
    m_img->move(w - a - 10, (h - m_img->height()) / 2);
    // Before a logo is set, a 25 px square is reserved for it.
    const int s = m_logo_view->pixmap().isNull() ? 25 : m_logo_view->pixmap().width();
    // Measured from the full title, not the label's text, which may already be cut; a wider
    // selector can then show more of it again.
    const int t = m_title_view->fontMetrics().horizontalAdvance(m_full_title) + 2;
    const int th = m_title_view->fontMetrics().height();
    const int free = w - a - 25 - s - t;
    const int x = free >= 0 ? free / 2 : 10;
    m_logo_view->setGeometry(x, (h - s) / 2, s, s);
    const int title_w = free >= 0 ? t : std::max(0, w - a - s - 25);
    m_title_view->setGeometry(x + s + 5, (h - th) / 2, title_w, th);
    // A long title is cut at its end.
    m_title_view->setText(m_title_view->fontMetrics().elidedText(m_full_title, Qt::ElideRight, title_w));
}

void wm_PublishAccountSelector::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    update_menu();
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 5)));
}

void wm_PublishAccountSelector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    wm_Colors *c = wm_Colors::shared_color();
    p.setPen(QPen(c->editor_flag(), 1));
    p.setBrush(c->editor_background());
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void wm_PublishAccountSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

// ---- the window ----------------------------------------------------------------------

wm_ShareMenuViewController::wm_ShareMenuViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("share_menu_window"));
    setFixedSize(500, 260);
}

wm_ShareMenuViewController::~wm_ShareMenuViewController()
{
    // The observer's lambda captures this window, so it must not remain registered after the
    // window is gone.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

void wm_ShareMenuViewController::view_did_load()
{
    // Controls and observer are created once; later shows reuse them.
    if (m_loaded)
        return;
    m_loaded = true;
    setWindowTitle(wm_localized(QStringLiteral("share")));
    wm_NaviMgr::shared_mgr()->set_cur_share_menu_vc(this);
    m_accounts_selector_view = new wm_PublishAccountSelector(this);
    // The delegate comes first because the next call reports the first account through it.
    m_accounts_selector_view->set_action_delegate(this);
    m_accounts_selector_view->set_default_sel_item(0);
    const QString wordpress = wm_localized(QStringLiteral("wordpress"));
    QString title = wm_localized(QStringLiteral("publish_title2"));
    // The localized sentence carries a %@ placeholder that becomes the link. The name is escaped
    // because it lands inside markup.
    title.replace(QStringLiteral("%@"),
                  QStringLiteral("<a href=\"%1\">%2</a>").arg(k_wordpress_site, wordpress.toHtmlEscaped()));
    m_title_view = new QLabel(title, this);
    m_title_view->setObjectName(QStringLiteral("title_view"));
    // A site's title as it named itself: text, never markup.
    m_title_view->setTextFormat(Qt::PlainText);
    m_title_view->setFont(wm_system_font(13));
    m_title_view->setWordWrap(true);
    m_title_view->setTextFormat(Qt::RichText);
    m_title_view->setOpenExternalLinks(true);
    m_btn_publish = new QPushButton(QStringLiteral("%1...").arg(wm_localized(QStringLiteral("publish"))), this);
    m_btn_publish->setObjectName(QStringLiteral("btn_publish"));
    m_btn_publish->setDefault(true);
    connect(m_btn_publish, &QPushButton::clicked, this, &wm_ShareMenuViewController::publish_click);
    m_btn_cancel = new QPushButton(wm_localized(QStringLiteral("cancel")), this);
    m_btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    m_btn_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_btn_cancel, &QPushButton::clicked, this, &wm_ShareMenuViewController::cancel_click);
    for (QPushButton *b : {m_btn_publish, m_btn_cancel})
        b->setFixedSize(b->sizeHint().width() + 20, 28);
    m_btn_add_account = new QPushButton(QStringLiteral("%1 >>>").arg(wm_localized(QStringLiteral("add_account"))), this);
    m_btn_add_account->setObjectName(QStringLiteral("btn_add_account"));
    m_btn_add_account->setFlat(true);
    m_btn_add_account->setCursor(Qt::PointingHandCursor);
    QFont link = wm_system_font(13);
    link.setUnderline(true);
    m_btn_add_account->setFont(link);
    m_btn_add_account->setFocusPolicy(Qt::NoFocus);
    m_btn_add_account->adjustSize();
    connect(m_btn_add_account, &QPushButton::clicked, this, &wm_ShareMenuViewController::add_account_click);
    // Needs the selector and the add button, both of which it recolours.
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
    place_controls();
}

void wm_ShareMenuViewController::show_window()
{
    view_did_load();
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window()) {
        const QRect m = main->frameGeometry();
        // Centred across, a little above the middle down: over a main window 900 high, the offset
        // is 640 / 2.2, cut to 290, instead of 320. Without a main window no position is set here.
        move(m.x() + (m.width() - 500) / 2, m.y() + int((m.height() - 260) / 2.2));
    }
    show();
    raise();
    activateWindow();
}

void wm_ShareMenuViewController::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette p = palette();
    p.setColor(QPalette::Window, c->window_background());
    p.setColor(QPalette::WindowText, c->text());
    setPalette(p);
    setAutoFillBackground(true);
    m_accounts_selector_view->theme_changed();
    QPalette lp = m_btn_add_account->palette();
    lp.setColor(QPalette::ButtonText, p.color(QPalette::Link));
    m_btn_add_account->setPalette(lp);
}

void wm_ShareMenuViewController::place_controls()
{
    // A resize can arrive before view_did_load, while the control pointers are still null.
    if (!m_loaded)
        return;
    const int w = width();
    const int x = (w - 400) / 2;
    m_accounts_selector_view->setGeometry(x, 60, 400, 40);
    // QRect's bottom() is the last row inside, here 99, so adding 21 leaves a 20 px gap and starts
    // the text at 120. The height follows from wrapping at 400 px.
    m_title_view->setGeometry(x, m_accounts_selector_view->geometry().bottom() + 21, 400,
                              m_title_view->heightForWidth(400));
    m_btn_add_account->move(x - 6, m_title_view->geometry().bottom() + 6);
    // The + 1 turns the last column inside the selector into its outer edge, 450, so the button's
    // right side lines up with it.
    m_btn_publish->move(m_accounts_selector_view->geometry().right() + 1 - m_btn_publish->width(),
                        height() - 20 - m_btn_publish->height());
    m_btn_cancel->move(m_btn_publish->x() - 10 - m_btn_cancel->width(), m_btn_publish->y());
}

void wm_ShareMenuViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

// Called by the selector, first during view_did_load and then on each change of account;
// publish_click reads what is kept here.
void wm_ShareMenuViewController::publish_account_select_account(const wm_PublishingAccountPtr &account)
{
    m_select_account = account;
}

void wm_ShareMenuViewController::publish_click()
{
    // Without an account, or with one of another type, the click does nothing and the window stays
    // open.
    if (!m_select_account || m_select_account->account_type() != QLatin1String("wp"))
        return;
    // The sheet gets this window's parent, not this window, since this one closes just below. It
    // deletes itself on close, and the QPointer in m_wordpress then turns null.
    auto *sheet = new wm_ShareWordPressViewController(parentWidget());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->set_account(m_select_account);
    sheet->set_share_guids(m_share_guids);
    m_wordpress = sheet;
    sheet->show_window();
    close();
}

void wm_ShareMenuViewController::cancel_click()
{
    close();
}

void wm_ShareMenuViewController::add_account_click()
{
    // Only posts a notification; this window stays open and keeps its current choice.
    wm_NotificationCenter::shared_center()->post(QStringLiteral("WM_SHOW_ACCOUNT_LIST_NOTIFICATION"));
}

void wm_ShareMenuViewController::closeEvent(QCloseEvent *event)
{
    // Clears the registration only if it still names this window, so a later window registered in
    // its place is kept.
    if (wm_NaviMgr::shared_mgr()->cur_share_menu_vc<QObject>() == this)
        wm_NaviMgr::shared_mgr()->set_cur_share_menu_vc(nullptr);
    QWidget::closeEvent(event);
}
