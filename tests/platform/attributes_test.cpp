#include "platform/wm_attributed_string.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QString dump(const wm_Attributes &a)
{
    QStringList out;
    for (const auto &[k, v] : a.entries())
        out << QStringLiteral("%1=%2").arg(k).arg(v.toString());
    return out.join(' ');
}

} // namespace

// Dictionaries are shared between runs and between the renderer's styles:
// a change through one copy must never show through another.
TEST(Attributes, CopiesStayIndependentAndMergeOverrides)
{
    const wm_Attributes style{{WM_ATTR_TYPE, QStringLiteral("bold")}, {WM_ATTR_FLAG, QStringLiteral("**")}};
    wm_Attributes a = style, b = style;
    EXPECT_TRUE(a.shares_with(style));
    a.set(WM_ATTR_PARA_ID, QStringLiteral("p1"));
    b.remove(WM_ATTR_FLAG);
    wm_Attributes c = style;
    c.set(WM_ATTR_TYPE, QStringLiteral("italic"));
    EXPECT_EQ(dump(style), QStringLiteral("16=bold 22=**"));
    EXPECT_EQ(dump(a), QStringLiteral("16=bold 17=p1 22=**"));
    EXPECT_EQ(dump(b), QStringLiteral("16=bold"));
    EXPECT_EQ(dump(c), QStringLiteral("16=italic 22=**"));

    // merge: the other's values win, keys stay sorted, the inputs unchanged.
    wm_Attributes base{{WM_ATTR_LEVEL, 2}, {WM_ATTR_TYPE, QStringLiteral("normal")}, {WM_ATTR_FONT, 7}};
    const wm_Attributes before = base;
    const wm_Attributes m = base.merged(a);
    EXPECT_EQ(dump(m), QStringLiteral("1=7 16=bold 17=p1 18=2 22=**"));
    EXPECT_EQ(dump(base), dump(before));
    base.merge(style);
    EXPECT_EQ(dump(base), QStringLiteral("1=7 16=bold 18=2 22=**"));
    EXPECT_EQ(dump(before), QStringLiteral("1=7 16=normal 18=2"));
    // Merging a dictionary that covers every key gives that dictionary.
    EXPECT_TRUE(b.merged(style).shares_with(style));
    EXPECT_TRUE(wm_Attributes().merged(style).shares_with(style));

    // Later entries of a literal win; an invalid value removes the key.
    const wm_Attributes lit{{WM_ATTR_TYPE, QStringLiteral("x")}, {WM_ATTR_TYPE, QStringLiteral("y")},
                            {WM_ATTR_LEVEL, QVariant()}};
    EXPECT_EQ(dump(lit), QStringLiteral("16=y"));
    EXPECT_EQ(lit.count(), 1);

    // Equality is by content, whoever holds the entries.
    wm_Attributes d{{WM_ATTR_FLAG, QStringLiteral("**")}};
    d.set(WM_ATTR_TYPE, QStringLiteral("bold"));
    EXPECT_EQ(d, style);
    EXPECT_FALSE(d.shares_with(style));
    EXPECT_NE(c, style);
    EXPECT_EQ(wm_Attributes(), wm_Attributes{});
    wm_Attributes emptied{{WM_ATTR_FLAG, 1}};
    emptied.remove(WM_ATTR_FLAG);
    EXPECT_EQ(emptied, wm_Attributes());
    EXPECT_TRUE(emptied.is_empty());
    EXPECT_EQ(emptied.find(WM_ATTR_FLAG), nullptr);
}

TEST(Attributes, RunsSharingOneDictionaryChangeOnlyInTheirRange)
{
    const wm_Attributes style{{WM_ATTR_TYPE, QStringLiteral("normal")}};
    wm_AttributedString s;
    s.append(QStringView(u"one "), style);
    s.append(QStringLiteral("two "), wm_Attributes{{WM_ATTR_TYPE, QStringLiteral("bold")}});
    s.append(QStringView(u"three"), style);
    ASSERT_EQ(s.runs().size(), 3u);
    EXPECT_TRUE(s.runs()[0].attrs.shares_with(s.runs()[2].attrs));

    s.add_attribute(WM_ATTR_PARA_ID, QStringLiteral("p"), wm_Range(0, 2));
    EXPECT_EQ(s.attribute(WM_ATTR_PARA_ID, 1).toString(), QStringLiteral("p"));
    EXPECT_FALSE(s.attribute(WM_ATTR_PARA_ID, 2).isValid());
    EXPECT_FALSE(s.attribute(WM_ATTR_PARA_ID, 10).isValid());
    EXPECT_EQ(dump(style), QStringLiteral("16=normal"));

    // Appending a whole string keeps runs and merges equal neighbours.
    wm_AttributedString t("!", style);
    t.append(s);
    EXPECT_EQ(t.string(), QStringLiteral("!one two three"));
    EXPECT_EQ(t.runs().size(), 5u);
    wm_AttributedString empty;
    empty.append(t);
    EXPECT_EQ(empty, t);
}
