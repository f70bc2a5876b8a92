#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// What the lists kept in runs of values (block heights, table cell
// distances) share: finding the run that holds an index and taking values
// out across runs. A run is any struct whose values the caller names.
namespace wm_value_runs {

// The run holding index i, from the first index of each run (i < size).
inline size_t run_of(const std::vector<size_t> &starts, size_t i)
{
    return size_t(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
}

// Takes n values out from value `at` of run r on (values(run) is a run's
// vector); cut(run) is told of each run cut, and the runs left empty go.
template <typename Run, typename Values, typename Cut>
void erase(std::vector<Run> &runs, size_t r, size_t at, size_t n, Values values, Cut cut)
{
    while (n > 0 && r < runs.size()) {
        auto &v = values(runs[r]);
        const size_t take = std::min(n, v.size() - at);
        v.erase(v.begin() + ptrdiff_t(at), v.begin() + ptrdiff_t(at + take));
        cut(runs[r]);
        n -= take;
        ++r;
        at = 0;
    }
    std::erase_if(runs, [&](Run &run) { return values(run).empty(); });
}

} // namespace wm_value_runs
