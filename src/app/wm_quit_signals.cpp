#include "app/wm_quit_signals.h"

#include "platform/wm_first_frame.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
const int k_signals[] = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int sig)
{
    const int saved = errno;
    // The loop may run other work before it reads the pipe: what waits for
    // the first frame (the web engine's start) is not to be among it.
    wm_set_quit_signal_pending(true);
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a pending quit: dropping this byte is fine.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void wm_QuitSignals::install_handlers()
{
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : k_signals)
        ::sigaction(sig, &sa, nullptr);
}

wm_QuitSignals::wm_QuitSignals(std::function<void(int)> on_signal_cb, QObject *parent)
    : QObject(parent), m_on_signal(std::move(on_signal_cb))
{
    install_handlers();
    if (g_pipe[0] < 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &wm_QuitSignals::read_signals);
}

wm_QuitSignals::~wm_QuitSignals()
{
    if (!m_notifier)
        return;
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : k_signals)
        ::sigaction(sig, &sa, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    wm_set_quit_signal_pending(false);
}

void wm_QuitSignals::read_signals()
{
    unsigned char buf[16];
    int last = 0;
    ssize_t n;
    while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0)
        last = buf[n - 1];
    if (last && m_on_signal)
        m_on_signal(last);
}
