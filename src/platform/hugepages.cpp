/*
 * Advises huge pages for only the whole 2 MiB pages inside a buffer: data at 1 MiB sized 3 MiB
 * advises 2 to 4 MiB.
 */
#include "platform/hugepages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseHugePages(void *AData, size_t ASize)
{
    constexpr uintptr_t cHugePage = 2 * 1024 * 1024;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(AData) + cHugePage - 1) & ~(cHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(AData) + ASize) & ~(cHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure is harmless
}
