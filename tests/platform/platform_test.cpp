#include "lumra_test.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace lumra_test;

TEST(NotificationCenter, DeliversOnMainThreadInOrderAndStopsWithOwner)
{
    auto *nc = wm_NotificationCenter::shared_center();
    QStringList seen;
    auto owner = std::make_unique<QObject>();
    nc->add_observer(owner.get(), "WM_TEST_A", [&](const wm_Notification &n) {
        EXPECT_TRUE(wm_Dispatch::is_main_thread());
        seen << "1:" + n.user_info.value("k").toString();
    });
    nc->add_observer(owner.get(), "WM_TEST_A", [&](const wm_Notification &) { seen << "2"; });

    nc->post("WM_TEST_A", nullptr, {{"k", "v"}});
    EXPECT_EQ(seen, QStringList({"1:v", "2"}));

    // Asynchronous posts wait for the event loop.
    nc->post_async("WM_TEST_A");
    EXPECT_EQ(seen.size(), 2);
    drain_events();
    EXPECT_EQ(seen.size(), 4);

    // A post from another thread arrives on the main thread.
    std::thread t([&] { nc->post("WM_TEST_A", nullptr, {{"k", "bg"}}); });
    t.join();
    EXPECT_TRUE(wait_until([&] { return seen.size() == 6; }));
    EXPECT_EQ(seen[4], "1:bg");

    owner.reset();
    nc->post("WM_TEST_A");
    EXPECT_EQ(seen.size(), 6);
    EXPECT_EQ(nc->observer_count("WM_TEST_A"), 0);
}

TEST(NotificationCenter, SenderFilterAndRemovalInsideHandler)
{
    auto *nc = wm_NotificationCenter::shared_center();
    QObject owner, sender, other;
    int calls = 0, second = 0;
    nc->add_observer(&owner, "WM_TEST_B", [&](const wm_Notification &) { ++calls; }, &sender);
    nc->post("WM_TEST_B", &other);
    nc->post("WM_TEST_B", &sender);
    EXPECT_EQ(calls, 1);

    QObject owner2;
    nc->add_observer(&owner2, "WM_TEST_C", [&](const wm_Notification &) { nc->remove_observer(&owner2); });
    nc->add_observer(&owner2, "WM_TEST_C", [&](const wm_Notification &) { ++second; });
    nc->post("WM_TEST_C");
    EXPECT_EQ(second, 0); // removed by the first handler before its turn
    nc->remove_observer(&owner);
}

TEST(SerialQueue, RunsInOrderAndSyncWaits)
{
    wm_SerialQueue q("org.lumra.test");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        q.async([&order, i] { order.push_back(i); });
    int v = q.sync_result<int>([&] { return int(order.size()); });
    EXPECT_EQ(v, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    bool on_queue = false;
    q.sync([&] { on_queue = q.is_current(); });
    EXPECT_TRUE(on_queue);
    EXPECT_FALSE(q.is_current());
}

// What the window asks the store while other work holds its queue: behind
// short items it waits as sync() does; behind a long one, whether it works
// the processor (a large write) or waits (a lock), the call gives up and the
// late answer runs in the read's turn, before what was queued after it.
TEST(SerialQueue, ABriefWaitGivesUpBehindLongWorkAndAnswersLateInTurn)
{
    enum class Ahead { Nothing, ShortItems, Working, Waiting };
    const struct
    {
        Ahead ahead;
        bool answered_now;
    } cases[] = {
        {Ahead::Nothing, true}, {Ahead::ShortItems, true}, {Ahead::Working, false}, {Ahead::Waiting, false}};
    for (const auto &c : cases) {
        wm_SerialQueue q("org.lumra.test");
        std::atomic<bool> release{false};
        std::vector<std::string> order;
        if (c.ahead == Ahead::ShortItems)
            for (int i = 0; i < 50; ++i)
                q.async([&order] { order.push_back("short"); });
        if (c.ahead == Ahead::Working)
            q.async([&] {
                // Stays busy until released: the queue behind it must wait.
                while (!release.load())
                    std::this_thread::yield();
            });
        std::promise<void> opened;
        if (c.ahead == Ahead::Waiting)
            q.async([done = opened.get_future().share()] { done.wait(); });
        std::atomic<int> late_runs{0};
        const bool now = q.sync_if_brief([&order] { order.push_back("now"); },
                                         [&order, &late_runs] {
                                             order.push_back("late");
                                             ++late_runs;
                                         });
        q.async([&order] { order.push_back("after"); });
        release = true;
        if (c.ahead == Ahead::Waiting)
            opened.set_value();
        q.sync([] {});
        EXPECT_EQ(c.answered_now, now) << int(c.ahead);
        ASSERT_GE(order.size(), 2u) << int(c.ahead);
        EXPECT_EQ(c.answered_now ? "now" : "late", order.at(order.size() - 2)) << int(c.ahead);
        EXPECT_EQ("after", order.back()) << int(c.ahead);
        EXPECT_EQ(c.answered_now ? 0 : 1, late_runs.load()) << int(c.ahead);
    }
}

// Qt's raster painting splits a large fill among the threads of Qt's global
// pool and waits for them on the GUI thread. Work of ours ran on that pool:
// on a machine of one CPU (a pool of one thread) an archive being unpacked
// held every paint of the window until it was unpacked, and a test that
// held the unpacking until the window painted never ended. Our work now
// leaves Qt's pool free, however many of its threads Qt's pool has.
TEST(Dispatch, WorkOfOursLeavesQtsGlobalPoolFree)
{
    QThreadPool *qt_pool = QThreadPool::globalInstance();
    const int threads = qt_pool->maxThreadCount();
    qt_pool->setMaxThreadCount(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> ours_running{0};
    for (int i = 0; i < 2; ++i)
        wm_Dispatch::global_async([opened, &ours_running] {
            ++ours_running;
            opened.wait();
        });
    ASSERT_TRUE(lumra_test::wait_until([&] { return ours_running.load() == 2; }));
    std::atomic<bool> qt_work_ran{false};
    qt_pool->start([&qt_work_ran] { qt_work_ran = true; });
    EXPECT_TRUE(lumra_test::wait_until([&] { return qt_work_ran.load(); }, 5000));
    gate.set_value();
    EXPECT_TRUE(wm_Dispatch::wait_for_pools(20000));
    qt_pool->setMaxThreadCount(threads);
}

TEST(DelayedPerform, RearmingCancelsThePendingWork)
{
    wm_DelayedPerform d;
    int runs = 0;
    d.arm(30, [&] { runs += 1; });
    d.arm(30, [&] { runs += 10; });
    EXPECT_TRUE(wait_until([&] { return runs != 0; }));
    drain_events();
    EXPECT_EQ(runs, 10);
    d.arm(1000, [&] { runs += 100; });
    d.fire_now();
    EXPECT_EQ(runs, 110);
    EXPECT_FALSE(d.is_pending());
    d.arm(10, [&] { runs += 1000; });
    d.cancel();
    QThread::msleep(30);
    drain_events();
    EXPECT_EQ(runs, 110);
}

namespace {
wm_Attributes type_attr(const char *t) { return {{WM_ATTR_TYPE, QString(t)}}; }
QString types(const wm_AttributedString &s)
{
    QStringList out;
    for (const auto &r : s.runs())
        out << QStringLiteral("%1+%2:%3").arg(r.start).arg(r.length).arg(r.attrs.string(WM_ATTR_TYPE));
    return out.join(' ');
}
} // namespace

TEST(AttributedString, RunsSplitMergeAndReplace)
{
    wm_AttributedString s("hello world", type_attr("normal"));
    s.add_attribute(WM_ATTR_TYPE, "bold", {6, 5});
    EXPECT_EQ(types(s), "0+6:normal 6+5:bold");
    s.add_attribute(WM_ATTR_TYPE, "normal", {6, 5});
    EXPECT_EQ(types(s), "0+11:normal"); // equal neighbours merge

    s.add_attribute(WM_ATTR_TYPE, "bold", {0, 5});
    s.replace({5, 1}, QStringLiteral("__")); // takes the attributes of the replaced blank
    EXPECT_EQ(s.string(), "hello__world");
    EXPECT_EQ(types(s), "0+5:bold 5+7:normal");

    s.replace({0, 0}, wm_AttributedString("> ", type_attr("quotes")));
    EXPECT_EQ(types(s), "0+2:quotes 2+5:bold 7+7:normal");

    wm_Range eff;
    EXPECT_EQ(s.attribute(WM_ATTR_TYPE, 3, &eff).toString(), "bold");
    EXPECT_EQ(eff, wm_Range(2, 5));
    s.add_attribute(WM_ATTR_PARA_ID, "p1", {0, s.length()});
    EXPECT_EQ(s.attribute(WM_ATTR_PARA_ID, 9, &eff).toString(), "p1");
    EXPECT_EQ(eff, wm_Range(0, s.length())); // longest range of equal value across runs

    auto sub = s.substring({1, 3});
    EXPECT_EQ(sub.string(), " he");
    EXPECT_EQ(types(sub), "0+1:quotes 1+2:bold");

    s.remove({0, s.length()});
    EXPECT_TRUE(s.is_empty());
    EXPECT_TRUE(s.runs().empty());
}

TEST(AttributedString, InternedNamesAreStableAcrossThreads)
{
    quint16 a = wm_attr_key("some_custom_attr");
    quint16 b = 0;
    std::thread t([&] { b = wm_attr_key("some_custom_attr"); });
    t.join();
    EXPECT_EQ(a, b);
    EXPECT_GE(a, quint16(WM_ATTR_CUSTOM));
    EXPECT_EQ(wm_attr_key("para_id"), quint16(WM_ATTR_PARA_ID));
    EXPECT_EQ(wm_attr_name(a), "some_custom_attr");
}
