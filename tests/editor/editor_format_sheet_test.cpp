// Whole-sheet formatting: each rule and the rules together on a bound
// editor, written as Markdown before and after; one undo step undoes it all.
#include "editor_fixture.h"

#include "editor/wm_sheet_formatter.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"

#include <QTextBlock>

#include <algorithm>

namespace {

// The rules by letter: E remove empty lines, I insert empty lines, S remove
// spaces, W a space between words, N indent, P full-width punctuation.
struct FormatCase
{
    const char *name;
    const char *rules;
    QString before;
    QString after;
};

QString table_of(const QStringList &cells)
{
    wm_Table t;
    t.set_size(1, cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i)
        t.set_cell(0, i, cells.at(i));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

class FormatSheet : public EditorFixture
{
protected:
    void format(const char *rules)
    {
        const QString r = QString::fromLatin1(rules);
        editor->format_sheet(r.contains('E'), r.contains('I'), r.contains('S'), r.contains('W'), r.contains('N'),
                             r.contains('P'));
    }
    // The sheet shows what its Markdown renders to, character by character
    // (para ids, the objects themselves and tables, laid out by their own
    // model, aside): no paragraph is left as the rules wrote it, none styled
    // for its old text.
    void expect_shows_its_markdown()
    {
        wm_TextStorage *s = editor->storage();
        const wm_AttributedString shown = s->attributed_string();
        const wm_AttributedString fresh = s->attributed_string_of_full_string(markdown());
        ASSERT_EQ(shown.string(), fresh.string());
        auto plain = [](wm_Attributes a) {
            a.remove(WM_ATTR_PARA_ID);
            a.remove(WM_ATTR_ATTACHMENT);
            return a;
        };
        for (qsizetype i = 0; i < shown.length(); ++i)
            ASSERT_TRUE(shown.attributes_at(i).contains(wm_MarkdownRenderer::keys().text_table) ||
                        plain(shown.attributes_at(i)) == plain(fresh.attributes_at(i)))
                << "styled otherwise at " << i << " of " << shown.string().toStdString();
    }
};

TEST_F(FormatSheet, EachRuleAndTheirCombinations)
{
    const QString link = QStringLiteral("![lnk:%1?%2?]").arg(wm_StringUtils::base64_encode("a, b"),
                                                             wm_StringUtils::base64_encode("https://x.example/a,b"));
    const FormatCase cases[] = {
        {"spaces between Latin words: one stays", "S", "a   b\n", "a b\n"},
        {"space before a comma goes, after it stays", "S", "a , b\n", "a, b\n"},
        {"spaces next to Chinese go", "S", "中文 abc 中文\n", "中文abc中文\n"},
        {"removed, then put back between words", "SW", "中文 abc  中文\n", "中文 abc 中文\n"},
        {"paragraph's leading and trailing space", "S", "  a b  \n c\n", "a b\nc\n"},
        {"a heading's hidden prefix stays", "S", "# Title  \n", "# Title\n"},
        {"white space ending the text", "S", "a b   ", "a b"},
        {"empty lines go", "E", "\n\na\n\n\n\nb\n", "a\nb\n"},
        {"empty lines become one", "EI", "a\n\n\n\nb\n", "a\n\nb\n"},
        {"list items and headings are no empty lines", "E", "- \n\nx\n", "- \nx\n"},
        {"consecutive bullets and code lines stay together", "I", "- a\n- b\n`` x\n`` y\n", "- a\n- b\n\n`` x\n`` y\n"},
        {"two quote paragraphs get an empty quote line", "I", "> a\n> b\n", "> a\n> \n> b\n"},
        {"heading and text get an empty line", "I", "# H\ntext\n", "# H\n\ntext\n"},
        {"a space between Chinese and Latin", "W", "中文abc中文\n", "中文 abc 中文\n"},
        {"digits and punctuation get no space", "W", "第3章，abc\n", "第3章，abc\n"},
        {"after a surrogate pair, not inside it", "W", "😀a\n", "😀 a\n"},
        {"an ideographic space counts as Chinese", "W", "\u3000\u3000a\n", "\u3000\u3000 a\n"},
        {"indent normal paragraphs", "N", "a\n\n- b\n", "\u3000\u3000a\n\n- b\n"},
        {"punctuation becomes full width", "P", "a,b;c:d?(e)\n", "a，b；c：d？（e）\n"},
        {"dashes, ellipses, full stops", "P", "a---b wait... end.\n", "a——b wait…… end。\n"},
        {"numbers, clock times, emoticons", "P", "3.14 v1.2.3 12:30 5! :-) :)\n", "3.14 v1.2.3 12:30 5! :-) :)\n"},
        {"quotes, inches and apostrophes", "P", "\"hi\" 12\" it's 'x'\n", "\u201Chi\u201D 12\u2033 it\u2019s \u2018x\u2019\n"},
        {"a quotation across two runs opens twice", "P", "**\"a**\"\n", "**\u201Ca**\u201C\n"},
        {"inline code, links and code blocks stay", "P", "`a,b` " + link + "\n`` a,b\n", "`a,b` " + link + "\n`` a,b\n"},
        {"table cells", "SP", table_of({"a , b", "c"}) + "\nd\n", table_of({"a， b", "c"}) + "\nd\n"},
        {"a table keeps its empty line", "E", table_of({"a", "b"}) + "\n\n\nb\n", table_of({"a", "b"}) + "\n\nb\n"},
        {"a table gets a second empty line", "I", table_of({"a", "b"}) + "\n\nb\n",
         table_of({"a", "b"}) + "\n\n\nb\n"},
        {"a table followed by text gets none", "I", table_of({"a", "b"}) + "\nb\n", table_of({"a", "b"}) + "\nb\n"},
        {"every rule at once", "EISWNP", "中文abc ,  text.\n\n\n> q1\n> q2\n- x\n",
         "\u3000\u3000中文 abc， text。\n\n> q1\n> \n> q2\n\n- x\n"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        format(c.rules);
        EXPECT_EQ(markdown(), c.after);
        expect_shows_its_markdown();
    }
}

TEST_F(FormatSheet, IndentingTwiceWithoutRemovingSpacesAddsFour)
{
    bind("a\n");
    format("N");
    format("N");
    EXPECT_EQ(markdown(), "\u3000\u3000\u3000\u3000a\n");
    format("SN");
    EXPECT_EQ(markdown(), "\u3000\u3000a\n");
}

TEST_F(FormatSheet, TableWithoutChangedCellsIsNotRewritten)
{
    bind(table_of({"ab", "c"}) + "\n");
    format("SP");
    EXPECT_FALSE(editor->undo_manager()->can_undo());
}

TEST_F(FormatSheet, OneUndoStepUndoesEveryRule)
{
    const QString md = "中文abc ,  text.\n\n\n> q1\n> q2\n- x\n";
    bind(md);
    format("EISWNP");
    ASSERT_NE(markdown(), md);
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_FORMAT");
    // Given back and made again as already rendered text: both read as
    // their Markdown renders.
    editor->undo();
    EXPECT_EQ(markdown(), md);
    expect_shows_its_markdown();
    editor->redo();
    EXPECT_EQ(markdown(), "\u3000\u3000中文 abc， text。\n\n> q1\n> \n> q2\n\n- x\n");
    expect_shows_its_markdown();
}

// Typed text, a pause, then Format: the pause ends the typing step, and the
// rules' several changes still undo as one step (they were split apart).
TEST_F(FormatSheet, OneUndoStepAfterAPauseInTyping)
{
    bind("|");
    type("a ,  b.");
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Return);
    type("c");
    const QString typed = markdown();
    editor->undo_manager()->set_last_typing(QDateTime::currentDateTime().addSecs(-10));
    format("ES");
    ASSERT_NE(markdown(), typed);
    editor->undo();
    EXPECT_EQ(markdown(), typed);
}

TEST_F(FormatSheet, NothingWhenNotEditable)
{
    bind("a , b\n");
    editor->set_editable(false);
    format("S");
    EXPECT_EQ(markdown(), "a , b\n");
}

} // namespace

// A tidy of many paragraphs, and its Undo, keep every paragraph's id (its
// folding, its node on the mind map): a folded item stays folded.
TEST_F(FormatSheet, ParagraphsKeepTheirIdsAndFoldingThroughFormatAndUndo)
{
    const QString md = "# 标题 a\n中文abc ,  text.\n\n\n- item ,a\n\t- child ,b\n> q1\n> q2\nplain . end\n";
    bind(md);
    // The ids of the paragraphs that hold words, in order.
    auto word_ids = [&] {
        QStringList ids;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) {
            const QString t = b.text();
            if (std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isLetter(); }))
                ids << wm_TextStorage::para_id(b);
        }
        return ids.join(' ').toStdString();
    };
    const qsizetype item = editor->storage()->string().indexOf("item");
    const QString item_id = editor->get_current_para_id(item);
    const QString child_id = editor->get_current_para_id(editor->storage()->string().indexOf("child"));
    editor->fold_para(item_id, editor->storage()->paragraph_range(item));
    ASSERT_TRUE(editor->folded_paras().contains(child_id));
    const std::string ids = word_ids();
    const QStringList each = QString::fromStdString(ids).split(' ');
    ASSERT_EQ(QSet<QString>(each.begin(), each.end()).size(), 7);

    format("EISWNP");
    ASSERT_EQ(markdown(), "# 标题 a\n\n\u3000\u3000中文 abc， text。\n\n- item，a\n\t- child，b\n\n> q1\n> \n> q2\n\n"
                          "\u3000\u3000plain。 end\n");
    expect_shows_its_markdown();
    EXPECT_EQ(word_ids(), ids);
    EXPECT_TRUE(editor->folded_bullets().contains(item_id));
    EXPECT_TRUE(editor->folded_paras().contains(child_id));

    editor->undo();
    EXPECT_EQ(markdown(), md);
    EXPECT_EQ(word_ids(), ids);
    editor->redo();
    EXPECT_EQ(word_ids(), ids);
}

// The rules ask every character its class through shortcuts for Latin-1
// and the basic ideographs: they answer as the Unicode tables do, for every
// character of the basic plane.
TEST(SheetFormatter, CharacterClassesAnswerAsTheUnicodeTables)
{
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const QChar c{char16_t(u)};
        const bool white = c == u'\t' || c.category() == QChar::Separator_Space;
        const bool punctuation = wm_SheetFormatter::is_punctuation_by_category(c);
        const bool line_break = (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        const bool word = u >= 1 && u <= 0x024F && !punctuation && !white && !line_break;
        ASSERT_EQ(wm_SheetFormatter::is_white_space(c), white) << std::hex << u;
        ASSERT_EQ(wm_SheetFormatter::is_punctuation(c), punctuation) << std::hex << u;
        ASSERT_EQ(wm_SheetFormatter::is_latin_word_char(c), word) << std::hex << u;
        ASSERT_EQ(wm_SheetFormatter::is_other_script(c), u >= 0x0250 && !punctuation) << std::hex << u;
    }
}

// A row of escapes shown as one piece is formatted as the runs it stands
// for: its backslashes are hidden syntax, each escaped mark the text that
// a rule looks at past them.
TEST(SheetFormatter, APieceOfEscapesIsFormattedAsTheRunsItStandsFor)
{
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    const quint16 key = wm_MarkdownRenderer::keys().escape_run;
    const QString row = QStringLiteral("\\,\\.\\;\\?").repeated(3);
    const struct
    {
        const char *name;
        QString md;
        wm_SheetFormatter::Options options;
    } cases[] = {
        {"full-width punctuation between words", "a" + row + "b", {false, false, true}},
        {"full-width punctuation after Chinese", QStringLiteral("中") + row + QStringLiteral("文"), {false, false, true}},
        {"spaces around it", "a " + row + " b", {true, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wm_AttributedString piece = r->generate_content(c.md, wm_Range::none(), QString(), QString(), QString(),
                                                              QString(), 40.0);
        ASSERT_TRUE(std::any_of(piece.runs().begin(), piece.runs().end(),
                                [key](const auto &run) { return run.attrs.contains(key); }));
        // The same text as the runs: each backslash in the escape mark's
        // look, each mark after one in the piece's.
        wm_AttributedString runs;
        for (const auto &run : piece.runs()) {
            const QStringView chars = QStringView(piece.string()).mid(run.start, run.length);
            wm_Attributes text = run.attrs;
            text.remove(key);
            for (qsizetype i = 0; i < chars.size(); ++i)
                runs.append(chars.mid(i, 1), run.attrs.contains(key) && i % 2 == 0 ? r->m_escape_flag_attr : text);
        }
        const auto formatted = [&c](const wm_AttributedString &para) {
            wm_AttributedString out;
            return wm_SheetFormatter::format_para(para, c.options, &out) ? out.string() : para.string();
        };
        EXPECT_EQ(formatted(runs), formatted(piece));
    }
}
