#pragma once

#include <QString>

#include <atomic>

// Whether the program's server answers, as the server client's exchanges
// find it: every request that ends without any HTTP reply (refused, closed,
// timed out, no route) counts as unreachable, every HTTP reply of any status
// as an answer. The scheduler reads the two counters to pace its retries;
// the log gets one line when the server stops answering and one when it
// answers again, never a line per failed request (offline, the sync cycles
// would otherwise write one every second).
// Thread-safe: exchanges complete on the network layer's pool.
class wm_ServerReach
{
public:
    static wm_ServerReach *shared_reach();

    // An exchange ended without an HTTP reply; act and reason go to the log
    // when this is the first since the server last answered.
    void unreachable(const QString &act, const QString &reason);
    // An HTTP reply arrived.
    void answered();

    quint64 unreachable_count() const { return m_unreachable.load(); }
    quint64 answer_count() const { return m_answers.load(); }
    // The last exchange found the server away.
    bool is_away() const { return m_away.load(); }

private:
    std::atomic<quint64> m_unreachable{0};
    std::atomic<quint64> m_answers{0};
    std::atomic<bool> m_away{false};
};
