/*
 * Gives the root answers a theme falls back on for whatever it does not override, and the helpers
 * its colours are built from. The accent travels from accent() through the virtual
 * system_control_color() into accent_scaled(), so overriding the middle step changes the scaled
 * roles too. An invalid QColor means "no colour" and is tested for before a colour is altered.
 */
#include "ui/themes/wm_color.h"

#include "ui/themes/wm_system_appearance.h"

#include <algorithm>

wm_Color::~wm_Color() = default;

QString wm_Color::key() const
{
    return QString();
}

QString wm_Color::preview_image() const
{
    return QString();
}

bool wm_Color::is_dark() const
{
    return false;
}

bool wm_Color::is_light() const
{
    return false;
}

// The alphas are written by hand, unlike the roles below: a name added to WM_THEME_ALPHAS needs a
// definition here too, or linking fails.
double wm_Color::cloud_alpha() const { return 1.0; }
double wm_Color::fav_alpha() const { return 1.0; }
double wm_Color::editor_mindmap_button_alpha() const { return 0.3; }
double wm_Color::editor_mindmap_button_hover_alpha() const { return 0.6; }
// The table button dims like the mind-map button unless a theme says otherwise.
double wm_Color::editor_table_button_alpha() const { return editor_mindmap_button_alpha(); }
double wm_Color::editor_table_button_hover_alpha() const { return editor_mindmap_button_hover_alpha(); }
double wm_Color::mindmap_style_button_alpha() const { return 1.0; }
double wm_Color::mindmap_style_button_selected_alpha() const { return 1.0; }
double wm_Color::mindmap_zoom_button_alpha() const { return 0.6; }
double wm_Color::mindmap_ai_button_alpha() const { return 1.0; }

#define WM_DEFINE_NO_ROLE(name)                                                                                  \
    QColor wm_Color::name() const { return QColor(); }
WM_THEME_ROLES(WM_DEFINE_NO_ROLE)
#undef WM_DEFINE_NO_ROLE

QColor wm_Color::insight_selected_row_background(bool) const
{
    return QColor();
}

QColor wm_Color::insight_selected_row_text(bool) const
{
    return QColor();
}

bool wm_Color::insight_selected_row_icon_white(bool) const
{
    return false;
}

bool wm_Color::insight_icon_white() const
{
    return false;
}

void wm_Color::system_control_color(double &red, double &green, double &blue, double factor) const
{
    const QColor c = accent();
    if (!c.isValid())
        return;
    const QColor rgb = c.toRgb();
    // Only the upper end is clamped: a component of 200 gives 170 at factor 0.85 and 255, not 300,
    // at 1.5.
    red = std::min(255.0, rgb.redF() * 255.0 * factor);
    green = std::min(255.0, rgb.greenF() * 255.0 * factor);
    blue = std::min(255.0, rgb.blueF() * 255.0 * factor);
}

// Bits above the lowest 24 are masked off, so opacity comes from alpha alone; 0x273446 yields red
// 39 / 255, about 0.153.
QColor wm_Color::rgb(quint32 hex, double alpha)
{
    QColor c;
    c.setRgbF(float(((hex >> 16) & 0xFF) / 255.0), float(((hex >> 8) & 0xFF) / 255.0), float((hex & 0xFF) / 255.0),
              float(alpha));
    return c;
}

QColor wm_Color::white(double w, double alpha)
{
    QColor c;
    c.setRgbF(float(w), float(w), float(w), float(alpha));
    return c;
}

QColor wm_Color::clear()
{
    return QColor(0, 0, 0, 0);
}

QColor wm_Color::accent()
{
    return wm_SystemAppearance::shared()->accent_color();
}

QColor wm_Color::accent_scaled(double factor) const
{
    // Without an accent colour the scaled roles fall back to the usual blue
    // selection colour rather than black.
    double r = 0.0, g = 122.0 * factor, b = std::min(255.0, 255.0 * factor);
    // The call leaves the three presets alone when there is no valid accent; at factor 0.85 they
    // stay 0, 103.7 and 216.75.
    system_control_color(r, g, b, factor);
    QColor c;
    c.setRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), 1.0f);
    return c;
}

QColor wm_Color::with_alpha(QColor c, double alpha)
{
    // The old opacity is replaced, not multiplied: a colour at 0.6 given 0.8 ends at 0.8.
    if (c.isValid())
        c.setAlphaF(float(alpha));
    return c;
}
