// Inflating one entry at a time: whole entries in one checked piece, larger
// ones streamed in pieces of whole chunks, every byte in order, damage
// found and kept to its entry.
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdziparchive.h"
#include "kdzipinflater.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace KdTest;

namespace {

const qint64 kPiece = KdZipInflater::PieceSize;

// Everything the inflater hands over for one entry.
struct Taken
{
    QByteArray data;
    QList<qint64> pieceSizes;
    bool ok = true;
    QString problem;
};

Taken takeEntry(const KdZipArchive &archive, const KdZipEntry &entry, KdZipInflater &inflater)
{
    Taken taken;
    if (!inflater.begin(archive, entry, &taken.problem)) {
        taken.ok = false;
        return taken;
    }
    while (!inflater.atEnd()) {
        const char *data = nullptr;
        qint64 size = 0;
        if (!inflater.next(&data, &size, &taken.problem)) {
            taken.ok = false;
            return taken;
        }
        taken.data.append(data, int(size));
        taken.pieceSizes.append(size);
    }
    return taken;
}

} // namespace

class TestKdZipInflater : public QObject
{
    Q_OBJECT

private slots:
    void piecesHoldWholeChunks_data();
    void piecesHoldWholeChunks();
    void damagedEntry_data();
    void damagedEntry();

private:
    QTemporaryDir m_dir;
};

void TestKdZipInflater::piecesHoldWholeChunks_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<qint64>("wholeLimit");
    const QList<int> aroundPieces{int(kPiece) - 1, int(kPiece), int(kPiece) + 1, 3 * int(kPiece) + 5, 0};
    QTest::newRow("around a chunk, whole") << QList<int>{0, 1, 4095, 4096, 4097} << false
                                           << KdZipInflater::DefaultWholeEntryLimit;
    QTest::newRow("around a piece, whole") << aroundPieces << false << KdZipInflater::DefaultWholeEntryLimit;
    QTest::newRow("around a piece, streamed") << aroundPieces << false << qint64(0);
    QTest::newRow("around a piece, stored, streamed") << aroundPieces << true << qint64(0);
    QTest::newRow("around the limit") << QList<int>{99999, 100000, 100001, 0, 100000} << false << qint64(100000);
    QList<int> many;
    for (int i = 0; i < 300; ++i)
        many.append(i * 37);
    QTest::newRow("many small entries, one inflater") << many << false << KdZipInflater::DefaultWholeEntryLimit;
}

void TestKdZipInflater::piecesHoldWholeChunks()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, stored);
    QFETCH(qint64, wholeLimit);
    QList<ZipEntry> entries;
    for (int i = 0; i < sizes.size(); ++i) {
        ZipEntry entry = ZipEntry::file(QStringLiteral("f%1").arg(i), sampleData(sizes.at(i), quint32(i + 1)));
        entry.stored = stored;
        entries.append(entry);
    }
    const QString zip = m_dir.filePath(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
    QVERIFY(writeZip(zip, entries));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> records;
    QVERIFY(archive.readDirectory(&records));
    QCOMPARE(records.size(), sizes.size());

    // One inflater for all entries, as a run uses it.
    KdZipInflater inflater(wholeLimit);
    for (int i = 0; i < sizes.size(); ++i) {
        const Taken taken = takeEntry(archive, records.at(i), inflater);
        QVERIFY2(taken.ok, qPrintable(taken.problem));
        QVERIFY2(taken.data == entries.at(i).data, qPrintable(entries.at(i).name));
        const bool streamed = sizes.at(i) > wholeLimit;
        QCOMPARE(inflater.streaming(), streamed);
        if (!streamed) {
            QCOMPARE(taken.pieceSizes, QList<qint64>{sizes.at(i)});
            continue;
        }
        for (int p = 0; p + 1 < taken.pieceSizes.size(); ++p)
            QCOMPARE(taken.pieceSizes.at(p), kPiece);
        for (const qint64 size : taken.pieceSizes)
            QVERIFY(size > 0 && size <= kPiece);
    }
}

void TestKdZipInflater::damagedEntry_data()
{
    QTest::addColumn<int>("field");        // central record field; -1: the local header's signature
    QTest::addColumn<int>("change");       // added to the field
    QTest::addColumn<qint64>("wholeLimit");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("delivered");    // bytes handed over before the failure
    const int full = 3000000;
    const qint64 whole = KdZipInflater::DefaultWholeEntryLimit;
    const qint64 streamed = 0;
    // In one piece nothing of a damaged entry is handed over; streamed, the
    // pieces before the damage come out and the check fails at the end.
    QTest::newRow("CRC differs, whole") << int(ZipRecords::Crc) << 1 << whole << "CRC differs" << 0;
    QTest::newRow("CRC differs, streamed") << int(ZipRecords::Crc) << 1 << streamed << "CRC differs"
                                           << int(full - full % kPiece);
    QTest::newRow("declared size too small, whole")
            << int(ZipRecords::UncompressedSize) << -5000 << whole << "size differs" << 0;
    QTest::newRow("declared size too small, streamed")
            << int(ZipRecords::UncompressedSize) << -5000 << streamed << "size differs"
            << int((full - 5000) - (full - 5000) % kPiece);
    QTest::newRow("declared size too large, whole")
            << int(ZipRecords::UncompressedSize) << 5000 << whole << "data ends early" << 0;
    QTest::newRow("declared size too large, streamed")
            << int(ZipRecords::UncompressedSize) << 5000 << streamed << "data ends early"
            << int(full - full % kPiece);
    QTest::newRow("compressed data cut short, whole")
            << int(ZipRecords::CompressedSize) << -200000 << whole << "deflate data damaged" << 0;
    QTest::newRow("compressed data cut short, streamed")
            << int(ZipRecords::CompressedSize) << -200000 << streamed << "data ends early" << -1;
    QTest::newRow("local header damaged") << -1 << 0 << whole << "local header missing or damaged" << 0;
}

void TestKdZipInflater::damagedEntry()
{
    QFETCH(int, field);
    QFETCH(int, change);
    QFETCH(qint64, wholeLimit);
    QFETCH(QString, problem);
    QFETCH(int, delivered);
    const QByteArray victim = sampleData(3000000, 7);
    const QByteArray after = sampleData(20000, 8);
    const QString zip = m_dir.filePath(QStringLiteral("damaged-%1.zip").arg(QTest::currentDataTag()));
    QVERIFY(writeZip(zip, {ZipEntry::file(QStringLiteral("before"), sampleData(50000, 6)),
                           ZipEntry::file(QStringLiteral("victim"), victim),
                           ZipEntry::file(QStringLiteral("after"), after)}));
    QByteArray bytes;
    QVERIFY(readFile(zip, &bytes));
    const QString name = QStringLiteral("victim");
    if (field < 0) {
        bytes[ZipRecords::localHeader(bytes, name)] = 'X';
    } else {
        const int at = ZipRecords::centralRecord(bytes, name) + field;
        ZipRecords::write32(bytes, at, ZipRecords::read32(bytes, at) + quint32(change));
    }
    QVERIFY(writeBytes(zip, bytes));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> records;
    QVERIFY(archive.readDirectory(&records));
    QCOMPARE(records.size(), 3);

    KdZipInflater inflater(wholeLimit);
    QVERIFY(takeEntry(archive, records.at(0), inflater).ok);
    const Taken taken = takeEntry(archive, records.at(1), inflater);
    QVERIFY(!taken.ok);
    QCOMPARE(taken.problem, problem);
    QVERIFY(inflater.atEnd());
    if (delivered >= 0)
        QCOMPARE(taken.data.size(), delivered);
    else
        QVERIFY(taken.data.size() < victim.size());
    // What was handed over is the entry's beginning, unchanged.
    QVERIFY(victim.startsWith(taken.data));
    // The damage stays with its entry.
    const Taken next = takeEntry(archive, records.at(2), inflater);
    QVERIFY2(next.ok, qPrintable(next.problem));
    QVERIFY(next.data == after);
}

QTEST_GUILESS_MAIN(TestKdZipInflater)
#include "tst_kdzipinflater.moc"
