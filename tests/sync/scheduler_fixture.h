#pragma once

#include "fake_server.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_core.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace sync_test {

// A scheduler of its own on a fake clock, signed in against a scripted
// server whose routes answer like an empty account unless a test says
// otherwise. Ticks are driven by hand.
class SchedulerTest : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    FakeServer server;
    ServerEnv env{server};
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(1.7e9);
    std::shared_ptr<std::atomic<qint64>> draw = std::make_shared<std::atomic<qint64>>(-1);
    std::unique_ptr<wm_APIScheduler> sched;
    // Routes by path prefix; the longest matching prefix answers.
    QHash<QByteArray, std::function<Reply(const Request &)>> routes;
    QObject owner;
    QStringList heard;
    std::mutex heard_lock;

    static const QString kUser;

    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<wm_DBCore> db() { return wm_DBCore::shared_db(); }
    double now() const { return clock->load(); }
    void advance(double seconds) { *clock = clock->load() + seconds; }
    // Random draws answer lo, or this value when set (clamped into lo..hi).
    void set_draw(qint64 v) { *draw = v; }

    // Waits until no job is in flight and the main queue ran out.
    void settle();
    // One tick, then settle.
    void tick();
    // Eleven passes a second apart: the pause after a failed download.
    void pass_the_download_pause();
    // The requests to a path since the last clear, counted.
    int count(const QByteArray &prefix) const { return int(server.requests_to(prefix).size()); }
    int heard_count(const QString &name);

    // The folder list of an empty account.
    static QVariantList base_folders();
    static QVariantMap folder(const QString &guid, const QString &name, qint64 usn);
    // A sheet that went up and down already (nothing to send).
    QString synced_sheet(const QString &content, qint64 content_usn = 1);
};

} // namespace sync_test
