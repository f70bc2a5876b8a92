// The key filter: keys of an open command popup, the command popup's "/",
// document-end keys, typewriter mode at the text's ends, and the opening
// characters recorded for automatic closing.
#include "editor_fixture.h"

#include "editor/wm_insight_keys.h"
#include "services/wm_navi_mgr.h"

#include <QInputMethodEvent>

namespace {

// A command popup: a window whose controller takes the popup keys.
struct FakePopup : QWidget, wm_InsightKeys
{
    // Handlers append in call order, so comparing the whole list also shows that no other handler
    // ran.
    QStringList keys;
    void key_right() override { keys << "right"; }
    void key_left() override { keys << "left"; }
    void key_down() override { keys << "down"; }
    void key_up() override { keys << "up"; }
    void key_confirm() override { keys << "confirm"; }
    void key_cancel() override { keys << "cancel"; }
    void key_home() override { keys << "home"; }
    void key_end() override { keys << "end"; }
};

struct RecordingHost : wm_EditorDelegate
{
    // The count tells a new request from an old one, since the flags below hold only the latest
    // call's values.
    int insight_asks = 0;
    bool at_empty = false, full_empty = false, enough = false;
    void editor_should_insight(const QPointF &, bool e, bool f, bool n) override
    {
        ++insight_asks;
        at_empty = e;
        full_empty = f;
        enough = n;
    }
};

TEST_F(EditorFixture, AnOpenCommandPopupTakesItsKeysAndClosesOnOthers)
{
    bind("ab|c");
    FakePopup popup;
    popup.show();
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(&popup);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    EXPECT_EQ(popup.keys, QStringList({"down", "up", "confirm"}));
    EXPECT_EQ(marked(), "ab|c") << "the caret stayed, nothing was typed";
    // No popup handler takes "x", so the key does two things: it closes the popup and still
    // reaches the text, turning ab|c into abx|c.
    type("x");
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(marked(), "abx|c");
    // The popup is a local of this test while the manager is shared, so its pointer must be
    // cleared before the popup goes out of scope.
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(nullptr);
}

TEST_F(EditorFixture, AModifierPressedAloneIsNoKeyPressForTheFilter)
{
    bind("ab|c");
    FakePopup popup;
    popup.show();
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(&popup);
    // Both baselines are read after the binding and the popup's showing, so a later difference can
    // come only from the modifier keys.
    const double stamped = wm_NaviMgr::shared_mgr()->editor_keydown_time();
    const qint64 passes = editor->overlay_passes();
    for (const Qt::Key k : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta}) {
        key(k);
        EXPECT_TRUE(popup.isVisible()) << "the popup stays open at " << k;
    }
    EXPECT_EQ(stamped, wm_NaviMgr::shared_mgr()->editor_keydown_time()) << "no typing was stamped";
    EXPECT_EQ(passes, editor->overlay_passes()) << "the overlays were not placed again";
    EXPECT_EQ(marked(), "ab|c");
    // An ordinary character in the same set-up does close the popup, which shows that the filter
    // was active while the modifiers left it open.
    type("X");
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(marked(), "abX|c");
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(nullptr);
}

TEST_F(EditorFixture, SlashAsksForTheCommandPopup)
{
    RecordingHost host;
    editor->set_action_delegate(&host);
    bind("# Title\n\n|");
    type("/");
    EXPECT_EQ(host.insight_asks, 1);
    EXPECT_TRUE(host.at_empty) << "only a heading and an empty line before the caret";
    // The heading's text keeps the document from being wholly empty, so the two flags differ here;
    // the empty text bound next sets this one.
    EXPECT_FALSE(host.full_empty);
    EXPECT_FALSE(host.enough);
    bind("|");
    type("/");
    EXPECT_EQ(host.insight_asks, 2);
    EXPECT_TRUE(host.full_empty);
    // Off in the settings: "/" is only typed.
    wm_Options::shared_options()->set_show_insight(false);
    type("/");
    EXPECT_EQ(host.insight_asks, 2);
    // The options are shared, so a changed setting would carry over into later tests.
    wm_Options::shared_options()->set_show_insight(true);
    // The host dies with this test body, before the fixture's editor, which must not keep a
    // pointer to it.
    editor->set_action_delegate(nullptr);
}

TEST_F(EditorFixture, ControlEndAndHomeGoToTheDocumentsEnds)
{
    bind("one\ntw|o\nthree");
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(marked(), "one\ntwo\nthree|");
    // This starts from the caret the step before left at the end: Shift keeps the anchor there, so
    // the selection spans the whole text.
    key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(marked(), "\u00abone\ntwo\nthree\u00bb");
}

TEST_F(EditorFixture, SelectAllAndWordDeletion)
{
    bind("one two|");
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(marked(), "one |");
    // Only the start of the name is compared, because deletion steps carry their time after it.
    EXPECT_TRUE(editor->undo_manager()->undo_action_name().startsWith("UNDO_DELETEBACKWARD_"));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(marked(), "\u00abone \u00bb");
    // Typing replaces the selection, the trailing blank included, so only "z" is left.
    type("z");
    EXPECT_EQ(markdown(), "z");
}

TEST_F(EditorFixture, TypewriterModeKeepsTheCaretOnTheLastLine)
{
    wm_Options::shared_options()->set_typewriter_mode(true);
    bind("first\nla|st");
    key(Qt::Key_Down);
    // The column is kept too: the caret stays after "la" and does not run on to the line's end.
    EXPECT_EQ(marked(), "first\nla|st");
    wm_Options::shared_options()->set_typewriter_mode(false);
}

TEST_F(EditorFixture, OpeningCharactersAreRecordedFromKeysAndInputMethods)
{
    // Automatic closing would consume the record; it is tested on its own.
    const bool was = wm_Options::shared_options()->complete_quotes();
    wm_Options::shared_options()->set_complete_quotes(false);
    bind("|");
    type("(");
    EXPECT_EQ(editor->last_enter_spec_char(), "(");
    type("a");
    // An ordinary character empties the record, so it speaks only for the character typed last.
    EXPECT_EQ(editor->last_enter_spec_char(), "");
    // A full-width bracket committed by an input method counts as its
    // ASCII twin; the preedit is shown but not stored.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(editor.get(), &preedit);
    EXPECT_EQ(markdown(), "(a");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u3010"));
    QApplication::sendEvent(editor.get(), &commit);
    // The text keeps the bracket as committed; only the record below is mapped to "[".
    EXPECT_EQ(markdown(), "(a\u3010");
    EXPECT_EQ(editor->last_enter_spec_char(), "[");
    // The value found at the start is put back, whichever it was.
    wm_Options::shared_options()->set_complete_quotes(was);
}

} // namespace
