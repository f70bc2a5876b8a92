#pragma once

#include "ui/themes/wm_color_derived.h"

// Nord: a dark theme; answers as wm_ColorDark except where it overrides.
class wm_ColorNord : public wm_ColorDark
{
public:
    WM_DERIVED_THEME_MEMBERS
    WM_DERIVED_DARK_THEME_MEMBERS

    QColor insight_selected_row_text(bool mouse) const override;
};
