// The stand-in's account web site: privacy page, signing out every device,
// clearing the folder password.
#include "server_client.h"

using namespace server_test;

namespace {

// Covers pages that are used without a session token: the forms carry the email and password of
// the account themselves.
class WebPagesTest : public ServerTest
{
  protected:
    // With one session allowed, the one opened by account() already fills the limit, and the next
    // login of that user must be refused.
    void adjust(srv_Config &config) override { config.max_sessions = 1; }
};

} // namespace

// The pages are fetched without a token and have to work as plain HTML forms.
TEST_F(WebPagesTest, PagesAreHtmlWithoutScripts)
{
    for (const char *path : {"/privacy", "/account", "/reset-folder-password"}) {
        const Reply r = m_client->get(QString::fromLatin1(path));
        EXPECT_EQ(200, r.http) << path;
        EXPECT_TRUE(r.body.startsWith("<!DOCTYPE html>")) << path;
        EXPECT_FALSE(r.body.contains("<script")) << path;
    }
}

// Someone who is over the limit has no token to sign out with, so the page must free the place by
// email and password alone.
TEST_F(WebPagesTest, SigningOutEveryDeviceFreesTheSessionLimit)
{
    const Account a = account(QStringLiteral("ann@example.com"));
    const Reply over = m_client->post_form(QStringLiteral("/api/v1/mail/login"),
                                           {{"email", "ann@example.com"}, {"password", "Secret123"}});
    EXPECT_EQ(409, over.code);
    EXPECT_EQ(QStringLiteral("device-over"), over.msg);

    EXPECT_EQ(403, m_client->post_form(QStringLiteral("/account"), {{"email", "ann@example.com"}, {"password", "nope"}})
                       .http);
    // The attempt with the wrong password must have left the existing session alive.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).code);
    const Reply done =
        m_client->post_form(QStringLiteral("/account"), {{"email", "ann@example.com"}, {"password", "Secret123"}});
    EXPECT_EQ(200, done.http);
    // The old token is dead now, and the login that was refused with 409 above goes through with
    // the same data.
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).http);
    EXPECT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/login"),
                                   {{"email", "ann@example.com"}, {"password", "Secret123"}})
                       .code);
}

TEST_F(WebPagesTest, ResetFolderPasswordClearsIt)
{
    const Account a = account(QStringLiteral("ann@example.com"));
    // Setting the folder password goes through the API and needs the token; clearing it below
    // takes the account's email and password and not the old folder password.
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"dir_password", "abc1"}}, a.token).code);
    EXPECT_EQ(QStringLiteral("abc1"),
              m_client->get(QStringLiteral("/api/v1/user/info"), a.token).object().value("dir_password").toString());
    EXPECT_EQ(200, m_client
                       ->post_form(QStringLiteral("/reset-folder-password"),
                                   {{"email", "ann@example.com"}, {"password", "Secret123"}})
                       .http);
    // Read with the same token as before: unlike the sign-out page, this one keeps sessions alive.
    EXPECT_EQ(QString(),
              m_client->get(QStringLiteral("/api/v1/user/info"), a.token).object().value("dir_password").toString());
    // With none set, a new one needs no old digest.
    EXPECT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"dir_password", "new5"}}, a.token).code);
}
