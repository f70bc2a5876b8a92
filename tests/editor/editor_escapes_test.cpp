// Escapes in a row, stored as one piece of the document: the editor reads
// and edits them as it did the runs they stand for.
#include "editor_fixture.h"

#include <QClipboard>
#include <QTextBlock>

namespace {

// Sixteen escapes of marks and a backslash, as a paste of marks keeps them.
const QString kRow = QStringLiteral("\\*\\_\\`\\\\").repeated(4);

class EditorEscapes : public EditorFixture
{
protected:
    // The fragments of the document's first block.
    int fragments() const
    {
        int n = 0;
        for (auto it = editor->document()->firstBlock().begin(); !it.atEnd(); ++it)
            ++n;
        return n;
    }
};

} // namespace

TEST_F(EditorEscapes, KeysOverAPieceOfEscapesActAsOverItsRuns)
{
    const struct
    {
        const char *name;
        QString before;
        std::function<void(wm_Editor *)> act;
        QString after;
    } cases[] = {
        {"Right moves over each backslash and each mark", "a |" + kRow + " b",
         [](wm_Editor *e) {
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(e, Qt::Key_Right);
         },
         "a " + kRow.left(3) + "|" + kRow.mid(3) + " b"},
        {"typing after it", "a " + kRow + "| b", [](wm_Editor *e) { QTest::keyClicks(e, "x"); }, "a " + kRow + "x| b"},
        {"typing inside it", "a " + kRow.left(6) + "|" + kRow.mid(6) + " b", [](wm_Editor *e) { QTest::keyClicks(e, "y"); },
         "a " + kRow.left(6) + "y|" + kRow.mid(6) + " b"},
        {"Backspace after it", "a " + kRow + "| b", [](wm_Editor *e) { QTest::keyClick(e, Qt::Key_Backspace); },
         "a " + kRow.chopped(1) + "| b"},
        {"Clear Markup takes its backslashes", "a \u00AB" + kRow + "\u00BB b",
         [](wm_Editor *e) { e->clear_markup(); }, "a \u00AB" + QStringLiteral("*_`\\").repeated(4) + "\u00BB b"},
        {"a copy is its Markdown", "a \u00AB" + kRow + "\u00BB b",
         [](wm_Editor *e) {
             QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
             EXPECT_EQ(kRow, QString::fromUtf8(QApplication::clipboard()->mimeData()->data(wm_Editor::kOriginalMime)));
         },
         "a \u00AB" + kRow + "\u00BB b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        const QString md = markdown();
        // The piece is one fragment between the words around it.
        ASSERT_EQ(3, fragments());
        c.act(editor.get());
        EXPECT_EQ(c.after, marked());
        editor->undo();
        EXPECT_EQ(md, markdown());
    }
}
