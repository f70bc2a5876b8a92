#pragma once

#include <cstddef>
#include <vector>

// A list of ints by index, read like a vector, whose values over a range
// can all be moved by the same amount at the cost of the range's two ends,
// not of every value in it; values may also be put in or taken out
// anywhere at the cost of one run and the list of runs.
//
// The layout keeps each table cell's distance back to its table's first
// cell here: a block put into a table adds one to the distance of every
// cell after it in the table, and a table of 100,000 cells split cell by
// cell rewrote half of them at every split (profiled: most of putting
// cells in one at a time).
//
// The values are kept in runs of a few hundred, each with an amount added
// to all of its values: a range covers whole runs (their amount changes)
// and at most two runs in part (their values change).
class wm_ShiftedInts
{
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    int operator[](size_t i) const
    {
        const size_t r = run_at(i);
        return m_runs[r].values[i - m_starts[r]] + m_runs[r].shift;
    }
    void set(size_t i, int value)
    {
        const size_t r = run_at(i);
        m_runs[r].values[i - m_starts[r]] = value - m_runs[r].shift;
        ++m_rewritten;
    }

    // n copies of value.
    void assign(size_t n, int value);
    // Replaces the old_n values from first on by new_n copies of value.
    void splice(size_t first, size_t old_n, size_t new_n, int value);
    // Adds delta to the values [from, to).
    void add(size_t from, size_t to, int delta);
    // How many values were written one by one since construction
    // (diagnostics: a range moved in whole runs writes only its ends).
    size_t rewritten() const { return m_rewritten; }

private:
    struct Run
    {
        std::vector<int> values; // each value less shift
        int shift = 0;
    };
    // Runs are cut to kRun values and split once past twice that.
    static constexpr size_t kRun = 256;

    // The run holding index i (< size()).
    size_t run_of(size_t i) const;
    // The same, remembered: readers and writers walk blocks in order, so
    // the run met last usually holds i.
    size_t run_at(size_t i) const
    {
        const size_t r = m_hint;
        if (r < m_runs.size() && i >= m_starts[r] && i - m_starts[r] < m_runs[r].values.size())
            return r;
        return m_hint = run_of(i);
    }
    // The starts of the runs again (O(runs)).
    void index_runs();
    // Cuts the run at r into runs of kRun when it has grown too long.
    void split_run(size_t r);
    void insert(size_t index, size_t n, int value);
    void erase(size_t index, size_t n);

    std::vector<Run> m_runs;
    std::vector<size_t> m_starts; // the first index of each run
    size_t m_size = 0;
    size_t m_rewritten = 0;
    mutable size_t m_hint = 0; // the run read last
};
