/*
 * Lets the user choose the editor font and edit the numbers that shape the text, with one table
 * describing every numeric row and shared code working on it by row index. A typed number is read,
 * clamped and stored by commit, while a stepper's value is stored directly. The store's
 * notifications lead back to apply, which refreshes the stepper and the field, so the settings
 * store stays the single source of what is shown. Text still being typed is the only state the
 * rows hold on their own, and check_changed stores it before the pane goes away.
 */
#include "preferences/wm_settings_styles_view_controller.h"

#include "format/wm_markdown_renderer.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_stepper.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

using Row = wm_SettingsStylesViewController::Row;

wm_Options *options()
{
    return wm_Options::shared_options();
}

// One decimal, halves away from zero.
double one_decimal(double v)
{
    // 1.25 becomes 12.5, rounds to 13 and gives 1.3. Dividing last yields the same double as
    // reading "1.3" from a field, which the exact comparison in check_changed relies on.
    return std::round(v * 10) / 10;
}

// Shared by the five font size rows, which read whole numbers: an empty field reads 0 and gives
// 14, 22 stays 22 and 45 gives 30.
double clamp_sizes(double v)
{
    return v < 15 ? 14 : v > 30 ? 30 : v;
}

// What each row edits: its caption key, the field name stem of its controls,
// the stepper's range, the placeholder, whether it is a decimal number, the
// setting, its notification and how a typed number is clamped before it is
// stored.
struct RowSpec
{
    const char *key;
    const char *name;
    // These bound the stepper only; typed numbers go through clamp, so a changed range has to be
    // changed in both places.
    double minimum, maximum, increment;
    const char *placeholder;
    // Chooses both how the field is read and how it is written: with one decimal, or as a whole
    // number.
    bool decimal;
    // Getter and setter deal in double for every row, so whole-number settings are converted
    // inside their table entries. The entries capture nothing, which is what lets them be plain
    // function pointers.
    double (*get)();
    void (*set)(double);
    // Held by address, so filling the table does not depend on the notification strings being
    // initialised before it.
    const QString *notification;
    double (*clamp)(double typed);
};

// The entries must stand in the order of the Row enum, because a Row value is used directly as the
// index here and in m_rows.
const RowSpec k_rows[wm_SettingsStylesViewController::k_row_count] = {
    {"line_height", "lineheight", 1.2, 4, 0.1, "1.6", true, [] { return options()->line_height(); },
     [](double v) { options()->set_line_height(v); }, &WM_OPTIONS_LINEHEIGHT_NOTIFICATION,
     [](double v) {
         // Rounding comes before the bounds: 1.26 becomes 1.3, 4.04 becomes 4, and text without a
         // number reads 0 and ends at 1.2.
         v = one_decimal(v);
         return v < 1.2 ? 1.2 : v > 4 ? 4.0 : v;
     }},
    {"para_spacing", "paraspacing", 0, 2, 0.1, "0", true, [] { return options()->para_spacing(); },
     [](double v) { options()->set_para_spacing(v); }, &WM_OPTIONS_PARASPACING_NOTIFICATION,
     [](double v) {
         // After rounding, the test below 0.05 catches zero and all negatives. It also turns the
         // negative zero that -0.04 rounds to into a plain 0, so the field cannot show "-0".
         v = one_decimal(v);
         return v < 0.05 ? 0.0 : v > 2 ? 2.0 : v;
     }},
    {"line_width", "linewidth", 20, 200, 1, "64", false, [] { return double(options()->line_width()); },
     [](double v) { options()->set_line_width(qint64(v)); }, &WM_OPTIONS_LINEWIDTH_NOTIFICATION,
     [](double v) { return v <= 20 ? 20.0 : v > 200 ? 200.0 : v; }},
    {"firstline_indent", "firstlineindent", 0, 15, 1, "0", false,
     [] { return double(options()->firstline_indent()); }, [](double v) { options()->set_firstline_indent(qint64(v)); },
     &WM_OPTIONS_INDENT_NOTIFICATION, [](double v) { return v < 1 ? 0.0 : v > 15 ? 15.0 : v; }},
    {"heading1", "heading1", 14, 30, 1, "18", false, [] { return options()->font_size_heading1(); },
     [](double v) { options()->set_font_size_heading1(v); }, &WM_OPTIONS_HEADING1_NOTIFICATION, clamp_sizes},
    {"heading2", "heading2", 14, 30, 1, "18", false, [] { return options()->font_size_heading2(); },
     [](double v) { options()->set_font_size_heading2(v); }, &WM_OPTIONS_HEADING2_NOTIFICATION, clamp_sizes},
    {"heading3", "heading3", 14, 30, 1, "18", false, [] { return options()->font_size_heading3(); },
     [](double v) { options()->set_font_size_heading3(v); }, &WM_OPTIONS_HEADING3_NOTIFICATION, clamp_sizes},
    {"normal_text", "normaltext", 14, 30, 1, "18", false, [] { return options()->font_size_normal(); },
     [](double v) { options()->set_font_size_normal(v); }, &WM_OPTIONS_NORMALTEXT_NOTIFICATION, clamp_sizes},
    {"table_text", "table", 14, 30, 1, "18", false, [] { return options()->font_size_table(); },
     [](double v) { options()->set_font_size_table(v); }, &WM_OPTIONS_TABLE_NOTIFICATION, clamp_sizes},
};

// The upright face of normal weight of a family ("Regular", "Book"); of
// several, the one with the shortest name, so "Book" before "Condensed".
QString regular_face(const QString &family)
{
    // Stays empty when the family has no upright face of normal weight. Among names of equal
    // length the first one listed is kept.
    QString face;
    for (const QString &style : QFontDatabase::styles(family))
        if (!QFontDatabase::italic(family, style) && QFontDatabase::weight(family, style) == QFont::Normal &&
            (face.isEmpty() || style.size() < face.size()))
            face = style;
    return face;
}

// The number a field holds, as its row reads it.
double field_number(const RowSpec &spec, const QLineEdit *field)
{
    // "18.7" in a font size row reads 18, while "1.65" in the line height row is still 1.65 here
    // and is rounded only by the row's clamp.
    return spec.decimal ? wm_SettingsSingleTabViewController::leading_number(field->text())
                        : double(wm_SettingsSingleTabViewController::leading_integer(field->text()));
}

} // namespace

wm_SettingsStylesViewController::wm_SettingsStylesViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
}

wm_SettingsStylesViewController::~wm_SettingsStylesViewController()
{
    // The fields are child widgets that the base class destroys later, so their text can still be
    // read here, and the notifications caused by storing it still find a complete pane.
    check_changed();
    // The dialog belongs to the window and would outlive the pane. The guarded pointer is already
    // null if the user closed it, as it deletes itself on closing.
    if (m_font_panel)
        m_font_panel->close();
}

void wm_SettingsStylesViewController::_view_did_load()
{
    m_font_label = add_label(wm_localized(QStringLiteral("font")) + QLatin1Char(':'), QStringLiteral("font_label"));
    m_font_selector = new wm_FontSelector(this);
    m_font_selector->set_action_delegate(this);

    auto *nc = wm_NotificationCenter::shared_center();
    for (int i = 0; i < k_row_count; ++i) {
        const RowSpec &spec = k_rows[i];
        const QString stem = QString::fromLatin1(spec.name);
        RowControls &row = m_rows[i];
        row.label = add_label(wm_localized(QString::fromLatin1(spec.key)) + QLatin1Char(':'), stem + QStringLiteral("_label"));
        row.value = add_value_field(stem + QStringLiteral("_value"), QString::fromLatin1(spec.placeholder));
        row.updown = add_stepper(stem + QStringLiteral("_updown"), spec.minimum, spec.maximum, spec.increment);
        // The handlers below capture this copy by value; the loop variable will have moved on by
        // the time they run.
        const Row r = Row(i);
        connect(row.updown, &wm_Stepper::value_changed, this, [this, r] { stepper_changed(r); });
        // Fires on Return and when the field loses focus, but not when apply sets the text, so
        // refreshing a field never commits it.
        connect(row.value, &QLineEdit::editingFinished, this, [this, r] { commit(r); });
        if (r == LineWidth)
            m_linewidth_char = add_label(QStringLiteral("(%1)").arg(wm_localized(QStringLiteral("characters"))),
                                         QStringLiteral("linewidth_char"));
        apply(r);
        // Each row listens only to its own setting, so a change made elsewhere leaves half-typed
        // text in the other rows alone.
        nc->add_observer(this, *spec.notification, [this, r](const wm_Notification &) { apply(r); });
    }

    m_reset_btn = new QPushButton(wm_localized(QStringLiteral("reset_settings")), this);
    m_reset_btn->setObjectName(QStringLiteral("reset_btn"));
    m_reset_btn->resize(m_reset_btn->sizeHint().width() + 20, 25);
    connect(m_reset_btn, &QPushButton::clicked, this, &wm_SettingsStylesViewController::reset);
}

void wm_SettingsStylesViewController::_theme_changed()
{
    // Null until _view_did_load has run; without this test the loop would use rows that have no
    // controls.
    if (!m_font_selector)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    m_font_selector->theme_changed();
    m_font_label->setTextColor(c->text());
    for (RowControls &row : m_rows) {
        row.label->setTextColor(c->text());
        // Starting from the field's present palette keeps the roles that are not set here.
        QPalette pal = row.value->palette();
        pal.setColor(QPalette::Base, c->editor_background());
        pal.setColor(QPalette::Text, c->editor_text());
        pal.setColor(QPalette::PlaceholderText, c->gray_text());
        row.value->setPalette(pal);
        row.updown->update();
    }
    m_linewidth_char->setTextColor(c->gray_text());
}

void wm_SettingsStylesViewController::_place_controls()
{
    if (!m_font_selector)
        return;
    // The captions end at this column and the controls start just right of it. A pane 660 wide
    // gives 300, so captions end at 298 and fields begin at 302.
    const int x0 = int(std::lround(width() / 2.2));
    const int x = x0 + 2;
    m_font_selector->move(x, 35);
    // The selector is laid out before its height is read, since the font caption and the first row
    // are placed from it.
    m_font_selector->place_controls();
    place_caption(m_font_label, x0, m_font_selector->y(), m_font_selector->height());

    int y = m_font_selector->y() + m_font_selector->height() + 30;
    for (int i = 0; i < k_row_count; ++i) {
        RowControls &row = m_rows[i];
        const int bottom = place_value_row(row.value, row.updown, x, y);
        place_caption(row.label, x0, y, row.value->height());
        // The unit stands 5 points right of the stepper, centred on the field. With fields at 302
        // it starts at 302 + 50 + 2 + 19 + 5 = 378.
        if (i == LineWidth)
            m_linewidth_char->move(row.updown->x() + row.updown->width() + 5,
                                   y + int(std::lround((row.value->height() - m_linewidth_char->height()) / 2.0)));
        // Fields are 23 high, so rows follow each other every 33 points; the wider gap of 20 after
        // the first-line indent sets the font sizes apart.
        y = bottom + (i == FirstlineIndent ? 20 : 10);
    }
    m_reset_btn->move(width() - 20 - m_reset_btn->width(), height() - 15 - m_reset_btn->height());
}

QString wm_SettingsStylesViewController::float_to_string(double value)
{
    // asprintf always writes a point as the decimal sign, whatever the user's locale, which is the
    // form leading_number reads back.
    QString s = QString::asprintf("%.1f", value);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    return s;
}

void wm_SettingsStylesViewController::apply(Row row)
{
    const RowSpec &spec = k_rows[row];
    RowControls &c = m_rows[row];
    // The row has no controls before _view_did_load reaches it.
    if (!c.value)
        return;
    // The stepper is set first and the field is written from it, so the two cannot show different
    // numbers.
    c.updown->set_value(spec.get());
    c.value->setText(spec.decimal ? float_to_string(c.updown->value()) : QString::number(c.updown->integer_value()));
}

void wm_SettingsStylesViewController::commit(Row row)
{
    const RowSpec &spec = k_rows[row];
    RowControls &c = m_rows[row];
    if (!c.value)
        return;
    // Typing 45 for a heading stores 30, and the field then shows 30. Text without a number counts
    // as 0, so "abc" as line width stores 20.
    spec.set(spec.clamp(field_number(spec, c.value)));
    // Equal to the stored value the store announces nothing: the field still
    // must not keep text that is not in force.
    apply(row);
}

// Stores the value without clamping, since the stepper was given the row's range. The field is not
// touched here: it follows through the setting's notification.
void wm_SettingsStylesViewController::stepper_changed(Row row)
{
    const RowSpec &spec = k_rows[row];
    const wm_Stepper *s = m_rows[row].updown;
    spec.set(spec.decimal ? s->value() : double(s->integer_value()));
}

void wm_SettingsStylesViewController::check_changed()
{
    for (int i = 0; i < k_row_count; ++i) {
        const RowControls &c = m_rows[i];
        // Compares the number as typed, before clamping, so untouched fields write nothing. With
        // 30 stored, "30pt" is left alone, while "45" is committed and stored as 30 again, which
        // corrects the text.
        if (c.value && field_number(k_rows[i], c.value) != k_rows[i].get())
            commit(Row(i));
    }
}

// Calls the setters directly, without the clamps, so each number here has to lie within its row's
// range. The rows refresh through the notifications.
void wm_SettingsStylesViewController::reset()
{
    wm_Options *o = options();
    o->set_font_name(QString());
    o->set_font_size_heading1(22);
    o->set_font_size_heading2(21);
    o->set_font_size_heading3(20);
    o->set_font_size_normal(20);
    o->set_font_size_table(20);
    o->set_line_height(1.6);
    o->set_para_spacing(0);
    o->set_line_width(64);
    o->set_firstline_indent(0);
}

void wm_SettingsStylesViewController::font_selector_select_font(const QString &fontname)
{
    options()->set_font_name(fontname);
}

void wm_SettingsStylesViewController::font_selector_custom_font()
{
    // Made on first use and again after each closing, because a closed dialog deletes itself and
    // sets the pointer to null.
    if (!m_font_panel) {
        // Qt's own dialog: the desktop's would not let the family be read
        // back the same way everywhere.
        m_font_panel = new QFontDialog(window());
        m_font_panel->setObjectName(QStringLiteral("font_panel"));
        m_font_panel->setOption(QFontDialog::DontUseNativeDialog);
        m_font_panel->setAttribute(Qt::WA_DeleteOnClose);
        // Emitted only when the dialog is accepted, so cancelling leaves the font setting as it
        // was.
        connect(m_font_panel, &QFontDialog::fontSelected, this, &wm_SettingsStylesViewController::change_font);
    }
    // The editor's body font by family and size, on the family's regular
    // face whatever face the renderer resolved: without a face named, the
    // dialog shows the first face it lists, an oblique one for some families.
    QFont body(wm_MarkdownRenderer::shared_renderer()->normal_font().family());
    body.setPointSizeF(options()->font_size_normal());
    const QString face = regular_face(body.family());
    // Without a suitable face no style is named, and the dialog settles on one for the family
    // itself.
    if (!face.isEmpty())
        body.setStyleName(face);
    m_font_panel->setCurrentFont(body);
    // The dialog does not block, and its answer comes through the signal. If it is already open,
    // raising and activating bring that same dialog to the front.
    m_font_panel->show();
    m_font_panel->raise();
    m_font_panel->activateWindow();
}

void wm_SettingsStylesViewController::change_font(const QFont &font)
{
    // The dialog lists every family the application loaded, also the one
    // that hides Markdown syntax: written in it, every character vanishes.
    if (font.family() == wm_MarkdownRenderer::hidden_font_family())
        return;
    // Only the family is stored. A size or style picked in the dialog is dropped, since the sizes
    // have their own rows.
    options()->set_font_name(font.family());
}
