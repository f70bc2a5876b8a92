#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

class wm_MindMapView;

// The map saved as a picture: every branch open, scale 1, on white, with
// the user's export footer and a small logo in a band at the bottom.
namespace wm_MindMapImage {

// Larger maps are refused: their bitmaps would not fit in memory.
constexpr double kMaxSide = 30000;
// Above this many pixels the picture is drawn at one pixel a point, not at
// the screen's density.
constexpr double kMaxPixelsAtDensity = 100e6;
constexpr double kFooterBand = 35;

bool fits(QSizeF map_size);
// The device pixel ratio for a picture of that size (footer band
// included) on a screen of the given density.
double ratio_for(QSizeF size_with_footer, double screen_ratio);
// The title as a file name, with the extension "jpeg".
QString proposed_name(const QString &title);
// The map view's picture with the footer text (none when empty).
QImage render(wm_MindMapView *view, const QString &footer, double screen_ratio);
// Writes the picture as JPEG of the highest quality; the file is replaced
// only once the whole new one is written. On failure, error says why.
bool save_jpeg(const QImage &image, const QString &path, QString *error);

} // namespace wm_MindMapImage
