// The account web site of the stand-in: small HTML pages a browser opens.
#include "srv_accounts.h"

#include <QString>

namespace {

// Text that reaches a page from a variable goes through here first, so characters such as "<" and
// "&" show as text instead of becoming markup.
QString escape(const QString &text)
{
    return text.toHtmlEscaped();
}

srv_Reply page(const QString &title, const QString &body, int status = 200)
{
    return srv_html_page(title, body, status);
}

// Only intro and button are escaped here. message goes in as ready HTML, so a caller must escape
// its variable part first, and action must be a plain path. The four texts are passed to one arg
// call, which fills them in a single pass, so a "%1" inside one of them is not taken for a
// placeholder.
QString form(const QString &action, const QString &intro, const QString &button, const QString &message)
{
    return QStringLiteral("<p>%1</p>%2<form method=\"post\" action=\"%3\">"
                          "<label>E-mail<input name=\"email\" type=\"email\" autocomplete=\"username\"></label>"
                          "<label>Account password<input name=\"password\" type=\"password\" "
                          "autocomplete=\"current-password\"></label><button type=\"submit\">%4</button></form>")
        .arg(escape(intro), message, action, escape(button));
}

} // namespace

srv_Reply srv_Accounts::web_privacy(srv_Request &)
{
    return page(QStringLiteral("Privacy"),
                QStringLiteral("<p>This server keeps your account (e-mail address, a salted hash of your password, "
                               "your name, avatar and mobile number), your library and the AI requests you "
                               "make. Nothing is shared with anybody. Deleting your account deletes all of it.</p>"));
}

// The address is trimmed and lower-cased before any use, so the lock-out, the failure count and
// the lookup all see the same spelling. The lock-out comes first: while it lasts, even the right
// password gets nothing.
QString srv_Accounts::web_credentials(srv_Request &r, QString *error)
{
    const QString email = r.opt_text(QStringLiteral("email")).trimmed().toLower();
    const QString password = r.opt_text(QStringLiteral("password"));
    if (locked_out(email)) {
        *error = QStringLiteral("Too many failed sign-ins; try again in 15 minutes.");
        return QString();
    }
    srv_Stmt st(m_ctx.db.handle(), "SELECT id, pass FROM users WHERE email = ?");
    st.bind(1, email);
    // The order matters: st.text(1) may be read only after st.next() has found a row. An empty
    // address, an unknown one and a wrong password all end here with one message, so the page does
    // not tell which it was.
    if (email.isEmpty() || !st.next() || !verify_password(password, st.text(1))) {
        count_failure(email);
        *error = QStringLiteral("The e-mail address or the password is wrong.");
        return QString();
    }
    // A successful sign-in wipes the earlier failures of the address, so the count starts again
    // from zero.
    m_ctx.db.run("DELETE FROM login_failures WHERE address = ?", {email});
    return st.text(0);
}

srv_Reply srv_Accounts::web_account(srv_Request &r)
{
    const QString title = QStringLiteral("Your devices");
    const QString intro = QStringLiteral("Sign out every device signed in to your account, so you can sign in on "
                                         "this one.");
    // Any method but POST just shows the empty form, so opening the page changes nothing.
    if (r.method != QHttpServerRequest::Method::Post)
        return page(title, form(QStringLiteral("/account"), intro, QStringLiteral("Sign out all devices"), QString()));
    QString error;
    const QString id = web_credentials(r, &error);
    // An empty id means the credentials failed; the same form comes back with the escaped error
    // and status 403.
    if (id.isEmpty())
        return page(title, form(QStringLiteral("/account"), intro, QStringLiteral("Sign out all devices"),
                                QStringLiteral("<p class=\"err\">%1</p>").arg(escape(error))),
                    403);
    // Counted before the delete, since afterwards there would be nothing left to report.
    const qint64 ended = m_ctx.db.query_int("SELECT count(*) FROM tokens WHERE user_id = ?", {id});
    m_ctx.db.run("DELETE FROM tokens WHERE user_id = ?", {id});
    m_ctx.log(QStringLiteral("web: %1 sessions of %2 signed out").arg(ended).arg(id));
    return page(title, QStringLiteral("<p class=\"ok\">%1 device(s) signed out. You can sign in again now.</p>")
                           .arg(ended));
}

srv_Reply srv_Accounts::web_reset_folder_password(srv_Request &r)
{
    const QString title = QStringLiteral("Reset the folder password");
    const QString intro = QStringLiteral("Removes the password of your locked folders. Your folders stay locked; "
                                         "set a new folder password in the application.");
    if (r.method != QHttpServerRequest::Method::Post)
        return page(title, form(QStringLiteral("/reset-folder-password"), intro, QStringLiteral("Reset"), QString()));
    QString error;
    const QString id = web_credentials(r, &error);
    if (id.isEmpty())
        return page(title, form(QStringLiteral("/reset-folder-password"), intro, QStringLiteral("Reset"),
                                QStringLiteral("<p class=\"err\">%1</p>").arg(escape(error))),
                    403);
    // Only the stored password is cleared. No folder is touched, which is why the form says they
    // stay locked.
    m_ctx.db.run("UPDATE users SET dir_password = '' WHERE id = ?", {id});
    return page(title, QStringLiteral("<p class=\"ok\">The folder password is removed.</p>"));
}
