#include "kdbigbuffer.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr qint64 kHugePage = 2 * 1024 * 1024;

} // namespace

KdBigBuffer::KdBigBuffer(qint64 size)
    : m_size(size)
{
    if (size <= 0)
        return;
    if (size < kHugePage) {
        m_data = static_cast<char *>(std::malloc(size_t(size)));
        return;
    }
    // Whole, aligned huge pages: the hint applies only to those.
    const qint64 rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void *memory = nullptr;
    if (posix_memalign(&memory, size_t(kHugePage), size_t(rounded)) != 0)
        return;
    // A refusal (no huge pages on this system) leaves ordinary pages.
    madvise(memory, size_t(rounded), MADV_HUGEPAGE);
    m_data = static_cast<char *>(memory);
}

KdBigBuffer::~KdBigBuffer()
{
    std::free(m_data);
}
