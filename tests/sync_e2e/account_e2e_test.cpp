// End to end: a new user registers through the e-mail sign-in view with the
// code the stand-in wrote, signs out and in again, and finds the library of
// one data folder on another (one process per data folder).
#include "stand_in.h"

#include "account/wm_account_kit.h"
#include "account/wm_login_email_view.h"
#include "account/wm_login_view.h"
#include "account/wm_secure_textfield_cell.h"
#include "lumra_test.h"
#include "no_server.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace e2e;
using lumra_test::wait_until;

namespace {

// Goes through the .txt files of the server's outbox from the last name to the first and takes the
// digits after "Code: " from the first mail to this address. An empty result means no such mail,
// or no code in it, which lets the test poll this function until the server has written one.
QString last_code(const QString &server_data, const QString &address)
{
    QDir outbox(server_data + QStringLiteral("/outbox"));
    const QStringList files = outbox.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QFile f(outbox.filePath(*it));
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            if (text.contains(QStringLiteral("To: ") + address + '\n'))
                return QRegularExpression(QStringLiteral("Code: (\\d+)")).match(text).captured(1);
        }
    }
    return QString();
}

// QLineEdit emits textEdited only for a user's input, not for setText, so the signal is sent by
// hand for whatever listens to it.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}

} // namespace

// The first half drives the real sign-in widgets inside this process; the second half uses two
// driver processes with separate data folders, so the text can reach the second only through the
// server.
TEST(AccountE2E, RegisterSignOutSignInAndFindTheLibraryElsewhere)
{
    QTemporaryDir root;
    const QString server_data = root.path() + QStringLiteral("/server");
    QDir().mkpath(server_data);
    StandIn server(server_data);
    ASSERT_TRUE(server.start());
    // The address is complete only once start() has read the port, so both variables are set after
    // it.
    qputenv("LUMRA_SERVER", server.host().toUtf8());
    qputenv("LUMRA_SERVER_CA", server.ca_file().toUtf8());
    lumra_test::TempLibrary lib;
    wm_UserMgr::shared_mgr()->reload();
    wm_account::set_duration_scale(0);

    // Register here, as a new user does on the sign-in screen.
    const QString email = QStringLiteral("newcomer@example.org");
    const QString password = QStringLiteral("Fresh2Start");
    {
        wm_LoginView screen;
        screen.resize(900, 640);
        screen.show();
        screen.email_login();
        lumra_test::drain_events();
        wm_LoginEmailView *v = screen.email_view();
        ASSERT_TRUE(v);
        type(v->email_field(), email);
        v->login_btn_click();
        // Waits for both conditions, since the next click belongs to a view that has finished
        // loading.
        ASSERT_TRUE(wait_until([v] { return v->have_check_email() && !v->loading(); }, 30000));
        v->code_btn_click();
        // Another process writes the mail, so its file is polled for instead of being expected
        // right after the click.
        ASSERT_TRUE(wait_until([&] { return !last_code(server_data, email).isEmpty(); }, 30000));
        type(v->code_field(), last_code(server_data, email));
        v->login_btn_click();
        ASSERT_TRUE(wait_until([v] { return v->commit_btn() != nullptr; }, 30000));
        type(v->new_password_field(), password);
        type(v->verification_password_field(), password);
        v->commit_btn_click();
        ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->signed_in(); }, 30000));
    }
    const QString user_id = wm_UserMgr::shared_mgr()->user_id();
    EXPECT_FALSE(user_id.isEmpty());
    wm_UserMgr::shared_mgr()->sign_out(false);
    wm_account::set_duration_scale(1);

    // Sign in on one data folder, write, sync; a second folder finds it.
    const QString a_home = root.path() + QStringLiteral("/a"), b_home = root.path() + QStringLiteral("/b");
    QDir().mkpath(a_home);
    QDir().mkpath(b_home);
    Client a(a_home, server);
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(a.signin(email, password));
    const QString folder = a.new_folder(QStringLiteral("Notes"));
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_FALSE(a.new_sheet(folder, QStringLiteral("# Hello from A")).isEmpty());
    EXPECT_EQ(a.sync(), 0);

    Client b(b_home, server);
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(b.signin(email, password));
    EXPECT_EQ(b.sync(), 0);
    EXPECT_TRUE(b.contents().values().contains(QStringLiteral("# Hello from A")));
    // Both value lists come out in guid order, so equal lists mean the same texts in the same
    // order.
    EXPECT_EQ(a.contents().values(), b.contents().values());
    lumra_test::use_no_server();
    qunsetenv("LUMRA_SERVER_CA");
}
