// The order in which the sync's singletons stop at quit.
#include "sync/wm_api_scheduler.h"
#include "sync/wm_network.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

// Qt's own routine that runs the post routines, which the application
// object's destructor calls; the test's application lives until the end of
// the program, so the child of the case calls it itself.
void qt_call_post_routines();

namespace {

// What a job of the scheduler does on the network's completion pool when a
// request failed offline: it waits between tries until the scheduler stops
// (an attachment part, the attachment list). Returns the child's exit code:
// 0 when the wait ended because the scheduler was told to stop.
int quit_while_a_completion_waits_for_the_scheduler()
{
    // The application creates the scheduler at start and the network at
    // its first request.
    wm_APIScheduler *scheduler = wm_APIScheduler::shared_scheduler();
    wm_Network *network = wm_Network::shared_network();
    std::atomic<bool> told{false};
    network->completion_pool()->start([scheduler, &told] {
        // A deadline, far longer than any quit may take, keeps a broken
        // order from hanging the child: it then reports the failure.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!scheduler->should_terminate() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        told = scheduler->should_terminate();
    });
    qt_call_post_routines();
    return told ? 0 : 1;
}

} // namespace

// A quit offline with a picture not yet uploaded took seconds: the network's
// post routine waited for its completions before the scheduler's routine had
// told the jobs to stop, and one of them waited between tries for that very
// word (ten seconds at most). The scheduler now stops before the network.
TEST(QuitOrder, TheSchedulerStopsBeforeTheNetworkWaitsForItsCompletions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(quit_while_a_completion_waits_for_the_scheduler()), testing::ExitedWithCode(0),
                "");
}
