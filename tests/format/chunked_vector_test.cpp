#include "format/wm_chunked_vector.h"
#include "lumra_test.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// An element that counts how often it was moved or copied into place.
struct Counted
{
    static inline size_t moves = 0;
    int value = -1;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted &other) : value(other.value) { ++moves; }
    Counted(Counted &&other) noexcept : value(other.value) { ++moves; }
    Counted &operator=(const Counted &other)
    {
        value = other.value;
        ++moves;
        return *this;
    }
    Counted &operator=(Counted &&other) noexcept
    {
        value = other.value;
        ++moves;
        return *this;
    }
};

} // namespace

// Elements replaced, put in and taken out at the front, the back and in
// between, a few or more than several chunks hold at once (chunks split,
// emptied, joined), against a plain vector. The elements own memory, so
// an element left behind in a moved-from state reads as empty.
TEST(ChunkedVector, ReadsAsAPlainVectorAfterSplicesAnywhere)
{
    for (const size_t start : {size_t(0), size_t(1), size_t(5000)}) {
        SCOPED_TRACE(start);
        QRandomGenerator rng(13);
        std::vector<std::vector<int>> plain;
        wm_ChunkedVector<std::vector<int>> chunked;
        int next = 0;
        chunked.assign(start, {});
        for (size_t i = 0; i < start; ++i) {
            plain.push_back({next++});
            chunked[i] = plain[i];
        }
        for (int step = 0; step < 1500; ++step) {
            const size_t first = rng.bounded(quint32(plain.size() + 1));
            const bool large = step % 97 == 0;
            const size_t old_n = std::min(plain.size() - first, size_t(large && step % 2 ? 3000 : rng.bounded(4)));
            const size_t new_n = large && !(step % 2) ? 2500 : rng.bounded(5);
            const std::vector<int> value{next++};
            chunked.splice(first, old_n, new_n, value);
            plain.erase(plain.begin() + ptrdiff_t(first), plain.begin() + ptrdiff_t(first + old_n));
            plain.insert(plain.begin() + ptrdiff_t(first), new_n, value);
            ASSERT_EQ(chunked.size(), plain.size()) << "step " << step;
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(chunked[i], plain[i]) << "step " << step << " element " << i;
            ASSERT_GE(chunked.capacity(), chunked.size());
        }
        // Emptied and filled again.
        chunked.splice(0, chunked.size(), 0, {});
        EXPECT_TRUE(chunked.empty());
        chunked.splice(0, 0, 3, {7});
        ASSERT_EQ(chunked.size(), 3u);
        EXPECT_EQ(chunked[2], std::vector<int>{7});
    }
}

// The layout's entries of a sheet of a million paragraphs: a key typed in
// its middle after one at its end moved half of them (the list kept one
// gap, where it last changed). Each change here moves at most the
// elements of the chunk it falls in, however far it is from the one
// before, and so does a line break taken back.
TEST(ChunkedVector, AChangeFarFromTheLastMovesOneChunkAtMost)
{
    using List = wm_ChunkedVector<Counted>;
    static constexpr size_t kElements = 1000000;
    List list;
    list.assign(kElements, Counted(0));
    const struct
    {
        const char *name;
        size_t first, old_n, new_n;
    } keys[] = {
        {"a line break at the end", kElements, 0, 1},
        {"a line break in the middle", kElements / 2, 1, 2},
        {"a letter there (replaced in place)", kElements / 2, 1, 1},
        {"the line break taken back", kElements / 2, 2, 1},
        {"one near the start", 10, 1, 2},
        {"another at the end", kElements - 5, 1, 2},
        {"two paragraphs joined across chunks", 2 * List::kChunk - 1, 2, 1},
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        const size_t size = list.size();
        Counted::moves = 0;
        list.splice(std::min(key.first, size), key.old_n, key.new_n, Counted(1));
        EXPECT_LE(Counted::moves, 2 * List::kChunk + key.new_n);
        EXPECT_EQ(list.size(), size - key.old_n + key.new_n);
    }
}
