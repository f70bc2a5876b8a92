/*
 * Runs the two kinds of child process the end-to-end tests need: the server, and headless clients
 * driven over stdin and stdout. Both are started the same way, by launching the program and
 * reading its output until a known line shows that it is up. The server must be started before a
 * client is built, because the client copies the server's address, port included, into its
 * environment. From then on each client command is one line out and one JSON line back. A separate
 * helper signs in the test process itself instead of a child.
 */
#include "stand_in.h"

#include "lumra_test.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <optional>

namespace e2e {

namespace {

// Test accounts hash their passwords with few rounds: sign-ins stay fast.
const QStringList kFastHashes{QStringLiteral("--hash-iterations"), QStringLiteral("1000")};

// Reads lines from a process until one matches, or the time is up.
QString read_line_matching(QProcess &p, const QRegularExpression &re, int timeout_ms)
{
    // Lines that don't match are dropped for good. The process state is looked at only after the
    // buffered lines are used up, so the last words of a process that has just exited are still
    // found. Waiting in slices of 100 ms lets both the state and the deadline be checked again.
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (re.match(line).hasMatch())
                return line;
        }
        if (p.state() == QProcess::NotRunning)
            return QString();
        p.waitForReadyRead(100);
    }
    return QString();
}

} // namespace

StandIn::StandIn(const QString &data_dir) : m_data(data_dir) {}

// Asks the server to end and kills it only if it is still there after 5 s. After StandIn::kill()
// the process is no longer running, so this part is skipped.
StandIn::~StandIn()
{
    if (m_old_env) {
        qputenv("LUMRA_SERVER", m_old_env->first);
        qputenv("LUMRA_SERVER_CA", m_old_env->second);
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

// Turns the asynchronous login into a blocking call. The callback stores the session before it
// sets the flag, so a wait that sees the flag also sees the result; an answer without a session is
// a refusal.
bool sign_in_here(const QString &email, const QString &password)
{
    std::mutex lock;
    std::optional<std::pair<QString, QString>> session;
    std::atomic<bool> answered{false};
    wm_APICaller::shared_caller()->email_login(
        email, password, [&](bool ok, qint64, const QString &token, const QString &user_id, bool) {
            std::lock_guard<std::mutex> guard(lock);
            if (ok)
                session = std::make_pair(token, user_id);
            answered = true;
        });
    if (!lumra_test::wait_until([&] { return answered.load(); }, 30000))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!session)
        return false;
    // Saved here and not in the callback, so the user manager is changed on the caller's thread.
    wm_UserMgr::shared_mgr()->save_token(session->first, session->second);
    return true;
}

// Runs the server program once on the same data folder with seeding options and waits for it to
// exit; success needs exit code 0 within 120 s.
bool StandIn::seed(const QString &email, const QString &password, int sheets, int folders, int size)
{
    QProcess p;
    QStringList args{QStringLiteral("--data"), m_data, QStringLiteral("--seed-user"), email + ':' + password,
                     QStringLiteral("--seed-sheets"), QString::number(sheets), QStringLiteral("--seed-folders"),
                     QString::number(folders), QStringLiteral("--seed-size"), QString::number(size)};
    p.start(QStringLiteral(LUMRA_SERVER_BIN), args + kFastHashes);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

bool StandIn::start()
{
    m_process = std::make_unique<QProcess>();
    // Merged, so the listening line is found whichever channel the server prints it on.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"), m_data};
    m_process->start(QStringLiteral(LUMRA_SERVER_BIN), args + kFastHashes + m_extra_args);
    static const QRegularExpression listening(QStringLiteral("^listening on https://127\\.0\\.0\\.1:(\\d+)$"));
    const QString line = read_line_matching(*m_process, listening, 60000);
    if (line.isEmpty())
        return false;
    m_port = listening.match(line).captured(1).toInt();
    return true;
}

void StandIn::use_for_this_process()
{
    // Only the first call saves the old values; a second one would otherwise save the server's own
    // address as the value to restore.
    if (!m_old_env)
        m_old_env = std::make_pair(qgetenv("LUMRA_SERVER"), qgetenv("LUMRA_SERVER_CA"));
    qputenv("LUMRA_SERVER", host().toUtf8());
    qputenv("LUMRA_SERVER_CA", ca_file().toUtf8());
}

void StandIn::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    // Waits until the process is gone, so that a following start() can take over its port and data
    // folder.
    m_process->waitForFinished(10000);
}

// Blocks until the driver prints its ready line, or for at most 60 s; ready() tells which. A
// ca_file given here replaces the server's own, which lets a test make the client trust a
// different authority.
Client::Client(const QString &data_home, const StandIn &server, const QString &ca_file)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
    env.insert(QStringLiteral("LUMRA_SERVER"), server.host());
    env.insert(QStringLiteral("LUMRA_SERVER_CA"), ca_file.isEmpty() ? server.ca_file() : ca_file);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    // Its log lines go to the test's own output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(LUMRA_SYNC_DRIVER), QStringList());
    static const QRegularExpression ready(QStringLiteral("^\\{\"ready\":true\\}$"));
    m_ready = !read_line_matching(*m_process, ready, 60000).isEmpty();
}

// "quit" ends the driver's command loop, so it leaves through its normal exit; it is killed only
// after 10 s.
Client::~Client()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->write("quit\n");
        if (!m_process->waitForFinished(10000))
            m_process->kill();
    }
}

// Takes the first line that starts with "{" as the reply. On a time-out or a dead driver the line
// is empty and so is the map, which the wrappers below turn into false or an empty string.
QVariantMap Client::call(const QString &command, int timeout_ms)
{
    m_process->write(command.toUtf8() + '\n');
    static const QRegularExpression json(QStringLiteral("^\\{"));
    const QString line = read_line_matching(*m_process, json, timeout_ms);
    return QJsonDocument::fromJson(line.toUtf8()).toVariant().toMap();
}

bool Client::signin(const QString &email, const QString &password)
{
    return call(QStringLiteral("signin %1 %2").arg(email, password)).value(QStringLiteral("ok")).toBool();
}

// The driver splits its line at spaces and takes one word as the title, so the title must not
// contain a space.
QString Client::new_folder(const QString &title)
{
    return call(QStringLiteral("folder ") + title).value(QStringLiteral("guid")).toString();
}

// Base64 keeps spaces and line breaks in the text from splitting the command.
QString Client::new_sheet(const QString &folder, const QString &text)
{
    return call(QStringLiteral("new %1 %2").arg(folder, QString::fromLatin1(text.toUtf8().toBase64())))
        .value(QStringLiteral("guid"))
        .toString();
}

bool Client::edit(const QString &guid, const QString &text)
{
    return call(QStringLiteral("edit %1 %2").arg(guid, QString::fromLatin1(text.toUtf8().toBase64())))
        .value(QStringLiteral("ok"))
        .toBool();
}

qint64 Client::sync()
{
    const QVariantMap r = call(QStringLiteral("sync"), 600000);
    // -1 tells a missing reply apart from 0, which means nothing is left to send.
    return r.isEmpty() ? -1 : r.value(QStringLiteral("pending")).toLongLong();
}

QVariantList Client::sheets()
{
    return call(QStringLiteral("dump")).value(QStringLiteral("sheets")).toList();
}

// Keyed by guid, so the maps of two clients can be compared directly.
QMap<QString, QString> Client::contents()
{
    QMap<QString, QString> out;
    for (const QVariant &v : sheets()) {
        const QVariantMap s = v.toMap();
        out.insert(s.value(QStringLiteral("guid")).toString(), s.value(QStringLiteral("content")).toString());
    }
    return out;
}

} // namespace e2e
