/*
 * Exercises the picture helpers reached through IU: cropping, turning, padding, recolouring,
 * drawing text and QR codes, and reading or writing picture files. The geometry checks start from
 * gradient, whose pixels carry their own coordinates, so one colour read from a result tells which
 * source pixel landed there. The file checks put bytes into a temporary directory and run the
 * helpers over those paths; the PNG written there becomes the input of the JPEG crop. Where a
 * helper has nothing to do, equal cache keys show that the result still shares the source's
 * pixels.
 */
#include "platform/wm_attributed_string.h"
#include "store/wm_image_utils.h"

#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using IU = wm_ImageUtils;

namespace {

// A w x h image whose pixel (x, y) has red = x and green = y, opaque.
QImage gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    // qRgba keeps the low eight bits of each channel, so red starts over at x = 256 and column 299
    // reads 43; compare positions below 256 only.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x, y, 0, 255));
    return img;
}

// A failed ASSERT leaves just this helper, and the caller carries on without the file. The file is
// closed when f goes out of scope, so its bytes can be read as soon as this returns.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ImageUtilsTest, ClipToSquare)
{
    // The cut is centred: 300 - 200 = 100 spare columns, 50 from each side, so the first pixel
    // left comes from column 50. The tall picture loses 50 rows at the top in the same way.
    const QImage wide = IU::clip_image_to_square(gradient(300, 200));
    EXPECT_EQ(QSize(200, 200), wide.size());
    EXPECT_EQ(50, qRed(wide.pixel(0, 0)));
    const QImage tall = IU::clip_image_to_square(gradient(200, 300));
    EXPECT_EQ(QSize(200, 200), tall.size());
    EXPECT_EQ(50, qGreen(tall.pixel(0, 0)));
    const QImage square = gradient(100, 100);
    EXPECT_EQ(square.cacheKey(), IU::clip_image_to_square(square).cacheKey());
    EXPECT_TRUE(IU::clip_image_to_square(QImage()).isNull());
}

TEST(ImageUtilsTest, TurnsAndClips)
{
    const QImage src = gradient(100, 40);
    // A quarter turn clockwise: pixel (0, 0) of the result is (0, 39) of the source.
    const QImage rot = IU::rotate_image(src);
    ASSERT_EQ(QSize(40, 100), rot.size());
    // The top row is the left column read from bottom to top.
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(0, qRed(rot.pixel(x, 0)));
        EXPECT_EQ(39 - x, qGreen(rot.pixel(x, 0)));
    }
    // Flipping both axes equals a half turn, so the source's last pixel (99, 39) comes first.
    const QImage flip = IU::updown_and_mirror_flip_image(src);
    EXPECT_EQ(src.size(), flip.size());
    EXPECT_EQ(qRgba(99, 39, 0, 255), flip.pixel(0, 0));
    EXPECT_TRUE(IU::updown_and_mirror_flip_image(QImage()).isNull());

    // Rows are kept from the top: row 9 still has green 9. A height of 40 covers the whole
    // picture, so nothing is cut.
    const QImage top = IU::clip_image(src, 10);
    EXPECT_EQ(QSize(100, 10), top.size());
    EXPECT_EQ(9, qGreen(top.pixel(0, 9)));
    EXPECT_EQ(src.cacheKey(), IU::clip_image(src, 40).cacheKey());
    // A fractional size is cut down, not rounded: 30.7 gives 30.
    EXPECT_EQ(QSize(30, 20), IU::resize_image(src, QSizeF(30.7, 20.2)).size());
}

TEST(ImageUtilsTest, PaddingAndColour)
{
    // One opaque pixel in a clear field marks where padding moves the picture: column 5 + 4 = 9,
    // then row 5 + 6 = 11.
    QImage icon(10, 10, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixel(5, 5, qRgba(10, 20, 30, 255));
    const QImage left = IU::add_left_padding_for_image(icon, 4);
    EXPECT_EQ(QSize(14, 10), left.size());
    EXPECT_EQ(255, qAlpha(left.pixel(9, 5)));
    const QImage above = IU::add_top_padding_for_image(icon, 6);
    EXPECT_EQ(QSize(10, 16), above.size());
    EXPECT_EQ(255, qAlpha(above.pixel(5, 11)));

    // Recolouring replaces the colour and keeps the alpha, so clear pixels stay clear; an invalid
    // colour leaves the picture as it was.
    const QImage red = IU::change_image_color(icon, QColor(Qt::red));
    EXPECT_EQ(QColor(Qt::red).rgba(), red.pixel(5, 5));
    EXPECT_EQ(0, qAlpha(red.pixel(0, 0)));
    EXPECT_EQ(icon.cacheKey(), IU::change_image_color(icon, QColor()).cacheKey());

    const QImage clear = IU::create_transparent_image_with_size(QSizeF(3, 2));
    EXPECT_EQ(QSize(3, 2), clear.size());
    EXPECT_EQ(0, qAlpha(clear.pixel(1, 1)));

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    const QImage text = IU::create_image_with_text(
        wm_AttributedString(QStringLiteral("M"),
                            {{WM_ATTR_FONT, font}, {WM_ATTR_FOREGROUND, QColor(Qt::black)}}),
        QSizeF(60, 60), QColor(Qt::white), 10);
    EXPECT_EQ(QSize(60, 60), text.size());
    EXPECT_EQ(QColor(Qt::white).rgba(), text.pixel(59, 59));
    bool row_has_ink = false;
    for (int x = 0; x < 60; ++x)
        row_has_ink |= qRed(text.pixel(x, 5)) < 128; // above the offset nothing is drawn
    EXPECT_FALSE(row_has_ink);
}

TEST(ImageUtilsTest, QrCode)
{
    const QImage code = IU::generate_original_qr_image(QStringLiteral("https://example.org/login?t=1"));
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), code.height());
    const QImage big = IU::create_qr_image_with_message(QStringLiteral("hello"), QSizeF(200, 200),
                                                        QColor(Qt::white), QColor(Qt::blue));
    EXPECT_EQ(QSize(200, 200), big.size());
    EXPECT_EQ(QColor(Qt::white).rgba(), big.pixel(0, 0)); // quiet zone
    // The exact blue must survive the scaling somewhere; the search ends at the first such pixel.
    bool has_blue = false;
    for (int y = 0; y < 200 && !has_blue; ++y)
        for (int x = 0; x < 200 && !has_blue; ++x)
            has_blue = big.pixel(x, y) == QColor(Qt::blue).rgba();
    EXPECT_TRUE(has_blue);
}

TEST(ImageUtilsTest, FilesAndTypes)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    const struct
    {
        QByteArray bytes;
        QString type;
    } types[] = {
        {"GIF89a..", QStringLiteral("gif")},
        {QByteArray::fromHex("FFD8FFE0"), QStringLiteral("jpg")},
        {QByteArray::fromHex("89504E470D0A1A0A0000"), QStringLiteral("png")},
        {QByteArray::fromHex("89504E470D0A"), QString()}, // shorter than the signature
        {"BM", QStringLiteral("bmp")},
        {"RIFF\x10\0\0\0WEBP", QStringLiteral("riff")},
        {"hello", QString()},
    };
    // Files are named 0, 1, 2 and so on without an extension, so the type can come from the
    // contents alone.
    int i = 0;
    for (const auto &t : types) {
        const QString path = dir + QString::number(i++);
        write_bytes(path, t.bytes);
        EXPECT_EQ(t.type.toStdString(), IU::get_image_type(path).toStdString())
            << t.bytes.toHex().toStdString();
    }
    EXPECT_TRUE(IU::get_image_type(dir + QStringLiteral("missing")).isNull());

    const QString png = dir + QStringLiteral("a.png"), jpg = dir + QStringLiteral("a.jpg");
    ASSERT_TRUE(IU::convert_image_to_png(gradient(300, 200), png));
    EXPECT_EQ(QStringLiteral("png"), IU::get_image_type(png));
    EXPECT_EQ(QSize(300, 200), IU::get_imagefile_size(png));
    ASSERT_TRUE(IU::crop_resize_image_to_jpg(png, jpg, 64, 0.7));
    EXPECT_EQ(QStringLiteral("jpg"), IU::get_image_type(jpg));
    EXPECT_EQ(QSize(64, 64), IU::get_imagefile_size(jpg));

    const QString junk = dir + QStringLiteral("junk"), out = dir + QStringLiteral("out.jpg");
    write_bytes(junk, "not an image");
    // Input that cannot be decoded must leave no output file behind, and its size reads as 0 x 0,
    // not as the -1 x -1 of an invalid QSize.
    EXPECT_FALSE(IU::crop_resize_image_to_jpg(junk, out, 64, 0.7));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(QSize(0, 0), IU::get_imagefile_size(junk));
    EXPECT_FALSE(IU::convert_imagefile_to_png(junk, out));
}
