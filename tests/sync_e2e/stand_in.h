#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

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
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString ca_file() const { return m_data + QStringLiteral("/ca.pem"); }
    // Adds an account (and seeded sheets) without the network.
    bool seed(const QString &email, const QString &password, int sheets = 0, int folders = 0, int size = 2048);

private:
    QString m_data;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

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
