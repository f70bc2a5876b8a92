#include "platform/wm_attributed_string.h"
#include "store/wm_string_utils.h"

#include <QFont>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

using SU = wm_StringUtils;

static std::string s(const QString &q)
{
    return q.isNull() ? std::string("<null>") : q.toStdString();
}

TEST(StringUtilsTest, RemoveZeroWidthChar)
{
    const QString in = QStringLiteral("a\tb\nc\r") + QChar(0x200C) + QChar(0x200D) + QChar(0x200B) +
                       QChar(0xFEFF) + QChar(0x00AD) + QChar(0) + QChar(0xFFFC) + QChar(0x85) +
                       QStringLiteral("z") + QString::fromUcs4(U"\U000E0001") +
                       QString::fromUcs4(U"\U0001F600");
    const QString want = QStringLiteral("a\tb\nc\r") + QChar(0x200C) + QChar(0x200D) + QChar(0x85) +
                         QStringLiteral("z") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(s(want), s(SU::remove_zero_width_char(in)));
    // Kept runs around removed characters at either end, DEL, and texts
    // with nothing (or nothing but) to remove.
    const std::pair<QString, QString> cases[] = {
        {QChar(0x200B) + QStringLiteral("ab") + QChar(0x7F) + QStringLiteral("cd") + QChar(0xFEFF),
         QStringLiteral("abcd")},
        {QStringLiteral("plain ") + QChar(0x00E9) + QStringLiteral(" text\n"),
         QStringLiteral("plain ") + QChar(0x00E9) + QStringLiteral(" text\n")},
        {QString(QChar(0xFFFC)) + QChar(0x200B), QStringLiteral("")},
        {QString(), QStringLiteral("")},
    };
    for (const auto &[text, kept] : cases)
        EXPECT_EQ(s(kept), s(SU::remove_zero_width_char(text)));
}

TEST(StringUtilsTest, Trimming)
{
    const QChar dash(QLatin1Char('-'));
    EXPECT_EQ("a-", s(SU::trim_right(QStringLiteral("a---"), dash, 2)));
    EXPECT_EQ("a", s(SU::trim_right(QStringLiteral("a---"), dash, 0)));
    EXPECT_EQ("", s(SU::trim_right(QStringLiteral("---"), dash, 0)));
    EXPECT_EQ("-a", s(SU::trim_left(QStringLiteral("---a"), dash, 2)));
    EXPECT_EQ("a", s(SU::trim_left(QStringLiteral("---a"), dash, 0)));
    EXPECT_EQ(" \u2028x", s(SU::trim_right(QStringLiteral(" \u2028x \t\n\u2029\u3000"))));
    EXPECT_EQ("x  ", s(SU::trim_left(QStringLiteral("\r\n x  "))));
    EXPECT_EQ("", s(SU::trim_left(QStringLiteral(" \n "))));
    // Both ends at once, as a view into the text itself: what the save
    // compares must be the text trimmed at both ends, no more, no less.
    for (const QString &text : {QStringLiteral(" \u2028x \t\n\u2029\u3000"), QStringLiteral("\r\n x  y\u00a0"),
                                QStringLiteral(" \n "), QStringLiteral("plain"), QString()}) {
        const QStringView view = SU::trimmed(text);
        EXPECT_EQ(SU::trim_left(SU::trim_right(text)), view) << s(text);
        EXPECT_TRUE(view.isEmpty() || (view.constData() >= text.constData() &&
                                        view.constData() + view.size() <= text.constData() + text.size()));
    }
}

TEST(StringUtilsTest, IsSameString)
{
    EXPECT_TRUE(SU::is_same_string(QString(), QString()));
    EXPECT_FALSE(SU::is_same_string(QString(), QStringLiteral("")));
    EXPECT_TRUE(SU::is_same_string(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(SU::is_same_string(QStringLiteral("a"), QStringLiteral("b")));
}

TEST(StringUtilsTest, Passwords)
{
    struct Case
    {
        QString text;
        bool valid;
        bool simple;
    };
    const Case cases[] = {
        {QString(), false, false},
        {QStringLiteral(""), false, false},
        {QStringLiteral("   "), false, false},
        {QStringLiteral("abcdef12"), false, true}, // no upper case
        {QStringLiteral("Abcde12"), false, true},  // seven characters
        {QStringLiteral("Abcdef12"), true, true},
        {QStringLiteral(" \tAb cd 12!\t "), true, false}, // inner space, symbol
        {QStringLiteral("Abcdef12\u4e2d"), false, false}, // a letter of category Lo
        {QStringLiteral("\u00c4bcdefg1"), true, false},   // non-ASCII upper case counts
        {QStringLiteral("  ab12  "), false, true},
        {QStringLiteral("ab 12"), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.valid, SU::is_valid_password(c.text)) << s(c.text);
        EXPECT_EQ(c.simple, SU::is_valid_simple_password(c.text)) << s(c.text);
    }
}

TEST(StringUtilsTest, ByteSizes)
{
    const std::pair<quint64, const char *> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},        {1024, "1.00 KB"},          {1536, "1.50 KB"},
        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {5ull << 40, "5120.00 GB"},
    };
    for (const auto &[n, want] : cases)
        EXPECT_EQ(std::string(want), s(SU::numberic_gmkb(n)));
    EXPECT_EQ("1.5 KB", s(SU::numberic_gmkb(1536, 1)));
}

TEST(StringUtilsTest, Base64)
{
    EXPECT_EQ("w6RiYw==", s(SU::base64_encode(QStringLiteral("\u00e4bc"))));
    EXPECT_EQ("", s(SU::base64_encode(QString())));
    EXPECT_EQ("\u00e4bc", s(SU::base64_decode(QStringLiteral("w6RiYw=="))));
    EXPECT_EQ("", s(SU::base64_decode(QString())));
    EXPECT_EQ("", s(SU::base64_decode(QStringLiteral("w6R*iYw==")))); // not Base64
    EXPECT_EQ("", s(SU::base64_decode(QStringLiteral("/w=="))));      // 0xFF is not UTF-8
}

TEST(StringUtilsTest, JsonRoundTrips)
{
    const QVariantMap dict{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x\u00e4")}};
    const QVariantList list{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("k"), true}}};
    EXPECT_EQ(dict, SU::dict_from_json_str(SU::json_str_from_dict(dict)).value());
    EXPECT_EQ(list, SU::array_from_json_str(SU::json_str_from_array(list)).value());
    EXPECT_EQ(
        dict,
        SU::dict_from_compressed_base64_json_str(SU::compressed_base64_json_str_from_dict(dict)).value());
    EXPECT_EQ(
        list,
        SU::array_from_compressed_base64_json_str(SU::compressed_base64_json_str_from_array(list)).value());
    for (const QString &bad : {QString(), QStringLiteral(""), QStringLiteral("{nope"), QStringLiteral("[1]")})
        EXPECT_FALSE(SU::dict_from_json_str(bad).has_value()) << s(bad);
    EXPECT_FALSE(SU::array_from_json_str(QStringLiteral("{}")).has_value());
    EXPECT_FALSE(SU::dict_from_compressed_base64_json_str(QStringLiteral("bm90IGd6aXA=")).has_value());
}

TEST(StringUtilsTest, Gzip)
{
    const QString text = QStringLiteral("Hello \u00e4 world, hello world, hello world +/=");
    const QString packed = SU::gzip_content(text);
    EXPECT_EQ(s(text), s(SU::gunzip_content(packed)));
    QString spaced = packed;
    spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
    EXPECT_EQ(s(text), s(SU::gunzip_content(spaced)));
    EXPECT_EQ("", s(SU::gunzip_content(SU::gzip_content(QStringLiteral("")))));
    EXPECT_EQ("", s(SU::gunzip_content(QStringLiteral("bm90IGd6aXA=")))); // "not gzip"
    const QByteArray raw = QByteArray::fromBase64(packed.toLatin1());
    EXPECT_EQ("", s(SU::gunzip_content(QString::fromLatin1(raw.left(raw.size() - 6).toBase64()))));
}

// A table flag or a sheet from the server packed from a sea of zeros would
// swell past any sheet's size and take the machine's memory with it.
TEST(StringUtilsTest, GunzipRefusesAStreamThatSwellsPastAnySheet)
{
    const auto packed_zeros = [](qsizetype size) {
        z_stream zs = {};
        EXPECT_EQ(Z_OK, deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
        const QByteArray zeros(1024 * 1024, '0');
        QByteArray out(4 * 1024 * 1024, Qt::Uninitialized);
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        for (qsizetype left = size; left > 0;) {
            const qsizetype chunk = std::min(left, zeros.size());
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            zs.avail_in = uInt(chunk);
            left -= chunk;
            deflate(&zs, left > 0 ? Z_NO_FLUSH : Z_FINISH);
        }
        out.resize(out.size() - qsizetype(zs.avail_out));
        deflateEnd(&zs);
        return QString::fromLatin1(out.toBase64());
    };
    const QString sheet_sized = packed_zeros(2 * 1024 * 1024);
    EXPECT_EQ(2 * 1024 * 1024, SU::gunzip_content(sheet_sized).size());
    const QString bomb = packed_zeros(80 * 1024 * 1024);
    EXPECT_LT(bomb.size(), 1024 * 1024);
    EXPECT_EQ("", s(SU::gunzip_content(bomb)));
    EXPECT_FALSE(SU::gunzip_content_checked(bomb).has_value());
}

// The output is sized from the size the stream's trailer tells: a trailer
// that tells another size than the stream holds (nothing, less, more, 4 GiB)
// is refused as damaged, never read as far as it claims.
TEST(StringUtilsTest, GunzipRefusesATrailerTellingAnotherSize)
{
    const QString text = QString(QStringLiteral("cell 1 2, ")).repeated(5000);
    const QByteArray raw = QByteArray::fromBase64(SU::gzip_content(text).toLatin1());
    const auto told = [&raw](quint32 size) {
        QByteArray b = raw;
        for (int i = 0; i < 4; ++i)
            b[b.size() - 4 + i] = char((size >> (8 * i)) & 0xFF);
        return QString::fromLatin1(b.toBase64());
    };
    const quint32 real = quint32(text.size());
    EXPECT_EQ(s(text), s(SU::gunzip_content(told(real))));
    for (const quint32 size : {0u, real - 1, real + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ("", s(SU::gunzip_content(told(size)))) << size;
        EXPECT_EQ("", s(SU::gunzip_content(told(size), 1024))) << size;
    }
}

// One compressor packs the tables of a pasted page in a row: each text
// must come out as if packed alone, whatever came before it.
TEST(StringUtilsTest, GzipKeptBetweenTextsPacksEachAsAlone)
{
    const QString texts[] = {QString(QStringLiteral("long, long, long text ")).repeated(400), QStringLiteral("short"),
                             QStringLiteral(""), QStringLiteral("{\"content\":[{\"type\":\"table\"}]}"),
                             QStringLiteral("short")};
    wm_Gzip gzip;
    for (const QString &text : texts) {
        const QString packed = gzip.content(text);
        EXPECT_EQ(s(SU::gzip_content(text)), s(packed)) << text.left(20).toStdString();
        EXPECT_EQ(s(text), s(SU::gunzip_content(packed)));
    }
}

TEST(StringUtilsTest, UrlEncode)
{
    EXPECT_EQ("a%20b%26c%2Bd=e", s(SU::url_encode(QStringLiteral("a b&c+d=e"))));
    EXPECT_EQ("/x?y=1%25%C3%A4~", s(SU::url_encode(QStringLiteral("/x?y=1%\u00e4~"))));
}

TEST(StringUtilsTest, LevenshteinDistance)
{
    struct Case
    {
        const char *a;
        const char *b;
        qint64 k;
        qint64 want; // -1: anything above k
    };
    const Case cases[] = {
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 2, -1},
        {"", "abc", 1, 3},
        {"abc", "", 0, 3},
        {"xay", "az", 2, 2},
        {"same", "same", 0, 0},
        {"abcdef", "abXdef", 1, 1},
        {"abcdef", "azzzzf", 3, -1},
        {"flaw", "lawn", 2, 2},
        {"abc", "abcdefg", 3, -1},
        {"intention", "execution", 5, 5},
    };
    for (const Case &c : cases) {
        const qint64 got =
            SU::get_levenshtein_distance(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.k);
        if (c.want < 0)
            EXPECT_GT(got, c.k) << c.a << " / " << c.b;
        else
            EXPECT_EQ(c.want, got) << c.a << " / " << c.b;
    }
}

TEST(StringUtilsTest, Measuring)
{
    qint64 lines = -1;
    EXPECT_EQ(QSizeF(0, 0), SU::size_for_width(200, wm_AttributedString(), &lines, true));
    EXPECT_EQ(1, lines);
    EXPECT_EQ(0.0, SU::first_line_height_for_width(200, wm_AttributedString()));

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    const wm_AttributedString one(QStringLiteral("Hi"), {{WM_ATTR_FONT, font}});
    const QSizeF sz = SU::size_for_width(500, one, &lines, false);
    EXPECT_EQ(1, lines);
    EXPECT_GT(sz.width(), 0.0);
    EXPECT_LT(sz.width(), 100.0);
    const double h1 = SU::first_line_height_for_width(500, one);
    EXPECT_DOUBLE_EQ(h1, sz.height());

    const wm_AttributedString three(QStringLiteral("a\nb\nc\n"), {{WM_ATTR_FONT, font}});
    const QSizeF sz3 = SU::size_for_width(500, three, &lines, false);
    EXPECT_EQ(3, lines);
    EXPECT_EQ(500.0, sz3.width());
    EXPECT_DOUBLE_EQ(3 * h1, sz3.height());

    // A long line wraps inside a narrow column.
    const wm_AttributedString words(QStringLiteral("one two three four five six"), {{WM_ATTR_FONT, font}});
    SU::size_for_width(60, words, &lines, false);
    EXPECT_GT(lines, 2);
}

// A text measured as it grows (a card's summary after each line it takes)
// measures as the whole text does at every step: line breaks of every
// kind, one split between two steps, fonts of other line heights, a word
// wider than the column, text that is not left to right, and a text taller
// than the column measured whole from there on.
TEST(StringUtilsTest, AGrowingTextMeasuresAsTheWholeTextAtEveryStep)
{
    QFont regular(QStringLiteral("DejaVu Sans"));
    regular.setPointSizeF(13);
    QFont bold = regular;
    bold.setBold(true);
    QFont big = regular;
    big.setPointSizeF(30);
    const wm_Attributes r{{WM_ATTR_FONT, regular}}, b{{WM_ATTR_FONT, bold}}, g{{WM_ATTR_FONT, big}}, none;
    struct Piece
    {
        const char *text;
        const wm_Attributes *attrs;
    };
    const struct
    {
        const char *what;
        double width;
        std::vector<Piece> pieces;
        int repeat;
    } cases[] = {
        {"a heading and words", 216, {{"Heading", &b}, {"\n", &b}, {"one two three ", &r}, {"four five six seven ", &r}}, 12},
        {"a word at a time", 216, {{"word ", &r}}, 200},
        {"breaks of every kind", 216, {{"a b c", &r}, {"\r", &r}, {"\n", &r}, {"d\u2029e", &r}, {"\n\n", &r}, {"f\r\n", &r}}, 20},
        {"a break last", 216, {{"line\n", &r}}, 30},
        {"taller words joining a line", 216, {{"small words ", &r}, {"Big", &g}, {" and ", &none}}, 30},
        {"a word wider than the column", 120, {{"abcdefghijklmnopqrstuvwxyz", &r}, {"0123456789", &r}}, 20},
        {"other scripts", 216, {{"\u4e2d\u6587\u7684\u5b57 ", &r}, {"\u05e9\u05dc\u05d5\u05dd ", &r}, {"word ", &r}}, 40},
        {"taller than the column", 400, {{"x\n", &g}}, 400},
    };
    for (const auto &c : cases) {
        wm_AttributedString text;
        SU::GrowingHeight growing(c.width);
        int step = 0;
        for (int i = 0; i < c.repeat; ++i) {
            for (const Piece &p : c.pieces) {
                text.append(QString::fromUtf8(p.text), *p.attrs);
                ++step;
                ASSERT_DOUBLE_EQ(SU::size_for_width(c.width, text, nullptr, false).height(), growing.height(text))
                    << c.what << ", step " << step;
            }
        }
        // A shorter text is measured afresh.
        const wm_AttributedString head = text.substring({0, text.length() / 3});
        EXPECT_DOUBLE_EQ(SU::size_for_width(c.width, head, nullptr, false).height(), growing.height(head)) << c.what;
    }
}

// Long plain paragraphs are measured from cached word widths; the answer
// must be the one a full layout gives, line for line, in every font, size
// and column width, or a map's nodes would change size.
TEST(StringUtilsTest, WordWidthsMeasureAsTheLayoutDoes)
{
    const QStringList words = {QStringLiteral("and"),    QStringLiteral("more"),  QStringLiteral("words"),
                               QStringLiteral("to"),     QStringLiteral("read"),  QStringLiteral("Item"),
                               QStringLiteral("1234"),   QStringLiteral("about"), QStringLiteral("things,"),
                               QStringLiteral("fifty."), QStringLiteral("Wave!"), QStringLiteral("office?"),
                               QStringLiteral("jiffy;"), QStringLiteral("AVATAR"), QStringLiteral("f")};
    QList<QFont> fonts;
    for (const char *family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
        for (double pt : {13.5, 18.0, 27.0, 36.0}) {
            QFont f(QString::fromLatin1(family));
            f.setPointSizeF(pt);
            fonts.append(f);
            f.setBold(true);
            fonts.append(f);
            f.setBold(false);
            f.setItalic(true);
            fonts.append(f);
        }
    quint32 seed = 7;
    auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    struct Case
    {
        wm_AttributedString text;
        double width;
        QSizeF fast;
        qint64 fast_lines = 0;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 600; ++i) {
        QString text;
        const int count = 8 + int(next(60));
        for (int k = 0; k < count; ++k)
            text += words[int(next(quint32(words.size())))] + QString(next(5) == 0 ? 2 : 1, u' ');
        const QFont &base = fonts[int(next(quint32(fonts.size())))];
        wm_AttributedString s(text, {{WM_ATTR_FONT, base}});
        if (i % 3 != 2) {
            // A bold stretch inside, or an inline code one in the fixed
            // font, as inline markup leaves them.
            QFont stretch = base;
            if (i % 3 == 0)
                stretch.setBold(true);
            else
                stretch.setFamily(QStringLiteral("DejaVu Sans Mono"));
            const qsizetype from = next(quint32(text.size() / 2));
            s.add_attribute(WM_ATTR_FONT, stretch, {from, std::min<qsizetype>(next(40) + 1, text.size() - from)});
        }
        cases.push_back({s, 120 + next(500) + next(64) / 64.0, {}});
    }
    // Half measured here first; then every text on a thread of its own,
    // which takes the words and font metrics this one learned (a map's
    // texts are measured on the pool's threads) and learns the rest.
    auto measure = [&cases](size_t from, size_t step) {
        for (size_t i = from; i < cases.size(); i += step)
            cases[i].fast = SU::size_for_width(cases[i].width, cases[i].text, &cases[i].fast_lines, i % 2 == 0);
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            measure(0, 2);
        else
            std::thread([&] { measure(0, 1); }).join();
        for (size_t i = 0; i < cases.size(); i += 2 - pass) {
            const Case &c = cases[i];
            qint64 laid_out_lines = 0;
            const QSizeF laid_out = SU::laid_out_size_for_width(c.width, c.text, &laid_out_lines, i % 2 == 0);
            ASSERT_EQ(laid_out_lines, c.fast_lines) << i << " width " << c.width << ": " << c.text.string().toStdString();
            ASSERT_EQ(laid_out, c.fast) << i;
        }
    }
}
