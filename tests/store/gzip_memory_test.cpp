// What packing a long sheet for the server costs in memory: the text goes
// into the compressor a piece at a time, so packing it takes about what the
// packed text takes, not three bytes a character of UTF-8 and a worst-case
// output on top.
#include "child_limits.h"
#include "store/wm_string_utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

using SU = wm_StringUtils;

namespace {

// The text of a gzip stream in Base64 as zlib alone inflates it.
QString inflated(const QString &packed)
{
    const QByteArray raw = QByteArray::fromBase64(packed.toLatin1());
    z_stream zs = {};
    if (inflateInit2(&zs, 47) != Z_OK)
        return QString();
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    zs.avail_in = uInt(raw.size());
    QByteArray out;
    qsizetype used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() - used < 65536)
            out.resize(out.size() + (1 << 20));
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        zs.avail_out = uInt(out.size() - used);
        rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - qsizetype(zs.avail_out);
    }
    out.truncate(used);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? QString::fromUtf8(out) : QString();
}

} // namespace

// Texts longer than a piece, with characters of two, three and four UTF-8
// bytes across the pieces' edges: each comes back whole, as a single gzip
// stream that zlib reads alone.
TEST(GzipMemoryTest, ALongTextPackedInPiecesComesBackWhole)
{
    const QString words = QStringLiteral("harbour qui\u00e9t walls \u6cb3 river ") + QString::fromUcs4(U"\U0001F600");
    const QString texts[] = {
        words.repeated(3000),                                                 // some 96 K characters
        QString(65535, u'a') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("end"), // a pair across the first edge
        QString(65536 * 3, u'\u00e4'),
        words.repeated(40000) + QStringLiteral("tail"),
    };
    wm_Gzip gzip;
    for (const QString &text : texts) {
        const QString packed = gzip.content(text);
        ASSERT_FALSE(packed.isEmpty()) << text.size();
        EXPECT_TRUE(inflated(packed) == text) << text.size();
        EXPECT_TRUE(SU::gunzip_content(packed) == text) << text.size();
        EXPECT_EQ(packed.toStdString(), SU::gzip_content(text).toStdString()) << text.size();
    }
}

// A sheet of 12 M characters packs into about a hundredth of that: packing
// it fits in 24 MB over what the text takes (the first packing of a process
// included). Converted whole it took 36 MB
// of UTF-8 room and a 12 MB output before a byte was packed.
TEST(GzipMemoryTest, PackingALongSheetTakesAboutWhatItPacksInto)
{
    constexpr qsizetype kChars = 12 * 1024 * 1024;
    std::unique_ptr<QString> text;
    in_child(
        "pack 12 M characters", 24, 120,
        [&]() -> std::string {
            const QString packed = SU::gzip_content(*text);
            if (packed.isEmpty())
                return "nothing came out";
            if (packed.size() > kChars / 50)
                return "packed into " + std::to_string(packed.size()) + " characters";
            return {};
        },
        [&] {
            const QString line = QStringLiteral("the harbour and the quiet walls over the river town, morning\n");
            text = std::make_unique<QString>(line.repeated(kChars / line.size()));
        });
}
