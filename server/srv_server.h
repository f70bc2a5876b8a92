#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class QSslServer;
class srv_Accounts;
class srv_Library;
class srv_Files;
class srv_Ai;
class srv_WebLogin;
class srv_WordPress;

// The stand-in server: one TLS port on loopback serving every host role of
// the client (API host "/api/v1/…" and "/api/v2/…", the upload host's "/sheet"
// and "/file", the sheet-storage host's "/data_v2/…", the file host's
// "/file/<key>"), the outside parties of the web sign-ins (srv_WebLogin)
// and the account web site, backed by one SQLite database in its data folder.
//
// Each endpoint family registers its routes with the router; a request runs
// inside one transaction that is committed before the reply is written, so
// a reply always describes stored state and a refused or failed request
// stores nothing. Routes that need a sign-in resolve the bearer token first
// and answer HTTP 401 without one.
class srv_Server : public QObject
{
    Q_OBJECT
  public:
    explicit srv_Server(const srv_Config &config, QObject *parent = nullptr);
    ~srv_Server() override;

    // Opens the data folder and database, makes the certificate when needed
    // and starts listening; answers false with a reason.
    bool start(QString *error);
    // Opens the data folder and database only.
    bool open(QString *error);
    // Seeds the account the configuration names (see srv_Config); the data
    // folder must be open. Answers the account's id, or "" with a reason.
    QString seed(QString *error);

    quint16 port() const { return m_port; }
    QString base_url() const;
    QString ca_file() const; // empty with a certificate of the user's own
    QString outbox() const;

    void set_clock(std::function<qint64()> now_ms);
    void set_log(std::function<void(const QString &)> sink);

    srv_Context &context() { return m_ctx; }
    srv_Accounts &accounts() { return *m_accounts; }
    srv_Library &library() { return *m_library; }
    srv_Files &files() { return *m_files; }
    srv_Ai &ai() { return *m_ai; }
    srv_Router &router() { return m_router; }
    srv_WordPress &wordpress() { return *m_wordpress; }

    // Runs one request through routing, sign-in check and transaction;
    // exposed for the HTTP layer and for direct calls.
    srv_Reply dispatch(srv_Request &request);

  private:
    void create_schema();

    srv_Context m_ctx;
    srv_Router m_router;
    std::unique_ptr<srv_Accounts> m_accounts;
    std::unique_ptr<srv_Library> m_library;
    std::unique_ptr<srv_Files> m_files;
    std::unique_ptr<srv_Ai> m_ai;
    std::unique_ptr<srv_WebLogin> m_web_login;
    std::unique_ptr<srv_WordPress> m_wordpress;
    srv_HttpServer *m_http = nullptr;
    quint16 m_port = 0;
    bool m_own_cert = false;
};

// A stand-in server on a thread of its own, for tests and tools that talk to
// it over HTTPS from the same process. The clock is the real one plus an
// offset that advance_clock moves.
class srv_ServerThread
{
  public:
    explicit srv_ServerThread(const srv_Config &config);
    ~srv_ServerThread();

    bool start(QString *error);
    void stop();
    quint16 port() const { return m_port; }
    QString base_url() const;
    QString ca_file() const { return m_ca_file; }
    QString outbox() const { return m_outbox; }

    void advance_clock(qint64 ms) { m_offset += ms; }
    qint64 now_ms() const;

    // Runs fn on the server's thread and waits for it.
    void run(const std::function<void(srv_Server &)> &fn);

  private:
    srv_Config m_config;
    QThread m_thread;
    QObject *m_anchor = nullptr; // lives on m_thread: the target of calls into it
    srv_Server *m_server = nullptr;
    quint16 m_port = 0;
    QString m_ca_file;
    QString m_outbox;
    std::atomic<qint64> m_offset{0};
};
