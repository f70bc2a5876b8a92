#pragma once

#include "lumra_test.h"

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace account_test {

// lumra-server on a free loopback port with its own data folder; the client
// is pointed at it (LUMRA_SERVER, LUMRA_SERVER_CA) while the object lives.
class StandIn
{
public:
    explicit StandIn(const QStringList &extra_args = {});
    ~StandIn();

    bool running() const { return m_port != 0; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString data() const { return m_dir.path(); }
    // The newest code the stand-in wrote for an address ("" when none).
    QString last_code(const QString &address) const;
    // Adds an e-mail account without the network (the stand-in is stopped
    // and started again around it).
    bool seed(const QString &email, const QString &password);
    // Everything the server printed so far.
    QString log();

private:
    bool start();
    void stop();

    QTemporaryDir m_dir;
    QStringList m_extra;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_log;
};

// A fresh library, signed out, animations instant, the attempt throttle
// reset; delayed calls are collected rather than run.
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in over the network as the application does (token stored with
    // the user manager); answers whether it worked.
    static bool sign_in_as(const QString &email, const QString &password);
    // Fires the delayed calls collected so far.
    void fire_delayed();
    int delayed_count() const { return int(m_delayed.size()); }
    // The visible message box of that name (its message key), if any.
    static QWidget *find_alert(const QString &key);
    static void close_alerts();

    std::unique_ptr<lumra_test::TempLibrary> m_lib;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_delayed;
    double m_clock = 1000000;
};

// Renders widget to /tmp/lumra-shots/account/<name>.png and the test folder.
void shot(QWidget *widget, const QString &name);

} // namespace account_test
