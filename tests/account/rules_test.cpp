#include "account/wm_account_kit.h"
#include "store/wm_string_utils.h"

#include <gtest/gtest.h>

using namespace wm_account;

TEST(AccountRules, EmailAddresses)
{
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"a.b_c%d+e-f@mail-1.example.info", true},
        {"ann@example.co", true},
        {"ann@example.museu", false}, // five letters in the last label
        {"ann@example.c", false},
        {"ann@examplecom", false},
        {"@example.com", false},
        {"ann@@example.com", false},
        {" ann@example.com", false},
        {"ann@example.com\n", false},
        {"ann@exa mple.com", false},
        {"ann@example.c0m", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validate_email(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(AccountRules, RegistrationAndAccountPasswords)
{
    const struct
    {
        const char *text;
        bool registration; // the e-mail view's own rule
        bool account;      // the reset and change rule
    } cases[] = {
        {"Abcdefg1", true, true},
        {"Abcdef1", false, false},   // seven characters
        {"abcdefg1", false, false},  // no upper-case letter
        {"ABCDEFG1", false, false},  // no lower-case letter
        {"Abcdefgh", false, false},  // no digit
        {"Abcdefé1", true, true},    // a letter outside ASCII counts as a letter
        {"Abcdefg1€", true, false},  // a sign outside printable ASCII
        {"Abc defg1", true, true},   // a space is printable ASCII
        {"Abcd\nefg1", false, false},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(check_password_format(text), c.registration) << c.text;
        EXPECT_EQ(wm_StringUtils::is_valid_password(text), c.account) << c.text;
    }
}

TEST(AccountRules, TrimKeepsLineBreaks)
{
    EXPECT_EQ(trim(QStringLiteral(" \t abc1 \t")), QStringLiteral("abc1"));
    EXPECT_EQ(trim(QStringLiteral("\nabc\n")), QStringLiteral("\nabc\n"));
    EXPECT_EQ(trim(QStringLiteral("   ")), QString());
}

TEST(AccountRules, MobileMasksAndNameCuts)
{
    EXPECT_EQ(mask_mobile(QStringLiteral("13812345678")), QStringLiteral("138****5678"));
    EXPECT_EQ(mask_mobile(QStringLiteral("12345678")), QStringLiteral("123****8"));
    EXPECT_EQ(mask_mobile(QStringLiteral("1234567")), QStringLiteral("1234567"));

    EXPECT_EQ(cut_name(QString(129, QLatin1Char('a'))).size(), 127);
    EXPECT_EQ(cut_name(QString(128, QLatin1Char('a'))).size(), 128);
    // A pair of surrogates at the cut is kept whole or dropped whole.
    QString emoji = QString(126, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("bc");
    const QString cut = cut_name(emoji);
    EXPECT_EQ(cut.size(), 126);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    EXPECT_EQ(cut_utf16(emoji, 128).right(2), QString::fromUtf8("😀"));
}

TEST(AccountRules, WindowsSitAboveTheMainWindowsCentre)
{
    // (H − h)/1.6 above the bottom with y upward is 0.375·(H − h) below the top.
    const QRect r = place_over(QRect(100, 50, 1000, 700), QSize(500, 330));
    EXPECT_EQ(r, QRect(350, 50 + 139, 500, 330)); // 0.375 × 370 = 138.75
}

TEST(AccountRules, OnlyWebLinksOpen)
{
    QStringList opened;
    set_open_link_hook([&opened](const QString &url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(open_web_link(QStringLiteral("https://127.0.0.1:7443/privacy")));
    EXPECT_TRUE(open_web_link(QStringLiteral("http://localhost/account")));
    EXPECT_FALSE(open_web_link(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(open_web_link(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(open_web_link(QStringLiteral("mailto:a@b.cd")));
    set_open_link_hook({});
    EXPECT_EQ(opened.size(), 2);
}
