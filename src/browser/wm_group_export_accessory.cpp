/*
 * Builds a small options panel with an optional scope picker and an optional merge check box, both
 * starting from the stored options, which are only read here. The controls are created first, as
 * layout_accessory_view() relies on their measured sizes.
 */
#include "browser/wm_group_export_accessory.h"

#include "platform/wm_localized.h"
#include "store/wm_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <algorithm>

wm_GroupExportAccessory::wm_GroupExportAccessory(bool show_scope, bool show_merge, QWidget *parent)
    : wm_View(parent), m_show_scope(show_scope), m_show_merge(show_merge)
{
    setObjectName(QStringLiteral("accessory_view"));
    // The 39 extra for two rows equals the step between them, from 25 to 64.
    setFixedSize(k_width, show_scope && show_merge ? 113 : 74);
    auto *options = wm_Options::shared_options();
    if (show_scope) {
        auto *label = new QLabel(wm_localized(QStringLiteral("export_scope_label")), this);
        label->setObjectName(QStringLiteral("scope_label"));
        label->setFont(wm_system_font(14));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->adjustSize();
        m_scope_label = label;
        // A longer translation widens the label column beyond 70 and narrows the popup by the same
        // amount.
        m_label_should_width = std::max(70, label->width());
        auto *popup = new QComboBox(this);
        popup->setObjectName(QStringLiteral("scope_popup"));
        popup->addItem(wm_localized(QStringLiteral("only_cur_folders")));
        popup->addItem(wm_localized(QStringLiteral("including_subfolders")));
        // The stored number is the item index; clamping makes a stray 5 select 1 and a -1 select
        // 0.
        popup->setCurrentIndex(int(std::clamp<qint64>(options->export_group_scope(), 0, 1)));
        popup->adjustSize();
        m_scope_popup = popup;
    }
    if (show_merge) {
        auto *check = new QCheckBox(wm_localized(QStringLiteral("export_group_to_single")), this);
        check->setObjectName(QStringLiteral("export_group_to_single_btn"));
        check->setChecked(options->export_multiple_to_single());
        check->adjustSize();
        m_export_group_to_single_btn = check;
    }
    layout_accessory_view();
}

void wm_GroupExportAccessory::layout_accessory_view()
{
    const int w = k_width - 40;
    if (m_show_scope && m_scope_popup && m_scope_label) {
        const int label_w = m_label_should_width;
        const int popup_h = m_scope_popup->sizeHint().height();
        // Left margin 20, the label, then a gap of 10: a label of 70 puts the popup at 100. Its
        // width makes it end 20 before the right edge.
        m_scope_popup->setGeometry(label_w + 30, 25, w - label_w - 10, popup_h);
        const int label_h = m_scope_label->sizeHint().height();
        m_scope_label->setGeometry(20, m_scope_popup->y() + (popup_h - label_h) / 2, label_w, 24);
    }
    // The check box moves up to the first row when there is no scope picker.
    if (m_show_merge && m_export_group_to_single_btn)
        m_export_group_to_single_btn->setGeometry(20, m_show_scope ? 64 : 25, m_export_group_to_single_btn->width(),
                                                  24);
}
