/*
 * Pins the helpers of wm_MarkdownUtils to exact results on short literals, then checks the ids
 * made by wm_ParaGuidSource. Several calls within a test share one out parameter, so a value left
 * by one call is part of what the next one checks, and their order matters. The footnote checks
 * feed encoder output back to the decoder. The ids are random, so they are judged by form,
 * distinctness and spread.
 */
#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

using U = wm_MarkdownUtils;

TEST(MarkdownUtils, LineClassifiers)
{
    // -1 means no list, because 0 is a valid answer for both kinds: "* item" has no indent and "0.
    // a" has the number 0. For bullets the value counts the characters before the mark, so a tab
    // and two spaces give 3. The 20-digit number is held at LLONG_MAX.
    struct { const char *line; bool sep; qint64 unorder; qint64 ordered; } cases[] = {
        {"-- ", false, -1, -1},        {"---", true, -1, -1},     {"--- --", true, -1, -1},
        {"***a", false, -1, -1},       {"- - -", false, 0, -1},   {"___", true, -1, -1},
        {"\t  \u2022 x", false, 3, -1}, {"-x", false, -1, -1},    {"", false, -1, -1},
        {"   ", false, -1, -1},        {"  12. x", false, -1, 12}, {"12.x", false, -1, -1},
        {". x", false, -1, -1},        {"1 2. x", false, -1, -1}, {"3. 4. x", false, -1, 3},
        {"0. a", false, -1, 0},        {"* item", false, 0, -1},  {"99999999999999999999. x", false, -1, LLONG_MAX},
    };
    for (const auto &c : cases) {
        QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(c.sep, U::is_separaor(line)) << c.line;
        EXPECT_EQ(c.unorder, U::is_unorder_list(line)) << c.line;
        EXPECT_EQ(c.ordered, U::is_ordered_list(line)) << c.line;
    }
}

TEST(MarkdownUtils, ItemAndHeadingTexts)
{
    EXPECT_EQ(QStringLiteral("abc"), U::ordered_list_text(QStringLiteral("  12. abc\n")));
    EXPECT_EQ(QStringLiteral("plain"), U::ordered_list_text(QStringLiteral("plain\n")));
    EXPECT_EQ(QStringLiteral("item"), U::unorder_list_text(QStringLiteral("\t- it\u200Bem\n")));
    EXPECT_EQ(QStringLiteral("T"), U::heading_text(QStringLiteral("### T")));
    EXPECT_EQ(QStringLiteral("#T"), U::heading_text(QStringLiteral("#T")));
    qint64 n = -7;
    // A limit of 0 means no limit: space, tab and space all go and n becomes 3. With the limit of
    // 1 below, the second space stays.
    EXPECT_EQ(QStringLiteral("x"), U::string_by_trimming_leading_characters_inset(u" \t", 0, QStringLiteral(" \t x"), &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(QStringLiteral(" x"), U::string_by_trimming_leading_characters_inset(u" ", 1, QStringLiteral("  x"), &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(QString(), U::string_by_trimming_leading_characters_inset(u" ", 0, QStringLiteral("   "), &n));
    // Nothing is left after trimming, and n still reads 1 from the call before, not 3.
    EXPECT_EQ(1, n);
}

TEST(MarkdownUtils, PipeTables)
{
    EXPECT_FALSE(U::contains_unescaped_pipe(u"a\\|b"));
    EXPECT_TRUE(U::contains_unescaped_pipe(u"|a"));
    EXPECT_TRUE(U::contains_unescaped_pipe(u"a\\|b|c")) << "an escaped pipe before a plain one";
    EXPECT_FALSE(U::contains_unescaped_pipe(u"no pipe at all"));
    EXPECT_TRUE(U::is_table_header_separator(QStringLiteral("|---|:---:|")));
    EXPECT_TRUE(U::is_table_header_separator(QStringLiteral("---")));
    EXPECT_FALSE(U::is_table_header_separator(QStringLiteral("|--|")));
    EXPECT_EQ((QStringList{QStringLiteral("a\nb"), QStringLiteral("c")}), U::split_markdown_row(QStringLiteral("|a<BR>b|c|")));
    // An escaped pipe does not split the row and loses its backslash in the cell. The outer pipes
    // add no empty cells.
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("b|c")}), U::split_markdown_row(QStringLiteral("| a | b\\|c |")));
    EXPECT_EQ(QStringList{QStringLiteral("plain")}, U::split_markdown_row(QStringLiteral("plain")));
    qint64 cols = 9;
    QStringList header;
    EXPECT_TRUE(U::is_table_header(QStringLiteral("| a | b |"), QStringLiteral("|---|---|"), &cols, &header));
    EXPECT_EQ(2, cols);
    EXPECT_FALSE(U::is_table_header(QStringLiteral("| a | b |"), QStringLiteral("x"), &cols, &header));
    EXPECT_EQ(0, cols);
    QStringList row;
    EXPECT_FALSE(U::is_table_row(QStringLiteral("   "), &row));
    EXPECT_TRUE(U::is_table_row(QStringLiteral("x | y"), &row));
    EXPECT_EQ(2, row.size());
}

TEST(MarkdownUtils, FootnoteCodec)
{
    bool found = false;
    QString body = U::encode_footnote_text(QStringLiteral("note *x*"));
    EXPECT_EQ(QStringLiteral("note *x*"), U::decode_footnote_text(body, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(QStringLiteral("note *x*"), U::decode_footnote_text(wm_StringUtils::base64_encode(body), &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(QStringLiteral("not base64!"), U::decode_footnote_text(QStringLiteral("not base64!"), &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(QString(), U::decode_footnote_text(QString(), &found));
    EXPECT_FALSE(found);
    // Plain base64 is decoded too, but found stays false: the text lacks what encode_footnote_text
    // puts in.
    EXPECT_EQ(QStringLiteral("plain"), U::decode_footnote_text(wm_StringUtils::base64_encode(QStringLiteral("plain")), &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(QStringLiteral("![fnt:") + body + u']', U::footnote_flag_with_text(QStringLiteral("note *x*")));
    // Only found tells an encoded empty note from empty input, since both decode to an empty
    // string.
    EXPECT_EQ(QString(), U::decode_footnote_text(U::encode_footnote_text(QString()), &found));
    EXPECT_TRUE(found);
}

TEST(MarkdownUtils, StandardLinks)
{
    QString out = U::proc_link(QStringLiteral("see [a](u \"t\") and [b](v)"));
    // Each field is base64 on its own: YQ== is a, dQ== is u, dA== is t. The second link has no
    // title and so gets two fields.
    EXPECT_EQ(QStringLiteral("see ![lnk:YQ==?dQ==?dA==] and ![lnk:Yg==?dg==?]"), out);
    EXPECT_EQ(QStringLiteral("![a](u)"), U::proc_link(QStringLiteral("![a](u)")));
    EXPECT_EQ(QStringLiteral("[a] (u)"), U::proc_link(QStringLiteral("[a] (u)")));
}

// Paragraph ids: upper-case 8-4-4-4-12 version 4 GUIDs, distinct within and
// across sources, and every random digit position takes every digit (a
// digit wired to the wrong bits or a stuck generator shows up here).
TEST(MarkdownUtils, ParaGuidsAreRandomVersion4Guids)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    wm_ParaGuidSource a, b;
    QSet<QString> seen;
    std::vector<QSet<QChar>> digits(36);
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        for (wm_ParaGuidSource *source : {&a, &b}) {
            const QString id = source->next();
            // This has to end the test on a malformed id, because the loop below reads 36
            // characters of it.
            ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
            seen.insert(id);
            for (int p = 0; p < 36; ++p)
                digits[p].insert(id[p]);
        }
    }
    EXPECT_EQ(2 * n, seen.size());
    for (int p = 0; p < 36; ++p) {
        // Positions 8, 13, 18 and 23 are hyphens and 14 is the version digit, one value each.
        // Position 19 is the variant, one of 8, 9, A and B. With 4000 ids, a digit missing
        // elsewhere by chance is practically impossible.
        const qsizetype expected = (p == 8 || p == 13 || p == 18 || p == 23) ? 1 : p == 14 ? 1 : p == 19 ? 4 : 16;
        EXPECT_EQ(expected, digits[p].size()) << "position " << p;
    }
}
