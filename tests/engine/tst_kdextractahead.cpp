// The worker with helpers inflating ahead of it: a failing entry in the
// middle of a long archive stops the run before anything after it reaches
// the disk, and progress comes one report per 4096 bytes of each file, in
// order, whether the worker runs directly or on the pool.
#include "enginetestsupport.h"
#include "kdextractitem.h"
#include "ziprecords.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

struct Outcome
{
    bool finished = false;
    bool ok = false;
    QString message;
    QList<qulonglong> progress;
    bool progressInReceiverThread = true;
};

// Runs the worker in this thread, or on the pool with its signals reaching
// this thread, and collects what it reports.
Outcome extract(const QString &zip, const QString &out, bool onPool)
{
    auto *item = new KdExtractItem;
    item->setAutoDelete(onPool);
    Outcome outcome;
    QObject receiver;
    QObject::connect(item, &KdExtractItem::sigPercent, &receiver, [&](qulonglong done, qulonglong) {
        outcome.progressInReceiverThread = outcome.progressInReceiverThread
                && QThread::currentThread() == receiver.thread();
        outcome.progress.append(done);
    });
    QObject::connect(item, &KdExtractItem::sigFinished, &receiver, [&](bool ok, const QString &message) {
        outcome.finished = true;
        outcome.ok = ok;
        outcome.message = message;
    });
    item->setZipFile(zip);
    if (onPool) {
        bool destroyed = false;
        QObject::connect(item, &QObject::destroyed, &receiver, [&destroyed] { destroyed = true; });
        item->start(QString(), out);
        // The pool deletes the worker once it is done; a hung run shows as
        // no outcome.
        const QDeadlineTimer deadline(120000);
        while (!destroyed && !deadline.hasExpired())
            QTest::qWait(10);
    } else {
        item->setOutPath(out);
        item->run();
        delete item;
    }
    return outcome;
}

// Running counts for files of these sizes, one per 4096 bytes of each.
QList<qulonglong> chunkReports(const QList<int> &sizes, qulonglong start = 0)
{
    QList<qulonglong> reports;
    qulonglong done = start;
    for (const int size : sizes) {
        for (int at = 0; at < size; at += 4096) {
            done += qulonglong(qMin(4096, size - at));
            reports.append(done);
        }
    }
    return reports;
}

} // namespace

class TestKdExtractAhead : public QObject
{
    Q_OBJECT

private slots:
    void failingEntryStopsTheRun_data();
    void failingEntryStopsTheRun();
    void progressOnePerChunkInOrder_data();
    void progressOnePerChunkInOrder();

private:
    QTemporaryDir m_dir;
};

void TestKdExtractAhead::failingEntryStopsTheRun_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("onPool");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("victimReported"); // all its chunks were written and reported first
    for (const bool onPool : {false, true}) {
        const char *where = onPool ? ", on the pool" : ", run directly";
        QTest::newRow(qPrintable(QStringLiteral("CRC mismatch") + QLatin1String(where)))
                << "crc" << onPool << "read file fail" << true;
        QTest::newRow(qPrintable(QStringLiteral("data cut short") + QLatin1String(where)))
                << "cut" << onPool << "read file fail" << false;
        QTest::newRow(qPrintable(QStringLiteral("unsafe name") + QLatin1String(where)))
                << "unsafe" << onPool << "unsafe entry name" << false;
        QTest::newRow(qPrintable(QStringLiteral("file cannot be created") + QLatin1String(where)))
                << "blocked" << onPool << "create file fail" << false;
    }
}

void TestKdExtractAhead::failingEntryStopsTheRun()
{
    QFETCH(QString, damage);
    QFETCH(bool, onPool);
    QFETCH(QString, message);
    QFETCH(bool, victimReported);
    // Thirty files before the victim, thirty larger ones after it: by the
    // time the writer reaches the victim the helpers have inflated much of
    // what follows.
    QList<ZipEntry> entries{ZipEntry::dir(QStringLiteral("app/"))};
    QList<int> beforeSizes;
    for (int i = 0; i < 30; ++i) {
        beforeSizes.append((i * 7919) % 90000);
        entries.append(ZipEntry::file(QStringLiteral("app/before%1").arg(i), sampleData(beforeSizes.last(), quint32(i + 1))));
    }
    const QString victimName = damage == QLatin1String("unsafe") ? QStringLiteral("app/../../victim")
                                                                 : QStringLiteral("app/victim");
    const QByteArray victimData = sampleData(100000, 99);
    entries.append(ZipEntry::file(victimName, victimData));
    for (int i = 0; i < 30; ++i)
        entries.append(ZipEntry::file(QStringLiteral("app/after%1").arg(i), sampleData(300000, quint32(i + 200))));
    entries.append(ZipEntry::dir(QStringLiteral("app/later/")));

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString zip = m_dir.filePath(tag + QStringLiteral(".zip"));
    QVERIFY(writeZip(zip, entries));
    QByteArray bytes;
    QVERIFY(ZipRecords::readFile(zip, &bytes));
    const int record = ZipRecords::centralRecord(bytes, victimName);
    QVERIFY(record > 0);
    if (damage == QLatin1String("crc"))
        ZipRecords::write32(bytes, record + ZipRecords::Crc, ~ZipRecords::read32(bytes, record + ZipRecords::Crc));
    if (damage == QLatin1String("cut"))
        ZipRecords::write32(bytes, record + ZipRecords::CompressedSize,
                            ZipRecords::read32(bytes, record + ZipRecords::CompressedSize) / 2);
    QVERIFY(ZipRecords::writeFile(zip, bytes));

    const QString out = m_dir.filePath(QStringLiteral("out-") + tag);
    if (damage == QLatin1String("blocked"))
        QVERIFY(QDir().mkpath(out + QStringLiteral("/app/victim")));

    const Outcome outcome = extract(zip, out, onPool);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, message);

    for (int i = 0; i < 30; ++i) {
        const QString before = out + QStringLiteral("/app/before%1").arg(i);
        QVERIFY2(readBytes(before) == entries.at(i + 1).data, qPrintable(before));
    }
    for (int i = 0; i < 30; ++i)
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/after%1").arg(i)));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/later")));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("victim"))));

    QVERIFY(outcome.progressInReceiverThread);
    const QList<qulonglong> beforeReports = chunkReports(beforeSizes);
    QCOMPARE(outcome.progress.mid(0, beforeReports.size()), beforeReports);
    if (victimReported) {
        QCOMPARE(outcome.progress, beforeReports + chunkReports({victimData.size()}, beforeReports.last()));
    } else if (damage == QLatin1String("cut")) {
        // Whole chunks of what could be inflated, then the failure.
        const QList<qulonglong> part = outcome.progress.mid(beforeReports.size());
        QVERIFY(part.size() < chunkReports({victimData.size()}).size());
        QCOMPARE(part, chunkReports({part.size() * 4096}, beforeReports.last()));
    } else {
        QCOMPARE(outcome.progress, beforeReports);
    }
}

void TestKdExtractAhead::progressOnePerChunkInOrder_data()
{
    QTest::addColumn<bool>("onPool");
    QTest::newRow("run directly") << false;
    QTest::newRow("on the pool") << true;
}

void TestKdExtractAhead::progressOnePerChunkInOrder()
{
    QFETCH(bool, onPool);
    // Sizes around the chunk and the helpers' piece size, stored and
    // deflated, with directories in between.
    const int piece = 256 * 1024;
    const QList<int> sizes{0, 1, 4095, 4096, 4097, piece - 1, piece, piece + 1, 3 * piece + 4100, 12288, 7};
    QList<ZipEntry> entries;
    for (int i = 0; i < sizes.size(); ++i) {
        if (i % 4 == 0)
            entries.append(ZipEntry::dir(QStringLiteral("d%1/").arg(i)));
        ZipEntry file = ZipEntry::file(QStringLiteral("d%1/f%2").arg(i - i % 4).arg(i),
                                       sampleData(sizes.at(i), quint32(i + 1)));
        file.stored = i % 3 == 1;
        entries.append(file);
    }
    const QString zip = m_dir.filePath(QStringLiteral("chunks-%1.zip").arg(onPool));
    QVERIFY(writeZip(zip, entries));
    const QString out = m_dir.filePath(QStringLiteral("chunks-out-%1").arg(onPool));

    const Outcome outcome = extract(zip, out, onPool);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QVERIFY(outcome.progressInReceiverThread);
    QCOMPARE(outcome.progress, chunkReports(sizes));
    for (const ZipEntry &entry : entries) {
        if (!entry.directory)
            QVERIFY(readBytes(out + QLatin1Char('/') + entry.name) == entry.data);
    }
}

QTEST_GUILESS_MAIN(TestKdExtractAhead)
#include "tst_kdextractahead.moc"
