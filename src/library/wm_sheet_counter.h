#pragma once

#include <QHash>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class wm_SerialQueue;

// Keeps the per-sheet counts the group overview sums up to date as texts are
// saved: a saved text is counted on a worker (never on the GUI thread: a
// sheet may be megabytes) by the same code the overview uses, and the store
// keeps the result only while the row still holds the text saved at that
// time. Saves that come faster than the counting replace the text still
// waiting for the same sheet, so at most one count per sheet waits.
class wm_SheetCounter
{
public:
    static wm_SheetCounter *shared_counter();
    ~wm_SheetCounter();

    // text as stored for guid at update_time_ms (the row's update time).
    void count_saved(const QString &guid, const QString &text, qint64 update_time_ms);
    // Blocks until every queued count is kept (tests).
    void wait();
    // Quitting: the counts still queued are dropped and later saves queue
    // none. A count is only a cache of the text (the overview counts a sheet
    // whose kept count is missing or older than its text), and the count of a
    // long hostile paragraph takes many seconds: the program's exit, which
    // joins the worker, waited for it. resume() counts again (tests).
    void stop();
    void resume();
    bool stopped() const;

    // A count that parses at least this many characters gives the memory
    // its parse freed back to the system.
    static constexpr quint64 kReleaseAfterParsedChars = 256 * 1024;

private:
    wm_SheetCounter();

    struct Pending
    {
        QString text;
        qint64 update_time_ms = 0;
    };
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    QHash<QString, Pending> m_pending;
    int m_running = 0;
    bool m_stopped = false;
    // Last, so it goes first: at quit its worker finishes the counts still
    // queued while the state they read is there (destroyed before it, the
    // worker crashed the program on its way out after a save).
    std::unique_ptr<wm_SerialQueue> m_queue;
};
