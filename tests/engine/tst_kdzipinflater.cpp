// Inflating one entry at a time: whole entries in one checked piece, larger
// ones streamed in pieces of whole chunks, every byte in order, damage
// found and kept to its entry; deflate and zstd alike.
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdziparchive.h"
#include "kdzipinflater.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace KdTest;

namespace {

// Writes archives with known contents, unpacks them through KdZipInflater and compares bytes,
// piece sizes and messages with what went in. takeEntry makes the calls in their order, begin and
// then next until atEnd, and gathers the outcome in a Taken; other helpers build zstd frames by
// hand. The limit given to the inflater's constructor picks the mode: an entry larger than the
// limit is streamed, any other comes in one piece. Within an archive the tests reuse one inflater,
// because a failed entry must not disturb the one after it.
const qint64 kPiece = KdZipInflater::PieceSize;

// Everything the inflater hands over for one entry.
struct Taken
{
    QByteArray data;
    // One size per successful call of next, so an empty entry unpacked whole gives a list with a
    // single 0, not an empty list.
    QList<qint64> pieceSizes;
    bool ok = true;
    QString problem;
};

// On a failure in begin or next the result keeps the pieces already received, which lets the tests
// check how much came out before the damage. The inflater is left as the failure left it, so that
// its reuse is tested too.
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
        // The bytes are copied at once, so the result does not depend on how long the inflater
        // keeps its buffer.
        taken.data.append(data, int(size));
        taken.pieceSizes.append(size);
    }
    return taken;
}

// Fixes the byte order to little-endian, as ZIP and zstd need, whatever the host uses. The length
// 4 is explicit because the value may contain zero bytes.
void append32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A zstd frame of raw (uncompressed) blocks whose header asks for a window
// of 2^windowLog bytes and records no content size.
QByteArray rawBlocksFrame(const QByteArray &data, int windowLog)
{
    QByteArray frame;
    append32(frame, 0xFD2FB528u);
    frame.append(char(0));                      // no checksum, size or dictionary; not single-segment
    // The exponent takes the upper five bits and counts from 2^10: windowLog 20 gives 10 << 3 =
    // 80, windowLog 25 gives 120. Values below 10 cannot be expressed.
    frame.append(char((windowLog - 10) << 3));  // window descriptor: exponent only
    // 128 KiB is the largest block zstd allows, and a block may not exceed the window either, so
    // windowLog must be at least 17 once the data fills a block.
    const int block = 128 * 1024;
    int at = 0;
    // The body runs once even for empty data, because a frame needs a block marked as its last.
    do {
        const int size = qMin(block, data.size() - at);
        const bool last = at + size == data.size();
        // Bit 0 marks the last block, bits 1 and 2 hold the type, 0 for raw, and the size starts
        // at bit 3. A full block gives 131072 << 3 = 0x100000, written low byte first as 00 00 10.
        const quint32 header = quint32(size) << 3 | (last ? 1u : 0u); // raw block
        frame.append(char(header & 0xFF)).append(char((header >> 8) & 0xFF)).append(char((header >> 16) & 0xFF));
        frame.append(data.mid(at, size));
        at += size;
    } while (at < data.size());
    return frame;
}

// A decoder passes over such a frame by its recorded length and yields no content; with an empty
// payload it is just the 8 bytes of header.
QByteArray skippableFrame(const QByteArray &payload)
{
    QByteArray frame;
    append32(frame, 0x184D2A5Au);
    append32(frame, quint32(payload.size()));
    return frame + payload;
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
    void zstdEntry_data();
    void zstdEntry();

private:
    // Shared by all tests of the class; file names come from the row tags, with a prefix in two of
    // the tests, so that rows do not overwrite each other.
    QTemporaryDir m_dir;
};

void TestKdZipInflater::piecesHoldWholeChunks_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<qint64>("wholeLimit");
    // The empty entry comes last, so the inflater has to deliver nothing right after an entry of
    // several pieces.
    const QList<int> aroundPieces{int(kPiece) - 1, int(kPiece), int(kPiece) + 1, 3 * int(kPiece) + 5, 0};
    QTest::newRow("around a chunk, whole") << QList<int>{0, 1, 4095, 4096, 4097} << false
                                           << KdZipInflater::DefaultWholeEntryLimit;
    QTest::newRow("around a piece, whole") << aroundPieces << false << KdZipInflater::DefaultWholeEntryLimit;
    // With a limit of 0 every entry that has bytes is streamed; the empty one is not larger than
    // the limit and still comes whole.
    QTest::newRow("around a piece, streamed") << aroundPieces << false << qint64(0);
    QTest::newRow("around a piece, stored, streamed") << aroundPieces << true << qint64(0);
    // The limit itself belongs to the whole side: 100000 comes in one piece, 100001 is streamed.
    // The order makes one inflater switch modes and back.
    QTest::newRow("around the limit") << QList<int>{99999, 100000, 100001, 0, 100000} << false << qint64(100000);
    QList<int> many;
    // Sizes run from 0 in steps of 37 up to 299 * 37 = 11063.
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
        // The seed differs for each entry, so two entries of equal size have different contents
        // and bytes left over from an earlier one would be noticed.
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
            // Exactly one piece of the entry's full size, for an empty entry one piece of 0 bytes.
            QCOMPARE(taken.pieceSizes, QList<qint64>{sizes.at(i)});
            continue;
        }
        // All pieces but the last must be full: 3 * kPiece + 5 bytes come as three full pieces and
        // one of 5. The loop below also rules out an empty piece after an entry of exactly kPiece
        // bytes.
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
    // Must equal the size of the victim entry in damagedEntry, as the expected counts are computed
    // from it.
    const int full = 3000000;
    const qint64 whole = KdZipInflater::DefaultWholeEntryLimit;
    const qint64 streamed = 0;
    // In one piece nothing of a damaged entry is handed over; streamed, the
    // pieces before the damage come out and the check fails at the end.
    QTest::newRow("CRC differs, whole") << int(ZipRecords::Crc) << 1 << whole << "CRC differs" << 0;
    // The last piece is held back until the checks pass, so the full pieces before it are what
    // comes out. If a piece were 1 MiB, 3000000 - 902848 = 2097152 bytes would be delivered.
    QTest::newRow("CRC differs, streamed") << int(ZipRecords::Crc) << 1 << streamed << "CRC differs"
                                           << int(full - full % kPiece);
    QTest::newRow("declared size too small, whole")
            << int(ZipRecords::UncompressedSize) << -5000 << whole << "size differs" << 0;
    // The declared size decides which piece is the last, so the expected count is worked out from
    // 2995000 here, not from the real 3000000.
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
    // How far the data reaches depends on how well it was compressed, so -1 asks just for less
    // than the full size. The two modes also word this damage differently.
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
    // The entry before shows that the inflater works and has been used; the one after shows that
    // it still works once the victim has failed.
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
        // Unsigned addition wraps, so a negative change subtracts: 3000000 with a change of -5000
        // is stored as 2995000.
        ZipRecords::write32(bytes, at, ZipRecords::read32(bytes, at) + quint32(change));
    }
    QVERIFY(writeBytes(zip, bytes));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> records;
    QVERIFY(archive.readDirectory(&records));
    // The directory still reads in full, so each failure below comes from unpacking the entry.
    QCOMPARE(records.size(), 3);

    KdZipInflater inflater(wholeLimit);
    QVERIFY(takeEntry(archive, records.at(0), inflater).ok);
    const Taken taken = takeEntry(archive, records.at(1), inflater);
    QVERIFY(!taken.ok);
    QCOMPARE(taken.problem, problem);
    // A failed entry also counts as ended, so a loop that runs until atEnd cannot go on asking for
    // pieces.
    QVERIFY(inflater.atEnd());
    // A count of 0 or more must match exactly; -1 stands for an amount that is not fixed.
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

void TestKdZipInflater::zstdEntry_data()
{
    QTest::addColumn<QByteArray>("frames");   // the entry's stored bytes
    QTest::addColumn<QByteArray>("content");  // what they should unpack to: the record's CRC and size
    QTest::addColumn<int>("sizeChange");      // added to the recorded size
    QTest::addColumn<bool>("crcWrong");
    QTest::addColumn<QString>("wholeProblem");    // empty: unpacks to `content`; else how the problem begins
    QTest::addColumn<QString>("streamedProblem");
    // The two parts have different sizes and seeds, 3000001 bytes together, so frames unpacked in
    // the wrong order or lost would show.
    const QByteArray first = sampleData(1700000, 11);
    const QByteArray second = sampleData(1300001, 12);
    const QByteArray both = first + second;
    const QByteArray frame = zstdFrame(both);
    const QString damaged = QStringLiteral("zstd data damaged");
    // 33554432 is 2^25, the window the rows with windowLog 25 ask for; the bound in the message is
    // 2^24.
    const QString bigWindow = QStringLiteral("zstd window of 33554432 bytes (at most 16777216 are allowed)");
    QTest::newRow("one frame at level 19") << zstdFrame(both, 19) << both << 0 << false << "" << "";
    QTest::newRow("raw blocks") << rawBlocksFrame(both, 20) << both << 0 << false << "" << "";
    QTest::newRow("two frames") << zstdFrame(first) + zstdFrame(second) << both << 0 << false << "" << "";
    QTest::newRow("skippable frames around and between")
            << skippableFrame("head") + zstdFrame(first) + skippableFrame(QByteArray(70000, 'x')) + zstdFrame(second)
                    + skippableFrame(QByteArray())
            << both << 0 << false << "" << "";
    // The modes report a cut frame differently: the whole mode calls the data damaged, the
    // streamed one finds that it ends early.
    QTest::newRow("frame cut short") << frame.left(frame.size() - 40) << both << 0 << false << damaged
                                     << "data ends early";
    // The first frame is complete in itself, so the loss shows by the count alone: 1700000 bytes
    // instead of 3000001.
    QTest::newRow("second frame missing") << zstdFrame(first) << both << 0 << false << "data ends early"
                                          << "data ends early";
    QTest::newRow("recorded size too small") << frame << both << -5000 << false << "size differs" << "size differs";
    QTest::newRow("recorded size too large") << frame << both << 5000 << false << "data ends early"
                                             << "data ends early";
    QTest::newRow("CRC differs") << frame << both << 0 << true << "CRC differs" << "CRC differs";
    QTest::newRow("garbage after the frame") << frame + QByteArray("not a frame") << both << 0 << false << damaged
                                             << damaged;
    // The bytes do not begin with a frame signature, so both modes refuse the entry with the same
    // message.
    QTest::newRow("not zstd data") << QByteArray(5000, 'z') << both << 0 << false
                                   << "zstd frame header missing or damaged"
                                   << "zstd frame header missing or damaged";
    // A window beyond the bound is refused from the first frame's header,
    // before anything is unpacked; in a later frame the streaming decoder
    // refuses it, while one call into the entry's own buffer needs none.
    QTest::newRow("window above the bound") << rawBlocksFrame(both, 25) << both << 0 << false << bigWindow
                                            << bigWindow;
    QTest::newRow("window above the bound in the second frame")
            << zstdFrame(first) + rawBlocksFrame(second, 25) << both << 0 << false << ""
            << "zstd window larger than allowed";
}

void TestKdZipInflater::zstdEntry()
{
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, content);
    QFETCH(int, sizeChange);
    QFETCH(bool, crcWrong);
    QFETCH(QString, wholeProblem);
    QFETCH(QString, streamedProblem);
    QVERIFY(!frames.isEmpty());
    ZipEntry victim = ZipEntry::file(QStringLiteral("victim"), content);
    victim.zstd = true;
    // The hand-made frames take the place of the entry's compressed bytes, while content remains
    // what the result is compared with.
    victim.rawZstd = frames;
    ZipEntry after = ZipEntry::file(QStringLiteral("after"), sampleData(20000, 8));
    after.zstd = true;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString zip = m_dir.filePath(QStringLiteral("zstd-%1.zip").arg(tag));
    QVERIFY(writeZip(zip, {victim, after}));
    QByteArray bytes;
    QVERIFY(readFile(zip, &bytes));
    const int record = ZipRecords::centralRecord(bytes, victim.name);
    // Sets the recorded size from the content for every row, then shifted by sizeChange, so the
    // row alone decides whether it is right.
    ZipRecords::write32(bytes, record + ZipRecords::UncompressedSize, quint32(content.size() + sizeChange));
    // Inverting all bits gives a CRC that differs from the recorded one whatever its value.
    if (crcWrong)
        ZipRecords::write32(bytes, record + ZipRecords::Crc, ~ZipRecords::read32(bytes, record + ZipRecords::Crc));
    QVERIFY(writeBytes(zip, bytes));
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> records;
    QVERIFY(archive.readDirectory(&records));
    // Makes sure that the entry really takes the zstd path; a deflated one would make the rows
    // meaningless.
    QCOMPARE(records.at(0).method, KdZipArchive::MethodZstd);

    // Each row runs in both modes on the same file. The first pass expects the default limit to
    // cover the 3000001 bytes, and qint64(0) gives the braced list a single type.
    for (const qint64 wholeLimit : {KdZipInflater::DefaultWholeEntryLimit, qint64(0)}) {
        const QString problem = wholeLimit > 0 ? wholeProblem : streamedProblem;
        KdZipInflater inflater(wholeLimit);
        const Taken taken = takeEntry(archive, records.at(0), inflater);
        if (problem.isEmpty()) {
            QVERIFY2(taken.ok, qPrintable(taken.problem));
            QVERIFY(taken.data == content);
            if (wholeLimit == 0) {
                for (int p = 0; p + 1 < taken.pieceSizes.size(); ++p)
                    QCOMPARE(taken.pieceSizes.at(p), kPiece);
            }
        } else {
            QVERIFY(!taken.ok);
            // The expected text needs to match just the beginning, since the message may go on
            // with details.
            QVERIFY2(taken.problem.startsWith(problem), qPrintable(taken.problem));
            QVERIFY(inflater.atEnd());
            // Whole, nothing is handed over; streamed, only the beginning.
            QVERIFY(wholeLimit == 0 || taken.data.isEmpty());
            QVERIFY(content.startsWith(taken.data));
        }
        // The next entry unpacks with the same inflater, whatever came before.
        const Taken next = takeEntry(archive, records.at(1), inflater);
        QVERIFY2(next.ok, qPrintable(next.problem));
        QVERIFY(next.data == after.data);
    }
}

// A QCoreApplication is enough for these tests, so they need no display.
QTEST_GUILESS_MAIN(TestKdZipInflater)
#include "tst_kdzipinflater.moc"
