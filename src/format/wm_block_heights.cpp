#include "format/wm_block_heights.h"

#include "format/wm_value_runs.h"

#include <algorithm>
#include <cmath>

namespace {
size_t low_bit(size_t i) { return i & (~i + 1); }
} // namespace

double wm_BlockHeights::quantize(double h)
{
    constexpr double kScale = 65536.0;
    return h > 0 ? std::round(h * kScale) / kScale : 0.0;
}

// ---------------------------------------------------------------- sum tree

template <typename V> void wm_BlockHeights::SumTree<V>::build(std::span<const V> values)
{
    const size_t n = values.size();
    tree.assign(n + 1, V(0));
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += values[i - 1];
        const size_t parent = i + low_bit(i);
        if (parent <= n)
            tree[parent] += tree[i];
    }
    top_bit = 0;
    for (size_t bit = 1; bit <= n; bit *= 2)
        top_bit = bit;
}

template <typename V> size_t wm_BlockHeights::SumTree<V>::add(size_t index, V delta)
{
    size_t written = 0;
    for (size_t i = index + 1; i < tree.size(); i += low_bit(i), ++written)
        tree[i] += delta;
    return written;
}

template <typename V> V wm_BlockHeights::SumTree<V>::prefix(size_t n) const
{
    V sum = 0;
    for (size_t i = std::min(n, tree.empty() ? 0 : tree.size() - 1); i > 0; i -= low_bit(i))
        sum += tree[i];
    return sum;
}

template <typename V> size_t wm_BlockHeights::SumTree<V>::count_at_or_below(V base, V y, V *sum_out) const
{
    size_t pos = 0;
    V sum = base;
    for (size_t step = top_bit; step > 0; step /= 2) {
        if (pos + step < tree.size() && sum + tree[pos + step] <= y) {
            pos += step;
            sum += tree[pos];
        }
    }
    if (sum_out)
        *sum_out = sum;
    return pos;
}

// ---------------------------------------------------------------- runs

void wm_BlockHeights::index_runs()
{
    std::vector<double> sums(m_runs.size());
    std::vector<size_t> counts(m_runs.size());
    size_t size = 0;
    for (size_t r = 0; r < m_runs.size(); ++r) {
        counts[r] = m_runs[r].count;
        size += counts[r];
        sums[r] = m_runs[r].sum();
    }
    m_size = size;
    m_run_sums.build(sums);
    m_run_counts.build(counts);
    m_rewritten += 2 * sums.size();
}

void wm_BlockHeights::reindex_run(size_t r, double old_sum, size_t old_count)
{
    const Run &run = m_runs[r];
    if (run.count != old_count) {
        // Unsigned: a smaller count wraps, and so does every sum it meets,
        // back to the right value.
        m_rewritten += m_run_counts.add(r, run.count - old_count);
        m_size += run.count - old_count;
    }
    if (const double sum = run.sum(); sum != old_sum)
        m_rewritten += m_run_sums.add(r, sum - old_sum);
}

void wm_BlockHeights::build_sums(Run &run)
{
    m_rewritten += run.heights.size();
    if (run.heights.empty())
        return;
    run.count = run.heights.size();
    if (!settle(run))
        run.sums.build(run.heights);
}

bool wm_BlockHeights::settle(Run &run)
{
    if (run.alike())
        return true;
    const double first = run.heights.front();
    if (!std::all_of(run.heights.begin(), run.heights.end(), [&](double h) { return h == first; }))
        return false;
    run.each = first;
    run.heights = std::vector<double>(); // not "= {}": that keeps the room
    run.sums.tree = std::vector<double>();
    return true;
}

void wm_BlockHeights::spread(Run &run)
{
    if (!run.alike())
        return;
    // Not counted as rewritten: the run's sums are those it stood for.
    run.heights.assign(run.count, run.each);
    run.sums.build(run.heights);
}

wm_BlockHeights::Place wm_BlockHeights::place_of(size_t index) const
{
    Place p;
    p.run = m_run_counts.count_at_or_below(0, index, &p.start);
    return p;
}

void wm_BlockHeights::split_run(size_t r)
{
    if (m_runs[r].count <= 2 * kRun)
        return;
    spread(m_runs[r]);
    std::vector<double> all = std::move(m_runs[r].heights);
    std::vector<Run> pieces((all.size() + kRun - 1) / kRun);
    for (size_t p = 0; p < pieces.size(); ++p) {
        const auto from = all.begin() + ptrdiff_t(p * kRun);
        pieces[p].heights.assign(from, from + ptrdiff_t(std::min(kRun, all.size() - p * kRun)));
        build_sums(pieces[p]);
    }
    m_runs.erase(m_runs.begin() + ptrdiff_t(r));
    m_runs.insert(m_runs.begin() + ptrdiff_t(r), std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
}

void wm_BlockHeights::assign(std::span<const double> heights)
{
    m_runs.clear();
    if (!heights.empty()) {
        m_runs.emplace_back();
        m_runs[0].heights.assign(heights.begin(), heights.end());
        m_runs[0].count = heights.size();
        split_run(0);
        build_sums(m_runs.back());
    }
    index_runs();
}

void wm_BlockHeights::insert(size_t index, std::span<const double> heights)
{
    if (heights.empty())
        return;
    if (m_runs.empty()) {
        assign(heights);
        return;
    }
    index = std::min(index, m_size);
    const Place p = index == m_size ? Place{m_runs.size() - 1, m_size - m_runs.back().count} : place_of(index);
    const size_t r = p.run;
    Run &run = m_runs[r];
    const double old_sum = run.sum();
    const size_t old_count = run.count;
    spread(run);
    run.heights.insert(run.heights.begin() + ptrdiff_t(index - p.start), heights.begin(), heights.end());
    run.count = run.heights.size();
    // A run grown too long is cut into runs built anew.
    if (run.count > 2 * kRun) {
        split_run(r);
        index_runs();
        return;
    }
    build_sums(run);
    reindex_run(r, old_sum, old_count);
}

void wm_BlockHeights::erase(size_t index, size_t count)
{
    if (index >= m_size)
        return;
    count = std::min(count, m_size - index);
    const Place p = place_of(index);
    const size_t r = p.run;
    const size_t runs = m_runs.size();
    // Removals within one run that leave it blocks change it alone.
    const double old_sum = m_runs[r].sum();
    const size_t old_count = m_runs[r].count;
    wm_value_runs::erase(m_runs, r, index - p.start, count, [](Run &run) -> auto & { return run.heights; },
                         [this](Run &run) { build_sums(run); });
    if (m_runs.size() == runs && index - p.start + count <= old_count)
        reindex_run(r, old_sum, old_count);
    else
        index_runs();
    // Runs shrunk by many removals are cut again, so the list of runs stays
    // in proportion to the blocks (the O(n) this costs follows as many
    // removals).
    if (m_runs.size() > 2 * (m_size / kRun) + 4) {
        std::vector<double> all;
        all.reserve(m_size);
        for (const Run &run : m_runs) {
            if (run.alike())
                all.insert(all.end(), run.count, run.each);
            else
                all.insert(all.end(), run.heights.begin(), run.heights.end());
        }
        assign(all);
    }
}

size_t wm_BlockHeights::heap_bytes() const
{
    size_t bytes = m_runs.capacity() * sizeof(Run) + m_run_counts.tree.capacity() * sizeof(size_t) +
                   m_run_sums.tree.capacity() * sizeof(double);
    for (const Run &run : m_runs)
        bytes += (run.heights.capacity() + run.sums.tree.capacity()) * sizeof(double);
    return bytes;
}

// ---------------------------------------------------------------- queries

double wm_BlockHeights::at(size_t index) const
{
    const Place p = place_of(index);
    const Run &run = m_runs[p.run];
    return run.alike() ? run.each : run.heights[index - p.start];
}

void wm_BlockHeights::copy(size_t index, size_t count, double *out) const
{
    if (count == 0)
        return;
    const Place p = place_of(index);
    size_t start = p.start;
    for (size_t r = p.run; count > 0; start += m_runs[r].count, ++r) {
        const Run &run = m_runs[r];
        const size_t in_run = index - start;
        const size_t take = std::min(count, run.count - in_run);
        if (run.alike())
            std::fill_n(out, take, run.each);
        else
            std::copy_n(run.heights.begin() + ptrdiff_t(in_run), take, out);
        out += take;
        index += take;
        count -= take;
    }
}

void wm_BlockHeights::add(size_t index, double delta)
{
    if (index >= m_size)
        return;
    const Place p = place_of(index);
    const size_t r = p.run;
    if (m_runs[r].alike()) {
        // Blocks given their heights one by one (a long text written, each
        // new block first 0 high) spread run after run: the run spread
        // before this one is looked at once more, and keeps its count alone
        // again when its heights came out alike.
        if (m_spread < m_runs.size() && m_spread != r)
            settle(m_runs[m_spread]);
        m_spread = r;
        spread(m_runs[r]);
    }
    m_runs[r].heights[index - p.start] += delta;
    m_runs[r].sums.add(index - p.start, delta);
    m_run_sums.add(r, delta);
}

double wm_BlockHeights::prefix(size_t n) const
{
    if (n >= m_size)
        return total();
    const Place p = place_of(n);
    return m_run_sums.prefix(p.run) + m_runs[p.run].prefix(n - p.start);
}

double wm_BlockHeights::total() const
{
    return m_run_sums.prefix(m_runs.size());
}

size_t wm_BlockHeights::count_at_or_below(double y) const
{
    if (y < 0)
        return 0;
    // Whole runs first, then blocks of the run where y falls.
    double base = 0;
    const size_t r = m_run_sums.count_at_or_below(0, y, &base);
    if (r >= m_runs.size())
        return m_size;
    const Run &run = m_runs[r];
    const size_t start = m_run_counts.prefix(r);
    if (!run.alike())
        return start + run.sums.count_at_or_below(base, y);
    // Blocks of one height: the quotient, then set right where it rounded
    // (the sums compared are the exact ones the tree would form).
    size_t n = run.each > 0 ? size_t(std::clamp(std::floor((y - base) / run.each), 0.0, double(run.count)))
                            : run.count;
    while (n < run.count && base + run.each * double(n + 1) <= y)
        ++n;
    while (n > 0 && base + run.each * double(n) > y)
        --n;
    return start + n;
}

template struct wm_BlockHeights::SumTree<double>;
template struct wm_BlockHeights::SumTree<size_t>;
