#include "format/wm_line_tops.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<double> as_vector(const wm_LineTops &tops) { return std::vector<double>(tops.begin(), tops.end()); }

} // namespace

// A block's line tops are kept as a list of doubles that holds two (a
// one-line paragraph's) without a heap block; longer lists grow, copy and
// move as a vector's would, their tops as put in.
TEST(LineTops, HoldsWhatWasPutInAndTwoTopsInPlace)
{
    const struct
    {
        size_t count;
        bool on_heap;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {8, true}, {9, true}, {1000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        wm_LineTops tops;
        std::vector<double> want;
        for (size_t i = 0; i < c.count; ++i) {
            tops.push_back(1.5 * double(i));
            want.push_back(1.5 * double(i));
        }
        ASSERT_EQ(want, as_vector(tops));
        EXPECT_EQ(c.on_heap, tops.heap_bytes() > 0);
        EXPECT_LE(tops.heap_bytes(), 2 * c.count * sizeof(double));
        if (c.count > 0) {
            EXPECT_EQ(want.front(), tops.front());
            EXPECT_EQ(want.back(), tops.back());
        }

        wm_LineTops copy = tops;
        EXPECT_TRUE(copy == tops);
        EXPECT_EQ(want, as_vector(copy));
        wm_LineTops assigned;
        assigned.assign(3, 7.0);
        assigned = copy;
        EXPECT_EQ(want, as_vector(assigned));

        wm_LineTops moved = std::move(copy);
        EXPECT_EQ(want, as_vector(moved));
        EXPECT_TRUE(copy.empty());
        wm_LineTops moved_onto;
        moved_onto.assign(5, 1.0);
        moved_onto = std::move(moved);
        EXPECT_EQ(want, as_vector(moved_onto));

        tops.assign(1, 4.0);
        EXPECT_EQ(std::vector<double>{4.0}, as_vector(tops));
        EXPECT_EQ(0u, tops.heap_bytes());
        EXPECT_FALSE(tops == moved_onto);
        tops.clear();
        EXPECT_TRUE(tops.empty());
    }
}
