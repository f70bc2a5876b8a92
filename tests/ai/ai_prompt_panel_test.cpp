/*
 * Tests the AI prompt in two layers: the text field alone, then the panel that holds it. The field
 * tests check that pasted or set text comes out as one line, that certain keys become callbacks
 * instead of characters, and how fonts, wheel and menu behave. The panel tests type into the field
 * and read what reaches the owner: exec for a quick word, commit for a free prompt. An open panel
 * is reused by the next open, so the fixture closes it after each test.
 */
#include "ai/wm_ai_view_controller.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

// Records the field's callbacks by name in the order they come, so a test compares a single list.
struct Calls : wm_AIViewInputEditorDelegate
{
    QStringList seen;
    void aiview_input_editor_text_changed(wm_AIViewInputEditor *) override { seen << "changed"; }
    void aiview_input_editor_cancel(wm_AIViewInputEditor *) override { seen << "cancel"; }
    void aiview_input_editor_pressed_option(wm_AIViewInputEditor *) override { seen << "option"; }
    void aiview_input_editor_pressed_tab(wm_AIViewInputEditor *) override { seen << "tab"; }
};

// What the panel's window hands to its owner.
struct Owner : wm_AIViewControllerDelegate
{
    QStringList seen;
    void ai_view_controller_exec(const QString &cmd, const QString &prior_key) override
    {
        // With no prior key the string still ends in a space, as the expected values below do.
        seen << "exec " + cmd + " " + prior_key;
    }
    void ai_view_controller_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) override
    {
        seen << "commit " + prompt + " " + ai_type + " " + prior_key;
    }
};

QString sep(char16_t c)
{
    return QString(QChar(c));
}

} // namespace

TEST(PromptField, PasteJoinsLinesAndKeepsOnlyText)
{
    struct Case
    {
        const char *what;
        // Returns a new object that the caller owns; the loop below puts it in a unique_ptr.
        QMimeData *(*mime)();
        QString expected;
    };
    const Case cases[] = {
        {"two lines", [] { auto *m = new QMimeData; m->setText("first\nsecond"); return m; }, "firstsecond"},
        {"windows breaks", [] { auto *m = new QMimeData; m->setText("a\r\nb\rc"); return m; }, "abc"},
        {"unicode separators",
         [] {
             auto *m = new QMimeData;
             m->setText("a" + sep(0x2028) + "b" + sep(0x2029) + "c" + sep(0x85) + "d\ve\ff");
             return m;
         },
         "abcdef"},
        {"zero-width", [] { auto *m = new QMimeData; m->setText("a" + sep(0x200B) + "b"); return m; }, "ab"},
        {"html with an image",
         [] {
             auto *m = new QMimeData;
             // The image leaves nothing behind, but the spaces on both sides of it stay, hence two
             // in a row. The paragraph break joins "after" and "next" with nothing between.
             m->setHtml("<p>before <img src='data:image/png;base64,AAAA'> after</p><p>next</p>");
             return m;
         },
         "before  afternext"},
    };
    for (const Case &c : cases) {
        wm_AIViewInputEditor field;
        // The caret goes between the brackets, so the result also shows that the paste lands at
        // the caret and leaves the text around it alone.
        field.set_text("[]");
        QTextCursor cur = field.textCursor();
        cur.setPosition(1);
        field.setTextCursor(cur);
        std::unique_ptr<QMimeData> mime(c.mime());
        field.insertFromMimeData(mime.get());
        EXPECT_EQ(field.get_text(), "[" + c.expected + "]") << c.what;
        // get_text drops line breaks by itself, so it takes the block count to show that the paste
        // put none into the document.
        EXPECT_EQ(field.document()->blockCount(), 1) << c.what;
    }
}

// setPlainText makes two paragraphs here, so get_text has to join blocks as well as drop the line
// separator, U+200B and the trailing U+FEFF.
TEST(PromptField, GetTextDropsSeparatorsAndZeroWidthCharacters)
{
    wm_AIViewInputEditor field;
    // A document paragraph break and a line separator may come in by other
    // ways than paste (an input method, a program setting the text).
    field.setPlainText("one\ntwo" + sep(0x2028) + "th" + sep(0x200B) + "ree" + sep(0xFEFF));
    EXPECT_EQ(field.get_text(), "onetwothree");
}

TEST(PromptField, CopyOffersHtmlPlainTextAndMarkdown)
{
    wm_AIViewInputEditor field;
    field.set_text("say *hi* <b>");
    field.selectAll();
    std::unique_ptr<QMimeData> mime(field.createMimeDataFromSelection());
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->html().contains("&lt;b&gt;")) << mime->html().toStdString();
    EXPECT_TRUE(mime->text().contains("hi")) << mime->text().toStdString();
    // The custom format carries the text exactly as typed, while the HTML above must escape the
    // angle brackets or they would read as a tag.
    EXPECT_EQ(QString::fromUtf8(mime->data("org.lumra.original")), "say *hi* <b>");
    field.moveCursor(QTextCursor::End);
    EXPECT_EQ(field.createMimeDataFromSelection(), nullptr); // nothing selected: nothing copied
}

TEST(PromptField, KeysGoToThePanelNotIntoTheText)
{
    wm_AIViewInputEditor field;
    Calls calls;
    int done = 0;
    field.set_action_delegate(&calls);
    field.set_action([&] { ++done; });
    field.set_text("ask");
    // Drops whatever set_text reported, leaving just the callbacks caused by the keys.
    calls.seen.clear();
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&field, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&field, Qt::Key_Tab);
    QTest::keyClick(&field, Qt::Key_Escape);
    // Six keys were pressed: Return and keypad Enter run the action, Tab and Escape reach the
    // delegate, and Shift+Return and Backtab cause neither a callback nor text.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(calls.seen, QStringList({"tab", "cancel"}));
    EXPECT_EQ(field.toPlainText(), "ask");

    field.disable_edit();
    QTest::keyClicks(&field, "more");
    EXPECT_EQ(field.toPlainText(), "ask");
    EXPECT_DOUBLE_EQ(field.alpha(), 0.5);
}

// Empty, the caret line is a line of the editor's font; typed text is in
// the fixed style, and clearing the field goes back.
TEST(PromptField, AnEmptyFieldStandsOnALineOfTheEditorFont)
{
    wm_AIViewInputEditor field;
    field.resize(300, 60);
    EXPECT_EQ(field.document()->defaultFont(), wm_AIViewInputEditor::empty_line_font());
    field.show();
    EXPECT_NEAR(field.cursorRect().height(), wm_AIViewInputEditor::empty_line_height(), 1.5);
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(field.document()->defaultFont(), wm_system_font(15));
    // A cursor's charFormat describes the character before it, so one step in reads the format of
    // "a": the first typed letter must already have the fixed style.
    QTextCursor c(field.document());
    c.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(c.charFormat().font().family(), wm_system_font(15).family());
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.document()->defaultFont(), wm_AIViewInputEditor::empty_line_font());
    // The font change on clearing must not disturb the undo history, or one undo would not bring
    // the text back.
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.toPlainText(), "ab");
}

// The wheel moves the text a line at a time and never reaches the panel.
TEST(PromptField, TheWheelScrollsLineByLine)
{
    QWidget panel;
    int panel_wheels = 0;
    // Qt hands a wheel event that the field doesn't accept on to its parent, so a count on the
    // panel catches it. The filter returns false and so only watches.
    struct Counter : QObject
    {
        int *n;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Wheel)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &panel_wheels;
    panel.installEventFilter(&counter);
    auto *field = new wm_AIViewInputEditor(&panel);
    field->resize(200, 40);
    field->set_text(QString("word ").repeated(80));
    panel.show();
    QScrollBar *bar = field->verticalScrollBar();
    bar->setValue(0);
    // The expected step comes from the field's current font, rounded because a scroll bar holds
    // whole numbers.
    const int line = qRound(QFontMetricsF(field->document()->defaultFont()).lineSpacing());
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(10, 10), field->mapToGlobal(QPointF(10, 10)), QPoint(0, dy), QPoint(0, dy * 8),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(field->viewport(), &e);
    };
    // The size of the delta must not matter: -3 and -200 each move one line down, and 1 moves one
    // line up. The bar goes 0, line, 2 * line, line.
    wheel(-3);
    EXPECT_EQ(bar->value(), line);
    wheel(-200);
    EXPECT_EQ(bar->value(), 2 * line);
    wheel(1);
    EXPECT_EQ(bar->value(), line);
    EXPECT_EQ(panel_wheels, 0);
}

// The right-click menu: the editing items; no submenu after Paste, no
// spelling or dictionary items (as a desktop may add them).
TEST(PromptField, TheContextMenuIsTrimmed)
{
    wm_AIViewInputEditor field;
    field.set_text("ask");
    field.show();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field.viewport(), &e);
    QMenu *shown = nullptr;
    // The menu may open only after sendEvent has returned, so the test polls for the active popup
    // instead of reading it once.
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return (shown = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 3000));
    shown->close();

    // trim_menu gets a second menu, filled by hand to imitate a desktop's additions: a submenu
    // before Paste, which stays, and a submenu and two named items at the end, which go.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QMenu before_paste("Writing Tools");
    menu->insertMenu(menu->actions().constFirst(), &before_paste);
    QMenu control("Insert Unicode control character");
    menu->addMenu(&control);
    menu->addAction("Check Spelling")->setObjectName("check-spelling");
    menu->addAction("Look Up")->setObjectName("look-up-in-dictionary");
    wm_AIViewInputEditor::trim_menu(menu.get());
    QStringList visible;
    for (QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            visible << a->objectName() + (a->menu() ? "/" + a->menu()->title() : QString());
    // An entry is the action's object name, then a slash and the title if it has a submenu. The
    // inserted submenu has no object name, hence the leading slash.
    EXPECT_EQ(visible, QStringList({"/Writing Tools", "edit-undo", "edit-redo", "edit-cut", "edit-copy", "edit-paste",
                                    "edit-delete", "select-all"}));
}

// ---- the panel ------------------------------------------------------------------------

class PromptPanel : public ::testing::Test
{
  protected:
    Owner owner;
    QPointer<wm_AIViewController> open(const QString &type, const QString &prior_key, QPointF at = {100, 100})
    {
        // Opens the panel or, if one is already up, reuses that window with the new type and key.
        return wm_AIViewController::show_for(&owner, at, 500, type, prior_key);
    }
    void TearDown() override
    {
        if (auto *vc = wm_NaviMgr::shared_mgr()->cur_ai_vc())
            vc->close();
        lumra_test::drain_events();
    }
};

// A quick word counts when the whole prompt matches, ignoring case: "Image" runs insert_image, yet
// "insert images" is sent as a prompt. In brainstorm mode "date" is sent too. A prompt of spaces
// reaches nobody and just closes the panel.
TEST_F(PromptPanel, ReturnSendsThePromptAsTypedOrRunsAQuickWord)
{
    struct Case
    {
        const char *type;
        const char *prior;
        QString typed;
        QString expected; // "" : the panel only closed
    };
    const Case cases[] = {
        {"chat", "", "Image", "exec insert_image "},
        {"chat", "", "INSERT LINK", "exec insert_link "},
        {"chat", "", "insert images", "commit insert images chat "},
        {"brainstorm", "", "date", "commit date brainstorm "},
        {"polish", "", "日期", "exec insert_date "},
        // What the user typed goes out as typed: Markdown signs included.
        {"chat", "", "why is **x** #1 \\ here?", "commit why is **x** #1 \\ here? chat "},
        {"chat", "K1", "shorter please", "commit shorter please chat K1"},
        {"chat", "K1", "image", "exec insert_image K1"},
        {"chat", "", "   ", ""},
    };
    for (const Case &c : cases) {
        owner.seen.clear();
        QPointer<wm_AIViewController> vc = open(c.type, c.prior);
        ASSERT_TRUE(vc);
        vc->base_view()->set_input_text(c.typed);
        QTest::keyClick(vc->base_view()->input_editor(), Qt::Key_Return);
        EXPECT_EQ(owner.seen, c.expected.isEmpty() ? QStringList() : QStringList{c.expected}) << c.typed.toStdString();
        ASSERT_TRUE(lumra_test::wait_until([&] { return vc.isNull(); })) << "panel stays open: " << c.typed.toStdString();
        // The manager must forget the closed window, or the next case could be given it again.
        EXPECT_EQ(wm_NaviMgr::shared_mgr()->cur_ai_vc(), nullptr);
    }
}

TEST_F(PromptPanel, ModesSelectorAndHeight)
{
    QPointer<wm_AIViewController> vc = open("brainstorm", "");
    wm_AIView *view = vc->base_view();
    EXPECT_EQ(view->selector()->items().size(), 2);
    EXPECT_EQ(view->selector()->cur_item(), 1);
    EXPECT_EQ(view->should_height(), 54);
    // Tab steps the selector and empties the prompt.
    QTest::keyClicks(view->input_editor(), "draft");
    // The second of two items is chosen, so one step wraps from 1 to 0. With the single item
    // further down, Tab stays on 0.
    QTest::keyClick(view->input_editor(), Qt::Key_Tab);
    EXPECT_EQ(view->selector()->cur_item(), 0);
    EXPECT_EQ(view->input_editor()->get_text(), "");

    // The same window is reused, now continuing an answer.
    EXPECT_EQ(open("chat", "K9").data(), vc.data());
    EXPECT_EQ(view->selector()->items().size(), 1);
    EXPECT_EQ(view->should_height(), 57);
    QTest::keyClick(view->input_editor(), Qt::Key_Tab);
    EXPECT_EQ(view->selector()->cur_item(), 0);

    // A long prompt wraps and the panel grows, up to 300 for the text.
    const double one_line = view->should_height();
    QTest::keyClicks(view->input_editor(), QString("word ").repeated(60));
    // The continuing panel starts at 57, so the wrapped text must bring it above 77.
    EXPECT_GT(view->should_height(), one_line + 20);
    EXPECT_EQ(vc->height(), int(view->should_height()));
    view->set_input_text(QString("word ").repeated(2000));
    EXPECT_LE(view->should_height(), 300 + 15);
}

TEST(PromptPanelPlacement, HangsBelowThePointInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    struct Case
    {
        const char *what;
        QPointF point;
        bool continuing;
        QRect expected;
    };
    // The width 400 gains 2 on each side: x 100 becomes 98 and the width 404. The panel hangs 5
    // below the point, or starts 6 above it when continuing. At the right edge it is pushed back
    // to 1000 - 404 = 596. At y 780 it would end at 780 + 5 + 54 = 839, past the screen's 800, so
    // it goes above the line, at 780 - 20 - 54 = 706.
    const Case cases[] = {
        {"below the caret", {100, 100}, false, QRect(98, 105, 404, 54)},
        {"continuing overlaps the region", {100, 100}, true, QRect(98, 94, 404, 54)},
        {"near the right edge", {900, 100}, false, QRect(596, 105, 404, 54)},
        {"near the bottom: above the line", {100, 780}, false, QRect(98, 780 - 20 - 54, 404, 54)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wm_AIViewController::placement(c.point, 400, 54, c.continuing, screen, 20), c.expected) << c.what;
}

TEST_F(PromptPanel, RendersLightAndDark)
{
    // Signing in comes after the temporary library is set up, and signing out at the end comes
    // while it still exists.
    lumra_test::TempLibrary lib;
    lumra_test::sign_in(true);
    QTemporaryDir dir;
    for (const char *theme : {"light", "dark"}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        lumra_test::drain_events();
        QPointer<wm_AIViewController> vc = open("chat", "");
        QTest::keyClicks(vc->base_view()->input_editor(), "Three titles for a talk on rivers");
        EXPECT_TRUE(lumra_test::save_render(vc, dir.path(), QString("prompt_panel_%1.png").arg(theme)));
        // The window has to go before the next round, since open() would otherwise reuse the one
        // built under the light theme.
        vc->close();
        lumra_test::drain_events();
    }
    wm_Colors::shared_color()->set_cur_theme("light");
    lumra_test::sign_in(false);
}
