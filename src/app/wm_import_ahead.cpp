#include "app/wm_import_ahead.h"

#include "platform/wm_dispatch.h"

#include <QFileInfo>
#include <QHash>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// What tells a file's version apart: its size and modification time, read
// before the conversion reads the file.
struct Stamp
{
    qint64 size = -1;
    qint64 modified = -1;
    bool operator==(const Stamp &) const = default;
};

Stamp stamp_of(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

struct Entry
{
    enum class State { Queued, Running, Done, Taken } state = State::Queued;
    Stamp stamp;
    wm_ImportAhead::Converted result;
};

// Kept past the process's exit handlers: a conversion may still be under
// way on a pool thread then.
struct Registry
{
    std::mutex lock;
    std::condition_variable done;
    QHash<QString, std::shared_ptr<Entry>> entries;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

void wm_ImportAhead::start(const QStringList &paths, Convert convert)
{
    Registry &r = registry();
    QList<std::pair<QString, std::shared_ptr<Entry>>> queued;
    {
        std::lock_guard<std::mutex> lock(r.lock);
        r.entries.clear();
        for (const QString &path : paths) {
            if (r.entries.contains(path))
                continue;
            auto entry = std::make_shared<Entry>();
            r.entries.insert(path, entry);
            queued.append({path, entry});
        }
    }
    if (queued.isEmpty())
        return;
    wm_Dispatch::global_async([&r, queued, convert = std::move(convert)] {
        for (const auto &[path, entry] : queued) {
            {
                std::lock_guard<std::mutex> lock(r.lock);
                // Taken before its turn: the import converts it itself.
                if (entry->state != Entry::State::Queued)
                    continue;
                entry->state = Entry::State::Running;
            }
            const Stamp stamp = stamp_of(path);
            Converted result = convert(path);
            {
                std::lock_guard<std::mutex> lock(r.lock);
                entry->stamp = stamp;
                entry->result = std::move(result);
                entry->state = Entry::State::Done;
            }
            r.done.notify_all();
        }
    });
}

std::optional<wm_ImportAhead::Converted> wm_ImportAhead::take(const QString &path)
{
    Registry &r = registry();
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock<std::mutex> lock(r.lock);
        entry = r.entries.take(path);
        if (!entry)
            return std::nullopt;
        if (entry->state == Entry::State::Queued) {
            entry->state = Entry::State::Taken;
            return std::nullopt;
        }
        // Under way on a pool thread: it ends, as a conversion does.
        r.done.wait(lock, [&] { return entry->state == Entry::State::Done; });
    }
    if (stamp_of(path) != entry->stamp)
        return std::nullopt;
    return std::move(entry->result);
}
