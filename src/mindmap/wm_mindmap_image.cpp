/*
 * Turns a laid-out map into a bitmap and writes it as a JPEG. render takes the map's size from the
 * view, adds the footer band, lets ratio_for choose the pixel density for the sum, and has the
 * view paint itself into the image. save_jpeg takes the finished image. render does not call fits,
 * so a caller has to ask it first.
 */
#include "mindmap/wm_mindmap_image.h"

#include "mindmap/wm_mindmap_view.h"
#include "store/wm_file_path_utils.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace wm_MindMapImage {

bool fits(QSizeF s)
{
    return s.width() <= kMaxSide && s.height() <= kMaxSide;
}

double ratio_for(QSizeF s, double screen_ratio)
{
    const double r = std::max(1.0, screen_ratio);
    // The density counts twice, once for each side: 6000 by 5000 points at density 2 would be 120
    // million pixels, over the limit, so the ratio drops to 1, while 5000 by 5000 gives exactly
    // 100 million and keeps 2.
    return s.width() * s.height() * r * r > kMaxPixelsAtDensity ? 1.0 : r;
}

QString proposed_name(const QString &title)
{
    // A title that ends like a file name ("notes.md") loses that ending.
    QString base = title;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot that opens or ends the name is kept, and so is one with a space somewhere after it:
    // ".plan" and "1. Intro" lose nothing here.
    if (dot > base.lastIndexOf(QLatin1Char('/')) + 1 && dot < base.size() - 1 &&
        !base.mid(dot + 1).contains(QLatin1Char(' ')))
        base.truncate(dot);
    return wm_FilePathUtils::get_valid_filename(base) + QStringLiteral(".jpeg");
}

namespace {

QFont footer_font()
{
    const QStringList families = QFontDatabase::families();
    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const char *f : {"SF Pro", "PingFang SC", "Helvetica Neue"})
        if (families.contains(QLatin1String(f))) {
            family = QLatin1String(f);
            break;
        }
    QFont font(family);
    font.setPixelSize(18);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QImage render(wm_MindMapView *view, const QString &footer, double screen_ratio)
{
    const QSizeF size = view->map_size();
    const double band = footer.isEmpty() ? 0 : kFooterBand;
    const QSizeF full(size.width(), size.height() + band);
    const double ratio = ratio_for(full, screen_ratio);
    QImage image(QSize(int(std::ceil(full.width() * ratio)), int(std::ceil(full.height() * ratio))),
                 QImage::Format_RGB32);
    // Set before the painter opens, so that everything below is drawn in points whatever the
    // density.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    view->paint_map(p, QRectF(QPointF(0, 0), size));
    if (!footer.isEmpty()) {
        p.fillRect(QRectF(0, size.height(), full.width(), band), Qt::white);
        const double W = full.width(), H = full.height();
        const QFont font = footer_font();
        const QFontMetricsF fm(font);
        double label_w = std::ceil(fm.horizontalAdvance(footer));
        // Logo 33, gap 5, then the text. A row that would leave less than 120 points on each side
        // is cut: with W 600 and a label of 400, the row of 438 becomes 360 and the label 322, to
        // which elidedText then fits the text.
        double row = 33 + 5 + label_w;
        if (row > W - 240) {
            row = std::max(0.0, W - 240);
            label_w = std::max(0.0, row - 38);
        }
        const QRectF logo(std::round((W - row) / 2), H - 63, 33, 33);
        const double label_h = std::ceil(fm.height());
        const QRectF label(logo.x() + 38, logo.y() + std::round((33 - label_h) / 2), label_w, label_h);
        p.setOpacity(0.5);
        QImage mark = wm_Colors::load_image(QStringLiteral("poweredby"));
        if (mark.isNull())
            mark = wm_Colors::shared_color()->about_logo();
        if (!mark.isNull())
            p.drawImage(logo, mark);
        p.setFont(font);
        p.setPen(QColor(135, 135, 135));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(footer, Qt::ElideRight, label_w));
        p.setOpacity(1);
    }
    return image;
}

bool save_jpeg(const QImage &image, const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(100);
    if (!writer.write(image)) {
        *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    // Until here the data is in a temporary file; commit moves it to path, and a late write error
    // can still show up at this point.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace wm_MindMapImage
