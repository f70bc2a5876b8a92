#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// What the lists kept in runs of values (block heights, table cell
// distances) share: finding the run that holds an index and taking values
// out across runs. A run is any struct whose values the caller names, with
// its count of values and whether they are all alike (alike(): the run
// keeps its count alone, not its values).
namespace wm_value_runs {

// The run holding index i, from the first index of each run (i < size).
inline size_t run_of(const std::vector<size_t> &starts, size_t i)
{
    return size_t(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
}

// Takes n values out from value `at` of run r on (values(run) is a run's
// vector); a run of alike values or one taken whole loses them by its
// count, and cut(run) is told of each other run cut (it counts the run's
// values again); the runs left empty go.
template <typename Run, typename Values, typename Cut>
void erase(std::vector<Run> &runs, size_t r, size_t at, size_t n, Values values, Cut cut)
{
    // Only the runs met may be left empty: the rest are not looked at (a
    // look at every run was most of a line break taken back among 5 M
    // paragraphs).
    const size_t first = r;
    while (n > 0 && r < runs.size()) {
        Run &run = runs[r];
        const size_t take = std::min(n, run.count - at);
        n -= take;
        ++r;
        if (run.alike() || take == run.count) {
            run.count -= take;
        } else {
            auto &v = values(run);
            v.erase(v.begin() + ptrdiff_t(at), v.begin() + ptrdiff_t(at + take));
            cut(run);
        }
        at = 0;
    }
    runs.erase(std::remove_if(runs.begin() + ptrdiff_t(first), runs.begin() + ptrdiff_t(r),
                              [](const Run &run) { return run.count == 0; }),
               runs.begin() + ptrdiff_t(r));
}

} // namespace wm_value_runs
