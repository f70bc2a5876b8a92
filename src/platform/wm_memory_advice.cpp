/*
 * Shrinks a buffer to the 2 MiB blocks wholly inside it and advises those on Linux.
 */
#include "platform/wm_memory_advice.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <cstdint>

void wm_advise_huge_pages(const void *data, size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20; // x86-64 and arm64 with 4 KiB pages
    // Start rounds up, end down: 1 to 7 MiB gives 2 to 6; 1 to 3 gives an empty range, skipped.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (data && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure is fine
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
