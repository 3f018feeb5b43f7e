// Finding a signed executable's certificate table, with headers built byte by
// byte: damaged or hostile headers must be told apart from unsigned files
// and never read outside the file.

#include "kdpeimage.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

namespace {

// Builds small executable images in memory and checks what KdPeImage makes of them. imageWith()
// writes the fields of a Headers value as given, even when they contradict each other, which is
// how the damaged files come about; the defaults describe an unsigned PE32 file. The data function
// changes a few fields for each row, and certificateTable() compares the result, the error text
// and the table's place. The second pair of functions needs no image: it gives signedDataEnd() a
// table offset and a predicate that accepts a single position.
struct Headers
{
    quint16 magic = 0x10b;    // PE32; 0x20b for PE32+
    quint32 peOffset = 0x80;
    quint32 directoryCount = 16;
    quint16 optionalSize = 0; // 0: the size the magic implies
    quint32 tableOffset = 0;
    quint32 tableSize = 0;
};

// Writes the value low byte first whatever the host's byte order, so 0x80 becomes 80 00 00 00.
// Nothing checks the range: the caller must make sure that four bytes exist at `at`.
void put32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data()) + at);
}

void put16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data()) + at);
}

// A file of `fileSize` bytes with a DOS stub, PE signature, COFF header and
// optional header (data directory included) as `h` says.
QByteArray imageWith(const Headers &h, int fileSize)
{
    // Whatever is not written below reads as zero. The file needs at least 64 bytes, because the
    // PE offset goes to 0x3c to 0x3f without a check.
    QByteArray bytes(fileSize, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3c, h.peOffset);
    // 24 is the 4-byte signature plus the 20-byte COFF header. With an offset of 0x7ffffff0 the
    // sum is 0x80000008, far beyond the file, and the image keeps just "MZ" and the offset.
    if (h.peOffset + 24 > quint32(fileSize))
        return bytes;
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    bytes.replace(int(h.peOffset), 4, QByteArray("PE\0\0", 4));
    const int coff = int(h.peOffset) + 4;
    // Where the data directory starts within the optional header; PE32+ has wider fields before
    // it. An unknown magic gets the PE32 layout.
    const int directory = h.magic == 0x20b ? 112 : 96;
    // By default room for 16 entries of 8 bytes: 96 + 128 = 224, or 112 + 128 = 240 for PE32+. A
    // size of the caller's own changes only this recorded number, not where anything is written.
    const quint16 optionalSize = h.optionalSize ? h.optionalSize : quint16(directory + 16 * 8);
    put16(bytes, coff + 16, optionalSize);
    const int optional = coff + 20;
    put16(bytes, optional, h.magic);
    if (optional + directory > fileSize)
        return bytes;
    // The number of entries is the last field before the directory itself.
    put32(bytes, optional + directory - 4, h.directoryCount);
    // Entry 4 is the certificate table's: its file offset, then its size. It is written only if
    // five whole entries fit, and regardless of directoryCount.
    if (optional + directory + 5 * 8 <= fileSize) {
        put32(bytes, optional + directory + 4 * 8, h.tableOffset);
        put32(bytes, optional + directory + 4 * 8 + 4, h.tableSize);
    }
    return bytes;
}

} // namespace

class tst_PeImage : public QObject
{
    Q_OBJECT

private slots:
    void certificateTable_data();
    void certificateTable();
    void signedDataEndSkipsPadding_data();
    void signedDataEndSkipsPadding();
};

void tst_PeImage::certificateTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("error");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("size");

    Headers h;
    // The entry is all zero, which means unsigned: nothing found, and no error either.
    QTest::newRow("unsigned PE32") << imageWith(h, 4096) << false << QString() << quint64(0) << quint64(0);
    // 4000 + 96 is exactly 4096, so a table may touch the end of the file.
    h.tableOffset = 4000;
    h.tableSize = 96;
    QTest::newRow("signed PE32, table ends the file") << imageWith(h, 4096) << true << QString() << quint64(4000)
                                                      << quint64(96);
    QTest::newRow("signed, more data after the table")
        << imageWith(h, 8192) << true << QString() << quint64(4000) << quint64(96);
    h.magic = 0x20b;
    QTest::newRow("signed PE32+") << imageWith(h, 4096) << true << QString() << quint64(4000) << quint64(96);

    Headers outside = h;
    // 4090 + 96 = 4186 exceeds the 4096 bytes, although the table starts inside the file.
    outside.tableOffset = 4090;
    QTest::newRow("table past the end") << imageWith(outside, 4096) << false
                                        << QStringLiteral("the certificate table lies outside the file")
                                        << quint64(0) << quint64(0);
    // The true sum is 0x100000010, but in 32 bits it would be 0x10 and seem to fit.
    outside.tableOffset = 0xfffffff0u;
    outside.tableSize = 0x20;
    QTest::newRow("offset plus size wraps") << imageWith(outside, 4096) << false
                                            << QStringLiteral("the certificate table lies outside the file")
                                            << quint64(0) << quint64(0);
    // Bytes 144 to 159 do lie within the file, but in the middle of the PE headers that start at
    // 128, so a check against the file's end alone would accept them.
    outside.tableOffset = 0x90;
    outside.tableSize = 16;
    QTest::newRow("table inside the headers") << imageWith(outside, 4096) << false
                                              << QStringLiteral("the certificate table lies outside the file")
                                              << quint64(0) << quint64(0);

    Headers noSecurity = h;
    // Four entries are numbers 0 to 3, so the bytes at entry 4 do not count, though imageWith()
    // still fills them in.
    noSecurity.directoryCount = 4;
    QTest::newRow("directory without a security entry") << imageWith(noSecurity, 4096) << false << QString()
                                                         << quint64(0) << quint64(0);
    Headers shortOptional = h;
    // A recorded size of 100 ends before the PE32+ directory, which starts at 112.
    shortOptional.optionalSize = 100;
    QTest::newRow("optional header too short for the entry") << imageWith(shortOptional, 4096) << false
                                                             << QString() << quint64(0) << quint64(0);
    Headers unknown = h;
    unknown.magic = 0x107;
    QTest::newRow("unknown optional header") << imageWith(unknown, 4096) << false
                                             << QStringLiteral("unknown optional header 0x107") << quint64(0)
                                             << quint64(0);
    // 202 bytes leave 50 of the optional header: the magic is there, the directory is not.
    QTest::newRow("optional header cut off") << imageWith(h, 0x80 + 24 + 50) << false
                                             << QStringLiteral("the optional header is cut off") << quint64(0)
                                             << quint64(0);
    Headers far = h;
    far.peOffset = 0x7ffffff0u;
    QTest::newRow("PE offset far outside") << imageWith(far, 4096) << false << QString() << quint64(0)
                                           << quint64(0);
    // The literal is split because E is a hex digit, which the escape \x7f would otherwise take
    // in.
    QTest::newRow("an ELF file") << QByteArray("\x7f" "ELF", 4) + QByteArray(4092, '\0') << false << QString()
                                 << quint64(0) << quint64(0);
    QTest::newRow("empty file") << QByteArray() << false << QString() << quint64(0) << quint64(0);
}

void tst_PeImage::certificateTable()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, found);
    QFETCH(QString, error);
    QFETCH(quint64, offset);
    QFETCH(quint64, size);

    // QBuffer works on `file` itself, not on a copy, so the array has to outlive it.
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    KdPeImage::CertificateTable table;
    QString problem;
    QCOMPARE(KdPeImage::certificateTable(&buffer, &table, &problem), found);
    // An unsigned or foreign file must leave the message empty. Otherwise only the end of the
    // message is compared, which leaves room for text in front.
    if (error.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.endsWith(error), qPrintable(problem));
    if (found) {
        // In the PE32+ rows the entry lies at 152 + 112 + 32 = 296; reading the number there must
        // give the table's offset again.
        QCOMPARE(table.offset, offset);
        QCOMPARE(table.size, size);
        // The entry names the table: a signature stripper zeroes these bytes.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(file.constData()) + table.entryOffset),
                 quint32(offset));
    }
}

void tst_PeImage::signedDataEndSkipsPadding_data()
{
    QTest::addColumn<quint64>("tableOffset");
    QTest::addColumn<qint64>("dataEnd"); // where the data really ends; -1: nowhere near
    QTest::addColumn<qint64>("expected");

    QTest::newRow("aligned, no padding") << quint64(4096) << qint64(4096) << qint64(4096);
    QTest::newRow("three bytes of padding") << quint64(4096) << qint64(4093) << qint64(4093);
    QTest::newRow("seven bytes of padding") << quint64(4096) << qint64(4089) << qint64(4089);
    // Padding to a multiple of eight takes seven bytes at most, so a gap of eight must be reported
    // as no match.
    QTest::newRow("eight bytes: not a signer's padding") << quint64(4096) << qint64(4088) << qint64(-1);
    // Fewer than seven bytes precede this table, so the search has to stop at position 0.
    QTest::newRow("table at the start") << quint64(2) << qint64(0) << qint64(0);
    QTest::newRow("no data end at all") << quint64(4096) << qint64(-1) << qint64(-1);
}

void tst_PeImage::signedDataEndSkipsPadding()
{
    QFETCH(quint64, tableOffset);
    QFETCH(qint64, dataEnd);
    QFETCH(qint64, expected);
    KdPeImage::CertificateTable table;
    table.offset = tableOffset;
    table.size = 64;
    // The predicate accepts one position only, so the result shows whether the search got there.
    QCOMPARE(KdPeImage::signedDataEnd(table, [dataEnd](qint64 end) { return end == dataEnd; }), expected);
}

QTEST_GUILESS_MAIN(tst_PeImage)
#include "tst_peimage.moc"
