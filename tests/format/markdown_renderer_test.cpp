#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_renderer_scanner.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"
#include "fake_attachment_factory.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

wm_MarkdownRenderer *R() { return wm_MarkdownRenderer::shared_renderer(); }

wm_AttributedString render(const QString &text, const QString &prior = QString())
{
    return R()->generate_content(text, wm_Range::none(), QString(), QString(), QString(), prior, 40.0);
}

// "type:text" for each stretch of one "type" value ("-" where there is none).
QString type_runs(const wm_AttributedString &s)
{
    QStringList parts;
    s.for_each_attribute(WM_ATTR_TYPE, wm_Range(0, s.length()), [&](const QVariant &v, wm_Range r) {
        parts << (v.isValid() ? v.toString() : QStringLiteral("-")) + u':' + s.string().mid(r.location, r.length);
    });
    return parts.join(u'|');
}

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

} // namespace

class MarkdownRenderer : public RendererFixture
{
};

TEST_F(MarkdownRenderer, InlineRunsAndPrecedence)
{
    struct { const char *in; const char *runs; } cases[] = {
        {"**a *b* c**", "boldflag:**|bold:a |italicflag:*|italic:b|italicflag:*|bold: c|boldflag:**"},
        {"*a **b** c*", "italicflag:*|italic:a |italicflag:**|italic:b|italicflag:**|italic: c|italicflag:*"},
        {"**open", "boldflag:**|bold:open"},
        // Underscores between letters or digits are text, as CommonMark
        // reads them; at a word's edge they mark.
        {"a_b_c", "normal:a_b_c"},
        {"file_name and max__size", "normal:file_name and max__size"},
        {"an _x_ here, __init__", "normal:an |italicflag:_|italic:x|italicflag:_|normal: here, |boldflag:__|bold:init|boldflag:__"},
        {"_a_b_", "italicflag:_|italic:a_b|italicflag:_"},
        {"\\_a\\_", "escapeflag:\\|normal:_a|escapeflag:\\|normal:_"},
        {"`x *y* z`", "codeflag:`|code:x *y* z|codeflag:`"},
        {"`a", "codeflag:`|code:a"},
        {"++c++ ~~d~~ ::m::", "commentflag:++|comment:c|commentflag:++|normal: |deleteflag:~~|delete:d|deleteflag:~~|normal: |markedflag:::|marked:m|markedflag:::"},
        {"see (abc://x.y/p_q)", "normal:see (|url:abc://x.y/p_q|normal:)"},
        {"abc://x**b**", "url:abc://x|boldflag:**|bold:b|boldflag:**"},
        {"**see abc://x** y", "boldflag:**|bold:see abc://x|boldflag:**|normal: y"},
        {"x na__e@ab.cd y", "normal:x |url:na__e@ab.cd|normal: y"},
        {"mail a_b@c.de, ok", "normal:mail |url:a_b@c.de|normal:, ok"},
        {"a@b c", "normal:a@b c"},
        {"a@b@cd.ef", "normal:a@|url:b@cd.ef"},
        {"x@y.z.", "url:x@y.z|normal:."},
        {"x@y.zz*", "url:x@y.zz|italicflag:*"},
        {"\\*a\\*", "escapeflag:\\|normal:*a|escapeflag:\\|normal:*"},
        {"![img:short] *i*", "normal:![img:short] |italicflag:*|italic:i|italicflag:*"},
        {"![lnk:abc", "normal:![lnk:abc"},
        {"a\\", "normal:a|escapeflag:\\"},
        // What ends or interrupts URL, address and code runs at any place in them.
        {"abc://x`c` d", "url:abc://x|codeflag:`|code:c|codeflag:`|normal: d"},
        {"abc://x.y/![lnk:YQ==?dQ==?] z", "url:abc://x.y/|-:\xef\xbf\xbc|normal: z"},
        {"`a ![lnk:YQ==?dQ==?] b`", "codeflag:`|code:a |-:\xef\xbf\xbc|normal: b|codeflag:`"},
        {"ab@cd.ef`g`", "url:ab@cd.ef`g`"},
        {"ab@cd.ef![lnk:YQ==?dQ==?]x", "url:ab@cd.ef|-:\xef\xbf\xbc|normal:x"},
        {"abc://x y@z.w", "url:abc://x|normal: |url:y@z.w"},
        {"a@b.c-d.e_f", "url:a@b.c-d.e|normal:_f"},
        {"abc://a_b__c__ d", "url:abc://a_b|normal:__c|boldflag:__|bold: d"},
        {"x `abc://y` z@w.v", "normal:x |codeflag:`|code:abc://y|codeflag:`|normal: |url:z@w.v"},
        // The sentence's punctuation after an address is not part of it (a
        // full stop once went into the link).
        {"see https://x.y/p.", "normal:see |url:https://x.y/p|normal:."},
        {"see https://x.y/a.html, then", "normal:see |url:https://x.y/a.html|normal:, then"},
        {"(at abc://x.y!) ok", "normal:(at |url:abc://x.y|normal:!) ok"},
        {"abc://x.y?\xe3\x80\x82", "url:abc://x.y|normal:?\xe3\x80\x82"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.runs), type_runs(render(QString::fromUtf8(c.in)))) << c.in;
}

TEST_F(MarkdownRenderer, ParagraphKinds)
{
    struct { const char *in; const char *kind; int prefix_hidden; int level; } cases[] = {
        {"# a", "heading", 2, 1},         {"###### a", "heading", 7, 6}, {"#a", "normal", 0, -1},
        {"####### a", "normal", 0, -1},   {"> q", "quote", 2, -1},       {">quote", "normal", 0, -1},
        {"`` code", "codeblock", 3, -1},  {"%% c", "commentblock", 3, -1}, {"- a", "unorderlist", 2, 0},
        {"  - a", "unorderlist", 4, 2},   {"\t\t- a", "unorderlist", 4, 2}, {"        - a", "unorderlist", 10, 2},
        {"      - a", "unorderlist", 8, 3}, {"* item", "unorderlist", 2, 0}, {"- - -", "unorderlist", 2, 0},
        {"12. x", "orderedlist", 0, 0},   {"  1. a", "orderedlist", 2, 2}, {"1.5. x", "normal", 0, -1},
        {"a. x", "normal", 0, -1},        {"---", "sep", 0, -1},         {"-----  ", "sep", 0, -1},
        {"***", "sep", 0, -1},            {"--", "normal", 0, -1},       {" ---", "normal", 0, -1},
        {"---x", "normal", 0, -1},        {"", "", 0, -1},
    };
    for (const auto &c : cases) {
        wm_AttributedString s = render(QString::fromUtf8(c.in));
        if (!*c.kind) {
            EXPECT_EQ(0, s.length());
            continue;
        }
        EXPECT_EQ(QString::fromUtf8(c.kind), s.attribute(WM_ATTR_PARA_ID, 0).toString().section(u'_', 1)) << c.in;
        int hidden = 0;
        while (hidden < s.length() && s.attribute(WM_ATTR_DISPLAY, hidden).toString() == QLatin1String("hidden"))
            ++hidden;
        EXPECT_EQ(c.prefix_hidden, hidden) << c.in;
        QVariant level = s.attribute(WM_ATTR_LEVEL, 0);
        EXPECT_EQ(c.level, level.isValid() ? level.toInt() : -1) << c.in;
    }
}

TEST_F(MarkdownRenderer, ListStylesAndNumbers)
{
    wm_AttributedString s = render(QStringLiteral("  - x"));
    auto st = s.attribute(WM_ATTR_PARAGRAPH_STYLE, 0).value<wm_ParagraphStyle>();
    EXPECT_EQ(101.0, st.head_indent);
    EXPECT_EQ(101.0, st.first_line_head_indent);
    EXPECT_EQ(QStringLiteral("unorderlistflag"), s.attribute(WM_ATTR_TYPE, 3).toString());

    const double w = R()->ordered_flag_single_char_width();
    wm_AttributedString o = render(QStringLiteral("12. x\n3. y\n007. z"));
    auto s1 = o.attribute(WM_ATTR_PARAGRAPH_STYLE, 0).value<wm_ParagraphStyle>();
    auto s2 = o.attribute(WM_ATTR_PARAGRAPH_STYLE, 6).value<wm_ParagraphStyle>();
    EXPECT_DOUBLE_EQ(0.0, s1.first_line_head_indent);
    EXPECT_DOUBLE_EQ(w, s2.first_line_head_indent);
    EXPECT_DOUBLE_EQ(4 * w, s1.first_line_head_indent + 4 * w);
    EXPECT_DOUBLE_EQ(s1.first_line_head_indent + 4 * w, s1.head_indent);
    EXPECT_EQ(12, o.attribute(WM_ATTR_NUM, 0).toInt());
    EXPECT_EQ(7, o.attribute(WM_ATTR_NUM, 11).toInt());
    EXPECT_EQ(QStringLiteral("orderedlistflag"), o.attribute(WM_ATTR_TYPE, 0).toString());

    // A numbered item nested under another item stands a level in, as a
    // bullet does: it was drawn at the top level, beside its parent.
    const auto style_at = [](const wm_AttributedString &t, qsizetype pos) {
        return t.attribute(WM_ATTR_PARAGRAPH_STYLE, pos).value<wm_ParagraphStyle>();
    };
    const QString nested = QStringLiteral("1. a\n\t1. b\n\t\t2. c\n- d\n\t1. e");
    const wm_AttributedString n = render(nested);
    const auto at_line = [&](int line) {
        qsizetype pos = 0;
        for (int i = 0; i < line; ++i)
            pos = nested.indexOf(u'\n', pos) + 1;
        return style_at(n, pos);
    };
    for (const int level : {1, 2})
        EXPECT_DOUBLE_EQ(at_line(0).first_line_head_indent + level * 40.0, at_line(level).first_line_head_indent)
            << "level " << level;
    EXPECT_DOUBLE_EQ(at_line(0).head_indent + 40.0, at_line(1).head_indent);
    EXPECT_DOUBLE_EQ(at_line(0).first_line_head_indent + 40.0, at_line(4).first_line_head_indent)
        << "under a bullet";

    // The second of two items gets no space before it; after an ordered item
    // an unordered one is a top item again.
    auto before = [](const wm_AttributedString &t, qsizetype pos) {
        return t.attribute(WM_ATTR_PARAGRAPH_STYLE, pos).value<wm_ParagraphStyle>().paragraph_spacing_before;
    };
    wm_AttributedString l = render(QStringLiteral("- a\n- b"));
    EXPECT_EQ(R()->normal_para_style().paragraph_spacing_before, before(l, 0));
    EXPECT_EQ(0.0, before(l, 4));

    // Code blocks: the following line takes the style without spacing.
    wm_AttributedString cb = render(QStringLiteral("`` a\n`` b"));
    EXPECT_EQ(R()->normal_para_style_without_indent(), cb.attribute(WM_ATTR_PARAGRAPH_STYLE, 0).value<wm_ParagraphStyle>());
    EXPECT_EQ(R()->codeblock_style(), cb.attribute(WM_ATTR_PARAGRAPH_STYLE, 5).value<wm_ParagraphStyle>());
    wm_AttributedString cb2 = render(QStringLiteral("`` b"), QStringLiteral("`` a"));
    EXPECT_EQ(R()->codeblock_style(), cb2.attribute(WM_ATTR_PARAGRAPH_STYLE, 0).value<wm_ParagraphStyle>());
}

TEST_F(MarkdownRenderer, ParaIdsAndProvisionalRange)
{
    auto ids = [](const wm_AttributedString &s) {
        QStringList out;
        qsizetype pos = 0;
        while (pos < s.length()) {
            out << s.attribute(WM_ATTR_PARA_ID, pos).toString();
            qsizetype nl = s.string().indexOf(u'\n', pos);
            pos = nl < 0 ? s.length() : nl + 1;
        }
        return out;
    };
    auto r = R()->generate_content(QStringLiteral("a\nb"), wm_Range::none(), QStringLiteral("X_normal"),
                                   QStringLiteral("Y_quote"), QString(), QString(), 40.0);
    EXPECT_EQ((QStringList{QStringLiteral("X_normal"), QStringLiteral("Y_normal")}), ids(r));
    r = R()->generate_content(QStringLiteral("a\nb"), wm_Range::none(), QString(), QString(),
                              QStringLiteral("Z_unorderlist"), QString(), 40.0);
    EXPECT_EQ(QStringLiteral("Z_normal"), ids(r).value(1));
    EXPECT_EQ(43, ids(r).value(0).size());
    r = R()->generate_content(QStringLiteral("a\nb\n"), wm_Range::none(), QString(), QString(), QStringLiteral("Z_x"),
                              QString(), 40.0);
    EXPECT_EQ(QStringLiteral("Z_normal"), ids(r).value(1));
    EXPECT_EQ(4, r.length());

    r = R()->generate_content(QStringLiteral("0123456789"), wm_Range(5, 2), QString(), QString(), QString(), QString(), 40.0);
    EXPECT_EQ(QStringLiteral("1"), r.attribute(WM_ATTR_ND, 5).toString());
    EXPECT_FALSE(r.attribute(WM_ATTR_ND, 4).isValid());
    r = R()->generate_content(QStringLiteral("0123456789"), wm_Range(9, 5), QString(), QString(), QString(), QString(), 40.0);
    EXPECT_FALSE(r.attribute(WM_ATTR_ND, 9).isValid());
    EXPECT_EQ(2, render(QStringLiteral("a\n")).length());
}

TEST_F(MarkdownRenderer, FlagsBecomeObjects)
{
    const QString link = QStringLiteral("![lnk:") + wm_StringUtils::base64_encode(QStringLiteral("t")) + u'?' +
                         wm_StringUtils::base64_encode(QStringLiteral("u")) + QStringLiteral("?]");
    const QString fn = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("note"));
    struct { QString in; QString type; QString back; } cases[] = {
        {QStringLiteral("![img:") + kKey + u']', QStringLiteral("img"), {}},
        {QStringLiteral("![img:") + kKey + QStringLiteral("?a.png?800x600?large]"), QStringLiteral("img"), {}},
        {QStringLiteral("![img:") + kKey + QStringLiteral("??0x0?large]"), QStringLiteral("img"),
         QStringLiteral("![img:") + kKey + QStringLiteral("???large]")},
        {link, QStringLiteral("lnk"), {}},
        {fn, QStringLiteral("fnt"), {}},
        {QStringLiteral("![ait:k1?ctx?more]"), QStringLiteral("ait"), {}},
        {QStringLiteral("![aic:k2]"), QStringLiteral("aic"), {}},
    };
    for (const auto &c : cases) {
        wm_AttributedString s = render(QStringLiteral("x ") + c.in + QStringLiteral(" y"));
        ASSERT_EQ(5, s.length()) << c.in.toStdString();
        auto obj = s.attribute(WM_ATTR_ATTACHMENT, 2).value<wm_TextAttachmentPtr>();
        ASSERT_TRUE(obj) << c.in.toStdString();
        EXPECT_EQ(c.type, obj->get_type());
        EXPECT_EQ(c.back.isEmpty() ? c.in : c.back, obj->get_text());
    }
    // Without a size in the flag the image file's pixel size is taken.
    m_factory.sized_key = kKey;
    {
        wm_AttributedString s = render(QStringLiteral("![img:") + kKey + QStringLiteral("?a.png]"));
        auto img = s.attribute(WM_ATTR_ATTACHMENT, 0).value<wm_TextAttachmentPtr>().dynamicCast<wm_TextAttachmentImage>();
        ASSERT_TRUE(img);
        EXPECT_EQ(640, img->original_w);
        EXPECT_EQ(480, img->original_h);
        EXPECT_EQ(QStringLiteral("![img:") + kKey + QStringLiteral("?a.png?640x480]"), img->get_text());
    }
    m_factory.sized_key.clear();
    // Keys that are not of the program's form never name a file.
    for (QString bad : {QStringLiteral("../../../../etc/passwd/aaaaaaaaaaaaaaaaaaaaa"),
                        QStringLiteral("0123456789ABCDEF0123456789abcdef.png"),
                        QStringLiteral("0123456789abcdef0123456789abcdef./x"), QStringLiteral("short")}) {
        QString in = QStringLiteral("![img:") + bad + u']';
        wm_AttributedString s = render(in);
        EXPECT_EQ(in, s.string());
        EXPECT_FALSE(s.attribute(WM_ATTR_ATTACHMENT, 0).isValid());
    }
    // A link whose fields are not Base64 of UTF-8 text is text, so its
    // characters survive a save: not Base64, not UTF-8 (0xFF), a lone
    // byte-order mark, padding only.
    for (QString in : {QStringLiteral("![lnk:###?\u00e9?]"), QStringLiteral("![lnk:abc ![tbl:bm9wZQ==]"),
                       QStringLiteral("![lnk:/w==?]"), QStringLiteral("![lnk:YQ==?77u/?]"),
                       QStringLiteral("![lnk:YQ==?YQ==?====]")}) {
        wm_AttributedString s = render(in);
        EXPECT_EQ(in, wm_MarkdownRenderer::full_string(s));
        EXPECT_FALSE(s.attribute(WM_ATTR_ATTACHMENT, 0).isValid());
    }
    // Fields of any UTF-8 text are read whole.
    wm_AttributedString s0 = render(QStringLiteral("![lnk:w6lf5Lit?aHR0cHM6Ly94Lnk=?]"));
    auto l = s0.attribute(WM_ATTR_ATTACHMENT, 0).value<wm_TextAttachmentPtr>();
    ASSERT_TRUE(l);
    EXPECT_EQ(QStringLiteral("\u00e9_\u4e2d"), static_cast<wm_TextAttachmentLink *>(l.data())->text);
    EXPECT_EQ(QStringLiteral("https://x.y"), static_cast<wm_TextAttachmentLink *>(l.data())->url);
    // A flag closes open runs: "**a ![lnk:…] b**".
    wm_AttributedString s = render(QStringLiteral("**a ") + link + QStringLiteral(" b**"));
    EXPECT_EQ(QStringLiteral("bold"), s.attribute(WM_ATTR_TYPE, 2).toString());
    EXPECT_EQ(QStringLiteral("boldflag"), s.attribute(WM_ATTR_TYPE, 7).toString());
    EXPECT_EQ(QStringLiteral("normal"), s.attribute(WM_ATTR_TYPE, 6).toString());
    // Footnotes are numbered in text order; a table between them takes no
    // number.
    const auto footnote_numbers = [](const wm_AttributedString &text) {
        QList<qint64> numbers;
        for (qsizetype i = 0; i < text.length(); ++i)
            if (auto o = text.attribute(WM_ATTR_ATTACHMENT, i).value<wm_TextAttachmentPtr>())
                if (auto *f = dynamic_cast<wm_TextAttachmentFootnote *>(o.data()))
                    numbers << f->number();
        return numbers;
    };
    EXPECT_EQ((QList<qint64>{1, 2, 3}), footnote_numbers(render(fn + fn + QStringLiteral("\n") + fn)));
    wm_Table table;
    table.set_size(1, 2);
    table.set_cell(0, 0, QStringLiteral("t"));
    const QString table_flag = QStringLiteral("![tbl:") + table.get_table_text() + u']';
    const wm_AttributedString around = render(fn + QStringLiteral("\n") + table_flag + QStringLiteral("\n") + fn);
    ASSERT_FALSE(around.string().contains(QStringLiteral("![tbl:"))); // the table is shown as cells
    EXPECT_EQ((QList<qint64>{1, 2}), footnote_numbers(around));
    // Attachments can be switched off: the flag stays text.
    s = R()->generate_chat_content(link);
    EXPECT_EQ(link, s.string());
}

// A picture's fields are kept as written and a link's are decoded: the same
// text in both ("aGk=", which decodes to "hi") reads as its own kind in
// each, in either order and again on the next line, where what was read
// before is reused.
TEST_F(MarkdownRenderer, APictureAndALinkOfTheSameFieldTextReadEachTheirOwnWay)
{
    const QString field = QStringLiteral("aGk=");
    const QString img = QStringLiteral("![img:") + kKey + u'?' + field + QStringLiteral("?640x480?") + field + u']';
    const QString lnk = QStringLiteral("![lnk:") + field + u'?' + field + QStringLiteral("?]");
    for (const QString &in : {img + lnk + u'\n' + lnk + img, lnk + img + u'\n' + img + lnk}) {
        const wm_AttributedString s = render(in);
        int pictures = 0, links = 0;
        for (const auto &run : s.runs()) {
            const auto obj = run.attrs.value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>();
            if (const auto *p = dynamic_cast<const wm_TextAttachmentImage *>(obj.data())) {
                ++pictures;
                EXPECT_EQ(p->original_name, field);
                EXPECT_EQ(p->size, field);
            } else if (const auto *l = dynamic_cast<const wm_TextAttachmentLink *>(obj.data())) {
                ++links;
                EXPECT_EQ(l->text, QStringLiteral("hi"));
                EXPECT_EQ(l->url, QStringLiteral("hi"));
            }
        }
        EXPECT_EQ(pictures, 2);
        EXPECT_EQ(links, 2);
        EXPECT_EQ(wm_MarkdownRenderer::full_string(s), in);
    }
}

TEST_F(MarkdownRenderer, HiddenRunsTakeNoWidth)
{
    wm_AttributedString s = render(QStringLiteral("## Title"));
    QFont hidden = s.attribute(WM_ATTR_FONT, 0).value<QFont>();
    EXPECT_EQ(wm_MarkdownRenderer::hidden_font_family(), hidden.family());
    // Hidden text is any text a link or a flag holds: every script, and
    // characters past the Basic Multilingual Plane, which the font leaves to
    // its empty .notdef glyph.
    for (const char16_t *text : {u"## #> `` - *", u"https://example.com/\u00e9t\u00e9", u"\u6f22\u5b57\u304b\u306a",
                                 u"\u05e2\u05d1\u05e8\u05d9\u05ea \u0627\u0644\u0639\u0631\u0628\u064a\u0629",
                                 u"\u0915\u093f \u0e44\u0e17\u0e22", u"\U0001F600 \U00020000 \U0001D11E"}) {
        const QString shown = QString::fromUtf16(text);
        SCOPED_TRACE(shown.toStdString());
        QTextLayout layout(shown, hidden);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        EXPECT_EQ(0.0, line.naturalTextWidth());
        EXPECT_EQ(0.0, line.height());
        for (const QGlyphRun &run : layout.glyphRuns())
            EXPECT_EQ(hidden.family(), run.rawFont().familyName());
    }
    QFont normal = R()->normal_font();
    QTextLayout mixed(QStringLiteral("## Title"), normal);
    QTextLayout::FormatRange fr;
    fr.start = 0;
    fr.length = 3;
    fr.format.setFont(hidden);
    mixed.setFormats({fr});
    mixed.beginLayout();
    QTextLine ml = mixed.createLine();
    mixed.endLayout();
    QTextLayout plain(QStringLiteral("Title"), normal);
    plain.beginLayout();
    QTextLine pl = plain.createLine();
    plain.endLayout();
    EXPECT_DOUBLE_EQ(pl.naturalTextWidth(), ml.naturalTextWidth());
    EXPECT_LE(ml.height(), pl.height());
}

// Every character of the newline set ends a paragraph wherever it stands
// (the line split reads characters in blocks), and belongs to the
// paragraph it ends.
TEST_F(MarkdownRenderer, EveryNewlineCharacterEndsAParagraph)
{
    const QChar newlines[] = {u'\n', u'\r', QChar(0x85), QChar(0x2028), QChar(0x2029)};
    for (QChar nl : newlines) {
        for (int at = 0; at < 19; ++at) {
            QString text = QStringLiteral("\u4e2d").repeated(21) + QStringLiteral("x\u00e9");
            text[at] = nl;
            const wm_AttributedString s = render(text);
            ASSERT_EQ(text, s.string());
            const QString before = s.attribute(WM_ATTR_PARA_ID, at).toString();
            const QString after = s.attribute(WM_ATTR_PARA_ID, at + 1).toString();
            EXPECT_NE(before, after) << int(nl.unicode()) << " at " << at;
            if (at > 0)
                EXPECT_EQ(before, s.attribute(WM_ATTR_PARA_ID, at - 1).toString()) << int(nl.unicode()) << " at " << at;
            EXPECT_EQ(after, s.attribute(WM_ATTR_PARA_ID, text.size() - 1).toString()) << int(nl.unicode()) << " at " << at;
        }
    }
}

// Escapes in a row (what a paste or an import of marks kept as text writes)
// are one piece of the look around them from kMinEscapeRun of them on, its
// backslashes' colour carried along for the layout: a line of them cost a
// run for every character, each a fragment of the document and a shaped
// item of the layout. Fewer in a row, and escapes whose backslash would
// change its face (in a heading, inside bold), stay as they were.
TEST_F(MarkdownRenderer, EscapesInARowAreOnePiece)
{
    // "escapes" for a piece of escapes, else the run's type.
    const auto pieces = [](const wm_AttributedString &s) {
        QStringList parts;
        for (const auto &run : s.runs()) {
            const bool piece = run.attrs.contains(wm_MarkdownRenderer::keys().escape_run);
            parts << (piece ? QStringLiteral("escapes") : run.attrs.string(WM_ATTR_TYPE)) + u':' +
                         s.string().mid(run.start, run.length);
        }
        return parts.join(u'|');
    };
    const qint64 n = wm_MarkdownRenderer::kMinEscapeRun;
    const QString row = QStringLiteral("\\*").repeated(n), mixed = QStringLiteral("\\*\\_\\`\\\\").repeated(n);
    const QString fewer = QStringLiteral("escapeflag:\\|normal:*|").repeated(n - 1);
    const struct
    {
        const char *name;
        QString in, pieces;
    } cases[] = {
        {"a row", row, "escapes:" + row},
        {"one fewer", QStringLiteral("\\*").repeated(n - 1), fewer.chopped(1)},
        {"mixed marks, escaped backslashes", mixed, "escapes:" + mixed},
        {"between words", "a " + row + " b", "normal:a |escapes:" + row + "|normal: b"},
        {"a backslash before a flag ends it", row + "\\![x]", "escapes:" + row + "|normal:\\![x]"},
        {"a letter ends it", row + "\\a" + row, "escapes:" + row + "|escapeflag:\\|normal:a|escapes:" + row},
        {"in a quote", "> " + row, "quoteflag:> |escapes:" + row},
        {"in a list item", "- " + row, "unorderlistflag:- |escapes:" + row},
        {"in a heading", "# " + QStringLiteral("\\*").repeated(n),
         "headingflag:# |" + QStringLiteral("escapeflag:\\|heading:*|").repeated(n).chopped(1)},
        {"inside bold", "**" + row + "**",
         "boldflag:**|" + QStringLiteral("escapeflag:\\|bold:*|").repeated(n) + "boldflag:**"},
        {"in code", "`" + row + "`", "codeflag:`|code:" + row + "|codeflag:`"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wm_AttributedString s = render(c.in);
        EXPECT_EQ(c.pieces, pieces(s));
        EXPECT_EQ(c.in, wm_MarkdownRenderer::full_string(s));
    }
    // A piece looks as the text it escapes; its backslashes take the colour
    // of an escape's backslash.
    const wm_AttributedString one = render(QStringLiteral("\\*")), piece = render(row);
    const wm_Attributes mark = one.attributes_at(0), text = one.attributes_at(1), whole = piece.attributes_at(0);
    EXPECT_EQ(mark.value(WM_ATTR_FOREGROUND), whole.value(wm_MarkdownRenderer::keys().escape_run));
    EXPECT_EQ(mark.value(WM_ATTR_FONT), whole.value(WM_ATTR_FONT));
    wm_Attributes without = whole;
    without.remove(wm_MarkdownRenderer::keys().escape_run);
    without.remove(WM_ATTR_PARA_ID);
    wm_Attributes plain = text;
    plain.remove(WM_ATTR_PARA_ID);
    EXPECT_EQ(plain, without);
}
