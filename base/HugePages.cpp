/*
 * Rounds a block inward to 2 MiB borders and advises the range between.
 */
#include "base/HugePages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

void adviseHugePages(void* memory, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t hugePage = uintptr_t(2) << 20;
    // A 5 MiB block at address 1 MiB becomes the range 2 to 6 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(hugePage - 1);
    if (memory && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}
