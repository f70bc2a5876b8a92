// The edits a mind map asks of the editor, as Markdown before and after. A
// node is named by its text; the map hands over its paragraph id and range.
#include "editor_fixture.h"

#include "editor/wm_editor_delegate.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_text_properties.h"
#include "platform/wm_localized.h"

#include <QTextBlock>

namespace {

// Records the id of each reported topic in call order, so a test can check both how many reports
// came and which paragraph each one named.
struct Inserted : wm_EditorDelegate
{
    QStringList ids;
    void editor_inserted_topic(wm_TextStorage *, const QString &para_id) override { ids << para_id; }
};

// Turns a node's text into the paragraph id and range that the editor's calls take. Both are
// worked out from the Markdown as it stands at the call, so a range taken before an edit has to be
// looked up again after it.
class MindMapOps : public EditorFixture
{
  protected:
    // The paragraph whose line holds text (the first one).
    wm_Range para_of(const QString &text) const
    {
        const QString md = markdown();
        const qsizetype at = md.indexOf(text);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_GE(at, 0) << text.toStdString();
        // On the first line no line break is found, and -1 + 1 gives 0. In "# T\n\n- a\n" the text
        // "- a" is found at 5, the break before it is at 4, so the line starts at 5.
        const qsizetype start = md.lastIndexOf(QLatin1Char('\n'), at) + 1;
        qsizetype end = md.indexOf(QLatin1Char('\n'), at);
        // The range takes in the line's own break: there the break is at 8, end becomes 9 and the
        // range is (5, 4). A last line without a break ends at the text's end.
        end = end < 0 ? md.size() : end + 1;
        return wm_Range(start, end - start);
    }
    // The id is asked for at the paragraph's first character, where para_of's range starts.
    QString id_of(const QString &text) const { return editor->get_current_para_id(para_of(text).location); }
};

// An operation on the nodes a and b (b may be empty), answering "changed".
using Op = std::function<bool(wm_Editor *, const QString &, wm_Range, const QString &, wm_Range)>;

// One row of the table. other is the destination of a move and stays empty for the other
// operations; changed is the answer expected from op, and a row with false expects after to equal
// before.
struct Case
{
    const char *name;
    QString before;
    QString node, other;
    Op op;
    QString after;
    bool changed;
};

// The factories only bind the arguments that vary. The node arrives when the Op runs, after the
// sheet has been bound, so at_last is captured by value.
Op topic(bool at_last)
{
    return [at_last](wm_Editor *e, const QString &id, wm_Range r, const QString &, wm_Range) {
        return e->insert_topic(QStringLiteral("new"), id, r, at_last);
    };
}
Op subtopic()
{
    return [](wm_Editor *e, const QString &id, wm_Range r, const QString &, wm_Range) {
        return e->insert_subtopic(QStringLiteral("new"), id, r);
    };
}
Op del()
{
    return [](wm_Editor *e, const QString &id, wm_Range r, const QString &, wm_Range) {
        return e->delete_para(id, r);
    };
}
Op text(const QString &t)
{
    return [t](wm_Editor *e, const QString &id, wm_Range r, const QString &, wm_Range) {
        return e->apply_mindmap_node_text(t, id, r);
    };
}
// The node to move comes first and its new parent second. The node lands after the parent's
// present children: b moved under a follows a1.
Op to_parent()
{
    return [](wm_Editor *e, const QString &id, wm_Range r, const QString &d, wm_Range dr) {
        return e->move_para_to_parent(id, r, d, dr);
    };
}
Op above()
{
    return [](wm_Editor *e, const QString &id, wm_Range r, const QString &d, wm_Range dr) {
        return e->move_para_above(id, r, d, dr);
    };
}
Op below()
{
    return [](wm_Editor *e, const QString &id, wm_Range r, const QString &d, wm_Range dr) {
        return e->move_para_below(id, r, d, dr);
    };
}

TEST_F(MindMapOps, RequestsRewriteTheSectionAsTheMapAsks)
{
    // Has an empty line on both sides of the list, a nested item and a closing paragraph, so a
    // wrong end of a block or of the section shows in the text.
    const QString tree = QStringLiteral("# T\n\n- a\n\t- a1\n- b\n\nafter\n");
    // A moved block keeps its inner shape: c goes from two tabs to none, so its child d goes from
    // three to one. A last item without a line break gains one once it is moved or something is
    // put after it.
    const Case cases[] = {
        {"topic at last under the heading", tree, "# T", "", topic(true),
         "# T\n\n- a\n\t- a1\n- b\n- new\n\nafter\n", true},
        {"topic beside a goes after its block", tree, "- a", "", topic(false),
         "# T\n\n- a\n\t- a1\n- new\n- b\n\nafter\n", true},
        {"topic beside a1 keeps its level", tree, "a1", "", topic(false),
         "# T\n\n- a\n\t- a1\n\t- new\n- b\n\nafter\n", true},
        {"subtopic of a follows its children", tree, "- a", "", subtopic(),
         "# T\n\n- a\n\t- a1\n\t- new\n- b\n\nafter\n", true},
        {"topic after a last item without a line break", "# T\n\n- a\n- b", "- b", "", topic(false),
         "# T\n\n- a\n- b\n- new\n", true},
        {"heading without a list starts one", "# T\n", "# T", "", topic(true), "# T\n- new\n", true},
        {"delete takes the children", tree, "- a", "", del(), "# T\n\n- b\n\nafter\n", true},
        {"delete the heading takes its list", tree, "# T", "", del(), "\nafter\n", true},
        {"node text keeps the marker and level", tree, "a1", "", text("**x**"),
         "# T\n\n- a\n\t- **x**\n- b\n\nafter\n", true},
        {"node text never breaks the line", tree, "- b", "", text(QStringLiteral("x\ny\r\u2028z")),
         "# T\n\n- a\n\t- a1\n- xyz\n\nafter\n", true},
        {"the same node text changes nothing", tree, "- b", "", text("b"), tree, false},
        {"heading text", tree, "# T", "", text("New"), "# New\n\n- a\n\t- a1\n- b\n\nafter\n", true},
        {"move b under a", tree, "- b", "- a", to_parent(), "# T\n\n- a\n\t- a1\n\t- b\n\nafter\n", true},
        {"move a1 under the heading", tree, "a1", "# T", to_parent(), "# T\n\n- a\n- b\n- a1\n\nafter\n",
         true},
        {"move b above a", tree, "- b", "- a", above(), "# T\n\n- b\n- a\n\t- a1\n\nafter\n", true},
        {"move a below b", tree, "- a", "- b", below(), "# T\n\n- b\n- a\n\t- a1\n\nafter\n", true},
        {"move a below a1: inside itself", tree, "- a", "a1", below(), tree, false},
        {"move a under a1: inside itself", tree, "- a", "a1", to_parent(), tree, false},
        {"move a onto itself", tree, "- a", "- a", to_parent(), tree, false},
        {"move deep item with child to the heading", "# T\n- a\n\t- b\n\t\t- c\n\t\t\t- d\n", "\t\t- c",
         "# T", to_parent(), "# T\n- a\n\t- b\n- c\n\t- d\n", true},
        {"move the last item without a line break above", "# T\n- a\n- b", "- b", "- a", above(),
         "# T\n- b\n- a\n", true},
        {"move an item below the last without a line break", "# T\n- a\n- b", "- a", "- b", below(),
         "# T\n- b\n- a\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        // Looked up after bind, since ids and ranges belong to the text just bound.
        const QString id = id_of(c.node);
        const wm_Range r = para_of(c.node);
        const QString other_id = c.other.isEmpty() ? QString() : id_of(c.other);
        // Operations other than moves ignore the destination, so an empty id and no range stand in
        // for it.
        const wm_Range other_r = c.other.isEmpty() ? wm_Range::none() : para_of(c.other);
        EXPECT_EQ(c.op(editor.get(), id, r, other_id, other_r), c.changed);
        // Checked for refused operations too: answering false is not enough, the text must be
        // untouched.
        EXPECT_EQ(markdown(), c.after);
    }
}

TEST_F(MindMapOps, AStaleParagraphIdChangesNothing)
{
    const QString md = QStringLiteral("# T\n\n- a\n- b\n");
    bind(md);
    const QString a = id_of("- a");
    // The id of a goes with the range of b. Each is valid alone; only the pair disagrees, and that
    // must be enough to refuse.
    const wm_Range b = para_of("- b");
    EXPECT_FALSE(editor->delete_para(a, b));
    EXPECT_FALSE(editor->apply_mindmap_node_text("x", a, b));
    EXPECT_FALSE(editor->insert_topic("x", a, b, false));
    EXPECT_FALSE(editor->insert_subtopic("x", a, b));
    // Here the destination's id and range agree, and only the moved node's do not.
    EXPECT_FALSE(editor->move_para_above(a, b, a, para_of("- a")));
    EXPECT_EQ(editor->get_node_text_for_para_id(a, b), QString());
    EXPECT_EQ(markdown(), md);
}

TEST_F(MindMapOps, NodeTextIsTheMarkdownWithoutMarkerAndLineBreak)
{
    // Only the leading tabs and the list or heading marker are dropped; inline marks such as **
    // and backticks stay in the node text.
    bind("# **T**\n\n- a **bold** one\n\t- `c`\n");
    EXPECT_EQ(editor->get_node_text_for_para_id(id_of("# "), para_of("# ")), "**T**");
    EXPECT_EQ(editor->get_node_text_for_para_id(id_of("bold"), para_of("bold")), "a **bold** one");
    EXPECT_EQ(editor->get_node_text_for_para_id(id_of("`c`"), para_of("`c`")), "`c`");
}

TEST_F(MindMapOps, InsertedTopicIsReportedWithItsOwnId)
{
    Inserted d;
    editor->set_action_delegate(&d);
    // The list ends without a line break, so the new item's paragraph starts where the text used
    // to end. The report must name that paragraph, not the item it was added after.
    bind("# T\n\n- a\n- b");
    ASSERT_TRUE(editor->insert_topic("new", id_of("- b"), para_of("- b"), false));
    ASSERT_EQ(d.ids.size(), 1);
    EXPECT_EQ(d.ids.first(), id_of("- new"));
    EXPECT_NE(d.ids.first(), id_of("- b"));
    // The editor belongs to the fixture and outlives d, so its pointer is cleared before d goes
    // out of scope.
    editor->set_action_delegate(nullptr);
}

TEST_F(MindMapOps, SubtopicOfAFoldedItemOpensItAndFollowsItsLastChild)
{
    bind("# T\n\n- a\n\t- a1\n\t\t- a2\n- b\n");
    const QString a = id_of("- a");
    editor->switch_fold_para(a, para_of("- a"));
    // Without this check the later one would pass even if nothing had been folded.
    ASSERT_TRUE(editor->folded_bullets().contains(a));
    ASSERT_TRUE(editor->insert_subtopic("new", a, para_of("- a")));
    EXPECT_FALSE(editor->folded_bullets().contains(a));
    // The new item takes a1's level but stands after a2, the end of a1's own block.
    EXPECT_EQ(markdown(), "# T\n\n- a\n\t- a1\n\t\t- a2\n\t- new\n- b\n");
}

TEST_F(MindMapOps, EachChangeIsOneEditorUndoStep)
{
    bind("# T\n\n- a\n\t- a1\n- b\n");
    // Holds the text before the first edit and after each of the three, four states in all. Undo
    // walks back through 2, 1, 0 and redo forward through 1, 2, 3.
    QStringList states{markdown()};
    ASSERT_TRUE(editor->apply_mindmap_node_text("bee", id_of("- b"), para_of("- b")));
    states << markdown();
    // The node is found by its new text, and its range is read afresh because the edit before
    // changed the line's length.
    ASSERT_TRUE(editor->move_para_above(id_of("- bee"), para_of("- bee"), id_of("- a"), para_of("- a")));
    states << markdown();
    ASSERT_TRUE(editor->delete_para(id_of("- a"), para_of("- a")));
    states << markdown();
    // Each Undo takes back exactly one change, the move too.
    for (qsizetype i = states.size() - 2; i >= 0; --i) {
        editor->undo();
        EXPECT_EQ(markdown(), states[i]) << i;
    }
    for (qsizetype i = 1; i < states.size(); ++i) {
        editor->redo();
        EXPECT_EQ(markdown(), states[i]) << i;
    }
}

TEST_F(MindMapOps, NewMindMapWritesASkeleton)
{
    struct Case
    {
        const char *name;
        QString before, after;
    } cases[] = {
        {"empty sheet", "|", "# " + wm_localized("default_title") + "\n\n- \n"},
        {"caret in a heading", "# H|\ntext\n", "# H\n\n- \ntext\n"},
        {"after a paragraph", "text|\n", "text\n# " + wm_localized("default_title") + "\n\n- \n"},
    };
    // A caret in a heading makes that heading the map's root and only the list is added. Elsewhere
    // a heading with the default title is written first, on a line of its own after a paragraph.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        editor->new_mindmap();
        EXPECT_EQ(markdown(), c.after);
    }
}

} // namespace

// Which paragraph leads a list's map: the heading right above it, or above
// one empty line; with anything else between them (a paragraph, two empty
// lines) the list leads itself and its map has the default title.
TEST_F(MindMapOps, AListIsLedByTheHeadingAboveItOnlyAcrossOneEmptyLine)
{
    // leader is the text of the paragraph expected to own the map's button: the heading, or the
    // list's first item when the list leads itself.
    const struct
    {
        const char *md;
        const char *leader;
    } cases[] = {
        {"# H\n- a\n- b\n", "# H"},
        {"# H\n\n- a\n", "# H"},
        {"# H\ntext\n- a\n", "- a"},
        {"# H\n\n\n- a\n", "- a"},
    };
    for (const auto &c : cases) {
        bind(QString::fromUtf8(c.md));
        // The buttons are read only after a refresh and after the pending events have run.
        editor->refresh_editor();
        lumra_test::drain_events();
        const auto &buttons = editor->mindmap_button_keys();
        // An ASSERT, because the lines below dereference the first entry, which an empty map does
        // not have.
        ASSERT_EQ(1, buttons.size()) << c.md;
        const QString leader = QString::fromUtf8(c.leader);
        EXPECT_EQ(id_of(leader).toStdString(), buttons.constBegin().key().toStdString()) << c.md;
        // The key gives the leader's id and the button its position; both must point to the same
        // paragraph.
        EXPECT_EQ(para_of(leader).location, buttons.constBegin().value()->para_loc()) << c.md;
    }
}
