#include "store/wm_guid.h"
#include "store/wm_mac_address.h"
#include "store/wm_md5.h"
#include "store/wm_stack.h"
#include "store/wm_string_utils.h"

#include "address_space_cap.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>

TEST(GuidTest, FormsAndUniqueness)
{
    const QString g = wm_GUID::create_guid();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(g)
            .hasMatch())
        << g.toStdString();
    const QString h = wm_GUID::create_guid_without_minus();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(h).hasMatch()) << h.toStdString();
    EXPECT_NE(h, wm_GUID::create_guid_without_minus());
}

TEST(Md5Test, KnownDigests)
{
    struct Case
    {
        QString text;
        const char *hex;
    };
    const Case cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("\u00e4"), "8419b71c87a225a2c70b50486fbee545"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(c.hex), wm_MD5::md5(c.text).toStdString()) << c.text.toStdString();
    EXPECT_EQ(std::string("900150983cd24fb0d6963f7d28e17f72"), wm_MD5::md5_data("abc").toStdString());
}

TEST(Md5Test, BytesAfterNulCount)
{
    const QString a = QStringLiteral("ab") + QChar(0) + QStringLiteral("x");
    const QString b = QStringLiteral("ab") + QChar(0) + QStringLiteral("y");
    EXPECT_NE(wm_MD5::md5(a), wm_MD5::md5(b));
    EXPECT_NE(wm_MD5::md5(a), wm_MD5::md5(QStringLiteral("ab")));
}

// The sync takes the digest of every sheet it sends, and the store writes a
// sheet's text as UTF-8: each converted the whole text with room for three
// bytes a character, tens of megabytes for a long imported sheet. Both now
// take what the bytes need; the digest and the bytes are those of toUtf8,
// also where a piece of the digest ends beside a character of two halves.
TEST(Md5Test, ALongTextIsDigestedAndConvertedWithinItsOwnSize)
{
    constexpr qsizetype kPiece = 256 * 1024; // the digest's pieces
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"ascii", QString(kPiece * 3 + 7, u'a')},
        {"two halves across a piece's end", QString(kPiece - 1, u'a') + emoji + QStringLiteral("tail")},
        {"accents and ideographs", QStringLiteral("\u00e4\u4e2d").repeated(kPiece)},
        {"a lone half at the end", QString(kPiece, u'b') + QChar(0xD83D)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wm_MD5::md5_data(c.text.toUtf8()), wm_MD5::md5(c.text)) << c.name;
        EXPECT_EQ(c.text.toUtf8(), wm_StringUtils::utf8_exact(c.text)) << c.name;
    }
    // In a child whose address space takes the text and 32 MB more: the
    // old conversions reserved 90 MB for it.
    const QString big(30 * 1024 * 1024, u'x');
    const QString digest = wm_MD5::md5_data(QByteArray(big.size(), 'x'));
    auto child = [&] {
        const AddressSpaceCap cap(32LL << 20);
        const bool ok = wm_MD5::md5(big) == digest && wm_StringUtils::utf8_exact(big).size() == big.size();
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(StackTest, LastInFirstOut)
{
    wm_Stack<QString> s;
    s.push(QStringLiteral("A"));
    s.push(QStringLiteral("B"));
    EXPECT_EQ(2, s.count());
    EXPECT_EQ(QStringLiteral("B"), *s.top());
    EXPECT_EQ(QStringLiteral("B"), s.pop().value());
    EXPECT_EQ(QStringLiteral("A"), s.pop().value());
    EXPECT_FALSE(s.pop().has_value());
    EXPECT_EQ(nullptr, s.top());
    EXPECT_EQ(0, s.count());
}

TEST(MacAddressTest, EmptyOrSixLowerCaseBytes)
{
    const QString mac = wm_MACAddress::get_mac_address();
    if (mac.isNull())
        GTEST_SKIP() << "no interface with a hardware address";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(mac).hasMatch())
        << mac.toStdString();
}
