#pragma once

#include "ui/controls/wm_view.h"

class QCheckBox;
class QComboBox;
class QLabel;

// The options below the folder of a group export, shared by every export of
// groups (the file formats and the long images): the scope row ("only the
// chosen groups" or "including their sub-groups", at the stored scope) when
// shown, and the check box that merges each group into one file, at the
// stored setting. 400 points wide; 113 high with both rows, 74 with one.
// Its owner connects the controls: they store nothing themselves.
class wm_GroupExportAccessory : public wm_View
{
    Q_OBJECT
public:
    static constexpr int k_width = 400;

    wm_GroupExportAccessory(bool show_scope, bool show_merge, QWidget *parent = nullptr);

    QLabel *scope_label() const { return m_scope_label; }
    QComboBox *scope_popup() const { return m_scope_popup; }
    QCheckBox *export_group_to_single_btn() const { return m_export_group_to_single_btn; }
    void layout_accessory_view();

private:
    bool m_show_scope;
    bool m_show_merge;
    QLabel *m_scope_label = nullptr;
    QComboBox *m_scope_popup = nullptr;
    QCheckBox *m_export_group_to_single_btn = nullptr;
    int m_label_should_width = 70;
};
