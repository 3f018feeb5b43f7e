#include "kdbigbuffer.h"

#include <cstdlib>

// Large pages on Windows need a privilege a normal installer does not hold:
// ordinary memory.
KdBigBuffer::KdBigBuffer(qint64 size)
    : m_size(size)
{
    if (size > 0)
        m_data = static_cast<char *>(std::malloc(size_t(size)));
}

KdBigBuffer::~KdBigBuffer()
{
    std::free(m_data);
}
