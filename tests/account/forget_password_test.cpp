#include "account_fixture.h"

#include "account/wm_account_kit.h"
#include "account/wm_forget_password_view_controller.h"
#include "account/wm_secure_textfield_cell.h"
#include "platform/wm_notification_center.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_text_field_cell.h"

#include <QLabel>
#include <QTest>

using namespace account_test;
using lumra_test::wait_until;

namespace {

void type(QLineEdit *edit, const QString &text)
{
    // Typed as a user types: textEdited follows (the test key map is ASCII only).
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}

} // namespace

class PasswordReset : public AccountTest
{
};

TEST_F(PasswordReset, FromTheSignInScreenSignsInEvenAfterTheWindowClosed)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    // The window goes away by itself at the end; the QPointer turns null then, which the last wait
    // relies on.
    QPointer<wm_ForgetPasswordViewController> w = new wm_ForgetPasswordViewController;
    w->set_email(QStringLiteral("ann@example.com"));
    w->set_is_login(true);
    w->show_window(nullptr);
    EXPECT_TRUE(w->email_field()->isReadOnly());
    EXPECT_FALSE(w->next_btn()->is_enabled());
    shot(w, QStringLiteral("reset_code_step"));

    w->code_btn_click();
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("send_tips")) != nullptr; }, 20000));
    // The button is off once a code was sent, so a second one can't be asked for at once.
    EXPECT_FALSE(w->code_btn()->is_enabled());
    close_alerts();
    const QString code = server.last_code(QStringLiteral("ann@example.com"));
    ASSERT_EQ(code.size(), 6);

    // Picks a six-digit code sure to be wrong: 000000, or 111111 if the server happened to issue
    // 000000.
    type(w->code_field(), QStringLiteral("000000") == code ? QStringLiteral("111111") : QStringLiteral("000000"));
    EXPECT_TRUE(w->next_btn()->is_enabled());
    QTest::keyClick(w->code_field(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("verification_error")) != nullptr; }, 20000));
    close_alerts();
    // Seven characters switch the button off again; six, right or wrong, switch it on.
    type(w->code_field(), code + QStringLiteral("1"));
    EXPECT_FALSE(w->next_btn()->is_enabled());
    type(w->code_field(), code);
    w->next_btn_click();
    ASSERT_TRUE(wait_until([&w] { return w->commit_btn() != nullptr; }, 20000));

    // Both entries, then the expected state of commit_btn and of the mismatch label. The label
    // needs a second entry that differs: an empty one leaves it hidden, and equal but unacceptable
    // passwords, such as abcdefg1 without a capital, just keep the button off.
    const struct
    {
        const char *a, *b;
        bool done, mismatch;
    } rules[] = {
        {"Abcdefé1", "Abcdefé1", true, false},
        {"Abcdefg1€", "Abcdefg1€", false, false},
        {"Abcdefg1", "Abcdefg2", false, true},
        {"Abcdefg1", "", false, false},
        {"abcdefg1", "abcdefg1", false, false},
    };
    for (const auto &r : rules) {
        type(w->new_password_field(), QString::fromUtf8(r.a));
        type(w->verification_password_field(), QString::fromUtf8(r.b));
        EXPECT_EQ(w->commit_btn()->is_enabled(), r.done) << r.a << " / " << r.b;
        EXPECT_EQ(w->password_match_label()->isVisible(), r.mismatch) << r.a << " / " << r.b;
    }
    type(w->new_password_field(), QStringLiteral("Abcdefg2"));
    type(w->verification_password_field(), QStringLiteral("Abcdefg1"));
    shot(w, QStringLiteral("reset_password_mismatch"));
    // Return while "done" is off sends nothing.
    QTest::keyClick(w->verification_password_field(), Qt::Key_Return);
    EXPECT_FALSE(w->loading());

    type(w->new_password_field(), QStringLiteral("Newpass123"));
    type(w->verification_password_field(), QStringLiteral("Newpass123"));
    // The observer counts into this local by reference, so it has to be removed before the test
    // returns.
    int announced = 0;
    QObject observer;
    wm_NotificationCenter::shared_center()->add_observer(&observer, QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION"),
                                                         [&announced](const wm_Notification &) { ++announced; });
    w->commit_btn_click();
    // Closed before the reply: the reset still signs the user in, and the
    // window goes only after that.
    w->close();
    EXPECT_TRUE(w);
    ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->signed_in(); }, 20000));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(wait_until([&w] { return w.isNull(); }, 5000));
    wm_NotificationCenter::shared_center()->remove_observer(&observer);
}
