/*
 * Runs a local server process for account tests and puts the program's shared account state under
 * a test's control. Starting the server publishes its address and certificate path through
 * environment variables, and the codes it sends are read back from text files in its data folder.
 * The test fixture swaps process-wide hooks for delays, links, sign-in providers and the clock, so
 * its teardown has to put each of them back. Delayed work is collected in a list and runs only
 * when a test fires it.
 */
#include "account_fixture.h"
#include "no_server.h"

#include "account/wm_account_kit.h"
#include "account/wm_login_view.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

#include <atomic>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>

namespace account_test {

StandIn::StandIn(const QStringList &extra_args) : m_extra(extra_args)
{
    start();
}

StandIn::~StandIn()
{
    stop();
    lumra_test::use_no_server();
    qunsetenv("LUMRA_SERVER_CA");
}

// Waits up to 60 seconds for the line that names the port; false when the process ends or the time
// runs out first, with the environment left as it was.
bool StandIn::start()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The port goes in from m_port, which a successful start overwrites, so a restart after
    // seeding asks for the same port again.
    m_process->start(QStringLiteral(LUMRA_SERVER_BIN),
                     QStringList{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"),
                                 m_dir.path(), QStringLiteral("--hash-iterations"), QStringLiteral("1000")}
                         + m_extra);
    static const QRegularExpression listening(QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine());
            m_log += line;
            const auto m = listening.match(line);
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                qputenv("LUMRA_SERVER", host().toUtf8());
                qputenv("LUMRA_SERVER_CA", (m_dir.path() + QStringLiteral("/ca.pem")).toUtf8());
                return true;
            }
        }
        // The short wait lets the loop look again at the deadline and at whether the process still
        // runs.
        m_process->waitForReadyRead(100);
    }
    return false;
}

void StandIn::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool StandIn::seed(const QString &email, const QString &password)
{
    // The seeding run works on the same data folder, so the server is stopped before it.
    stop();
    QProcess p;
    p.start(QStringLiteral(LUMRA_SERVER_BIN),
            {QStringLiteral("--data"), m_dir.path(), QStringLiteral("--seed-user"), email + ':' + password,
             QStringLiteral("--seed-sheets"), QStringLiteral("0"), QStringLiteral("--hash-iterations"),
             QStringLiteral("1000")});
    const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
    // start() stands first so that the server comes back up even when seeding failed.
    return start() && ok;
}

QString StandIn::log()
{
    if (m_process)
        m_log += QString::fromUtf8(m_process->readAll());
    return m_log;
}

QString StandIn::last_code(const QString &address) const
{
    QDir outbox(m_dir.path() + QStringLiteral("/outbox"));
    const QStringList files = outbox.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // Walks the names backwards, so the last matching file in name order decides; if it holds no
    // code the result is empty and earlier files are not tried.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        QFile f(outbox.filePath(*it));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        if (!text.contains(QStringLiteral("To: ") + address + '\n'))
            continue;
        static const QRegularExpression code(QStringLiteral("Code: (\\d+)"));
        return code.match(text).captured(1);
    }
    return QString();
}

void AccountTest::SetUp()
{
    m_lib = std::make_unique<lumra_test::TempLibrary>();
    wm_UserMgr::shared_mgr()->reload();
    wm_account::set_duration_scale(0);
    // Nothing waits for real time: the delay is dropped and the work is kept with a guarded
    // pointer to its context.
    wm_account::set_after_hook([this](int, QObject *context, std::function<void()> work) {
        m_delayed.emplace_back(QPointer<QObject>(context), std::move(work));
    });
    wm_account::set_open_link_hook([](const QString &) { return true; });
    // No web engine unless a test asks for the web sign-ins.
    for (auto method : {wm_LoginView::Method::WeChat, wm_LoginView::Method::Apple})
        wm_LoginView::set_provider_factory(method, [](wm_LoginViewControllerDelegate *, wm_LoginView *) {
            return static_cast<wm_LoginProvider *>(nullptr);
        });
    // The clock reads m_clock at every call, so a test moves time by changing that field.
    wm_NaviMgr::shared_mgr()->set_clock([this] { return m_clock; });
    wm_NaviMgr::shared_mgr()->reset_enter_code_err_count();
}

void AccountTest::TearDown()
{
    close_alerts();
    lumra_test::drain_events();
    // The clock and the delay hook capture this fixture, so they must be gone before it is.
    wm_NaviMgr::shared_mgr()->set_clock({});
    wm_account::set_after_hook({});
    wm_account::set_open_link_hook({});
    wm_LoginView::set_provider_factory(wm_LoginView::Method::WeChat, {});
    wm_LoginView::set_provider_factory(wm_LoginView::Method::Apple, {});
    wm_account::set_duration_scale(1);
    lumra_test::sign_in(false);
    m_lib.reset();
}

bool AccountTest::sign_in_as(const QString &email, const QString &password)
{
    struct Result
    {
        std::atomic<int> state{0};
        QString token, user_id;
    };
    // Shared with the callback, since an answer may still arrive after the 20-second wait has
    // given up.
    auto r = std::make_shared<Result>();
    wm_APICaller::shared_caller()->email_login(
        email, password, [r](bool ok, qint64, const QString &token, const QString &user_id, bool) {
            r->token = token;
            r->user_id = user_id;
            // Written last: the waiting side reads token and user_id only once state is no longer
            // 0 (1 signed in, 2 refused).
            r->state = ok ? 1 : 2;
        });
    if (!lumra_test::wait_until([r] { return r->state.load() != 0; }, 20000) || r->state.load() != 1)
        return false;
    wm_UserMgr::shared_mgr()->save_token(r->token, r->user_id);
    return wm_UserMgr::shared_mgr()->signed_in();
}

void AccountTest::fire_delayed()
{
    // The list is emptied before anything runs, so work that asks for another delay lands in the
    // next round; work whose context is gone is skipped.
    auto pending = std::move(m_delayed);
    m_delayed.clear();
    for (auto &[context, work] : pending)
        if (context)
            work();
}

QWidget *AccountTest::find_alert(const QString &key)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName() == key)
            return box;
    return nullptr;
}

void AccountTest::close_alerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            box->close();
}

void shot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral("/tmp/lumra-shots/account");
    QDir().mkpath(folder);
    lumra_test::save_render(widget, folder, name + QStringLiteral(".png"));
}

} // namespace account_test
