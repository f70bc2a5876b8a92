#pragma once

#include "ui/themes/wm_color_derived.h"

// Ayu Light: a light theme; answers as wm_ColorLight except where it overrides.
class wm_ColorAyuLight : public wm_ColorLight
{
public:
    WM_DERIVED_THEME_MEMBERS

    bool insight_selected_row_icon_white(bool mouse) const override;
};
