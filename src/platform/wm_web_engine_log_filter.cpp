#include "platform/wm_web_engine_log_filter.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

// The parts of a web engine log line "[pid:tid:date/time:LEVEL:file(line)] text".
struct LogLine
{
    std::string_view file;
    std::string_view text;
};

std::optional<LogLine> parse_log_line(std::string_view line)
{
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find("] ");
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view head = line.substr(1, close - 1);
    const size_t paren = head.rfind('(');
    const size_t colon = head.rfind(':', paren);
    if (paren == std::string_view::npos || colon == std::string_view::npos || head.back() != ')')
        return std::nullopt;
    return LogLine{head.substr(colon + 1, paren - colon - 1), line.substr(close + 2)};
}

// "CertVerifyProcBuiltin for HOST failed:" names the host; "" otherwise.
std::string certificate_report_host(const LogLine &l)
{
    static constexpr std::string_view kStart = "CertVerifyProcBuiltin for ";
    static constexpr std::string_view kEnd = " failed:";
    if (l.file != "cert_verify_proc_builtin.cc" || l.text.substr(0, kStart.size()) != kStart)
        return std::string();
    const std::string_view rest = l.text.substr(kStart.size());
    const size_t end = rest.rfind(kEnd);
    if (end == std::string_view::npos || end == 0)
        return std::string();
    return std::string(rest.substr(0, end));
}

// "handshake failed; … net_error -2xx": a certificate error (the -200 range)
// ending a connection.
bool is_certificate_handshake_failure(const LogLine &l)
{
    if (l.file != "ssl_client_socket_impl.cc" || l.text.find("handshake failed;") != 0)
        return false;
    const size_t at = l.text.rfind("net_error -2");
    return at != std::string_view::npos && l.text.size() == at + std::string_view("net_error -2xx").size();
}

// The lines of a certificate report after its first: the certificates and
// their errors, indented details and blank lines.
bool continues_report(std::string_view line)
{
    for (std::string_view prefix : {"----- Certificate", "ERROR: ", "WARNING: ", "  "})
        if (line.substr(0, prefix.size()) == prefix)
            return true;
    return line.empty() || line == "\r";
}

// A handshake failure within this many seconds of a report belongs to it.
constexpr double kHandshakeSeconds = 2.0;
// A partial line waits this long for its end before it passes as it is.
constexpr double kPartialSeconds = 0.05;

} // namespace

wm_WebEngineLogFilter::wm_WebEngineLogFilter(Out out) : m_out(std::move(out)) {}

void wm_WebEngineLogFilter::feed(std::string_view bytes, double now)
{
    if (m_partial.empty())
        m_partial_since = now;
    m_partial.append(bytes);
    size_t start = 0;
    for (size_t nl = m_partial.find('\n'); nl != std::string::npos; nl = m_partial.find('\n', start)) {
        take_line(m_partial.substr(start, nl + 1 - start), now);
        start = nl + 1;
    }
    m_partial.erase(0, start);
    if (!m_partial.empty() && start > 0)
        m_partial_since = now;
}

void wm_WebEngineLogFilter::take_line(std::string line, double now)
{
    std::string_view bare(line);
    bare.remove_suffix(1); // the newline
    if (Held *open = open_report()) {
        if (continues_report(bare) && !parse_log_line(bare)) {
            open->bytes += line;
            return;
        }
        m_open = 0;
    }
    const std::optional<LogLine> parsed = parse_log_line(bare);
    if (parsed) {
        std::string host = certificate_report_host(*parsed);
        if (!host.empty()) {
            m_last_host = host;
            m_last_report = now;
            m_open = ++m_next_id;
            m_held.push_back(Held{std::move(host), std::move(line), now, m_open});
            return;
        }
        if (is_certificate_handshake_failure(*parsed) && now - m_last_report <= kHandshakeSeconds) {
            const bool pending = std::any_of(m_held.cbegin(), m_held.cend(),
                                             [&](const Held &h) { return h.host == m_last_host; });
            const auto decided = m_decided.find(m_last_host);
            if (pending) {
                m_held.push_back(Held{m_last_host, std::move(line), now, ++m_next_id});
                return;
            }
            if (decided != m_decided.end() && decided->second)
                return; // the connection of a chain that was accepted
        }
    }
    m_out(line);
}

void wm_WebEngineLogFilter::control(std::string_view line, double)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    bool accepted;
    if (line.substr(0, 3) == "ok ")
        accepted = true;
    else if (line.substr(0, 3) == "no ")
        accepted = false;
    else
        return;
    const std::string host(line.substr(3));
    m_decided[host] = accepted;
    release(host, accepted);
}

void wm_WebEngineLogFilter::release(const std::string &host, bool accepted)
{
    const auto of_host =
        std::stable_partition(m_held.begin(), m_held.end(), [&](const Held &h) { return h.host != host; });
    if (!accepted)
        for (auto it = of_host; it != m_held.end(); ++it)
            m_out(it->bytes);
    m_held.erase(of_host, m_held.end());
}

void wm_WebEngineLogFilter::tick(double now)
{
    if (!m_partial.empty() && now - m_partial_since >= kPartialSeconds)
        flush_partial();
    const auto due = std::stable_partition(m_held.begin(), m_held.end(),
                                           [now](const Held &h) { return now - h.since < kHoldSeconds; });
    if (due == m_held.end())
        return;
    for (auto it = due; it != m_held.end(); ++it) {
        // No decision came: the engine reused one made earlier for this host
        // and chain, or nobody asked. Accepted before: quiet; else it shows.
        const auto decided = m_decided.find(it->host);
        if (decided == m_decided.end() || !decided->second)
            m_out(it->bytes);
    }
    m_held.erase(due, m_held.end());
}

wm_WebEngineLogFilter::Held *wm_WebEngineLogFilter::open_report()
{
    if (m_open == 0)
        return nullptr;
    for (Held &h : m_held)
        if (h.id == m_open)
            return &h;
    return nullptr;
}

void wm_WebEngineLogFilter::flush_partial()
{
    Held *open = open_report();
    if (open && continues_report(m_partial)) {
        open->bytes += m_partial;
    } else {
        m_open = 0;
        m_out(m_partial);
    }
    m_partial.clear();
}

void wm_WebEngineLogFilter::finish()
{
    if (!m_partial.empty())
        flush_partial();
    for (const Held &h : m_held) {
        const auto decided = m_decided.find(h.host);
        if (decided == m_decided.end() || !decided->second)
            m_out(h.bytes);
    }
    m_held.clear();
    m_open = 0;
}

// ---------------------------------------------------------------- the filter process

namespace {

int g_control_fd = -1;
std::mutex g_reporter_lock;
std::function<void(const QString &, bool)> g_reporter;

double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Writes all of bytes to fd; false once it cannot (the terminal went away).
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

int thread_count()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/task")) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.' ? 1 : 0;
        ::closedir(d);
    }
    return n;
}

// The filter process: reads what the application writes to standard error
// (data) and the pages' decisions (control) until the application and every
// process that shares its standard error are gone, and writes to the real
// standard error (out). It keeps reading when out fails, so no writer ever
// blocks on a full pipe.
[[noreturn]] void run_filter(int data, int control, int out)
{
    bool out_ok = true;
    wm_WebEngineLogFilter filter([&](std::string_view bytes) {
        if (out_ok)
            out_ok = write_all(out, bytes);
    });
    std::string control_buffer;
    char buffer[16384];
    bool data_open = true;
    bool control_open = true;
    while (data_open) {
        pollfd fds[2] = {{data, POLLIN, 0}, {control_open ? control : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 50);
        if (ready < 0 && errno != EINTR)
            break;
        const double now = steady_seconds();
        // Decisions first: a report and its decision that arrive together
        // must not let the report through.
        if (control_open && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(control, buffer, sizeof buffer);
            if (n > 0) {
                control_buffer.append(buffer, size_t(n));
                for (size_t nl = control_buffer.find('\n'); nl != std::string::npos;
                     nl = control_buffer.find('\n')) {
                    filter.control(std::string_view(control_buffer).substr(0, nl), now);
                    control_buffer.erase(0, nl + 1);
                }
            } else if (n == 0) {
                control_open = false;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(data, buffer, sizeof buffer);
            if (n > 0)
                filter.feed(std::string_view(buffer, size_t(n)), now);
            else if (n == 0)
                data_open = false;
        }
        filter.tick(now);
    }
    filter.finish();
    ::_exit(0);
}

// close_range where the kernel has it (5.9 on); else one by one up to the
// descriptor limit.
void close_range_or_each(unsigned first, unsigned last)
{
    if (::close_range(first, last, 0) == 0)
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const unsigned end = std::min<unsigned long>(last, limit > 0 ? unsigned(limit - 1) : 1023u);
    for (unsigned fd = first; fd <= end; ++fd)
        ::close(int(fd));
}

// Closes every descriptor above standard error but those kept. The filter
// outlives the start: a descriptor it kept would hold whatever Lumra had
// open at the fork, the start-up lock among them, so that every later start
// found that lock taken and gave up.
void close_inherited_files(std::initializer_list<int> kept)
{
    std::vector<int> keep(kept);
    std::sort(keep.begin(), keep.end());
    unsigned from = STDERR_FILENO + 1;
    for (int fd : keep) {
        if (fd < int(from))
            continue;
        if (unsigned(fd) > from)
            close_range_or_each(from, unsigned(fd) - 1);
        from = unsigned(fd) + 1;
    }
    close_range_or_each(from, ~0U);
}

} // namespace

bool wm_WebEngineLogFilter::install()
{
    const QString ca = qEnvironmentVariable("LUMRA_SERVER_CA");
    if (ca.isEmpty() || !QFileInfo(ca).isFile() || g_control_fd >= 0)
        return false;
    // fork() copies only the calling thread: with others running, the child
    // could inherit a lock held for ever.
    if (thread_count() != 1)
        return false;
    int data[2];
    int control[2];
    if (::pipe(data) != 0)
        return false;
    if (::pipe(control) != 0) {
        ::close(data[0]);
        ::close(data[1]);
        return false;
    }
    const bool terminal = ::isatty(STDERR_FILENO);
    const int out = ::dup(STDERR_FILENO);
    const pid_t pid = out < 0 ? -1 : ::fork();
    if (pid < 0) {
        for (int fd : {data[0], data[1], control[0], control[1], out})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    if (pid == 0) {
        // The filter outlives a Ctrl+C or a hang-up of the application: it
        // must still pass on what the application writes as it ends.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(sig, SIG_IGN);
        ::prctl(PR_SET_NAME, "lumra-stderr");
        ::close(data[1]);
        ::close(control[1]);
        close_inherited_files({data[0], control[0], out});
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        run_filter(data[0], control[0], out);
    }
    ::close(data[0]);
    ::close(control[0]);
    ::close(out);
    // Qt sends its messages to the system log once standard error is no
    // terminal: it was one, and behind the filter it still ends in one.
    if (terminal)
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
    ::dup2(data[1], STDERR_FILENO);
    ::close(data[1]);
    ::fcntl(control[1], F_SETFD, FD_CLOEXEC);
    g_control_fd = control[1];
    // Should the filter go, a write to standard error must fail, not end Lumra.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void wm_WebEngineLogFilter::report(const QString &host, bool accepted)
{
    {
        std::lock_guard<std::mutex> guard(g_reporter_lock);
        if (g_reporter) {
            g_reporter(host, accepted);
            return;
        }
    }
    if (g_control_fd < 0)
        return;
    const QByteArray line = (accepted ? "ok " : "no ") + host.toUtf8() + '\n';
    write_all(g_control_fd, std::string_view(line.constData(), size_t(line.size())));
}

void wm_WebEngineLogFilter::set_reporter(std::function<void(const QString &host, bool accepted)> reporter)
{
    std::lock_guard<std::mutex> guard(g_reporter_lock);
    g_reporter = std::move(reporter);
}
