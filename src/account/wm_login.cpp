/*
 * Holds what the sign-in providers share. wm_Login passes results and progress to a delegate and
 * keeps a flag that is set while a sign-in runs. Reply headers are parsed into optional values,
 * from which one function per service picks the next step. The helpers in wm_web_login serve
 * sign-in pages: they compare hosts, check a certificate chain against a configured CA file, read
 * the fields of a page's form and send the callback request through the application's own network
 * layer. The field list that read_form_fields() yields has the type replay_callback() takes.
 */
#include "account/wm_login.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_web_engine_log_filter.h"
#include "sync/wm_network.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

// ---- wm_Login ----------------------------------------------------------------------------

wm_Login::wm_Login(wm_LoginViewControllerDelegate *delegate, QObject *parent) : wm_LoginProvider(parent)
{
    // The methods below fetch the delegate anew on each call and do nothing further when there is
    // none.
    m_action_delegate.set(delegate);
}

void wm_Login::login()
{
    // Set before do_login(), which may finish within the call; setting it afterwards would leave
    // the flag on after the end.
    m_doing_login = true;
    do_login();
}

void wm_Login::login_succ(const QString &token, const QString &user_id)
{
    // Cleared before the delegate hears of it, so a new login started from inside the callback
    // keeps its flag. The two other outcomes follow the same order.
    m_doing_login = false;
    if (auto *d = m_action_delegate.get())
        d->login_succ(token, user_id);
}

void wm_Login::login_failed(bool device_over)
{
    m_doing_login = false;
    if (auto *d = m_action_delegate.get())
        d->login_failed(device_over);
}

void wm_Login::login_cancelled()
{
    m_doing_login = false;
    if (auto *d = m_action_delegate.get())
        d->login_cancelled();
}

// This and the other progress calls leave m_doing_login as it is: only an outcome ends the
// sign-in.
void wm_Login::begin_loading_qrcode()
{
    if (auto *d = m_action_delegate.get())
        d->begin_loading_qrcode();
}

void wm_Login::show_qrcode(const QImage &image)
{
    if (auto *d = m_action_delegate.get())
        d->show_qrcode(image);
}

void wm_Login::begin_loading()
{
    if (auto *d = m_action_delegate.get())
        d->begin_loading();
}

void wm_Login::end_loading()
{
    if (auto *d = m_action_delegate.get())
        d->end_loading();
}

// ---- reply headers -------------------------------------------------------------------------

wm_LoginReplyHeaders wm_LoginReplyHeaders::from(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    wm_LoginReplyHeaders h;
    for (const auto &[name, value] : headers) {
        // HTTP header names ignore case, so they are compared in lower case. A header that is
        // missing leaves its field unset, which differs from present but empty; of duplicates the
        // last one wins.
        const QByteArray n = name.toLower();
        const QString v = QString::fromLatin1(value).trimmed();
        if (n == "header-access-token")
            h.token = v;
        else if (n == "userid")
            h.user_id = v;
        else if (n == "apple-error")
            h.apple_error = v;
        else if (n == "device-over")
            h.device_over = v;
    }
    return h;
}

bool wm_LoginReplyHeaders::no_token() const
{
    // The literal text "null", in upper or lower case, counts as no token, just like a missing or
    // empty header.
    return !token || token->isEmpty() || token->compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0;
}

wm_AppleReply apple_reply_action(const wm_LoginReplyHeaders &h)
{
    // The order matters: an error header cancels even if it is empty or a token came along, and
    // the device limit also outranks a token. A reply with none of these is a page still to be
    // shown.
    if (h.apple_error)
        return wm_AppleReply::cancel;
    if (h.device_limit())
        return wm_AppleReply::device_over;
    if (h.no_token())
        return wm_AppleReply::show_page;
    return wm_AppleReply::success;
}

wm_WeixinReply weixin_reply_action(const wm_LoginReplyHeaders &h)
{
    // Here the token is tested first, unlike in apple_reply_action(): a reply with both a token
    // and the device limit is a success here and device_over there.
    if (!h.no_token())
        return wm_WeixinReply::success;
    return h.device_limit() ? wm_WeixinReply::device_over : wm_WeixinReply::failed;
}

// ---- hosts, certificates, replays -----------------------------------------------------------------

namespace wm_web_login {

QString authority(const QUrl &url)
{
    QString host = url.host().toLower();
    // QUrl gives an IPv6 host without its brackets; they are put back so that the colon before the
    // port stays distinct.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    // A missing port becomes 443, so a URL that spells out the default port equals one that does
    // not.
    return QStringLiteral("%1:%2").arg(host).arg(url.port(443));
}

// Compares host and port as a whole: a subdomain does not match, and a domain given with its own
// port matches on that port only.
bool on_host(const QUrl &url, const QString &domain)
{
    return url.scheme() == QStringLiteral("https") &&
           authority(url) == authority(QUrl(QStringLiteral("https://") + domain));
}

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr to_x509(const QSslCertificate &cert)
{
    const QByteArray der = cert.toDer();
    // d2i_X509 moves the pointer it is given, so it gets a copy; der must stay alive during the
    // call. Data that cannot be parsed gives null, which the callers test.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())), &X509_free);
}

} // namespace

bool chain_verifies_with_server_ca(const QList<QSslCertificate> &chain, const QString &host)
{
    // With the variable unset no chain passes. The system's own roots are not added to the store,
    // so the file alone decides what is trusted.
    const QString file = qEnvironmentVariable("LUMRA_SERVER_CA");
    if (file.isEmpty() || chain.isEmpty() || host.isEmpty())
        return false;
    const QList<QSslCertificate> cas = QSslCertificate::fromPath(file, QSsl::Pem);
    if (cas.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    for (const QSslCertificate &ca : cas)
        if (X509Ptr x = to_x509(ca))
            X509_STORE_add_cert(store.get(), x.get());
    // The first certificate is taken as the server's own; those after it only help to build the
    // path and are not trusted by themselves.
    X509Ptr leaf = to_x509(chain.first());
    if (!leaf)
        return false;
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> rest(
        sk_X509_new_null(), [](STACK_OF(X509) *s) { sk_X509_pop_free(s, X509_free); });
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (X509Ptr x = to_x509(chain.at(i)))
            sk_X509_push(rest.get(), x.release());
    // Declared last so that it is destroyed first: the context uses the store, leaf and stack
    // without owning them.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), rest.get()) != 1)
        return false;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    const QByteArray name = host.toLatin1();
    // Certificates list IP addresses apart from DNS names, so an address needs the other setter to
    // be matched.
    const bool named = QHostAddress(host).isNull() ? X509_VERIFY_PARAM_set1_host(param, name.constData(), 0) == 1
                                                   : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
    // If the name could not be set, the check would pass a chain issued for another host.
    // X509_verify_cert can also return negative values, hence the comparison with 1.
    return named && X509_verify_cert(ctx.get()) == 1;
}

void replay_callback(const QUrl &url, const std::optional<QList<QPair<QString, QString>>> &post_fields,
                     QObject *context, std::function<void(const wm_NetReply &)> done)
{
    wm_NetRequest request;
    request.url = url;
    request.timeout_ms = 60 * 1000;
    request.max_reply_bytes = 1024 * 1024;
    // An empty list still makes a POST; only nullopt leaves the request's default method.
    if (post_fields) {
        request.method = "POST";
        QByteArray body;
        for (const auto &[name, value] : *post_fields) {
            if (!body.isEmpty())
                body += '&';
            // Both parts are encoded, so separators inside a value cannot split it: the name "a b"
            // with the value "1&2" becomes a%20b=1%262.
            body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        request.body = body;
        request.add_header("Content-Type", "application/x-www-form-urlencoded");
    }
    QPointer<QObject> guard(context);
    wm_Network::shared_network()->send(std::move(request), [guard, done = std::move(done)](const wm_NetReply &reply) {
        // The guard is tested on the main thread at delivery. If context is gone, or was null from
        // the start, done is not called.
        wm_Dispatch::main_async([guard, done, reply] {
            if (guard && done)
                done(reply);
        });
    });
}

void read_form_fields(wm_WebView *page, const QUrl &url,
                      std::function<void(const std::optional<QList<QPair<QString, QString>>> &)> done)
{
    // The form whose action is the callback (resolved as the browser
    // resolves it), its fields as FormData collects them.
    const QString target = QString::fromUtf8(
        QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact));
    // The URL enters the script as a JSON array literal whose element 0 is read, so quotes in it
    // are already escaped. The first matching form is used, and file entries are left out.
    const QString script = QStringLiteral(
                               "(function(){var t=%1[0];for(var i=0;i<document.forms.length;i++){"
                               "var f=document.forms[i];if(new URL(f.action,location.href).href!==t)continue;"
                               "var out=[];new FormData(f).forEach(function(v,k){if(typeof v==='string')out.push([k,v]);});"
                               "return JSON.stringify(out);}return null;})()")
                               .arg(target);
    page->run_script(script, [done](const QVariant &result) {
        // The script's null, meaning no matching form, arrives as a non-string and becomes
        // nullopt. A form without fields gives an empty list instead.
        if (result.typeId() != QMetaType::QString) {
            done(std::nullopt);
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(result.toString().toUtf8());
        if (!doc.isArray()) {
            done(std::nullopt);
            return;
        }
        QList<QPair<QString, QString>> fields;
        for (const QJsonValue &pair : doc.array()) {
            const QJsonArray kv = pair.toArray();
            if (kv.size() == 2)
                fields.append({kv.at(0).toString(), kv.at(1).toString()});
        }
        done(fields);
    });
}

wm_WebPageSpec page_spec(decltype(wm_WebPageSpec::decide) decide)
{
    wm_WebPageSpec spec;
    spec.decide = std::move(decide);
    spec.certificate_error = [](const QUrl &url, const QList<QSslCertificate> &chain, bool overridable) {
        // An error the engine does not let anyone override is refused without looking at the
        // chain.
        const bool verified = overridable && chain_verifies_with_server_ca(chain, url.host());
        // The engine has already reported its own failure on standard error;
        // the terminal shows it only when the chain is refused here too.
        wm_WebEngineLogFilter::report(url.host(), verified);
        return verified;
    };
    return spec;
}

} // namespace wm_web_login
