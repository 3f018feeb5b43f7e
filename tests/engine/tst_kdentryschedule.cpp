#include "kdentryschedule_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The schedule that two writers share, driven by two real threads that
// finish their entries at uneven paces, so that one often runs ahead of the
// other: what the run shows must still read in archive order.
namespace {

using KdFailure::Cause;

// "d/" entries are directories, others files.
QVector<KdZipEntry> entriesOf(const QStringList &names)
{
    QVector<KdZipEntry> entries;
    for (const QString &name : names) {
        KdZipEntry entry;
        entry.name = name;
        entry.externalAttr = name.endsWith(QLatin1Char('/')) ? 0x10u : 0u;
        entries.append(entry);
    }
    return entries;
}

// Many folders of files, some files slow to write.
QStringList folderNames(int folders, int filesEach)
{
    QStringList names;
    for (int folder = 0; folder < folders; ++folder) {
        names.append(QStringLiteral("d%1/").arg(folder));
        for (int file = 0; file < filesEach; ++file)
            names.append(QStringLiteral("d%1/f%2").arg(folder).arg(file));
    }
    return names;
}

// What the test's writers have finished, guarded apart from the schedule.
class Finished
{
public:
    void add(int index)
    {
        QMutexLocker locker(&m_mutex);
        m_indices.insert(index);
    }
    bool allBefore(int index)
    {
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < index; ++i) {
            if (!m_indices.contains(i))
                return false;
        }
        return true;
    }

private:
    QMutex m_mutex;
    QSet<int> m_indices;
};

// Runs `write` on `writers` threads at once until the schedule has nothing left.
void runWriters(int writers, const std::function<void()> &write)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < writers; ++i)
        threads.emplace_back(QThread::create(write));
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
}

// Each file writes index + 1 bytes in one piece, so a report names its entry.
int entryOfReport(qint64 bytes)
{
    return int(bytes) - 1;
}

} // namespace

class TestKdEntrySchedule : public QObject
{
    Q_OBJECT

private slots:
    void showsEverythingInArchiveOrder_data();
    void showsEverythingInArchiveOrder();
    void earliestFailureWins_data();
    void earliestFailureWins();
    void failingDirectoryStopsHandingOut();
    void existingFileWaitsForItsTurn();
};

void TestKdEntrySchedule::showsEverythingInArchiveOrder_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("slowEvery");
    QTest::newRow("one writer") << 1 << 3;
    QTest::newRow("two writers, every third slow") << 2 << 3;
    QTest::newRow("two writers, every fifth slow") << 2 << 5;
}

// Directories are made only once every entry before them is done; progress
// is reported entry by entry in archive order, every file exactly once.
void TestKdEntrySchedule::showsEverythingInArchiveOrder()
{
    QFETCH(int, writers);
    QFETCH(int, slowEvery);
    const QVector<KdZipEntry> entries = entriesOf(folderNames(12, 6));
    Finished finished;
    QVector<int> reported;
    QVector<int> directoriesMade;
    bool directoriesWaited = true;
    QAtomicInt tookByOther = 0;
    // Both callbacks run under the schedule's lock: no lock of their own.
    KdEntrySchedule schedule(
            entries,
            [&](int index, Cause *) {
                directoriesWaited = directoriesWaited && finished.allBefore(index);
                directoriesMade.append(index);
                finished.add(index);
                return true;
            },
            [&](qint64 bytes) { reported.append(entryOfReport(bytes)); });
    QAtomicInt writerIds = 0;
    runWriters(writers, [&] {
        const int id = writerIds.fetchAndAddRelaxed(1);
        for (int index = schedule.take(); index >= 0; index = schedule.take()) {
            if (id == 1)
                tookByOther.fetchAndAddRelaxed(1);
            if (index % slowEvery == 0)
                QThread::msleep(3);
            schedule.created(index);
            schedule.wrote(index, index + 1);
            finished.add(index);
            schedule.finished(index);
        }
    });

    Cause cause = Cause::None;
    QVERIFY(schedule.succeeded(&cause));
    QCOMPARE(cause, Cause::None);
    QVERIFY(directoriesWaited);
    QVector<int> expectedDirectories;
    QVector<int> expectedReports;
    for (int i = 0; i < entries.size(); ++i)
        (entries.at(i).isDirectory() ? expectedDirectories : expectedReports).append(i);
    QCOMPARE(directoriesMade, expectedDirectories);
    QCOMPARE(reported, expectedReports);
    if (writers > 1)
        QVERIFY2(tookByOther > 0, "the second writer never got an entry");
}

void TestKdEntrySchedule::earliestFailureWins_data()
{
    QTest::addColumn<int>("writers");
    QTest::newRow("one writer") << 1;
    QTest::newRow("two writers") << 2;
}

// Two files fail, the later one first: the outcome is the earlier one's;
// everything before it is reported, files created after it are removed and
// those before it stay.
void TestKdEntrySchedule::earliestFailureWins()
{
    QFETCH(int, writers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QVector<KdZipEntry> entries = entriesOf(folderNames(1, 30));
    const int early = 9;
    const int late = 12;
    QVector<int> reported;
    KdEntrySchedule schedule(
            entries, [](int, Cause *) { return true; },
            [&](qint64 bytes) { reported.append(entryOfReport(bytes)); });
    const auto target = [&](int index) { return dir.filePath(QString::number(index)); };
    runWriters(writers, [&] {
        for (int index = schedule.take(); index >= 0; index = schedule.take()) {
            if (index == early) {
                // Late enough that the other writer is past the later failure.
                QThread::msleep(writers > 1 ? 50 : 0);
                schedule.failed(index, Cause::EntryUnreadable);
                continue;
            }
            if (index == late) {
                schedule.failed(index, Cause::DiskFull);
                continue;
            }
            QFile file(target(index));
            QVERIFY(file.open(QIODevice::WriteOnly));
            schedule.created(index);
            schedule.wrote(index, index + 1);
            schedule.finished(index);
        }
    });
    schedule.removeFilesAfterFailure(target);

    Cause cause = Cause::None;
    QVERIFY(!schedule.succeeded(&cause));
    QCOMPARE(cause, Cause::EntryUnreadable);
    QVector<int> before;
    for (int i = 1; i < early; ++i)
        before.append(i);
    QCOMPARE(reported, before);
    for (int i = 1; i < early; ++i)
        QVERIFY2(QFileInfo::exists(target(i)), qPrintable(target(i)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), before.size());
}

// A directory that cannot be made ends the run there: nothing after it is
// handed out, and its failure is the outcome.
void TestKdEntrySchedule::failingDirectoryStopsHandingOut()
{
    const QVector<KdZipEntry> entries = entriesOf({"a/", "a/1", "a/2", "b/", "b/1", "c/", "c/1"});
    QVector<int> taken;
    QMutex takenMutex;
    KdEntrySchedule schedule(
            entries, [](int index, Cause *cause) { return index != 3 || KdFailure::fail(cause, Cause::UnsafeEntryPath); },
            [](qint64) {});
    runWriters(2, [&] {
        for (int index = schedule.take(); index >= 0; index = schedule.take()) {
            {
                QMutexLocker locker(&takenMutex);
                taken.append(index);
            }
            schedule.finished(index);
        }
    });
    std::sort(taken.begin(), taken.end());
    QCOMPARE(taken, QVector<int>({1, 2}));
    Cause cause = Cause::None;
    QVERIFY(!schedule.succeeded(&cause));
    QCOMPARE(cause, Cause::UnsafeEntryPath);
}

// A file that existed before the run is replaced only once every entry
// before it is done, and not at all after an earlier failure.
void TestKdEntrySchedule::existingFileWaitsForItsTurn()
{
    const QVector<KdZipEntry> entries = entriesOf({"1", "2", "3"});
    KdEntrySchedule schedule(entries, [](int, Cause *) { return true; }, [](qint64) {});
    QCOMPARE(schedule.take(), 0);
    QCOMPARE(schedule.take(), 1);
    QCOMPARE(schedule.take(), 2);
    QAtomicInt turnGiven(-1);
    std::unique_ptr<QThread> waiter(QThread::create([&] { turnGiven = schedule.waitForTurn(2) ? 1 : 0; }));
    waiter->start();
    schedule.finished(0);
    QThread::msleep(50);
    QCOMPARE(int(turnGiven), -1);  // entry 1 is not done yet
    schedule.failed(1, Cause::CannotCreateFile);
    QVERIFY(waiter->wait(10000));
    QCOMPARE(int(turnGiven), 0);
}

QTEST_GUILESS_MAIN(TestKdEntrySchedule)
#include "tst_kdentryschedule.moc"
