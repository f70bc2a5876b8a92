/*
 * Decodes, reshapes, recolours and writes images, and draws QR codes, with no state kept between
 * calls. Files are read through load(); the shaping functions hand back a QImage, null for
 * failure, and the file-writing functions end in write_image(), which replaces the target in one
 * step. Sizes in points become whole pixels through pixels(), and padding and resizing give
 * results with a pixel ratio of 1, where one point is one pixel.
 */
#include "store/wm_image_utils.h"

#include "platform/wm_attributed_string.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>

#include <qrencode.h>

#include <cmath>

namespace {

// Negative sides count as 0, and a side of 0 yields a null image. The fill is needed because a new
// QImage holds uninitialised pixels.
QImage new_canvas(int w, int h)
{
    QImage img(std::max(w, 0), std::max(h, 0), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

int pixels(double points)
{
    // The small allowance absorbs floating-point noise: 24.0000000001 stays 24, while 24.2 becomes
    // 25, so no part of a point is cut off.
    return int(std::ceil(points - 1e-9));
}

// Half away from zero.
int round_half_away(double v)
{
    return int(std::lround(v));
}

QImage load(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata, so a photo taken sideways comes out
    // upright; a file that cannot be decoded gives a null image.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

wm_ImageUtils *wm_ImageUtils::shared_imageutils()
{
    static wm_ImageUtils instance;
    return &instance;
}

QImage wm_ImageUtils::create_transparent_image_with_size(const QSizeF &size)
{
    return new_canvas(pixels(size.width()), pixels(size.height()));
}

// A 40 by 40 pixel image of ratio 2 measures 20 by 20 points; with padding 5 it is scaled onto a
// 25 by 20 canvas, 5 points from the left, at ratio 1.
QImage wm_ImageUtils::add_left_padding_for_image(const QImage &image, double padding_size)
{
    if (image.isNull())
        return QImage();
    const QSizeF pts = image.deviceIndependentSize();
    QImage out = new_canvas(pixels(pts.width() + padding_size), pixels(pts.height()));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(padding_size, 0), pts), image);
    return out;
}

QImage wm_ImageUtils::add_top_padding_for_image(const QImage &image, double padding_size)
{
    if (image.isNull())
        return QImage();
    const QSizeF pts = image.deviceIndependentSize();
    QImage out = new_canvas(pixels(pts.width()), pixels(pts.height() + padding_size));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(0, padding_size), pts), image);
    return out;
}

QImage wm_ImageUtils::change_image_color(const QImage &image, const QColor &color)
{
    if (image.isNull() || !color.isValid())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn weighs the colour by the alpha already there: opaque red over a half-transparent
    // pixel gives half-transparent red, and empty pixels stay empty.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

// Lays the runs out in a QTextDocument as wide as the image, so long lines wrap, then paints the
// document. Text covered by no run is not drawn.
QImage wm_ImageUtils::create_image_with_text(const wm_AttributedString &text, const QSizeF &size,
                                             const QColor &bg_color, double top_offs)
{
    QImage out = new_canvas(pixels(size.width()), pixels(size.height()));
    out.fill(bg_color.isValid() ? bg_color : QColor(Qt::transparent));
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setTextWidth(size.width());
    QTextCursor cursor(&doc);
    for (const wm_AttributedString::Run &run : text.runs()) {
        QTextCharFormat fmt;
        const QVariant font = run.attrs.value(WM_ATTR_FONT);
        if (font.canConvert<QFont>())
            fmt.setFont(font.value<QFont>());
        const QVariant fg = run.attrs.value(WM_ATTR_FOREGROUND);
        if (fg.canConvert<QColor>())
            fmt.setForeground(fg.value<QColor>());
        QString part = text.string().mid(run.start, run.length);
        part.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
        cursor.insertText(part, fmt);
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the translation, so the clip stays on the image area while the text moves down by
    // top_offs.
    p.setClipRect(QRectF(QPointF(0, 0), size));
    p.translate(0, top_offs);
    doc.documentLayout()->draw(&p, QAbstractTextDocumentLayout::PaintContext());
    return out;
}

QImage wm_ImageUtils::clip_image_to_square(const QImage &image)
{
    if (image.isNull())
        return QImage();
    const QSizeF pts = image.deviceIndependentSize();
    if (pts.width() == pts.height())
        return image;
    const double dpr = image.devicePixelRatio();
    // For 101 by 60 points s is 60 and the left offset is 20.5 rounded to 21; at ratio 2 the
    // copied pixels are 120 by 120 from x = 42, then scaled down to 60 by 60.
    const int s = round_half_away(std::min(pts.width(), pts.height()));
    QRectF src;
    if (pts.height() > pts.width())
        src = QRectF(0, round_half_away((pts.height() - pts.width()) / 2), s, s);
    else
        src = QRectF(round_half_away((pts.width() - pts.height()) / 2), 0, s, s);
    // The source rectangle is in points; the image's pixels are dpr times that.
    const QRect px(int(src.x() * dpr), int(src.y() * dpr), int(s * dpr), int(s * dpr));
    QImage out = image.copy(px);
    if (dpr != 1.0)
        out = out.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // copy() carries the ratio over; without the reset a ratio-2 result would count as half its
    // size in points.
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage wm_ImageUtils::resize_image(const QImage &image, const QSizeF &new_size)
{
    if (image.isNull())
        return QImage();
    // Fractions are cut, not rounded: 99.9 gives 99, and 0.5 gives 0, which is refused with a null
    // image.
    const int w = int(new_size.width()), h = int(new_size.height());
    if (w <= 0 || h <= 0)
        return QImage();
    QImage out = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage wm_ImageUtils::clip_image(const QImage &image, qint64 new_pixel_height)
{
    if (image.isNull())
        return QImage();
    if (new_pixel_height >= image.height())
        return image;
    // copy() keeps the pixel ratio, so the point height shrinks in step.
    return image.copy(0, 0, image.width(), int(std::max<qint64>(new_pixel_height, 0)));
}

QImage wm_ImageUtils::updown_and_mirror_flip_image(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QImage();
    return image.mirrored(true, true);
}

QImage wm_ImageUtils::rotate_image(const QImage &image)
{
    if (image.isNull())
        return QImage();
    // With y growing downwards a positive angle turns clockwise.
    return image.transformed(QTransform().rotate(90));
}

bool wm_ImageUtils::write_image(const QImage &image, const QString &dest, const char *format, int quality)
{
    if (image.isNull() || dest.isEmpty())
        return false;
    QImage out = image;
    if (qstrcmp(format, "jpg") == 0 && out.hasAlphaChannel()) {
        // JPEG has no alpha: see-through parts become white, not black.
        QImage flat(out.size(), QImage::Format_RGB32);
        flat.setDevicePixelRatio(out.devicePixelRatio());
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(QPointF(0, 0), out);
        p.end();
        out = flat;
    }
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure on the way
    // leaves an existing dest as it was.
    QSaveFile file(dest);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(out)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool wm_ImageUtils::convert_image_to_png(const QImage &image, const QString &dest)
{
    return write_image(image, dest, "png", -1);
}

bool wm_ImageUtils::convert_imagefile_to_png(const QString &src, const QString &dest)
{
    const QImage image = load(src);
    return !image.isNull() && convert_image_to_png(image, dest);
}

// The quality is clamped, then rounded, as 0.29 * 100 comes out just under 29 and a plain cast
// would give 28.
bool wm_ImageUtils::resize_image_to_jpg(const QImage &image, const QString &dest, const QSizeF &size,
                                        double q)
{
    const QImage resized = resize_image(image, size);
    return !resized.isNull() &&
           write_image(resized, dest, "jpg", int(std::lround(std::clamp(q, 0.0, 1.0) * 100)));
}

bool wm_ImageUtils::resize_image_to_png(const QImage &image, const QString &dest, const QSizeF &size)
{
    const QImage resized = resize_image(image, size);
    return !resized.isNull() && convert_image_to_png(resized, dest);
}

bool wm_ImageUtils::resize_imagefile_to_jpg(const QString &src, const QString &dest, const QSizeF &size,
                                            double q)
{
    const QImage image = load(src);
    return !image.isNull() && resize_image_to_jpg(image, dest, size, q);
}

// Crops to the centred square first, so the final square scaling distorts nothing; a width of 0 or
// less ends in false through resize_image().
bool wm_ImageUtils::crop_resize_image_to_jpg(const QString &src, const QString &dest, qint64 width, double q)
{
    const QImage image = load(src);
    if (image.isNull())
        return false;
    return resize_image_to_jpg(clip_image_to_square(image), dest, QSizeF(width, width), q);
}

QImage wm_ImageUtils::generate_original_qr_image(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits; it returns null when the text
    // cannot be encoded, for example because it is too long.
    QRcode *code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_L);
    if (!code)
        return QImage();
    // A symbol of 21 modules gives a 23 by 23 image; the loops shift each module by the quiet
    // zone.
    const int n = code->width, quiet = 1;
    QImage out(n + 2 * quiet, n + 2 * quiet, QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                out.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
    QRcode_free(code);
    return out;
}

QImage wm_ImageUtils::create_qr_image_with_message(const QString &text, const QSizeF &size,
                                                   const QColor &background_color,
                                                   const QColor &foreground_color)
{
    const QImage code = generate_original_qr_image(text);
    const int w = pixels(size.width()), h = pixels(size.height());
    if (code.isNull() || w <= 0 || h <= 0)
        return QImage();
    // Colours go on at one pixel per module, before scaling, so the loop stays small. A 23-module
    // code scaled to 230 pixels then gives 10 pixels a module.
    QImage coloured(code.size(), QImage::Format_ARGB32);
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            coloured.setPixelColor(x, y, qGray(code.pixel(x, y)) < 128 ? foreground_color : background_color);
    // Nearest-neighbour keeps the module edges sharp for scanners.
    return coloured.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QSize wm_ImageUtils::get_image_size(const QImage &image)
{
    return image.isNull() ? QSize(0, 0) : image.size();
}

QSize wm_ImageUtils::get_imagefile_size(const QString &path)
{
    QImageReader reader(path);
    // Formats that can tell the size from the header avoid a full decode; the others fall back to
    // load().
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        return size;
    return get_image_size(load(path));
}

QString wm_ImageUtils::get_image_type(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Eight bytes cover the longest signature tested, the PNG one; a shorter file just matches
    // fewer tests.
    const QByteArray b = file.read(8);
    if (b.startsWith("GIF"))
        return QStringLiteral("gif");
    if (b.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (b.startsWith(QByteArray::fromHex("89504E470D0A1A0A")))
        return QStringLiteral("png");
    if (b.startsWith("BM"))
        return QStringLiteral("bmp");
    // RIFF names the container only, so the answer does not tell which kind of media is inside.
    if (b.startsWith("RIFF"))
        return QStringLiteral("riff");
    return QString();
}
