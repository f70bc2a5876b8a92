#include "editor/wm_editor_line_heights.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_storage.h"
#include "lumra_test.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

wm_MarkdownRenderer *R() { return wm_MarkdownRenderer::shared_renderer(); }

// One paragraph laid out under the rule: the line's height in the flow and
// how far its text sits below the line's top.
struct Line
{
    double height, text_offset;
};

class LineHeights : public ::testing::Test
{
protected:
    void SetUp() override { m_font = wm_Options::shared_options()->font_name(); }
    void TearDown() override { use_font(m_font); }

    static void use_font(const QString &family)
    {
        wm_Options::shared_options()->set_font_name(family);
        R()->reset();
    }

    Line first_line_of(const QString &md, bool with_rule = true)
    {
        m_storage = std::make_unique<wm_TextStorage>(
            R()->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0));
        m_storage->document()->setTextWidth(600);
        auto *lm = m_storage->layout_manager();
        lm->set_line_height_delegate(with_rule ? &m_rule : nullptr);
        lm->ensure_layout_all();
        const QTextBlock b = m_storage->document()->firstBlock();
        const QTextBlockFormat bf = b.blockFormat();
        const QRectF r = lm->blockBoundingRect(b);
        const QTextLine line = b.layout()->lineAt(0);
        return {r.height() - bf.topMargin() - bf.bottomMargin(), line.y() - bf.topMargin()};
    }

    lumra_test::TempLibrary m_lib;
    wm_EditorLineHeights m_rule;
    std::unique_ptr<wm_TextStorage> m_storage;
    QString m_font;
};

} // namespace

TEST_F(LineHeights, EachKindTakesItsFullHeightWithHalfTheSpacingAbove)
{
    struct Case
    {
        QString md;
        double height, offset;
    } cases[] = {
        {"plain words\n", R()->normal_line_full_height(), R()->half_line_spacing()},
        {"\n", R()->normal_line_full_height(), R()->half_line_spacing()},
        {"# one\n", R()->heading1_line_full_height(), R()->half_heading1_line_spacing()},
        {"## two\n", R()->heading2_line_full_height(), R()->half_heading2_line_spacing()},
        {"#### four\n", R()->heading4_line_full_height(), R()->half_heading4_line_spacing()},
        {"##### five\n", R()->normal_line_full_height(), R()->half_line_spacing()},
    };
    for (const Case &c : cases) {
        const Line l = first_line_of(c.md);
        EXPECT_NEAR(l.height, c.height, 0.01) << c.md.toStdString();
        EXPECT_NEAR(l.text_offset, c.offset, 0.02) << c.md.toStdString();
    }
    // Without the rule a line keeps its natural height, lower than the full one.
    EXPECT_LT(first_line_of("plain words\n", false).height, R()->normal_line_full_height());
}

TEST_F(LineHeights, MerriweatherAndSynonymKeepHeadingsAtTheNormalMetrics)
{
    use_font("Merriweather");
    Line l = first_line_of("# one\n");
    EXPECT_NEAR(l.height, R()->normal_line_full_height(), 0.01);
    EXPECT_NEAR(l.text_offset, 0, 0.01) << "no line shifted down";
    EXPECT_NEAR(first_line_of("plain\n").text_offset, 0, 0.01);

    use_font("Synonym");
    l = first_line_of("# one\n");
    EXPECT_NEAR(l.height, R()->normal_line_full_height(), 0.01);
    EXPECT_NEAR(l.text_offset, R()->half_line_spacing(), 0.01);
}

TEST_F(LineHeights, InlineObjectsRaiseTheLine)
{
    const double H = R()->normal_line_full_height(), S = R()->half_line_spacing();
    // An image taller than the line: its height and the half spacing above and below.
    const QString img = "![img:0123456789abcdef0123456789abcdef.png?a.png?800x600?large]\n";
    Line l = first_line_of(img);
    const auto obj = m_storage->attribute(WM_ATTR_ATTACHMENT, 0).value<wm_TextAttachmentPtr>();
    ASSERT_TRUE(obj);
    const double ih = wm_TextAttachmentCell::cell_for(*obj).cell_size(*obj).height();
    ASSERT_GT(ih, H);
    EXPECT_NEAR(l.height, ih + 2 * S, 0.01);

    // A link chip: S more than the same line without it, and never below
    // its own natural height.
    const QString link = "a ![lnk:" + wm_StringUtils::base64_encode("title") + '?' +
                         wm_StringUtils::base64_encode("https://example.org") + "?] b\n";
    l = first_line_of(link);
    const double natural = first_line_of(link, false).height;
    EXPECT_NEAR(l.height, std::max(H + S, natural), 0.01);
    EXPECT_GE(l.height, natural);
}

// The rule reads each line's own characters and finds its objects by their
// position: in a paragraph of many lines, the picture far into it raises its
// own line alone, and the line before it, which the picture wraps from (and
// which the layout measured with it), keeps the height of its own text.
TEST_F(LineHeights, APictureDeepInALongParagraphRaisesItsOwnLineAlone)
{
    const double H = R()->normal_line_full_height(), S = R()->half_line_spacing();
    QString md;
    for (int i = 0; i < 200; ++i)
        md += "word ";
    md += "![img:0123456789abcdef0123456789abcdef.png?a.png?800x600?large] after\n";
    first_line_of(md);
    const QTextBlock b = m_storage->document()->firstBlock();
    const QTextLayout *layout = b.layout();
    ASSERT_GT(layout->lineCount(), 3);
    const qsizetype object_at = m_storage->string().indexOf(QChar::ObjectReplacementCharacter);
    ASSERT_GT(object_at, 0);
    const auto obj = m_storage->attribute(WM_ATTR_ATTACHMENT, object_at).value<wm_TextAttachmentPtr>();
    ASSERT_TRUE(obj);
    const double ih = wm_TextAttachmentCell::cell_for(*obj).cell_size(*obj).height();
    ASSERT_GT(ih, H);
    const int line_of_object = layout->lineForTextPosition(int(object_at - b.position())).lineNumber();
    ASSERT_GT(line_of_object, 1);
    // The paragraph: every line at the full line height but the picture's,
    // the line it wraps from included; and so again once words put in before
    // the picture have moved it to another line, the paragraph laid out anew.
    const QTextBlockFormat bf = b.blockFormat();
    auto *lm = m_storage->layout_manager();
    auto expect_one_raised_line = [&](const char *when) {
        const double height = lm->blockBoundingRect(b).height() - bf.topMargin() - bf.bottomMargin();
        EXPECT_NEAR(height, (layout->lineCount() - 1) * H + ih + 2 * S, 0.05) << when;
    };
    expect_one_raised_line("as read");
    QTextCursor c(m_storage->document());
    c.setPosition(int(object_at) / 2);
    c.insertText(QString("in ").repeated(100));
    lm->ensure_layout_all();
    ASSERT_NE(layout->lineForTextPosition(int(object_at) + 300).lineNumber(), line_of_object);
    expect_one_raised_line("after words put in");
}

// A line's characters are read by going on from the line before, not each
// sought among the document's pieces: in a long line of marks (a piece for
// nearly every character) that search, once per character, was a fifth of
// laying the paragraph out. A paragraph costs a few searches a line.
TEST_F(LineHeights, ALongParagraphIsReadWithAFewSearchesALine)
{
    struct Case
    {
        const char *name;
        QString md;
    } cases[] = {
        {"marks", QString("*_`").repeated(20000) + "\n"},
        {"words", QString("words of a line ").repeated(4000) + "\n"},
    };
    for (const Case &c : cases) {
        const qint64 before = wm_EditorLineHeights::positions_sought();
        first_line_of(c.md);
        const qint64 sought = wm_EditorLineHeights::positions_sought() - before;
        const QTextBlock b = m_storage->document()->firstBlock();
        ASSERT_GT(b.layout()->lineCount(), 50) << c.name;
        EXPECT_LE(sought, 4 * b.layout()->lineCount()) << c.name;
    }
}

// The rule read a paragraph's para id and the settings' font again at each
// of its lines: a third of its cost in a long paragraph, at every key. They
// are read once a paragraph laid out, and every line of a long heading
// still takes the heading's height, of a long paragraph the normal one.
TEST_F(LineHeights, AParagraphsKindAndFontAreReadOnceForAllItsLines)
{
    struct Case
    {
        const char *name;
        QString md;
        double height;
    };
    const Case cases[] = {
        {"a heading", "# " + QString("words of a heading ").repeated(300) + "\n", R()->heading1_line_full_height()},
        {"a paragraph", QString("words of a line ").repeated(4000) + "\n", R()->normal_line_full_height()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = wm_EditorLineHeights::paragraph_facts_read();
        first_line_of(c.md);
        const qint64 read = wm_EditorLineHeights::paragraph_facts_read() - before;
        const QTextBlock b = m_storage->document()->firstBlock();
        const int lines = b.layout()->lineCount();
        ASSERT_GT(lines, 20);
        EXPECT_LE(read, m_storage->document()->blockCount()) << lines << " lines";
        const QTextBlockFormat bf = b.blockFormat();
        const double height = m_storage->layout_manager()->blockBoundingRect(b).height() - bf.topMargin() -
                              bf.bottomMargin();
        EXPECT_NEAR(lines * c.height, height, 0.05);
    }
}
