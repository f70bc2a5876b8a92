/*
 * Exercises the account and privacy panes of the preferences window. The tests store a profile or
 * a lock password in the shared wm_UserMgr and then read the controls, so what a pane shows is
 * traced back to stored data. Some changes reach an open pane a moment later, and those checks
 * wait for them. The notification centre, user manager and theme are shared too, so the observer
 * is removed, and the lock password and theme are put back at the end.
 */
#include "account_fixture.h"

#include "account/wm_account_setup.h"
#include "account/wm_lock_password.h"
#include "account/wm_settings_account_view_controller.h"
#include "account/wm_settings_privacy_view_controller.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "preferences/wm_settings_view_controller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QPushButton>
#include <QTabWidget>

using namespace account_test;

namespace {

// Signs in first, then overwrites the profile. The login type, mobile number and name are what the
// tests vary; the other fields stay fixed or empty.
void profile(qint64 login_type, const QString &mobile, const QString &name = QStringLiteral("Ann Example"))
{
    lumra_test::sign_in(true);
    wm_UserMgr::shared_mgr()->save_profile(name, QString(), 0, QString(), QString(), QStringLiteral("ann@example.com"),
                                           login_type, QString(), 0, 0, QString(), false, mobile);
}

} // namespace

class AccountPanes : public AccountTest
{
};

TEST_F(AccountPanes, AccountPaneByKindAndPhone)
{
    // Among these rows only type 3 gets the password button and the modify_name title, and only
    // type 7 lacks the kind line. The mask replaces the fourth to seventh characters, so 12345678
    // becomes 123****8, while a number of seven characters stays as it is. An empty number hides
    // the phone line and its button.
    const struct
    {
        qint64 type;
        const char *mobile;
        const char *name_key;
        bool password_btn, kind_line;
        const char *phone;
    } cases[] = {
        {3, "13812345678", "modify_name", true, true, "138****5678"},
        {1, "", "editname", false, true, nullptr},
        {2, "12345678", "editname", false, true, "123****8"},
        {7, "1234567", "editname", false, false, "1234567"},
    };
    for (const auto &c : cases) {
        profile(c.type, QString::fromLatin1(c.mobile));
        wm_SettingsAccountViewController pane;
        pane.resize(600, 380);
        pane.view_did_load();
        // Qt reports isVisible as false for children of a widget that isn't shown, so this has to
        // come before the checks.
        pane.show();
        EXPECT_EQ(pane.editname_btn()->text(), wm_localized(QString::fromLatin1(c.name_key))) << c.type;
        EXPECT_EQ(pane.editpassword_btn()->isVisible(), c.password_btn) << c.type;
        EXPECT_EQ(pane.login_type_label() != nullptr, c.kind_line) << c.type;
        EXPECT_EQ(pane.phone_label()->isVisible(), c.phone != nullptr) << c.type;
        EXPECT_EQ(pane.change_mobile_btn()->isVisible(), c.phone != nullptr) << c.type;
        if (c.phone)
            EXPECT_TRUE(pane.phone_label()->text().endsWith(QString::fromLatin1(c.phone))) << c.type;
        // Without a kind line the phone line sits 30 below the prompt line.
        if (!c.kind_line)
            EXPECT_EQ(pane.phone_label()->y(), 110 + 30);
        // The four buttons share one width.
        EXPECT_EQ(pane.editname_btn()->width(), pane.logout_btn()->width());
        EXPECT_EQ(pane.logout_btn()->height(), 25);
    }
}

TEST_F(AccountPanes, NamesAvatarsAndLogout)
{
    profile(3, QStringLiteral("13812345678"), QString(300, QLatin1Char('W')));
    wm_SettingsAccountViewController pane;
    pane.resize(600, 380);
    pane.view_did_load();
    // 300 wide letters would outgrow the pane; the label stops at 250.
    EXPECT_EQ(pane.name_label()->width(), 250);

    // 129 characters are over the limit of 128 and are cut to 127, not to 128; exactly 128 stay
    // whole.
    pane.input_text_view_controller(nullptr, QString(129, QLatin1Char('a')));
    EXPECT_EQ(wm_UserMgr::shared_mgr()->name().size(), 127);
    pane.input_text_view_controller(nullptr, QString(128, QLatin1Char('b')));
    EXPECT_EQ(wm_UserMgr::shared_mgr()->name().size(), 128);
    // An empty name is ignored, so the 128 characters saved before remain.
    pane.input_text_view_controller(nullptr, QString());
    EXPECT_EQ(wm_UserMgr::shared_mgr()->name().size(), 128);
    EXPECT_TRUE(lumra_test::wait_until([&] { return pane.name_label()->string().startsWith(QLatin1Char('b')); }));

    QImage wide(400, 300, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // The avatar is a square with the shorter edge as its side, at most 150: 400 × 300 gives 150,
    // and 100 × 80 gives 80, so a small picture isn't enlarged.
    EXPECT_EQ(wm_SettingsAccountViewController::avatar_from(wide).size(), QSize(150, 150));
    QImage small(100, 80, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(wm_SettingsAccountViewController::avatar_from(small).size(), QSize(80, 80));
    EXPECT_FALSE(pane.set_avatar_file(QStringLiteral("/nonexistent.png")));
    const QString file = m_lib->data_home() + QStringLiteral("/pic.png");
    ASSERT_TRUE(wide.save(file));
    EXPECT_TRUE(pane.set_avatar_file(file));

    // Nothing waiting to be sent: the sign-out goes at once, clearing data.
    QList<QVariantMap> seen;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(&owner, QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION"),
                                                         [&seen](const wm_Notification &n) { seen << n.user_info; });
    pane.logout();
    // Read without waiting: with nothing to send, logout posts the notification before it returns.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].value(QStringLiteral("clean_data")).toBool());
    wm_NotificationCenter::shared_center()->remove_observer(&owner);
}

TEST_F(AccountPanes, PreferencesWindowInBothThemes)
{
    wm_account_install();
    profile(3, QStringLiteral("13812345678"));
    // An empty lock password means none is set, which the checks at the start of the loop expect.
    wm_UserMgr::shared_mgr()->save_lock_password(QString());
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        // Lets the theme change be handled before the window is built.
        lumra_test::drain_events();
        auto *w = new wm_SettingsViewController;
        w->resize(720, 380);
        w->show();
        ASSERT_TRUE(w->pane(QStringLiteral("acc")));
        ASSERT_TRUE(w->pane(QStringLiteral("pri")));
        w->select(QStringLiteral("acc"));
        shot(w, QStringLiteral("account_pane_") + theme);
        w->select(QStringLiteral("pri"));
        auto *pri = qobject_cast<wm_SettingsPrivacyViewController *>(w->pane(QStringLiteral("pri")));
        EXPECT_FALSE(pri->forgot_button()->isVisible());
        EXPECT_EQ(pri->state_label()->string(), wm_localized(QStringLiteral("notset")));
        wm_UserMgr::shared_mgr()->save_lock_password(QStringLiteral("abc1"));
        // The open pane follows the saved password by itself, without being selected again.
        EXPECT_TRUE(lumra_test::wait_until([pri] { return pri->forgot_button()->isVisible(); }));
        // Eight dots for a password of four characters, so its length isn't given away.
        EXPECT_EQ(pri->state_label()->string(), QString(8, QChar(0x2022)));
        shot(w, QStringLiteral("privacy_pane_") + theme);
        // Cleared again so that the second theme also starts from notset.
        wm_UserMgr::shared_mgr()->save_lock_password(QString());
        delete w;
        wm_InputUnlockPasswordViewController unlock;
        unlock.show();
        shot(&unlock, QStringLiteral("unlock_") + theme);
    }
    // The theme is shared, and dark would otherwise carry over into later tests.
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
}
