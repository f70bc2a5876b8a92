/*
 * Drives the e-mail sign-in form inside the login view with key events, mostly against a local
 * server process. The server's answer to the address check picks the next step: a mailed code and
 * then registration for a new address, or a password for a known one. Wrong attempts are counted
 * in a shared manager and limited locally, while delays and the clock are controlled by the
 * fixture. The remaining tests cover the session limit, going back, and keyboard focus across the
 * fade-in.
 */
#include "account_fixture.h"

#include "account/wm_account_kit.h"
#include "account/wm_login_email_view.h"
#include "account/wm_login_view.h"
#include "account/wm_secure_textfield_cell.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_core.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_text_field_cell.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

using namespace account_test;
using lumra_test::wait_until;

namespace {

// The view is shown as soon as it is built, because the tests rely on isVisible(), which is false
// for all children of a hidden window.
struct Screen
{
    Screen()
    {
        view = std::make_unique<wm_LoginView>();
        view->resize(900, 640);
        view->show();
    }
    // The form appears only after the login view has processed its transition, so events are
    // drained before it is fetched. The result can be null, and callers should check it.
    wm_LoginEmailView *open_email()
    {
        view->email_login();
        lumra_test::drain_events();
        return view->email_view();
    }
    std::unique_ptr<wm_LoginView> view;
};

// Sends real key events, so the field's own input handling and textEdited run. The old text is
// selected and deleted first, so an empty text simply clears the field. The widget must be a
// QLineEdit, or the cast gives null.
void type(QWidget *field, const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// A label that holds the right text but is hidden does not count. Null gives false, so this can be
// polled before the label exists.
bool shown(const QLabel *line, const QString &key)
{
    return line && line->isVisible() && line->text() == wm_localized(key);
}

// Checks the address and waits for the step the server's answer leads to.
bool check_address(wm_LoginEmailView *v, const QString &email)
{
    // Editing the address discards an earlier check, so have_check_email() becomes true again only
    // through the new answer. False is returned if that takes longer than 20 seconds.
    type(v->email_field(), email);
    v->login_btn_click();
    return wait_until([v] { return v->have_check_email() && !v->loading(); }, 20000);
}

} // namespace

class EmailSignIn : public AccountTest
{
};

// Follows one form from the address through the code to the registration fields, with a refusal at
// each stage before the accepted entry.
TEST_F(EmailSignIn, NewAddressRegistersWithTheMailedCode)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    Screen s;
    int announced = 0;
    // The callback counts into a local variable, so the observer is removed at the end of the
    // test.
    wm_NotificationCenter::shared_center()->add_observer(
        s.view.get(), QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION"), [&announced](const wm_Notification &) { ++announced; });
    wm_LoginEmailView *v = s.open_email();
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->login_btn()->is_enabled());
    type(v->email_field(), QStringLiteral("new@example.museu"));
    EXPECT_FALSE(v->login_btn()->is_enabled()); // a five-letter last label fails the rule
    QTest::keyClick(v->email_field(), Qt::Key_Return);
    EXPECT_FALSE(v->loading());

    ASSERT_TRUE(check_address(v, QStringLiteral("new@example.com")));
    EXPECT_FALSE(v->email_has_bind());
    EXPECT_TRUE(v->code_btn()->isVisible());
    EXPECT_TRUE(v->code_field()->isVisible());
    EXPECT_FALSE(v->forget_btn()->isVisible());
    EXPECT_EQ(v->login_btn()->accessibleName(), wm_localized(QStringLiteral("email_register")));
    shot(s.view.get(), QStringLiteral("email_code_step"));

    v->code_btn_click();
    ASSERT_TRUE(wait_until([v] { return shown(v->email_error_label(), QStringLiteral("send_tips")); }, 20000));
    // The button goes off once a code is sent, and a delayed call turns it on again. The fixture
    // collects that call, so it can be fired at once below while the server's own waiting time is
    // still running.
    EXPECT_FALSE(v->code_btn()->is_enabled());
    const QString code = server.last_code(QStringLiteral("new@example.com"));
    ASSERT_EQ(code.size(), 6);
    shot(s.view.get(), QStringLiteral("email_code_sent"));

    // A second request within the minute is refused by the server.
    fire_delayed();
    EXPECT_TRUE(v->code_btn()->is_enabled());
    v->code_btn_click();
    ASSERT_TRUE(wait_until([v] { return shown(v->email_error_label(), QStringLiteral("request_more_times")); }, 20000));
    EXPECT_TRUE(v->code_btn()->is_enabled());
    shot(s.view.get(), QStringLiteral("email_code_too_soon"));

    // Seven characters keep the button off, but Return sends them: refused.
    type(v->code_field(), code + QStringLiteral("9"));
    // The valid code has six characters, so adding a 9 gives a wrong code that the button rejects
    // by length but Return still submits.
    EXPECT_FALSE(v->login_btn()->is_enabled());
    QTest::keyClick(v->code_field(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([v] { return shown(v->password_error_label(), QStringLiteral("verification_error")); }, 20000));
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->enter_code_err_count(), 1);
    shot(s.view.get(), QStringLiteral("email_code_wrong"));

    type(v->code_field(), code);
    EXPECT_TRUE(v->login_btn()->is_enabled());
    v->login_btn_click();
    // commit_btn() is null until the registration step has been built, which makes it the sign
    // that the code was accepted. The earlier address field is gone by then, so pointers to it
    // must not be kept.
    ASSERT_TRUE(wait_until([v] { return v->commit_btn() != nullptr; }, 20000));
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->enter_code_err_count(), 0);
    EXPECT_EQ(v->email_field(), nullptr);

    // The registration rule, as a table of the two entries.
    const struct
    {
        // The line is the message key expected after Return. Two entries of eight characters turn
        // the button on even if they differ or lack a capital, and those faults are reported only
        // on submitting. Seven characters or an empty repeat keep it off.
        const char *a, *b, *line;
        bool enabled;
    } rules[] = {
        {"Abcdefg1", "Abcdefg2", "password_error", true},
        {"abcdefg1", "abcdefg1", "password_error2", true},
        {"Abcdefg1", "", "password_palce2", false},
        {"Abcdef1", "Abcdef1", "password_error2", false},
    };
    for (const auto &r : rules) {
        type(v->new_password_field(), QString::fromUtf8(r.a));
        type(v->verification_password_field(), QString::fromUtf8(r.b));
        EXPECT_EQ(v->commit_btn()->is_enabled(), r.enabled) << r.a << " / " << r.b;
        QTest::keyClick(v->verification_password_field(), Qt::Key_Return);
        EXPECT_TRUE(shown(v->verification_error_label(), QString::fromUtf8(r.line))) << r.a << " / " << r.b;
    }
    shot(s.view.get(), QStringLiteral("email_register_mismatch"));
    // Tab moves between the two entries.
    v->new_password_field()->setFocus();
    QTest::keyClick(v->new_password_field(), Qt::Key_Tab);
    // hasFocus() is true only in an active window, and a test window may never become active, so
    // the check is waived in that case.
    EXPECT_TRUE(v->verification_password_field()->hasFocus() || !s.view->window()->isActiveWindow());

    type(v->new_password_field(), QStringLiteral("Abcdefg1"));
    type(v->verification_password_field(), QStringLiteral("Abcdefg1"));
    v->commit_btn_click();
    ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->signed_in(); }, 20000));
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(wm_UserMgr::shared_mgr()->user_id().isEmpty());
    wm_NotificationCenter::shared_center()->remove_observer(s.view.get());
}

// Starts from a seeded account, so the address check leads to the password step and not to a
// mailed code.
TEST_F(EmailSignIn, PasswordStepErrorsAndThrottle)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    Screen s;
    wm_LoginEmailView *v = s.open_email();
    ASSERT_TRUE(check_address(v, QStringLiteral("ann@example.com")));
    EXPECT_TRUE(v->email_has_bind());
    EXPECT_TRUE(v->password_field()->isVisible());
    EXPECT_TRUE(v->forget_btn()->isVisible());
    EXPECT_FALSE(v->code_btn()->isVisible());

    // Five characters: the line, and nothing is sent.
    type(v->password_field(), QStringLiteral("abcde"));
    QTest::keyClick(v->password_field(), Qt::Key_Return);
    EXPECT_TRUE(shown(v->password_error_label(), QStringLiteral("password_error4")));
    EXPECT_FALSE(v->loading());
    shot(s.view.get(), QStringLiteral("email_password_short"));

    // Wrong passwords are counted; the sixth attempt is refused here.
    for (int i = 0; i < 5; ++i) {
        type(v->password_field(), QStringLiteral("Wrong-pass%1").arg(i));
        v->login_btn_click();
        ASSERT_TRUE(wait_until([v] { return !v->loading() && v->password_error_label()->isVisible(); }, 20000));
        EXPECT_TRUE(shown(v->password_error_label(), QStringLiteral("password_error4")));
    }
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->enter_code_err_count(), 5);
    // The password is right this time, but five errors have been counted, so the attempt ends in
    // an alert without a request.
    type(v->password_field(), QStringLiteral("Secret123"));
    v->login_btn_click();
    EXPECT_TRUE(find_alert(QStringLiteral("not_to_retry")));
    EXPECT_FALSE(v->loading());
    close_alerts();
    // Moves the fixture's clock on instead of waiting, so that the attempts at the end of the test
    // are no longer held back.
    m_clock += 301;

    // Editing the address returns to the start: the field and link go.
    type(v->email_field(), QStringLiteral("ann@example.co"));
    EXPECT_FALSE(v->have_check_email());
    EXPECT_FALSE(v->password_field()->isVisible());
    EXPECT_FALSE(v->forget_btn()->isVisible());
    EXPECT_TRUE(v->password_field()->text().isEmpty());

    ASSERT_TRUE(check_address(v, QStringLiteral("ann@example.com")));
    type(v->password_field(), QStringLiteral("Secret123"));
    v->login_btn_click();
    ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->signed_in(); }, 20000));
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->enter_code_err_count(), 0);
}

TEST_F(EmailSignIn, DeviceLimitShowsTheWayToTheAccountSite)
{
    // With one session allowed, the first round takes the only place and the second is refused.
    StandIn server({QStringLiteral("--max-sessions"), QStringLiteral("1")});
    ASSERT_TRUE(server.seed(QStringLiteral("bob@example.com"), QStringLiteral("Secret123")));
    QStringList opened;
    // Collects the link in a list, which is checked after both rounds.
    wm_account::set_open_link_hook([&opened](const QString &url) {
        opened << url;
        return true;
    });
    for (int round = 0; round < 2; ++round) {
        Screen s;
        wm_LoginEmailView *v = s.open_email();
        ASSERT_TRUE(check_address(v, QStringLiteral("bob@example.com")));
        type(v->password_field(), QStringLiteral("Secret123"));
        v->login_btn_click();
        if (round == 0) {
            ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->signed_in(); }, 20000));
            // Signed out here without telling the server: its session stays.
            wm_UserMgr::shared_mgr()->sign_out(false);
            continue;
        }
        ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("device_over")) != nullptr; }, 20000));
        auto *box = qobject_cast<QMessageBox *>(find_alert(QStringLiteral("device_over")));
        shot(box, QStringLiteral("alert_device_over"));
        // The button is found by its object name, so this does not depend on the translated text.
        QAbstractButton *manage = box->findChild<QAbstractButton *>(QStringLiteral("device_over_mgr"));
        ASSERT_TRUE(manage);
        manage->click();
        EXPECT_FALSE(wm_UserMgr::shared_mgr()->signed_in());
    }
    // Exactly one link: the first round signs in without the alert, and the second opens the site
    // once.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://")));
}

// Needs no server, because no address is checked.
TEST_F(EmailSignIn, BackLeavesTheViewAndTheChoicesReturn)
{
    Screen s;
    wm_LoginEmailView *v = s.open_email();
    ASSERT_TRUE(v);
    EXPECT_LT(wm_account::alpha(s.view->wechat_btn()), 0.01);
    shot(s.view.get(), QStringLiteral("email_entry"));
    QPointer<wm_LoginEmailView> guard(v);
    v->back_btn()->click();
    lumra_test::drain_events();
    // The form may be deleted or only hidden after going back, and both count as gone. The login
    // view must in either case stop returning it.
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_EQ(s.view->email_view(), nullptr);
    EXPECT_GT(wm_account::alpha(s.view->wechat_btn()), 0.99);
    EXPECT_TRUE(s.view->email_btn()->isVisible());
}

// The form's fade-in can end after the address was typed and checked (a busy
// machine delays it): the keyboard stays in the code field the user went on
// to; it was taken back to the address, and what was typed next changed the
// address, which took the form back to the address alone.
TEST_F(EmailSignIn, TheEndOfTheFadeInLeavesTheKeyboardInTheFieldTheUserWentOnTo)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    // Stretches the transitions so far that they do not end by themselves during the test. It has
    // to be set before they are started.
    wm_account::set_duration_scale(1000);
    Screen s;
    // Ends the login screen's own transitions now, as their time running out would.
    const auto finish_transitions = [&] {
        // Reaching its full duration ends an animation and lets its follow-up run. The list is
        // taken beforehand, so a fade-in started by the end of the fade-out is not finished in the
        // same call. Only direct children are touched, not animations deeper in the form.
        for (QVariantAnimation *a : s.view->findChildren<QVariantAnimation *>(Qt::FindDirectChildrenOnly))
            a->setCurrentTime(a->duration());
        lumra_test::drain_events();
    };
    s.view->email_login();
    finish_transitions(); // the choices fade out; the form starts to fade in
    wm_LoginEmailView *v = s.view->email_view();
    ASSERT_TRUE(v);
    ASSERT_TRUE(check_address(v, QStringLiteral("new@example.com")));
    ASSERT_TRUE(v->code_field()->isVisible());
    // Focus has to move before the fade-in ends, as that ending is what could pull it back.
    v->code_field()->setFocus();
    finish_transitions(); // the fade-in ends
    // The window's focusWidget() is remembered even while the window is inactive, so unlike
    // hasFocus() it works without activation.
    EXPECT_EQ(static_cast<QWidget *>(v->code_field()), s.view->window()->focusWidget());
}
