#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The heights of a text's blocks (paragraphs), by block number, for a
// layout that places each block below the one before it: a block's top,
// the total height and the block at a given y each cost O(log n), and so
// does changing one height, so an edit deep in a long sheet does not walk
// every block above it.
//
// Blocks may come and go anywhere: the heights are kept in runs of a few
// hundred blocks, each with its own sum tree, under trees of the runs'
// sums and counts. Inserting or removing k blocks costs O(k) plus one run
// and O(log n) in the trees, not the blocks or runs after them: an answer
// put into the middle of a long sheet (a few paragraphs) no longer redid
// the heights of the whole half below it (profiled: most of placing it),
// and a line break typed in a sheet of 5 M paragraphs no longer indexed
// its 20,000 runs again (2 M instructions a key). Only a change that
// makes or takes away runs (a run split once it has doubled, runs
// emptied) indexes them all, one edit in hundreds.
//
// Heights are whole multiples of 1/65536 px (quantize()), so every sum is
// exact whatever order it is added in: a block's top is always the plain
// sum of the heights above it, however many edits ran.
//
// A run whose blocks all have one height (estimated paragraphs of one
// line, a long paste of empty lines: most of a large sheet) keeps that
// height and its count alone; its list and tree are made when one of its
// heights changes. A height and a sum for every block were 16 bytes a
// paragraph, 16 MB beside a million pasted line breaks.
class wm_BlockHeights
{
  public:
    static double quantize(double h);

    // Replaces all heights (O(n)).
    void assign(std::span<const double> heights);
    // Puts heights in before block index (index == size() appends).
    void insert(size_t index, std::span<const double> heights);
    // Removes count blocks from index on.
    void erase(size_t index, size_t count);

    size_t size() const { return m_size; }
    // The height of block index (< size()), in O(log n): the list is where
    // a block's height is kept, its owner keeps none beside it.
    double at(size_t index) const;
    // The heights of count blocks from index on, into out, run by run.
    void copy(size_t index, size_t count, double *out) const;
    void add(size_t index, double delta);
    // Sum of the first n heights.
    double prefix(size_t n) const;
    double total() const;
    // The largest n with prefix(n) <= y (0 when y < 0).
    size_t count_at_or_below(double y) const;
    // How many sums were written anew by the changes of the list so far,
    // the runs' and their trees' (diagnostics: a change costs in
    // proportion to what it changed).
    size_t rewritten() const { return m_rewritten; }
    // What the heights take on the heap (lists, trees, the runs).
    size_t heap_bytes() const;

  private:
    // A sum tree over a fixed list of values (1-based inside): heights, and
    // the runs' counts of blocks.
    template <typename V> struct SumTree
    {
        std::vector<V> tree;
        size_t top_bit = 0;
        void build(std::span<const V> values);
        // Answers how many sums it wrote.
        size_t add(size_t index, V delta);
        V prefix(size_t n) const;
        // The largest n with base + prefix(n) <= y, and that sum (into
        // sum_out when given); sums are formed, not differences, so the
        // comparison is exact for quantized values.
        size_t count_at_or_below(V base, V y, V *sum_out = nullptr) const;
    };
    // Alike: heights and sums are empty, and each of the run's count
    // blocks is each high.
    struct Run
    {
        std::vector<double> heights;
        SumTree<double> sums;
        size_t count = 0;
        double each = 0;
        bool alike() const { return heights.empty(); }
        double sum() const { return alike() ? each * double(count) : sums.prefix(count); }
        double prefix(size_t n) const { return alike() ? each * double(n) : sums.prefix(n); }
    };
    // Runs are cut to kRun blocks and split once past twice that.
    static constexpr size_t kRun = 256;

    // The run holding block index (< size()), and its first block number.
    struct Place
    {
        size_t run = 0, start = 0;
    };
    Place place_of(size_t index) const;
    // The trees of run sums and counts again, from the runs (O(runs)):
    // after runs came or went.
    void index_runs();
    // The trees told of a change of run r by its own (O(log runs)).
    void reindex_run(size_t r, double old_sum, size_t old_count);
    // The run's tree from its heights, or its count and height alone when
    // they are all alike.
    void build_sums(Run &run);
    // Keeps the run's count alone when its heights are all alike (its
    // sums stand as they are); whether it does.
    static bool settle(Run &run);
    // The run's heights one by one again, to change some of them.
    void spread(Run &run);
    // Cuts the run at r into runs of kRun when it has grown too long.
    void split_run(size_t r);

    std::vector<Run> m_runs;
    SumTree<double> m_run_sums;
    SumTree<size_t> m_run_counts; // a run's first block number is a prefix
    size_t m_size = 0;
    size_t m_rewritten = 0;
    // The run add() spread last (its number then: any run, once runs came
    // or went).
    size_t m_spread = SIZE_MAX;
};
