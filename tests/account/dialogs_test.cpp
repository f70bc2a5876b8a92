/*
 * Each test drives an account dialog through its own widgets against a local server process, and
 * checks labels, alerts, notifications and stored state. Typing and clicking take effect at once,
 * while anything the server answers is awaited with a time limit before the next check. The user
 * manager, the local database and the notification center are process-wide singletons, so a step
 * often builds on what the step before it stored. Accounts are seeded before signing in, because
 * seeding restarts the server.
 */
#include "account_fixture.h"

#include "account/wm_about_view_controller.h"
#include "account/wm_account_kit.h"
#include "account/wm_bind_phone_number_view_controller.h"
#include "account/wm_edit_password_view_controller.h"
#include "account/wm_lock_password.h"
#include "account/wm_secure_textfield_cell.h"
#include "ai/wm_ai.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

using namespace account_test;
using lumra_test::wait_until;

namespace {

// QLineEdit emits textEdited only for edits by the user, not for setText, so the signal is sent by
// hand and handlers bound to it run as if the text had been typed. The whole text is replaced in
// one go, so earlier content need not be cleared.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}

// Records the notifications of one name.
struct Watch
{
    // The callback holds this object's address, so a Watch has to stay where it was built; its
    // QObject member already rules out copying. Create it before the action under test, since a
    // notification posted earlier is not recorded.
    explicit Watch(const QString &name)
    {
        wm_NotificationCenter::shared_center()->add_observer(&owner, name,
                                                             [this](const wm_Notification &n) { seen << n.user_info; });
    }
    // The destructor body runs before the members go, so the callback is unregistered while the
    // list it appends to still exists.
    ~Watch() { wm_NotificationCenter::shared_center()->remove_observer(&owner); }
    // Serves only as the key under which the observer is added and removed.
    QObject owner;
    QList<QVariantMap> seen;
};

} // namespace

class AccountDialogs : public AccountTest
{
};

// Goes from the local rules to a local refusal, then a refusal by the server, and ends with the
// accepted change, which signs the user out. The dialog is the same throughout, so each step
// starts with the field contents the last one left.
TEST_F(AccountDialogs, PasswordChange)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    ASSERT_TRUE(sign_in_as(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    // The dialog may be gone once it has closed, so it is held by a QPointer, which turns null in
    // that case.
    QPointer<wm_EditPasswordViewController> d = new wm_EditPasswordViewController;
    d->show();
    EXPECT_FALSE(d->ok_button()->isEnabled());

    // The button and the mismatch label are judged apart. With Newpass123 against Newpass124 the
    // button is off and the label shows; with an empty repeat the button is off too, but the label
    // stays hidden because there is nothing to compare yet.
    const struct
    {
        const char *old_pw, *new_pw, *repeat;
        bool enabled, mismatch;
    } rules[] = {
        {"Secret1", "Newpass123", "Newpass123", false, false},     // old of seven
        {"Secret123", "Newpass123", "Newpass124", false, true},
        {"Secret123", "newpass123", "newpass123", false, false},   // no upper-case letter
        {"Secret123", "Newpass123", "", false, false},
        {" Secret123 ", " Newpass123\t", "Newpass123", true, false}, // blanks around count for nothing
    };
    for (const auto &r : rules) {
        type(d->old_password_field(), QString::fromUtf8(r.old_pw));
        type(d->new_password_field(), QString::fromUtf8(r.new_pw));
        type(d->verification_password_field(), QString::fromUtf8(r.repeat));
        EXPECT_EQ(d->ok_button()->isEnabled(), r.enabled) << r.old_pw << " " << r.new_pw << " " << r.repeat;
        // isVisible() is false for every child of a hidden window, so this check means something
        // only because the dialog was shown first.
        EXPECT_EQ(d->password_match_label()->isVisible(), r.mismatch) << r.new_pw << " " << r.repeat;
    }
    shot(d, QStringLiteral("password_change_light"));

    // The same password again is refused here; nothing is sent.
    type(d->old_password_field(), QStringLiteral("Secret123"));
    type(d->new_password_field(), QStringLiteral("Secret123"));
    type(d->verification_password_field(), QStringLiteral("Secret123"));
    // Return in the last field submits like the button. The refusal is decided locally, so the
    // alert is looked for at once, without waiting.
    QTest::keyClick(d->verification_password_field(), Qt::Key_Return);
    EXPECT_TRUE(find_alert(QStringLiteral("same_password")));
    EXPECT_FALSE(d->loading());
    close_alerts();

    // A wrong old password: 400 from the server, the dialog stays.
    type(d->old_password_field(), QStringLiteral("Wrongpass1"));
    type(d->new_password_field(), QStringLiteral("Newpass123"));
    type(d->verification_password_field(), QStringLiteral("Newpass123"));
    d->ok_button()->click();
    // The alert depends on a network answer, hence the wait. ASSERT ends the test here on a
    // timeout, as the later steps need the dialog back in its idle state.
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("password_error3")) != nullptr; }, 20000));
    close_alerts();
    EXPECT_TRUE(d && d->isVisible());

    Watch signed_out(QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION"));
    // Only the old password is typed again. The new one and its repeat are still Newpass123 from
    // the refused attempt, so this step also relies on a refusal leaving the fields filled.
    type(d->old_password_field(), QStringLiteral("Secret123"));
    d->ok_button()->click();
    ASSERT_TRUE(wait_until([&] { return !signed_out.seen.isEmpty(); }, 20000));
    EXPECT_EQ(signed_out.seen[0].value(QStringLiteral("from_changepassword")).toBool(), true);
    EXPECT_EQ(signed_out.seen[0].value(QStringLiteral("clean_data")).toBool(), false);
    // Both outcomes of closing are accepted: the dialog already deleted, or merely hidden.
    EXPECT_TRUE(!d || !d->isVisible());
    // Nothing typed stays in the closed dialog.
    if (d)
        EXPECT_TRUE(d->new_password_field()->text().isEmpty());
    // Deleting is harmless if the dialog has already deleted itself, because the QPointer then
    // yields null.
    delete d.data();
}

// The steps share one server and one stored digest, so their order matters. The server learns abc1
// in the first step, the local copy is then replaced by that of zzz9, and the first unlock fetches
// the server's digest back for the steps after it.
TEST_F(AccountDialogs, LockPasswordSetChangeAndUnlock)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    ASSERT_TRUE(sign_in_as(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    // The dialog is expected to open in new mode, so the stored lock password is emptied before it
    // is built.
    wm_UserMgr::shared_mgr()->save_lock_password(QString());

    // First lock password: letters and digits only.
    auto *set = new wm_ChangeLockPasswordViewController;
    EXPECT_TRUE(set->new_mode());
    EXPECT_EQ(set->height(), 230);
    {
        // It opens over the library pane, which has its fill: its edge is
        // drawn, or its left part seems to be missing.
        QImage shot(set->size(), QImage::Format_ARGB32);
        // render() paints into the image without the dialog being on screen.
        set->render(&shot);
        if (const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS"); !keep.isEmpty())
            shot.save(QDir(keep).filePath(QStringLiteral("lock_password.png")));
        // The middle stretch of each of the four edges must differ from the fill, while a point
        // five pixels inside must match it. QColor::rgb() leaves out alpha, so only the colour is
        // compared.
        const QColor fill = wm_Colors::shared_color()->window_background();
        for (const QPoint at : {QPoint(0, 100), QPoint(set->width() - 1, 100), QPoint(100, 0),
                                QPoint(100, set->height() - 1)})
            EXPECT_NE(fill.rgb(), shot.pixelColor(at).rgb()) << at.x() << "," << at.y();
        EXPECT_EQ(fill.rgb(), shot.pixelColor(5, 100).rgb()) << "the inside has the theme's fill";
    }
    // In new mode there is no old password to ask for, and the accessor gives null, so it must not
    // be typed into here.
    EXPECT_EQ(set->old_password_field(), nullptr);
    const struct
    {
        const char *text;
        bool enabled;
    } rules[] = {{"abc1", true}, {"ab c1", false}, {"abc_1", false}, {"", false}, {"ABCdef9", true}};
    // The same text goes into both fields, so a mismatch can never be what keeps the button off
    // and only the character rule is tested.
    for (const auto &r : rules) {
        type(set->new_password_field(), QString::fromUtf8(r.text));
        type(set->verification_password_field(), QString::fromUtf8(r.text));
        EXPECT_EQ(set->ok_button()->isEnabled(), r.enabled) << r.text;
    }
    type(set->new_password_field(), QStringLiteral("abc1"));
    type(set->verification_password_field(), QStringLiteral("abc1"));
    set->show();
    shot(set, QStringLiteral("lock_password_new"));
    set->ok_button()->click();
    ASSERT_TRUE(wait_until([] { return wm_lock_password::is_set(); }, 20000));
    // The same digest is expected again after the first unlock below, where it can only have come
    // from the server, as the local copy has been overwritten in between.
    EXPECT_EQ(wm_UserMgr::shared_mgr()->lock_password_md5(), QStringLiteral("235ef5ddb744aaa72582186faee47dc3"));
    // cancelled() is true after a successful change as well, so it tells that the dialog has ended
    // and not that the user gave up. It stays false while a refused dialog remains open.
    EXPECT_TRUE(set->cancelled());
    delete set;

    // Change mode: a wrong old password shows at once; with a digest the
    // server does not hold the change is refused with 405 and the dialog stays.
    wm_UserMgr::shared_mgr()->save_lock_password(QStringLiteral("zzz9"));
    // The local digest is now that of zzz9 while the server still holds that of abc1. Typing zzz9
    // as the old password therefore passes the check in the dialog and fails only at the server.
    auto *change = new wm_ChangeLockPasswordViewController;
    change->show();
    EXPECT_FALSE(change->new_mode());
    type(change->old_password_field(), QStringLiteral("abc1"));
    EXPECT_TRUE(change->password_incorrect_label()->isVisible());
    // Blanks around the old password are dropped before it is compared, so the label goes away.
    type(change->old_password_field(), QStringLiteral(" zzz9 "));
    EXPECT_FALSE(change->password_incorrect_label()->isVisible());
    type(change->new_password_field(), QStringLiteral("new5"));
    type(change->verification_password_field(), QStringLiteral("new5"));
    shot(change, QStringLiteral("lock_password_change"));
    change->ok_button()->click();
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("password_error3")) != nullptr; }, 20000));
    EXPECT_FALSE(change->cancelled());
    close_alerts();
    delete change;

    // Unlock: the first of a run asks the server, which brings back "abc1".
    wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), QStringLiteral("forget_folder_password"));
    // The forget_folder_password entry saved above makes the unlock dialog fetch the digest before
    // it compares. The server's answer replaces the local digest of zzz9 and empties the entry,
    // and both are checked below.
    auto *unlock = new wm_InputUnlockPasswordViewController;
    unlock->show();
    shot(unlock, QStringLiteral("unlock_light"));
    type(unlock->text_field(), QStringLiteral("   "));
    unlock->ok_button()->click();
    EXPECT_FALSE(unlock->loading()); // blanks only: nothing happens
    // The entry with blanks around abc1 is refused even though the digest fetched is that of abc1;
    // the bare abc1 is what unlocks in the last step.
    type(unlock->text_field(), QStringLiteral(" abc1 "));
    unlock->ok_button()->click();
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("password_error4")) != nullptr; }, 20000));
    EXPECT_EQ(wm_UserMgr::shared_mgr()->lock_password_md5(), QStringLiteral("235ef5ddb744aaa72582186faee47dc3"));
    EXPECT_TRUE(wm_DBInfo::shared_db()->load_info(QStringLiteral("forget_folder_password")).isEmpty());
    close_alerts();
    EXPECT_TRUE(unlock->cancelled()); // a wrong password closes the dialog
    delete unlock;

    // Cancelled while the profile is on its way: the late answer changes
    // nothing on screen.
    wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), QStringLiteral("forget_folder_password"));
    QPointer<wm_InputUnlockPasswordViewController> late = new wm_InputUnlockPasswordViewController;
    late->show();
    type(late->text_field(), QStringLiteral("abc1"));
    late->ok_button()->click();
    // Shows that the request is really under way; otherwise cancelling next would not test a late
    // answer.
    EXPECT_TRUE(late->loading());
    late->cancel();
    // The dialog gives no sign after being cancelled, so the emptied database entry is used to
    // tell that the answer has arrived. Events are then drained so that an alert raised by it
    // would be there to find.
    ASSERT_TRUE(wait_until(
        [] { return wm_DBInfo::shared_db()->load_info(QStringLiteral("forget_folder_password")).isEmpty(); },
        20000));
    lumra_test::drain_events();
    EXPECT_EQ(find_alert(QStringLiteral("password_error4")), nullptr);
    EXPECT_FALSE(late->isVisible());
    delete late.data();

    // The digest known and fresh: compared at once, right password unlocks.
    auto *fresh = new wm_InputUnlockPasswordViewController;
    // The entry was emptied by the previous step, so no request is made and loading() is false
    // right after the click. Only the closing is waited for.
    type(fresh->text_field(), QStringLiteral("abc1"));
    fresh->ok_button()->click();
    EXPECT_FALSE(fresh->loading());
    EXPECT_TRUE(wait_until([fresh] { return fresh->cancelled(); }, 5000));
    EXPECT_EQ(find_alert(QStringLiteral("password_error4")), nullptr);
    delete fresh;
}

// Covers a first binding with a code from the server, a repeat of the same number stopped locally,
// and the same number refused for a second account. The last two depend on the first having
// succeeded.
TEST_F(AccountDialogs, PhoneBinding)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    ASSERT_TRUE(server.seed(QStringLiteral("bob@example.com"), QStringLiteral("Secret123")));
    ASSERT_TRUE(sign_in_as(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    Watch changed(QStringLiteral("WM_CHANGE_PHONE_NOTIFICATION"));
    EXPECT_FALSE(wm_AI::check_mobile());

    struct Delegate : wm_BindPhoneNumberViewControllerDelegate
    {
        void bind_phone_viewcontroller_succ_and_continue(const QString &type, QPointF p, bool show, bool proceed) override
        {
            // Packs all arguments into one string so that a single comparison covers them. Type
            // continue, point (12, 34), show true and proceed false give "continue 12,34 1 0".
            got = QStringLiteral("%1 %2,%3 %4 %5").arg(type).arg(p.x()).arg(p.y()).arg(show).arg(proceed);
        }
        QString got;
    } delegate;
    QPointer<wm_BindPhoneNumberViewController> d = new wm_BindPhoneNumberViewController;
    d->set_ai_type(QStringLiteral("continue"));
    d->set_ai_caret_point(QPointF(12, 34));
    d->set_need_show_ai_input(true);
    d->set_action_delegate(&delegate);
    d->show();
    // Twelve digits are one too many and keep the button off. The eleven-digit number below passes
    // although it has a blank before it and a tab after it.
    type(d->phone_field(), QStringLiteral("138123456789"));
    EXPECT_FALSE(d->code_btn()->is_enabled());
    type(d->phone_field(), QStringLiteral(" 13812345678\t"));
    EXPECT_TRUE(d->code_btn()->is_enabled());
    d->code_btn_click();
    ASSERT_TRUE(wait_until([&] { return !d->loading(); }, 20000));
    EXPECT_FALSE(d->code_btn()->is_enabled());
    // The code is looked up under the bare number, so finding one also shows that the blanks were
    // removed before sending.
    const QString code = server.last_code(QStringLiteral("13812345678"));
    // last_code() gives an empty string when there is no code, so this stops the test before an
    // unusable code is typed.
    ASSERT_EQ(code.size(), 4);
    shot(d, QStringLiteral("phone_code_sent"));
    // Three of the four digits are not enough: Return must not start a request.
    type(d->code_field(), code.left(3));
    QTest::keyClick(d->code_field(), Qt::Key_Return);
    EXPECT_FALSE(d->loading());
    type(d->code_field(), code);
    EXPECT_TRUE(d->commit_btn()->is_enabled());
    d->commit_btn_click();
    ASSERT_TRUE(wait_until([] { return find_alert(QStringLiteral("phone_bind_succ")) != nullptr; }, 20000));
    EXPECT_EQ(wm_UserMgr::shared_mgr()->mobile(), QStringLiteral("13812345678"));
    EXPECT_TRUE(wm_AI::check_mobile());
    EXPECT_TRUE(changed.seen.isEmpty()); // a first binding announces nothing
    close_alerts();
    // Lets the events left by closing the box run before the delegate's record is read.
    lumra_test::drain_events();
    EXPECT_EQ(delegate.got, QStringLiteral("continue 12,34 1 0"));

    // Re-binding the same number sends nothing.
    auto *again = new wm_BindPhoneNumberViewController;
    again->set_change_phone(true);
    type(again->phone_field(), QStringLiteral("13812345678"));
    // This code was not issued by the server and need not be, because the unchanged number is
    // refused before anything is sent.
    type(again->code_field(), QStringLiteral("1234"));
    again->commit_btn_click();
    EXPECT_EQ(again->error_label()->text(), wm_localized(QStringLiteral("same_phone")));
    EXPECT_FALSE(again->loading());
    delete again;

    // Another account cannot take the number: 420.
    wm_UserMgr::shared_mgr()->sign_out(true);
    ASSERT_TRUE(sign_in_as(QStringLiteral("bob@example.com"), QStringLiteral("Secret123")));
    auto *taken = new wm_BindPhoneNumberViewController;
    taken->set_change_phone(true);
    taken->show();
    type(taken->phone_field(), QStringLiteral("13812345678"));
    // The code is made up here too, yet the expected message is about the number, so a number
    // already taken is reported ahead of a wrong code.
    type(taken->code_field(), QStringLiteral("1234"));
    taken->commit_btn_click();
    ASSERT_TRUE(wait_until([taken] { return !taken->loading(); }, 20000));
    EXPECT_EQ(taken->error_label()->text(), wm_localized(QStringLiteral("phone_has_bind")));
    shot(taken, QStringLiteral("phone_taken"));
    delete taken;
    delete d.data();
}

// Signs in twice to get two tokens for one account, deletes the account under the first, then
// tries the second against the server.
TEST_F(AccountDialogs, DeletionNeedsAllThreeAndEndsEverySession)
{
    StandIn server;
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    ASSERT_TRUE(sign_in_as(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    const QString mine = wm_UserMgr::shared_mgr()->token();
    // A second session of the same account (another device).
    wm_UserMgr::shared_mgr()->sign_out(false);
    ASSERT_TRUE(sign_in_as(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    const QString other = wm_UserMgr::shared_mgr()->token();
    wm_UserMgr::shared_mgr()->sign_out(false);
    // Signing out with false leaves the session alive on the server, so the first token can be put
    // back and used again.
    wm_UserMgr::shared_mgr()->save_token(mine);

    Watch deleted(QStringLiteral("WM_DELETE_ACCOUNT_NOTIFICATION"));
    auto *d = new wm_DeleteAccountViewController;
    d->show();
    auto boxes = d->checkboxes();
    // The middle box is ticked last, so a button that looked only at the last box in the row would
    // be caught.
    boxes[0]->click();
    boxes[2]->click();
    EXPECT_FALSE(d->confirm_btn()->isEnabled());
    boxes[1]->click();
    EXPECT_TRUE(d->confirm_btn()->isEnabled());
    shot(d, QStringLiteral("delete_account"));
    d->confirm_btn()->click();
    ASSERT_TRUE(wait_until([&] { return !deleted.seen.isEmpty(); }, 20000));
    delete d;

    // The other device's session is gone with the account.
    wm_UserMgr::shared_mgr()->sign_out(false);
    wm_UserMgr::shared_mgr()->save_token(other);
    // Zero means not answered yet; the callback sets 200 for success and -1 for failure. It is
    // atomic so that the callback may run on a thread other than the one waiting.
    std::atomic<qint64> code{0};
    wm_APICaller::shared_caller()->get_user_info([&code](bool ok, const wm_APIUserInfo &) { code = ok ? 200 : -1; });
    ASSERT_TRUE(wait_until([&] { return code.load() != 0; }, 20000));
    EXPECT_NE(code.load(), 200);
}

// Needs no server or account, only a database, so it opens its own temporary library instead of
// using the fixture.
TEST(WhatsNew, DueOncePerInstalledBuild)
{
    lumra_test::TempLibrary lib;
    // Against build 150, a stored 143 is due and a stored 144 is not. An empty or non-numeric
    // entry counts as due.
    const struct
    {
        const char *stored;
        qint64 current;
        bool due;
    } cases[] = {{"143", 150, true}, {"144", 150, false}, {"150", 150, false}, {"", 150, true}, {"x", 150, true}};
    for (const auto &c : cases) {
        wm_DBInfo::shared_db()->save_info(QString::fromLatin1(c.stored),
                                          QStringLiteral("last_installed_ver"));
        wm_WhatsNew w(c.current);
        EXPECT_EQ(w.check_for_whatsnew(), c.due) << c.stored;
        EXPECT_EQ(w.should_show_whatsnew(), c.due);
        // Registered now: never due again, and a later check clears the answer.
        EXPECT_FALSE(w.check_for_whatsnew());
        EXPECT_FALSE(w.should_show_whatsnew());
        // A new object gives the same answer, so the build is remembered in the database and not
        // just in the object that made the check.
        EXPECT_EQ(wm_WhatsNew(c.current).check_for_whatsnew(), false);
    }
}

TEST_F(AccountDialogs, AboutIsSingleAndShowsTheVersion)
{
    QPointer<wm_AboutViewController> about = new wm_AboutViewController;
    about->show_window(nullptr);
    EXPECT_EQ(about->version_line(), wm_localized(QStringLiteral("version")) + QStringLiteral(": 0.1.0"));
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->cur_about_vc<QObject>(), about.data());
    shot(about, QStringLiteral("about_light"));
    about->close();
    // Closing deletes the window, possibly not until later events run, so the QPointer is polled
    // until it is null. The manager must have let go of it by then.
    EXPECT_TRUE(wait_until([&] { return about.isNull(); }));
    EXPECT_EQ(wm_NaviMgr::shared_mgr()->cur_about_vc<QObject>(), nullptr);

    auto *whatsnew = new wm_WhatsNewViewController;
    whatsnew->show_window(nullptr);
    shot(whatsnew, QStringLiteral("whatsnew"));
    whatsnew->try_click();
}
