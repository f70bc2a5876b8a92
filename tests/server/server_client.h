#pragma once

// A stand-in server on a free loopback port with a temporary data folder,
// and a small synchronous HTTPS client that trusts only its CA: what every
// server test starts from.

#include "srv_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace server_test {

struct Reply
{
    int http = 0;       // HTTP status; 0 for a transport failure
    QByteArray body;
    QJsonObject json;   // the body when it is a JSON object
    int code = 0;       // the envelope's "code"
    QString msg;
    QJsonValue data;
    QString error;      // transport error text
    QList<QPair<QByteArray, QByteArray>> headers;

    // The value of a header (any spelling of its name); empty when absent.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }

    QJsonArray array() const { return data.toArray(); }
    QJsonObject object() const { return data.toObject(); }
};

using Fields = QList<QPair<QString, QString>>;

// The client's form encoding: percent-encoded values, with "=" and "/" kept.
QByteArray form_body(const Fields &fields);

class Client
{
  public:
    Client(quint16 port, const QString &ca_file);

    Reply get(const QString &path, const QString &token = {});
    Reply head(const QString &path, const QString &token = {});
    Reply post_form(const QString &path, const Fields &fields, const QString &token = {});
    Reply post_raw(const QString &path, const QByteArray &body, const QString &token = {},
                   const QByteArray &content_type = "text/plain");
    Reply post_multipart(const QString &path, const Fields &texts, const QString &file_name,
                         const QByteArray &file, const QString &token = {});
    Reply send(const QByteArray &verb, const QString &path, const QByteArray &body, const QByteArray &content_type,
               const QString &token);

  private:
    quint16 m_port;
    QNetworkAccessManager m_nam;
    QSslConfiguration m_tls;
};

struct Account
{
    QString id;
    QString token;
    QString email;
};

class ServerTest : public ::testing::Test
{
  protected:
    // Limits small enough to reach in a test; everything else as shipped.
    virtual void adjust(srv_Config &config) {}

    void SetUp() override;
    void TearDown() override;

    // An account made directly (no code), signed in.
    Account account(const QString &email = QStringLiteral("writer@example.com"),
                    const QString &password = QStringLiteral("Secret123"));

    // The newest code the outbox holds for address (the text after "Code: ").
    QString last_code(const QString &address) const;

    // A content container of text for the account.
    static QString container(const QString &text, const QString &user_id);

    // Runs fn on the server's thread.
    void on_server(const std::function<void(srv_Server &)> &fn) { m_server->run(fn); }

    QTemporaryDir m_dir;
    std::unique_ptr<srv_ServerThread> m_server;
    std::unique_ptr<Client> m_client;
};

} // namespace server_test
