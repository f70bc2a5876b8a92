/*
 * Keeps a long sequence of ints in runs, where a value is its run's shift plus its own entry, or
 * the shift alone when the run stores no entries. Adding to a whole run therefore changes one
 * number. Edits find their run through the table of run starts, change it, fold it back when its
 * entries are equal, and cut it when it grows past twice kRun. Each change of a run's length must
 * be followed by an update of the starts and the total size, since the next lookup relies on them.
 */
#include "format/wm_shifted_ints.h"

#include "format/wm_value_runs.h"

#include <algorithm>
#include <iterator>

size_t wm_ShiftedInts::run_of(size_t i) const
{
    return wm_value_runs::run_of(m_starts, i);
}

void wm_ShiftedInts::index_runs()
{
    m_starts.resize(m_runs.size());
    size_t start = 0;
    for (size_t r = 0; r < m_runs.size(); ++r) {
        m_starts[r] = start;
        start += m_runs[r].count;
    }
    m_size = start;
    m_runs_indexed += m_runs.size();
}

// The unsigned additions wrap, so a negative delta cast to size_t still subtracts correctly.
void wm_ShiftedInts::shift_starts(size_t r, ptrdiff_t delta)
{
    // A pass of additions, not the runs' counts read again: profiled, the
    // counts read again were the most of a line break typed among 5 M
    // paragraphs (20,000 runs, twice a key).
    for (size_t k = r + 1; k < m_starts.size(); ++k)
        m_starts[k] += size_t(delta);
    m_size += size_t(delta);
}

void wm_ShiftedInts::spread(Run &run)
{
    if (!run.alike())
        return;
    // Not counted as rewritten: the values are those the run stood for.
    run.values.assign(run.count, 0);
}

// Entries 3, 3, 3 under a shift of 5 become a shift of 8 with no entries. The count is taken from
// the entries, so it is right again after some were inserted or removed; a run without entries
// keeps its count.
void wm_ShiftedInts::settle(Run &run)
{
    if (run.values.empty())
        return;
    run.count = run.values.size();
    const int first = run.values.front();
    if (std::all_of(run.values.begin(), run.values.end(), [&](int v) { return v == first; })) {
        run.shift += first;
        run.values = std::vector<int>(); // not "= {}": that keeps the room
    }
}

// A run of 2 * kRun + 1 values becomes three pieces: kRun, kRun and 1. The starts are stale
// afterwards, so the caller must call index_runs().
void wm_ShiftedInts::split_run(size_t r)
{
    if (m_runs[r].count <= 2 * kRun)
        return;
    const Run all = std::move(m_runs[r]);
    std::vector<Run> pieces((all.count + kRun - 1) / kRun);
    for (size_t p = 0; p < pieces.size(); ++p) {
        Run &piece = pieces[p];
        piece.shift = all.shift;
        piece.count = std::min(kRun, all.count - p * kRun);
        if (!all.alike()) {
            const auto from = all.values.begin() + ptrdiff_t(p * kRun);
            piece.values.assign(from, from + ptrdiff_t(piece.count));
            settle(piece);
        }
    }
    m_runs.erase(m_runs.begin() + ptrdiff_t(r));
    m_runs.insert(m_runs.begin() + ptrdiff_t(r), std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
}

void wm_ShiftedInts::assign(size_t n, int value)
{
    m_runs.clear();
    if (n > 0) {
        m_runs.emplace_back();
        m_runs[0].count = n;
        m_runs[0].shift = value;
        split_run(0);
    }
    m_rewritten += n;
    index_runs();
}

void wm_ShiftedInts::insert(size_t index, size_t n, int value)
{
    if (n == 0)
        return;
    if (m_runs.empty()) {
        assign(n, value);
        return;
    }
    // An index past the end appends to the last run.
    index = std::min(index, m_size);
    const size_t r = index == m_size ? m_runs.size() - 1 : run_of(index);
    Run &run = m_runs[r];
    if (run.alike() && value == run.shift) {
        run.count += n;
    } else {
        spread(run);
        // Entries are relative to the shift: 7 put into a run shifted by 10 is stored as -3.
        run.values.insert(run.values.begin() + ptrdiff_t(index - m_starts[r]), n, value - run.shift);
        settle(run);
    }
    m_rewritten += n;
    if (m_runs[r].count > 2 * kRun) {
        split_run(r);
        index_runs();
    } else {
        shift_starts(r, ptrdiff_t(n));
    }
}

void wm_ShiftedInts::erase(size_t index, size_t n)
{
    if (index >= m_size || n == 0)
        return;
    n = std::min(n, m_size - index);
    const size_t r = run_of(index);
    const size_t runs = m_runs.size();
    // Taken before the removal, which changes the counts it compares.
    const bool within_one = index - m_starts[r] + n <= m_runs[r].count;
    wm_value_runs::erase(
        m_runs, r, index - m_starts[r], n, [](Run & run) -> auto & { return run.values; }, settle);
    if (within_one && m_runs.size() == runs)
        shift_starts(r, -ptrdiff_t(n));
    else
        index_runs();
    // Runs shrunk by many removals are cut again, so the list of runs stays
    // in proportion to the values (the O(n) this costs follows as many
    // removals).
    if (m_runs.size() > 2 * (m_size / kRun) + 4) {
        std::vector<Run> runs = std::move(m_runs);
        m_runs.clear();
        m_runs.emplace_back();
        std::vector<int> &all = m_runs[0].values;
        all.reserve(m_size);
        for (const Run &run : runs) {
            if (run.alike())
                all.insert(all.end(), run.count, run.shift);
            else
                for (const int v : run.values)
                    all.push_back(v + run.shift);
        }
        m_rewritten += m_size;
        m_runs[0].count = m_size;
        split_run(0);
        // split_run() leaves a run of up to 2 * kRun values untouched, entries included, so it is
        // settled here; for pieces already settled this changes nothing.
        settle(m_runs.back());
        index_runs();
    }
}

void wm_ShiftedInts::splice(size_t first, size_t old_n, size_t new_n, int value)
{
    // If the removal leaves no runs, insert() starts afresh through assign().
    erase(first, old_n);
    insert(first, new_n, value);
}

void wm_ShiftedInts::add(size_t from, size_t to, int delta)
{
    to = std::min(to, m_size);
    if (from >= to || delta == 0)
        return;
    for (size_t r = run_of(from); r < m_runs.size() && m_starts[r] < to; ++r) {
        Run &run = m_runs[r];
        const size_t begin = std::max(from, m_starts[r]) - m_starts[r];
        const size_t end = std::min(to - m_starts[r], run.count);
        if (begin == 0 && end == run.count) {
            run.shift += delta;
            continue;
        }
        // Only the runs at the two ends of the range can be partly covered, so at most two are
        // spread out per call. Counts stay the same, so the starts remain valid.
        spread(run);
        for (size_t k = begin; k < end; ++k)
            run.values[k] += delta;
        m_rewritten += end - begin;
    }
}

// Counts reserved room, not just the values in use.
size_t wm_ShiftedInts::heap_bytes() const
{
    size_t bytes = m_runs.capacity() * sizeof(Run) + m_starts.capacity() * sizeof(size_t);
    for (const Run &run : m_runs)
        bytes += run.values.capacity() * sizeof(int);
    return bytes;
}
