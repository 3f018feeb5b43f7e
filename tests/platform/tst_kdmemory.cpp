#include "kdmemory.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <sys/resource.h>

// Warming the heap up must make the start-up's allocations land on pages that
// are already mapped: writing them then causes (almost) no page faults.
class TstKdMemory : public QObject
{
    Q_OBJECT

private slots:
    void refusesSizesOutOfRange_data();
    void refusesSizesOutOfRange();
    void allocationsAfterWarmUpDoNotFault();
    void threadAllocationsAfterWarmUpDoNotFault();
};

namespace {

long threadPageFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Page faults taken while allocating `total` bytes in 64 KiB blocks and
// writing every byte, as widgets and images do; the blocks are freed after.
long faultsWhileFilling(qsizetype total)
{
    constexpr size_t block = 64 * 1024;
    std::vector<void *> blocks;
    const long before = threadPageFaults();
    for (qsizetype filled = 0; filled < total; filled += static_cast<qsizetype>(block)) {
        void *memory = std::malloc(block);
        if (!memory)
            break;
        std::memset(memory, 0x5a, block);
        blocks.push_back(memory);
    }
    const long faults = threadPageFaults() - before;
    for (void *memory : blocks)
        std::free(memory);
    return faults;
}

} // namespace

void TstKdMemory::refusesSizesOutOfRange_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::newRow("zero") << qsizetype(0);
    QTest::newRow("negative") << qsizetype(-4096);
    QTest::newRow("the block limit") << KdMemory::heapBlockLimit;
}

void TstKdMemory::refusesSizesOutOfRange()
{
    QFETCH(qsizetype, bytes);
    QVERIFY(!KdMemory::warmUpHeap(bytes));
}

void TstKdMemory::allocationsAfterWarmUpDoNotFault()
{
    constexpr qsizetype filled = 2 * 1024 * 1024;
    const long pages = filled / 4096;
    // Fresh heap faults once per page written; freeing it gives it back, so
    // the same fill faults again.
    const long coldFaults = faultsWhileFilling(filled);
    QVERIFY2(coldFaults > pages / 2, qPrintable(QString::number(coldFaults)));

    if (!KdMemory::warmUpHeap(3 * 1024 * 1024))
        QSKIP("this C library or kernel cannot map heap pages up front");

    const long warmFaults = faultsWhileFilling(filled);
    QVERIFY2(warmFaults < pages / 16, qPrintable(QStringLiteral("%1 faults after warming up, %2 before")
                                                     .arg(warmFaults).arg(coldFaults)));
    // The warmed pages stay with the heap after use.
    QVERIFY(faultsWhileFilling(filled) < pages / 16);
}

// A new thread gets a heap of its own, as fresh as the main one was. Two
// threads alive at once never share one, so the cold and the warmed fills
// below each start on a new heap.
void TstKdMemory::threadAllocationsAfterWarmUpDoNotFault()
{
    constexpr qsizetype filled = 2 * 1024 * 1024;
    const long pages = filled / 4096;
    if (!KdMemory::warmUpHeap(3 * 1024 * 1024))
        QSKIP("this C library or kernel cannot map heap pages up front");

    std::promise<void> warmDone;
    long coldFaults = 0;
    std::thread cold([&] {
        coldFaults = faultsWhileFilling(filled);
        // Stays alive, with its heap, until the other thread has measured.
        warmDone.get_future().wait();
    });
    long warmFaults = 0;
    bool warmed = false;
    std::thread warm([&] {
        warmed = KdMemory::warmUpThreadHeap(filled + filled / 2);
        warmFaults = faultsWhileFilling(filled);
    });
    warm.join();
    warmDone.set_value();
    cold.join();

    QVERIFY(warmed);
    QVERIFY2(coldFaults > pages / 2, qPrintable(QString::number(coldFaults)));
    QVERIFY2(warmFaults < pages / 16, qPrintable(QStringLiteral("%1 faults after warming up, %2 without")
                                                     .arg(warmFaults).arg(coldFaults)));
}

QTEST_GUILESS_MAIN(TstKdMemory)
#include "tst_kdmemory.moc"
