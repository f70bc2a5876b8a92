#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

namespace e2e {

// lumra-server on a free loopback port with a data folder of its own.
class StandIn
{
public:
    explicit StandIn(const QString &data_dir);
    ~StandIn();

    // Starts it (again: on the same port when one was used before); false
    // when it did not say it listens.
    bool start();
    // SIGKILL: no chance to finish anything.
    void kill();
    // Points this process at the server (LUMRA_SERVER, LUMRA_SERVER_CA) until
    // this object goes, which puts the former values back.
    void use_for_this_process();
    // Options added to the server's command line from the next start on.
    void set_extra_args(const QStringList &args) { m_extra_args = args; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString ca_file() const { return m_data + QStringLiteral("/ca.pem"); }
    // Adds an account (and seeded sheets) without the network.
    bool seed(const QString &email, const QString &password, int sheets = 0, int folders = 0, int size = 2048);

private:
    QString m_data;
    int m_port = 0;
    QStringList m_extra_args;
    std::optional<std::pair<QByteArray, QByteArray>> m_old_env;
    std::unique_ptr<QProcess> m_process;
};

// Signs this process in (its user manager and server caller, as the
// application does) to the server that LUMRA_SERVER names, with a seeded
// account; false when the server did not answer or refused.
bool sign_in_here(const QString &email, const QString &password);

// One headless client process over its own data folder.
class Client
{
public:
    Client(const QString &data_home, const StandIn &server, const QString &ca_file = QString());
    ~Client();

    bool ready() const { return m_ready; }
    // Sends one command line and answers its JSON reply (empty on time-out).
    QVariantMap call(const QString &command, int timeout_ms = 120000);

    bool signin(const QString &email, const QString &password);
    QString new_folder(const QString &title);
    QString new_sheet(const QString &folder, const QString &text);
    bool edit(const QString &guid, const QString &text);
    // Ticks until nothing is left to send or fetch; answers what is left.
    qint64 sync();
    QVariantList sheets();
    // guid → content of the live sheets.
    QMap<QString, QString> contents();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_ready = false;
};

} // namespace e2e
