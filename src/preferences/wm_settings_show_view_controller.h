#pragma once

#include "preferences/wm_settings_single_tab_view_controller.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_selector.h"

#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class wm_Label;
class wm_Stepper;

// The display and export options pane ("adv"), a two-column form: six
// display check boxes, the group shown at start, how images show and how
// added images are stored, the pairing of quotes and brackets, three export
// check boxes, the export footer (edited in the kit's one-line dialog) and
// the reading speed. Every control writes its setting at once. The footer,
// the reading speed and the image size follow the account: a change of any
// of them makes need_sync_settings YES for the rest of the pane's life, so
// closing the window asks for one settings upload.
//
// The selectors, the export check boxes, the footer and the reading speed
// follow the settings' notifications; the display check boxes and the
// pairing box show the value of the moment the pane loaded (nothing else
// changes them while the window is open).
class wm_SettingsShowViewController : public wm_SettingsSingleTabViewController,
                                      public wm_SelectorDelegate,
                                      public wm_InputTextViewControllerDelegate
{
    Q_OBJECT
public:
    // Longest footer line on the pane; a longer one is cut off at its end.
    static constexpr int k_footer_width = 215;

    explicit wm_SettingsShowViewController(QWidget *parent = nullptr);
    ~wm_SettingsShowViewController() override;

    bool need_sync_settings() const override { return m_settings_need_sync; }
    void check_changed() override;

    void selector(wm_Selector *selector, qint64 select_item) override;
    void input_text_view_controller(wm_InputTextViewController *ctrl, const QString &done_with_text) override;

    // Opens the footer dialog (the "edit" segue).
    void editfooter();
    void update_export_footer();
    void apply_reading_speed();
    // The reading-speed field's editing ended.
    void commit_reading_speed();
    void reset_readingspeed();

    QCheckBox *check_box(const QString &name) const;
    wm_Selector *startup_folder() const { return m_startup_folder; }
    wm_Selector *show_image_size() const { return m_show_image_size; }
    wm_Selector *image_type() const { return m_image_type; }
    wm_Label *export_footer_text() const { return m_export_footer_text; }
    QPushButton *editfooter_btn() const { return m_editfooter_btn; }
    QLineEdit *reading_value() const { return m_reading_value; }
    wm_Stepper *reading_updown() const { return m_reading_updown; }
    QPushButton *reset_readingspeed_btn() const { return m_reset_readingspeed_btn; }
    // The footer dialog while it is open.
    wm_InputTextViewController *footer_dialog() const { return m_footer_dialog; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    QList<wm_Label *> labels() const;

    wm_Label *m_show_intro_label = nullptr;
    QCheckBox *m_show_fav_btn = nullptr;
    QCheckBox *m_show_intro_btn = nullptr;
    QCheckBox *m_show_mindmap_btn = nullptr;
    QCheckBox *m_show_table_btn = nullptr;
    QCheckBox *m_show_card_btn = nullptr;
    QCheckBox *m_show_insight_btn = nullptr;
    wm_Label *m_on_startup_label = nullptr;
    wm_Label *m_startup_folder_label = nullptr;
    wm_Selector *m_startup_folder = nullptr;
    wm_Label *m_image_label = nullptr;
    wm_Label *m_show_image_size_label = nullptr;
    wm_Selector *m_show_image_size = nullptr;
    wm_Label *m_image_type_label = nullptr;
    wm_Selector *m_image_type = nullptr;
    wm_Label *m_auto_label = nullptr;
    QCheckBox *m_auto_pair_btn = nullptr;
    wm_Label *m_export_multiple_to_single_label = nullptr;
    QCheckBox *m_export_multiple_to_single_btn = nullptr;
    QCheckBox *m_export_ignore_empty_lines_btn = nullptr;
    wm_Label *m_export_avatar_label = nullptr;
    QCheckBox *m_export_avatar_btn = nullptr;
    wm_Label *m_export_footer_label = nullptr;
    wm_Label *m_export_footer_text = nullptr;
    QPushButton *m_editfooter_btn = nullptr;
    wm_Label *m_reading_speed_label = nullptr;
    QLineEdit *m_reading_value = nullptr;
    wm_Stepper *m_reading_updown = nullptr;
    wm_Label *m_reading_unit_label = nullptr;
    QPushButton *m_reset_readingspeed_btn = nullptr;
    QPointer<wm_InputTextViewController> m_footer_dialog;
    bool m_settings_need_sync = false;
};
