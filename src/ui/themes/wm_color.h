#pragma once

#include "ui/themes/wm_color_roles.h"

#include <QColor>
#include <QString>

// Base of the ten themes: a theme's identity, its alphas and every colour role
// of the interface (the lists in wm_color_roles.h). Every answer is built anew
// on each call from constants, from other roles of the same object (virtual,
// so a derived theme's override is followed) or from the desktop's accent
// colour. The base answers an invalid QColor for every role, NO for the flags
// and the default alphas.
//
// Screens never ask a theme object directly: they ask wm_Colors, which forwards
// to the current theme.
class wm_Color
{
public:
    wm_Color() = default;
    virtual ~wm_Color();
    wm_Color(const wm_Color &) = delete;
    wm_Color &operator=(const wm_Color &) = delete;

    // Identity: the registry key ("solarized_dark"), the preview image's asset
    // name ("theme_…"), dark or light. Base: null texts and NO.
    virtual QString key() const;
    virtual QString preview_image() const;
    virtual bool is_dark() const;
    virtual bool is_light() const;

    // Alphas (base: 1, 1, 0.3, 0.6, = mind-map button, = mind-map hover, 1, 1,
    // 0.6, 1 in list order).
#define WM_DECLARE_ALPHA(name) virtual double name() const;
    WM_THEME_ALPHAS(WM_DECLARE_ALPHA)
#undef WM_DECLARE_ALPHA

    // Colour roles.
#define WM_DECLARE_ROLE(name) virtual QColor name() const;
    WM_THEME_ROLES(WM_DECLARE_ROLE)
#undef WM_DECLARE_ROLE

    // Command popup: mouse is true while the selected row follows the mouse
    // pointer, false for a keyboard or click selection.
    virtual QColor insight_selected_row_background(bool mouse) const;
    virtual QColor insight_selected_row_text(bool mouse) const;
    virtual bool insight_selected_row_icon_white(bool mouse) const;
    virtual bool insight_icon_white() const;

    // The desktop accent colour scaled by factor: writes min(255, c * 255 *
    // factor) for each component into red, green and blue (0..255). Writes
    // nothing when there is no accent colour.
    virtual void system_control_color(double &red, double &green, double &blue, double factor) const;

    // Helpers for building answers.
    // #RRGGBB with an opacity; components are the hex values / 255 exactly.
    static QColor rgb(quint32 hex, double alpha = 1.0);
    // A grey of brightness w (0..1) and opacity a.
    static QColor white(double w, double alpha = 1.0);
    static QColor clear();
    // The desktop's accent colour (the system palette's highlight).
    static QColor accent();
    // The accent scaled by factor, opaque (system_control_color).
    QColor accent_scaled(double factor) const;
    // c with its opacity replaced.
    static QColor with_alpha(QColor c, double alpha);
};

// Declares an override of every colour role (the complete themes).
#define WM_DECLARE_ROLE_OVERRIDE(name) QColor name() const override;

// One-line role and alpha definitions for the theme tables.
#define WM_ROLE(cls, name, expr)                                                                                 \
    QColor cls::name() const { return expr; }
#define WM_ALPHA(cls, name, value)                                                                               \
    double cls::name() const { return value; }
