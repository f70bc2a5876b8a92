#pragma once

#include "srv_context.h"
#include "srv_http.h"

class srv_Accounts;

// The outside parties of the two web sign-ins, played by the stand-in, and
// the API host's callbacks that turn their answers into a session.
//
// Apple-like: "/auth/authorize" shows an e-mail field; "Continue" answers
// with a page that form-posts a one-time "code", an "id_token" and the
// "state" to the redirect address, "Cancel" posts "error" there instead.
// "/api/v1/login/web/apple" exchanges them for a session (login type 2).
//
// WeChat-like: "/connect/qrconnect" shows the QR image of a pending login
// ("/connect/qrcode/<uuid>", a PNG of the confirmation address) and polls
// "/connect/state"; "/connect/confirm" is what scanning does on the phone
// (a form; its POST with "uuid" and "name" confirms as that WeChat name).
// Once confirmed the page goes to the redirect address with a one-time
// "code", which "/api/v1/login/weixin/callback" exchanges (login type 1; a
// new name makes an account).
//
// The callbacks answer with headers only the client reads: the token in
// "Header-Access-Token", the account in "UserId", "device-over: 1" when the
// account is at its session limit, "apple-error" when Apple reported one.
// Redirect addresses must be the stand-in's own callbacks on loopback;
// identifiers, names and pending logins are bounded.
class srv_WebLogin
{
  public:
    srv_WebLogin(srv_Context &ctx, srv_Accounts &accounts);

    void add_routes(srv_Router &router);

  private:
    srv_Reply apple_authorize(srv_Request &r);
    srv_Reply apple_callback(srv_Request &r);
    srv_Reply qr_connect(srv_Request &r);
    srv_Reply qr_image(srv_Request &r);
    srv_Reply qr_state(srv_Request &r);
    srv_Reply qr_confirm(srv_Request &r);
    srv_Reply wechat_callback(srv_Request &r);

    // Drops expired pending logins; false when too many are still pending.
    bool make_room();
    // The session headers for user_id (or the session-limit answer).
    srv_Reply session(const QString &user_id, srv_Reply reply);

    srv_Context &m_ctx;
    srv_Accounts &m_accounts;
};
