#include "platform/wm_allocator.h"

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
    // the same. Keeping large buffers off mmap or the heap top from being
    // returned to the system was measured too and gained nothing.
    mallopt(M_MXFAST, 0);
#endif
}
