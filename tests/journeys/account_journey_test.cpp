// The account as a user meets it in the Account pane of the preferences:
// logging out, signing in again with the e-mail address and its password
// (a wrong one first), and changing the password, which signs out.

#include "journey.h"

#include "account/wm_bind_phone_number_view_controller.h"
#include "account/wm_edit_password_view_controller.h"
#include "account/wm_login_email_view.h"
#include "account/wm_login_view.h"
#include "account/wm_lock_password.h"
#include "account/wm_settings_account_view_controller.h"
#include "account/wm_settings_privacy_view_controller.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "preferences/wm_settings_view_controller.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_user_mgr.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVariantAnimation>

#include <algorithm>

namespace {

class AccountJourney : public Journey
{
protected:
    // Preferences (by their shortcut), the tab of the pane named name.
    wm_SettingsSingleTabViewController *open_pane(const QString &name)
    {
        key(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        wm_SettingsViewController *prefs = nullptr;
        EXPECT_TRUE(wait_until([&] {
            prefs = wm_NaviMgr::shared_mgr()->cur_settings_vc();
            return prefs && prefs->isVisible();
        })) << "no preferences";
        if (!prefs)
            return nullptr;
        QTabBar *bar = prefs->tabs()->tabBar();
        click(bar, bar->tabRect(int(prefs->index_from_name(name))).center());
        EXPECT_TRUE(wait_until([&] { return prefs->resize_animation()->state() == QAbstractAnimation::Stopped; }));
        return prefs->pane(name);
    }
    wm_SettingsAccountViewController *open_account_pane()
    {
        // The pane shows the kind of account of the profile, which the first
        // sync fetches after the start.
        EXPECT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->is_email_login(); }, 20000))
            << "no profile of an e-mail account";
        return static_cast<wm_SettingsAccountViewController *>(open_pane(QStringLiteral("acc")));
    }
    wm_LoginView *login_view() const
    {
        auto *v = main_window() ? main_window()->findChild<wm_LoginView *>() : nullptr;
        return v && v->isVisible() ? v : nullptr;
    }
    bool signed_in() const
    {
        // Signed in, and the library is shown again: its groups tree lists the
        // inbox.
        return !login_view() && !wm_UserMgr::shared_mgr()->token().isEmpty() &&
               wm_NaviMgr::shared_mgr()->sheet_list_ready() &&
               wm_Groups::shared_groups()->get_group_by_guid(QStringLiteral("0")) != nullptr;
    }
    // On the sign-in screen: "Sign in with e-mail", the address and Return,
    // then the password field and the password with Return.
    wm_LoginEmailView *sign_in_by_email(const QString &password)
    {
        wm_LoginView *screen = nullptr;
        EXPECT_TRUE(wait_until([&] { return (screen = login_view()) != nullptr; }, 10000)) << "no sign-in screen";
        if (!screen)
            return nullptr;
        click(screen->email_btn());
        wm_LoginEmailView *form = nullptr;
        EXPECT_TRUE(wait_until([&] { return (form = screen->email_view()) && form->email_field(); }));
        if (!form)
            return nullptr;
        click(form->email_field());
        type(account_email() + QStringLiteral("\n"));
        EXPECT_TRUE(wait_until([&] {
            return form->password_view_showing() && form->password_field()->isVisible() && at_rest(screen);
        })) << "the address was not taken for an account";
        click(form->password_field());
        type(password + QStringLiteral("\n"));
        return form;
    }
    // Whether the sign-in screen has come to rest. The field under the
    // address shows at once and then slides down from the address's place,
    // over the Get Code button inside the address: a click meanwhile lands on
    // the sliding field, as a user's would. On a busy machine the wait for
    // the field to show can end well before the slide does.
    static bool at_rest(const QWidget *screen)
    {
        const auto moving = screen->findChildren<QVariantAnimation *>();
        return std::none_of(moving.begin(), moving.end(),
                            [](const QVariantAnimation *a) { return a->state() == QAbstractAnimation::Running; });
    }
    static QWidget *shown(const char *class_name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(class_name))
                return w;
        return nullptr;
    }
};

} // namespace

// Log out with nothing waiting to be sent leaves at once for the sign-in
// screen; a wrong password is refused under the field and the right one,
// typed over it, signs in again.
TEST_F(AccountJourney, LogOutThenSignInWithAWrongThenTheRightPassword)
{
    wm_SettingsAccountViewController *pane = open_account_pane();
    ASSERT_NE(nullptr, pane);
    EXPECT_TRUE(pane->editpassword_btn()->isVisible()) << "an e-mail account changes its password here";
    click(pane->logout_btn());
    ASSERT_TRUE(wait_until([&] { return login_view() != nullptr; }, 10000)) << "still signed in";
    EXPECT_TRUE(wm_UserMgr::shared_mgr()->token().isEmpty());

    wm_LoginEmailView *form = sign_in_by_email(QStringLiteral("Not-the-one-9"));
    ASSERT_NE(nullptr, form);
    ASSERT_TRUE(wait_until([&] { return form->password_error_label()->isVisible(); }, 10000)) << "no refusal shown";
    EXPECT_EQ(wm_localized(QStringLiteral("password_error4")), form->password_error_label()->text());
    EXPECT_NE(nullptr, login_view());

    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type(account_password() + QStringLiteral("\n"));
    EXPECT_TRUE(wait_until([&] { return signed_in(); }, 20000)) << "the right password did not sign in";
    EXPECT_TRUE(snapshot(QStringLiteral("signed_in_again.png"), main_window()));
}

// Change Password asks first, then takes the current password and the new
// one twice; the change signs out with a notice, and the new password signs
// in.
TEST_F(AccountJourney, ChangingThePasswordSignsOutAndTheNewOneSignsIn)
{
    wm_SettingsAccountViewController *pane = open_account_pane();
    ASSERT_NE(nullptr, pane);
    click(pane->editpassword_btn());
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "no question first";
    click_alert_button(QStringLiteral("OK"));
    wm_EditPasswordViewController *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (dialog = static_cast<wm_EditPasswordViewController *>(shown("wm_EditPasswordViewController")));
    })) << "no password dialog";
    const QString changed = QStringLiteral("Journey-walk-2");
    click(dialog->old_password_field());
    type(account_password());
    click(dialog->new_password_field());
    type(changed);
    click(dialog->verification_password_field());
    type(changed + QStringLiteral("\n"));

    ASSERT_TRUE(wait_until([&] { return login_view() != nullptr; }, 20000)) << "the change did not sign out";
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "the change was not announced";
    EXPECT_EQ(wm_localized(QStringLiteral("change_password_succ")), alert()->text());
    click_alert_button(QStringLiteral("OK"));
    ASSERT_NE(nullptr, sign_in_by_email(changed));
    EXPECT_TRUE(wait_until([&] { return signed_in(); }, 20000)) << "the new password did not sign in";
}

// Change Name opens the name with its text selected; the name typed over it
// and Return show in the pane at once.
TEST_F(AccountJourney, ChangeNameShowsTheNewNameAtOnce)
{
    wm_SettingsAccountViewController *pane = open_account_pane();
    ASSERT_NE(nullptr, pane);
    click(pane->editname_btn());
    QWidget *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown("wm_InputTextViewController")) != nullptr; }))
        << "no name field";
    type(QStringLiteral("Wren Writer\n"));
    EXPECT_TRUE(wait_until([&] { return pane->name_label()->string() == QStringLiteral("Wren Writer"); }))
        << pane->name_label()->string().toStdString();
    EXPECT_EQ(QStringLiteral("Wren Writer"), wm_UserMgr::shared_mgr()->name());
}

// A new address: Get Code, then the code typed at once goes into the code
// field (the click on the button inside the address field gave that field
// the keyboard, and the code typed there changed the address, which took the
// form back to the address alone).
TEST_F(AccountJourney, TheCodeTypedAfterGetCodeGoesIntoTheCodeField)
{
    wm_SettingsAccountViewController *pane = open_account_pane();
    ASSERT_NE(nullptr, pane);
    click(pane->logout_btn());
    wm_LoginView *screen = nullptr;
    ASSERT_TRUE(wait_until([&] { return (screen = login_view()) != nullptr; }, 10000)) << "still signed in";
    click(screen->email_btn());
    wm_LoginEmailView *form = nullptr;
    ASSERT_TRUE(wait_until([&] { return (form = screen->email_view()) && form->email_field(); }));
    const QString address = QStringLiteral("new.writer@lumra.test");
    click(form->email_field());
    type(address + QStringLiteral("\n"));
    ASSERT_TRUE(wait_until(
        [&] { return form->code_field()->isVisible() && form->code_btn()->isVisible() && at_rest(screen); }, 10000))
        << "a new address was not offered a code";

    click(form->code_btn());
    ASSERT_TRUE(wait_until([&] { return form->email_error_label()->isVisible(); }, 10000)) << "no code was sent";
    type(QStringLiteral("123456"));
    EXPECT_EQ(address, form->email_field()->text());
    EXPECT_EQ(QStringLiteral("123456"), form->code_field()->text());
    EXPECT_TRUE(form->code_field()->isVisible());
}

// More... offers Delete Account..., which asks first and then opens the
// deletion dialog; closing that dialog keeps the account.
TEST_F(AccountJourney, MoreOffersDeleteAccountWhichAsksFirst)
{
    wm_SettingsAccountViewController *pane = open_account_pane();
    ASSERT_NE(nullptr, pane);
    auto *more = pane->findChild<wm_Button *>(QStringLiteral("more"));
    ASSERT_NE(nullptr, more);
    click(more);
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; })) << "More... opened no menu";
    choose_in_popup({wm_localized(QStringLiteral("delete_account"))});
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "no question first";
    EXPECT_EQ(wm_localized(QStringLiteral("delete_account_title")), alert()->text());
    click_alert_button(QStringLiteral("OK"));
    QWidget *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown("wm_DeleteAccountViewController")) != nullptr; }))
        << "no deletion dialog";
    dialog->close();
    EXPECT_TRUE(wait_until([&] { return shown("wm_DeleteAccountViewController") == nullptr; }));
    EXPECT_FALSE(wm_UserMgr::shared_mgr()->token().isEmpty()) << "closing the dialog signed out";
}

// Privacy > Set Folder Password... takes the password twice; the pane then
// shows that one is set and offers to change it.
TEST_F(AccountJourney, SetTheFolderPasswordInThePrivacyPane)
{
    auto *pane = static_cast<wm_SettingsPrivacyViewController *>(open_pane(QStringLiteral("pri")));
    ASSERT_NE(nullptr, pane);
    ASSERT_FALSE(wm_lock_password::is_set());
    click(pane->edit_button());
    wm_ChangeLockPasswordViewController *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (dialog = static_cast<wm_ChangeLockPasswordViewController *>(
                    shown("wm_ChangeLockPasswordViewController"))) != nullptr;
    })) << "no password dialog";
    click(dialog->new_password_field());
    type(QStringLiteral("folder1"));
    click(dialog->verification_password_field());
    type(QStringLiteral("folder1\n"));
    EXPECT_TRUE(wait_until([] { return wm_lock_password::is_set(); }, 20000)) << "no folder password was set";
    EXPECT_TRUE(wait_until([&] { return pane->forgot_button()->isVisible(); })) << "the pane still offers to set one";
}
