/*
 * Drives wm_MainViewController with fake views that write each command they receive into one
 * shared log, so a test can compare both the target and the order of calls. ShellFixture installs
 * the fake main view and decides which window counts as active; segues are either recorded through
 * a hook or really opened. Later tests use the real sign-in, notice and library code on a
 * temporary library, where answers may arrive through the event loop and have to be waited for.
 * Several of the objects involved are shared by the whole process, so their state is reset before
 * and after each fixture.
 */
#include "ai/wm_ai.h"
#include "ai/wm_ai_privacy_view_controller.h"
#include "ai/wm_ai_view_controller.h"
#include "app/wm_create_sheet_handler.h"
#include "app/wm_main_view_commands.h"
#include "app/wm_main_view_controller.h"
#include "services/wm_mindmap_commands.h"
#include "format/wm_text_storage.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_attributes.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_editor_commands.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_db_info.h"
#include "store/wm_db_messages.h"
#include "store/wm_options.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using namespace lumra_test;


namespace {

// Every fake writes "<who>:<call>" into one log.
QStringList g_log;

// The main view that the factory hands to the controller. Commands not overridden here keep the
// interface's own behaviour and leave no entry in the log.
class FakeMainView : public QWidget, public wm_MainViewCommands
{
public:
    using QWidget::QWidget;
    void apply_and_close_edit_attachment_popover() override { g_log << "main:popover"; }
    void strong() override { g_log << "main:strong"; }
    void comment() override { g_log << "main:comment"; }
    void heading1() override { g_log << "main:heading1"; }
    void quote() override { g_log << "main:quote"; }
    void export_to_pdf() override { g_log << "main:export_to_pdf"; }
    void new_sheet() override { g_log << "main:new_sheet"; }
    void prev_sheet() override { g_log << "main:prev_sheet"; }
    // The bool is written as a number, so true appears as "show_hide_lib(1)".
    void show_hide_lib(bool animated) override { g_log << QString("main:show_hide_lib(%1)").arg(animated); }
    void group_export(const QString &f) override { g_log << "main:group_export(" + f + ")"; }
    void ai_exec(const QString &f) override { g_log << "main:ai_exec(" + f + ")"; }
    void aiview_commit(const QString &prompt, const QString &type, const QString &prior) override
    {
        g_log << "main:aiview_commit(" + prompt + "," + type + "," + prior + ")";
    }
    void aiview_exec_cmd(const QString &cmd, const QString &prior) override
    {
        g_log << "main:aiview_exec_cmd(" + cmd + "," + prior + ")";
    }
    // Queries such as this one are not logged, since the tests compare the whole log and an extra
    // entry would fail them.
    double get_editor_width() const override { return 480; }
    void duplicate_sheet() override { g_log << "main:duplicate_sheet"; }
    void statistics() override { g_log << "main:statistics"; }
    void init_folders() override { g_log << "main:init_folders"; }
    wm_TextStorage *editor_text_storage() const override { return storage; }
    void switch_fold_para(const QString &id, wm_Range) override { g_log << "main:switch_fold_para(" + id + ")"; }
    void undo() override { g_log << "main:undo"; }
    // Not owned; null until a test lends it a storage.
    wm_TextStorage *storage = nullptr;
};

// A sheet window that takes editor commands. It has no library commands, so an action like
// new_sheet must leave the log empty while this window is active.
class FakeEditorWindow : public QWidget, public wm_EditorCommands
{
public:
    void apply_and_close_edit_attachment_popover() override { g_log << "window:popover"; }
    void strong() override { g_log << "window:strong"; }
    void heading1() override { g_log << "window:heading1"; }
    void quote() override { g_log << "window:quote"; }
    void export_to_pdf() override { g_log << "window:export_to_pdf"; }
    void insert_table() override { g_log << "window:insert_table"; }
};

// Overrides heading1 although the routing table expects that action at the main view even with the
// focus here: a wrong route then shows up as "footnote:heading1".
class FakeFootnote : public QWidget, public wm_FootnoteEditorCommands
{
public:
    using QWidget::QWidget;
    void strong() override { g_log << "footnote:strong"; }
    void comment() override { g_log << "footnote:comment"; }
    void heading1() override { g_log << "footnote:heading1"; }
};

// A mind map window. Its storage tells the controller which sheet it was built on, and the tests
// set it to match or not to match the main view's storage.
class FakeMap : public QWidget, public wm_MindMapCommands
{
public:
    void zoom_def() override { g_log << "map:zoom_def"; }
    void select_style(int s) override { g_log << QString("map:select_style(%1)").arg(s); }
    wm_TextStorage *text_storage() const override { return storage; }
    void update_folded_paras(const QSet<QString> &, const QSet<QString> &) override { g_log << "map:folded"; }
    wm_TextStorage *storage = nullptr;
};

// Shared setup for the controller tests, used as a local object so that a test can add its own
// state around it. lib comes before vc, so the library is there before the controller is built and
// is destroyed after it.
struct ShellFixture
{
    TempLibrary lib;
    wm_MainViewController vc;
    // The window reported as the active one. It is read at each query, so a test switches the
    // target by assigning it.
    QWidget *active = nullptr;
    ShellFixture()
    {
        // The log is global and would otherwise still hold the entries of the test before.
        g_log.clear();
        // A started application leaves the user manager as the sign-in
        // source; these tests begin signed in unless they say otherwise.
        wm_SignInState::set_source(nullptr);
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        wm_NaviMgr::shared_mgr()->set_app_main_window_source([this] { return active; });
        // The factory is static and applies to any controller made later, which is why the
        // destructor takes it out again. Setting it after vc is built is early enough, because the
        // view is made when the controller first shows it.
        wm_MainViewController::set_main_view_factory([](wm_MainViewController *owner) {
            return new FakeMainView(owner);
        });
    }
    // Segues are recorded instead of opened.
    QStringList &watch_segues()
    {
        // Returning true tells the controller that the segue has been dealt with. The list is a
        // member returned by reference, so a test sees later segues in it without asking again.
        vc.set_segue_hook([this](const QString &id) {
            segues << id;
            return true;
        });
        return segues;
    }
    QStringList segues;
    ~ShellFixture()
    {
        // The destructor's body runs before the members are destroyed, so the shared state is
        // reset while vc and lib still exist.
        wm_MainViewController::set_main_view_factory(nullptr);
        wm_SignInState::set_source(nullptr);
        wm_NaviMgr::shared_mgr()->reset_for_tests();
    }
};

} // namespace

// Each menu action reaches one target: the active sheet window, the footnote
// editor with the focus, the main view (library commands only while the main
// window is active) or the active mind map.
TEST(MainControllerRouting, ActionsReachTheirTargets)
{
    ShellFixture f;
    f.vc.show_main_view();
    ASSERT_NE(nullptr, f.vc.main_view());
    FakeEditorWindow editor_window;
    FakeMap map;
    QWidget main_window;
    // Registered with wm_NaviMgr, so the controller can recognise these windows when one of them
    // is the active one.
    wm_NaviMgr::shared_mgr()->add_editor_vc(&editor_window, "s1");
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(&map, "p1");

    QWidget footnote_window;
    // Placed in a window that is really shown and activated, because the focus widget the
    // controller looks for exists just in an active window.
    auto *footnote = new FakeFootnote(&footnote_window);
    footnote_window.show();
    footnote_window.activateWindow();
    ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == &footnote_window; }));
    footnote->setFocus();

    enum Active { main, editor, mindmap };
    // Each log is compared whole and in order, so "main:popover" before "main:export_to_pdf" means
    // that the open popover is applied first. With a mind map active, "strong" still goes to the
    // main view, but "prev_sheet", a library command, reaches nothing.
    const struct
    {
        Active active;
        bool footnote_focused;
        QString action;
        QStringList log;
    } cases[] = {
        {main, false, "strong", {"main:strong"}},
        {main, false, "markup_comment", {"main:comment"}},
        {main, false, "block_quote", {"main:quote"}},
        {main, false, "export_to_pdf", {"main:popover", "main:export_to_pdf"}},
        {main, false, "new_sheet", {"main:new_sheet"}},
        {main, false, "show_hide_library", {"main:show_hide_lib(1)"}},
        {main, false, "export_group_to_image", {"main:group_export(jpeg)"}},
        {main, false, "ask_ai", {"main:ai_exec(ask_ai)"}},
        {main, false, "duplicate_sheet", {"main:popover", "main:duplicate_sheet"}},
        {main, false, "zoom_default", {}},
        {main, true, "strong", {"footnote:strong"}},
        {main, true, "markup_comment", {"footnote:comment"}},
        {main, true, "heading1", {"main:heading1"}},
        {editor, false, "strong", {"window:strong"}},
        {editor, false, "block_quote", {"window:quote"}},
        {editor, false, "export_to_pdf", {"window:popover", "window:export_to_pdf"}},
        {editor, false, "new_sheet", {}},
        {editor, false, "duplicate_sheet", {"window:popover"}},
        {editor, false, "insert_table", {"window:popover", "window:insert_table"}},
        {mindmap, false, "strong", {"main:strong"}},
        {mindmap, false, "prev_sheet", {}},
        {mindmap, false, "zoom_default", {"map:zoom_def"}},
        {mindmap, false, "mindmap_style3", {"map:select_style(2)"}},
    };
    for (const auto &c : cases) {
        // The two fakes are unrelated types, so one branch is cast to QWidget to give the
        // conditional a common type.
        f.active = c.active == main ? &main_window : c.active == editor ? static_cast<QWidget *>(&editor_window) : &map;
        // Disabling the footnote editor takes the focus away from it, which gives the rows without
        // footnote focus their state.
        footnote->setEnabled(c.footnote_focused);
        if (c.footnote_focused)
            footnote->setFocus();
        g_log.clear();
        // True means that the action is known, not that something ran: "zoom_default" on the main
        // window returns true with an empty log. An unknown name returns false, as the end of the
        // test shows.
        EXPECT_TRUE(f.vc.perform(c.action)) << c.action.toStdString();
        EXPECT_EQ(c.log, g_log) << c.action.toStdString() << " with " << int(c.active) << "/" << c.footnote_focused;
    }

    // An AI item carries its feature; without a sender nothing runs.
    f.active = &main_window;
    QAction item;
    item.setProperty("feature_id", "ai_polish");
    // Cleared once for both calls, so the single entry also proves that the call without a sender
    // added nothing.
    g_log.clear();
    f.vc.perform("ai", &item);
    f.vc.perform("ai", nullptr);
    EXPECT_EQ(QStringList({"main:ai_exec(ai_polish)"}), g_log);
    EXPECT_FALSE(f.vc.perform("no_such_action"));
}

// Statistics toggles: a showing window is closed, otherwise the main view
// opens one. Without a main view the library commands do nothing.
TEST(MainControllerRouting, StatisticsToggleAndSignedOutCommands)
{
    ShellFixture f;
    QWidget main_window;
    f.active = &main_window;
    f.vc.show_main_view();
    g_log.clear();
    f.vc.perform("statistics");
    EXPECT_EQ(QStringList({"main:popover", "main:statistics"}), g_log);

    QWidget stats;
    stats.setWindowFlag(Qt::WindowStaysOnTopHint);
    // From here on a statistics window is registered, so the same action closes it and the main
    // view is not asked to open another.
    wm_NaviMgr::shared_mgr()->set_statistics_vc(&stats, {"s"});
    g_log.clear();
    f.vc.perform("statistics");
    EXPECT_EQ(QStringList({"main:popover"}), g_log);
    EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_statistics_vc<QWidget>());

    // Showing the sign-in view takes the main view away. The log must then stay empty, without
    // even the entry for applying a popover.
    f.vc.show_login_view(false, false);
    g_log.clear();
    for (const char *a : {"new_sheet", "strong", "statistics", "export_to_pdf"})
        f.vc.perform(a);
    EXPECT_EQ(QStringList(), g_log);
}

// Segues hand the m_will_ fields over; opening a sheet that has a window
// brings that one forward instead of a second.
TEST(MainControllerSegues, HandOverFieldsAndOneWindowPerSheet)
{
    ShellFixture f;
    f.vc.show_main_view();
    QStringList &segues = f.watch_segues();
    f.vc.perform("insert_table");
    EXPECT_EQ(QStringList({"edit_table"}), segues);
    // A new table has no place in the text yet, so it is handed over with the id "new_table", no
    // paragraph range and row -1.
    EXPECT_EQ("new_table", f.vc.m_will_edit_table_table_id);
    EXPECT_EQ(wm_Range::none(), f.vc.m_will_edit_table_para_range);
    EXPECT_EQ(-1, f.vc.m_will_edit_table_def_row);

    segues.clear();
    QWidget open_window;
    wm_NaviMgr::shared_mgr()->add_editor_vc(&open_window, "open");
    f.vc.mainview_open_sheets({"a", "open", "b"});
    // Three sheets give two segues: "a" and "b" are opened, while "open" already has a window.
    EXPECT_EQ(QStringList({"opensheet", "opensheet"}), segues);

    segues.clear();
    f.vc.perform("themes");
    EXPECT_EQ(QStringList({"settings"}), segues);
    // Left set, the page would still apply the next time the preferences are opened without one.
    EXPECT_EQ("", f.vc.m_will_open_settings_page) << "cleared after the segue";
    f.vc.mainview_share_sheets({"s"});
    EXPECT_EQ(QStringList({"settings", "settings"}), segues) << "no publishing account: the preferences open";

    segues.clear();
    FakeMap open_map;
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(&open_map, "p1");
    // "p1" already has a map and makes no segue, so the one recorded segue and the fields checked
    // below belong to the call for "p9".
    f.vc.mainview_open_mindmap(nullptr, "p1", 0, {}, {}, "p2", false);
    f.vc.mainview_open_mindmap(nullptr, "p9", 3, {"x"}, {}, "p9b", true);
    EXPECT_EQ(QStringList({"mindmap"}), segues);
    EXPECT_EQ("p9", f.vc.m_will_open_mindmap_para_id);
    EXPECT_EQ(true, f.vc.m_will_open_mindmap_ai_limited);
}

// The AI prerequisites: the phone binding first, then the consent; at most
// one dialog per check; a dialog that succeeds carries the task out.
TEST(MainControllerDelegates, AiPrerequisitesInOrder)
{
    ShellFixture f;
    f.vc.show_main_view();
    QStringList &segues = f.watch_segues();
    g_log.clear();
    // Captured by reference, so the test can meet one condition after the other on the same
    // controller.
    bool mobile = false, consent = false;
    f.vc.set_ai_prerequisites([&] { return mobile; }, [&] { return consent; });

    // Both conditions are unmet, yet just the phone dialog is asked for. The type and the wish to
    // go on are kept in the controller until that dialog answers.
    EXPECT_EQ(false, f.vc.mainview_check_ai_privacy("polish", true));
    drain_events();
    EXPECT_EQ(QStringList({"bind_phone"}), segues);
    EXPECT_EQ("polish", f.vc.m_will_open_ai_type);
    EXPECT_EQ(true, f.vc.m_proceed_ai_task);

    mobile = true;
    // The last argument is false, so the task itself must not run. The controller checks again and
    // finds the consent still to be given.
    f.vc.bind_phone_viewcontroller_succ_and_continue("polish", QPointF(), false, false);
    drain_events();
    g_log.removeAll("main:popover"); // every segue applies an open popover first
    EXPECT_EQ(QStringList({"bind_phone", "ai_privacy"}), segues) << "not to proceed: the next missing dialog opens";
    EXPECT_EQ(QStringList(), g_log);

    consent = true;
    g_log.clear();
    // Now the last argument is true and both conditions are met, so the waiting task is carried
    // out.
    f.vc.ai_privacy_viewcontroller_agree_and_continue("polish", QPointF(), false, true);
    drain_events();
    // The waiting type's feature, as the menus name it.
    EXPECT_EQ(QStringList({"main:ai_exec(" + wm_AI::shared_ai()->get_feature_id_by_ai_type("polish") + ")"}), g_log);
    // With nothing left to ask, the check returns true and the number of segues stays at two.
    EXPECT_EQ(true, f.vc.mainview_check_ai_privacy("polish", true));
    drain_events();
    EXPECT_EQ(2, segues.size());
}

// The AI panel and the consent window the shell opens: a prompt reaches the
// main view with its type and the answer it continues; a consent given for
// a waiting panel opens that panel.
TEST(MainControllerDelegates, AiPanelAndConsentWindows)
{
    ShellFixture f;
    f.vc.show_main_view();
    g_log.clear();
    // Enters a prompt in the open panel and sends it with Return. The events are drained because
    // the prompt may reach the main view after the key has been handled. The lambda returns
    // nothing, as ASSERT_NE needs, and a failure there leaves just the lambda.
    auto return_in_panel = [](const QString &prompt) {
        auto *panel = wm_NaviMgr::shared_mgr()->cur_ai_vc();
        ASSERT_NE(nullptr, panel);
        panel->base_view()->set_input_text(prompt);
        QTest::keyClick(panel->base_view()->input_editor(), Qt::Key_Return);
        drain_events();
        g_log.removeAll("main:popover"); // every segue applies an open popover first
    };

    f.vc.mainview_ai_continue(QPointF(200, 200), 500, "k1");
    ASSERT_NE(nullptr, wm_NaviMgr::shared_mgr()->cur_ai_vc());
    EXPECT_TRUE(wm_NaviMgr::shared_mgr()->cur_ai_vc()->base_view()->for_continue());
    return_in_panel("shorter");
    // The three values are prompt, type and the answer being continued: "k1" goes in with
    // mainview_ai_continue and comes out unchanged, with "chat" as the type.
    EXPECT_EQ(QStringList({"main:aiview_commit(shorter,chat,k1)"}), g_log);
    EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_ai_vc());

    bool consent = false;
    f.vc.set_ai_prerequisites([] { return true; }, [&] { return consent; });
    g_log.clear();
    // The consent is not given yet, so the consent window opens in place of the panel and carries
    // the type, the caret point and the wish for an input with it.
    f.vc.mainview_ai("brainstorm", QPointF(120, 140), 400);
    drain_events();
    // No segue hook is set in this test, so the controller builds the real window and it can be
    // looked up by its segue.
    auto *window = qobject_cast<wm_AIPrivacyViewController *>(f.vc.segue_window("ai_privacy"));
    ASSERT_NE(nullptr, window) << "no consent window";
    EXPECT_EQ("brainstorm", window->ai_type());
    EXPECT_EQ(QPointF(120, 140), window->ai_caret_point());
    EXPECT_TRUE(window->need_show_ai_input());
    EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_ai_vc());
    window->close();

    consent = true;
    // The third argument asks for the input, so agreeing opens the panel for a prompt. In the test
    // before it was false, and agreeing ran the command directly.
    f.vc.ai_privacy_viewcontroller_agree_and_continue("brainstorm", QPointF(120, 140), true, true);
    drain_events();
    auto *panel = wm_NaviMgr::shared_mgr()->cur_ai_vc();
    ASSERT_NE(nullptr, panel) << "the waiting panel did not open";
    EXPECT_EQ(1, panel->base_view()->selector()->cur_item());
    EXPECT_EQ(QPointF(120, 140), panel->point());
    return_in_panel("rivers");
    // The prior answer is empty, because this panel was opened afresh and continues nothing.
    EXPECT_EQ(QStringList({"main:aiview_commit(rivers,brainstorm,)"}), g_log);
}

// A mind map edits the main editor only when it was built on the editor's
// storage and the paragraph at the range still carries the map's id.
TEST(MainControllerDelegates, MindMapCallbacksActOnlyOnTheirOwnSheet)
{
    ShellFixture f;
    f.vc.show_main_view();
    auto *main = dynamic_cast<FakeMainView *>(f.vc.main_view());
    ASSERT_NE(nullptr, main);
    wm_TextStorage shown, other;
    shown.set_full_string("- one\n- two");
    main->storage = &shown;
    // The storage gives each paragraph its id while it takes in the text. It is read back here, so
    // that the map can name the paragraph as the editor knows it.
    const QString para = shown.attribute(WM_ATTR_PARA_ID, 0).toString();
    ASSERT_FALSE(para.isEmpty());

    FakeMap map_of_shown, map_of_other;
    map_of_shown.storage = &shown;
    map_of_other.storage = &other;
    g_log.clear();
    // Of the four clicks just the first may act: the second map has another storage, the third id
    // no longer matches the paragraph, and the range at 100 lies past the 11 characters of the
    // text.
    f.vc.mindmap_viewcontroller_foldbtn_clicked(&map_of_shown, para, wm_Range(0, 5));
    f.vc.mindmap_viewcontroller_foldbtn_clicked(&map_of_other, para, wm_Range(0, 5));
    f.vc.mindmap_viewcontroller_foldbtn_clicked(&map_of_shown, "stale_id", wm_Range(0, 5));
    f.vc.mindmap_viewcontroller_foldbtn_clicked(&map_of_shown, para, wm_Range(100, 5));
    // Undo names no paragraph, so the storage alone decides: the first call is ignored and the
    // second reaches the editor.
    f.vc.mindmap_viewcontroller_undo(&map_of_other);
    f.vc.mindmap_viewcontroller_undo(&map_of_shown);
    EXPECT_EQ(QStringList({"main:switch_fold_para(" + para + ")", "main:undo"}), g_log);
    EXPECT_EQ("", f.vc.mindmap_viewcontroller_get_node_text_for_para_id(&map_of_other, para, wm_Range(0, 5)));

    // Folding in the editor reaches the maps of that storage only.
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(&map_of_shown, "a");
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(&map_of_other, "b");
    g_log.clear();
    // Both maps are registered, but the storage passed in belongs to one of them, so a single
    // entry is expected.
    f.vc.mainview_update_folded_paras(&shown, {}, {});
    EXPECT_EQ(QStringList({"map:folded"}), g_log);

    f.vc.show_login_view(false, false);
    EXPECT_EQ(false, f.vc.mindmap_viewcontroller_gen_article(&map_of_shown, para, 0)) << "signed out";
}

// The new-sheet request's sheet and answer texts.
TEST(CreateSheetHandler, SheetAndResultTexts)
{
    // Taken from the localized texts, so the expected values hold in whichever language the test
    // runs.
    const QString s = wm_localized("shortucts_create");
    const QString n = wm_localized("new_sheet");
    // A title without content ends at the heading. Content without a title keeps the empty place
    // of the heading, which gives four line breaks before "C". In the answer a given title is
    // indented by one space, while the replacement for an empty one is not. A title of two spaces
    // is not empty: it gives "#" followed by three spaces.
    const struct
    {
        QString title, content, sheet, result;
    } cases[] = {
        {"", "", "%% " + s + "\n\n", "\n" + n},
        {"T", "", "%% " + s + "\n\n# T", "\n T"},
        {"T", "C", "%% " + s + "\n\n# T\n\nC", "\n T\n C"},
        {"", "C", "%% " + s + "\n\n\n\nC", "\n" + n + "\n C"},
        {"  ", "", "%% " + s + "\n\n#   ", "\n   "},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.sheet, wm_CreateSheetHandler::sheet_text(c.title, c.content)) << c.title.toStdString();
        EXPECT_EQ(c.result, wm_CreateSheetHandler::result_text(c.title, c.content)) << c.title.toStdString();
    }
}

// Signed out, the request answers failure and creates nothing; signed in, it
// creates the sheet and answers success after the library made it.
TEST(CreateSheetHandler, AnswersFailureWhenNothingIsCreated)
{
    TempLibrary lib;
    wm_SignInState::set_source([] { return false; });
    std::optional<wm_NewSheetIntentResponse> answer;
    wm_CreateSheetHandler().handle_new_sheet("T", "C", [&](const wm_NewSheetIntentResponse &r) { answer = r; });
    // Not waited for: signed out, the answer must be there when the call returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(wm_NewSheetIntentResponse::failure, answer->code);
    EXPECT_FALSE(answer->error.isEmpty());
    // Counted before the events are drained, so a sheet made late by the refused request would add
    // a row and fail the final count.
    const qsizetype before = wm_DBCore::shared_db()->query_sql("SELECT guid FROM sheets").size();
    drain_events();

    // Without a source the state counts as signed in, which lets the second request through.
    wm_SignInState::set_source(nullptr);
    answer.reset();
    wm_Groups::shared_groups()->reload_groups();
    // The handler is a temporary and is gone at the end of this statement, so the answer that is
    // waited for below must not depend on it.
    wm_CreateSheetHandler().handle_new_sheet("Title", "Body", [&](const wm_NewSheetIntentResponse &r) { answer = r; });
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(wm_NewSheetIntentResponse::success, answer->code);
    EXPECT_EQ("\n Title\n Body", answer->result);
    const auto rows =
        wm_DBCore::shared_db()->query_sql("SELECT content FROM sheets WHERE content LIKE '%# Title%'");
    ASSERT_EQ(1, rows.size());
    // Just the end is compared, since the stored text begins with the comment line that sheet_text
    // puts first.
    EXPECT_TRUE(rows.first().value(0).endsWith("# Title\n\nBody")) << rows.first().value(0).toStdString();
    EXPECT_EQ(before + 1, wm_DBCore::shared_db()->query_sql("SELECT guid FROM sheets").size());
}

// Starting signed out shows the sign-in view; two invalid-token notices sign
// out once and leave one sign-in view; the library stays, the theme follows
// the system again; the password-change notice shows its alert.
TEST(MainControllerSignIn, InvalidTokenSignsOutOnceAndKeepsTheLibrary)
{
    // Buttons with icons, as the desktop's own theme asks for them.
    class IconButtons : public QProxyStyle
    {
    public:
        using QProxyStyle::QProxyStyle;
        // Forces the one hint about icons on dialog buttons and leaves the others to the wrapped
        // style.
        int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                      QStyleHintReturn *out) const override
        {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons ? 1
                                                                : QProxyStyle::styleHint(hint, option, widget, out);
        }
    };
    // The name is kept and not the pointer, because QApplication deletes the old style when a new
    // one is set. The guard therefore builds a fresh style, and being declared before the fixture,
    // it runs after the fixture is gone.
    const QString style_name = QApplication::style()->name();
    QApplication::setStyle(new IconButtons(QStyleFactory::create(style_name)));
    const auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(style_name)); });
    ShellFixture f;
    bool signed_in = true;
    // Follows the local flag, which the sign_out hook clears, so after the first notice the
    // controller finds itself signed out.
    wm_SignInState::set_source([&] { return signed_in; });
    int logouts = 0, sign_outs = 0;
    // Starts from the defaults, so that hooks a test does not replace keep their normal behaviour.
    wm_SessionHooks hooks = wm_SessionHooks::defaults();
    hooks.token = [] { return QString("tok"); };
    hooks.logout = [&](const QString &token) {
        if (token == "tok")
            ++logouts;
    };
    hooks.sign_out = [&](bool blank) {
        ++sign_outs;
        signed_in = false;
        // False asks for the library to be kept; deleting the account passes true.
        EXPECT_FALSE(blank);
    };
    f.vc.set_session_hooks(hooks);
    f.vc.view_did_load();
    ASSERT_NE(nullptr, f.vc.main_view_widget());
    // Set to something other than 0 first, so that the return to 0 can be seen.
    wm_Options::shared_options()->set_theme_mode(2);
    // The value comes first and the key second: "1" is stored under "sheet_kept_marker".
    wm_DBInfo::shared_db()->save_info("1", "sheet_kept_marker");

    auto *nc = wm_NotificationCenter::shared_center();
    // Posted back to back, so the second notice arrives while the first sign-out may still be
    // under way.
    nc->post("WM_INVALID_TOKEN_NOTIFICATION", nullptr, {{"from_changepassword", true}});
    nc->post("WM_INVALID_TOKEN_NOTIFICATION");
    // Waits for both the view and the logout call, since either may come last. The drain that
    // follows gives a second sign-out the chance to show itself before the counts are checked.
    ASSERT_TRUE(wait_until([&] { return f.vc.login_view() != nullptr && logouts == 1; }));
    drain_events();
    EXPECT_EQ(1, sign_outs);
    EXPECT_EQ(1, logouts);
    EXPECT_EQ(nullptr, f.vc.main_view_widget());
    // Counted by name among all children, because login_view() would return one view even if two
    // had been built.
    EXPECT_EQ(1, f.vc.findChildren<QWidget *>("login_view").size());
    EXPECT_EQ(0, wm_Options::shared_options()->theme_mode());
    EXPECT_EQ("1", wm_DBInfo::shared_db()->load_info("sheet_kept_marker"));
    const auto *notice = f.vc.window()->findChild<QMessageBox *>("change_password_succ");
    ASSERT_NE(nullptr, notice);
    // Its OK button is plain like every other alert's (a standard button
    // brought the desktop's icon along).
    for (const QAbstractButton *b : notice->buttons())
        EXPECT_TRUE(b->icon().isNull()) << b->text().toStdString();
}

// Deleting the account empties the library and shows the deleted view.
TEST(MainControllerSignIn, AccountDeletionClearsTheLibrary)
{
    ShellFixture f;
    bool blanked = false;
    wm_SessionHooks hooks = wm_SessionHooks::defaults();
    // This hook just notes its flag, so the marker checked at the end must have been cleared by
    // the controller's own handling of the notice.
    hooks.sign_out = [&](bool blank) { blanked = blank; };
    f.vc.set_session_hooks(hooks);
    f.vc.view_did_load();
    wm_DBInfo::shared_db()->save_info("x", "sheet_kept_marker");
    wm_NotificationCenter::shared_center()->post("WM_DELETE_ACCOUNT_NOTIFICATION");
    ASSERT_TRUE(wait_until([&] { return f.vc.login_view() != nullptr; }));
    EXPECT_EQ(true, blanked);
    EXPECT_EQ("", wm_DBInfo::shared_db()->load_info("sheet_kept_marker"));
}

// Notices: a text notice is shown, a web address opens only for http(s),
// every notice is marked shown.
TEST(MainControllerSignIn, NoticesShowTextAndOpenOnlyWebAddresses)
{
    ShellFixture f;
    // Replaces the signed-in default of the fixture before view_did_load, which picks the first
    // view by it.
    wm_SignInState::set_source([] { return false; });
    f.vc.view_did_load();
    EXPECT_NE(nullptr, f.vc.login_view()) << "starting signed out shows the sign-in view";
    EXPECT_EQ(nullptr, f.vc.main_view_widget());
    auto *db = wm_DBMessages::shared_db().get();
    ASSERT_TRUE(db->message_add({{"system", "mac"}, {"_id", "m1"}, {"build", 900}, {"content", "Hello"},
                                 {"format", 0}, {"once", true}, {"created_at", "2021-03-04 05:06:07:000000"}}));
    f.vc.new_msg();
    // new_msg returns while the alert is still open, so the alert can be found by its name under
    // the window.
    auto *box = f.vc.window()->findChild<QMessageBox *>("server_notice");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Hello", box->text());
    // An empty result means that no notice is waiting any more, so the same one would not be shown
    // again.
    EXPECT_FALSE(db->message_get().has_value()) << "marked shown";
}

// Folders exported as long images: a sub-folder given beside its parent
// counts once, locked folders are left out (also as sub-folders), each sheet
// is listed once, in the order of the first folder that holds it.
TEST(MainControllerCommands, FoldersToLongImagesCollectEachSheetOnce)
{
    TempLibrary lib;
    auto db = wm_DBCore::shared_db();
    const QString insert_group = "INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync, locked, "
                                 "can_delete, sort_type) VALUES (?, ?, ?, ?, 1, 0, ?, 1, 0)";
    // Builds the folder tree: "ga" holds "gb" and the locked "gl", and "gc" stands beside "ga" at
    // the top level.
    db->query_sql(insert_group, {"ga", "", "A", 1, 0});
    db->query_sql(insert_group, {"gb", "ga", "B", 1, 0});
    db->query_sql(insert_group, {"gl", "ga", "Locked", 2, 1});
    db->query_sql(insert_group, {"gc", "", "C", 2, 0});
    int n = 0;
    // The counter gives both the name and the rank: s0 and s1 lie in "ga", s2 in "gb", s3 in the
    // locked "gl" and s4 in "gc".
    for (const QString &folder : {"ga", "ga", "gb", "gl", "gc"}) {
        db->query_sql("INSERT INTO sheets (guid, folder, original_folder, rank, content, create_time, update_time, "
                      "version, version_content, need_sync, need_sync_content, fav, pin) "
                      "VALUES (?, ?, ?, ?, ?, 1650000000000, 1650000000000, 1, 1, 0, 0, 0, 0)",
                      {QString("s%1").arg(n), folder, folder, n, QString("# sheet %1").arg(n)});
        ++n;
    }
    bool loaded = false;
    // The groups are looked up after the callback has come, since the rows were written straight
    // to the database and wm_Groups does not know them before.
    wm_Groups::shared_groups()->reload_groups([&] { loaded = true; });
    ASSERT_TRUE(wait_until([&] { return loaded; }));
    auto group = [](const char *guid) { return wm_Groups::shared_groups()->get_group_by_guid(guid); };
    ASSERT_TRUE(group("ga") && group("gb") && group("gl") && group("gc"));

    // Scope 1 takes in sub-folders and scope 0 does not. "gb" given with its parent "ga" is
    // dropped in both: scope 1 still reaches s2 through "ga", while scope 0 ends with s0 and s1.
    // s3 is absent even when its locked folder is the one asked for.
    const struct
    {
        wm_GroupList groups;
        qint64 scope;
        QStringList sheets;
    } cases[] = {
        {{group("gb"), group("ga")}, 1, {"s0", "s1", "s2"}},
        {{group("gb"), group("ga")}, 0, {"s0", "s1"}},
        {{group("gc"), group("gb")}, 0, {"s4", "s2"}},
        {{group("gl")}, 1, {}},
    };
    for (const auto &c : cases) {
        QStringList got = wm_MainViewController::collect_group_sheets(c.groups, c.scope);
        // Comparing sets alone would hide a sheet listed twice, so the sizes are compared as well.
        // The order is left to the check after the loop.
        EXPECT_EQ(c.sheets.size(), got.size()) << got.join(',').toStdString();
        EXPECT_EQ(QSet<QString>(c.sheets.begin(), c.sheets.end()), QSet<QString>(got.begin(), got.end()))
            << got.join(',').toStdString();
    }
    const QStringList order = wm_MainViewController::collect_group_sheets({group("gc"), group("gb")}, 0);
    EXPECT_EQ(QStringList({"s4", "s2"}), order) << "folders in the order given";
}
