/*
 * Checks the sign-in screen by calling its methods directly and reading back its controls, with no
 * server running: which choices show, where they sit, and what a panel or a failure does to them.
 * The stored login_type decides whether a last-used line appears. The final test covers a change
 * of user, where the old user's unsent sheets have to be copied to a file before the library is
 * emptied for the new one.
 */
#include "account_fixture.h"

#include "account/wm_account_kit.h"
#include "account/wm_login_logo_view.h"
#include "account/wm_login_view.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "sync/wm_user_mgr.h"

#include <QDir>
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"

using namespace account_test;

class SignInScreen : public AccountTest
{
};

TEST_F(SignInScreen, LastUsedLineOnlyForKnownMethods)
{
    const struct
    {
        const char *stored;
        bool line;
    } cases[] = {{"", false}, {"0", false}, {"1", true}, {"3", true}, {"4", true}, {"5", false}, {"x", false}};
    // A new view per value, made after the save, so the line reflects what is stored at that
    // moment. The values 1, 3 and 4 give a line; empty, out-of-range or non-numeric ones give
    // none.
    for (const auto &c : cases) {
        wm_DBInfo::shared_db()->save_info(QString::fromLatin1(c.stored), QStringLiteral("login_type"));
        wm_LoginView view;
        view.resize(900, 640);
        EXPECT_EQ(view.last_login_type() != nullptr, c.line) << c.stored;
    }
}

TEST_F(SignInScreen, LayoutFollowsTheWindow)
{
    wm_DBInfo::shared_db()->save_info(QStringLiteral("3"), QStringLiteral("login_type"));
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.place_controls();
    // top = max(20, round((640 − 291)/2 − 10)) = 165
    EXPECT_EQ(view.logo_view()->geometry(), QRect(390, 165, 120, 120));
    // Centred: (900 − 300)/2 = 300. The logo ends at 165 + 120 = 285 and the first button follows
    // 45 lower; the next ones leave gaps of 22: 330 + 46 + 22 = 398, then 398 + 46 + 22 = 466.
    EXPECT_EQ(view.wechat_btn()->geometry(), QRect(300, 330, 300, 46));
    EXPECT_EQ(view.apple_btn()->geometry(), QRect(300, 398, 300, 46));
    EXPECT_EQ(view.email_btn()->y(), 466);
    EXPECT_EQ(view.last_login_type()->y(), 466 + 30 + 22);
    shot(&view, QStringLiteral("sign_in_choices"));
    // A small window keeps the logo 20 from the top.
    view.resize(600, 300);
    // (300 − 291)/2 − 10 is negative, so the minimum of 20 applies.
    view.place_controls();
    EXPECT_EQ(view.logo_view()->y(), 20);
    // The logo runs through its frames.
    view.logo_view()->set_frame(20);
    EXPECT_EQ(view.logo_view()->frame(), 20);
}

TEST_F(SignInScreen, DeletedPanelBlocksTheChoicesUntilOk)
{
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.show_delete_succ_view();
    EXPECT_TRUE(view.delete_view_showing());
    shot(&view, QStringLiteral("sign_in_deleted_panel"));
    view.email_login();
    EXPECT_EQ(view.email_view(), nullptr);
    view.wechat_login();
    // The QR panel stays faded out, as the call is ignored while the deleted panel shows.
    EXPECT_LT(wm_account::alpha(view.qr_view()), 0.5);
    // The privacy line stays visible below the panel.
    EXPECT_LE(view.delete_view()->geometry().bottom(), view.height() - 10);
    view.delete_btn()->click();
    EXPECT_FALSE(view.delete_view_showing());
    view.email_login();
    // The same call that did nothing above now makes the e-mail view.
    EXPECT_NE(view.email_view(), nullptr);
}

TEST_F(SignInScreen, FailuresAlertAndBringTheChoicesBack)
{
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.email_login();
    ASSERT_TRUE(view.email_view());
    // The flag picks the alert: false gives auth_err, true gives device_over.
    view.login_failed(false);
    EXPECT_TRUE(find_alert(QStringLiteral("auth_err")));
    EXPECT_GT(wm_account::alpha(view.wechat_btn()), 0.99);
    close_alerts();
    view.login_failed(true);
    EXPECT_TRUE(find_alert(QStringLiteral("device_over")));
}

TEST_F(SignInScreen, AnotherUserKeepsACopyOfUnsentWorkFirst)
{
    // Makes user-a the current user, against whom the ids passed below count as the same or
    // another user.
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("t1"), QStringLiteral("user-a"));
    wm_LoginView view;
    // Nothing unsent: no copy.
    EXPECT_TRUE(wm_account::keep_library_copy(QStringLiteral("user-b")).isEmpty());
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(
        QStringLiteral("inbox"), 0, QStringLiteral("# Unsent"), false, 0, 0);
    ASSERT_FALSE(guid.isEmpty());
    // The same user again: no copy either.
    EXPECT_TRUE(wm_account::keep_library_copy(QStringLiteral("user-a")).isEmpty());

    // Here the order matters: the copy has to be made before the library is emptied, or the unsent
    // sheet would be lost.
    view.login_succ(QStringLiteral("t2"), QStringLiteral("user-b"));
    // The copy carries the old user's id in its name, and the pattern also matches a -wal file
    // beside it.
    QStringList kept = QDir(m_lib->lumra_folder()).entryList({QStringLiteral("lumra.data.kept-user-a-*")});
    // The copy, with its write-ahead log when the library has one.
    kept.removeIf([](const QString &name) { return name.endsWith(QStringLiteral("-wal")); });
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    EXPECT_EQ(wm_UserMgr::shared_mgr()->user_id(), QStringLiteral("user-b"));
    EXPECT_FALSE(wm_DBSync::shared_db()->get_unsynced_new_sheets().has_value()); // the library was emptied
}
