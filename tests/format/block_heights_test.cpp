#include "format/wm_block_heights.h"
#include "format/wm_gap_vector.h"
#include "lumra_test.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(BlockHeights, SumsAndSearchesAgreeWithAPlainListAcrossInsertsAndRemovals)
{
    // Random heights, point changes, blocks put in and taken out anywhere
    // (a few, or many at once: runs split and are cut again) and whole rebuilds,
    // against a plain list.
    QRandomGenerator rng(7);
    std::vector<double> plain;
    wm_BlockHeights tree;
    auto random_height = [&] {
        // Zero heights (folded blocks, table cells) are common.
        return rng.bounded(4) == 0 ? 0.0 : wm_BlockHeights::quantize(rng.bounded(40.0));
    };
    auto random_heights = [&](size_t n) {
        std::vector<double> hs(n);
        for (auto &h : hs)
            h = random_height();
        return hs;
    };
    for (int n : {0, 1, 2, 7, 64, 1000, 3000}) {
        plain = random_heights(size_t(n));
        tree.assign(plain);
        for (int step = 0; step < 300; ++step) {
            const size_t at = rng.bounded(quint32(plain.size() + 1));
            if (step % 10 == 3) {
                // A few blocks, or (now and then) more than a run holds.
                const auto more = random_heights(step % 50 == 3 ? 700 : rng.bounded(1, 6));
                tree.insert(at, more);
                plain.insert(plain.begin() + ptrdiff_t(at), more.begin(), more.end());
            } else if (step % 10 == 6) {
                const size_t count = std::min(plain.size() - at, size_t(step % 50 == 6 ? 900 : rng.bounded(1, 6)));
                tree.erase(at, count);
                plain.erase(plain.begin() + ptrdiff_t(at), plain.begin() + ptrdiff_t(at + count));
            } else if (step % 100 == 99) {
                plain = random_heights(size_t(n));
                tree.assign(plain);
            } else if (!plain.empty()) {
                const size_t i = rng.bounded(quint32(plain.size()));
                const double h = random_height();
                tree.add(i, h - plain[i]);
                plain[i] = h;
            }
            ASSERT_EQ(tree.size(), plain.size()) << n << " step " << step;
            double top = 0;
            for (size_t i = 0; i <= plain.size(); ++i) {
                ASSERT_EQ(tree.prefix(i), top) << n << " step " << step << " block " << i;
                if (i < plain.size())
                    top += plain[i];
            }
            ASSERT_EQ(tree.total(), top);
            // The largest count whose sum is <= y, at, just below and between tops.
            for (double y : {-1.0, 0.0, top / 3, top / 2, top - 1.0 / 65536, top, top + 5}) {
                size_t want = 0;
                double sum = 0;
                for (size_t i = 0; i < plain.size() && sum + plain[i] <= y; ++i) {
                    sum += plain[i];
                    want = i + 1;
                }
                if (y < 0)
                    want = 0;
                ASSERT_EQ(tree.count_at_or_below(y), want) << n << " step " << step << " y " << y;
            }
        }
    }
}

// Elements replaced, put in and taken out at the front, the back and in
// between, near the last change and far from it, against a plain vector.
TEST(GapVector, ReadsAsAPlainVectorAfterSplicesAnywhere)
{
    QRandomGenerator rng(11);
    std::vector<int> plain;
    wm_GapVector<int> gapped;
    gapped.assign(0, 0);
    int next = 0;
    for (int step = 0; step < 2000; ++step) {
        const size_t first = rng.bounded(quint32(plain.size() + 1));
        const size_t old_n = std::min(plain.size() - first, size_t(rng.bounded(4)));
        const size_t new_n = step % 97 == 0 ? 600 : rng.bounded(5);
        const int value = next++;
        gapped.splice(first, old_n, new_n, value);
        plain.erase(plain.begin() + ptrdiff_t(first), plain.begin() + ptrdiff_t(first + old_n));
        plain.insert(plain.begin() + ptrdiff_t(first), new_n, value);
        ASSERT_EQ(gapped.size(), plain.size()) << "step " << step;
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(gapped[i], plain[i]) << "step " << step << " element " << i;
    }
}
