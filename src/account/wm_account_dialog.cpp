/*
 * Supplies the parts from which password dialogs are assembled and keeps them in member lists and
 * pointers, so that later passes can reach them. Construction neither places nor colours the
 * controls: place_buttons and theme_changed do that when called, and they affect just the controls
 * that exist by then. The ok button and Return in a field both lead to save. Escape, the cancel
 * button and closing the window all lead to cancel, which takes effect once.
 */
#include "account/wm_account_dialog.h"

#include "account/wm_account_kit.h"
#include "account/wm_secure_textfield_cell.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

wm_AccountDialog::wm_AccountDialog(QWidget *parent, const QSize &size) : QDialog(parent)
{
    setFixedSize(size);
    setAutoFillBackground(true);
    m_loading_view = new wm_Spinner(this);
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

wm_AccountDialog::~wm_AccountDialog()
{
    // The observer's lambda holds a bare this, so it has to be removed before the object is gone.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

wm_SecureTextfieldCell *wm_AccountDialog::add_field(const QString &placeholder_key)
{
    wm_SecureTextfieldCell *f = wm_account::make_secure_field(placeholder_key, this);
    f->setFont(wm_system_font(14));
    // The filter lets eventFilter see Return before the field handles it.
    f->installEventFilter(this);
    connect(f, &QLineEdit::textChanged, this, [this, f] { text_changed(f); });
    m_fields << f;
    return f;
}

QLabel *wm_AccountDialog::add_line(const QString &key, bool red)
{
    QLabel *l = wm_account::make_error_line(key, this);
    (red ? m_red_lines : m_gray_lines) << l;
    // make_error_line hands its label over hidden, so gray hints are shown here while red errors
    // wait for a caller to show them.
    if (!red)
        l->show();
    return l;
}

void wm_AccountDialog::add_buttons(const QString &ok_key, const QString &cancel_key)
{
    auto make = [this](const QString &key) {
        auto *b = new QPushButton(wm_localized(key), this);
        b->setObjectName(key);
        b->adjustSize();
        b->resize(b->sizeHint().width() + 20, 25);
        // An auto-default button takes over Return while it has the focus; with this off, Return
        // stays with the ok button.
        b->setAutoDefault(false);
        return b;
    };
    m_btn_ok = make(ok_key);
    m_btn_ok->setDefault(true);
    connect(m_btn_ok, &QPushButton::clicked, this, [this] { save(); });
    m_btn_cancel = make(cancel_key);
    connect(m_btn_cancel, &QPushButton::clicked, this, [this] { cancel(); });
}

void wm_AccountDialog::place_buttons()
{
    // add_buttons creates both buttons together, so this test covers cancel too. In a 400 by 300
    // dialog an 80 wide ok lands at x 400 - 18 - 80 = 302 and y 300 - 25 - 15 = 260, and a 70 wide
    // cancel at x 302 - 10 - 70 = 222.
    if (!m_btn_ok)
        return;
    const int x = int(std::lround(width() - 18 - m_btn_ok->width()));
    const int y = int(std::lround(height() - m_btn_ok->height() - 15));
    m_btn_ok->move(x, y);
    m_btn_cancel->move(x - 10 - m_btn_cancel->width(), y);
}

void wm_AccountDialog::place_spinner()
{
    const QSize s = m_loading_view->sizeHint();
    m_loading_view->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

bool wm_AccountDialog::loading() const
{
    return m_loading_view && m_loading_view->spinning();
}

void wm_AccountDialog::show_loading_view(bool show)
{
    place_spinner();
    if (show)
        m_loading_view->start();
    else
        m_loading_view->stop();
}

void wm_AccountDialog::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c->window_background());
    pal.setColor(QPalette::WindowText, c->text());
    setPalette(pal);
    // The entries are QPointers and turn null when a control is deleted, hence the tests in these
    // loops.
    for (const auto &l : m_gray_lines)
        if (l)
            l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c->gray_text().name()));
    for (const auto &l : m_red_lines)
        if (l)
            l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c->red_text().name()));
    for (const auto &f : m_fields)
        if (f)
            f->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 4px; }")
                                 .arg(c->editor_background().name(), c->editor_text().name(),
                                      c->gray_text().name()));
}

void wm_AccountDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The dialog opens over the main window, whose library pane has the
    // dialog's own fill: without an edge of its own, the part over that pane
    // looked unpainted wherever the desktop draws no frame around it.
    QPainter p(this);
    QColor edge = wm_Colors::shared_color()->text();
    edge.setAlphaF(0.25f);
    p.setPen(edge);
    // A one-pixel outline extends one pixel beyond the rectangle's width and height; without the
    // adjustment the right and bottom edges would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool wm_AccountDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter)
            && m_fields.contains(QPointer<wm_SecureTextfieldCell>(qobject_cast<wm_SecureTextfieldCell *>(watched)))) {
            // Consuming the key keeps the dialog from also clicking its default button, which
            // would run save a second time.
            save();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void wm_AccountDialog::cancel()
{
    if (m_cancelled)
        return;
    // Set before the fields are cleared: clear() on a filled field emits textChanged and so calls
    // text_changed, where cancelled() must already answer true.
    m_cancelled = true;
    for (const auto &f : m_fields)
        if (f)
            f->clear();
    if (m_btn_ok)
        m_btn_ok->setDefault(false);
    done(QDialog::Rejected);
    hide();
}

void wm_AccountDialog::closeEvent(QCloseEvent *event)
{
    cancel();
    event->accept();
}
