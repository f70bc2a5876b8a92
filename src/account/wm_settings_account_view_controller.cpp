/*
 * Shows the signed-in user's account pane and draws the round avatar in it. The controls are built
 * once from the user manager's state, then positioned by `_place_controls` and coloured by
 * `_theme_changed`. Edits are passed to the user manager and the labels are not touched at that
 * point: notifications for name, avatar and phone bring the new values back into the controls.
 * Dialogs open through `perform_segue`, which a process-wide hook can intercept. Logging out is
 * only announced by a notification, after a warning when sheets are still unsent.
 */
#include "account/wm_settings_account_view_controller.h"

#include "account/wm_account_kit.h"
#include "account/wm_edit_password_view_controller.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_sync.h"
#include "store/wm_image_utils.h"
#include "sync/wm_sync_notifications.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace wm_account;

namespace {

// A function-local static returned by reference, so the setter can assign it and `perform_segue`
// can call it. It starts empty, which means no interception, and one hook serves every pane in the
// process.
std::function<bool(const QString &)> &segue_hook()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}

// Same pattern as `segue_hook`: while it is empty the file dialog is used, otherwise its returned
// path takes the place of the user's choice.
std::function<QString(QWidget *)> &choose_image_hook()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

wm_UserMgr *user()
{
    return wm_UserMgr::shared_mgr();
}

const QString k_change_phone = QStringLiteral("WM_CHANGE_PHONE_NOTIFICATION");

} // namespace

// ---- avatar view ---------------------------------------------------------------------------

wm_AvatarView::wm_AvatarView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
}

// A null image is accepted; painting then falls back to the default avatar.
void wm_AvatarView::set_image(const QImage &image)
{
    m_image = image;
    update();
}

void wm_AvatarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    // The clip stays on for everything drawn afterwards, so both the picture and the hover band
    // are cut to the circle.
    p.setClipPath(circle);
    const QImage image = m_image.isNull() ? wm_Colors::load_image(QStringLiteral("default_avatar")) : m_image;
    p.drawImage(QRectF(rect()), image);
    // The edit hint needs a delegate as well as the pointer, because without a delegate a click
    // does nothing.
    if (m_hover && m_delegate) {
        // The band covers the bottom third: in a 60 by 60 view it starts at y 40 and is 20 high.
        // The gradient runs upwards, from black at alpha 153 of 255 on the lower edge to fully
        // transparent at the top of the band.
        const QRectF band(0, height() * 2.0 / 3, width(), height() / 3.0);
        QLinearGradient g(band.bottomLeft(), band.topLeft());
        g.setColorAt(0, QColor(0, 0, 0, 153));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(band, g);
        p.setPen(Qt::white);
        p.setFont(wm_system_font(12));
        p.drawText(band.adjusted(0, 0, 0, -3), Qt::AlignCenter, wm_localized(QStringLiteral("edit_avatar")));
    }
}

void wm_AvatarView::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void wm_AvatarView::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

void wm_AvatarView::mouseReleaseEvent(QMouseEvent *event)
{
    // The click counts on release, and only inside the view, so dragging off the avatar before
    // letting go cancels it. The test uses the bounding square, so the corners outside the circle
    // react too.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        if (auto *d = m_delegate.get())
            d->avatar_view_clicked(this);
}

// ---- account pane -------------------------------------------------------------------------------

void wm_SettingsAccountViewController::set_segue_hook(std::function<bool(const QString &)> hook)
{
    // Passing an empty function removes the hook and restores the normal dialogs.
    segue_hook() = std::move(hook);
}

void wm_SettingsAccountViewController::set_choose_image_hook(std::function<QString(QWidget *)> hook)
{
    choose_image_hook() = std::move(hook);
}

wm_SettingsAccountViewController::wm_SettingsAccountViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
}

// Creates every control before `update_phone_number`, since that may call `_place_controls`, which
// uses nearly all of them without a null check.
void wm_SettingsAccountViewController::_view_did_load()
{
    m_avatar_view = new wm_AvatarView(this);
    m_avatar_view->set_image(user()->avatar());
    m_avatar_view->set_action_delegate(this);

    m_name_label = new wm_Label(this);
    m_name_label->setFont(wm_system_font(18));
    m_name_label->setString(user()->name());
    m_name_label->sizeToFit();
    if (m_name_label->width() > 250)
        m_name_label->resize(250, m_name_label->height());

    // Makes a push button owned by the pane and connects its click to the given member function.
    auto push = [this](const QString &title, auto action) {
        auto *b = new QPushButton(title, this);
        b->adjustSize();
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    const bool email = user()->is_email_login();
    m_editname_btn = push(wm_localized(email ? QStringLiteral("modify_name") : QStringLiteral("editname")),
                          &wm_SettingsAccountViewController::editname);
    m_editname_btn->setObjectName(QStringLiteral("editname"));
    m_editpassword_btn = push(wm_localized(QStringLiteral("modify_password")) + QStringLiteral("..."),
                              &wm_SettingsAccountViewController::edit_password);
    // Only e-mail accounts see the password button. For the others it is hidden but still exists,
    // so the width and layout code can treat it like the rest.
    m_editpassword_btn->setVisible(email);
    auto line = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setFont(wm_system_font(12));
        l->adjustSize();
        return l;
    };
    m_prompt_label = line(wm_localized(QStringLiteral("account_for_export")));
    static const QString kinds[] = {QStringLiteral("login_type_wechat"), QStringLiteral("login_type_apple"),
                                    QStringLiteral("login_type_email"), QStringLiteral("login_type_google")};
    const bool tests[] = {user()->is_wechat_login(), user()->is_apple_login(), user()->is_email_login(),
                          user()->is_google_login()};
    // Walks the two parallel arrays, whose order must match, and stops at the first login type
    // that applies. When none does, `m_login_type_label` stays null, which is why the theme and
    // layout code test it.
    for (int i = 0; i < 4; ++i)
        if (tests[i]) {
            m_login_type_label = line(QStringLiteral("%1 %2").arg(wm_localized(QStringLiteral("login_type")),
                                                                  wm_localized(kinds[i])));
            break;
        }
    m_logout_btn = push(wm_localized(QStringLiteral("logout")), &wm_SettingsAccountViewController::logout);
    m_more_btn = make_link_button(QStringLiteral("more"), 13, accent_blue(), false, this);
    set_button_title(m_more_btn, wm_localized(QStringLiteral("more")) + QStringLiteral("..."), 13, accent_blue());
    m_more_btn->set_normal_color(Qt::transparent);
    m_more_btn->set_mouseover_color(Qt::transparent);
    m_more_btn->sizeToFit();
    connect(m_more_btn, &wm_Button::clicked, this, &wm_SettingsAccountViewController::more_btn_click);
    m_phone_label = line(QString());
    m_change_mobile_btn = push(wm_localized(QStringLiteral("change_phone")),
                               &wm_SettingsAccountViewController::change_mobile);

    // The four buttons share the width of the widest one, hidden ones included, plus 20. With size
    // hints of 70, 80, 95 and 110, each becomes 130 wide and 25 high. The 0,0 position is a
    // placeholder; `_place_controls` sets the real one.
    int w = 0;
    for (QPushButton *b : {m_editname_btn.data(), m_editpassword_btn.data(), m_logout_btn.data(),
                           m_change_mobile_btn.data()})
        w = std::max(w, b->sizeHint().width());
    update_phone_number();
    for (QPushButton *b : {m_editname_btn.data(), m_editpassword_btn.data(), m_logout_btn.data(),
                           m_change_mobile_btn.data()})
        b->setGeometry(0, 0, w + 20, 25);

    auto *nc = wm_NotificationCenter::shared_center();
    // Registered only once the controls exist, because the handlers use them unchecked.
    nc->add_observer(this, WM_USERNAME_CHANGED_NOTIFICATION, [this](const wm_Notification &) { username_updated(); });
    nc->add_observer(this, WM_AVATER_CHANGED_NOTIFICATION, [this](const wm_Notification &) { avatar_updated(); });
    nc->add_observer(this, k_change_phone, [this](const wm_Notification &) { update_phone_number(); });
    _theme_changed();
}

void wm_SettingsAccountViewController::_theme_changed()
{
    // Before `_view_did_load` has run there is nothing to colour; the name label stands for the
    // whole set.
    if (!m_name_label)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    m_name_label->setTextColor(c->text());
    for (QLabel *l : {m_prompt_label.data(), m_phone_label.data()})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c->text().name()));
    if (m_login_type_label)
        m_login_type_label->setStyleSheet(QStringLiteral("color: %1;").arg(c->gray_text().name()));
}

void wm_SettingsAccountViewController::_place_controls()
{
    if (!m_avatar_view)
        return;
    const int W = width(), H = height();
    m_avatar_view->setGeometry(30, 35, 60, 60);
    const int nh = m_name_label->height(), ph = m_prompt_label->height();
    // Centres the name, a gap of 2 and the prompt line against the 60-high avatar that starts at y
    // 35, then lifts the name by 5. With heights 22 and 15 the sum is 35 + 10.5, rounded to 46, so
    // the name lands at y 41.
    m_name_label->move(100, int(std::lround(35 + (60 - nh - ph - 2) / 2.0)) - 5);
    m_prompt_label->move(25, 110);
    // Without a login type line the phone row sits at y 140. With one, and a prompt height of 15,
    // that line is at 135 and the phone row at 165.
    int phone_y = 110 + 30;
    if (m_login_type_label) {
        m_login_type_label->move(25, 110 + ph + 10);
        phone_y = m_login_type_label->y() + 30;
    }
    m_phone_label->move(25, phone_y);
    auto right = [W](QWidget *b) { return W - b->width() - 20; };
    m_editname_btn->move(right(m_editname_btn), m_name_label->y());
    m_editpassword_btn->move(right(m_editpassword_btn), m_editname_btn->y() + m_editname_btn->height() + 10);
    m_change_mobile_btn->move(right(m_change_mobile_btn), phone_y);
    m_logout_btn->move(right(m_logout_btn), H - m_logout_btn->height() - 15);
    m_more_btn->move(30, H - m_more_btn->height() - 20);
}

// Shows the phone row only while a mobile number is bound. The early return can skip the layout,
// as no other control's position depends on that row.
void wm_SettingsAccountViewController::update_phone_number()
{
    if (!user()->bind_mobile()) {
        m_phone_label->hide();
        m_change_mobile_btn->hide();
        return;
    }
    m_phone_label->show();
    m_change_mobile_btn->show();
    m_phone_label->setText(
        QStringLiteral("%1: %2").arg(wm_localized(QStringLiteral("phone_title")), mask_mobile(user()->mobile())));
    // No layout manages this label, so it must be resized to the new text or a longer one would be
    // cut off.
    m_phone_label->adjustSize();
    _place_controls();
}

void wm_SettingsAccountViewController::username_updated()
{
    m_name_label->setString(user()->name());
    m_name_label->sizeToFit();
    // The name starts at x 100, so the cap ends it at x 350 at the latest and keeps a long name
    // from growing towards the buttons on the right.
    if (m_name_label->width() > 250)
        m_name_label->resize(250, m_name_label->height());
    _place_controls();
}

void wm_SettingsAccountViewController::avatar_updated()
{
    m_avatar_view->set_image(user()->avatar());
    _place_controls();
}

// Opens the dialog for an identifier. The hook comes first, and returning true means it has dealt
// with the request. Name and password dialogs are built here; other identifiers, such as
// "change_phone" and "confirm", are looked up in `dialog_factory`, and an unknown one does
// nothing.
void wm_SettingsAccountViewController::perform_segue(const QString &identifier)
{
    if (segue_hook() && segue_hook()(identifier))
        return;
    QWidget *dialog = nullptr;
    if (identifier == QLatin1String("edit_name")) {
        auto *input = new wm_InputTextViewController(window());
        input->set_action_delegate(this);
        input->set_init_parent_rect(QRectF(window()->frameGeometry()));
        input->set_prompt(wm_localized(QStringLiteral("name")));
        input->set_def_value(user()->name());
        dialog = input;
    } else if (identifier == QLatin1String("edit_password")) {
        dialog = new wm_EditPasswordViewController(window());
    } else if (auto open = wm_account::dialog_factory(identifier)) {
        // Windows of their own place and show themselves.
        open(window());
        return;
    }
    if (!dialog)
        return;
    // `show` returns at once, so the dialog has to free itself on closing, and a new name comes
    // back through the delegate call instead of a return value.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void wm_SettingsAccountViewController::editname()
{
    perform_segue(QStringLiteral("edit_name"));
}

void wm_SettingsAccountViewController::input_text_view_controller(wm_InputTextViewController *,
                                                                  const QString &done_with_text)
{
    // A name that is empty after cutting is dropped and the old one stays. The label changes
    // later, in `username_updated`.
    const QString name = cut_name(done_with_text);
    if (name.isEmpty())
        return;
    user()->update_name(name);
}

void wm_SettingsAccountViewController::edit_password()
{
    // The index follows the order of the button list, so 0 is "ok". The guarded pointer covers the
    // pane being destroyed before the answer comes.
    alert(this, QMessageBox::Critical, QStringLiteral("edit_password_msg"),
          {QStringLiteral("ok"), QStringLiteral("cancel")}, [self = QPointer(this)](int index) {
              if (self && index == 0)
                  self->perform_segue(QStringLiteral("edit_password"));
          });
}

void wm_SettingsAccountViewController::change_mobile()
{
    perform_segue(QStringLiteral("change_phone"));
}

void wm_SettingsAccountViewController::logout()
{
    wm_DBSync *db = wm_DBSync::shared_db().get();
    // Three kinds of unsent work each count as pending: new sheets, modified or too big sheets,
    // and uploads in progress. A missing list counts as no new sheets.
    const auto unsent = db->get_unsynced_new_sheets();
    const bool pending = (unsent && !unsent->isEmpty()) || db->get_unsynced_modified_or_toobig_sheets_count() > 0
                         || db->has_uploading_sheets();
    // The pane clears nothing itself; it posts the notification with `clean_data` set and leaves
    // the rest to the observers. The lambda is copied into the alert's handler, and if the pane is
    // gone by then it still posts, with a null sender.
    auto post = [self = QPointer(this)] {
        wm_NotificationCenter::shared_center()->post(QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION"), self,
                                                     {{QStringLiteral("clean_data"), true}});
    };
    if (!pending) {
        post();
        return;
    }
    alert(this, QMessageBox::Critical, QStringLiteral("exit_account_warn"),
          {QStringLiteral("logout"), QStringLiteral("cancel")}, [post](int index) {
              if (index == 0)
                  post();
          });
}

void wm_SettingsAccountViewController::more_btn_click()
{
    auto *menu = new QMenu(this);
    QAction *item = menu->addAction(wm_localized(QStringLiteral("delete_account")) + QStringLiteral("..."));
    connect(item, &QAction::triggered, this, &wm_SettingsAccountViewController::logout_click);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Each click builds a new menu, which also becomes the pane's right-click menu. Without
    // dropping the earlier connection, a right-click after the second click would pop up two
    // menus.
    disconnect(this, &QWidget::customContextMenuRequested, nullptr, nullptr);
    connect(this, &QWidget::customContextMenuRequested, this,
            [menu, this](const QPoint &pos) { menu->popup(mapToGlobal(pos)); });
    menu->popup(QCursor::pos() + QPoint(0, 10));
}

// Leads to account deletion, not to `logout`: agreeing here only opens the "confirm" dialog, and
// nothing is deleted at this step.
void wm_SettingsAccountViewController::logout_click()
{
    auto *box = alert(this, QMessageBox::Critical, QStringLiteral("delete_account_title"),
                      {QStringLiteral("ok"), QStringLiteral("cancel")}, [self = QPointer(this)](int index) {
                          if (self && index == 0)
                              self->perform_segue(QStringLiteral("confirm"));
                      });
    box->setInformativeText(wm_localized(QStringLiteral("delete_account_msg")));
}

// Crops the picture to a square and shrinks it to 150 by 150 at most; smaller ones are not
// enlarged. A null picture, or one that cannot be cropped, gives a null image.
QImage wm_SettingsAccountViewController::avatar_from(const QImage &picture)
{
    if (picture.isNull())
        return QImage();
    QImage square = wm_ImageUtils::clip_image_to_square(picture);
    if (square.isNull())
        return QImage();
    // The side is measured in logical units: 400 pixels at ratio 2 make 200 and are scaled down,
    // while 240 pixels at ratio 2 make 120 and are kept.
    const double side = square.width() / square.devicePixelRatio();
    if (side > 150)
        square = wm_ImageUtils::resize_image(square, QSizeF(150, 150));
    return square;
}

// Returns false, leaving the avatar unchanged, for an empty path, a path that is not a file, or a
// file that cannot be read as an image. True means the picture was handed to the user manager; the
// view itself is refreshed by `avatar_updated`.
bool wm_SettingsAccountViewController::set_avatar_file(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    // Applies the orientation stored in the file, without which many camera photos would appear
    // turned on their side.
    reader.setAutoTransform(true);
    const QImage avatar = avatar_from(reader.read());
    if (avatar.isNull())
        return false;
    user()->update_avatar(avatar);
    return true;
}

void wm_SettingsAccountViewController::avatar_view_clicked(wm_AvatarView *)
{
    // Deferred so that the modal file dialog does not run its event loop inside the avatar's mouse
    // release handler; the pane may be gone by the time this runs.
    wm_Dispatch::main_async([self = QPointer(this)] {
        if (!self)
            return;
        QString path;
        if (choose_image_hook()) {
            path = choose_image_hook()(self);
        } else {
            // The filter lists whatever formats Qt can read in this installation, giving a string
            // like "Images (*.jpg *.png)".
            QStringList patterns;
            for (const QByteArray &f : QImageReader::supportedImageFormats())
                patterns << QStringLiteral("*.") + QString::fromLatin1(f);
            path = QFileDialog::getOpenFileName(self->window(), QString(), QString(),
                                                QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
        }
        // Cancelling the dialog gives an empty path, which `set_avatar_file` refuses.
        self->set_avatar_file(path);
    });
}
