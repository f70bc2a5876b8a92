#pragma once

#include "ui/themes/wm_color.h"

// The complete light theme: answers every role itself; the light-family themes
// derive from it and override where they differ.
class wm_ColorLight : public wm_Color
{
public:
    QString key() const override;
    QString preview_image() const override;
    bool is_dark() const override;
    bool is_light() const override;

    double cloud_alpha() const override;
    double fav_alpha() const override;
    double mindmap_style_button_alpha() const override;
    double mindmap_ai_button_alpha() const override;

    WM_THEME_ROLES(WM_DECLARE_ROLE_OVERRIDE)

    QColor insight_selected_row_background(bool mouse) const override;
    QColor insight_selected_row_text(bool mouse) const override;
    bool insight_selected_row_icon_white(bool mouse) const override;
    bool insight_icon_white() const override;
};
