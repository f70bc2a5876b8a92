/*
 * Gives the server tests a blocking HTTPS client and a fixture that runs a server for each test.
 * The request methods of Client build a body where one is needed and pass it to send, which waits
 * for the reply and unpacks its JSON envelope into a Reply. The fixture starts the server first,
 * because the client needs its port and CA file. Helpers for accounts and mailed codes go round
 * the HTTP interface, straight to the server's thread or its outbox folder.
 */
#include "server_client.h"

#include "srv_accounts.h"
#include "srv_codec.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>
#include <QUuid>

namespace server_test {

// Keys are written unencoded, so they must be plain form-safe names. {"a", "x y&z"} and {"b",
// "1/2"} become "a=x%20y%26z&b=1/2".
QByteArray form_body(const Fields &fields)
{
    QByteArray body;
    for (const auto &[key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += key.toUtf8() + '=' + QUrl::toPercentEncoding(value, "=/:?");
    }
    return body;
}

Client::Client(quint16 port, const QString &ca_file) : m_port(port)
{
    m_tls = QSslConfiguration::defaultConfiguration();
    // This replaces the default list, so certificates from the system's CAs are not accepted
    // either.
    m_tls.setCaCertificates(QSslCertificate::fromPath(ca_file));
}

Reply Client::send(const QByteArray &verb, const QString &path, const QByteArray &body,
                   const QByteArray &content_type, const QString &token)
{
    // The path goes in last, so percent sequences inside it are not taken for placeholders.
    QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path)));
    req.setSslConfiguration(m_tls);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A stalled transfer is aborted, which also emits finished and so releases the event loop
    // below.
    req.setTransferTimeout(20000);
    req.setRawHeader("ver", "2");
    if (!content_type.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // HEAD through head(): as a custom verb Qt would wait for a body.
    QNetworkReply *reply = verb == "HEAD" ? m_nam.head(req) : m_nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that is already finished would not signal again, and the loop would never quit.
    if (!reply->isFinished())
        loop.exec();

    Reply r;
    r.http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    // Qt reports statuses such as 401 as errors too. The text is kept only when no status arrived,
    // so a 401 leaves error empty.
    if (reply->error() != QNetworkReply::NoError && r.http == 0)
        r.error = reply->errorString();
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    // For any other body, such as a file or a bare array, code stays 0 and only body holds the
    // content.
    if (doc.isObject()) {
        r.json = doc.object();
        r.code = r.json.value(QLatin1String("code")).toInt();
        r.msg = r.json.value(QLatin1String("msg")).toString();
        r.data = r.json.value(QLatin1String("data"));
    }
    reply->deleteLater();
    return r;
}

Reply Client::get(const QString &path, const QString &token)
{
    return send("GET", path, {}, {}, token);
}

Reply Client::head(const QString &path, const QString &token)
{
    return send("HEAD", path, {}, {}, token);
}

Reply Client::post_form(const QString &path, const Fields &fields, const QString &token)
{
    return send("POST", path, form_body(fields), "application/x-www-form-urlencoded", token);
}

Reply Client::post_raw(const QString &path, const QByteArray &body, const QString &token,
                       const QByteArray &content_type)
{
    return send("POST", path, body, content_type, token);
}

Reply Client::post_multipart(const QString &path, const Fields &texts, const QString &file_name,
                             const QByteArray &file, const QString &token)
{
    // As the client writes it: names and file names without quotes.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    // Each part opens with "--" and the boundary, and an empty line separates its headers from the
    // value.
    for (const auto &[key, value] : texts)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + key.toUtf8() + "\r\n\r\n" +
                value.toUtf8() + "\r\n";
    // file_name serves as the field name of the part, while the filename sent is the boundary plus
    // ".jpg". An empty file_name leaves the part out.
    if (!file_name.isEmpty())
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + file_name.toUtf8() +
                "; filename=" + boundary + ".jpg\r\nContent-Type: image/jpeg\r\n\r\n" + file + "\r\n";
    body += "--" + boundary + "--\r\n";
    return send("POST", path, body, "multipart/form-data; boundary=" + boundary, token);
}

void ServerTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    srv_Config config;
    config.port = 0;
    config.data_dir = m_dir.filePath(QStringLiteral("server"));
    config.hash_iterations = 1000; // fast sign-ins; the rounds are stored with each hash
    // Overrides must come before the server is constructed, since it receives the config there.
    adjust(config);
    m_server = std::make_unique<srv_ServerThread>(config);
    QString error;
    ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
    m_client = std::make_unique<Client>(m_server->port(), m_server->ca_file());
}

void ServerTest::TearDown()
{
    // The client goes first, so its connections are dropped while the server still exists.
    m_client.reset();
    m_server.reset();
}

Account ServerTest::account(const QString &email, const QString &password)
{
    Account a;
    a.email = email;
    // The lambda writes to the local a by reference, so run must not return before it is done. One
    // transaction covers both the account and its token.
    on_server([&](srv_Server &s) {
        srv_Db &db = s.context().db;
        db.begin();
        a.id = s.accounts().create_email_account(email, password);
        a.token = s.accounts().issue_token(a.id);
        db.commit();
    });
    return a;
}

QString ServerTest::last_code(const QString &address) const
{
    QDir outbox(m_server->outbox());
    const QStringList files = outbox.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // Walks from the last name back, so the newest mail to this address wins and mails to others
    // are skipped.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        QFile f(outbox.filePath(files.at(i)));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        if (!text.contains(QStringLiteral("To: %1\n").arg(address)))
            continue;
        const qsizetype at = text.indexOf(QStringLiteral("Code: "));
        // Skips the six characters of "Code: " and keeps the rest of that line.
        return text.mid(at + 6).section(u'\n', 0, 0);
    }
    return {};
}

QString ServerTest::container(const QString &text, const QString &user_id)
{
    return srv_Codec::make_container(text, user_id);
}

} // namespace server_test
