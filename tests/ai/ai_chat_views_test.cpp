// The chat's views: a message's text with its decorations and copies, the
// conversation's stack with bubbles, tips and the thinking line, the floating
// menu's copy and insert.
#include "ai/chat/wm_ai_chat_tips_view.h"
#include "ai/chat/wm_ai_message_text_view.h"
#include "ai/chat/wm_ai_messages_view.h"
#include "editor/wm_editor.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include "chat_fixtures.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

namespace {

using chat_fixtures::table_flag;

// A message view of width w showing markdown.
std::unique_ptr<wm_AIMessageTextView> shown(const QString &markdown, const QString &role = "assistant", int w = 400)
{
    // The width is set before the text is laid out, because wrapping, block heights and the
    // decorations' places depend on it. Most cases use 400; the test of a wrapped parent item
    // passes 160 to force several lines.
    auto v = std::make_unique<wm_AIMessageTextView>();
    v->resize(w, 600);
    v->set_text(markdown, role, false);
    v->refresh_editor();
    return v;
}

// Adds round_corner as 0 or 1, so the result counts the rounded backgrounds behind quotes, code
// blocks and comments. The square ones, such as the one behind inline code, add nothing.
int rounded_blocks(const wm_AIMessageTextView &v)
{
    int n = 0;
    for (const auto &b : v.draw_blocks())
        n += b.round_corner;
    return n;
}

// The first setPosition drops the anchor at from and the second drags the caret to the end, so a
// length of 0 leaves a bare caret. setTextCursor is the way a caret really moves in the view, so a
// place inside hidden syntax is corrected here too.
void select(wm_AIMessageTextView &v, qsizetype from, qsizetype length)
{
    QTextCursor c(v.document());
    c.setPosition(int(from));
    c.setPosition(int(from + length), QTextCursor::KeepAnchor);
    v.setTextCursor(c);
}

// The offset is into the storage's string, where hidden markers still count, so it can go straight
// to select() and be compared with selected_range(). It is the first match, or -1 when there is
// none.
qsizetype find(const wm_AIMessageTextView &v, const QString &what)
{
    return v.text_storage()->string().indexOf(what);
}

TEST(AIMessageText, BlocksOfOneKindShareOneBackground)
{
    // A background belongs to a run of neighbouring lines of one kind. A plain line between two
    // quotes gives 2, and so does a change of kind without a gap, as when code follows a quote;
    // two code lines after that quote still add just one.
    const struct
    {
        const char *what;
        QString md;
        int blocks;
    } cases[] = {
        {"empty", "", 0},
        {"three quotes in a row", "> a\n> b\n> c", 1},
        {"quote, paragraph, quote", "> a\nplain\n> c", 2},
        {"code block right after a quote", "> a\n`` code()\n`` more()", 2},
        {"a comment block", "%% note\n%% more", 1},
    };
    for (const auto &c : cases) {
        auto v = shown(c.md);
        EXPECT_EQ(c.blocks, rounded_blocks(*v)) << c.what;
    }
    // The three quotes' background runs from the first one's top to the
    // third one's bottom.
    auto v = shown("> a\n> b\n> c\nafter");
    // This has to stop the test on failure, since first() on the next line needs a list that is
    // not empty.
    ASSERT_EQ(1, rounded_blocks(*v));
    const QRectF r = v->draw_blocks().first().rect;
    const QTextBlock first = v->document()->begin();
    // Each source line is a block, so two steps from the first quote reach "> c". The fourth
    // block, "after", lies outside the rectangle, so a background that ran on to the end of the
    // text would fail the check of the bottom.
    const QTextBlock third = first.next().next();
    auto *layout = v->text_storage()->layout_manager();
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(first).top(), r.top());
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(third).bottom(), r.bottom());
    // An empty message has nothing, and the colour of its role.
    auto empty = shown("", "user");
    EXPECT_TRUE(empty->bullets().isEmpty() && empty->draw_lines().isEmpty() && empty->draw_table_cells().isEmpty());
    EXPECT_EQ(wm_Colors::shared_color()->chat_msg_user_background(), empty->background_color());
    EXPECT_EQ(wm_Colors::shared_color()->chat_msg_assistant_background(), shown("a")->background_color());
}

TEST(AIMessageText, BulletsAndGuideLinesFollowTheLevels)
{
    // One tab more is one level deeper. The bullets go from x 5 to x 45 over two levels, 20 a
    // level, and each guide line stands 10.5 to the right of the bullet it hangs from: 5 + 10.5 =
    // 15.5 and 25 + 10.5 = 35.5.
    auto v = shown("- top\n\t- child\n\t\t- grandchild");
    ASSERT_EQ(3, v->bullets().size());
    EXPECT_DOUBLE_EQ(5, v->bullets()[0].rect.x());
    EXPECT_DOUBLE_EQ(45, v->bullets()[2].rect.x());
    // The top item draws no line; the level-2 item two, at its parents' x.
    QList<double> xs;
    for (const QLineF &l : v->draw_lines())
        xs << l.x1();
    // The order counts in this comparison: the child's single line comes first, then the
    // grandchild's two, from the outer level to the inner. The check of draw_lines()[0] below
    // relies on the first being the child's.
    EXPECT_EQ((QList<double>{15.5, 15.5, 35.5}), xs);
    // A one-line parent leaves no tail: the child's line starts at its own top.
    const QRectF child = v->text_storage()->layout_manager()->blockBoundingRect(v->document()->begin().next());
    EXPECT_DOUBLE_EQ(child.top(), v->draw_lines()[0].y1());
    // A parent of several lines continues its line from under its bullet.
    auto wrapped = shown("- a parent item long enough to wrap onto more lines\n\t- child", "assistant", 160);
    // The parent's tail and the child's line are one line, not two that meet: it starts in the
    // upper half of the parent and ends at the child's bottom.
    ASSERT_EQ(1, wrapped->draw_lines().size());
    const auto *layout = wrapped->text_storage()->layout_manager();
    const QRectF parent = layout->blockBoundingRect(wrapped->document()->begin());
    // Makes sure that the parent did wrap at this width. If it fitted on one line there would be
    // no tail, and the next check would prove nothing.
    EXPECT_GT(parent.height(), 2 * wrapped->bullets()[0].rect.height());
    EXPECT_LT(wrapped->draw_lines()[0].y1(), parent.top() + parent.height() / 2);
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(wrapped->document()->begin().next()).bottom(),
                     wrapped->draw_lines()[0].y2());
}

TEST(AIMessageText, InlineCodeTablesAndCommandsAreDrawnTheirWay)
{
    auto v = shown("Some `code` here\n" + table_flag() + "\n# Heading");
    int inline_blocks = 0;
    for (const auto &b : v->draw_blocks())
        if (!b.round_corner) {
            // The message has no quote, code block or comment, so the one square block expected
            // after the loop is the background of `code`.
            ++inline_blocks;
            EXPECT_EQ(wm_Colors::shared_color()->editor_code_background(), b.color);
            EXPECT_NEAR(21.199219, b.rect.height(), 1e-4);
        }
    EXPECT_EQ(1, inline_blocks);
    ASSERT_EQ(4, v->draw_table_cells().size());
    int header_fills = 0;
    // A QColor that was never given a value is invalid, so isValid() tells a filled cell from a
    // bare one: two of the four cells, the header's, have a fill.
    for (const auto &c : v->draw_table_cells())
        header_fills += c.background.isValid();
    EXPECT_EQ(2, header_fills);
    // A heading is drawn at the body's 15 points.
    const qsizetype h = find(*v, "Heading");
    ASSERT_GE(h, 0);
    // The font is read at the H of "Heading", so it is that of the heading's own text and not of
    // the "# " before it.
    const QFont f = v->text_storage()->attribute(WM_ATTR_FONT, h).value<QFont>();
    EXPECT_EQ(wm_system_font(15).pointSizeF(), f.pointSizeF());
    // A command shows every coloured run in the command colour.
    wm_AIMessageTextView cmd;
    cmd.set_text("/summary **now**", "user", true);
    // The text is kept in a local so that its runs stay alive through the loop. A run without a
    // foreground gives an invalid QVariant and is passed over; the ones with a colour must all
    // have the same one, the bold "now" included.
    const wm_AttributedString text = cmd.text_storage()->attributed_string();
    for (const auto &run : text.runs())
        if (run.attrs.value(WM_ATTR_FOREGROUND).isValid())
            EXPECT_EQ(wm_Colors::shared_color()->chat_msg_user_cmd_text(),
                      run.attrs.value(WM_ATTR_FOREGROUND).value<QColor>());
}

TEST(AIMessageText, CopyKeepsCodeAsCodeAndPutsThreeForms)
{
    auto v = shown("Call `do_it(now)` first\n`` let x = 1;\nplain");
    // A known text goes in first, so that a copy with nothing selected would show whether it
    // cleared the clipboard or wrote something else there.
    QApplication::clipboard()->setText("before");
    select(*v, 0, 0);
    v->copy_selection();
    EXPECT_EQ("before", QApplication::clipboard()->text()) << "nothing selected: clipboard untouched";

    // The selections leave the code's syntax out and the Markdown copy has to put it back: the
    // three characters "it(" from the middle of do_it(now) come back with a backtick in front, and
    // "x = 1" from inside its line with two backticks and a space.
    const struct
    {
        const char *what;
        QString start_at;
        int length;
        const char *prefix;
    } cases[] = {
        {"inside inline code", "it(now)", 3, "`"},
        {"inside a code block line", "x = 1", 5, "`` "},
        {"plain text", "plain", 5, "p"},
    };
    for (const auto &c : cases) {
        const qsizetype at = find(*v, c.start_at);
        ASSERT_GE(at, 0) << c.what;
        select(*v, at, c.length);
        v->copy_selection();
        // Fetched again after each copy, because the clipboard owns this object and replaces it
        // when new data is set.
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        const QString md = QString::fromUtf8(mime->data(wm_Editor::kOriginalMime));
        EXPECT_TRUE(md.startsWith(QLatin1String(c.prefix))) << c.what << ": " << md.toStdString();
        EXPECT_TRUE(mime->hasHtml()) << c.what;
        EXPECT_FALSE(mime->text().isEmpty()) << c.what;
    }
    // The Copy key goes the same way.
    select(*v, find(*v, "plain"), 5);
    // The loop's last case left this same "plain" on the clipboard. Without clearing it, a Copy
    // key that did nothing would still pass.
    QApplication::clipboard()->clear();
    QTest::keySequence(v.get(), QKeySequence::Copy);
    EXPECT_EQ("plain", QString::fromUtf8(QApplication::clipboard()->mimeData()->data(wm_Editor::kOriginalMime)));
}

TEST(AIMessageText, FloatingMenuTextIsHtmlOnlyWithATable)
{
    auto plain = shown("Just **words**");
    // Starts as true, so the false expected below must have been written by get_text. With nothing
    // selected the whole message is returned, its Markdown marks included.
    bool html = true;
    EXPECT_EQ("Just **words**", plain->get_text(&html));
    EXPECT_FALSE(html);
    auto table = shown("Intro\n" + table_flag());
    select(*table, 0, 3);
    EXPECT_EQ("Int", table->get_text(&html));
    EXPECT_FALSE(html) << "a selection away from the table";
    // An empty selection means the whole message again, and that includes the table, so the same
    // view now answers with HTML although "Int" a moment ago did not.
    select(*table, 0, 0);
    const QString text = table->get_text(&html);
    EXPECT_TRUE(html);
    EXPECT_TRUE(text.contains("<table")) << text.toStdString();
}

TEST(AIMessageText, TheSelectionNeverStandsInHiddenSyntax)
{
    auto v = shown("plain\n> quoted");
    // With the source stored as written, "plain" and its line break take 0 to 5, the marker takes
    // 6 and 7, and "quoted" starts at 8, so marker is 6 and marker + 2 the first visible place
    // after it.
    const qsizetype marker = find(*v, "quoted") - 2; // the hidden "> "
    ASSERT_TRUE(v->is_hidden_position(marker));
    // The old place decides which way a caret leaves the marker: coming from 0 it lands on 8,
    // coming from 8 it lands on 5, at the end of "plain". A selection keeps its visible end, so 7
    // to 11 becomes 8 to 11 and its length drops from 4 to 3.
    const struct
    {
        const char *what;
        wm_Range from, to, lands;
    } cases[] = {
        {"a caret into the marker goes past it", {0, 0}, {marker, 0}, {marker + 2, 0}},
        {"a step left from the text goes back over it", {marker + 2, 0}, {marker + 1, 0}, {marker - 1, 0}},
        {"a selection starting in it starts after it", {0, 0}, {marker + 1, 4}, {marker + 2, 3}},
        {"a selection ending inside it is empty", {0, 0}, {marker, 1}, {marker + 2, 0}},
        {"a visible place stays", {0, 0}, {2, 3}, {2, 3}},
    };
    for (const auto &c : cases) {
        const wm_Range r = v->will_change_selection(c.from, c.to);
        EXPECT_EQ(c.lands.location, r.location) << c.what;
        EXPECT_EQ(c.lands.length, r.length) << c.what;
    }
    // The cases above only ask for the corrected range. This one moves a real caret and shows that
    // the view applies the correction by itself.
    select(*v, marker + 1, 0);
    EXPECT_EQ(marker + 2, v->selected_range().location) << "applied as the caret moves";
}

// A click below the text of a message that ends in a list item puts the
// caret at that item's first visible character, not on the empty line
// after it; a right click there moves nothing and opens no menu.
TEST(AIMessageText, AClickPastAListItemAtTheEndLandsOnTheItem)
{
    auto v = shown("intro\n- first\n- last\n", "assistant", 300);
    v->show();
    const QString text = v->text_storage()->string();
    // The case needs the line break at the end, since that is what makes the empty last line a
    // click down here would otherwise land on.
    ASSERT_TRUE(text.endsWith('\n')) << text.toStdString();
    const qsizetype item = find(*v, "last");
    // Five pixels above the bottom edge of a view 600 high, well under its few lines of text.
    const QPoint below(150, v->viewport()->height() - 5);
    QTest::mouseClick(v->viewport(), Qt::RightButton, Qt::NoModifier, below);
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(item, v->selected_range().location);
    EXPECT_EQ(0, v->selected_range().length);

    // Elsewhere the click lands where it was.
    auto plain = shown("intro\nlast line\n", "assistant", 300);
    // The caret's place after the last line break, on the empty line. The line before it is no
    // list item here, so the click stays; a click at 2, inside "intro", stays even in the message
    // that does end in a list item.
    const qsizetype end = plain->text_storage()->string().size();
    EXPECT_EQ(end, plain->selection_for_click({end, 0}).location);
    EXPECT_EQ(2, v->selection_for_click({2, 0}).location);
}

// The bullet under the pointer takes its hover look; leaving clears it.
TEST(AIMessageText, ABulletShowsThePointerOverIt)
{
    auto v = shown("- one\n- two");
    v->show();
    ASSERT_EQ(2, v->bullets().size());
    // hovered_bullet() is an index into bullets(), and -1 stands for none.
    EXPECT_EQ(-1, v->hovered_bullet());
    QTest::mouseMove(v->viewport(), v->bullets()[1].rect.center().toPoint());
    EXPECT_EQ(1, v->hovered_bullet());
    // Near the top of the text but far to the right of the bullets: being level with an item is
    // not enough, the pointer has to be on the bullet.
    QTest::mouseMove(v->viewport(), QPoint(200, 5));
    EXPECT_EQ(-1, v->hovered_bullet());
    // Puts the pointer back on a bullet, so that the leave event has something to clear. That
    // event goes to the view itself, while the moves go to its viewport.
    QTest::mouseMove(v->viewport(), v->bullets()[0].rect.center().toPoint());
    EXPECT_EQ(0, v->hovered_bullet());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(v.get(), &leave);
    EXPECT_EQ(-1, v->hovered_bullet());
}

TEST(AIMessageText, NoMenuOnTheText)
{
    auto v = shown("text");
    v->show();
    // Built by hand and sent straight to the viewport, so the check does not depend on a platform
    // turning a right click into a menu request. The event takes the same point twice, in the
    // viewport's and in the screen's coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), v->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(v->viewport(), &event);
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
}

// ---------------------------------------------------------------- the stack

class RecordingChat : public wm_AIMessagesViewDelegate
{
public:
    // Text and flag are kept as a pair and in order, so a test can compare a whole insert at once
    // and notice a second one.
    void ai_messages_view_insert_to_sheet(const QString &text, bool html) override { inserted << qMakePair(text, html); }
    void ai_messages_view_clear_chat() override { ++cleared; }
    QList<QPair<QString, bool>> inserted;
    int cleared = 0;
};

// Gives null for a row of another kind, such as a tip, and the index must be within rows().
wm_AIMessageView *message_at(const wm_AIMessagesView &list, int i)
{
    return qobject_cast<wm_AIMessageView *>(list.rows().at(i));
}

TEST(AIMessages, BubblesAndFullWidthAnswersStackWithTheirGaps)
{
    wm_AIMessagesView list;
    list.place_controls(300);
    EXPECT_EQ(0, list.should_height());
    list.add_message("Hi", "user", false, false);
    list.add_message(QString(60, u'w'), "user", false, false);
    list.add_message("ok", "assistant", false, false);
    list.add_tip("A tip that is long enough to wrap onto a second line in this narrow list of messages");
    // The rows are placed again now that they exist. Of the width of 300, 5 stay free on either
    // side, which gives the rows an x of 5 and a width of 290.
    list.place_controls(300);
    ASSERT_EQ(4, list.rows().size());
    auto *bubble = message_at(list, 0);
    EXPECT_EQ(QRect(5, 0, 290, int(bubble->should_height())), bubble->geometry());
    const QRect b = bubble->text_view()->geometry();
    // QRect::right() is the last pixel inside, one less than x plus width, hence the + 1; bottom()
    // below needs the same. The text's geometry is relative to its bubble, so 290 is the bubble's
    // own right edge.
    EXPECT_EQ(290, b.right() + 1) << "against the right edge";
    EXPECT_LT(b.width(), 100);
    EXPECT_EQ(bubble->should_height(), b.height() + 25);
    EXPECT_EQ(290, message_at(list, 1)->text_view()->width()) << "a long question fills the width";
    EXPECT_EQ(290, message_at(list, 2)->text_view()->width()) << "an answer fills the width";
    EXPECT_EQ(bubble->geometry().bottom() + 1, message_at(list, 1)->y());
    auto *tip = qobject_cast<wm_AIChatTipsView *>(list.rows().at(3));
    ASSERT_TRUE(tip);
    EXPECT_GT(tip->should_height(), 20 + QFontMetrics(wm_system_font(13)).height() * 1.5) << "wraps";
    const double without_thinking = list.should_height();

    list.start_thinking();
    // The second start must not add a second line. findChildren further down counts the real child
    // widgets, so an extra one would show even if the list had lost track of it.
    list.start_thinking();
    list.clear();
    EXPECT_TRUE(list.rows().isEmpty());
    ASSERT_TRUE(list.thinking_view()) << "clear leaves the thinking line";
    EXPECT_EQ(1, list.findChildren<wm_AIChatThinkingView *>().size());
    list.place_controls(300);
    // With the rows gone, the height is just that of the thinking line and 5 more.
    EXPECT_EQ(list.thinking_view()->should_height() + 5, list.should_height());
    EXPECT_GT(without_thinking, 0);
    list.stop_thinking();
    EXPECT_FALSE(list.thinking_view());
}

TEST(AIMessages, FloatingMenuCopiesAndInserts)
{
    // Declared before the list, so it is destroyed after it: the list is given its plain address
    // as delegate.
    RecordingChat chat;
    wm_AIMessagesView list;
    list.set_action_delegate(&chat);
    list.add_message("question", "user", false, false);
    list.add_message("answer **one**", "assistant", false, false);
    list.add_message("muse answer", "assistant", false, true);
    list.add_message("Intro\n" + table_flag(), "assistant", false, false);
    list.place_controls(400);
    auto names = [](wm_AIMessageView *m) {
        QStringList out;
        for (wm_Button *b : m->menu_buttons())
            out << b->objectName();
        return out;
    };
    EXPECT_EQ(QStringList{"copy"}, names(message_at(list, 0)));
    // The question offers only the copy, the answer also the insert. The third message, added with
    // true as its last argument, is an answer as well but gets no insert button.
    EXPECT_EQ((QStringList{"copy", "chat_paste"}), names(message_at(list, 1)));
    EXPECT_EQ(QStringList{"copy"}, names(message_at(list, 2))) << "the muse chat inserts nothing";

    message_at(list, 1)->menu_copy();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    EXPECT_EQ("answer **one**", mime->text());
    EXPECT_FALSE(mime->hasHtml());
    message_at(list, 3)->menu_copy();
    mime = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(mime->html().contains("<table"));
    EXPECT_TRUE(mime->text().contains("apple")) << "plain text beside the table's HTML";

    message_at(list, 1)->menu_paste();
    ASSERT_EQ(1, chat.inserted.size());
    EXPECT_EQ(qMakePair(QString("answer **one**"), false), chat.inserted[0]);
    // Calls the list's own step between a message and the delegate. An empty text stops there, so
    // the recorder still holds the one insert made through the menu.
    list.ai_message_view_insert_to_sheet("", false);
    EXPECT_EQ(1, chat.inserted.size()) << "an empty text is not inserted";

    // Beside the text: Clear Chat; on the text: nothing.
    auto *q = message_at(list, 0);
    EXPECT_EQ(nullptr, q->context_menu_at(q->text_view()->geometry().center()));
    // The caller owns the menu it gets back, hence the unique_ptr. The point (2, 2) is left of the
    // short question's bubble, which sits against the right edge.
    std::unique_ptr<QMenu> menu(q->context_menu_at(QPoint(2, 2)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(1, menu->actions().size());
    menu->actions().first()->trigger();
    EXPECT_EQ(1, chat.cleared);
}

TEST(AIMessages, FloatingMenuSitsOnTheTextOrBelowTheSelection)
{
    wm_AIMessagesView list;
    list.resize(400, 400);
    list.add_message("A first line of the answer\nand a second one", "assistant", false, false);
    list.place_controls(400);
    // isVisible() is true just when the parents are shown as well, so the menu checks need the
    // list on screen.
    list.show();
    auto *m = message_at(list, 0);
    const QRect tv = m->text_view()->geometry();
    m->check_menu_showing(tv.center());
    ASSERT_TRUE(m->menu_view()->isVisible());
    EXPECT_EQ(tv.right() + 1, m->menu_view()->geometry().right() + 1);
    // The menu straddles the lower edge of the text: one 20 high would start 10 above the text's
    // last pixel row.
    EXPECT_EQ(tv.bottom() - m->menu_view()->height() / 2, m->menu_view()->y());
    select(*m->text_view(), 0, 7);
    m->check_menu_showing(tv.center());
    // A new cursor stands at position 0, so this is the caret's box on the first line. It is in
    // the text view's coordinates and the menu's place is in the message's, so tv.y() is added
    // below.
    const QRect first_line = m->text_view()->cursorRect(QTextCursor(m->text_view()->document()));
    EXPECT_GT(m->menu_view()->y(), tv.y() + first_line.bottom()) << "below the selected line";
    EXPECT_LT(m->menu_view()->geometry().right(), tv.right()) << "at the selection's end, not the text's";
    // The selection is still there, but a pointer outside the message hides the menu all the same.
    m->check_menu_showing(QPoint(-50, -50));
    EXPECT_FALSE(m->menu_view()->isVisible());
}

TEST(AIChatLines, ThinkingTicksAndTipsWrap)
{
    wm_AIChatThinkingView thinking;
    EXPECT_TRUE(thinking.ticking());
    thinking.place_controls(200);
    EXPECT_GE(thinking.should_height(), 14);
    EXPECT_TRUE(thinking.icon_blank());
    for (int i = 1; i <= 4; ++i) {
        // The ticks are made by hand, so nothing waits for a timer. The step goes 1, 2, 3 and back
        // to 0, and the icon is blank at 0 alone, as it was at the start.
        thinking.on_timer();
        EXPECT_EQ(i % 4, thinking.step());
        EXPECT_EQ(i == 4, thinking.icon_blank()) << i;
    }
    wm_AIChatTipsView one("short");
    wm_AIChatTipsView many("a tip long enough to take several lines in a narrow column of the chat pane");
    one.place_controls(150);
    many.place_controls(150);
    EXPECT_GT(one.should_height(), 20);
    // If a tip is 20 plus its lines high, with a line of height L, the right side is 2 * (20 + L)
    // - 20 = 20 + 2L, so the long tip has to take more than two lines.
    EXPECT_GT(many.should_height(), 2 * one.should_height() - 20);
}

} // namespace

namespace {

class ConversationRender : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ConversationRender, LooksInTheTheme)
{
    const QString theme = QString::fromLatin1(GetParam());
    // The theme is set before the pane and the messages are made, since they take their colours
    // from this shared object. The shared renderer is reset at each change of theme, here and at
    // the end.
    wm_Colors::shared_color()->set_cur_theme(theme);
    wm_MarkdownRenderer::shared_renderer()->reset();
    QWidget pane;
    pane.resize(420, 900);
    QPalette pal = pane.palette();
    pal.setColor(QPalette::Window, wm_Colors::shared_color()->library_app_got_focus_background());
    pane.setPalette(pal);
    pane.setAutoFillBackground(true);
    auto *list = new wm_AIMessagesView(&pane);
    list->add_message("How do I sort fruit by count?", "user", false, false);
    list->add_message("Use `sort_by(count)`:\n- gather the fruit\n\t- count each kind\n- then sort\n"
                      "> Sorting is stable.\n`` let x = sort_by(count);\n`` print(x);\n" +
                          table_flag() + "\nThat is all.",
                      "assistant", false, false);
    list->add_message("/summary", "user", true, false);
    list->add_tip("The answer goes into the sheet at the caret.");
    list->start_thinking();
    list->place_controls(400);
    // No layout manages the list, so it gets its place by hand, and its height is asked for after
    // place_controls has laid the rows out at the same width of 400.
    list->setGeometry(10, 20, 400, int(list->should_height()));
    pane.show();
    QTemporaryDir dir;
    // Without the variable the picture goes into the temporary folder, which QTemporaryDir removes
    // at the end of the test. The theme in the file name keeps the two runs apart when the folder
    // is a lasting one.
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_CHAT_SHOTS") ? qEnvironmentVariable("LUMRA_CHAT_SHOTS") : dir.path();
    EXPECT_TRUE(lumra_test::save_render(&pane, folder, QStringLiteral("chat_messages_%1.png").arg(theme)));
    // The colours are shared by the whole process, so the dark run would otherwise leave its theme
    // to the tests that come after it.
    wm_Colors::shared_color()->set_cur_theme("light");
    wm_MarkdownRenderer::shared_renderer()->reset();
}

INSTANTIATE_TEST_SUITE_P(Themes, ConversationRender, ::testing::Values("light", "dark"));

} // namespace
