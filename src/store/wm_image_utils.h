#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

class wm_AttributedString;

// Image operations shared by the themes, buttons, avatars, attachment
// previews and the QR sign-in. A null QImage stands for "no image"; sizes
// given in points are device-independent (size / devicePixelRatio).
class wm_ImageUtils
{
  public:
    static wm_ImageUtils *shared_imageutils();

    // Canvases, padding and recolouring
    static QImage create_transparent_image_with_size(const QSizeF &size);
    static QImage add_left_padding_for_image(const QImage &image, double padding_size);
    static QImage add_top_padding_for_image(const QImage &image, double padding_size);
    // Every pixel painted with color, the alpha kept (template icons). The
    // image itself when color is invalid.
    static QImage change_image_color(const QImage &image, const QColor &color);
    // An image of size filled with bg_color and the text drawn top_offs
    // points below its top edge.
    static QImage create_image_with_text(const wm_AttributedString &text, const QSizeF &size,
                                         const QColor &bg_color, double top_offs);

    // Cropping, resizing and turning
    // The centred square of the image; the image itself when it is square.
    static QImage clip_image_to_square(const QImage &image);
    static QImage resize_image(const QImage &image, const QSizeF &new_size);
    // The top new_pixel_height pixel rows; the image itself when it is not taller.
    static QImage clip_image(const QImage &image, qint64 new_pixel_height);
    // A half turn (mirrored left to right and upside down).
    static QImage updown_and_mirror_flip_image(const QImage &image);
    // A quarter turn clockwise.
    static QImage rotate_image(const QImage &image);

    // Writing files (atomically); true when the file was written. JPEG
    // quality q runs from 0 to 1.
    static bool convert_image_to_png(const QImage &image, const QString &dest);
    static bool convert_imagefile_to_png(const QString &src, const QString &dest);
    static bool resize_image_to_jpg(const QImage &image, const QString &dest, const QSizeF &size, double q);
    static bool resize_image_to_png(const QImage &image, const QString &dest, const QSizeF &size);
    static bool resize_imagefile_to_jpg(const QString &src, const QString &dest, const QSizeF &size,
                                        double q);
    static bool crop_resize_image_to_jpg(const QString &src, const QString &dest, qint64 width, double q);

    // QR codes (error correction level L): one pixel per module, black on
    // white with a one-module quiet zone; and that code scaled to size with
    // sharp module edges, dark modules in foreground_color.
    static QImage generate_original_qr_image(const QString &text);
    static QImage create_qr_image_with_message(const QString &text, const QSizeF &size,
                                               const QColor &background_color,
                                               const QColor &foreground_color);

    // Sizes and types
    static QSize get_image_size(const QImage &image);
    static QSize get_imagefile_size(const QString &path);
    // "gif", "jpg", "png", "bmp" or "riff" from the first bytes; null otherwise.
    static QString get_image_type(const QString &path);

    // The image as a file of the given format ("png", "jpg") with quality
    // 0..100 (-1: the format's default), written atomically.
    static bool write_image(const QImage &image, const QString &dest, const char *format, int quality);

  private:
    wm_ImageUtils() = default;
};
