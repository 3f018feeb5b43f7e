#pragma once

#include <QtGlobal>

// A large scratch buffer that lives for a whole run (the inflated entries of
// an extraction). Linux: a buffer of 2 MiB or more is aligned to and marked
// for transparent huge pages where the system offers them, so filling it
// costs one page fault per 2 MiB rather than one per 4 KiB; on a virtual
// machine, where a fault is dear, that was most of an extraction's system
// time. Elsewhere, and where the hint is refused, it is ordinary memory.
class KdBigBuffer
{
public:
    explicit KdBigBuffer(qint64 size);
    ~KdBigBuffer();

    KdBigBuffer(const KdBigBuffer &) = delete;
    KdBigBuffer &operator=(const KdBigBuffer &) = delete;

    // Null when the memory could not be had (or size is 0).
    char *data() const { return m_data; }
    qint64 size() const { return m_data ? m_size : 0; }

private:
    char *m_data = nullptr;
    qint64 m_size = 0;
};
