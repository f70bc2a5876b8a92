/*
 * Exercises the dialog that asks for one line of text: what it hands to its delegate, how the keys
 * close it, where its parts sit and how it follows a theme change. The prompt and default value
 * are set first and then the view is loaded, either by view_did_load() alone, without a window on
 * screen, or by show(). Saving sends the field's text, trimmed, to the delegate.
 */
#include "controls_test_support.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls_test;
using namespace lumra_test;

namespace {

struct TextSpy : wm_InputTextViewControllerDelegate
{
    // A list, so that an unwanted second save shows up, and an empty text can be told from no
    // report.
    QStringList texts;
    void input_text_view_controller(wm_InputTextViewController *, const QString &text) override
    {
        texts.append(text);
    }
};

} // namespace

TEST(InputDialog, SaveHandsOverTheTrimmedText)
{
    struct Case
    {
        QString typed;
        QString expected;
    };
    // Blank input is still handed over: " \t " must give one entry holding an empty string, not an
    // empty list.
    const QList<Case> cases = {{"  word\n", "word"}, {"", ""}, {" \t ", ""}, {"two words ", "two words"}};
    for (const Case &c : cases) {
        TextSpy spy;
        wm_InputTextViewController dlg;
        dlg.set_action_delegate(&spy);
        dlg.set_prompt("Name");
        dlg.set_def_value(c.typed);
        dlg.view_did_load();
        dlg.save();
        EXPECT_EQ(spy.texts, QStringList({c.expected}));
    }
}

TEST(InputDialog, ReturnSavesEscapeCancels)
{
    TextSpy spy;
    wm_InputTextViewController dlg;
    dlg.set_action_delegate(&spy);
    dlg.set_def_value("Ada");
    dlg.show();
    ASSERT_TRUE(dlg.is_view_loaded());
    // Sent to the field, where typing lands, so the dialog has to pick up Return and Escape from
    // there.
    QTest::keyClick(dlg.text_field(), Qt::Key_Return);
    EXPECT_EQ(spy.texts, QStringList({"Ada"}));
    EXPECT_FALSE(dlg.isVisible());

    spy.texts.clear();
    dlg.show();
    QTest::keyClick(dlg.text_field(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    // Once cancelled, a Return arriving late saves nothing.
    dlg.save();
    EXPECT_TRUE(spy.texts.isEmpty());
}

TEST(InputDialog, LayoutAndLatePromptChanges)
{
    wm_InputTextViewController dlg;
    dlg.set_prompt("Footer");
    dlg.view_did_load();
    dlg.set_prompt("Changed");
    // The label takes the prompt, plus a colon, at load time; a later set_prompt() does not reach
    // it.
    EXPECT_EQ(dlg.name_label()->string(), QStringLiteral("Footer:"));
    EXPECT_EQ(dlg.size(), QSize(490, 140));

    // A fixed label size keeps the expected positions independent of font metrics.
    dlg.name_label()->resize(45, 17);
    dlg.view_did_layout();
    EXPECT_EQ(dlg.text_field()->geometry(), QRect(65, 37, 400, 24));
    const QRect ok = dlg.ok_button()->geometry();
    // QRect::bottom() and right() name the last pixel inside, hence the + 1. In the 490 by 140
    // dialog this leaves 15 below the button and 18 to its right.
    EXPECT_EQ(ok.bottom() + 1, 125);
    EXPECT_EQ(ok.right() + 1, 472);
    EXPECT_EQ(dlg.cancel_button()->geometry().right() + 1, ok.left() - 10);
    EXPECT_EQ(dlg.cancel_button()->y(), ok.y());
}

TEST(InputDialog, ThemeChangeRecolours)
{
    wm_InputTextViewController dlg;
    dlg.view_did_load();
    EXPECT_EQ(dlg.base_view()->background_color(), wm_Colors::shared_color()->window_background());
    {
        ThemeScope dark(QStringLiteral("dark"));
        // Lets a recolouring that travels through the event queue happen before the colours are
        // compared.
        drain_events();
        EXPECT_EQ(dlg.base_view()->background_color(), wm_Colors::shared_color()->window_background());
        EXPECT_EQ(dlg.name_label()->text_color(), wm_Colors::shared_color()->editor_text());
        EXPECT_EQ(dlg.text_field()->palette().color(QPalette::Base), wm_Colors::shared_color()->editor_background());
    }
    // The scope has just put the old theme back; this handles that change while the dialog still
    // exists.
    drain_events();
}
