/*
 * Gives settings panes a common life cycle and a small kit of controls. view_did_load builds a
 * pane once through the subclass hook _view_did_load, and layout then runs through _place_controls
 * whenever a usable new size arrives; m_loaded and m_prior_size decide when that is. The add_
 * helpers create named child controls, the place_ helpers position them, and the leading_ parsers
 * read numbers from free text without ever failing.
 */
#include "preferences/wm_settings_single_tab_view_controller.h"

#include "platform/wm_notification_center.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_stepper.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <limits>

wm_SettingsSingleTabViewController::wm_SettingsSingleTabViewController(QWidget *parent)
    : wm_BaseView(parent)
{
}

// Removes the handlers a subclass registered under this pane, which would otherwise be called on a
// deleted object.
wm_SettingsSingleTabViewController::~wm_SettingsSingleTabViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// Later calls do nothing, so the controls are not created twice. The flag is raised before the
// hook runs.
void wm_SettingsSingleTabViewController::view_did_load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_prior_size = QSize();
    _view_did_load();
    // A pane loaded while it already has its size gets no resize event to
    // place its controls by.
    if (!size().isEmpty() && !testAttribute(Qt::WA_PendingResizeEvent)) {
        // Reached only when no resize event is pending; otherwise resizeEvent does this layout.
        // Recording the size first keeps a later event of the same size from repeating it.
        m_prior_size = size();
        _place_controls();
    }
}

// Runs before loading too, so a subclass hook must cope with controls that do not exist yet.
// update() is needed because paintEvent fills the pane with a theme colour.
void wm_SettingsSingleTabViewController::theme_changed()
{
    update();
    _theme_changed();
}

// Lays out without looking at m_prior_size, for when the content changed and the size did not.
void wm_SettingsSingleTabViewController::place_controls()
{
    _place_controls();
}

void wm_SettingsSingleTabViewController::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    // Nothing to lay out in an empty frame; a size seen before needs no
    // second layout.
    if (!m_loaded || size().isEmpty() || size() == m_prior_size)
        return;
    // An empty size never gets here, so a pane that shrinks to nothing and returns to its old size
    // is not laid out again.
    m_prior_size = size();
    _place_controls();
}

void wm_SettingsSingleTabViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->window_background());
}

// ---- numbers typed into value fields ----

namespace {

// The length of the leading numeral of text from pos: digits with at most one
// decimal point, at least one digit; 0 when there is none.
qsizetype numeral_length(const QString &text, qsizetype pos, bool allow_point)
{
    // Digits are counted apart from the length, so a lone "." gives 0. "12.5.3" gives 4, stopping
    // at the second point; without allow_point it gives 2. Only the digits 0 to 9 count, not those
    // of other scripts.
    qsizetype i = pos, digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
        } else if (allow_point && c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    return digits ? i - pos : 0;
}

// Skips white space and a sign; answers the sign (+1 or -1).
int skip_sign(const QString &text, qsizetype &pos)
{
    // pos moves past what was skipped. Just one sign is taken, so in "--5" the second one stops
    // the numeral and the callers answer 0.
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    if (pos < text.size() && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+')))
        return text.at(pos++) == QLatin1Char('-') ? -1 : 1;
    return 1;
}

} // namespace

// Reads the number at the start of text and ignores the rest: "-1.5e2kg" splits into the sign,
// "1.5" and "e2", and gives -150. Without a numeral the answer is 0.
double wm_SettingsSingleTabViewController::leading_number(const QString &text)
{
    qsizetype pos = 0;
    const int sign = skip_sign(text, pos);
    const qsizetype len = numeral_length(text, pos, true);
    if (!len)
        return 0;
    QString numeral = text.mid(pos, len);
    // An exponent counts only with digits after it.
    qsizetype e = pos + len;
    if (e < text.size() && (text.at(e) == QLatin1Char('e') || text.at(e) == QLatin1Char('E'))) {
        qsizetype after = e + 1;
        if (after < text.size() && (text.at(after) == QLatin1Char('-') || text.at(after) == QLatin1Char('+')))
            ++after;
        // In "3em" no digit follows the e, so nothing is added and the result stays 3.
        if (const qsizetype exp_len = numeral_length(text, after, false))
            numeral += text.mid(e, after - e + exp_len);
    }
    bool ok = false;
    // The C locale keeps the point as decimal sign whatever the user's language. A number too
    // large for a double, such as "1e999", becomes the largest double with its sign.
    const double v = QLocale::c().toDouble(numeral, &ok);
    return ok ? sign * v : sign * std::numeric_limits<double>::max();
}

// Stops at a decimal point, so "12.7" gives 12; text without leading digits gives 0.
qint64 wm_SettingsSingleTabViewController::leading_integer(const QString &text)
{
    qsizetype pos = 0;
    const int sign = skip_sign(text, pos);
    const qsizetype len = numeral_length(text, pos, false);
    if (!len)
        return 0;
    bool ok = false;
    const qint64 v = text.mid(pos, len).toLongLong(&ok);
    // Digits too long for 64 bits end at the limit on the side of the sign, so callers can clamp
    // the result without a separate error case.
    if (!ok)
        return sign < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sign * v;
}

// ---- shared controls ----

wm_Label *wm_SettingsSingleTabViewController::add_label(const QString &text, const QString &name)
{
    // The pane owns the label. Font and text must be set before sizeToFit, which measures them; a
    // later change of text needs another sizeToFit.
    auto *label = new wm_Label(this);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setFont(wm_system_font(14));
    label->setString(text);
    label->sizeToFit();
    return label;
}

QLineEdit *wm_SettingsSingleTabViewController::add_value_field(const QString &name, const QString &placeholder)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(name);
    field->setFont(wm_system_font(14));
    field->setPlaceholderText(placeholder);
    field->resize(50, 23);
    return field;
}

wm_Stepper *wm_SettingsSingleTabViewController::add_stepper(const QString &name, double minimum, double maximum,
                                                            double increment)
{
    auto *stepper = new wm_Stepper(this);
    stepper->setObjectName(name);
    stepper->set_range(minimum, maximum);
    stepper->set_increment(increment);
    stepper->set_autorepeat(true);
    stepper->resize(19, 27);
    return stepper;
}

// The state is set before the caller can connect a signal, so creating a box never writes a
// setting.
QCheckBox *wm_SettingsSingleTabViewController::add_check_box(const QString &name, const QString &title, bool on)
{
    auto *box = new QCheckBox(title, this);
    box->setObjectName(name);
    box->setFont(wm_system_font(14));
    box->setChecked(on);
    box->adjustSize();
    return box;
}

// The stepper is 4 pixels taller than the field and starts 2 above it, so their middles line up.
// Answers the bottom of the field, not of the stepper.
int wm_SettingsSingleTabViewController::place_value_row(QLineEdit *field, wm_Stepper *stepper, int x, int y)
{
    field->setGeometry(x, y, 50, 23);
    stepper->setGeometry(x + 50 + 2, y - 2, 19, 27);
    return y + 23;
}

// Aligns to the right by the label's current width, so the label must be sized first. With
// right_edge 200 and a width of 80 it starts at 118.
void wm_SettingsSingleTabViewController::place_caption(wm_Label *label, int right_edge, int top, int height)
{
    label->move(right_edge - 2 - label->width(), top + int(std::lround((height - label->height()) / 2.0)));
}
