// The lumra-server program: command line, its own certificate, a client of
// another CA refused, and nothing lost across a kill and a restart.
#include "server_client.h"

#include "srv_codec.h"
#include "srv_tls.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>

#include <csignal>

using namespace server_test;

namespace {

// Starts the program on a free port with data in folder; answers the port,
// or 0 when it did not report listening within the deadline.
quint16 start(QProcess &p, const QString &folder, const QStringList &extra = {})
{
    // Each run goes through the real binary, so command line, key handling and certificate setup
    // are exercised as a user would meet them.
    p.setProgram(QStringLiteral(LUMRA_SERVER_BIN));
    p.setArguments(QStringList{"--port", "0", "--data", folder, "--hash-iterations", "1000"} + extra);
    // Standard error stays out of the lines matched below and remains buffered, so callers can
    // still read it for their failure messages.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted(5000))
        return 0;
    static const QRegularExpression re(QStringLiteral("^listening on https://127\\.0\\.0\\.1:(\\d+)$"));
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Lines already buffered are looked for first, since waitForReadyRead returns only on new
        // data. The wait is kept at 1 ms or more because QProcess takes a negative timeout as
        // "wait forever".
        if (p.canReadLine() || p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                const auto m = re.match(line);
                if (m.hasMatch())
                    return quint16(m.captured(1).toUInt());
            }
        }
        // Tested after the output is drained, so a program that refuses to start ends the wait at
        // once instead of using up the ten seconds.
        if (p.state() != QProcess::Running)
            return 0;
    }
    return 0;
}

// Requests a code by mail, picks it out of the outbox folder and registers with it. Answers the
// session token, or an empty string when a step yields nothing. It takes the last file by name as
// the newest, so names must sort in order of writing.
QString register_account(Client &c, const QString &outbox, const QString &email)
{
    if (c.post_form(QStringLiteral("/api/v1/mail"), {{"email", email}, {"is_bind", "0"}}).code != 200)
        return {};
    QDir dir(outbox);
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile f(dir.filePath(files.last()));
    f.open(QIODevice::ReadOnly);
    // The first section drops everything up to the marker, the second cuts at the line end: "Code:
    // 123456\nBye" gives "123456".
    const QString code = QString::fromUtf8(f.readAll()).section(QStringLiteral("Code: "), 1).section(u'\n', 0, 0);
    return c.post_form(QStringLiteral("/api/v1/mail/register"),
                       {{"email", email}, {"password", "Secret123"}, {"code", code}})
        .object()
        .value(QLatin1String("token"))
        .toString();
}

} // namespace

TEST(Program, RunsOnItsOwnCertificateAndRefusesClientsOfOtherCas)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess p;
    const quint16 port = start(p, data);
    ASSERT_NE(0, port) << p.readAllStandardError().toStdString();
    const QString ca = srv_Tls::ca_file(data);
    ASSERT_TRUE(QFile::exists(ca));
    ASSERT_EQ(1, QSslCertificate::fromPath(ca).size());

    Client trusted(port, ca);
    // A 401 is a real HTTP status, so the TLS handshake against the generated CA has succeeded and
    // only the missing token is refused.
    EXPECT_EQ(401, trusted.get(QStringLiteral("/api/v1/user/info")).http);
    const QString token = register_account(trusted, data + QStringLiteral("/outbox"), QStringLiteral("p@example.com"));
    ASSERT_FALSE(token.isEmpty());
    // This folder is the data looked for again after the kill.
    ASSERT_EQ(200, trusted
                       .post_form(QStringLiteral("/api/v1/directory"), {{"local_id", "kept"}, {"name", "Kept"}},
                                  token)
                       .code);

    // A client that trusts another CA never talks to this server.
    QString error;
    ASSERT_TRUE(srv_Tls::make_identity(dir.filePath(QStringLiteral("other")), &error)) << error.toStdString();
    Client stranger(port, srv_Tls::ca_file(dir.filePath(QStringLiteral("other"))));
    const Reply refused = stranger.get(QStringLiteral("/api/v1/user/info"));
    // Status 0 together with an error text means the connection failed before any HTTP answer; a
    // mere refusal by the API would carry a status.
    EXPECT_EQ(0, refused.http);
    EXPECT_FALSE(refused.error.isEmpty());

    // Killed outright, restarted: the same CA, and what was answered is there.
    QFile ca_file(ca);
    ASSERT_TRUE(ca_file.open(QIODevice::ReadOnly));
    const QByteArray ca_bytes = ca_file.readAll();
    ::kill(pid_t(p.processId()), SIGKILL);
    // SIGKILL cannot be caught, so no shutdown code runs and whatever the restart finds was stored
    // beforehand. Waiting here keeps two processes from sharing the data folder.
    p.waitForFinished(5000);
    QProcess again;
    const quint16 port2 = start(again, data);
    ASSERT_NE(0, port2);
    QFile ca_again(ca);
    ASSERT_TRUE(ca_again.open(QIODevice::ReadOnly));
    // Equal bytes show that the restart reused the CA instead of making a new one, which clients
    // holding the old file would reject.
    EXPECT_EQ(ca_bytes, ca_again.readAll());
    Client trusted2(port2, ca);
    // The token was issued before the kill, so this also checks that sign-ins outlive the process.
    const QJsonArray folders = trusted2.get(QStringLiteral("/api/v1/alldata/directory/locked"), token).array();
    // The folder "kept" plus three not created here; the seeding test has the same surplus, 4 + 3
    // = 7.
    EXPECT_EQ(4, folders.size());

    // SIGTERM ends it cleanly.
    again.terminate();
    ASSERT_TRUE(again.waitForFinished(5000));
    // A process that dies of an unhandled signal is reported as CrashExit, so NormalExit with code
    // 0 shows that SIGTERM was handled.
    EXPECT_EQ(QProcess::NormalExit, again.exitStatus());
    EXPECT_EQ(0, again.exitCode());
}

TEST(Program, RefusesBadCommandLines)
{
    // A port above 65535, an unknown option, --cert alone, and an option with its value missing.
    for (const QStringList &args : {QStringList{"--port", "70000"}, QStringList{"--nonsense"},
                                    QStringList{"--cert", "/tmp/x.pem"}, QStringList{"--quota"}}) {
        QProcess p;
        p.start(QStringLiteral(LUMRA_SERVER_BIN), args);
        // Arguments wrongly accepted would leave the server running, and this wait would fail.
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(2, p.exitCode()) << args.join(u' ').toStdString();
    }
}

TEST(Program, SeedsAnAccountThatThenSignsInAndLists)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess seed;
    seed.start(QStringLiteral(LUMRA_SERVER_BIN),
               {"--data", data, "--seed-user", "seed@example.com:Secret123", "--seed-sheets", "30", "--seed-folders",
                "4", "--seed-size", "500", "--hash-iterations", "1000"});
    // The seeding run must exit by itself; a second process then serves the folder it filled.
    ASSERT_TRUE(seed.waitForFinished(20000));
    ASSERT_EQ(0, seed.exitCode()) << seed.readAllStandardError().toStdString();

    QProcess p;
    const quint16 port = start(p, data);
    ASSERT_NE(0, port);
    Client c(port, srv_Tls::ca_file(data));
    const Reply login = c.post_form(QStringLiteral("/api/v1/mail/login"),
                                    {{"email", "seed@example.com"}, {"password", "Secret123"}});
    ASSERT_EQ(200, login.code);
    const QString token = login.object().value(QLatin1String("token")).toString();
    const QString uid = login.object().value(QLatin1String("user_id")).toString();
    EXPECT_EQ(7, c.get(QStringLiteral("/api/v1/alldata/directory/locked"), token).array().size());
    const QJsonArray sheets = c.post_form(QStringLiteral("/api/v1/alldata/article"), {{"data", "[]"}}, token)
                                  .object()
                                  .value(QLatin1String("article"))
                                  .toArray();
    ASSERT_EQ(30, sheets.size());
    // Object names start with the user id, which is therefore taken from the login reply.
    const Reply object = c.get(QStringLiteral("/data_v2/%1-seed-sheet-7.json").arg(uid), token);
    const QString zip = object.json.value(QLatin1String("data")).toObject().value(QLatin1String("zip_content")).toString();
    const srv_Codec::Opened opened = srv_Codec::open_container(zip, uid, 1 << 20);
    ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    // The size given by --seed-size covers the whole text, heading line included.
    EXPECT_EQ(500, opened.text.size());
    EXPECT_TRUE(opened.text.startsWith(QStringLiteral("# Sheet 7\n")));
}

// A secret.key of the wrong length was replaced with a new key at start, so
// every sealed setting (a blog's password) then read as empty. The start is
// refused, says why, and the file is left as it was; the right key starts.
TEST(Program, RefusesToStartOnASecretKeyOfTheWrongLength)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString key_path = data + QStringLiteral("/secret.key");
    {
        // The first start creates the key file. The process is ended before the test touches that
        // file.
        QProcess first;
        ASSERT_NE(0, start(first, data)) << first.readAllStandardError().toStdString();
        first.terminate();
        ASSERT_TRUE(first.waitForFinished(5000));
    }
    QFile key_file(key_path);
    ASSERT_TRUE(key_file.open(QIODevice::ReadOnly));
    const QByteArray key = key_file.readAll();
    key_file.close();
    ASSERT_EQ(32, key.size());

    // Lengths 0, 31 and 33: empty, one byte short and one byte long.
    for (const QByteArray &wrong : {QByteArray(), key.left(31), key + "x"}) {
        SCOPED_TRACE(wrong.size());
        QFile f(key_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(wrong);
        f.close();
        QProcess p;
        EXPECT_EQ(0, start(p, data)) << "started on a broken key";
        // The result is not asserted, because waitForFinished answers false for a process that
        // start() has already seen end.
        p.waitForFinished(5000);
        EXPECT_NE(0, p.exitCode());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The message must name the length found, for example "secret.key holds 31 bytes".
        EXPECT_TRUE(err.contains(QStringLiteral("secret.key holds %1 bytes").arg(wrong.size()))) << err.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(wrong, f.readAll()) << "the file was replaced";
    }

    // Putting the original key back in the same folder shows that the refused starts left the data
    // usable.
    QFile f(key_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(key);
    f.close();
    QProcess again;
    EXPECT_NE(0, start(again, data)) << again.readAllStandardError().toStdString();
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(5000));
}
