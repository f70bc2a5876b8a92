#include "library/wm_sheet_counter.h"

#include "format/wm_statistics.h"
#include "platform/wm_allocator.h"
#include "platform/wm_serial_queue.h"
#include "store/wm_db_sheets.h"

wm_SheetCounter *wm_SheetCounter::shared_counter()
{
    static wm_SheetCounter counter;
    return &counter;
}

wm_SheetCounter::wm_SheetCounter() : m_queue(std::make_unique<wm_SerialQueue>(QStringLiteral("sheet counts"))) {}

wm_SheetCounter::~wm_SheetCounter() = default;

void wm_SheetCounter::count_saved(const QString &guid, const QString &text, qint64 update_time_ms)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopped)
            return;
        const bool queued = m_pending.contains(guid);
        m_pending.insert(guid, {text, update_time_ms});
        if (queued)
            return; // the job already queued for this sheet counts the newer text
        ++m_running;
    }
    m_queue->async([this, guid] {
        Pending p;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto it = m_pending.find(guid);
            if (it == m_pending.end()) {
                // Dropped at quit (stop) after the job had left the queue.
                if (--m_running <= 0) {
                    m_running = 0;
                    m_idle.notify_all();
                }
                return;
            }
            p = std::move(*it);
            m_pending.erase(it);
        }
        wm_DBSheets::SheetCount c;
        c.guid = guid;
        c.update_time = p.update_time_ms;
        const quint64 parsed_before = wm_Statistics::parsed_chars();
        wm_Statistics::statistics(p.text, 0, 0, c.chars, c.words);
        // A long line is parsed whole, and the parse of a hostile one takes
        // over a hundred times its size (a line of 1 MB of emphasis markers:
        // 140 MB); the allocator keeps what is freed for reuse, in this
        // worker's own heap, so a pasted line left the process that much
        // larger for good. A count that parsed little (the pieces an edit
        // changed) walks no heaps.
        if (wm_Statistics::parsed_chars() - parsed_before >= kReleaseAfterParsedChars)
            wm_release_free_memory();
        c.kept = true;
        if (const auto db = wm_DBSheets::shared_db_if_open())
            db->keep_sheet_counts({c});
        std::lock_guard<std::mutex> guard(m_lock);
        if (--m_running == 0)
            m_idle.notify_all();
    });
}

void wm_SheetCounter::wait()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_idle.wait(guard, [this] { return m_running == 0; });
}

void wm_SheetCounter::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
    // A job not yet started finds its sheet gone from m_pending and counts
    // nothing; dropping them from the queue too frees their texts now.
    m_running -= int(m_queue->cancel_pending());
    m_pending.clear();
    if (m_running <= 0) {
        m_running = 0;
        m_idle.notify_all();
    }
}

void wm_SheetCounter::resume()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = false;
}

bool wm_SheetCounter::stopped() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stopped;
}
