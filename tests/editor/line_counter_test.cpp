#include "editor/wm_line_counter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// A plain list of flags: what the counter must answer.
int plain_prefix(const std::vector<quint8> &flags, size_t n)
{
    return std::accumulate(flags.begin(), flags.begin() + qsizetype(std::min(n, flags.size())), 0);
}

void expect_same(const wm_LineCounter &counter, const std::vector<quint8> &flags)
{
    ASSERT_EQ(counter.size(), flags.size());
    for (size_t n = 0; n <= flags.size() + 1; n += 1 + n / 97)
        ASSERT_EQ(counter.prefix(n), plain_prefix(flags, n)) << "first " << n;
    for (size_t b = 0; b < flags.size(); b += 1 + b / 89)
        ASSERT_EQ(counter.counted(b), flags[b] != 0) << "block " << b;
}

} // namespace

// The counter keeps its flags in runs: edits that add or remove blocks at a
// run's edges, across runs, at the ends, or empty it, and many single
// blocks added at one place (a Return held down) or taken away, count as a
// plain list of the same flags does.
TEST(LineCounter, EditsAcrossRunsCountAsAPlainList)
{
    std::vector<quint8> flags(20000);
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = i % 3 != 0;
    wm_LineCounter counter;
    counter.assign(flags);
    expect_same(counter, flags);

    const auto splice = [&](size_t first, size_t old_count, std::vector<quint8> fresh) {
        counter.splice(first, old_count, fresh);
        first = std::min(first, flags.size());
        old_count = std::min(old_count, flags.size() - first);
        flags.erase(flags.begin() + qsizetype(first), flags.begin() + qsizetype(first + old_count));
        flags.insert(flags.begin() + qsizetype(first), fresh.begin(), fresh.end());
    };
    const struct
    {
        const char *name;
        size_t first, old_count;
        std::vector<quint8> fresh;
    } edits[] = {
        {"a block added at the start", 0, 0, {1}},
        {"a block added inside a run", 1000, 1, {1, 0}},
        {"blocks taken across runs", 3000, 9000, {0}},
        {"many blocks added inside a run", 5000, 2, std::vector<quint8>(30000, 1)},
        {"the same count replaced", 7, 3, {0, 0, 0}},
        {"blocks added at the end", 1u << 30, 0, {1, 1, 0}},
        {"the last blocks taken", 40000, 1u << 30, {}},
        {"all taken", 0, 1u << 30, {}},
        {"blocks into an empty text", 0, 0, std::vector<quint8>(9000, 1)},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.name);
        splice(e.first, e.old_count, e.fresh);
        expect_same(counter, flags);
    }
    // Returns typed at one place, then taken back, the flags set between.
    for (int i = 0; i < 10000; ++i)
        splice(4500, 1, {quint8(i % 2), 1});
    expect_same(counter, flags);
    for (size_t b = 0; b < flags.size(); b += 7) {
        counter.set(b, b % 2 == 0);
        flags[b] = b % 2 == 0;
    }
    for (int i = 0; i < 10000; ++i)
        splice(4500, 2, {1});
    expect_same(counter, flags);
    // A sheet stored slice by slice: each slice replaces the last block
    // (its line end held back) with blocks of its own.
    for (int i = 0; i < 40; ++i) {
        std::vector<quint8> slice(size_t(1 + i * 397 % 5000));
        for (size_t k = 0; k < slice.size(); ++k)
            slice[k] = (k + size_t(i)) % 4 != 0;
        splice(flags.size() - 1, 1, slice);
    }
    expect_same(counter, flags);
}
