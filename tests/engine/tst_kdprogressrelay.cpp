// Progress handed from a worker thread to the receivers' thread: every
// report once, in order, in the receivers' thread while it runs its loop,
// and in the worker itself for what is left at the end.
#include "kdprogressrelay.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The running counts that runs of bytes give in chunks of 4096.
QList<qulonglong> expectedReports(const QList<int> &runs)
{
    QList<qulonglong> reports;
    qulonglong done = 0;
    for (const int run : runs) {
        for (int at = 0; at < run; at += 4096) {
            done += qulonglong(qMin(4096, run - at));
            reports.append(done);
        }
    }
    return reports;
}

// Reports as they arrive, from any thread.
class Record
{
public:
    void add(qulonglong done)
    {
        QMutexLocker locker(&m_mutex);
        m_reports.append(done);
        m_threads.insert(QThread::currentThread());
    }
    QList<qulonglong> reports() const
    {
        QMutexLocker locker(&m_mutex);
        return m_reports;
    }
    QSet<QThread *> threads() const
    {
        QMutexLocker locker(&m_mutex);
        return m_threads;
    }

private:
    mutable QMutex m_mutex;
    QList<qulonglong> m_reports;
    QSet<QThread *> m_threads;
};

} // namespace

class TestKdProgressRelay : public QObject
{
    Q_OBJECT

private slots:
    void reportsInTheReceiverThread_data();
    void reportsInTheReceiverThread();
    void finishReportsWhatIsLeft();
    void finishWaitsForADeliveryUnderWay();
};

void TestKdProgressRelay::reportsInTheReceiverThread_data()
{
    QTest::addColumn<QList<int>>("runs");
    QTest::newRow("one short run") << QList<int>{100};
    QTest::newRow("whole chunks") << QList<int>{4096, 8192};
    QTest::newRow("files ending between chunks") << QList<int>{5000, 3000, 4097, 1};
    QList<int> many;
    for (int i = 1; i <= 500; ++i)
        many.append(i * 1000);
    QTest::newRow("many runs") << many;
}

void TestKdProgressRelay::reportsInTheReceiverThread()
{
    QFETCH(QList<int>, runs);
    const QList<qulonglong> expected = expectedReports(runs);
    Record record;
    QSemaphore allSeen;
    QThread *receiver = QThread::currentThread();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        KdProgressRelay relay(receiver, [&record](qulonglong done) { record.add(done); });
        for (const int run : runs)
            relay.add(run);
        allSeen.acquire();
        relay.finish();
    }));
    worker->start();
    QTRY_COMPARE(record.reports().size(), expected.size());
    allSeen.release();
    QVERIFY(worker->wait(60000));

    QCOMPARE(record.reports(), expected);
    QCOMPARE(record.threads(), QSet<QThread *>{receiver});
}

void TestKdProgressRelay::finishReportsWhatIsLeft()
{
    // The receiver thread runs no loop until the worker is done: the worker
    // reports everything itself, and the deliveries queued meanwhile report
    // nothing once they run.
    const QList<int> runs{5000, 3000, 70000};
    Record record;
    QThread *receiver = QThread::currentThread();
    QThread *workerThread = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        workerThread = QThread::currentThread();
        KdProgressRelay relay(receiver, [&record](qulonglong done) { record.add(done); });
        for (const int run : runs)
            relay.add(run);
    }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QCOMPARE(record.reports(), expectedReports(runs));
    QCOMPARE(record.threads(), QSet<QThread *>{workerThread});

    QCoreApplication::sendPostedEvents();
    QCOMPARE(record.reports(), expectedReports(runs));
}

void TestKdProgressRelay::finishWaitsForADeliveryUnderWay()
{
    // The worker finishes while the receiver thread is half-way through a
    // delivery: what the worker still has comes after it, never amid it.
    const QList<int> runs{2000 * 4096, 300 * 4096};
    Record record;
    QSemaphore delivering;
    QSemaphore workerFinishing;
    std::atomic<bool> first{true};
    QThread *receiver = QThread::currentThread();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        KdProgressRelay relay(receiver, [&](qulonglong done) {
            if (first.exchange(false)) {
                delivering.release();
                workerFinishing.acquire();
            }
            record.add(done);
            // A slow receiver: the worker reaches finish() long before this
            // delivery is through.
            if (QThread::currentThread() == receiver)
                QThread::yieldCurrentThread();
        });
        relay.add(runs.at(0));
        delivering.acquire();
        relay.add(runs.at(1));
        workerFinishing.release();
        relay.finish();
    }));
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    QCOMPARE(record.reports(), expectedReports(runs));
}

QTEST_GUILESS_MAIN(TestKdProgressRelay)
#include "tst_kdprogressrelay.moc"
