// lumra-server: the stand-in server on 127.0.0.1 (see README, "The stand-in server").
#include "platform/wm_allocator.h"
#include "srv_config.h"
#include "srv_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Both ends stay -1 until pipe() succeeds in main, and the handlers are installed only after that,
// so on_signal has a real descriptor to write to.
int g_signal_pipe[2] = {-1, -1};

// A signal can interrupt any code, so the handler keeps to write(), which is async-signal-safe,
// and leaves the call to quit() to the event loop.
void on_signal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Large buffers (deflate states, request bodies) stay in the heap rather
    // than being mapped and unmapped for every request.
    wm_configure_allocator();
    QCoreApplication app(argc, argv);
    QString error;
    bool help = false;
    const auto config = srv_Config::parse(app.arguments().mid(1), &error, &help);
    if (!config) {
        std::fprintf(stderr, "lumra-server: %s\n\n%s", qPrintable(error), qPrintable(srv_Config::usage()));
        return 2;
    }
    if (help) {
        std::fprintf(stdout, "%s", qPrintable(srv_Config::usage()));
        return 0;
    }

    // SIGINT and SIGTERM end the event loop, so the database closes cleanly.
    if (::pipe(g_signal_pipe) == 0) {
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
        // The byte stays in the pipe until the loop watches it, so a signal that comes during
        // start-up still ends exec() once it runs.
        auto *notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }

    // Declared after app, so it is destroyed before the application object on every return below.
    srv_Server server(*config);
    if (!config->seed_user.isEmpty()) {
        // A failed open skips seed and gives an empty id, so both failures share the check below.
        const QString id = server.open(&error) ? server.seed(&error) : QString();
        if (id.isEmpty()) {
            std::fprintf(stderr, "lumra-server: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stdout, "seeded account %s: %d sheets in %d folders\n", qPrintable(id), config->seed_sheets,
                     config->seed_folders);
        // A seeding run ends here and does not start listening.
        return 0;
    }
    if (!server.start(&error)) {
        std::fprintf(stderr, "lumra-server: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, "listening on %s\n", qPrintable(server.base_url()));
    std::fprintf(stdout, "data: %s\n", qPrintable(config->data_dir));
    if (!server.ca_file().isEmpty())
        std::fprintf(stdout, "ca: %s\n", qPrintable(server.ca_file()));
    std::fprintf(stdout, "codes go to: %s\n", qPrintable(server.outbox()));
    // Piped stdout is block-buffered and exec() blocks, so a waiting reader would otherwise not
    // see these lines.
    std::fflush(stdout);
    return app.exec();
}
