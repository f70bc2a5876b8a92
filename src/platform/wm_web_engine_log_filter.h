#pragma once

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The web engine reports every certificate it cannot verify on standard
// error, before the page is asked what to do about it: the web sign-in
// pages then accept the stand-in server's chain after verifying it against
// LUMRA_SERVER_CA, yet the terminal shows a failure at every start. This
// filter sits between the process's standard error and the terminal and
// holds back exactly that report ("CertVerifyProcBuiltin for HOST failed"
// and the handshake failure that follows it) until the page has decided:
// accepted after verification, the report is dropped; refused, or never
// decided within a few seconds for a host never accepted, it is written
// out as it came. Everything else passes at once and unchanged.
//
// The filter works on bytes and a clock and has no other dependencies, so
// the process that runs it (install()) needs nothing of Qt. Decisions reach
// it as lines "ok HOST" or "no HOST" on a control channel.
class wm_WebEngineLogFilter
{
  public:
    using Out = std::function<void(std::string_view bytes)>;
    explicit wm_WebEngineLogFilter(Out out);

    // Bytes written to standard error, at now (seconds, any steady clock).
    void feed(std::string_view bytes, double now);
    // One line of the control channel ("ok HOST" or "no HOST").
    void control(std::string_view line, double now);
    // Lets held reports whose time is up go (or go away), and a partial
    // line that waited long enough pass.
    void tick(double now);
    // The writer closed: everything still held that was not accepted goes out.
    void finish();

    // How long a report waits for its page's decision.
    static constexpr double kHoldSeconds = 5.0;

    // ---- the sign-in pages' side
    // Standard error goes through a filter process from here on. Only when
    // LUMRA_SERVER_CA names a file (the one case in which a page accepts a
    // chain the engine refused) and the process still has a single thread;
    // at the start of main. Answers whether it was installed.
    static bool install();
    // A page's decision about a certificate error of host, for the filter.
    static void report(const QString &host, bool accepted);
    // Where report() goes instead of the filter process (tests).
    static void set_reporter(std::function<void(const QString &host, bool accepted)> reporter);

  private:
    struct Held
    {
        std::string host;
        std::string bytes;
        double since = 0;
        unsigned long long id = 0;
    };
    void take_line(std::string line, double now);
    void release(const std::string &host, bool accepted);
    void flush_partial();

    Out m_out;
    std::string m_partial;
    double m_partial_since = 0;
    // The report being read (its lines come one by one), by id; 0: none.
    unsigned long long m_open = 0;
    unsigned long long m_next_id = 0;
    Held *open_report();
    std::vector<Held> m_held;
    // Hosts whose chain a page accepted after verifying it, and the host and
    // time of the last report seen (a handshake failure belongs to it).
    std::map<std::string, bool> m_decided;
    std::string m_last_host;
    double m_last_report = -1e9;
};
