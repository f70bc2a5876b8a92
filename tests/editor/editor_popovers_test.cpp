// The selected link's popover: Return on the object opens it, closing it
// writes the new flag as one step, Escape leaves the text alone.
#include "editor_fixture.h"

#include "format/wm_markdown_utils.h"
#include "store/wm_string_utils.h"
#include "ui/controls/wm_popover.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString link_flag(const QString &text, const QString &url)
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url), wm_StringUtils::base64_encode(""));
}

class LinkPopover : public EditorFixture
{
protected:
    wm_Popover *open()
    {
        bind("see " + link_flag("site", "https://a.example") + " here");
        editor->set_selected_range({4, 1});
        key(Qt::Key_Return);
        return editor->findChild<wm_Popover *>();
    }
    static void set_url(wm_Popover *p, const QString &url)
    {
        const auto fields = p->content_view()->findChildren<QLineEdit *>();
        fields.at(1)->setText(url);
    }
};

TEST_F(LinkPopover, ClosingWritesTheNewAddress)
{
    wm_Popover *p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://a.example") + " here") << "Return opened, typed nothing";
    set_url(p, "https://b.example");
    p->perform_close();
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://b.example") + " here");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_APPLY_LINK");
    editor->undo();
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://a.example") + " here");
}

TEST_F(LinkPopover, EscapeLeavesTheLinkAlone)
{
    wm_Popover *p = open();
    ASSERT_TRUE(p);
    set_url(p, "https://b.example");
    p->cancelOperation();
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "see " + link_flag("site", "https://a.example") + " here");
}

TEST_F(EditorFixture, TheFootnotePopoverWritesTheNewNote)
{
    auto flag = [](const QString &note) {
        return QStringLiteral("![fnt:%1]").arg(wm_MarkdownUtils::encode_footnote_text(note));
    };
    bind("text" + flag("old note") + " more");
    editor->set_selected_range({4, 1});
    key(Qt::Key_Return);
    auto *p = editor->findChild<wm_Popover *>();
    ASSERT_TRUE(p);
    auto *note = p->content_view()->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->toPlainText(), "old note");
    note->setPlainText("new note");
    p->perform_close();
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "text" + flag("new note") + " more");
    editor->undo();
    EXPECT_EQ(markdown(), "text" + flag("old note") + " more");
}

} // namespace
