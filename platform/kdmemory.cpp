#include "kdmemory.h"

#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define KD_HAVE_HEAP_TUNING 1
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif
#endif

namespace KdMemory {

#ifdef KD_HAVE_HEAP_TUNING

namespace {

// Faults in the whole pages of [begin, begin + size) as if written, leaving
// their contents alone.
bool populate(void *begin, qsizetype size)
{
    const auto page = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<quintptr>(begin) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<quintptr>(begin) + static_cast<quintptr>(size)) & ~(page - 1);
    if (last <= first)
        return false;
    return ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE) == 0;
}

bool kernelCanPopulate()
{
    // An empty range is checked for the advice alone.
    return ::madvise(nullptr, 0, MADV_POPULATE_WRITE) == 0;
}

} // namespace

bool warmUpThreadHeap(qsizetype bytes)
{
    if (bytes <= 0 || bytes >= heapBlockLimit || !kernelCanPopulate())
        return false;
    void *block = std::malloc(static_cast<size_t>(bytes));
    if (!block)
        return false;
    const bool populated = populate(block, bytes);
    std::free(block);
    return populated;
}

bool warmUpHeap(qsizetype bytes)
{
    if (bytes <= 0 || bytes >= heapBlockLimit || !kernelCanPopulate())
        return false;
    // Both must be set before the block is taken: below the limit it comes
    // from the heap, and freed it stays there instead of being given back.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(heapBlockLimit));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
    return warmUpThreadHeap(bytes);
}

#else

bool warmUpThreadHeap(qsizetype)
{
    return false;
}

bool warmUpHeap(qsizetype)
{
    return false;
}

#endif

} // namespace KdMemory
