/*
 * Checks the renderer's text services and its entry points. Escaping and picture key replacement
 * are static calls compared with tables of expected strings, and word escaping is also compared
 * with a slower reference on seeded random words. The entry points for cells, single paragraphs,
 * caller-styled text and chat run on the one shared renderer. They are checked through the
 * attributes at fixed character positions, which works because the marks stay in the rendered
 * string and keep their places.
 */
#include "format/wm_markdown_renderer.h"
#include "store/wm_string_utils.h"

#include <gtest/gtest.h>

#include <random>

// GoogleTest finds this overload by argument-dependent lookup, so it stands in the global
// namespace beside QString; a failed comparison then prints readable quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using MR = wm_MarkdownRenderer;

TEST(RendererTextServices, EscapeText)
{
    // With skip set, only "++" and "::" are escaped and Markdown marks pass through. Without it,
    // addresses and closed code spans are still kept whole: in "a `x_y` b*" only the last star
    // gets a backslash.
    struct { const char *in; bool skip; const char *out; } cases[] = {
        {"snake_case", false, "snake\\_case"}, {"snake_case", true, "snake_case"},
        {"a::b", false, "a\\::b"},             {"a::b", true, "a\\::b"},
        {"x++y", true, "x\\++y"},              {"C:\\dir", false, "C:\\\\dir"},
        {"see http://a.b/x_y*z", false, "see http://a.b/x_y*z"},
        {"a `x_y` b*", false, "a `x_y` b\\*"}, {"~~no~~ ~", false, "\\~\\~no\\~\\~ \\~"},
        {"# title_1", false, "# title\\_1"}, {"::x", true, "\\::x"},
        {"x++", true, "x\\++"},
        // A backslash makes one character text, so "\~~~" opened a strike
        // with its last two tildes and "\+++" a hidden comment: every
        // tilde, and each of a run of three or more pluses or colons, is
        // escaped.
        {"~~~", false, "\\~\\~\\~"}, {"~~~", true, "~~~"},
        {"not ~~~~~one~~~~~", false, "not \\~\\~\\~\\~\\~one\\~\\~\\~\\~\\~"},
        {"a+++b", true, "a\\+\\+\\+b"}, {"::::", false, "\\:\\:\\:\\:"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.out), MR::escape_text(QString::fromUtf8(c.in), c.skip)) << c.in;
    // Leaving Markdown alone, a line without "++" or "::" comes back exactly
    // as written, whatever it shows as: marks, flags, lists, blocks, blanks.
    const char *kept[] = {"", "  a  b\t", "\t- item **b**", "* star", "1. one", "> quote", "``code",
                          "`x++`", "![img:k?n?10x10?]", "![lnk:YQ==?aHR0cDovL3g=?]", "# h", "---",
                          "<!-- c -->", "~~s~~", "a\u00a0b\u2029", "[[link]]", "| a | b |", "x+y:z", "+:+:"};
    for (const char *line : kept)
        EXPECT_EQ(QString::fromUtf8(line), MR::escape_text(QString::fromUtf8(line), true)) << line;
}

// Escaping a word is one pass: it must write what the replacements one after
// another write, on mixes of every character it escapes ("~~", "++",
// "\\::" ...), seeded. Runs of three or more differ on purpose (above).
TEST(RendererTextServices, EscapeWordAsTheReplacementsInTurn)
{
    // The reference form: backslashes must be doubled first, or those added by the later steps
    // would be doubled too and "_" would end as "\\_" instead of "\_".
    const auto in_turn = [](QString s, bool skip_markdown) {
        if (!skip_markdown) {
            s.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
            s.replace(QStringLiteral("_"), QStringLiteral("\\_"));
            s.replace(QStringLiteral("*"), QStringLiteral("\\*"));
            s.replace(QStringLiteral("`"), QStringLiteral("\\`"));
            s.replace(QStringLiteral("~"), QStringLiteral("\\~"));
        }
        // These two run in both modes and put one backslash before each pair, so "x++" becomes
        // "x\++".
        s.replace(QStringLiteral("++"), QStringLiteral("\\++"));
        s.replace(QStringLiteral("::"), QStringLiteral("\\::"));
        return s;
    };
    // Nearly all of this small alphabet is special characters, so pairs and mixed neighbours turn
    // up often in short words.
    const QString alphabet = QStringLiteral("\\_*`~+:a ");
    // The standard fixes this generator's sequence for a given seed, so a reported case number
    // names the same word on every run.
    std::mt19937 rng(4812);
    for (int n = 0; n < 3000; ++n) {
        QString word;
        // The length is drawn once, from 0 to 11, so the empty word is covered as well.
        for (int len = int(rng() % 12); len > 0; --len)
            word += alphabet.at(qsizetype(rng() % unsigned(alphabet.size())));
        for (const bool skip : {false, true}) {
            // For "+++" the reference gives "\+++" while the renderer escapes each plus, so such
            // words are left out. Runs of tildes can stay, as the reference already escapes them
            // singly.
            const bool long_run = word.contains(QStringLiteral("+++")) || word.contains(QStringLiteral(":::"));
            if (!long_run)
                ASSERT_EQ(in_turn(word, skip), MR::__do_escape_text(word, skip)) << "case " << n << " skip " << skip;
        }
    }
}

TEST(RendererTextServices, ReplaceImageKeys)
{
    const QString k1 = QStringLiteral("11111111111111111111111111111111.png");
    const QString k2 = QStringLiteral("22222222222222222222222222222222.png");
    const QString other = QStringLiteral("33333333333333333333333333333333.png");
    const QString fn_with = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("pic ![img:") + k1 + u']');
    const QString fn_without = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("no picture"));
    // Only the key changes, and the name, size and other fields after it stay. A different key, a
    // flag without its closing bracket and an empty old key leave the text as it was, while a key
    // inside a footnote's text is replaced too.
    struct { QString in; QString old_key; QString out; } cases[] = {
        {QStringLiteral("a ![img:") + k1 + QStringLiteral("?n.png?10x20?large] b"), k1,
         QStringLiteral("a ![img:") + k2 + QStringLiteral("?n.png?10x20?large] b")},
        {QStringLiteral("![img:") + k1 + u']', k1, QStringLiteral("![img:") + k2 + u']'},
        {QStringLiteral("![img:") + other + u']', k1, QStringLiteral("![img:") + other + u']'},
        {QStringLiteral("![img:") + k1, k1, QStringLiteral("![img:") + k1},
        {QStringLiteral("x ![img:") + k1 + u']', QString(), QStringLiteral("x ![img:") + k1 + u']'},
        {QString(), k1, QString()},
        {fn_without, k1, fn_without},
        {fn_with, k1, wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("pic ![img:") + k2 + u']')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out, MR::replace_image_keys(c.in, c.old_key, k2)) << c.in.toStdString();
    // Many unterminated flags are read in one pass.
    const QString hostile = QStringLiteral("![img:").repeated(200000);
    // That is 1.2 million characters without one closing bracket; searching to the end again for
    // each flag would take quadratic time.
    EXPECT_EQ(hostile, MR::replace_image_keys(hostile, k1, k2));
}

TEST(RendererEntryPoints, TableCellSingleParaAndTinyText)
{
    MR *r = MR::shared_renderer();
    const QString guid = QStringLiteral("6F1B1E0C-8C1D-4C39-9A55-0E5D2B0A7C11");
    wm_AttributedString cell = r->generate_table_content(QStringLiteral("*i* `c`"), true, std::nullopt,
                                                         guid + QStringLiteral("_normal"));
    for (qsizetype i = 0; i < cell.length(); ++i) {
        // The id passed in ends in "_normal"; the cell keeps the guid and takes the "_table"
        // ending.
        EXPECT_EQ(guid + QStringLiteral("_table"), cell.attribute(WM_ATTR_PARA_ID, i).toString());
        EXPECT_FALSE(cell.attribute(WM_ATTR_PARAGRAPH_STYLE, i).isValid());
        EXPECT_EQ(QFont::Bold, cell.attribute(WM_ATTR_FONT, i).value<QFont>().weight());
    }
    wm_AttributedString body = r->generate_table_content(QStringLiteral("# *i*"), false, wm_ParagraphStyle(),
                                                         guid + QStringLiteral("_normal"));
    // The "#" at position 0 is plain text here, and position 3 is the "i" between its stars.
    EXPECT_EQ(QStringLiteral("normal"), body.attribute(WM_ATTR_TYPE, 0).toString()); // no paragraph prefixes
    EXPECT_EQ(QStringLiteral("italic"), body.attribute(WM_ATTR_TYPE, 3).toString());
    // The slant may come from the font itself or from the obliqueness attribute, so either one
    // passes.
    EXPECT_TRUE(body.attribute(WM_ATTR_FONT, 3).value<QFont>().italic() ||
                body.attribute(WM_ATTR_OBLIQUENESS, 3).toDouble() > 0);

    wm_AttributedString node = r->generate_single_para_content(QStringLiteral("**big** text"), 31,
                                                               guid + QStringLiteral("_unorderlist"));
    for (qsizetype i = 0; i < node.length(); ++i) {
        EXPECT_EQ(31, node.attribute(WM_ATTR_FONT, i).value<QFont>().pixelSize());
        EXPECT_FALSE(node.attribute(WM_ATTR_PARAGRAPH_STYLE, i).isValid());
    }
    // The guid is kept but the list ending gives way to "_normal".
    EXPECT_EQ(guid + QStringLiteral("_normal"), node.attribute(WM_ATTR_PARA_ID, 0).toString());

    wm_ParagraphStyle style;
    style.head_indent = 7;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    wm_AttributedString tiny = r->generate_content(QStringLiteral("a **b**\n`c`"), font, style, QString(), false,
                                                   false, false);
    // The caller's font and style hold for every character, marks, bold, code and the newline
    // included.
    for (qsizetype i = 0; i < tiny.length(); ++i) {
        EXPECT_EQ(font, tiny.attribute(WM_ATTR_FONT, i).value<QFont>());
        EXPECT_EQ(style, tiny.attribute(WM_ATTR_PARAGRAPH_STYLE, i).value<wm_ParagraphStyle>());
    }
    // Position 2 is the first star of "**": the runs are still typed although their font is
    // uniform.
    EXPECT_EQ(QStringLiteral("boldflag"), tiny.attribute(WM_ATTR_TYPE, 2).toString());

    // Chat text: chat dictionaries, flags stay text, tables still show.
    wm_AttributedString chat = r->generate_chat_content(QStringLiteral("# H\n**b**"));
    // Index 0 is the look of a level one heading; position 2 is "H" and position 6 the bold "b" on
    // the second line.
    EXPECT_EQ(r->m_chat_heading_attr[0].value(WM_ATTR_FOREGROUND), chat.attribute(WM_ATTR_FOREGROUND, 2));
    EXPECT_EQ(r->m_chat_bold_attr.value(WM_ATTR_FOREGROUND), chat.attribute(WM_ATTR_FOREGROUND, 6));
}
