/*
 * Builds the consent window, lays its controls out by hand and runs the agree request. The
 * constructor gives the controls their fonts and sizes before place_controls positions them, since
 * the positions are computed from the measured sizes. Toggling the box goes through
 * update_agreen_state to the button, and the button through agree_button_click to m_sender, whose
 * answer is brought to the GUI thread and ends in got_reply. The spinner doubles as the busy
 * state: loading() reads it, and while it turns no second request starts.
 */
#include "ai/wm_ai_privacy_view_controller.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_alpha.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_spinner.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <cmath>

namespace {

// The layout arithmetic uses this constant instead of width(), so place_controls gets the same
// result whatever size the widget has at that moment.
const int k_width = 350;
// The least room between the window's edges and what it shows.
const int k_side_margin = 20;
// Centred in the window this leaves (350 - 290) / 2 = 30 on either side, within the margin above.
const int k_text_width = 290;

wm_Colors *colors()
{
    return wm_Colors::shared_color();
}

QString label_style(const QColor &c)
{
    // QColor::name() gives #rrggbb, so an alpha value in c is dropped.
    return QStringLiteral("color: %1; background: transparent;").arg(c.name());
}

// A label of rich text at the notice's width, as high as its lines.
QLabel *make_text(const QString &html, QWidget *parent)
{
    // The text is read as markup, so callers escape plain text before they pass it in.
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setText(html);
    l->setFont(wm_system_font(13));
    l->setStyleSheet(label_style(colors()->text()));
    l->setFixedWidth(k_text_width);
    // The height depends on the text, font and wrapping, so those are set first. It is fixed once
    // here and does not follow a later change of the text.
    l->setFixedHeight(l->heightForWidth(k_text_width));
    return l;
}

} // namespace

wm_AIPrivacyViewController::wm_AIPrivacyViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ai_privacy"));
    // Closing destroys the object, so the window must live on the heap, and whatever outlasts it
    // needs a guarded pointer, as the reply callback has.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(wm_localized(QStringLiteral("ai_privacy_title1")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors()->window_background());
    setPalette(pal);

    m_logo_view = new QLabel(this);
    const QImage logo = wm_Colors::load_image(colors()->is_dark_theme() ? QStringLiteral("ai_privacy_logo_w")
                                                                        : QStringLiteral("ai_privacy_logo"));
    QPixmap pix = QPixmap::fromImage(logo);
    pix.setDevicePixelRatio(2); // images load at twice their size
    m_logo_view->setPixmap(pix);
    // The size is in logical units: at a ratio of 2, an image of 80 by 80 pixels gives a label of
    // 40 by 40.
    m_logo_view->setFixedSize(pix.deviceIndependentSize().toSize());
    m_logo_view->setObjectName(colors()->is_dark_theme() ? QStringLiteral("ai_privacy_logo_w")
                                                         : QStringLiteral("ai_privacy_logo"));

    m_title_label = new QLabel(wm_localized(QStringLiteral("ai_privacy_title1")), this);
    QFont bold = wm_system_font(24);
    bold.setBold(true);
    m_title_label->setAlignment(Qt::AlignCenter);
    m_title_label->setStyleSheet(label_style(colors()->text()));
    // The logo and the heading keep a margin from both edges: a heading too
    // wide for the window in the desktop's font (or a longer translation)
    // is set smaller rather than pushing the logo to the edge.
    const int room = k_width - 2 * k_side_margin - m_logo_view->width() - 10;
    m_title_label->setFont(bold);
    m_title_label->adjustSize();
    // Takes the first size from 23 down to 13 that fits. A logo 40 wide, for example, leaves 350 -
    // 40 - 40 - 10 = 260. At 13 the loop ends, even if the heading is still wider than that.
    for (int size = 23; size >= 13 && m_title_label->width() > room; --size) {
        bold = wm_system_font(size);
        bold.setBold(true);
        m_title_label->setFont(bold);
        m_title_label->adjustSize();
    }

    auto part = [](const char *key, bool strong) {
        // Escaping comes before the bold tags are added: a "<" or "&" in a translation shows as
        // text while the tags still work.
        const QString t = wm_localized(QString::fromLatin1(key)).toHtmlEscaped();
        return strong ? QStringLiteral("<b>%1</b>").arg(t) : t;
    };
    // Two headed paragraphs, lines 1.2 apart.
    const QString notice = QStringLiteral("<div style='line-height:120%'>%1<br>%2<br><br>%3<br>%4</div>")
                               .arg(part("ai_privacy_msg1", true), part("ai_privacy_msg2", false),
                                    part("ai_privacy_msg3", true), part("ai_privacy_msg4", false));
    m_text_view = make_text(notice, this);
    m_text_view->setObjectName(QStringLiteral("ai_privacy_notice"));
    m_tv_tip = make_text(wm_localized(QStringLiteral("ai_privacy_title2")).toHtmlEscaped(), this);

    m_cb_agree = new QCheckBox(wm_localized(QStringLiteral("ai_privacy_agree")), this);
    m_cb_agree->setObjectName(QStringLiteral("ai_privacy_agree"));
    m_cb_agree->setFont(wm_system_font(13));
    // A style sheet would take the box's own drawing away: the palette only.
    QPalette cb_pal = m_cb_agree->palette();
    cb_pal.setColor(QPalette::WindowText, colors()->text());
    m_cb_agree->setPalette(cb_pal);
    m_cb_agree->adjustSize();
    connect(m_cb_agree, &QCheckBox::toggled, this, [this] { update_agreen_state(); });

    m_privacy_link = new wm_Label(this);
    m_privacy_link->setObjectName(QStringLiteral("ai_privacy_link"));
    m_privacy_link->setFont(wm_system_font(13));
    m_privacy_link->setTextColor(colors()->editor_url_text());
    m_privacy_link->setString(wm_localized(QStringLiteral("ai_privacy")));
    m_privacy_link->sizeToFit();
    m_privacy_link->setCursor(Qt::PointingHandCursor);
    // Clicks on the link arrive in label_mouseup.
    m_privacy_link->set_action_delegate(this);
    // The agreement row keeps the same margins.
    for (int size = 12; size >= 10 && m_cb_agree->width() + m_privacy_link->width() + 4 > k_width - 2 * k_side_margin;
         --size) {
        // Both controls shrink together so that the row keeps one font size. The pair and the gap
        // of 4 may take 350 - 40 = 310; below size 10 nothing more is tried.
        m_cb_agree->setFont(wm_system_font(size));
        m_cb_agree->adjustSize();
        m_privacy_link->setFont(wm_system_font(size));
        m_privacy_link->sizeToFit();
    }

    m_btn_agree = new wm_Button(this);
    m_btn_agree->setObjectName(QStringLiteral("ai_privacy_btn"));
    // Both states share one colour, so hovering shows only through the alpha of 0.6.
    m_btn_agree->set_normal_color(colors()->sheet_card_selected_focused_background());
    m_btn_agree->set_mouseover_color(colors()->sheet_card_selected_focused_background());
    m_btn_agree->set_normal_alpha(1.0);
    m_btn_agree->set_mouseover_alpha(0.6);
    m_btn_agree->set_corner_radius(6);
    m_btn_agree->setFocusPolicy(Qt::NoFocus);
    const wm_AttributedString title =
        wm_Button::make_title(wm_localized(QStringLiteral("ai_privacy_btn_title")), wm_system_font(14),
                              colors()->sheet_card_selected_focused_text());
    m_btn_agree->set_normal_title(title);
    m_btn_agree->set_mouseover_title(title);
    m_btn_agree->set_attributed_title(title);
    m_btn_agree->setAccessibleName(wm_localized(QStringLiteral("ai_privacy_btn_title")));
    // The box starts unchecked and toggled fires only on a change, so the button's first state has
    // to be set here.
    m_btn_agree->set_enabled(false);
    connect(m_btn_agree, &wm_Button::clicked, this, &wm_AIPrivacyViewController::agree_button_click);

    m_loading_view = new wm_Spinner(this);
    m_loading_view->resize(m_loading_view->sizeHint());
    m_loading_view->hide();

    // The default sender captures nothing of the window; set_sender can replace it before the
    // button is clicked.
    m_sender = [](std::function<void(bool)> done) {
        wm_APICaller::shared_caller()->update_ai_privacy_shown(std::move(done));
    };
    place_controls();
}

bool wm_AIPrivacyViewController::loading() const
{
    return m_loading_view->spinning();
}

void wm_AIPrivacyViewController::show_window(QWidget *main_window)
{
    if (main_window) {
        // With a main window of 1000 by 900 at the origin and a notice 500 high, x is 650 / 2 =
        // 325 and y is 400 * 0.375 = 150, which leaves 250 below. The height is already final, as
        // the constructor has run place_controls.
        const QRect main = main_window->frameGeometry();
        // A little above the middle of the main window: 1/1.6 of the free
        // height lies below it.
        move(main.x() + (main.width() - k_width) / 2,
             main.y() + int(std::lround((main.height() - height()) * (1 - 1 / 1.6))));
    }
    show();
    raise();
    activateWindow();
}

void wm_AIPrivacyViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

void wm_AIPrivacyViewController::place_controls()
{
    // setFixedSize below can cause a resize event, which calls this method again; m_placing stops
    // that recursion. The spinner is the last control the constructor creates, so testing it
    // covers a resize that comes before all controls exist.
    if (m_placing || !m_loading_view)
        return;
    m_placing = true;
    const int logo_w = m_logo_view->width(), title_w = m_title_label->width();
    // Logo, a gap of 10 and title are centred as one block: widths of 40 and 200 put the logo at
    // 50 and the title at 100.
    m_logo_view->move(int(std::lround((k_width - (logo_w + title_w + 10)) / 2.0)), 40);
    m_title_label->move(m_logo_view->x() + logo_w + 10,
                        40 + (m_logo_view->height() - m_title_label->height()) / 2);
    // From here down each row takes its y from the bottom of the row above, so a longer
    // translation pushes the rest down and makes the window higher.
    m_text_view->move((k_width - m_text_view->width()) / 2, m_logo_view->y() + m_logo_view->height() + 20);
    m_tv_tip->move((k_width - m_tv_tip->width()) / 2, m_text_view->y() + m_text_view->height() + 40);
    const int cb_w = m_cb_agree->width(), link_w = m_privacy_link->width();
    m_cb_agree->move((k_width - cb_w - link_w - 4) / 2, m_tv_tip->y() + m_tv_tip->height() + 10);
    // The link follows the check box's title after a blank's width.
    m_privacy_link->move(m_cb_agree->x() + cb_w + 4,
                         m_cb_agree->y() + (m_cb_agree->height() - m_privacy_link->height()) / 2 + 1);
    // 85 + 180 + 85 = 350, so the button is centred; a change of k_width needs a new x here.
    m_btn_agree->setGeometry(85, m_cb_agree->y() + m_cb_agree->height() + 20, 180, 35);
    const int h = m_btn_agree->y() + m_btn_agree->height() + 30;
    // Sets the minimum and maximum size alike, so the user cannot resize the window.
    setFixedSize(k_width, h);
    m_loading_view->move((k_width - m_loading_view->width()) / 2, (h - m_loading_view->height()) / 2);
    m_placing = false;
}

void wm_AIPrivacyViewController::update_agreen_state()
{
    // Reads the spinner, so a caller that ends a request must stop it first.
    m_btn_agree->set_enabled(m_cb_agree->isChecked() && !loading());
}

void wm_AIPrivacyViewController::label_mouseup()
{
    QDesktopServices::openUrl(QUrl(wm_alpha::ai_privacy_domain()));
}

void wm_AIPrivacyViewController::agree_button_click()
{
    // The method is public and can be called while the button is disabled, so the conditions are
    // tested here too.
    if (!m_cb_agree->isChecked() || loading() || !m_sender)
        return;
    // One request at a time: the button waits for the reply.
    m_btn_agree->set_enabled(false);
    // The consent cannot be unticked while it is being sent; got_reply unlocks the box on success
    // and failure alike.
    m_cb_agree->setEnabled(false);
    m_loading_view->show();
    m_loading_view->raise();
    m_loading_view->start();
    // The user may close the window before the reply comes, which deletes it; the pointer is then
    // null and the reply is dropped.
    QPointer<wm_AIPrivacyViewController> self(this);
    m_sender([self](bool ok) {
        // The reply may come on a network thread: the flag, the store and
        // the resumed action are the GUI thread's.
        wm_Dispatch::main_async([self, ok] {
            // Tested on the GUI thread, where the window is deleted, so it cannot vanish between
            // the test and the call.
            if (self)
                self->got_reply(ok);
        });
    });
}

void wm_AIPrivacyViewController::got_reply(bool ok)
{
    // Must come before update_agreen_state, which would otherwise still see a request under way
    // and leave the button disabled.
    m_loading_view->stop();
    m_loading_view->hide();
    m_cb_agree->setEnabled(true);
    if (!ok) {
        update_agreen_state();
        auto *box = new QMessageBox(QMessageBox::Critical, windowTitle(),
                                    wm_localized(QStringLiteral("ai_privacy_error")), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("ai_privacy_error"));
        QPushButton *okb = box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
        box->setDefaultButton(okb);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        m_alert = box;
        // open() returns at once, without an event loop of its own. The alert deletes itself when
        // closed, and m_alert then becomes null.
        box->open();
        return;
    }
    // Recorded before the delegate resumes the action, so that the action already finds the
    // consent given. Without a delegate the consent is still recorded and the window closes.
    wm_UserMgr::shared_mgr()->update_ai_privacy_shown();
    if (auto *d = m_delegate.get())
        d->ai_privacy_viewcontroller_agree_and_continue(ai_type(), ai_caret_point(), need_show_ai_input(),
                                                        proceed_ai_task());
    // Comes last because the delegate's arguments are read from this object, which closing sends
    // to deletion.
    close();
}
