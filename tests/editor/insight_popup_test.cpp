// The command popup: its keyboard rules as a table of key runs, the sizes of
// its lists, the mouse, its placement on the screen, and the whole road from
// a typed "/" in a bound editor to the command the editor carries out.
#include "editor_fixture.h"

#include "editor/wm_editor_delegate.h"
#include "editor/wm_insight_view.h"
#include "editor/wm_insight_view_controller.h"
#include "format/wm_markdown_renderer.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "ui/themes/wm_colors.h"

#include <QPointer>
#include <QTemporaryDir>

using namespace lumra_test;

namespace {

// The AI lists as the assistant gives them, so the AI part can be driven.
wm_InsightAIHooks ai_lists(bool thinking)
{
    wm_InsightAIHooks h;
    // The key table lands on the first three of these at most: from "ai_changetone" Down goes on
    // to the grid, so "ai_adjust" and, at an empty line, "ai_outline" are given but not reached in
    // the top list.
    h.menu_items = [](bool full_empty, bool at_empty) -> QStringList {
        if (full_empty)
            return {"ai_brainstorm", "ask_ai"};
        if (at_empty)
            return {"ai_brainstorm", "ask_ai", "ai_polish", "ai_outline"};
        return {"ask_ai", "ai_polish", "ai_changetone", "ai_adjust"};
    };
    h.sub_items = [](const QString &key) -> QStringList {
        // A key without a list of its own gives an empty one through value(). The "-" among the
        // polish entries is a separator, not an entry.
        static const QHash<QString, QStringList> subs{
            {"lumra_ai",
             {"ask_ai", "ai_polish", "ai_changetone", "ai_adjust", "ai_outline", "ai_summary", "ai_fixspelling",
              "ai_translate", "ai_brainstorm", "ai_review", "chat_shendu"}},
            {"ai_polish", {"ai_polish_light", "ai_polish_deep", "-", "ai_polish_poetic", "ai_polish_concise"}},
            {"ai_changetone",
             {"ai_changestyle_formal", "ai_changestyle_narrative", "ai_changestyle_humor", "ai_changestyle_marketing",
              "ai_changestyle_storytelling", "ai_changestyle_selfmedia"}},
            {"ai_changestyle_selfmedia",
             {"ai_changestyle_gzh", "ai_changestyle_xhs", "ai_changestyle_dy", "ai_changestyle_bz"}},
        };
        return subs.value(key);
    };
    h.chat_ai_is_thinking = [thinking] { return thinking; };
    // Tells where an answer goes. "ask_ai" does not start with "ai_" and so gives the empty
    // string, yet the table expects it to be skipped along with the "chat" entries while the chat
    // is thinking.
    h.result_at = [](const QString &key) -> QString {
        if (key == "ai_review" || key == "ai_brainstorm" || key == "chat_shendu")
            return "chat";
        return key.startsWith("ai_") ? "editor" : "";
    };
    return h;
}

// Writes all three callbacks into one list, so that a single comparison checks their kind, number
// and order.
struct Recorder : wm_InsightViewDelegate
{
    QStringList calls;
    void insight_view_done() override { calls << "done"; }
    void insight_view_should_close() override { calls << "close"; }
    void insight_view_should_update_size() override { calls << "size"; }
};

// Keys as letters: U D L R (arrows), H E (Home, End), C (Return), X (Escape).
void press(wm_InsightView &v, const char *keys)
{
    for (const char *k = keys; *k; ++k) {
        switch (*k) {
        case 'U': v.key_up(); break;
        case 'D': v.key_down(); break;
        case 'L': v.key_left(); break;
        case 'R': v.key_right(); break;
        case 'H': v.key_home(); break;
        case 'E': v.key_end(); break;
        case 'C': v.key_confirm(); break;
        case 'X': v.key_cancel(); break;
        // FAIL returns from press() alone: the keys before the unknown one have been handled, and
        // the calling test goes on.
        default: FAIL() << "unknown key " << *k;
        }
    }
}

enum Context { NoAI, Plain, AtEmpty, FullEmpty };

struct KeyCase
{
    Context context;
    bool thinking;
    const char *keys;
    const char *highlighted; // "" for nothing
    // How many sub-lists are open above the top list; rows that stay in the top list leave it at
    // 0.
    int open_menus = 0;
};

// GoogleTest finds this by its name and argument types and uses it to describe a failing row,
// which would otherwise be printed as raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << "context " << c.context << (c.thinking ? " thinking" : "") << " keys \"" << c.keys << '"';
}

class InsightKeys : public ::testing::TestWithParam<KeyCase>
{
protected:
    // The hooks are static, shared by every view, so lists left in place would change the popups
    // of later tests.
    void TearDown() override { wm_InsightView::set_ai_hooks(wm_InsightAIHooks::defaults()); }
};

// The first flag stands for an empty line, the second for a wholly empty text. NoAI leaves the AI
// part out even though the hooks are set.
void set_context(wm_InsightView &v, Context c)
{
    switch (c) {
    case NoAI: v.update_without_ai(); break;
    case Plain: v.update_at_empty(false, false, false); break;
    case AtEmpty: v.update_at_empty(true, false, false); break;
    case FullEmpty: v.update_at_empty(false, true, false); break;
    }
}

TEST_P(InsightKeys, MoveTheHighlightByTheRules)
{
    const KeyCase &c = GetParam();
    // The hooks are set before the view is made and filled, so its lists are built from them.
    wm_InsightView::set_ai_hooks(ai_lists(c.thinking));
    wm_InsightView v(QRect(0, 0, 220, 243));
    set_context(v, c.context);
    press(v, c.keys);
    EXPECT_EQ(v.cur_selected_feature(), QString::fromLatin1(c.highlighted));
    EXPECT_EQ(v.open_menus(), c.open_menus);
}

// The grid's first row has six cells: the sixth R moves on to "kb_bold" in the second row. The
// third has five: DDRRRR reaches "kb_escape" and one more R stays there. Up from the first row
// wraps to the last entry, "insert_date", and Down from any column of the third row tested goes to
// "insert_image". Left does nothing on the first cell. In sub-lists, DDRDD steps over the
// separator: light, deep, poetic. DDDRER opens the tone list, goes to its end and opens a second
// list, hence 2 open menus.
const KeyCase kKeyCases[] = {
    // Without AI the grid starts the list.
    {NoAI, false, "", "kb_heading1"},
    {NoAI, false, "U", "insert_date"},
    {NoAI, false, "L", "kb_heading1"},
    {NoAI, false, "RRRRRR", "kb_bold"},
    {NoAI, false, "RRRRRU", "insert_date"},
    {NoAI, false, "DU", "kb_heading1"},
    {NoAI, false, "DD", "kb_quote_block"},
    {NoAI, false, "DDD", "insert_image"},
    {NoAI, false, "DDDU", "kb_quote_block"},
    {NoAI, false, "DDRRR", "kb_sep"},
    {NoAI, false, "DDRRRD", "insert_image"},
    {NoAI, false, "DDRRRRD", "insert_image"},
    {NoAI, false, "DDRRRRR", "kb_escape"},
    {NoAI, false, "DDRRRRU", "kb_comment"},
    {NoAI, false, "E", "insert_date"},
    {NoAI, false, "ED", "kb_heading1"},
    {NoAI, false, "EU", "insert_footnote"},
    {NoAI, false, "EH", "kb_heading1"},
    {NoAI, false, "RC", "kb_heading2"},
    // With AI.
    {Plain, false, "", "lumra_ai"},
    {Plain, false, "U", "insert_date"},
    {Plain, false, "D", "ask_ai"},
    {Plain, false, "DDDD", "kb_heading1"},
    {Plain, false, "DDDDU", "ai_changetone"},
    {Plain, false, "DDDDRRRRRU", "ai_changetone"},
    {Plain, false, "DDDDL", "kb_heading1"},
    {Plain, false, "E", "insert_date"},
    {FullEmpty, false, "DD", "ask_ai"},
    {FullEmpty, false, "DDD", "kb_heading1"},
    // Sub-lists: Return or Right opens, Escape or Left goes back.
    {Plain, false, "C", "ask_ai", 1},
    {Plain, false, "CE", "chat_shendu", 1},
    {Plain, false, "CEH", "ask_ai", 1},
    {Plain, false, "CX", "lumra_ai", 0},
    {Plain, false, "CL", "lumra_ai", 0},
    {Plain, false, "CU", "chat_shendu", 1},
    {Plain, false, "R", "ask_ai", 1},
    {Plain, false, "DDR", "ai_polish_light", 1},
    {Plain, false, "DDRDD", "ai_polish_poetic", 1},
    {Plain, false, "DDRDDU", "ai_polish_deep", 1},
    {Plain, false, "DDRX", "ai_polish", 0},
    {Plain, false, "DDDRER", "ai_changestyle_gzh", 2},
    {Plain, false, "DDDRERX", "ai_changestyle_selfmedia", 1},
    {Plain, false, "DDDRERXX", "ai_changetone", 0},
    // While the chat answers, its entries are skipped; formatting stays.
    {AtEmpty, true, "D", "ai_polish"},
    {AtEmpty, true, "DU", "lumra_ai"},
    {AtEmpty, true, "DD", "kb_heading1"},
    {Plain, true, "C", "ai_polish", 1},
    {Plain, true, "CE", "ai_translate", 1},
};

// Each row becomes a test of its own, with a fresh view, so no highlight or open list carries over
// from one run of keys to the next.
INSTANTIATE_TEST_SUITE_P(Table, InsightKeys, ::testing::ValuesIn(kKeyCases));

TEST(InsightView, HeightsOfTheListsAndSizeReports)
{
    wm_InsightView::set_ai_hooks(ai_lists(false));
    wm_InsightView v(QRect(0, 0, 220, 243));
    Recorder r;
    v.set_action_delegate(&r);
    v.update_without_ai();
    EXPECT_EQ(v.should_width(), 220);
    EXPECT_EQ(v.should_height(), 243);
    EXPECT_EQ(v.item_areas().size(), 22);
    v.update_at_empty(false, false, false);
    // The AI part adds 365 - 243 = 122 for "lumra_ai" and three entries. The wholly empty text has
    // one entry less and is 336 high, so a row takes 29.
    EXPECT_EQ(v.should_height(), 365);
    v.update_at_empty(false, true, false);
    EXPECT_EQ(v.should_height(), 336);
    // The highlight is on "lumra_ai", so Return opens its list of eleven entries, and the height
    // becomes that of this list instead of the top one.
    press(v, "C");
    EXPECT_EQ(v.should_height(), 324);
    // One report for each of the three updates and one for the opened list.
    EXPECT_EQ(r.calls, QStringList({"size", "size", "size", "size"}));
    // The separator row of a sub-list is no entry.
    press(v, "X");
    v.update_at_empty(false, false, false);
    press(v, "DDR");
    EXPECT_EQ(v.cur_selected_feature(), "ai_polish_light");
    // The polish list has five strings, but the separator gets no area, so the mouse cannot choose
    // it either.
    EXPECT_EQ(v.item_areas().size(), 4);
    wm_InsightView::set_ai_hooks(wm_InsightAIHooks::defaults());
}

TEST(InsightView, ReturnRunsEscapeAsksToClose)
{
    wm_InsightView v(QRect(0, 0, 220, 243));
    Recorder r;
    v.update_without_ai();
    // Set after the update, so that its size report is not among the recorded calls.
    v.set_action_delegate(&r);
    press(v, "RC");
    EXPECT_EQ(r.calls, QStringList({"done"}));
    EXPECT_EQ(v.cur_selected_feature(), "kb_heading2");
    r.calls.clear();
    // In the top list Escape has no list to go back from, so it asks the delegate to close; the
    // view does not close itself.
    press(v, "X");
    EXPECT_EQ(r.calls, QStringList({"close"}));
}

TEST(InsightView, MouseHighlightsAndClickRuns)
{
    wm_InsightView v(QRect(0, 0, 220, 243));
    Recorder r;
    v.update_without_ai();
    v.set_action_delegate(&r);
    v.show();
    QRectF link;
    // The area is looked up by key, so the test does not depend on where the entry is laid out.
    // The ASSERT below stops it if the key was not found, as the clicks would then aim at nothing.
    for (const auto &a : v.item_areas())
        if (a.key == "insert_link")
            link = a.rect;
    ASSERT_FALSE(link.isEmpty());
    QTest::mouseMove(&v, link.center().toPoint());
    // The highlight under the pointer is checked only while the application is active, which a
    // test run cannot count on; the clicks below are checked either way.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        EXPECT_EQ(v.cur_selected_feature(), "insert_link");
        EXPECT_TRUE(v.mouse_moving());
    }
    // Between entries nothing happens.
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(200, int(link.bottom()) + 2));
    EXPECT_TRUE(r.calls.isEmpty());
    QTest::mouseClick(&v, Qt::LeftButton, {}, link.center().toPoint());
    drain_events(); // the click monitor must not run it a second time
    EXPECT_EQ(r.calls, QStringList({"done"}));
    EXPECT_EQ(v.cur_selected_feature(), "insert_link");
    EXPECT_FALSE(v.mouse_moving());
}

// The popup never takes the keyboard, so a click that another window
// receives over the popup's area is handed to the view.
TEST(InsightView, ClicksAnotherWindowReceivesOverTheViewReachIt)
{
    wm_InsightView v(QRect(0, 0, 220, 243));
    Recorder r;
    v.update_without_ai();
    v.set_action_delegate(&r);
    v.move(100, 100);
    v.show();
    // This window covers the screen area from 0 to 600 both ways, and so lies under the whole
    // popup, which stands at 100, 100.
    QWidget below;
    below.setGeometry(0, 0, 600, 600);
    below.show();
    QPoint date;
    for (const auto &a : v.item_areas())
        if (a.key == "insert_date")
            date = v.mapToGlobal(a.rect.center().toPoint());
    // The click is sent to the other window, at the spot where the popup shows "insert_date"; the
    // view can learn of it only by watching clicks that are not its own.
    QTest::mouseClick(&below, Qt::LeftButton, {}, below.mapFromGlobal(date));
    EXPECT_TRUE(r.calls.isEmpty()) << "handled later, on the main queue";
    ASSERT_TRUE(wait_until([&] { return !r.calls.isEmpty(); }));
    EXPECT_EQ(r.calls, QStringList({"done"}));
    EXPECT_EQ(v.cur_selected_feature(), "insert_date");
    // Elsewhere in that window: nothing.
    r.calls.clear();
    // The view spans 100 to 320 across and 100 to 343 down, so this point is well outside it.
    QTest::mouseClick(&below, Qt::LeftButton, {}, QPoint(550, 550));
    // Such clicks are handled later, so the queue must run first; otherwise the list would be
    // empty whether or not the click was wrongly taken.
    drain_events();
    EXPECT_TRUE(r.calls.isEmpty());
}

// ---- placement ---------------------------------------------------------------------

struct PlaceCase
{
    const char *name;
    QPointF point;
    QRect expected;
};

TEST(InsightPlacement, BelowTheCaretMovedInsideTheScreenOrAboveAtItsBottom)
{
    const QRect visible(0, 30, 1280, 770); // bottom edge at 800
    // The point is the bottom of the caret's line, so a popup placed above must also clear the
    // line's height.
    const double line = 22;
    // The furthest left edge is 1280 - 220 = 1060. A top at 557 ends at 557 + 243 = 800, exactly
    // the bottom, and still fits; at 600 it would end at 843, so it goes above the line, to 600 -
    // 22 - 243 = 335. In the short screen further down, above would mean 200 - 22 - 243 = -65, so
    // the screen's top, 30, is taken. An empty screen rectangle turns all limits off.
    const PlaceCase cases[] = {
        {"below the caret", {300, 200}, QRect(300, 200, 220, 243)},
        {"reaches past the right edge", {1200, 200}, QRect(1060, 200, 220, 243)},
        {"ends exactly at the bottom", {300, 557}, QRect(300, 557, 220, 243)},
        {"near the bottom: above the line", {300, 600}, QRect(300, 600 - 22 - 243, 220, 243)},
        {"bottom right corner", {1250, 700}, QRect(1060, 700 - 22 - 243, 220, 243)},
        {"left of the screen's edge", {-25, 200}, QRect(0, 200, 220, 243)},
        {"above the screen's top", {300, 10}, QRect(300, 30, 220, 243)},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(wm_InsightViewController::placement(c.point, QSizeF(220, 243), visible, line), c.expected)
            << c.name;
    // A screen too short for the popup above the line: its top edge.
    EXPECT_EQ(wm_InsightViewController::placement({300, 200}, QSizeF(220, 243), QRect(0, 30, 1280, 300), line),
              QRect(300, 30, 220, 243));
    // No screen: the point as it is.
    EXPECT_EQ(wm_InsightViewController::placement({5000, 5000}, QSizeF(220, 243), QRect(), line),
              QRect(5000, 5000, 220, 243));
}

TEST(InsightPlacement, ATallerListIsPlacedAgain)
{
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_InsightView::set_ai_hooks(ai_lists(false));
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect visible = screen->availableGeometry();
    QPointer<wm_InsightViewController> vc = new wm_InsightViewController;
    // Near the bottom: the popup sits above the caret line and grows upward.
    const QPointF point(visible.left() + 40, visible.bottom() - 100);
    // The second flag asks for the list of a wholly empty text, 336 high, which does not fit in
    // the 100 pixels left below the point.
    vc->set_point(point, false, true, false);
    const double line = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    // QRect::bottom() is the last row inside, so bottom() + 1 is the edge that must meet the top
    // of the caret's line.
    EXPECT_EQ(vc->geometry().bottom() + 1, qRound(point.y() - line));
    EXPECT_EQ(vc->height(), 336);
    vc->key_confirm(); // opens the "lumra_ai" list, 324 high
    EXPECT_EQ(vc->height(), 324);
    // The list became 12 lower, so the top edge has to move down by 12: a popup that only changed
    // its height would leave a gap above the line.
    EXPECT_EQ(vc->geometry().bottom() + 1, qRound(point.y() - line));
    delete vc;
    wm_InsightView::set_ai_hooks(wm_InsightAIHooks::defaults());
}

// ---- from the editor --------------------------------------------------------------------

// The owner as the main window's controller is: opens or moves the popup and
// hands the chosen key to the editor.
struct Owner : wm_EditorDelegate, wm_InsightViewControllerDelegate
{
    wm_Editor *editor = nullptr;
    QStringList reported;
    int asked = 0;
    QPointF last_point;
    void editor_should_insight(const QPointF &p, bool, bool, bool) override
    {
        // Counts the editor's requests, so a test can tell a popup opened anew from one that
        // stayed open.
        ++asked;
        last_point = p;
        wm_InsightViewController::show_for(this, p, false);
    }
    void insight_view_controller_done(const QString &key) override
    {
        // A null key is written out as a word, so that it can be told from an empty one in the
        // list.
        reported << (key.isNull() ? QStringLiteral("(null)") : key);
        editor->apply_markup_from_insight(key);
    }
};

class InsightFromEditor : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the editor it provides is used just below.
        EditorFixture::SetUp();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        owner.editor = editor.get();
        editor->set_action_delegate(&owner);
    }
    void TearDown() override
    {
        // A popup left open by a test is deleted while its owner and the editor still exist,
        // before the base takes its own part down.
        if (auto *vc = popup())
            delete vc;
        EditorFixture::TearDown();
    }
    wm_InsightViewController *popup() const
    {
        // Asked of the manager each time, as the current popup may have closed or been replaced
        // since the last key.
        return wm_NaviMgr::shared_mgr()->cur_insight_vc<wm_InsightViewController>();
    }
    Owner owner;
};

TEST_F(InsightFromEditor, ReturnAppliesTheChosenMarkupInPlaceOfTheSlash)
{
    struct Case
    {
        const char *keys; // forwarded to the popup, "C" last
        const char *after;
        const char *undo_name;
    };
    // The popup opens without AI entries here, on "kb_heading1". D moves to "kb_bold", first in
    // the second row; DDRRRR goes to the third row and four cells right, to "kb_escape". An empty
    // undo name stands for the typing action's name.
    const Case cases[] = {
        {"DC", "word **|**", "UNDO_MARKUP_STRONG"}, // kb_bold
        {"C", "# |word ", ""},                       // kb_heading1
        {"DDRRRRC", "word \\|", ""},                 // kb_escape
    };
    for (const Case &c : cases) {
        bind("word |");
        type("/");
        ASSERT_NE(popup(), nullptr) << c.keys;
        EXPECT_EQ(marked(), "word /|");
        for (const char *k = c.keys; *k; ++k) {
            const int qt_key = *k == 'D' ? Qt::Key_Down : *k == 'R' ? Qt::Key_Right : *k == 'L' ? Qt::Key_Left
                                                                                      : Qt::Key_Return;
            // The keys go to the editor, which has the keyboard, and reach the popup through it.
            key(qt_key);
        }
        EXPECT_EQ(popup(), nullptr) << c.keys;
        EXPECT_EQ(marked(), QString::fromUtf8(c.after)) << c.keys;
        const QString name = *c.undo_name ? QString::fromUtf8(c.undo_name) : wm_Editor::typing_action_name();
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), name) << c.keys;
    }
}

TEST_F(InsightFromEditor, EscapeClosesAndChangesNothing)
{
    bind("word |");
    type("/");
    key(Qt::Key_Down);
    ASSERT_NE(popup(), nullptr);
    key(Qt::Key_Escape);
    drain_events();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(marked(), "word /|");
    // Closing by Escape does not report a key at all, not even a null one, and the typed slash
    // stays in the text.
    EXPECT_TRUE(owner.reported.isEmpty());
}

TEST_F(InsightFromEditor, AnyOtherKeyClosesAndIsTyped)
{
    bind("word |");
    type("/");
    // The QPointer turns null when the controller is destroyed, which shows that it was deleted
    // and not just hidden.
    QPointer<wm_InsightViewController> first = popup();
    ASSERT_NE(first, nullptr);
    type("x");
    drain_events();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(marked(), "word /x|");
    // A slash while open closes that popup and opens a new one.
    type("/");
    first = popup();
    ASSERT_NE(first, nullptr);
    type("/");
    ASSERT_NE(popup(), nullptr);
    EXPECT_NE(popup(), first.data());
    // One request for each slash typed: the first, the one after "x", and the one typed while a
    // popup was open.
    EXPECT_EQ(owner.asked, 3);
    EXPECT_EQ(marked(), "word /x//|");
}

TEST_F(InsightFromEditor, HangsBelowTheCaretAndNothingHighlightedChangesNothing)
{
    bind("word |");
    // The checks below are that the editor keeps the focus, which means something only if it had
    // the focus before the popup opened.
    ASSERT_TRUE(wait_until([&] { return editor->isActiveWindow() && editor->hasFocus(); }));
    type("/");
    wm_InsightViewController *vc = popup();
    ASSERT_NE(vc, nullptr);
    drain_events();
    EXPECT_TRUE(vc->isVisible());
    EXPECT_FALSE(vc->isActiveWindow());
    EXPECT_EQ(vc->point(), owner.last_point);
    // Equal to the rounded point, so here the popup was neither moved inside the screen nor put
    // above the line.
    EXPECT_EQ(vc->pos(), owner.last_point.toPoint());
    // The editor kept the keyboard.
    EXPECT_TRUE(editor->isActiveWindow());
    EXPECT_TRUE(editor->hasFocus());
    // A null key is what the owner gets when nothing is highlighted; passed on to the editor, it
    // must leave the slash and the caret as they are.
    owner.insight_view_controller_done(QString());
    EXPECT_EQ(marked(), "word /|");
}

TEST(InsightRender, LightAndDark)
{
    TempLibrary lib;
    auto db = wm_DBInfo::shared_db();
    db->save_info(QStringLiteral("render-token"), QStringLiteral("token"));
    wm_InsightView::set_ai_hooks(ai_lists(false));
    QTemporaryDir renders;
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        // Lets work queued by the change of theme run before the views are made and drawn.
        drain_events();
        wm_InsightView plain(QRect(0, 0, 220, 243));
        plain.update_without_ai();
        plain.key_down();
        plain.resize(220, int(plain.should_height()));
        EXPECT_TRUE(save_render(&plain, renders.path(), "insight_" + theme + ".png"));
        // With the one before, this makes four steps down: two through the grid, then to the
        // second entry below it, so the second picture shows a highlighted row instead of a cell.
        plain.key_down();
        plain.key_down();
        plain.key_down();
        EXPECT_TRUE(save_render(&plain, renders.path(), "insight_row_" + theme + ".png"));
        wm_InsightView ai(QRect(0, 0, 220, 365));
        ai.update_at_empty(false, false, false);
        ai.resize(220, int(ai.should_height()));
        EXPECT_TRUE(save_render(&ai, renders.path(), "insight_ai_" + theme + ".png"));
    }
    // Theme and hooks are both shared, so both are put back for the tests that follow.
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
    drain_events();
    wm_InsightView::set_ai_hooks(wm_InsightAIHooks::defaults());
}

} // namespace
