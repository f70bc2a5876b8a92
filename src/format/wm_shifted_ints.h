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
// and at most two runs in part (their values change). A run of one value
// (blocks of no table: most of a sheet) keeps its count alone, that value
// being its amount: a value each was 4 MB beside a million pasted line
// breaks.
class wm_ShiftedInts
{
  public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    int operator[](size_t i) const
    {
        const size_t r = run_at(i);
        const Run &run = m_runs[r];
        return run.alike() ? run.shift : run.values[i - m_starts[r]] + run.shift;
    }
    void set(size_t i, int value)
    {
        const size_t r = run_at(i);
        Run &run = m_runs[r];
        if (run.alike()) {
            if (value == run.shift)
                return;
            spread(run);
        }
        run.values[i - m_starts[r]] = value - run.shift;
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
    // How many runs' starts were counted again from the runs since
    // construction (diagnostics: a change within one run moves the starts
    // after it, and counts none again).
    size_t runs_indexed() const { return m_runs_indexed; }
    // What the values take on the heap (lists and runs).
    size_t heap_bytes() const;

  private:
    // Alike: values is empty, and each of the run's count values is shift.
    struct Run
    {
        std::vector<int> values; // each value less shift
        int shift = 0;
        size_t count = 0;
        bool alike() const { return values.empty(); }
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
        if (r < m_runs.size() && i >= m_starts[r] && i - m_starts[r] < m_runs[r].count)
            return r;
        return m_hint = run_of(i);
    }
    // The run's values one by one again, to change some of them.
    void spread(Run &run);
    // The run's count from its values, and its count alone when they are
    // all alike.
    static void settle(Run &run);
    // The starts of the runs again (O(runs)).
    void index_runs();
    // The starts after run r, and the size, moved by delta values (run r
    // alone changed its count).
    void shift_starts(size_t r, ptrdiff_t delta);
    // Cuts the run at r into runs of kRun when it has grown too long.
    void split_run(size_t r);
    void insert(size_t index, size_t n, int value);
    void erase(size_t index, size_t n);

    std::vector<Run> m_runs;
    std::vector<size_t> m_starts; // the first index of each run
    size_t m_size = 0;
    size_t m_rewritten = 0;
    size_t m_runs_indexed = 0;
    mutable size_t m_hint = 0; // the run read last
};
