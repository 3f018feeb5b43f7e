// Reading archives straight from their bytes: the central directory, the
// payload's size, and where each entry's data lies.
#include "enginetestsupport.h"
#include "kdziparchive.h"
#include "ziprecords.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

class TestKdZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void readsTheCentralDirectory();
    void refusesWhatIsNoArchive_data();
    void refusesWhatIsNoArchive();
    void stopsAtADamagedDirectoryRecord();
    void entryDataProblems_data();
    void entryDataProblems();

private:
    QString damagedCopy(const QString &name, const std::function<void(QByteArray &)> &damage);

    QTemporaryDir m_dir;
};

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
    if (!ZipRecords::readFile(zip, &bytes))
        return QString();
    damage(bytes);
    return ZipRecords::writeFile(zip, bytes) ? zip : QString();
}

void TestKdZipArchive::readsTheCentralDirectory()
{
    const QByteArray stored = sampleData(5000, 3);
    const QString zip = damagedCopy(QStringLiteral("plain.zip"), [](QByteArray &) {});
    QVERIFY(!zip.isEmpty());

    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QString problem;
    const QVector<KdZipEntry> entries = archive.entries(&problem);
    QVERIFY(problem.isEmpty());
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(0).name, QStringLiteral("app/"));
    QCOMPARE(entries.at(0).externalAttr, 0x41FF0010u);
    QCOMPARE(entries.at(1).name, QStringLiteral("app/a.txt"));
    QCOMPARE(entries.at(1).method, KdZipArchive::MethodDeflated);
    QCOMPARE(entries.at(1).uncompressedSize, 70000u);
    QVERIFY(entries.at(1).compressedSize < 70000u);
    QCOMPARE(entries.at(1).externalAttr, 0x81B60000u);
    QCOMPARE(entries.at(2).method, KdZipArchive::MethodStored);
    QCOMPARE(entries.at(3).uncompressedSize, 300u);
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
    QTest::newRow("end record cut short") << QByteArray("PK\x05\x06\0\0\0\0", 8);
    // An end record whose central directory would lie beyond the record.
    QByteArray pointingAway("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2E\0\0\0\xFF\xFF\0\0\0\0", 22);
    QTest::newRow("directory outside the archive") << pointingAway;
}

void TestKdZipArchive::refusesWhatIsNoArchive()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
    if (bytes != "<none>")
        QVERIFY(ZipRecords::writeFile(path, bytes));
    KdZipArchive archive;
    QVERIFY(!archive.open(path));
}

void TestKdZipArchive::stopsAtADamagedDirectoryRecord()
{
    const QString zip = damagedCopy(QStringLiteral("damaged-directory.zip"), [](QByteArray &bytes) {
        bytes[ZipRecords::centralRecord(bytes, QStringLiteral("app/stored.txt"))] = 'X';
    });
    QVERIFY(!zip.isEmpty());
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    QString problem;
    const QVector<KdZipEntry> entries = archive.entries(&problem);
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
    QTest::newRow("local header damaged") << -1 << 0u << "local header damaged";
    QTest::newRow("data beyond the archive") << int(ZipRecords::CompressedSize) << 0x00FFFFFFu
                                             << "entry data outside the archive";
    QTest::newRow("bzip2") << int(ZipRecords::Method) << 12u << "compression method 12";
    QTest::newRow("encrypted") << int(ZipRecords::Flags) << 1u << "encrypted entry";
    QTest::newRow("ZIP64 size") << int(ZipRecords::UncompressedSize) << 0xFFFFFFFFu << "ZIP64 entry";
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
            ZipRecords::write16(bytes, ZipRecords::centralRecord(bytes, name) + field, quint16(value));
        } else {
            ZipRecords::write32(bytes, ZipRecords::centralRecord(bytes, name) + field, value);
        }
    });
    QVERIFY(!zip.isEmpty());
    KdZipArchive archive;
    QVERIFY(archive.open(zip));
    const QVector<KdZipEntry> entries = archive.entries();
    QCOMPARE(entries.size(), 4);
    QString found;
    QVERIFY(!archive.entryData(entries.at(1), &found));
    QCOMPARE(found, problem);
    // The entries around it are fine.
    QVERIFY(archive.entryData(entries.at(3), &found));
}

QTEST_GUILESS_MAIN(TestKdZipArchive)
#include "tst_kdziparchive.moc"
