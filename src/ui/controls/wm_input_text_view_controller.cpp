/*
 * Asks for one line of text and hands it, trimmed, to the delegate. Showing the dialog runs
 * view_did_load, which builds the controls once, then colours and places them; later resizes and
 * theme changes only run view_did_layout and theme_changed again. save and cancel share m_closing,
 * so once one of them has begun to close the dialog the other does nothing until the next showing.
 */
#include "ui/controls/wm_input_text_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int k_width = 490;
constexpr int k_height = 140;
constexpr int k_field_height = 24;
constexpr int k_button_height = 25;
} // namespace

wm_InputTextViewController::wm_InputTextViewController(QWidget *parent)
    : QDialog(parent)
{
    resize(k_width, k_height);
}

wm_InputTextViewController::~wm_InputTextViewController()
{
    // The observer's callback captures this, so it must be gone before the dialog is.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

void wm_InputTextViewController::view_did_load()
{
    // m_base_view doubles as the mark that the controls exist, so showing the dialog again builds
    // nothing twice.
    if (m_base_view)
        return;
    resize(k_width, k_height);
    m_base_view = new wm_View(this);
    m_base_view->setGeometry(rect());
    m_base_view->set_draw_border(false);

    m_name_label = new wm_Label(m_base_view);
    m_name_label->setString(QStringLiteral("%1:").arg(m_prompt));
    m_name_label->setFont(wm_system_font(14));
    m_name_label->sizeToFit();

    m_text_field = new QLineEdit(m_base_view);
    m_text_field->setText(m_def_value);

    m_btn_ok = new QPushButton(wm_localized(QStringLiteral("save")), m_base_view);
    connect(m_btn_ok, &QPushButton::clicked, this, &wm_InputTextViewController::save);
    m_btn_ok->resize(m_btn_ok->sizeHint().width() + 20, k_button_height);
    // Return presses the default button.
    m_btn_ok->setDefault(true);

    m_btn_cancel = new QPushButton(wm_localized(QStringLiteral("cancel")), m_base_view);
    connect(m_btn_cancel, &QPushButton::clicked, this, &wm_InputTextViewController::cancel);
    // Otherwise the button would become the dialog's default while it has the focus, and Return
    // would cancel.
    m_btn_cancel->setAutoDefault(false);
    m_btn_cancel->resize(m_btn_cancel->sizeHint().width() + 20, k_button_height);

    m_text_field->setFocus();
    setFocusProxy(m_text_field);

    // The observer hears only later theme changes, so the first colours are set by hand.
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(
        this, WM_THEMECHANGED_NOTIFICATION, [this](const wm_Notification &) { theme_changed(); });
    view_did_layout();
}

void wm_InputTextViewController::view_did_layout()
{
    // Nothing to place yet; view_did_load runs the layout itself once the controls are built.
    if (!m_base_view)
        return;
    m_base_view->setGeometry(rect());
    const int w = m_base_view->width();
    const int h = m_base_view->height();
    m_name_label->move(15, 40);
    const QRect lf = m_name_label->geometry();
    // The field takes what the label leaves, ending 25 short of the right edge: in a width of 490
    // with a label 60 wide it starts at 80 and is 385 wide, ending at 465.
    m_text_field->setGeometry(lf.x() + lf.width() + 5,
                              static_cast<int>(wm_round(lf.y() + (lf.height() - k_field_height) / 2.0)),
                              w - lf.width() - 45, k_field_height);
    const int ok_x = static_cast<int>(wm_round(w - 18.0 - m_btn_ok->width()));
    const int ok_y = static_cast<int>(wm_round(h - static_cast<double>(m_btn_ok->height()) - 15));
    m_btn_ok->move(ok_x, ok_y);
    m_btn_cancel->move(static_cast<int>(wm_round(ok_x - static_cast<double>(m_btn_cancel->width()) - 10)),
                       ok_y);
}

// The controls are built before the dialog shows: children made while it is
// already showing would stay hidden.
void wm_InputTextViewController::setVisible(bool visible)
{
    if (visible) {
        view_did_load();
        // Without this, a dialog that had closed once would ignore both buttons when shown again.
        m_closing = false;
    }
    QDialog::setVisible(visible);
    if (visible)
        m_text_field->setFocus();
}

void wm_InputTextViewController::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    view_did_layout();
}

void wm_InputTextViewController::save()
{
    if (m_closing || !m_text_field)
        return;
    const QString text = m_text_field->text().trimmed();
    // The delegate gets the text while the dialog is still open; accept() comes after it.
    if (auto *d = m_delegate.get())
        d->input_text_view_controller(this, text);
    m_closing = true;
    accept();
}

void wm_InputTextViewController::cancel()
{
    if (m_closing)
        return;
    // A Return arriving while the dialog closes must not save.
    if (m_btn_ok)
        m_btn_ok->setDefault(false);
    m_closing = true;
    // The base class is named on purpose: a plain reject() would come back to cancel(), which
    // returns at once as m_closing is set, and the dialog would stay open.
    QDialog::reject();
}

void wm_InputTextViewController::reject()
{
    cancel();
}

void wm_InputTextViewController::theme_changed()
{
    if (!m_base_view)
        return;
    wm_Colors *colors = wm_Colors::shared_color();
    m_base_view->set_background_color(colors->window_background());
    m_name_label->setTextColor(colors->editor_text());
    // Starts from the field's own palette so that the other colour roles keep their values.
    QPalette pal = m_text_field->palette();
    pal.setColor(QPalette::Base, colors->editor_background());
    pal.setColor(QPalette::Text, colors->editor_text());
    m_text_field->setPalette(pal);
}
