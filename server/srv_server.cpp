/*
 * Builds a loopback HTTPS server from a shared context, one router and a set of endpoint objects,
 * and runs each request through routing, sign-in check and one database transaction in dispatch.
 * start opens the data folder unless open has done so, loads the TLS identity and listens; from
 * then on the HTTP layer calls dispatch. The endpoint objects share the database, clock and log
 * sink in m_ctx. seed needs open first and can run before start. srv_ServerThread keeps a server
 * on its own thread and touches it only through blocking calls made there.
 */
#include "srv_server.h"
#include "srv_wordpress.h"

#include "srv_accounts.h"
#include "srv_ai.h"
#include "srv_files.h"
#include "srv_library.h"
#include "srv_tls.h"
#include "srv_web_login.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSslServer>

#include <cstdio>
#include <ctime>

// ---- context ----------------------------------------------------------------

QString srv_Context::path(const QString &relative) const
{
    return QDir(config.data_dir).filePath(relative);
}

void srv_Context::log(const QString &line) const
{
    if (log_sink) {
        log_sink(line);
        return;
    }
    // Flushed at once, so a program reading the output through a pipe sees each line without
    // delay.
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Steps the counter and reads it back: 41 becomes 42 and 42 is answered. Both statements belong in
// one transaction, which dispatch opens around each handler; a rollback undoes the step, so the
// same number is given out again.
qint64 srv_Context::next_usn(const QString &user_id)
{
    db.run("UPDATE users SET counter = counter + 1 WHERE id = ?", {user_id});
    return db.query_int("SELECT counter FROM users WHERE id = ?", {user_id});
}

// The C library's local time: QDateTime's conversions cost more than the
// rest of a listing of ten thousand sheets together.
QString srv_Context::wire_time(qint64 ms)
{
    // Division rounds towards zero, so times before 1970 need correcting: -1 ms gives secs 0 and
    // frac -1, which become second -1 and 999 ms.
    qint64 secs = ms / 1000;
    qint64 frac = ms % 1000;
    if (frac < 0) {
        frac += 1000;
        --secs;
    }
    const time_t t = time_t(secs);
    struct tm tm{};
    localtime_r(&t, &tm);
    char buf[48];
    // The fraction follows a colon, not a point, as six digits of microseconds: 7 ms is written
    // 007000.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%06d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(frac * 1000));
    return QString::fromLatin1(buf);
}

// Reads back what wire_time writes, as local time, and also takes a point before the fraction,
// fewer digits or no fraction. Text of another shape gives nullopt.
std::optional<qint64> srv_Context::parse_wire_time(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(?:[:.](\\d{1,6}))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    struct tm tm{};
    tm.tm_year = m.captured(1).toInt() - 1900;
    tm.tm_mon = m.captured(2).toInt() - 1;
    tm.tm_mday = m.captured(3).toInt();
    tm.tm_hour = m.captured(4).toInt();
    tm.tm_min = m.captured(5).toInt();
    tm.tm_sec = m.captured(6).toInt();
    // -1 lets mktime find out whether daylight saving holds on that date; the 0 from the cleared
    // struct would shift summer times by an hour.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == time_t(-1))
        return std::nullopt;
    qint64 ms = qint64(t) * 1000;
    // The digits are a decimal fraction, so they are filled up on the right: "5" becomes 500000
    // and adds 500 ms, "123456" adds 123 ms and drops the rest.
    if (!m.captured(7).isEmpty())
        ms += m.captured(7).leftJustified(6, QLatin1Char('0')).toLongLong() / 1000;
    return ms;
}

// ---- server -----------------------------------------------------------------

srv_Server::srv_Server(const srv_Config &config, QObject *parent) : QObject(parent)
{
    m_ctx.config = config;
    m_ctx.now_ms = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Made before srv_Files and srv_WebLogin, which take a reference to it. The members are
    // declared so that destruction, in reverse, removes those two before the accounts and m_ctx.
    m_accounts = std::make_unique<srv_Accounts>(m_ctx);
    m_library = std::make_unique<srv_Library>(m_ctx);
    m_files = std::make_unique<srv_Files>(m_ctx, *m_accounts);
    m_ai = std::make_unique<srv_Ai>(m_ctx);
    m_accounts->add_routes(m_router);
    m_library->add_routes(m_router);
    m_files->add_routes(m_router);
    m_ai->add_routes(m_router);
    m_web_login = std::make_unique<srv_WebLogin>(m_ctx, *m_accounts);
    m_web_login->add_routes(m_router);
    m_wordpress = std::make_unique<srv_WordPress>(m_ctx);
    m_wordpress->add_routes(m_router);
    // Account deletion reaches the other objects only through this callback. A new endpoint object
    // that stores data per user needs its own call here, or its data outlives the account.
    m_accounts->on_delete_account = [this](const QString &user_id) {
        m_library->delete_account(user_id);
        m_files->delete_account(user_id);
        m_ai->delete_account(user_id);
    };
    m_accounts->on_new_account = [this](const QString &user_id) { m_library->create_fixed_folders(user_id); };
}

// Defined here because unique_ptr needs the complete endpoint types to destroy them, and the
// header only declares their names.
srv_Server::~srv_Server() = default;

// Replaces the system clock set by the constructor. srv_ServerThread calls it before start, so no
// request sees the unshifted time.
void srv_Server::set_clock(std::function<qint64()> now_ms)
{
    m_ctx.now_ms = std::move(now_ms);
}

void srv_Server::set_log(std::function<void(const QString &)> sink)
{
    m_ctx.log_sink = std::move(sink);
}

QString srv_Server::base_url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

// m_own_cert is set during start, so the answer is also empty before that.
QString srv_Server::ca_file() const
{
    return m_own_cert ? srv_Tls::ca_file(m_ctx.config.data_dir) : QString();
}

QString srv_Server::outbox() const
{
    return m_ctx.path(QStringLiteral("outbox"));
}

// Runs at each open. IF NOT EXISTS leaves present tables and rows alone, so a column added to this
// text does not reach a database that already has the table.
void srv_Server::create_schema()
{
    srv_Db &db = m_ctx.db;
    // In WAL mode NORMAL skips the disk sync on most commits: a power cut may lose the latest ones
    // but does not corrupt the database.
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    // The indexes on email and mobile are partial: many accounts may store '' there, but a real
    // address can belong to one account only. folders and sheets are WITHOUT ROWID, so one user's
    // rows lie together in key order, which suits listings by user.
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY, email TEXT NOT NULL DEFAULT '', pass TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '', avatar TEXT NOT NULL DEFAULT '', sex INTEGER NOT NULL DEFAULT 0,
  unionid_id TEXT NOT NULL DEFAULT '', apple_id TEXT NOT NULL DEFAULT '', login_type INTEGER NOT NULL DEFAULT 3,
  mobile TEXT NOT NULL DEFAULT '', dir_password TEXT NOT NULL DEFAULT '', is_ai_tip INTEGER NOT NULL DEFAULT 0,
  space INTEGER NOT NULL, counter INTEGER NOT NULL DEFAULT 0, ai_day TEXT NOT NULL DEFAULT '',
  ai_used INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS users_email ON users(email) WHERE email <> '';
CREATE UNIQUE INDEX IF NOT EXISTS users_mobile ON users(mobile) WHERE mobile <> '';
CREATE TABLE IF NOT EXISTS tokens(hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, created INTEGER NOT NULL,
  expires INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS codes(kind TEXT NOT NULL, address TEXT NOT NULL, hash TEXT NOT NULL,
  sent INTEGER NOT NULL, expires INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(kind, address));
CREATE TABLE IF NOT EXISTS login_failures(address TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_failures_address ON login_failures(address, at);
CREATE TABLE IF NOT EXISTS settings(user_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY(user_id, key));
CREATE TABLE IF NOT EXISTS devices(user_id TEXT NOT NULL, device_id TEXT NOT NULL, name TEXT NOT NULL,
  seen INTEGER NOT NULL, PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS folders(user_id TEXT NOT NULL, local_id TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',
  icon TEXT NOT NULL DEFAULT '', parent TEXT NOT NULL DEFAULT '', history_parent TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0, sort_type INTEGER NOT NULL DEFAULT 0, usn INTEGER NOT NULL,
  is_locked INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL, updated INTEGER NOT NULL,
  PRIMARY KEY(user_id, local_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sheets(user_id TEXT NOT NULL, local_id TEXT NOT NULL, folder TEXT NOT NULL DEFAULT '',
  history_folder TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0, fav TEXT NOT NULL DEFAULT '0',
  pin TEXT NOT NULL DEFAULT '0', created INTEGER NOT NULL, modified INTEGER NOT NULL, usn INTEGER NOT NULL,
  content_usn INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, v2 INTEGER NOT NULL DEFAULT 0,
  first_usn INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_id, local_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS contents(user_id TEXT NOT NULL, local_id TEXT NOT NULL, text TEXT NOT NULL,
  md5 TEXT NOT NULL, container TEXT NOT NULL DEFAULT '', PRIMARY KEY(user_id, local_id));
CREATE TABLE IF NOT EXISTS files(user_id TEXT NOT NULL, key TEXT NOT NULL, size INTEGER NOT NULL,
  received INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0, registered INTEGER NOT NULL DEFAULT 0,
  registered_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_id, key));
CREATE TABLE IF NOT EXISTS web_logins(id TEXT PRIMARY KEY, kind TEXT NOT NULL, redirect TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL, expires INTEGER NOT NULL,
  subject TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', code_hash TEXT NOT NULL DEFAULT '',
  token_hash TEXT NOT NULL DEFAULT '', handed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS web_logins_code ON web_logins(code_hash);
CREATE TABLE IF NOT EXISTS ai(user_id TEXT NOT NULL, key TEXT NOT NULL, type TEXT NOT NULL, task TEXT NOT NULL,
  messages TEXT NOT NULL, answer TEXT NOT NULL, polls INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL,
  PRIMARY KEY(user_id, key));
)sql");
}

// Makes the database ready without listening. error must not be null, here and in start and seed,
// because it is written without a check.
bool srv_Server::open(QString *error)
{
    const QString dir = m_ctx.config.data_dir;
    if (!QDir().mkpath(dir) || !QDir().mkpath(outbox())) {
        *error = QStringLiteral("cannot create the data folder %1").arg(dir);
        return false;
    }
    // Owner access only: the folder holds the database, the outbox and, when the server makes its
    // own certificate, the private keys.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!m_ctx.db.open(m_ctx.path(QStringLiteral("server.db")), error))
        return false;
    try {
        create_schema();
        m_accounts->load_secret();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// Works in one transaction, so a failure leaves nothing half seeded. An account that already has
// this address is used as it is, and the configured password is then ignored. Local ids are built
// from running numbers, so a second run names the same folders and sheets.
QString srv_Server::seed(QString *error)
{
    const srv_Config &c = m_ctx.config;
    const QString email = c.seed_user.section(u':', 0, 0).trimmed().toLower();
    // Everything after the first colon, so the password may hold colons itself: "User:x:y" gives
    // the name user and the password x:y.
    const QString password = c.seed_user.section(u':', 1);
    if (!srv_Accounts::is_valid_email(email)) {
        *error = QStringLiteral("not an e-mail address: %1").arg(email);
        return {};
    }
    srv_Db &db = m_ctx.db;
    try {
        db.begin();
        QString id = db.query_text("SELECT id FROM users WHERE email = ?", {email});
        if (id.isEmpty())
            id = m_accounts->create_email_account(email, password);
        QStringList folders;
        for (int i = 0; i < c.seed_folders; ++i) {
            folders.append(QStringLiteral("seed-folder-%1").arg(i + 1));
            m_library->put_folder(id, folders.last(), QStringLiteral("Folder %1").arg(i + 1), QString());
        }
        const QString filler = QStringLiteral("Seeded text for measuring the sync, line after line. ");
        // Texts are built first, then sheets are dealt to the folders in turn: with three folders,
        // sheets 1 to 4 go to folders 1, 2, 3 and 1.
        QStringList texts;
        for (int i = 0; i < c.seed_sheets; ++i) {
            // With seed_size 100 the first sheet has a heading of 11 characters, grows by 53 at a
            // time to 64 and 117, and is cut to 100.
            QString text = QStringLiteral("# Sheet %1\n\n").arg(i + 1);
            while (text.size() < c.seed_size)
                text += filler;
            text.truncate(c.seed_size);
            texts.append(text);
        }
        // Containers are made when a sheet is first fetched, which keeps
        // seeding fast.
        for (int i = 0; i < c.seed_sheets; ++i)
            m_library->put_sheet(id, QStringLiteral("seed-sheet-%1").arg(i + 1),
                                 folders.isEmpty() ? QStringLiteral("0") : folders.at(i % folders.size()),
                                 texts.at(i));
        db.commit();
        return id;
    } catch (const std::exception &e) {
        db.rollback();
        *error = QString::fromUtf8(e.what());
        return {};
    }
}

bool srv_Server::start(QString *error)
{
    if (!m_ctx.db.is_open() && !open(error))
        return false;
    const QString dir = m_ctx.config.data_dir;
    QString cert = m_ctx.config.cert_path;
    QString key = m_ctx.config.key_path;
    // An empty cert_path selects the server's own identity. Both paths are then overwritten, so a
    // key_path configured alone has no effect.
    if (cert.isEmpty()) {
        if (!srv_Tls::ensure_own_certificate(dir, &cert, &key, error))
            return false;
        m_own_cert = true;
    }
    const auto tls = srv_Tls::load(cert, key, error);
    if (!tls)
        return false;

    m_http = new srv_HttpServer([this](srv_Request &r) { return dispatch(r); }, m_ctx.config.max_body, this);
    m_http->verbose = m_ctx.config.verbose;
    auto *v4 = new QSslServer(this);
    v4->setSslConfiguration(*tls);
    // Loopback only, so other machines cannot connect.
    if (!v4->listen(QHostAddress::LocalHost, quint16(m_ctx.config.port))) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_ctx.config.port).arg(v4->errorString());
        delete v4;
        return false;
    }
    // Read back from the socket because a configured port of 0 lets the system choose; the IPv6
    // socket below must get the same number.
    m_port = v4->serverPort();
    m_http->bind_ssl(v4);
    // The same port on ::1 too, so "localhost" works whichever address it
    // resolves to first; a machine without IPv6 loopback just goes without.
    auto *v6 = new QSslServer(this);
    v6->setSslConfiguration(*tls);
    if (v6->listen(QHostAddress::LocalHostIPv6, m_port))
        m_http->bind_ssl(v6);
    else
        delete v6;
    return true;
}

// A normal return commits, whatever status the reply carries; a throw or a failed sign-in check
// rolls back. A handler that must store something along with a refusal returns its error page, as
// srv_WebLogin::apple_callback does, and one that must store nothing throws.
srv_Reply srv_Server::dispatch(srv_Request &req)
{
    QString tail;
    bool refused = false;
    const srv_Route *route = m_router.match(req.method, req.path, &tail, &refused);
    // Answered before the transaction begins, so there is nothing to roll back.
    if (!route)
        return refused ? srv_Reply::http_error(405, QStringLiteral("method not allowed"))
                       : srv_Reply::http_error(404, QStringLiteral("no such endpoint"));
    req.tail = tail;
    srv_Db &db = m_ctx.db;
    try {
        db.begin();
        // The check runs inside the transaction, so anything it wrote to the database is undone
        // with the refusal.
        if (route->signed_in && !m_accounts->authenticate(req)) {
            db.rollback();
            return srv_Reply::http_error(401, QStringLiteral("sign in first"));
        }
        srv_Reply reply = route->handler(req);
        db.commit(); // before the reply leaves: a reply always describes stored state
        return reply;
    } catch (const srv_HttpError &e) {
        db.rollback();
        return srv_Reply::http_error(e.status(), e.reason());
    } catch (const std::exception &e) {
        db.rollback();
        // The detail goes to the log only; the client gets a fixed text.
        m_ctx.log(QStringLiteral("error in %1: %2").arg(req.path, QString::fromUtf8(e.what())));
        return srv_Reply::http_error(500, QStringLiteral("server error"));
    }
}

// ---- thread -----------------------------------------------------------------

srv_ServerThread::srv_ServerThread(const srv_Config &config) : m_config(config)
{
    m_thread.setObjectName(QStringLiteral("lumra-server"));
}

srv_ServerThread::~srv_ServerThread()
{
    stop();
}

// The server's thread reads the offset while advance_clock may change it from another, hence the
// atomic. After advance_clock(300000) QR codes already pending have expired. Certificate checks
// use the system clock and do not shift.
qint64 srv_ServerThread::now_ms() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_offset.load();
}

// Answers only when the server on the other thread listens or has failed. error may be null here,
// unlike in srv_Server::start.
bool srv_ServerThread::start(QString *error)
{
    m_thread.start();
    m_anchor = new QObject;
    m_anchor->moveToThread(&m_thread);
    bool ok = false;
    QString err;
    // The server is created on its own thread because QObjects, sockets among them, belong to the
    // thread that makes them. The blocking connection also keeps ok and err alive while the lambda
    // writes to them.
    QMetaObject::invokeMethod(
        m_anchor,
        [&] {
            m_server = new srv_Server(m_config);
            m_server->set_clock([this] { return now_ms(); });
            ok = m_server->start(&err);
            if (ok) {
                // Copied out so that the getters need not enter the thread.
                m_port = m_server->port();
                m_ca_file = m_server->ca_file();
                m_outbox = m_server->outbox();
            } else {
                delete m_server;
                m_server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        if (error)
            *error = err;
        stop();
    }
    return ok;
}

// Without a running thread it returns at once, so the destructor may follow an earlier stop. The
// server is deleted first, while the event loop still runs; after quit nothing would answer the
// blocking call.
void srv_ServerThread::stop()
{
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_anchor; // its thread has ended
    m_anchor = nullptr;
}

QString srv_ServerThread::base_url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

// Without a server fn is not called at all. Neither run nor stop may be called from inside fn: a
// blocking call from the server's thread to itself deadlocks.
void srv_ServerThread::run(const std::function<void(srv_Server &)> &fn)
{
    if (!m_server)
        return;
    QMetaObject::invokeMethod(
        m_anchor, [&] { fn(*m_server); }, Qt::BlockingQueuedConnection);
}
