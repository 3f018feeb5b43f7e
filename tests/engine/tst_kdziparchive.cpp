// Reading archives straight from their bytes: the central directory, the
// payload's size, where each entry's data lies, and the check of a whole
// archive before anything is unpacked.
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdziparchive.h"
#include "kdzipinflater.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace KdTest;

// Builds a small archive with known contents, changes chosen bytes in it and compares what
// KdZipArchive reports with the expected values and messages. The tests of the directory, the
// entry data and the check share the four entries that damagedCopy writes; the refusal test writes
// raw bytes instead, and the fixture test takes ready archives from the source tree. Calls follow
// the order the archive needs: open, then readDirectory or checkForUnpacking, then entryData or an
// inflater with the entries obtained. Entry indexes and the numbers in messages depend on the
// order in which damagedCopy lists its entries.
class TestKdZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCentralDirectory();
    // Qt Test runs the function ending in _data first and then calls its partner once per row, so
    // the two names must stay in step.
    void refusesWhatIsNoArchive_data();
    void refusesWhatIsNoArchive();
    void stopsAtADamagedDirectoryRecord();
    void entryDataProblems_data();
    void entryDataProblems();
    void checkBeforeUnpacking_data();
    void checkBeforeUnpacking();
    void damagedArchivesKeptAsFixtures_data();
    void damagedArchivesKeptAsFixtures();

private:
    QString damagedCopy(const QString &name, const std::function<void(QByteArray &)> &damage);

    // One folder serves every test and row of the class, so file names are built from a fixed word
    // or the row's tag to keep rows from reading each other's archives.
    QTemporaryDir m_dir;
};

// Writes the archive, reads it back, lets the callback change the bytes and writes them over the
// same file. Returns the path, or an empty string when writing or reading fails, which callers
// check first. The order is fixed: index 0 is the folder, 1 the deflated a.txt, 2 stored.txt, 3
// b.txt; messages count from 1, so stored.txt is "entry 3".
QString TestKdZipArchive::damagedCopy(const QString &name, const std::function<void(QByteArray &)> &damage)
{
    const QString zip = m_dir.filePath(name);
    const QByteArray stored = sampleData(5000, 3);
    ZipEntry storedEntry = ZipEntry::file(QStringLiteral("app/stored.txt"), stored);
    storedEntry.stored = true;
    if (!writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                        ZipEntry::file(QStringLiteral("app/a.txt"), sampleData(70000, 1)), storedEntry,
                        ZipEntry::file(QStringLiteral("app/b.txt"), sampleData(300, 2))}))
        return QString();
    QByteArray bytes;
    if (!readFile(zip, &bytes))
        return QString();
    damage(bytes);
    return writeBytes(zip, bytes) ? zip : QString();
}

void TestKdZipArchive::readsTheCentralDirectory()
{
    // Same size and seed as in damagedCopy, so that the bytes can be compared at the end; change
    // both places together.
    const QByteArray stored = sampleData(5000, 3);
    // A callback that does nothing leaves the archive as the writer made it.
    const QString zip = damagedCopy(QStringLiteral("plain.zip"), [](QByteArray &) {});
    QVERIFY(!zip.isEmpty());

    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QString problem;
    QVector<KdZipEntry> entries;
    QVERIFY2(archive.readDirectory(&entries, &problem), qPrintable(problem));
    QVERIFY(problem.isEmpty());
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(0).name, QStringLiteral("app/"));
    QCOMPARE(entries.at(0).externalAttr, 0x41FF0010u);
    QCOMPARE(entries.at(1).name, QStringLiteral("app/a.txt"));
    QCOMPARE(entries.at(1).method, KdZipArchive::MethodDeflated);
    QCOMPARE(entries.at(1).uncompressedSize, 70000u);
    // The sample data has to shrink under deflate; this also shows that the two size fields are
    // not mixed up.
    QVERIFY(entries.at(1).compressedSize < 70000u);
    QCOMPARE(entries.at(1).externalAttr, 0x81B60000u);
    QCOMPARE(entries.at(2).method, KdZipArchive::MethodStored);
    QCOMPARE(entries.at(3).uncompressedSize, 300u);
    // The folder entry adds nothing: 70000 + 5000 + 300 = 75300.
    QCOMPARE(archive.totalUncompressedSize(), qulonglong(70000 + 5000 + 300));

    // Stored data lies in the archive as it is.
    const char *data = archive.entryData(entries.at(2), &problem);
    QVERIFY2(data, qPrintable(problem));
    QCOMPARE(QByteArray(data, int(entries.at(2).compressedSize)), stored);
}

void TestKdZipArchive::refusesWhatIsNoArchive_data()
{
    QTest::addColumn<QByteArray>("bytes"); // "<none>": no file at all
    QTest::newRow("missing file") << QByteArray("<none>");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("not an archive, just words\n").repeated(10);
    // The length is passed because the literal holds zero bytes, at which the constructor without
    // a length would stop. Eight bytes are less than the 22 of a complete end record.
    QTest::newRow("end record cut short") << QByteArray("PK\x05\x06\0\0\0\0", 8);
    // An end record whose central directory would lie beyond the record.
    QByteArray pointingAway("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2E\0\0\0\xFF\xFF\0\0\0\0", 22);
    // The record names a directory offset of 65535 in a file of just 22 bytes.
    QTest::newRow("directory outside the archive") << pointingAway;
    // A record with a comment length that does not reach the end of the file.
    QTest::newRow("end record with a comment cut off") << QByteArray("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10\0", 22);
    // In ZIP a count or offset with all bits set says that the real value stands in a ZIP64
    // record, so it must not be taken as a number.
    QTest::newRow("ZIP64 entry count marker") << QByteArray("PK\x05\x06\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0\0\0", 22);
    QTest::newRow("ZIP64 offset marker") << QByteArray("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\0\0", 22);
    // A locator of 20 bytes followed by an end record of 22 gives the 42. The end record carries
    // no marker of its own, so the locator is the one sign of ZIP64 here.
    QTest::newRow("ZIP64 locator before the end record")
            << QByteArray("PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0"
                          "PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 42);
    QTest::newRow("second disk") << QByteArray("PK\x05\x06\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
}

void TestKdZipArchive::refusesWhatIsNoArchive()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
    if (bytes != "<none>")
        QVERIFY(writeBytes(path, bytes));
    KdZipArchive archive;
    QString problem;
    QVERIFY(!archive.open(path, &problem));
    QVERIFY(!problem.isEmpty());
    // One of the rows announces an entry in its end record; a refused archive must still report
    // none, so no value from a failed open may remain.
    QCOMPARE(archive.entryCount(), 0);
    QCOMPARE(archive.totalUncompressedSize(), qulonglong(0));
}

void TestKdZipArchive::stopsAtADamagedDirectoryRecord()
{
    const QString zip = damagedCopy(QStringLiteral("damaged-directory.zip"), [](QByteArray &bytes) {
        // Overwrites the first byte of the record's signature. The record is looked up by name
        // while the bytes are still intact.
        bytes[ZipRecords::centralRecord(bytes, QStringLiteral("app/stored.txt"))] = 'X';
    });
    QVERIFY(!zip.isEmpty());
    KdZipArchive archive;
    // Opening succeeds although a record is damaged: the damage comes to light when the directory
    // is read.
    QVERIFY(archive.open(zip));
    QString problem;
    QVector<KdZipEntry> entries;
    QVERIFY(!archive.readDirectory(&entries, &problem));
    // The records before the damage stay in the list, and the total covers just those: 0 for the
    // folder plus 70000 for a.txt.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.last().name, QStringLiteral("app/a.txt"));
    QCOMPARE(problem, QStringLiteral("central directory damaged at entry 3"));
    QCOMPARE(archive.totalUncompressedSize(), qulonglong(70000));
}

void TestKdZipArchive::entryDataProblems_data()
{
    QTest::addColumn<int>("field");   // central record field to change; -1: the local header's signature
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("problem");
    // With field -1 the value is not used; the 0 just fills the column.
    QTest::newRow("local header damaged") << -1 << 0u << "local header missing or damaged";
    QTest::newRow("data beyond the archive") << int(ZipRecords::CompressedSize) << 0x00FFFFFFu
                                             << "data runs into the central directory";
    // The offset is 2147483632. Adding the 30 fixed bytes of a local header passes the largest
    // signed 32-bit number, 2147483647, so a bounds check done in int would overflow.
    QTest::newRow("local header beyond the archive") << int(ZipRecords::LocalHeaderOffset) << 0x7FFFFFF0u
                                                     << "local header missing or damaged";
    QTest::newRow("bzip2") << int(ZipRecords::Method) << 12u
                           << "compression method 12 (only stored, deflate and zstd are allowed)";
    QTest::newRow("encrypted") << int(ZipRecords::Flags) << 1u << "encrypted (encryption is not allowed)";
    // All bits set is the ZIP64 marker; the last row stays below it with 0xF0000000, so that it
    // reaches the check of the ratio. At 1032 to 1, 30 kB yield about 31 MB.
    QTest::newRow("ZIP64 size") << int(ZipRecords::UncompressedSize) << 0xFFFFFFFFu
                                << "ZIP64 size or offset field (ZIP64 is not allowed)";
    // Deflate makes at most 258 bytes of 2 bits: 4 GB cannot come out of 30 kB.
    QTest::newRow("size deflate cannot reach") << int(ZipRecords::UncompressedSize) << 0xF0000000u
                                               << "uncompressed size impossible for its compressed size";
}

void TestKdZipArchive::entryDataProblems()
{
    QFETCH(int, field);
    QFETCH(quint32, value);
    QFETCH(QString, problem);
    const QString name = QStringLiteral("app/a.txt");
    const QString zip = damagedCopy(QStringLiteral("entry-%1.zip").arg(QTest::currentDataTag()),
                                    [&](QByteArray &bytes) {
        if (field < 0) {
            bytes[ZipRecords::localHeader(bytes, name)] = 'X';
        } else if (field == ZipRecords::Method || field == ZipRecords::Flags) {
            // Flags and method are neighbouring 16-bit fields: a 32-bit write at the flags would
            // change the method as well, and the row would no longer test one field.
            ZipRecords::write16(bytes, ZipRecords::centralRecord(bytes, name) + field, quint16(value));
        } else {
            ZipRecords::write32(bytes, ZipRecords::centralRecord(bytes, name) + field, value);
        }
    });
    QVERIFY(!zip.isEmpty());
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> entries;
    // Reading the directory succeeds for all these rows; the problem is reported when the data of
    // the entry is asked for.
    QVERIFY(archive.readDirectory(&entries));
    QCOMPARE(entries.size(), 4);
    QString found;
    QVERIFY(!archive.entryData(entries.at(1), &found));
    QCOMPARE(found, problem);
    // The entries around it are fine.
    QVERIFY(archive.entryData(entries.at(3), &found));
}

void TestKdZipArchive::checkBeforeUnpacking_data()
{
    QTest::addColumn<QString>("entry"); // whose record is damaged; empty: none
    QTest::addColumn<int>("field");     // central record field; -1: the local header's signature
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("problem");
    const int none = int(KdZipFinding::Kind::None);
    const int archive = int(KdZipFinding::Kind::Archive);
    const int entry = int(KdZipFinding::Kind::Entry);
    // An empty entry name makes the damage callback return at once, so field and value are not
    // used in this row.
    QTest::newRow("sound archive") << QString() << 0 << 0u << none << QString();
    // The last entry: everything before it reads fine, the check still fails.
    QTest::newRow("last record damaged") << "app/b.txt" << 0 << 0x58585858u << archive
                                         << "central directory damaged at entry 4";
    QTest::newRow("last local header damaged") << "app/b.txt" << -1 << 0u << entry
                                               << "local header missing or damaged";
    // The stored entry has 5000 bytes, so 4999 makes its two sizes disagree by one.
    QTest::newRow("stored sizes differ") << "app/stored.txt" << int(ZipRecords::UncompressedSize) << 4999u << entry
                                         << "stored entry with differing sizes";
    // A name of 1024 bytes in the last record runs past the directory's end, as no further record
    // follows to take up the length.
    QTest::newRow("name grows past the directory") << "app/b.txt" << int(ZipRecords::NameLength) << 0x0400u
                                                   << archive << "central directory damaged at entry 4";
}

void TestKdZipArchive::checkBeforeUnpacking()
{
    QFETCH(QString, entry);
    QFETCH(int, field);
    QFETCH(quint32, value);
    QFETCH(int, kind);
    QFETCH(QString, problem);
    const QString zip = damagedCopy(QStringLiteral("check-%1.zip").arg(QTest::currentDataTag()),
                                    [&](QByteArray &bytes) {
        if (entry.isEmpty())
            return;
        // The name length is 16 bits wide and is written as such, because a wider write would also
        // change the extra field's length behind it. Field 0 falls to the 32-bit write and
        // replaces the whole signature.
        if (field < 0)
            bytes[ZipRecords::localHeader(bytes, entry)] = 'X';
        else if (field == ZipRecords::NameLength)
            ZipRecords::write16(bytes, ZipRecords::centralRecord(bytes, entry) + field, quint16(value));
        else
            ZipRecords::write32(bytes, ZipRecords::centralRecord(bytes, entry) + field, value);
    });
    QVERIFY(!zip.isEmpty());
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QVector<KdZipEntry> entries;
    KdZipFinding finding;
    // The return value and the finding must agree: true exactly when the kind is None.
    QCOMPARE(archive.checkForUnpacking(&entries, &finding), kind == int(KdZipFinding::Kind::None));
    QCOMPARE(int(finding.kind), kind);
    QCOMPARE(finding.problem, problem);
    // The entry's name is compared for findings about one entry; a damaged directory is identified
    // by the record number in its message.
    if (kind == int(KdZipFinding::Kind::Entry))
        QCOMPARE(finding.entry, entry);
    if (kind == int(KdZipFinding::Kind::None))
        QCOMPARE(entries.size(), 4);
}

void TestKdZipArchive::damagedArchivesKeptAsFixtures_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(KD_TEST_SOURCE_DIR "/tests/fuzz/corpus"));
    const QStringList names = corpus.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    // A wrong source path or an emptied folder fails here instead of passing with no archive
    // tried.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

namespace {

// Opens, checks and inflates the whole archive as unpacking does; the
// first problem met, empty when there is none.
QString firstProblem(const QString &path)
{
    KdZipArchive archive;
    QString problem;
    if (!archive.open(path, &problem))
        return problem;
    QVector<KdZipEntry> entries;
    KdZipFinding finding;
    if (!archive.checkForUnpacking(&entries, &finding))
        return finding.problem;
    KdZipInflater inflater;
    // One inflater goes through all entries in directory order; folders are skipped because they
    // have no data to hand over.
    for (const KdZipEntry &entry : qAsConst(entries)) {
        if (entry.isDirectory())
            continue;
        if (!inflater.begin(archive, entry, &problem))
            return problem;
        qint64 total = 0;
        while (!inflater.atEnd()) {
            const char *data = nullptr;
            qint64 size = 0;
            if (!inflater.next(&data, &size, &problem))
                return problem;
            total += size;
        }
        // Guards against an inflater that reaches its end without an error but has handed over too
        // few or too many bytes.
        if (total != qint64(entry.uncompressedSize))
            return QStringLiteral("inflater handed over %1 bytes of %2").arg(total).arg(entry.uncompressedSize);
    }
    return QString();
}

} // namespace

// The fuzzer's seed archives: "good-" ones unpack in full, every other one
// is refused by the check before unpacking or when its data is inflated.
void TestKdZipArchive::damagedArchivesKeptAsFixtures()
{
    QFETCH(QString, path);
    const QString problem = firstProblem(path);
    // The file name decides what is expected, so a new fixture needs no code, but renaming one can
    // turn its expectation round.
    if (QFileInfo(path).fileName().startsWith(QLatin1String("good-")))
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY(!problem.isEmpty());
}

// Runs the tests with a QCoreApplication, without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKdZipArchive)
#include "tst_kdziparchive.moc"
