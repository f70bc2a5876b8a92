#include "platform/wm_allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Small blocks freed in bulk (more than the per-thread cache keeps) must
// not be left waiting in glibc's fast lists for a later merging pass: that
// pass is what made freeing large rendered and parsed sheets slow.
TEST(Allocator, FreedSmallBlocksAreNotParkedInFastLists)
{
#if defined(__GLIBC__)
    wm_configure_allocator(); // as every main does; a second call is harmless
    std::vector<void *> blocks;
    for (int i = 0; i < 4000; ++i) {
        void *p = std::malloc(16 + 8 * (i % 8)); // sizes the fast lists would take
        asm volatile("" : : "g"(p) : "memory"); // keep the pair from being folded away
        blocks.push_back(p);
    }
    // Free every other block so that freed ones have live neighbours and
    // cannot all merge into the heap top.
    for (size_t i = 0; i < blocks.size(); i += 2)
        std::free(blocks[i]);
    const struct mallinfo2 info = mallinfo2();
    for (size_t i = 1; i < blocks.size(); i += 2)
        std::free(blocks[i]);
    EXPECT_EQ(size_t(0), info.smblks);
    EXPECT_EQ(size_t(0), info.fsmblks);
#else
    GTEST_SKIP() << "allocator settings apply to glibc only";
#endif
}
