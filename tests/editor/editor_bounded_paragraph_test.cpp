// Typing in a paragraph that holds more inline marks than a paragraph
// formats (wm_MarkdownRendererScanner::max_marks): a letter and its Undo
// re-render it within the bound, and once it shrinks under the bound it is
// formatted in full again.
#include "editor_fixture.h"

#include "format/wm_markdown_renderer_scanner.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

using Scanner = wm_MarkdownRendererScanner;

// Runs a paragraph may make at most (see the renderer's bound tests).
constexpr size_t kMostRuns = 2 * (Scanner::max_marks + Scanner::max_open_runs + 3) + 8;

// Fragments (runs of one format) of the document's first paragraph.
size_t first_block_fragments(const wm_Editor &editor)
{
    size_t n = 0;
    for (auto it = editor.document()->firstBlock().begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

const QString kPiece = QStringLiteral("*a* "); // three marks

} // namespace

class EditorBoundedParagraph : public EditorFixture
{
};

TEST_F(EditorBoundedParagraph, ALetterAndItsUndoStayWithinTheBound)
{
    const QString md = kPiece.repeated(Scanner::max_marks); // a third formatted
    const struct
    {
        const char *name;
        qsizetype at;
    } cases[] = {
        {"in the formatted head", 5},
        {"in the plain rest", md.size() / 2},
        {"at its end", md.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(md.left(c.at) + u'|' + md.mid(c.at));
        ASSERT_LE(first_block_fragments(*editor), kMostRuns);
        type("x");
        EXPECT_EQ(markdown(), md.left(c.at) + u'x' + md.mid(c.at));
        EXPECT_LE(first_block_fragments(*editor), kMostRuns);
        EXPECT_LE(size_t(editor->document()->allFormats().size()), kMostRuns);
        editor->undo();
        EXPECT_EQ(markdown(), md);
        EXPECT_LE(first_block_fragments(*editor), kMostRuns);
    }
}

TEST_F(EditorBoundedParagraph, AParagraphThatShrinksUnderTheBoundIsFormattedInFull)
{
    const qsizetype within = Scanner::max_marks / 3;
    const QString md = kPiece.repeated(2 * within);
    bind("|" + md);
    const qsizetype last = md.size() - 3; // the last piece's "a"
    ASSERT_NE(editor->storage()->attribute(WM_ATTR_TYPE, last).toString(), QStringLiteral("italic"));
    // Half of it cut away: every piece formatted again, the last one too.
    editor->set_selected_range(wm_Range(0, within * kPiece.size()));
    key(Qt::Key_Delete);
    ASSERT_EQ(markdown(), kPiece.repeated(within));
    EXPECT_EQ(editor->storage()->attribute(WM_ATTR_TYPE, markdown().size() - 3).toString(),
              QStringLiteral("italic"));
    EXPECT_EQ(first_block_fragments(*editor), size_t(4 * within));
}
