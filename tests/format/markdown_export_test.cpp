/*
 * Feeds short Markdown texts to wm_MarkdownExportDoc and checks the attributed string that comes
 * back: its text, the attributes at chosen positions and the extent of the paragraph ids. Inline
 * formatting is flattened to a mask with one letter per character, so a wrong run shows up at its
 * exact position. Flags such as ![img:...] and ![lnk:...] turn into one-letter placeholders whose
 * attributes carry the decoded fields. The parser numbers these placeholders across calls, so the
 * id checks depend on the order in which a test uses its parser.
 */
#include "format/wm_markdown_export_doc.h"
#include "format_test_util.h"
#include "store/wm_string_utils.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// One character per text position: the code of the run's "format" value,
// '^' where the character is a marker ("flag" = "1").
QString format_mask(const wm_AttributedString &s)
{
    // Built once, on the first call. A format that is not listed here, or none at all, comes out
    // as '.', so a new inline format needs an entry before a case can tell it from plain text.
    static const QHash<QString, QChar> codes{
        {"bold", u'b'},     {"italic", u'i'}, {"code", u'c'},  {"url", u'u'},
        {"comment", u'x'},  {"delete", u'd'}, {"marked", u'm'}, {"orderedlistflag", u'o'},
        {"image", u'I'},    {"link", u'L'},   {"footnote", u'F'}, {"table", u'T'}};
    QString out;
    for (qsizetype i = 0; i < s.length(); ++i) {
        wm_Attributes a = s.attributes_at(i);
        // The marker test comes before the format lookup: the asterisks of "**b**" read "^^b^^",
        // not "bbbbb".
        if (a.string(WM_ATTR_FLAG) == QLatin1String("1"))
            out += u'^';
        else
            out += codes.value(a.string(WM_DOC_FORMAT), u'.');
    }
    return out;
}

QString para_of(const wm_AttributedString &s, qsizetype pos) { return s.attributes_at(pos).string(WM_DOC_PARA); }

QString footnote_flag(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

QString link_flag(const QString &t, const QString &u, const QString &ti)
{
    // Base64 text holds neither '?' nor ']', so encoded fields cannot be mistaken for the
    // separators or the end of the flag.
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(t), wm_StringUtils::base64_encode(u), wm_StringUtils::base64_encode(ti));
}

// 32 lowercase hex digits and an extension, the form that get_all_images lists; the same digits in
// capitals are rejected in the last test.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

} // namespace

// The mask lines up with text, not with md: "# Title" loses its prefix, so its mask has the five
// positions of "Title". A mask of another length than text fails even if its letters are right.
struct InlineCase
{
    const char *md;
    const char *text;
    const char *mask;
};

class DocInline : public ::testing::TestWithParam<InlineCase>
{
};

TEST_P(DocInline, MarksRunsAndMarkers)
{
    const auto &c = GetParam();
    wm_MarkdownExportDoc doc;
    // true turns the paragraph checks on, so "# " and "- " are taken off before inline marks are
    // read; with false they would stay in the text.
    wm_AttributedString out = doc.export_content(QString::fromUtf8(c.md), true);
    EXPECT_EQ(out.string(), QString::fromUtf8(c.text));
    // md is added to the message because the case is otherwise a struct of bare pointers, which
    // does not say which input failed.
    EXPECT_EQ(format_mask(out), QString::fromUtf8(c.mask)) << c.md;
}

// Several rules show only in the masks. An open "**" runs to the end of its paragraph, newline
// included, and not into the next line: "a**b\nc" gives ".^^bb.". Where bold and italic overlap
// the letter is 'i', whichever is outside. An underscore between letters is plain, a backslash is
// a marker that makes the next character plain, and an address leaves out a closing bracket or
// full stop after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocInline,
    ::testing::Values(
        InlineCase{"**bold** and _it_", "**bold** and _it_", "^^bbbb^^.....^ii^"},
        InlineCase{"snake_case_name", "snake_case_name", "..............."},
        InlineCase{"an _x_ b", "an _x_ b", "...^i^.."},
        InlineCase{"a**b\nc", "a**b\nc", ".^^bb."},
        InlineCase{"\\*x*", "\\*x*", "^..^"},
        InlineCase{"`a*b`", "`a*b`", "^ccc^"},
        InlineCase{"`open *x", "`open *x", "^ccccccc"},
        InlineCase{"**a *b* c**", "**a *b* c**", "^^bb^i^bb^^"},
        InlineCase{"*a **b** c*", "*a **b** c*", "^ii^^i^^ii^"},
        InlineCase{"++note++ ~~old~~ ::hi::", "++note++ ~~old~~ ::hi::", "^^xxxx^^.^^ddd^^.^^mm^^"},
        InlineCase{"go abc://x.y/p_q rest", "go abc://x.y/p_q rest", "...uuuuuuuuuuuuu....."},
        InlineCase{"see (abc://x.y/p) x", "see (abc://x.y/p) x", ".....uuuuuuuuuuu..."},
        InlineCase{"at abc://x.y/p. Then", "at abc://x.y/p. Then", "...uuuuuuuuuuu......"},
        InlineCase{"http://a.b**c**", "http://a.b**c**", "uuuuuuuuuu^^b^^"},
        InlineCase{"mail name_x@host.org, ok", "mail name_x@host.org, ok", ".....uuuuuuuuuuuuuuu...."},
        InlineCase{"end a.b@c.de.", "end a.b@c.de.", "....uuuuuuuu."},
        InlineCase{"no a@b here", "no a@b here", "..........."},
        InlineCase{"x@y@z.com", "x@y@z.com", "..uuuuuuu"},
        InlineCase{"a\\_b_c", "a\\_b_c", ".^...."},
        InlineCase{"# Title", "Title", "....."},
        InlineCase{"12. item", "12. item", "oooo...."},
        InlineCase{"- *x*", "*x*", "^i^"}));

TEST(DocParser, ParagraphKindsLevelsAndIds)
{
    // List levels fit a count in which a tab or four spaces add one and each space left over adds
    // one: two spaces give 2, four give 1, six give 1 + 2 = 3. A heading's level is its number of
    // '#', up to a limit: four are a heading here, seven are plain text. A separator keeps a
    // single "-" as its text, and "- - -" loses just its first "- ".
    struct Case
    {
        const char *md;
        const char *text;
        const char *para;
        qint64 level; // -1: no level
        qint64 num;   // -1: no number
    } cases[] = {
        {"# Title", "Title", "heading", 1, -1},
        {"#### x", "x", "heading", 4, -1},
        {"#Title", "#Title", "normal", -1, -1},
        {"####### x", "####### x", "normal", -1, -1},
        {"> q", "q", "quote", -1, -1},
        {">q", ">q", "normal", -1, -1},
        {"`` co*de*", "co*de*", "codeblock", -1, -1},
        {"%% note", "note", "commentblock", -1, -1},
        {"- a", "a", "list", 0, -1},
        {"\t- b", "b", "list", 1, -1},
        {"  - c", "c", "list", 2, -1},
        {"    - d", "d", "list", 1, -1},
        {"      \xe2\x80\xa2 e", "e", "list", 3, -1},
        {"12. item", "12. item", "orderedlist", 0, 12},
        {"  007. x", "007. x", "orderedlist", 2, 7},
        {"1.5. x", "1.5. x", "normal", -1, -1},
        {"Hello. World", "Hello. World", "normal", -1, -1},
        {"   ", "   ", "normal", -1, -1},
        {"---", "-", "sep", -1, -1},
        {"- - -", "- -", "list", 0, -1},
    };
    for (const auto &c : cases) {
        // A new parser for each case, so no state from an earlier line can affect the result.
        wm_MarkdownExportDoc doc;
        wm_AttributedString out = doc.export_content(QString::fromUtf8(c.md), true);
        SCOPED_TRACE(c.md);
        EXPECT_EQ(out.string(), QString::fromUtf8(c.text));
        wm_Attributes a = out.attributes_at(0);
        EXPECT_EQ(a.string(WM_DOC_PARA), QString::fromUtf8(c.para));
        // Level 0 is a real value, as for "- a", so absence has to be tested with contains;
        // reading the value alone could not tell the two apart.
        EXPECT_EQ(a.contains(WM_ATTR_LEVEL) ? a.value(WM_ATTR_LEVEL).toLongLong() : -1, c.level);
        EXPECT_EQ(a.contains(WM_ATTR_NUM) ? a.value(WM_ATTR_NUM).toLongLong() : -1, c.num);
        EXPECT_EQ(a.string(WM_ATTR_PARA_ID).size(), 36);
        // One id over the whole paragraph.
        wm_Range eff;
        // eff receives the stretch over which the id holds. Each case is one line, so that stretch
        // must be the whole text.
        out.attribute(WM_ATTR_PARA_ID, 0, &eff);
        EXPECT_EQ(eff, wm_Range(0, out.length()));
    }

    // Without paragraph checks every line is a normal paragraph.
    wm_MarkdownExportDoc doc;
    wm_AttributedString plain = doc.export_content(QStringLiteral("# a\n---"), false);
    EXPECT_EQ(plain.string(), QStringLiteral("# a\n---"));
    EXPECT_EQ(para_of(plain, 0), QStringLiteral("normal"));
    // Position 4 is the first '-', after the four characters "# a\n"; the second line must not
    // have become a separator.
    EXPECT_EQ(para_of(plain, 4), QStringLiteral("normal"));
}

TEST(DocParser, LinesAndEmptyParagraphs)
{
    wm_MarkdownExportDoc doc;
    // "\r" and "\n" each end a line, so "\r\n" yields an extra empty paragraph. The separator
    // swallows its newline, which is why "-" and "c" touch in the result, and the last newline
    // opens no seventh paragraph.
    wm_AttributedString out = doc.export_content(QStringLiteral("a\r\nb\n\n---\nc\n"), true);
    EXPECT_EQ(out.string(), QStringLiteral("a\n\nb\n\n-c\n"));
    QStringList ids;
    out.for_each_attribute(WM_ATTR_PARA_ID, wm_Range(0, out.length()),
                           [&](const QVariant &v, wm_Range) { ids << v.toString(); });
    EXPECT_EQ(ids.size(), 6); // a, "", b, "", -, c
    // The list could hold six entries with a repeated id, as only neighbouring equal ids merge;
    // the set proves that all six differ.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 6);
    EXPECT_EQ(para_of(out, 1), QStringLiteral("normal"));
    EXPECT_EQ(para_of(out, 6), QStringLiteral("sep"));

    // Empty input makes no paragraph at all, while a lone newline makes one empty paragraph that
    // keeps its newline.
    EXPECT_EQ(doc.export_content(QString(), true).length(), 0);
    EXPECT_EQ(doc.export_content(QStringLiteral("\n"), true).string(), QStringLiteral("\n"));
}

TEST(DocParser, AttachmentPlaceholders)
{
    // The one parser is shared by the whole test on purpose: the ids checked below run on from
    // call to call.
    wm_MarkdownExportDoc doc;
    const QString img = QStringLiteral("![img:%1?photo.png?10x20?medium]").arg(kKey);
    const QString lnk = link_flag(QStringLiteral("Lumra"), QStringLiteral("https://x.y"), QString());
    const QString fnt = footnote_flag(QStringLiteral("see **this**"));
    // The ait and aic flags leave nothing behind, so the spaces around them meet: three stand
    // between F and y in the result.
    const QString md = QStringLiteral("x %1 %2 %3 ![ait:k?abc] ![aic:k2?] y").arg(img, lnk, fnt);
    wm_AttributedString out = doc.export_content(md, true);
    EXPECT_EQ(out.string(), QStringLiteral("x I L F   y"));
    EXPECT_EQ(format_mask(out), QStringLiteral("..I.L.F...."));
    wm_Attributes i = out.attributes_at(2), l = out.attributes_at(4), f = out.attributes_at(6);
    EXPECT_EQ(i.string(WM_DOC_KEY), kKey);
    EXPECT_EQ(i.string(WM_DOC_ORIGINAL_NAME), QStringLiteral("photo.png"));
    EXPECT_EQ(i.string(WM_DOC_SIZE), QStringLiteral("medium"));
    EXPECT_EQ(i.string(WM_DOC_IMAGE), QStringLiteral("1"));
    EXPECT_EQ(l.string(WM_DOC_TEXT), QStringLiteral("Lumra"));
    EXPECT_EQ(l.string(WM_DOC_URL), QStringLiteral("https://x.y"));
    EXPECT_EQ(l.string(WM_DOC_TITLE), QStringLiteral(""));
    // The note's Markdown is carried as written; its asterisks are not parsed or removed.
    EXPECT_EQ(f.string(WM_DOC_TEXT), QStringLiteral("see **this**"));
    // Replaced from the right: the rightmost placeholder got the first id.
    EXPECT_EQ(f.value(WM_DOC_ATT_ID).toLongLong(), 1);
    EXPECT_EQ(l.value(WM_DOC_ATT_ID).toLongLong(), 2);
    EXPECT_EQ(i.value(WM_DOC_ATT_ID).toLongLong(), 3);
    // Ids keep growing on a reused parser.
    wm_AttributedString again = doc.export_content(img, true);
    EXPECT_EQ(again.attributes_at(0).value(WM_DOC_ATT_ID).toLongLong(), 4);
    // A placeholder at the paragraph start keeps the paragraph readable.
    EXPECT_EQ(again.attributes_at(0).string(WM_DOC_PARA), QStringLiteral("normal"));

    // Malformed flags are text.
    const QString key40 = QString(40, u'a');
    // Three ways to fail: a long enough body with no closing bracket, a closed flag whose body is
    // no image key, and a link that never ends.
    struct Case
    {
        QString md, text;
    } bad[] = {
        {QStringLiteral("![img:%1").arg(key40), QStringLiteral("![img:%1").arg(key40)},
        {QStringLiteral("![img:short]"), QStringLiteral("![img:short]")},
        {QStringLiteral("![lnk:abc"), QStringLiteral("![lnk:abc")},
    };
    for (const auto &b : bad)
        EXPECT_EQ(doc.export_content(b.md, true).string(), b.text);
    // No token is recognised inside the six opening characters.
    EXPECT_EQ(format_mask(doc.export_content(QStringLiteral("![img:_y_"), true)), QStringLiteral("......^i^"));

    // An emphasis open at a flag ends with it.
    wm_AttributedString em = doc.export_content(QStringLiteral("**a %1 b**").arg(lnk), true);
    EXPECT_EQ(em.string(), QStringLiteral("**a L b**"));
    // The bold covers "a " and stops at L, so " b" is plain although the closing "**" still counts
    // as markers.
    EXPECT_EQ(format_mask(em), QStringLiteral("^^bbL..^^"));
    // An empty link field reads as "" and a broken one too.
    wm_AttributedString odd = doc.export_content(QStringLiteral("![lnk:??] ![lnk:%%%?eA==]"), true);
    EXPECT_EQ(odd.attributes_at(0).string(WM_DOC_TEXT), QStringLiteral(""));
    // This link has two fields instead of three and a first one that does not decode, yet its
    // second is still read: "eA==" is the letter x.
    EXPECT_EQ(odd.attributes_at(2).string(WM_DOC_URL), QStringLiteral("x"));
}

// Link fields read exactly as the store's base64 decoder reads them, for
// every padding, alphabet and text form, valid or not.
TEST(DocParser, LinkFieldsDecodeAsTheStoreDoes)
{
    // Hand-picked edges: padding alone, too little or too much of it, padding in the middle, cut
    // groups, a space inside, both base64 alphabets, and characters outside ASCII.
    QStringList fields = {"", "=", "==", "===", "====", "A", "AB", "ABC", "ABCD", "QQ", "QQ=", "QQ==", "QQ===",
                          "QUI=", "QUJD", "Q=Q=", "eA==", "eA=", "eA", "e A=", "eA==x", "-_-_", "+/+/", "////",
                          "%%%", "5Lit5paH", "5Lit5p", "/w==", "wyg=", "AA==", "AAAA", "QUJD\u00e9", "\u4e2d"};
    // The fixed seed gives the same fields on each run, so a failure can be repeated.
    QRandomGenerator rng(99);
    // '?' and ']' must stay out of this set, since they would split or end the flag instead of
    // testing the decoder.
    const QString alphabet = QStringLiteral("ABCXYZabcxyz0189+/=-_ %\u00e9");
    for (int i = 0; i < 300; ++i) {
        QString f;
        // The upper bound is exclusive: lengths run from 0 to 13.
        const int len = int(rng.bounded(0, 14));
        for (int j = 0; j < len; ++j)
            f += alphabet[rng.bounded(alphabet.size())];
        fields << f;
        fields << wm_StringUtils::base64_encode(f); // valid, often padded, sometimes not ASCII
    }
    wm_MarkdownExportDoc doc;
    for (const QString &f : fields) {
        // A single arg call fills all three places at once and does not look for markers in the
        // inserted text, so a '%' in f does no harm.
        const QString md = QStringLiteral("![lnk:%1?%1?%1]").arg(f);
        const wm_Attributes a = doc.export_content(md, true).attributes_at(0);
        const QString expected = wm_StringUtils::base64_decode(f);
        EXPECT_EQ(a.string(WM_DOC_TEXT), expected) << f.toStdString();
        EXPECT_EQ(a.string(WM_DOC_TITLE), expected) << f.toStdString();
    }
}

TEST(DocParser, TablePlaceholderCarriesTheModel)
{
    wm_Table t;
    t.set_size(1, 2);
    t.set_cell(0, 0, QStringLiteral("a b"));
    t.set_cell(0, 1, QStringLiteral("c"));
    wm_MarkdownExportDoc doc;
    wm_AttributedString out =
        doc.export_content(QStringLiteral("![tbl:%1]\nnext").arg(t.get_table_text()), true);
    EXPECT_EQ(out.string(), QStringLiteral("T\nnext"));
    wm_Attributes a = out.attributes_at(0);
    EXPECT_EQ(a.string(WM_DOC_TABLE), QStringLiteral("1"));
    // The attribute holds the table itself, not its text, so it is compared with the model that
    // was encoded.
    EXPECT_EQ(a.value(WM_DOC_TABLE_OBJ).value<wm_Table>(), t);
}

TEST(DocParser, GetAllImagesOnlyListsStoreKeys)
{
    const QString k1 = kKey;
    const QString k2 = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");
    // The note names k2 before k1. With k1 already seen in the first line, the expected list {k1,
    // k2} shows that notes are searched, that order is by first appearance and that a repeated key
    // is listed once.
    const QString fn = footnote_flag(QStringLiteral("![img:%1] and ![img:%2]").arg(k2, k1));
    const QString md = QStringLiteral("![img:%1]\ntext %2\n![img:../../../../etc/passwd_aaaaaaaaaaaaaaaaaaaaaaa]\n"
                                      "![img:0123456789ABCDEF0123456789ABCDEF.png]")
                           .arg(k1, fn);
    wm_MarkdownExportDoc doc; // any parser lists with the base reading
    EXPECT_EQ(doc.get_all_images(md), QStringList({k1, k2}));
    EXPECT_EQ(doc.get_all_images(QString()), QStringList());
}
