#pragma once

#include "ui/themes/wm_color_derived.h"

// Deep Sea: a light theme; answers as wm_ColorLight except where it overrides.
class wm_ColorDeepSea : public wm_ColorLight
{
public:
    WM_DERIVED_THEME_MEMBERS
};
