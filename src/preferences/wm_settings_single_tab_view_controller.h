#pragma once

#include "ui/controls/wm_base_view.h"

#include <QSize>

class QCheckBox;
class QLineEdit;
class wm_Label;
class wm_Stepper;

// Base of every preferences pane, giving all of them one life cycle:
// _view_did_load builds the controls once (the window calls view_did_load
// before the pane is first shown), _theme_changed re-colours them after the
// base painted the theme's window background, _place_controls lays them out at
// the first size that is not empty and at every size change after (a mere
// move places nothing), and the window asks need_sync_settings when it closes
// to learn whether a setting that follows the account changed.
//
// Panes show what the settings store holds and write through its setters at
// once; the only thing a pane may hold is text typed into a value field and
// not yet committed, which check_changed commits: the window calls it when it
// closes and every pane that has fields calls it again when it is destroyed.
//
// Value fields read their number the way users expect of a number field: the
// leading numeral of the text in the C locale, 0 when there is none
// (leading_number, leading_integer).
class wm_SettingsSingleTabViewController : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_SettingsSingleTabViewController(QWidget *parent = nullptr);
    ~wm_SettingsSingleTabViewController() override;

    // Builds the pane (once).
    void view_did_load();
    bool is_view_loaded() const { return m_loaded; }
    void theme_changed();
    // Lays the controls out again (after their content changed).
    void place_controls();
    virtual bool need_sync_settings() const { return false; }
    virtual void check_changed() {}

    // "1.5x" reads 1.5, "  -2" -2, "abc" 0, "1e2" 100.
    static double leading_number(const QString &text);
    // The whole part of the leading numeral: "2.9" reads 2; beyond the range
    // of 64 bits it stops at the nearest end.
    static qint64 leading_integer(const QString &text);

protected:
    virtual void _view_did_load() {}
    virtual void _theme_changed() {}
    virtual void _place_controls() {}

    // Shared control makers: each control is a child of the pane, named by
    // name (its field name without "m_") when one is given.
    // A caption: text in the 14-point system font, sized to fit.
    wm_Label *add_label(const QString &text, const QString &name = QString());
    // A one-line value field in the 14-point system font.
    QLineEdit *add_value_field(const QString &name, const QString &placeholder);
    wm_Stepper *add_stepper(const QString &name, double minimum, double maximum, double increment);
    QCheckBox *add_check_box(const QString &name, const QString &title, bool on);
    // Positions a field of 50 x 23 at (x, y) with its stepper of 19 x 27
    // 2 points to its right and 2 points higher; answers the field's bottom.
    static int place_value_row(QLineEdit *field, wm_Stepper *stepper, int x, int y);
    // Moves label so that it ends 2 points left of right_edge and is
    // centred vertically on the row [top, top + height).
    static void place_caption(wm_Label *label, int right_edge, int top, int height);

    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_loaded = false;
    QSize m_prior_size;
};
