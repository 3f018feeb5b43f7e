#pragma once

#include <QtGlobal>

// Start-up memory. The first write to each fresh page of the heap is a page
// fault, and on virtualised hosts a fault costs about ten microseconds, while
// mapping the same pages in one call costs under one each. The window's first
// frame touches a few megabytes of new heap (widgets, style sheets, fonts,
// and the window's back buffer), so mapping them up front shortens it.
namespace KdMemory {

// The heap blocks up to this size are taken from the heap rather than mapped
// one by one (a 600 × 450 back buffer is about one megabyte).
constexpr qsizetype heapBlockLimit = 4 * 1024 * 1024;

// Maps `bytes` of heap at once and keeps them for the program's allocations;
// also keeps blocks up to heapBlockLimit, and freed heap up to twice `bytes`,
// in the heap. Call it first thing in main(). Returns false, changing
// nothing, where the C library or the kernel cannot do it (not glibc on
// Linux, a kernel before 5.14, or `bytes` out of 1 .. heapBlockLimit).
bool warmUpHeap(qsizetype bytes);

// Maps `bytes` of the calling thread's heap: glibc gives each new thread a
// heap of its own, whose pages are fresh too. Call warmUpHeap() first, on
// the main thread; false where it cannot, as there.
bool warmUpThreadHeap(qsizetype bytes);

} // namespace KdMemory
