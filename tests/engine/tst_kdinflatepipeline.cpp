// Inflating entries on helper threads ahead of the writer: pieces of whole
// chunks, every byte in order, bounded memory, damaged entries flagged.
#include "enginetestsupport.h"
#include "kdinflatepipeline.h"
#include "ziprecords.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Plays the writer's part against the inflating pipeline: a test writes a ZIP into a temporary
// folder, opens it, starts a pipeline over its file entries and takes these in ascending order.
// takeEntry joins the pieces of one entry, so content, piece sizes, status and problem text can be
// compared with what was packed. An index is a position in the list fileEntries returns, which
// matches the order of writing because these archives hold files only. The archive is declared
// before the pipeline and so is destroyed after it.
const int kPiece = KdInflatePipeline::PieceSize;

// Everything the writer gets for one entry.
struct Taken
{
    QByteArray data;
    QList<int> pieceSizes;
    KdInflatePipeline::Status status = KdInflatePipeline::Status::Ok;
    QString problem;
};

// Ends only on a piece marked last, so an empty or failed entry must deliver one too, or the test
// hangs. Status and problem come from that piece alone; data handed over before a failure is kept.
Taken takeEntry(KdInflatePipeline &pipeline, int index)
{
    Taken taken;
    for (;;) {
        const KdInflatePipeline::Piece piece = pipeline.take(index);
        // Copied before release() gives the block back; the flags read further down sit in the
        // local piece.
        taken.data.append(piece.data, piece.size);
        taken.pieceSizes.append(piece.size);
        pipeline.release(piece);
        if (piece.last) {
            taken.status = piece.status;
            taken.problem = piece.problem;
            return taken;
        }
    }
}

QVector<KdZipEntry> fileEntries(const KdZipArchive &archive)
{
    QVector<KdZipEntry> files;
    for (const KdZipEntry &entry : archive.entries()) {
        // Bit 0x10 is the MS-DOS directory attribute. Folders are left out, so they take no index
        // in the pipeline.
        if (!(entry.externalAttr & 0x10))
            files.append(entry);
    }
    return files;
}

} // namespace

class TestKdInflatePipeline : public QObject
{
    Q_OBJECT

private slots:
    void piecesHoldWholeChunks_data();
    void piecesHoldWholeChunks();
    void entriesLargerThanTheMemoryBudget();
    void damagedEntry_data();
    void damagedEntry();
    void stopsWhileHelpersAreAhead();
    void withoutHelpersEntriesFail();

private:
    // Shared by the tests, which therefore use different archive names; the folder goes with the
    // test object.
    QTemporaryDir m_dir;
};

void TestKdInflatePipeline::piecesHoldWholeChunks_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("helpers");
    QTest::newRow("around a chunk, deflated, one helper") << QList<int>{0, 1, 4095, 4096, 4097} << false << 1;
    // 3 * kPiece + 5 bytes need at least four pieces, and the empty entry behind it must still
    // yield its own last piece.
    QTest::newRow("around a piece, deflated, two helpers")
            << QList<int>{kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5, 0} << false << 2;
    QTest::newRow("around a piece, stored, two helpers")
            << QList<int>{kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5, 0} << true << 2;
    QList<int> many;
    // Sizes run 0, 37, 74 up to 299 * 37 = 11063, so most entries are shorter than three chunks
    // and helpers change entries often.
    for (int i = 0; i < 300; ++i)
        many.append(i * 37);
    QTest::newRow("many small entries, three helpers") << many << false << 3;
}

void TestKdInflatePipeline::piecesHoldWholeChunks()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, stored);
    QFETCH(int, helpers);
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

    KdInflatePipeline pipeline(archive, fileEntries(archive), helpers);
    for (int i = 0; i < sizes.size(); ++i) {
        const Taken taken = takeEntry(pipeline, i);
        QCOMPARE(taken.status, KdInflatePipeline::Status::Ok);
        QVERIFY2(taken.data == entries.at(i).data, qPrintable(entries.at(i).name));
        // Leaves out the last piece, the only one that may be empty or end inside a chunk. An
        // entry of 4097 bytes delivered as one piece has nothing to check here.
        for (int p = 0; p + 1 < taken.pieceSizes.size(); ++p) {
            QVERIFY(taken.pieceSizes.at(p) > 0);
            QCOMPARE(taken.pieceSizes.at(p) % 4096, 0);
        }
        for (const int size : taken.pieceSizes)
            QVERIFY(size <= kPiece);
    }
}

void TestKdInflatePipeline::entriesLargerThanTheMemoryBudget()
{
    // Each entry alone is more than all blocks together: the helper that is
    // ahead must leave the writer's entry the blocks it needs.
    const int size = 16 * 1024 * 1024;
    QList<ZipEntry> entries;
    for (int i = 0; i < 3; ++i)
        entries.append(ZipEntry::file(QStringLiteral("big%1").arg(i), sampleData(size, quint32(40 + i))));
    entries.append(ZipEntry::file(QStringLiteral("small"), "small"));
    const QString zip = m_dir.filePath(QStringLiteral("budget.zip"));
    QVERIFY(writeZip(zip, entries));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));

    // With two helpers one can run ahead on the next 16 MiB entry. If it kept the blocks, take()
    // for the current entry would never return.
    KdInflatePipeline pipeline(archive, fileEntries(archive), 2);
    for (int i = 0; i < entries.size(); ++i) {
        const Taken taken = takeEntry(pipeline, i);
        QCOMPARE(taken.status, KdInflatePipeline::Status::Ok);
        QVERIFY(taken.data == entries.at(i).data);
    }
}

void TestKdInflatePipeline::damagedEntry_data()
{
    QTest::addColumn<int>("field");      // central record field; -1: the local header's signature
    QTest::addColumn<int>("change");     // added to the field
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("delivered");  // bytes handed over; -1: whole chunks of a part only
    const int full = 300000;
    const int openFailed = int(KdInflatePipeline::Status::OpenFailed);
    const int readFailed = int(KdInflatePipeline::Status::ReadFailed);
    // A checksum can be judged only after the last byte, so the whole entry has been handed over
    // by then.
    QTest::newRow("CRC differs") << int(ZipRecords::Crc) << 1 << readFailed << "CRC differs" << full;
    // Delivery stops at the declared 295000 bytes, which is 72 chunks and 88 bytes: the count is
    // exact, not rounded to chunks.
    QTest::newRow("declared size too small")
            << int(ZipRecords::UncompressedSize) << -5000 << readFailed << "size differs" << full - 5000;
    // The data ends at 300000 of 305000 declared bytes. The unfinished chunk is not delivered, so
    // at most 73 * 4096 = 299008 bytes arrive.
    QTest::newRow("declared size too large")
            << int(ZipRecords::UncompressedSize) << 5000 << readFailed << "data ends early" << -1;
    QTest::newRow("compressed data cut short")
            << int(ZipRecords::CompressedSize) << -20000 << readFailed << "data ends early" << -1;
    // The change is unused here, because a field of -1 overwrites a byte instead of adding to a
    // number.
    QTest::newRow("local header damaged") << -1 << 0 << openFailed << "local header missing or damaged" << 0;
}

void TestKdInflatePipeline::damagedEntry()
{
    QFETCH(int, field);
    QFETCH(int, change);
    QFETCH(int, status);
    QFETCH(QString, problem);
    QFETCH(int, delivered);
    const QByteArray victim = sampleData(300000, 7);
    const QByteArray after = sampleData(20000, 8);
    const QString zip = m_dir.filePath(QStringLiteral("damaged-%1.zip").arg(QTest::currentDataTag()));
    QVERIFY(writeZip(zip, {ZipEntry::file(QStringLiteral("before"), sampleData(50000, 6)),
                           ZipEntry::file(QStringLiteral("victim"), victim),
                           ZipEntry::file(QStringLiteral("after"), after)}));
    QByteArray bytes;
    QVERIFY(ZipRecords::readFile(zip, &bytes));
    const QString name = QStringLiteral("victim");
    if (field < 0) {
        // Spoils the first signature byte. The central directory stays intact, so the archive
        // still opens and the failure appears only at this entry.
        bytes[ZipRecords::localHeader(bytes, name)] = 'X';
    } else {
        const int at = ZipRecords::centralRecord(bytes, name) + field;
        // A negative change wraps as quint32 and the sum wraps back: 300000 + quint32(-5000) is
        // 295000.
        ZipRecords::write32(bytes, at, ZipRecords::read32(bytes, at) + quint32(change));
    }
    QVERIFY(ZipRecords::writeFile(zip, bytes));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));

    KdInflatePipeline pipeline(archive, fileEntries(archive), 2);
    QCOMPARE(takeEntry(pipeline, 0).status, KdInflatePipeline::Status::Ok);
    const Taken taken = takeEntry(pipeline, 1);
    QCOMPARE(int(taken.status), status);
    QCOMPARE(taken.problem, problem);
    // A negative count means the exact amount is open: it must be short of the entry and a
    // multiple of 4096.
    if (delivered >= 0) {
        QCOMPARE(taken.data.size(), delivered);
    } else {
        QVERIFY(taken.data.size() < victim.size());
        QCOMPARE(taken.data.size() % 4096, 0);
    }
    // What was handed over is the entry's beginning, unchanged.
    QVERIFY(victim.startsWith(taken.data));
    // The damage stays with its entry.
    const Taken next = takeEntry(pipeline, 2);
    QCOMPARE(next.status, KdInflatePipeline::Status::Ok);
    QVERIFY(next.data == after);
}

void TestKdInflatePipeline::stopsWhileHelpersAreAhead()
{
    QList<ZipEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.append(ZipEntry::file(QStringLiteral("f%1").arg(i), sampleData(200000, quint32(i + 100))));
    const QString zip = m_dir.filePath(QStringLiteral("ahead.zip"));
    QVERIFY(writeZip(zip, entries));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));

    KdInflatePipeline pipeline(archive, fileEntries(archive), 2);
    QVERIFY(takeEntry(pipeline, 0).data == entries.first().data);
    // Helpers busy on later entries (or waiting for blocks) end and are
    // waited for; nothing is handed over afterwards.
    pipeline.stop();
    // A second call, with the helpers already ended, must return as well.
    pipeline.stop();
}

void TestKdInflatePipeline::withoutHelpersEntriesFail()
{
    // No thread could be started: the writer gets a failure, not a wait.
    const QString zip = m_dir.filePath(QStringLiteral("alone.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::file(QStringLiteral("f"), sampleData(10000, 5))}));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    KdInflatePipeline pipeline(archive, fileEntries(archive), 0);
    const Taken taken = takeEntry(pipeline, 0);
    // The failure arrives as an ordinary last piece, so takeEntry ends without a special case for
    // zero helpers.
    QCOMPARE(taken.status, KdInflatePipeline::Status::OpenFailed);
    QCOMPARE(taken.problem, QStringLiteral("no thread to inflate with"));
    QVERIFY(taken.data.isEmpty());
}

QTEST_GUILESS_MAIN(TestKdInflatePipeline)
#include "tst_kdinflatepipeline.moc"
