#include "format/wm_block_heights.h"
#include "format/wm_gap_vector.h"
#include "format/wm_shifted_ints.h"
#include "lumra_test.h"

#include <QRandomGenerator>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

TEST(BlockHeights, SumsAndSearchesAgreeWithAPlainListAcrossInsertsAndRemovals)
{
    // Random heights, point changes, blocks put in and taken out anywhere
    // (a few, or many at once: runs split and are cut again) and whole rebuilds,
    // against a plain list. Mostly of one height, runs of alike blocks keep
    // their count alone until one of them changes.
    for (const bool mostly_alike : {false, true}) {
        SCOPED_TRACE(mostly_alike ? "mostly one height" : "varied heights");
        QRandomGenerator rng(7);
        std::vector<double> plain;
        wm_BlockHeights tree;
        auto random_height = [&] {
            if (mostly_alike)
                return rng.bounded(40) == 0 ? wm_BlockHeights::quantize(rng.bounded(40.0)) : 21.25;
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
                    const size_t count =
                        std::min(plain.size() - at, size_t(step % 50 == 6 ? 900 : rng.bounded(1, 6)));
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
                const double mid = tree.prefix(plain.size() / 2);
                for (double y :
                     {-1.0, 0.0, top / 3, top / 2, mid, mid - 1.0 / 65536, top - 1.0 / 65536, top, top + 5}) {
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
}

// A million pasted line breaks are a million paragraphs of one estimated
// height: a height and a sum for each were 16 MB. Runs of alike blocks keep
// a count; a height changed among them, blocks put in or taken out, cost
// the runs they meet, and every top still reads as the plain sum.
TEST(BlockHeights, BlocksOfOneHeightTakeAFewBytesEachHoweverTheyCameOrChanged)
{
    static constexpr size_t kBlocks = 1000000;
    static constexpr double kEach = 21.25;
    const struct
    {
        const char *name;
        std::function<void(wm_BlockHeights &, std::vector<double> &)> change;
    } cases[] = {
        {"given at once", [](wm_BlockHeights &, std::vector<double> &) {}},
        {"put in among others",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             const std::vector<double> more(kBlocks / 2, kEach);
             t.insert(kBlocks / 3, more);
             plain.insert(plain.begin() + kBlocks / 3, more.begin(), more.end());
         }},
        {"given their heights one by one, as a long text written is",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             const size_t at = kBlocks / 2, n = kBlocks / 4;
             t.insert(at, std::vector<double>(n, 0.0));
             plain.insert(plain.begin() + ptrdiff_t(at), n, 0.0);
             for (size_t i = at; i < at + n; ++i) {
                 t.add(i, kEach);
                 plain[i] = kEach;
             }
         }},
        {"some laid out anew",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             for (size_t i = 0; i < kBlocks; i += kBlocks / 40) {
                 t.add(i, 2.5);
                 plain[i] += 2.5;
             }
         }},
        {"taken out here and there",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             for (size_t i = 7; i + 300 < plain.size(); i += kBlocks / 9) {
                 t.erase(i, 300);
                 plain.erase(plain.begin() + ptrdiff_t(i), plain.begin() + ptrdiff_t(i + 300));
             }
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> plain(kBlocks, kEach);
        wm_BlockHeights tree;
        tree.assign(plain);
        c.change(tree, plain);
        ASSERT_EQ(tree.size(), plain.size());
        EXPECT_LE(tree.heap_bytes(), plain.size()) << "bytes for " << plain.size() << " blocks";
        double top = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            if (i % 997 == 0 || i + 3 > plain.size()) {
                ASSERT_EQ(tree.prefix(i), top) << i;
                ASSERT_EQ(tree.count_at_or_below(top), i) << i;
                ASSERT_EQ(tree.count_at_or_below(top - 1.0 / 65536), i == 0 ? 0 : i - 1) << i;
            }
            top += plain[i];
        }
        EXPECT_EQ(tree.total(), top);
    }
}

// A line break typed deep in a sheet of millions of paragraphs indexed
// every run again, each key (5 M paragraphs: 20,000 runs, 2 M
// instructions). The keys of an edit there, one after another, each cost
// the run they meet and the trees' paths to it, and every top and search
// reads as those of the heights given again at once.
TEST(BlockHeights, KeysDeepInALongListRewriteTheirRunNotTheListOfRuns)
{
    static constexpr size_t kBlocks = 1000000;
    static constexpr size_t kMid = kBlocks / 2 + 100;
    static constexpr double kEach = 21.25;
    const struct
    {
        const char *name;
        std::function<void(wm_BlockHeights &, std::vector<double> &)> change;
    } keys[] = {
        {"a line break (a block put in)",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             t.insert(kMid, std::vector<double>{kEach});
             plain.insert(plain.begin() + kMid, kEach);
         }},
        {"a letter (the block laid out)",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             t.add(kMid, 3.5);
             plain[kMid] += 3.5;
         }},
        {"a paste of three paragraphs",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             const std::vector<double> more{10.5, 0.0, 42.25};
             t.insert(kMid + 1, more);
             plain.insert(plain.begin() + kMid + 1, more.begin(), more.end());
         }},
        {"Backspace joining two paragraphs (a block taken out)",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             t.erase(kMid, 1);
             plain.erase(plain.begin() + kMid);
         }},
        {"two more taken out",
         [](wm_BlockHeights &t, std::vector<double> &plain) {
             t.erase(kMid + 1, 2);
             plain.erase(plain.begin() + kMid + 1, plain.begin() + kMid + 3);
         }},
    };
    std::vector<double> plain(kBlocks, kEach);
    wm_BlockHeights tree;
    tree.assign(plain);
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        const size_t before = tree.rewritten();
        key.change(tree, plain);
        // The run itself (at most twice 256 blocks) and a few paths of the trees.
        EXPECT_LE(tree.rewritten() - before, 2 * 256u + 64u);
        wm_BlockHeights rebuilt;
        rebuilt.assign(plain);
        ASSERT_EQ(tree.size(), plain.size());
        EXPECT_EQ(tree.total(), rebuilt.total());
        for (size_t i = 0; i <= plain.size(); i += (i + 600 > kMid && i < kMid + 600) ? 1 : 997) {
            ASSERT_EQ(tree.prefix(i), rebuilt.prefix(i)) << i;
            const double top = rebuilt.prefix(i);
            ASSERT_EQ(tree.count_at_or_below(top), rebuilt.count_at_or_below(top)) << i;
            ASSERT_EQ(tree.count_at_or_below(top - 1.0 / 65536), rebuilt.count_at_or_below(top - 1.0 / 65536)) << i;
            if (i < plain.size())
                ASSERT_EQ(tree.at(i), plain[i]) << i;
        }
    }
}

// Elements replaced, put in and taken out at the front, the back and in
// between, near the last change and far from it, against a plain vector;
// from an empty list and from a full one without free slots. The elements
// own memory: moving the gap where there were no free slots moved each
// element onto itself, which emptied it.
TEST(GapVector, ReadsAsAPlainVectorAfterSplicesAnywhere)
{
    for (const size_t start : {size_t(0), size_t(3000)}) {
        QRandomGenerator rng(11);
        std::vector<std::vector<int>> plain;
        wm_GapVector<std::vector<int>> gapped;
        int next = 0;
        for (size_t i = 0; i < start; ++i)
            plain.push_back({next++});
        gapped.assign(start, {});
        for (size_t i = 0; i < start; ++i)
            gapped[i] = plain[i];
        for (int step = 0; step < 2000; ++step) {
            const size_t first = rng.bounded(quint32(plain.size() + 1));
            const size_t old_n = std::min(plain.size() - first, size_t(rng.bounded(4)));
            const size_t new_n = step % 97 == 0 ? 600 : rng.bounded(5);
            const std::vector<int> value{next++};
            // Room asked for ahead, as a table stored in slices asks, moves nothing.
            if (step % 251 == 0)
                gapped.reserve(plain.size() + 5000);
            gapped.splice(first, old_n, new_n, value);
            plain.erase(plain.begin() + ptrdiff_t(first), plain.begin() + ptrdiff_t(first + old_n));
            plain.insert(plain.begin() + ptrdiff_t(first), new_n, value);
            ASSERT_EQ(gapped.size(), plain.size()) << "from " << start << ", step " << step;
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(gapped[i], plain[i]) << "from " << start << ", step " << step << " element " << i;
        }
    }
}

namespace {
// An element that owns memory, as a layout entry owns its line tops and
// its table cell, and counts the moves made one element at a time.
struct OwningElement
{
    static inline long moves = 0;
    static inline long owned = 0; // payloads alive

    std::unique_ptr<int> value;
    OwningElement() = default;
    explicit OwningElement(int v) : value(std::make_unique<int>(v)) { ++owned; }
    OwningElement(const OwningElement &other) : value(other.value ? std::make_unique<int>(*other.value) : nullptr)
    {
        owned += value ? 1 : 0;
    }
    OwningElement(OwningElement &&other) noexcept : value(std::move(other.value)) { moves += value ? 1 : 0; }
    OwningElement &operator=(const OwningElement &other)
    {
        if (this != &other) {
            owned -= value ? 1 : 0;
            value = other.value ? std::make_unique<int>(*other.value) : nullptr;
            owned += value ? 1 : 0;
        }
        return *this;
    }
    // Moves of a value held count; a default value (a free slot) moved or
    // written in costs nothing worth counting.
    OwningElement &operator=(OwningElement &&other) noexcept
    {
        moves += other.value ? 1 : 0;
        if (this != &other) {
            owned -= value ? 1 : 0;
            value = std::move(other.value);
        }
        return *this;
    }
    ~OwningElement() { owned -= value ? 1 : 0; }
    int read() const { return value ? *value : -1; }
    using relocates_by_bytes = std::true_type;
};
} // namespace

// A line break typed in the middle of a sheet of 5 M paragraphs moved the
// layout entries between the last change and it one by one: 185 M
// instructions at the first edit in a new place. A list of elements that
// move by their bytes moves none of them one by one when its gap moves,
// near or far, to either side; they read as a plain list's, and every
// payload is freed once, whether taken out, written over or left in.
TEST(GapVector, MovingTheGapMovesNoElementOneByOne)
{
    OwningElement::moves = 0;
    OwningElement::owned = 0;
    {
        const int n = 20000;
        std::vector<int> plain(n);
        wm_GapVector<OwningElement> gapped;
        gapped.assign(size_t(n), OwningElement{});
        for (int i = 0; i < n; ++i) {
            plain[size_t(i)] = i;
            gapped[size_t(i)] = OwningElement(i);
        }
        // The first insertion makes the free slots (the list grows once).
        gapped.splice(size_t(n), 0, 1, OwningElement(n));
        plain.push_back(n);
        const long moves_growing = OwningElement::moves;
        const struct
        {
            size_t at, old_n, new_n;
        } splices[] = {
            {size_t(n / 2), 0, 1}, // a line break in the middle, far from the gap
            {size_t(n / 2) + 1, 1, 0},
            {10, 3, 1},                     // back near the front
            {size_t(n) - 5, 2, 4},          // over to the end
            {size_t(n / 3), 0, 2},          // back to the middle, the gap moving over its own length
            {size_t(n / 3) + 300, 5, 0},
            {0, 1, 1},
        };
        int next = n + 1;
        for (const auto &c : splices) {
            SCOPED_TRACE(c.at);
            gapped.splice(c.at, c.old_n, c.new_n, OwningElement(next));
            plain.erase(plain.begin() + ptrdiff_t(c.at), plain.begin() + ptrdiff_t(c.at + c.old_n));
            plain.insert(plain.begin() + ptrdiff_t(c.at), c.new_n, next);
            ++next;
            ASSERT_EQ(gapped.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(gapped[i].read(), plain[i]) << "element " << i;
        }
        EXPECT_EQ(OwningElement::moves - moves_growing, 0);
        EXPECT_EQ(OwningElement::owned, long(plain.size()));
    }
    EXPECT_EQ(OwningElement::owned, 0);
}

// A sheet of several large tables gives the layout's entries the room of
// each table's cells as it comes: every table moved all the entries before
// it to a place just large enough (a pause of the window that grew with
// the tables stored). Room asked for again and again moves the elements a
// few times in all, and they read as they were.
TEST(GapVector, RoomAskedForAgainAndAgainMovesTheElementsAFewTimes)
{
    wm_GapVector<int> gapped;
    int moves = 0;
    const int *place = nullptr;
    for (int table = 0; table < 64; ++table) {
        gapped.reserve(gapped.size() + 1000);
        gapped.splice(gapped.size(), 0, 1000, table);
        if (&gapped[0] != place) {
            place = &gapped[0];
            ++moves;
        }
    }
    EXPECT_LE(moves, 8);
    ASSERT_EQ(gapped.size(), 64000u);
    for (size_t i = 0; i < gapped.size(); i += 999)
        ASSERT_EQ(gapped[i], int(i / 1000)) << i;
}

// Values put in and taken out (a few, or more than a run holds), set one
// by one and moved over ranges (inside one run, across several, whole
// runs, up to the end), against a plain vector, from lists of several
// lengths; and a range moved writes only its ends one by one.
TEST(ShiftedInts, ReadsAsAPlainVectorAfterSplicesAndRangesMoved)
{
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        QRandomGenerator rng(seed);
        const size_t n = std::vector<size_t>{0, 1, 300, 2000, 5000, 700}[seed - 1];
        std::vector<int> plain(n, -1);
        wm_ShiftedInts shifted;
        shifted.assign(n, -1);
        for (int step = 0; step < 400; ++step) {
            const size_t at = rng.bounded(quint32(plain.size() + 1));
            const int value = int(rng.bounded(100)) - 1;
            switch (step % 4) {
            case 0: { // replaced, put in or taken out
                const size_t old_n =
                    std::min(plain.size() - at, size_t(step % 40 == 8 ? 900 : rng.bounded(4)));
                const size_t new_n = step % 40 == 20 ? 700 : rng.bounded(5);
                shifted.splice(at, old_n, new_n, value);
                plain.erase(plain.begin() + ptrdiff_t(at), plain.begin() + ptrdiff_t(at + old_n));
                plain.insert(plain.begin() + ptrdiff_t(at), new_n, value);
                break;
            }
            case 1: // a range moved, short or long
            case 2: {
                const size_t to = step % 4 == 1 ? std::min(plain.size(), at + rng.bounded(1, 6))
                                                : at + rng.bounded(quint32(plain.size() - at + 1));
                const int delta = int(rng.bounded(7)) - 3;
                shifted.add(at, to, delta);
                for (size_t i = at; i < to; ++i)
                    plain[i] += delta;
                break;
            }
            default:
                if (at < plain.size()) {
                    shifted.set(at, value);
                    plain[at] = value;
                }
                break;
            }
            ASSERT_EQ(shifted.size(), plain.size()) << "seed " << seed << " step " << step;
            // Read in order, backwards and at random (the run read last is remembered).
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(shifted[i], plain[i]) << "seed " << seed << " step " << step << " value " << i;
            for (size_t i = plain.size(); i-- > 0;)
                ASSERT_EQ(shifted[i], plain[i]) << "seed " << seed << " step " << step << " value " << i;
            for (int k = 0; k < 20 && !plain.empty(); ++k) {
                const size_t i = rng.bounded(quint32(plain.size()));
                ASSERT_EQ(shifted[i], plain[i]) << "seed " << seed << " step " << step << " value " << i;
            }
        }
    }
    wm_ShiftedInts large;
    large.assign(100000, 1);
    const size_t before = large.rewritten();
    large.add(10, 99990, 1);
    EXPECT_LE(large.rewritten() - before, 2 * 256u);
    EXPECT_EQ(large[9], 1);
    EXPECT_EQ(large[10], 2);
    EXPECT_EQ(large[99989], 2);
    EXPECT_EQ(large[99990], 1);
    // A line break typed or taken back among a million paragraphs counted
    // the starts of all their runs again, twice a key: a change within one
    // run moves the starts after it instead. Each is read back after it.
    wm_ShiftedInts sheet;
    sheet.assign(1000000, -1);
    std::vector<int> plain(1000000, -1);
    const struct
    {
        const char *name;
        size_t first, old_n, new_n;
        int value;
    } keys[] = {{"a line break", 500100, 1, 2, -1},
                {"a cell put in", 500101, 0, 1, 3},
                {"the line break taken back", 500100, 2, 1, -1},
                {"the cell taken out", 500101, 1, 0, -1}};
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        const size_t indexed = sheet.runs_indexed();
        sheet.splice(key.first, key.old_n, key.new_n, key.value);
        plain.erase(plain.begin() + ptrdiff_t(key.first), plain.begin() + ptrdiff_t(key.first + key.old_n));
        plain.insert(plain.begin() + ptrdiff_t(key.first), key.new_n, key.value);
        EXPECT_EQ(sheet.runs_indexed(), indexed);
        ASSERT_EQ(sheet.size(), plain.size());
        for (size_t i = 0; i < plain.size(); i += (i + 300 > key.first && i < key.first + 300) ? 1 : 769)
            ASSERT_EQ(sheet[i], plain[i]) << i;
        ASSERT_EQ(sheet[plain.size() - 1], plain.back());
    }
}

// Every block has a value here, and most of a sheet is in no table (-1):
// a value each was 4 MB beside a million pasted line breaks. Runs of one
// value keep their count; a table put in among them, blocks put in and
// taken out and ranges moved cost the runs they meet, and every value
// reads as it was written.
TEST(ShiftedInts, ValuesOfOneKindTakeAFewBytesEachHoweverTheyCameOrChanged)
{
    static constexpr size_t kValues = 1000000;
    const struct
    {
        const char *name;
        std::function<void(wm_ShiftedInts &, std::vector<int> &)> change;
    } cases[] = {
        {"given at once", [](wm_ShiftedInts &, std::vector<int> &) {}},
        {"a table put in among them",
         [](wm_ShiftedInts &s, std::vector<int> &plain) {
             s.splice(kValues / 2, 0, 3000, 0);
             plain.insert(plain.begin() + kValues / 2, 3000, 0);
             for (size_t i = 0; i < 3000; ++i) {
                 s.set(kValues / 2 + i, int(i));
                 plain[kValues / 2 + i] = int(i);
             }
         }},
        {"put in and taken out here and there",
         [](wm_ShiftedInts &s, std::vector<int> &plain) {
             for (size_t i = 5; i + 300 < plain.size(); i += kValues / 9) {
                 s.splice(i, 300, 2, -1);
                 plain.erase(plain.begin() + ptrdiff_t(i), plain.begin() + ptrdiff_t(i + 300));
                 plain.insert(plain.begin() + ptrdiff_t(i), 2, -1);
             }
         }},
        {"ranges moved",
         [](wm_ShiftedInts &s, std::vector<int> &plain) {
             for (size_t i = 3; i + 7000 < plain.size(); i += kValues / 7) {
                 s.add(i, i + 7000, 2);
                 for (size_t k = i; k < i + 7000; ++k)
                     plain[k] += 2;
             }
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> plain(kValues, -1);
        wm_ShiftedInts shifted;
        shifted.assign(kValues, -1);
        c.change(shifted, plain);
        ASSERT_EQ(shifted.size(), plain.size());
        EXPECT_LE(shifted.heap_bytes(), plain.size() / 2) << "bytes for " << plain.size() << " values";
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(shifted[i], plain[i]) << i;
    }
}
