// A headless Lumra client for end-to-end tests: the real store, library model,
// user manager and sync scheduler of one data folder (XDG_DATA_HOME), driven
// by line commands on stdin. The scheduler runs on a fake clock that jumps
// forward at every tick (200 s, so every interval has passed; or the step
// "clock" sets, 1 s to follow the scheduler's own pacing), and ticks follow
// each other back to back. Every command answers with one JSON line on stdout.
//
//   signin EMAIL PASSWORD       sign in by e-mail         {"ok", "code"}
//   folder TITLE                new folder                {"guid"}
//   new FOLDER BASE64TEXT       new sheet                 {"guid"}
//   edit GUID BASE64TEXT        edit a sheet              {"ok"}
//   server HOST:PORT            talk to another server    {"ok"}
//   clock SECONDS               the clock's step a tick   {"ok"}
//   tick N                      N ticks, each to its end  {"ticks"}
//   sync                        ticks until nothing is left to send or fetch
//                               (at most 60)              {"ticks", "pending"}
//   dump                        the library               {"sheets": [...], "groups": [...]}
//   quit
#include "app/wm_app_wiring.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_allocator.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::shared_ptr<std::atomic<double>> g_clock = std::make_shared<std::atomic<double>>(0);
double g_step = 200;

void reply(const QVariantMap &m)
{
    std::cout << QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

void process_until(const std::function<bool()> &done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

// One tick and everything it started, to its end.
void tick_once()
{
    wm_APIScheduler *sched = wm_APIScheduler::shared_scheduler();
    *g_clock = g_clock->load() + g_step;
    sched->check_tasks();
    for (int round = 0; round < 3; ++round) {
        process_until([sched] { return sched->is_idle(); }, 60000);
        wm_Sheets::shared_sheets()->wait_for_loads();
        QCoreApplication::processEvents();
    }
}

qint64 pending()
{
    const wm_Rows rows = wm_DBCore::shared_db()->query_sql(QStringLiteral(
        "SELECT (SELECT count(*) FROM sheets WHERE need_sync <> 0 OR need_sync_content IN (1, 2)) + "
        "(SELECT count(*) FROM groups WHERE need_sync <> 0)"));
    return wm_DBCore::int_value(rows.value(0).value(0));
}

QVariantMap dump()
{
    const auto db = wm_DBCore::shared_db();
    QVariantList sheets;
    for (const QStringList &r :
         db->query_sql(QStringLiteral("SELECT guid, folder, content, need_sync, need_sync_content, version_content "
                                      "FROM sheets WHERE need_sync >= 0 ORDER BY guid"))) {
        sheets.append(QVariantMap{{QStringLiteral("guid"), r.value(0)},
                                  {QStringLiteral("folder"), r.value(1)},
                                  {QStringLiteral("content"), r.value(2)},
                                  {QStringLiteral("need_sync"), wm_DBCore::int_value(r.value(3))},
                                  {QStringLiteral("need_sync_content"), wm_DBCore::int_value(r.value(4))},
                                  {QStringLiteral("version_content"), wm_DBCore::int_value(r.value(5))}});
    }
    QVariantList groups;
    for (const QStringList &r : db->query_sql(
             QStringLiteral("SELECT guid, title, parent_folder, need_sync FROM groups WHERE need_sync >= 0 ORDER BY guid"))) {
        groups.append(QVariantMap{{QStringLiteral("guid"), r.value(0)},
                                  {QStringLiteral("title"), r.value(1)},
                                  {QStringLiteral("parent"), r.value(2)},
                                  {QStringLiteral("need_sync"), wm_DBCore::int_value(r.value(3))}});
    }
    return {{QStringLiteral("sheets"), sheets}, {QStringLiteral("groups"), groups},
            {QStringLiteral("signed_in"), wm_UserMgr::shared_mgr()->signed_in()},
            {QStringLiteral("user_id"), wm_UserMgr::shared_mgr()->user_id()}};
}

QString text_arg(const QStringList &args, int i)
{
    return QString::fromUtf8(QByteArray::fromBase64(args.value(i).toLatin1()));
}

void run(const QString &line)
{
    const QStringList args = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString cmd = args.value(0);
    const auto db = wm_DBSheets::shared_db();
    if (cmd == QStringLiteral("signin")) {
        std::mutex lock;
        std::optional<QVariantMap> result;
        wm_APICaller::shared_caller()->email_login(
            args.value(1), args.value(2),
            [&](bool ok, qint64 code, const QString &token, const QString &user_id, bool) {
                if (ok)
                    wm_UserMgr::shared_mgr()->save_token(token, user_id);
                std::lock_guard<std::mutex> g(lock);
                result = QVariantMap{{QStringLiteral("ok"), ok}, {QStringLiteral("code"), code}};
            });
        process_until(
            [&] {
                std::lock_guard<std::mutex> g(lock);
                return result.has_value();
            },
            60000);
        std::lock_guard<std::mutex> g(lock);
        reply(result.value_or(QVariantMap{{QStringLiteral("ok"), false}}));
    } else if (cmd == QStringLiteral("folder")) {
        const QString guid = db->family<wm_DBGroups>().new_group(args.value(1), QString(), QString(), 100, 0);
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        reply({{QStringLiteral("guid"), guid}});
    } else if (cmd == QStringLiteral("new")) {
        const QString guid = db->new_sheet_with_group(args.value(1), false, 0, QString(), text_arg(args, 2), false);
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        reply({{QStringLiteral("guid"), guid}});
    } else if (cmd == QStringLiteral("edit")) {
        const auto saved = db->save_sheet_content(args.value(1), text_arg(args, 2), QDateTime::currentDateTime());
        wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
        reply({{QStringLiteral("ok"), saved.has_value()}});
    } else if (cmd == QStringLiteral("server")) {
        qputenv("LUMRA_SERVER", args.value(1).toUtf8());
        reply({{QStringLiteral("ok"), true}});
    } else if (cmd == QStringLiteral("clock")) {
        g_step = std::max(0.001, args.value(1).toDouble());
        reply({{QStringLiteral("ok"), true}});
    } else if (cmd == QStringLiteral("tick")) {
        const int n = std::max(1, args.value(1).toInt());
        for (int i = 0; i < n; ++i)
            tick_once();
        reply({{QStringLiteral("ticks"), n}});
    } else if (cmd == QStringLiteral("sync")) {
        int ticks = 0;
        int quiet = 0;
        while (ticks < 60 && quiet < 2) {
            tick_once();
            ++ticks;
            quiet = (ticks >= 3 && pending() == 0) ? quiet + 1 : 0;
        }
        reply({{QStringLiteral("ticks"), ticks}, {QStringLiteral("pending"), pending()}});
    } else if (cmd == QStringLiteral("dump")) {
        reply(dump());
    } else {
        reply({{QStringLiteral("error"), QStringLiteral("unknown command")}});
    }
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    wm_app_wiring::install();
    *g_clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    wm_DBCore::shared_db();
    wm_Sheets::shared_sheets()->use_groups_tree();
    wm_APISchedulerEnv env = wm_APISchedulerEnv::standard();
    auto clock = g_clock;
    env.now = [clock] { return clock->load(); };
    // Job pauses only move the clock: a retry is never waited for.
    env.sleep = [clock](double seconds) {
        *clock = clock->load() + seconds;
        QThread::msleep(2);
    };
    wm_APIScheduler::shared_scheduler()->set_env(env);
    wm_APIScheduler::shared_scheduler()->reset();

    reply({{QStringLiteral("ready"), true}});
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line).trimmed();
        if (command == QStringLiteral("quit"))
            break;
        if (!command.isEmpty())
            run(command);
    }
    return 0;
}
