#pragma once

#include "editor/wm_font_selector.h"
#include "preferences/wm_settings_single_tab_view_controller.h"

#include <QPointer>

#include <array>

#include <QFontDialog>
class QLineEdit;
class QPushButton;
class wm_Label;
class wm_Stepper;

// The text styles pane ("gen"): the editor font, then one row per number
// that shapes how sheets render: line height, paragraph spacing, line width
// (with its unit), first-line indent and the sizes of headings 1 to 3, text
// and tables. Each row is a caption, a value field and a stepper; the
// stepper writes the setting at every step, the field when its editing ends
// (Return, focus elsewhere) or when the pane is released, after clamping the
// typed number to what the setting allows. Rows follow the settings' change
// notifications, so the pane always shows the value in force, whoever set
// it. Nothing here follows the account: need_sync_settings stays NO.
class wm_SettingsStylesViewController : public wm_SettingsSingleTabViewController, public wm_FontSelectorDelegate
{
    Q_OBJECT
public:
    // The rows, in their order on the pane.
    enum Row { LineHeight, ParaSpacing, LineWidth, FirstlineIndent, Heading1, Heading2, Heading3, NormalText, Table };
    static constexpr int k_row_count = 9;

    explicit wm_SettingsStylesViewController(QWidget *parent = nullptr);
    ~wm_SettingsStylesViewController() override;

    void font_selector_select_font(const QString &fontname) override;
    void font_selector_custom_font() override;
    // A family chosen in the font dialog.
    void change_font(const QFont &font);

    // Shows the stored value in a row's stepper and field.
    void apply(Row row);
    // Reads, clamps and stores the number typed into a row's field.
    void commit(Row row);
    // A stepper step of a row.
    void stepper_changed(Row row);
    void reset();
    void check_changed() override;

    // "%.1f" without a trailing ".0": 2.0 gives "2", 1.6 "1.6".
    static QString float_to_string(double value);

    wm_FontSelector *font_selector() const { return m_font_selector; }
    QLineEdit *value_field(Row row) const { return m_rows[row].value; }
    wm_Stepper *stepper(Row row) const { return m_rows[row].updown; }
    wm_Label *caption(Row row) const { return m_rows[row].label; }
    wm_Label *linewidth_char() const { return m_linewidth_char; }
    QPushButton *reset_button() const { return m_reset_btn; }
    QFontDialog *font_panel() const { return m_font_panel; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    struct RowControls
    {
        wm_Label *label = nullptr;
        QLineEdit *value = nullptr;
        wm_Stepper *updown = nullptr;
    };

    wm_Label *m_font_label = nullptr;
    wm_FontSelector *m_font_selector = nullptr;
    std::array<RowControls, k_row_count> m_rows;
    wm_Label *m_linewidth_char = nullptr;
    QPushButton *m_reset_btn = nullptr;
    QPointer<QFontDialog> m_font_panel;
};
