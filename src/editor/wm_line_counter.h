#pragma once

#include <QtGlobal>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

// Which paragraphs (blocks) of a text get a line number, with the number of
// those before any block: the editor's gutter numbers the visible lines
// without counting from the top of a long sheet. The owner keeps the flags
// in step with each edit (set, and splice when blocks come or go).
//
// The flags are kept in runs of a few thousand blocks, each with its count:
// a block added or removed moves the flags of its run only. (One flat array
// of millions of blocks, a sheet of line breaks, was moved and summed again
// at every Return and Backspace, a pause at each key.) A count walks the
// runs' counts, a few thousand at most in the largest sheet.
class wm_LineCounter
{
public:
    void assign(std::vector<quint8> flags)
    {
        m_runs.clear();
        m_size = 0;
        insert_runs(0, flags.begin(), flags.end());
    }
    size_t size() const { return m_size; }
    bool counted(size_t block) const
    {
        if (block >= m_size)
            return false;
        const auto [run, at] = locate(block);
        return m_runs[run].flags[at];
    }
    void set(size_t block, bool counted)
    {
        if (block >= m_size)
            return;
        const auto [run, at] = locate(block);
        Run &r = m_runs[run];
        if (bool(r.flags[at]) == counted)
            return;
        r.flags[at] = counted;
        r.counted += counted ? 1 : -1;
    }
    // Replaces the flags of blocks [first, first + old_count) by new_flags.
    void splice(size_t first, size_t old_count, const std::vector<quint8> &new_flags)
    {
        first = std::min(first, m_size);
        old_count = std::min(old_count, m_size - first);
        if (old_count == new_flags.size()) {
            for (size_t i = 0; i < new_flags.size(); ++i)
                set(first + i, new_flags[i]);
            return;
        }
        // The runs the change touches (and the next one, so that short runs
        // left by removals join a neighbour) are laid out again.
        size_t from_run = 0, from_at = 0;
        if (first < m_size)
            std::tie(from_run, from_at) = locate(first);
        else if (!m_runs.empty())
            from_run = m_runs.size() - 1, from_at = m_runs.back().flags.size();
        size_t to_run = from_run, to_at = from_at;
        if (first + old_count < m_size)
            std::tie(to_run, to_at) = locate(first + old_count);
        else if (!m_runs.empty())
            to_run = m_runs.size() - 1, to_at = m_runs.back().flags.size();
        if (!m_runs.empty() && from_run + 1 == m_runs.size() && to_run == from_run &&
            to_at == m_runs.back().flags.size()) {
            // Blocks replaced to the end (a sheet stored slice by slice): the
            // last run takes them up to twice kRun, new runs the rest.
            Run &last = m_runs.back();
            last.counted -= count_of(last.flags.begin() + qsizetype(from_at), last.flags.end());
            m_size -= last.flags.size() - from_at;
            last.flags.resize(from_at);
            const size_t fill = std::min(new_flags.size(), 2 * kRun - std::min(2 * kRun, last.flags.size()));
            last.flags.insert(last.flags.end(), new_flags.begin(), new_flags.begin() + qsizetype(fill));
            last.counted += count_of(new_flags.begin(), new_flags.begin() + qsizetype(fill));
            m_size += fill;
            if (last.flags.empty())
                m_runs.pop_back();
            insert_runs(m_runs.size(), new_flags.begin() + qsizetype(fill), new_flags.end());
            return;
        }
        size_t end_run = std::min(m_runs.size(), to_run + 1);
        if (end_run < m_runs.size() && m_runs[to_run].flags.size() - to_at < kRun / 4)
            ++end_run;
        std::vector<quint8> flags;
        if (from_run < m_runs.size()) {
            const std::vector<quint8> &head = m_runs[from_run].flags;
            flags.reserve(from_at + new_flags.size() + kRun * 2);
            flags.insert(flags.end(), head.begin(), head.begin() + qsizetype(from_at));
        }
        flags.insert(flags.end(), new_flags.begin(), new_flags.end());
        for (size_t r = to_run; r < end_run; ++r) {
            const std::vector<quint8> &tail = m_runs[r].flags;
            flags.insert(flags.end(), tail.begin() + qsizetype(r == to_run ? to_at : 0), tail.end());
        }
        for (size_t r = from_run; r < end_run; ++r)
            m_size -= m_runs[r].flags.size();
        m_runs.erase(m_runs.begin() + qsizetype(from_run), m_runs.begin() + qsizetype(end_run));
        insert_runs(from_run, flags.begin(), flags.end());
    }
    // Counted blocks among the first n.
    int prefix(size_t n) const
    {
        n = std::min(n, m_size);
        int sum = 0;
        for (const Run &r : m_runs) {
            if (n < r.flags.size())
                return sum + count_of(r.flags.begin(), r.flags.begin() + qsizetype(n));
            sum += r.counted;
            n -= r.flags.size();
        }
        return sum;
    }

private:
    // Runs hold up to two of these, one is split in runs of one.
    static constexpr size_t kRun = 4096;
    struct Run
    {
        std::vector<quint8> flags;
        int counted = 0;
    };

    // Counted flags in [begin, end).
    static int count_of(std::vector<quint8>::const_iterator begin, std::vector<quint8>::const_iterator end)
    {
        return int(end - begin) - int(std::count(begin, end, quint8(0)));
    }
    // The run of a block (< size()) and its place in it.
    std::pair<size_t, size_t> locate(size_t block) const
    {
        size_t run = 0;
        while (block >= m_runs[run].flags.size())
            block -= m_runs[run++].flags.size();
        return {run, block};
    }
    // Inserts [begin, end) as runs before run at: one run up to twice kRun,
    // else runs of equal length about kRun each.
    void insert_runs(size_t at, std::vector<quint8>::const_iterator begin, std::vector<quint8>::const_iterator end)
    {
        const size_t n = size_t(end - begin);
        if (n == 0)
            return;
        const size_t parts = n <= 2 * kRun ? 1 : (n + kRun - 1) / kRun;
        std::vector<Run> runs(parts);
        for (size_t p = 0; p < parts; ++p) {
            const auto from = begin + qsizetype(n * p / parts), to = begin + qsizetype(n * (p + 1) / parts);
            runs[p].flags.assign(from, to);
            runs[p].counted = count_of(from, to);
        }
        m_runs.insert(m_runs.begin() + qsizetype(at), std::make_move_iterator(runs.begin()),
                      std::make_move_iterator(runs.end()));
        m_size += n;
    }

    std::vector<Run> m_runs;
    size_t m_size = 0;
};
