// A text pasted as plain text keeps its characters: only what the sheet
// would misread ("++" and "::") is escaped, and never inside an address or
// a code span. The paste finds those by reading the text as the sheet
// would; a paragraph shows at most wm_MarkdownRendererScanner::max_marks
// marks formatted, and past that bound the addresses and code spans of a
// long pasted line were escaped as ordinary text, so the stored line held
// the same piece otherwise after the bound than before it.
#include "editor_fixture.h"

#include "format/wm_markdown_renderer_scanner.h"

#include <QClipboard>

namespace {

using Scanner = wm_MarkdownRendererScanner;

// Three marks a piece: half of max_marks pieces run past the bound.
const QString kMarks = QStringLiteral("*a* ").repeated(Scanner::max_marks / 2);
const QString kLongCode = u'`' + QStringLiteral("b:: c++ ").repeated(Scanner::max_marks / 2) + u'`';

} // namespace

class EditorPlainPasteBound : public EditorFixture
{
};

TEST_F(EditorPlainPasteBound, AddressesAndCodeSpansPastTheDisplayBoundAreStoredAsBeforeIt)
{
    const struct
    {
        const char *name;
        QString piece, stored;
        bool past_bound;
    } cases[] = {
        // (Each piece closes what its pairs open: a run left open would
        // take in the rest of the line, the second piece too.)
        // A code span keeps its pairs as written.
        {"code spans", "`std::move` and `i++`", "`std::move` and `i++`", true},
        // An address that ends at a pair goes as text, its "://" escaped:
        // the pair's escape would otherwise stand inside an address.
        {"an address ending at a pair", "https://x.example/a::b::", "https\\://x.example/a\\::b\\::", true},
        {"a code span and an address", "see `c::d` at https://x.example/p++q++",
         "see `c::d` at https\\://x.example/p\\++q\\++", true},
        // A code span of many blanks: a long line is read in parts, and
        // the span stays one, past the bound too.
        {"a long code span with blanks", kLongCode, kLongCode, true},
        // Without marks no bound is reached: the pairs of text are escaped.
        {"plain text with no marks", "a::b:: and c++d++", "a\\::b\\:: and c\\++d\\++", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString filler = c.past_bound ? kMarks : QStringLiteral("words of a line ").repeated(2048);
        // Each piece after the first stands past the bound of the text before it.
        const QString pasted = c.piece + u' ' + filler + c.piece + u' ' + filler + c.piece;
        bind("|");
        QApplication::clipboard()->setText(pasted);
        editor->paste_text();
        // A long text goes in in steps from the event loop.
        ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->markdown_paste_pending(); }));
        const QString expected = c.stored + u' ' + filler + c.stored + u' ' + filler + c.stored;
        const QString md = markdown();
        EXPECT_TRUE(md == expected) << "stored starts " << md.left(60).toStdString() << "\nand ends "
                                    << md.right(60).toStdString() << "\nexpected end "
                                    << expected.right(60).toStdString();
        // The paste is one step.
        editor->undo();
        EXPECT_EQ(QString(), markdown());
    }
}
