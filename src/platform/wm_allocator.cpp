#include "platform/wm_allocator.h"

#include <atomic>
#include <cstddef> // brings in the C library's version macros (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void wm_configure_allocator()
{
#if defined(__GLIBC__)
    // glibc keeps freed small blocks beyond its per-thread cache unmerged in
    // "fast" lists and merges them all in one pass whenever a large block is
    // freed or asked for. Freeing a rendered or parsed 10 MB sheet thus runs
    // that pass over the whole heap again and again, which cost a fifth of
    // render and parse time there (and several percent at 1 MB). Without the
    // fast lists each free merges with its free neighbours at once, which
    // for these mostly freed-in-order blocks is cheap; the per-thread cache
    // still serves the common quick reuse of small blocks. Peak memory stays
    // the same.
    mallopt(M_MXFAST, 0);
    // Freeing a rendered sheet frees its many small blocks at the top of the
    // heap; by default glibc hands that memory back to the system, and the
    // next render faults every page of it in again (measured: page faults
    // doubled a 1 MB render's time). Freed memory is kept for reuse up to a
    // bound instead. Setting this turns off glibc's self-tuning of both
    // bounds, so the large-block bound is set to where that tuning ends up:
    // a whole sheet's text and runs come from the heap and are reused, not
    // mapped and faulted in afresh on every render.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

namespace {
std::atomic<long long> g_releases{0};
} // namespace

void wm_release_free_memory()
{
    ++g_releases;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

long long wm_free_memory_releases()
{
    return g_releases.load();
}
