// The chat's input: Return sends, Shift or Ctrl+Return breaks the line, a
// paste's bullet lines come in with a tab per level, its height follows
// the text.
#include "textviews/wm_tiny_editor.h"

#include "format/wm_text_storage.h"
#include "ui/themes/wm_colors.h"

#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The cases show that a level comes from how a bullet's indent compares with those before it, not
// from a fixed width: four blanks give one tab in the first case and two blanks give one in the
// third. Going back from eight blanks to four returns to level 1. After a plain line the count
// starts again, so an indented "- c" there ends up at level 0.
TEST(TinyEditor, BulletLinesTakeATabPerLevel)
{
    const struct
    {
        const char *what;
        QString pasted, inserted;
    } cases[] = {
        {"blanks of four", "- a\n    - b\n        - c\n    - d", "- a\n\t- b\n\t\t- c\n\t- d"},
        {"a first bullet starts at level 0", "  * a\n* b", "* a\n* b"},
        {"a paragraph restarts the levels", "- a\n  - b\ntext\n  - c", "- a\n\t- b\ntext\n- c"},
        {"other markers", "+ a\n\t\u2022 b", "+ a\n\t\u2022 b"},
        {"plain lines stay", "  not a bullet\n-no blank", "  not a bullet\n-no blank"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.inserted, wm_TinyEditor::normalise_list_indentation(c.pasted)) << c.what;
}

TEST(TinyEditor, ReturnSendsAndShiftReturnBreaksTheLine)
{
    wm_TinyEditor editor;
    editor.resize(400, 120);
    editor.show();
    editor.setFocus();
    QSignalSpy done(&editor, &wm_TinyEditor::text_done);
    const struct
    {
        Qt::KeyboardModifiers mods;
        QString after;
        int sent;
    } cases[] = {
        {Qt::NoModifier, "ab", 1},
        {Qt::ShiftModifier, "ab\n", 0},
        {Qt::ControlModifier, "ab\n", 0},
    };
    for (const auto &c : cases) {
        editor.set_text("ab");
        // Cleared after set_text(), so that the count below holds just what the key press emitted.
        done.clear();
        QTest::keyClick(&editor, Qt::Key_Return, c.mods);
        EXPECT_EQ(c.after, editor.text());
        EXPECT_EQ(c.sent, done.count());
    }
    // Markup stays text; a pasted list comes in normalised, trimmed.
    editor.set_text("");
    QTest::keyClicks(&editor, "**bold** ");
    QApplication::clipboard()->setText("\n- a\n    - b\n");
    editor.edit_paste();
    EXPECT_EQ("**bold** - a\n\t- b", editor.text());
    // One undo removes the whole paste and leaves the typed text, so the paste has to be an undo
    // step of its own, not merged with the typing before it.
    editor.edit_undo();
    EXPECT_EQ("**bold** ", editor.text());
    // HTML comes in through the chat converter.
    editor.set_text("");
    // The clipboard takes ownership of this object in setMimeData(), so the test must not delete
    // it.
    auto *html = new QMimeData;
    html->setHtml("<ul><li>a</li><li><b>b</b></li></ul>");
    QApplication::clipboard()->setMimeData(html);
    editor.edit_paste();
    // The conversion may still be running when edit_paste() returns, so the text is read once
    // html_pending() has turned false.
    EXPECT_TRUE(lumra_test::wait_until([&] { return !editor.html_pending(); }));
    EXPECT_EQ("- a\n- **b**", editor.text());
}

TEST(TinyEditor, HeightFollowsTheLines)
{
    wm_TinyEditor editor;
    editor.resize(400, 200);
    editor.show();
    editor.set_text("one");
    const int one = editor.should_height();
    EXPECT_EQ(int(std::ceil(editor.line_full_height() + 10)), one);
    editor.set_text("one\ntwo\nthree");
    // Two more lines must add at least two line heights, with one pixel of slack for rounding. At
    // a line height of 17.6, one is 28 and the bound is 28 + 35 - 1 = 62.
    EXPECT_GE(editor.should_height(), one + int(2 * editor.line_full_height()) - 1);
    editor.set_placeholder_text("Ask anything");
    editor.set_placeholder_color(Qt::gray);
    QTemporaryDir dir;
    // The picture outlives the test when the variable names a folder; otherwise it goes into the
    // temporary folder, which is deleted with dir.
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_TEXTVIEW_SHOTS") ? qEnvironmentVariable("LUMRA_TEXTVIEW_SHOTS") : dir.path();
    editor.set_text("A prompt with **bold**, `code` and\n- a list\n\t- nested");
    EXPECT_TRUE(lumra_test::save_render(&editor, folder, "tiny_editor.png"));
}

} // namespace
