#pragma once

#include "ui/themes/wm_color_derived.h"

// Summer Rain: a light theme; answers as wm_ColorLight except where it overrides.
class wm_ColorSummerRain : public wm_ColorLight
{
public:
    WM_DERIVED_THEME_MEMBERS
};
