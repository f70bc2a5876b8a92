// Links and footnotes: made from the selection, edited in their popovers
// (the link's below it, the footnote's in a window of its own), written
// back as one step when anything changed; Escape leaves a link alone but
// keeps a footnote's typed text.
#include "editor_fixture.h"

#include "editor/wm_edit_footnote_view.h"
#include "editor/wm_edit_link_view.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_text_view.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_popover.h"
#include "ui/themes/wm_colors.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <functional>

namespace {

// Builds the stored form of a link: text, address and title, in that order, each encoded on its
// own. Base64 has no "?" or "]", so a "?" inside an address cannot be taken for the mark between
// two fields. The tests compare whole lines with this, so a change of order or separator in what
// the editor writes shows up here.
QString link_flag(const QString &text, const QString &url, const QString &title = "")
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

// Unlike link_flag, this asks the program's own helper for the flag, so the footnote tests follow
// whatever format it writes instead of spelling it out.
QString footnote_flag(const QString &note)
{
    return wm_MarkdownUtils::footnote_flag_with_text(note);
}

// Looks the open popover up anew on each call instead of keeping a pointer, since the tests open
// and close several in a row. A null from link_view() or footnote_view() is also how a test sees
// that no such popover is open.
class Popovers : public EditorFixture
{
protected:
    // Null when nothing is open, and also when the open widget is not a wm_Popover.
    wm_Popover *link_popover() const { return qobject_cast<wm_Popover *>(editor->edit_attachment_popover()); }
    wm_EditLinkView *link_view() const
    {
        return link_popover() ? qobject_cast<wm_EditLinkView *>(link_popover()->content_view()) : nullptr;
    }
    wm_EditFootnoteView *footnote_view() const
    {
        // findChild searches the whole tree below the window, so the view is found however deep it
        // is nested.
        QWidget *w = editor->edit_attachment_popover();
        return w ? w->findChild<wm_EditFootnoteView *>() : nullptr;
    }
    // Read before and after an edit: the difference tells whether the edit was written, and as how
    // many steps.
    qint64 undo_steps() const { return editor->undo_manager()->undo_count(); }
};

TEST_F(Popovers, ReturnOnALinkOpensItsPopoverAndReturnInAFieldApplies)
{
    bind("see " + link_flag("site", "https://a.example") + " here");
    // A link counts as one character in the sheet however long its stored flag is: "see " fills 0
    // to 3, the link stands at 4, and the caret after it is at 5.
    editor->set_selected_range({4, 1});
    key(Qt::Key_Return);
    ASSERT_TRUE(link_view());
    EXPECT_EQ(link_view()->get_text(), "site");
    EXPECT_EQ(link_view()->get_url(), "https://a.example");
    // Relative to the field's parent, so this holds the layout of the popover itself, not its
    // place on the screen.
    EXPECT_EQ(link_view()->url_field()->geometry().y(), 55);
    // Counted with the popover already open, so only what closing it writes can make a difference.
    const qint64 before = undo_steps();

    // Return without a change: nothing written, no step.
    QTest::keyClick(link_view()->text_field(), Qt::Key_Return);
    lumra_test::drain_events();
    EXPECT_FALSE(editor->edit_attachment_popover());
    EXPECT_EQ(undo_steps(), before);

    // Only the title changed: all three written again, one step.
    editor->set_selected_range({4, 1});
    editor->edit_link();
    ASSERT_TRUE(link_view());
    link_view()->title_field()->setText("A title");
    QTest::keyClick(link_view()->title_field(), Qt::Key_Return);
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://a.example", "A title") + " here");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_APPLY_LINK");
    EXPECT_EQ(editor->selected_range(), wm_Range(5, 0));
    editor->undo();
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://a.example") + " here");
}

TEST_F(Popovers, AClickOutsideAppliesEscapeLeavesTheLinkAndPutsTheCaretAfterIt)
{
    bind("see " + link_flag("site", "https://a.example") + " here");
    // The text is bound once for both passes, so the order matters: Escape leaves the link as it
    // was, and the second pass can start from the same address. The other way round, the Escape
    // pass would find b.example already stored.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "click outside");
        editor->set_selected_range({4, 1});
        editor->edit_link();
        ASSERT_TRUE(link_popover());
        link_view()->url_field()->setText("https://b.example");
        if (escape)
            link_popover()->cancelOperation();
        else
            link_popover()->perform_close();
        lumra_test::drain_events();
        EXPECT_FALSE(editor->edit_attachment_popover());
        EXPECT_EQ(markdown(), "see " + link_flag("site", escape ? "https://a.example" : "https://b.example") + " here");
        EXPECT_EQ(editor->selected_range(), wm_Range(5, 0));
    }
}

// Each case marks the caret with "|" or the selection with « and » for bind(). A selection over
// two paragraphs gives only its first part to the link: of "bc\nde" the link takes "bc", and "de"
// stays as text. A link inside the selection is flattened to its words, its old address dropped.
TEST_F(Popovers, InsertLinkMakesTheSelectionsFirstParagraphALink)
{
    const struct
    {
        const char *name;
        // link_text is what the popover must show on opening; after is the line with the new link
        // still without an address.
        QString before, link_text, after;
    } cases[] = {
        {"nothing selected", "ab|cd", "", "ab" + link_flag("", "") + "cd"},
        {"a word", "a «word» b", "word", "a " + link_flag("word", "") + " b"},
        {"into a second paragraph", "a «bc\nde» f", "bc", "a " + link_flag("bc", "") + "\nde f"},
        {"an old link inside", "«x " + link_flag("old", "https://o") + " y»", "x old y", link_flag("x old y", "")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        editor->insert_link();
        lumra_test::drain_events(); // the menu command's turn ends
        ASSERT_TRUE(link_view());
        EXPECT_EQ(link_view()->get_text(), c.link_text);
        EXPECT_EQ(link_view()->get_url(), "");
        // Checked while the popover is still open: inserting the link is a step of its own name
        // before any address is typed.
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ADDING_LINK");
        // Typed address applied with Return.
        link_view()->url_field()->setText("https://n.example");
        QTest::keyClick(link_view()->url_field(), Qt::Key_Return);
        lumra_test::drain_events();
        QString expected = c.after;
        // Turns the case's line into the one expected after Return by swapping the link without an
        // address for the one with it: in "a word b", only the flag of "word" changes.
        expected.replace(link_flag(c.link_text, ""), link_flag(c.link_text, "https://n.example"));
        EXPECT_EQ(markdown().toStdString(), expected.toStdString());
        // A new link and its first edit go back in one Undo.
        editor->undo();
        QString original = c.before;
        // Takes the markers out again, "a «word» b" becoming "a word b", to get the text as it was
        // before the insert. An old link in it must come back with its address.
        original.remove('|').remove(QChar(u'\u00AB')).remove(QChar(u'\u00BB'));
        EXPECT_EQ(markdown().toStdString(), original.toStdString());
    }
}

TEST_F(Popovers, InsertFootnoteKeepsTheSelectedWordsAndEscapeKeepsTheTypedNote)
{
    bind("a «word» b");
    editor->insert_footnote();
    lumra_test::drain_events(); // the menu command's turn ends
    EXPECT_EQ(markdown(), "a word" + footnote_flag("") + " b") << "the word stays, the footnote follows it";
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ADDING_LINK");
    ASSERT_TRUE(footnote_view());
    EXPECT_EQ(footnote_view()->get_text(), "");
    EXPECT_TRUE(editor->edit_attachment_popover()->windowFlags() & Qt::FramelessWindowHint);
    QTest::keyClicks(footnote_view()->editor(), "first");
    QTest::keyClick(footnote_view()->editor(), Qt::Key_Return);
    QTest::keyClicks(footnote_view()->editor(), "second");
    EXPECT_TRUE(footnote_view()) << "plain Return breaks the line";
    QTest::keyClick(footnote_view()->editor(), Qt::Key_Escape);
    lumra_test::drain_events();
    EXPECT_FALSE(editor->edit_attachment_popover());
    EXPECT_EQ(markdown(), "a word" + footnote_flag("first\nsecond") + " b");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_APPLY_LINK");
    // "a word" fills 0 to 5 and the footnote is one character at 6, so the caret after it is at 7.
    EXPECT_EQ(editor->selected_range(), wm_Range(7, 0));
    // A new footnote and its first edit go back in one Undo.
    editor->undo();
    EXPECT_EQ(markdown(), "a word b");
}

TEST_F(Popovers, AFootnoteEditEndsOnCtrlReturnOrAPressInTheEditorsWindow)
{
    bind("text" + footnote_flag("old note") + " more");
    // Ctrl+Return goes first because it leaves the note unchanged; the press then starts from "old
    // note" and must add exactly one step.
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "press in the editor" : "Ctrl+Return");
        editor->set_selected_range({4, 1});
        key(Qt::Key_Return);
        ASSERT_TRUE(footnote_view());
        const qint64 before = undo_steps();
        if (press) {
            footnote_view()->set_text("pressed note");
            QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(400, 400));
        } else {
            // Unchanged: nothing written, no step.
            QTest::keyClick(footnote_view()->editor(), Qt::Key_Return, Qt::ControlModifier);
        }
        lumra_test::drain_events();
        EXPECT_FALSE(editor->edit_attachment_popover());
        EXPECT_EQ(undo_steps(), before + (press ? 1 : 0));
        EXPECT_EQ(markdown(), "text" + footnote_flag(press ? "pressed note" : "old note") + " more");
    }
}

// The footnote's window hangs from the footnote. A layout pass over the view
// as it lay when the window opened (the end of a scroll that came to rest
// just before is reported a moment later) closed it and dropped what was
// typed; the keys after went into the sheet over the footnote. It stays open
// now, and when the text does move away, the typed note is written.
TEST_F(Popovers, ALayoutPassKeepsTheFootnoteOpenUntilItsTextMovesAndThenKeepsTheNote)
{
    // The added lines give the sheet something to scroll: setValue() stops at the bar's maximum,
    // so in a short text the scroll case would move nothing.
    QString lines;
    for (int i = 0; i < 80; ++i)
        lines += QStringLiteral("\nline %1").arg(i);
    const QString text = "text" + footnote_flag("old") + lines;
    struct Case
    {
        const char *what;
        // Run while the window is open and holds a typed note that is not yet written.
        std::function<void()> act;
        bool stays_open;
    };
    const Case cases[] = {
        {"a pass over the unchanged view", [&] { editor->place_controls(); }, true},
        {"a scroll",
         [&] {
             editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->value() + 200);
             editor->place_controls();
         },
         false},
        {"another width",
         [&] {
             editor->set_should_width(700);
             editor->resize(700, 800);
         },
         false},
        {"a theme change", [&] { editor->theme_changed(); }, false},
        {"the wheel over the text",
         [&] {
             // An angle of -120 is one notch of a common wheel, turned to scroll down.
             QWheelEvent wheel(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(editor->viewport(), &wheel);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The width case leaves the editor at 700, so the size is set again for each case, and the
        // text bound anew without the note of the case before.
        editor->resize(900, 800);
        editor->set_should_width(900);
        bind(text);
        editor->set_selected_range({4, 1});
        key(Qt::Key_Return);
        ASSERT_TRUE(footnote_view());
        footnote_view()->set_text("typed note");
        c.act();
        lumra_test::drain_events();
        EXPECT_EQ(c.stays_open, footnote_view() != nullptr);
        // Where the window stayed open, Escape writes the note; where it closed, closing must have
        // written it already. The check of the text is therefore the same for both.
        if (footnote_view())
            QTest::keyClick(footnote_view()->editor(), Qt::Key_Escape);
        EXPECT_EQ(markdown(), "text" + footnote_flag("typed note") + lines);
    }
}

TEST_F(Popovers, PopoversRenderInBothThemes)
{
    QTemporaryDir dir;
    // With the variable set to a folder the pictures are kept there for looking at; otherwise they
    // go with the temporary folder when the test ends.
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        use_theme(editor.get(), theme);
        bind("see " + link_flag("site", "https://a.example", "Title") + " and" +
             footnote_flag("A **note**\nof two lines"));
        editor->set_selected_range({4, 1});
        editor->edit_link();
        ASSERT_TRUE(link_popover());
        // Asks only that the picture could be rendered and saved; it is not compared with a
        // reference.
        EXPECT_TRUE(lumra_test::save_render(link_popover(), folder, "link_popover_" + theme + ".png"));
        editor->close_edit_attachment_popover();
        // "see " is 0 to 3, the link 4, " and" 5 to 8, which puts the footnote at 9.
        editor->set_selected_range({9, 1});
        editor->edit_footnote();
        ASSERT_TRUE(footnote_view());
        EXPECT_TRUE(lumra_test::save_render(editor->edit_attachment_popover(), folder,
                                            "footnote_window_" + theme + ".png"));
        editor->close_edit_attachment_popover();
    }
    // The loop ends on the dark theme. It is set without an editor here, so that tests run later
    // in the same process start from the light one.
    use_theme(nullptr, "light");
}

} // namespace
