// Preloaded into a started program (LD_PRELOAD) by the start-up benchmarks:
// how long the GUI thread takes to answer. A thread of its own posts a call
// to the application object, waits until the GUI thread has run it, pauses
// a millisecond and posts the next, for the whole run. At quit every call's
// posting and running times (CLOCK_MONOTONIC, ns) are written, one "posted
// ran" pair a line, to the file named by LUMRA_PAUSE_PROBE_FILE. A call
// posted before the event loop runs waits for it: the benchmark reads the
// calls posted after the moment it cares for (the first frame).
#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

qint64 now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Probe
{
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool written = false;
    qint64 ran = 0; // set by the GUI thread for the call under way
    std::vector<std::pair<qint64, qint64>> samples;
    std::thread thread;

    void run()
    {
        QCoreApplication *app = nullptr;
        while (!(app = QCoreApplication::instance())) {
            std::unique_lock lock(mutex);
            if (cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop; }))
                return;
        }
        // Stopped at quit, before the application object goes.
        QMetaObject::invokeMethod(
            app, [this, app] { QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { finish(); }); },
            Qt::QueuedConnection);
        for (;;) {
            const qint64 posted = now_ns();
            {
                std::lock_guard lock(mutex);
                ran = 0;
            }
            QMetaObject::invokeMethod(
                app,
                [this] {
                    std::lock_guard lock(mutex);
                    ran = now_ns();
                    cv.notify_all();
                },
                Qt::QueuedConnection);
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return stop || ran != 0; });
            if (stop)
                return;
            samples.emplace_back(posted, ran);
            if (cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop; }))
                return;
        }
    }

    void finish()
    {
        {
            std::lock_guard lock(mutex);
            if (written)
                return;
            stop = true;
            written = true;
            cv.notify_all();
        }
        if (thread.joinable())
            thread.join();
        const char *file = std::getenv("LUMRA_PAUSE_PROBE_FILE");
        if (FILE *f = file ? std::fopen(file, "w") : nullptr) {
            for (const auto &[posted, ran_at] : samples)
                std::fprintf(f, "%lld %lld\n", static_cast<long long>(posted), static_cast<long long>(ran_at));
            std::fclose(f);
        }
    }
};

Probe *probe = nullptr;

__attribute__((constructor)) void start_probe()
{
    probe = new Probe;
    probe->thread = std::thread([] { probe->run(); });
}

__attribute__((destructor)) void end_probe()
{
    // A program that ends without its event loop's quit (exit()).
    if (probe)
        probe->finish();
}

} // namespace
