#pragma once

#include "ui/themes/wm_color_derived.h"

// Solarized Dark: a dark theme; answers as wm_ColorDark except where it overrides.
class wm_ColorSolarizedDark : public wm_ColorDark
{
public:
    WM_DERIVED_THEME_MEMBERS
    WM_DERIVED_DARK_THEME_MEMBERS
};
