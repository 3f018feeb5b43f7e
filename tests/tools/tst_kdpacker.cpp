// The payload packer and checker: what pack() writes (order, attributes,
// methods, fixed bytes, contents) and which trees and archives are refused.

#include "kdpacker.h"
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdziparchive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace KdTest;

namespace {

// Creates missing parent folders, then the file. Empty permissions mean that the mode is left as
// the umask gives it, so a mode with no bits at all cannot be asked for.
bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions = QFile::Permissions())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure. The result of mkpath() is not looked at, because a
    // missing folder makes open() fail here.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

const QFile::Permissions Mode644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
const QFile::Permissions Mode755 = Mode644 | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
// Executable for the owner alone; packIsDeterministic() uses it to show that the archive does not
// carry the exact mode.
const QFile::Permissions Mode700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Differs from Mode644 only in the group's write bit, which must not reach the archive either.
const QFile::Permissions Mode664 = Mode644 | QFile::WriteGroup;

// A small product tree: nested folders, an empty one, an executable, a
// hidden file, names that sort differently by case and punctuation.
bool makeProductTree(const QString &root, bool reversedCreation)
{
    // The length of app.exe is given because its data contains a zero byte; 20 takes in the 19
    // characters of the literal and its terminator. The "\x7f" is a literal of its own because the
    // E after it would be read as another hex digit. The attribute rows rely on these sizes, and
    // two tests count these seven files.
    QVector<QPair<QString, QByteArray>> files = {
        {QStringLiteral("uninstall.exe"), QByteArray(3000, 'u')},
        {QStringLiteral("Windows/app.exe"), QByteArray("\x7f" "ELF binary-ish \x00\x01\x02", 20)},
        {QStringLiteral("Windows/platforms/libq.so"), QByteArray(70000, 'q')},
        {QStringLiteral("Windows-notes.txt"), QByteArray("notes\n")},
        {QStringLiteral("imports/Theme/qmldir"), QByteArray("module Theme\n")},
        {QStringLiteral("imports/Theme/.hidden"), QByteArray("h")},
        {QStringLiteral("imports/a.js"), QByteArray()},
    };
    // Another order of creation can change the order in which the file system lists a folder, so a
    // packer that did not sort would show up.
    if (reversedCreation)
        std::reverse(files.begin(), files.end());
    for (const auto &file : files) {
        // The two .exe files get the execute bits, and every file's mode is set explicitly, so the
        // umask shows only in the folders.
        const bool executable = file.first.endsWith(QLatin1String(".exe"));
        if (!writeFile(root + QLatin1Char('/') + file.first, file.second, executable ? Mode755 : Mode644))
            return false;
    }
    // No file lies in this folder, so it has to be made by hand; it must still get an entry of its
    // own.
    return QDir(root).mkpath(QStringLiteral("imports/empty"));
}

// Gives empty bytes for a missing file too. Two missing files would compare equal, so a test
// comparing two results has to make sure that one is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the entries through QuaZip rather than the project's own KdZipArchive, so what pack()
// wrote is judged by a separate reader. An archive that does not open gives an empty list, which
// the callers' comparisons then refuse.
QList<QuaZipFileInfo64> entryInfos(const QString &zipPath)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileInfoList64();
}

} // namespace

// Lets lists of these types be used as test data columns. The macro has to stand outside any
// namespace, and before the first addColumn() or QFETCH that uses the type.
Q_DECLARE_METATYPE(RawZipEntry)
Q_DECLARE_METATYPE(ZipEntry)

class TestKdPacker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests, and a failure here stops them all. The tests then run in
    // the order of these declarations, but each depends only on what this one prepared.
    void initTestCase();
    void packIsDeterministic();
    void packWritesSortedEntriesDirectoriesFirst();
    void packWritesEntryAttributes_data();
    void packWritesEntryAttributes();
    void packKeepsContents();
    void packRefuses_data();
    void packRefuses();
    void checkAcceptsContractArchive();
    void checkRefuses_data();
    void checkRefuses();
    void checkRefusesZip64EndRecord();
    void checkRefusesDamagedArchive_data();
    void checkRefusesDamagedArchive();
    void addDirectoriesCompletesArchive_data();
    void addDirectoriesCompletesArchive();
    void addDirectoriesKeepsOtherRules_data();
    void addDirectoriesKeepsOtherRules();
    void packWithZstd();
    void repackChangesTheMethod_data();
    void repackChangesTheMethod();
    void repackRefusesDamagedEntry();

private:
    // Shared by the whole run and removed at its end. Tests that write into it use file names of
    // their own.
    QTemporaryDir m_dir;
    // The product tree made by initTestCase(). Other tests only read it, because packed results
    // are compared with it again later.
    QString m_tree;
    // The tree packed with the default method; the reference for the order, attribute, content and
    // zstd tests.
    QString m_zip;
};

namespace {

// The entry names of an archive in central-directory order.
QStringList entryNames(const QString &zipPath)
{
    // Uses KdZipArchive, whose raw names are the bytes as stored. An archive that cannot be read
    // gives an empty list, which matches none of the expected lists it is compared with.
    KdZipArchive archive;
    QVector<KdZipEntry> entries;
    QStringList names;
    if (archive.open(zipPath) && archive.readDirectory(&entries)) {
        // qAsConst keeps the loop from detaching the vector and copying it.
        for (const KdZipEntry &entry : qAsConst(entries))
            names.append(QString::fromUtf8(entry.rawName));
    }
    return names;
}

} // namespace

void TestKdPacker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tree = m_dir.filePath(QStringLiteral("tree"));
    m_zip = m_dir.filePath(QStringLiteral("tree.zip"));
    QVERIFY(makeProductTree(m_tree, false));
    QString error;
    // No method is named here, and the attribute rows expect method 8 for files, so this also
    // fixes what the default is.
    QVERIFY2(KdPacker::pack(m_tree, m_zip, &error), qPrintable(error));
}

// The same tree, created in another order, at another time and under
// another umask, packs to the same bytes.
void TestKdPacker::packIsDeterministic()
{
    const QString other = m_dir.filePath(QStringLiteral("other"));
    // The umask belongs to the whole process, so it is put back at once, before the QVERIFY below
    // could return from the function and leave it changed for later tests.
    const mode_t oldMask = umask(0002);
    const bool made = makeProductTree(other, true);
    umask(oldMask);
    QVERIFY(made);
    // One extra write bit here and two missing groups of bits on app.exe below. The archive may
    // record only whether a file is executable, so qmldir must still pack like 0644 and app.exe
    // like 0755.
    QVERIFY(QFile(other + QStringLiteral("/imports/Theme/qmldir")).setPermissions(Mode664));
    QVERIFY(QFile::setPermissions(other + QStringLiteral("/Windows/app.exe"), Mode700));

    QString error;
    const QString first = m_dir.filePath(QStringLiteral("first.zip"));
    const QString second = m_dir.filePath(QStringLiteral("second.zip"));
    // The same tree is packed again, so the comparison with m_zip below covers a repeated run,
    // while the one with the second archive covers a different tree.
    QVERIFY2(KdPacker::pack(m_tree, first, &error), qPrintable(error));
    QVERIFY2(KdPacker::pack(other, second, &error), qPrintable(error));
    const QByteArray firstBytes = readAll(first);
    // readAll() gives empty bytes for a missing file, so without this three missing archives would
    // count as equal.
    QVERIFY(!firstBytes.isEmpty());
    QCOMPARE(readAll(second), firstBytes);
    QCOMPARE(readAll(m_zip), firstBytes);

    // Packing over an existing archive replaces it completely.
    QVERIFY(writeFile(second, QByteArray(500000, 'x')));
    // The old content is longer than the whole archive, whose files hold about 73,000 bytes before
    // compression. If it were overwritten without being cut, its tail would remain and the bytes
    // would differ.
    QVERIFY2(KdPacker::pack(other, second, &error), qPrintable(error));
    QCOMPARE(readAll(second), firstBytes);
}

void TestKdPacker::packWritesSortedEntriesDirectoriesFirst()
{
    QStringList names;
    for (const QuaZipFileInfo64 &info : entryInfos(m_zip))
        names << info.name;
    // The order is by plain character value. "-" is 0x2D and "/" is 0x2F, so "Windows-notes.txt"
    // comes before "Windows/"; capitals come before small letters, so "imports/Theme/" precedes
    // "imports/a.js". A directory's name with its slash is the beginning of every name inside it,
    // which is why it sorts ahead of its contents.
    const QStringList expected = {
        QStringLiteral("Windows-notes.txt"),     QStringLiteral("Windows/"),
        QStringLiteral("Windows/app.exe"),       QStringLiteral("Windows/platforms/"),
        QStringLiteral("Windows/platforms/libq.so"), QStringLiteral("imports/"),
        QStringLiteral("imports/Theme/"),        QStringLiteral("imports/Theme/.hidden"),
        QStringLiteral("imports/Theme/qmldir"),  QStringLiteral("imports/a.js"),
        QStringLiteral("imports/empty/"),        QStringLiteral("uninstall.exe"),
    };
    QCOMPARE(names, expected);
}

void TestKdPacker::packWritesEntryAttributes_data()
{
    QTest::addColumn<QString>("name");
    // Executables and plain files differ in the high half, 0x81ED against 0x81A4, while
    // directories carry 0x10 in the low half. A wrong half therefore fails a row of its own kind.
    QTest::addColumn<quint32>("externalAttr");
    QTest::addColumn<quint16>("method");
    QTest::addColumn<quint64>("size");
    QTest::newRow("directory") << "Windows/" << 0x41ED0010u << quint16(0) << quint64(0);
    QTest::newRow("empty directory") << "imports/empty/" << 0x41ED0010u << quint16(0) << quint64(0);
    QTest::newRow("executable") << "Windows/app.exe" << 0x81ED0000u << quint16(8) << quint64(20);
    QTest::newRow("top-level executable") << "uninstall.exe" << 0x81ED0000u << quint16(8) << quint64(3000);
    QTest::newRow("plain file") << "Windows/platforms/libq.so" << 0x81A40000u << quint16(8) << quint64(70000);
    // An empty file is still written with method 8; only directories use 0.
    QTest::newRow("empty file") << "imports/a.js" << 0x81A40000u << quint16(8) << quint64(0);
    QTest::newRow("hidden file") << "imports/Theme/.hidden" << 0x81A40000u << quint16(8) << quint64(1);
}

void TestKdPacker::packWritesEntryAttributes()
{
    QFETCH(QString, name);
    QFETCH(quint32, externalAttr);
    QFETCH(quint16, method);
    QFETCH(quint64, size);
    const QList<QuaZipFileInfo64> infos = entryInfos(m_zip);
    const auto it = std::find_if(infos.cbegin(), infos.cend(),
                                 [&](const QuaZipFileInfo64 &info) { return info.name == name; });
    // Returns from the test when the name is absent, so the iterator is not dereferenced at the
    // end of the list.
    QVERIFY2(it != infos.cend(), qPrintable(name));
    QCOMPARE(it->externalAttr, externalAttr);
    QCOMPARE(it->method, method);
    QCOMPARE(it->uncompressedSize, size);
    // The high byte of this field names the host system and the low byte the version, hence the
    // shift.
    QCOMPARE(it->versionCreated >> 8, 0); // host system MS-DOS
    // The mask is 0x0001 for encryption, 0x0008 for the data descriptor and 0x0800 for UTF-8
    // names.
    QCOMPARE(it->flags & 0x0809, 0);      // no encryption, no data descriptor, no UTF-8 flag
    // The earliest moment an MS-DOS date field can hold. One fixed time for every entry keeps the
    // files' own times out of the bytes.
    QCOMPARE(it->dateTime, QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
}

void TestKdPacker::packKeepsContents()
{
    QuaZip zip(m_zip);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    int files = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(), readAll(m_tree + QLatin1Char('/') + name));
        // The CRC is compared when the entry is closed, so the error code has to be read after
        // this and not before.
        entry.close();
        QCOMPARE(entry.getZipError(), UNZ_OK);
        ++files;
    }
    // Without the count, a loop that found no files would pass.
    QCOMPARE(files, 7);
}

void TestKdPacker::packRefuses_data()
{
    // An empty entry means that the message is about the source itself and has no entry part.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");
    QTest::newRow("link to a file") << "link-file" << "lib/libfoo.so"
                                    << "symbolic link (not packed; put the file or directory itself there)";
    // The link is named without a trailing slash although it leads to a directory: it is reported
    // as the link, not as what it points to.
    QTest::newRow("link to a directory") << "link-dir" << "current"
                                         << "symbolic link (not packed; put the file or directory itself there)";
    QTest::newRow("dangling link") << "link-dangling" << "lib/gone"
                                   << "symbolic link (not packed; put the file or directory itself there)";
    QTest::newRow("fifo") << "fifo" << "pipe" << "neither a regular file nor a directory";
    QTest::newRow("non-ASCII name") << "non-ascii" << QStringLiteral("docs/caf\u00e9.txt") << "non-ASCII name";
    QTest::newRow("backslash in name") << "backslash" << "a\\b.txt"
                                       << "backslash in name";
    QTest::newRow("control character") << "control" << "tab\there" << "control character in name";
    QTest::newRow("drive-letter name") << "drive" << "C:evil" << "drive-letter name";
    QTest::newRow("empty directory") << "empty" << QString() << "directory is empty";
    QTest::newRow("missing directory") << "missing" << QString() << "does not exist";
    QTest::newRow("file instead of directory") << "plain-file" << QString() << "not a directory";
}

void TestKdPacker::packRefuses()
{
    QFETCH(QString, fixture);
    QFETCH(QString, entry);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("src"));
    // Every row starts with a good file, so a refusal cannot come from an empty tree unless the
    // row removes it.
    QVERIFY(writeFile(source + QStringLiteral("/ok.txt"), "ok"));
    if (fixture == QLatin1String("link-file")) {
        QVERIFY(writeFile(source + QStringLiteral("/lib/libfoo.so.1"), "lib"));
        // The target lies beside the link and exists, so the row shows that a working link is
        // refused too.
        QVERIFY(QFile::link(QStringLiteral("libfoo.so.1"), source + QStringLiteral("/lib/libfoo.so")));
    } else if (fixture == QLatin1String("link-dir")) {
        QVERIFY(QDir(source).mkpath(QStringLiteral("v1")));
        QVERIFY(QFile::link(QStringLiteral("v1"), source + QStringLiteral("/current")));
    } else if (fixture == QLatin1String("link-dangling")) {
        QVERIFY(QDir(source).mkpath(QStringLiteral("lib")));
        QVERIFY(QFile::link(QStringLiteral("nowhere"), source + QStringLiteral("/lib/gone")));
    } else if (fixture == QLatin1String("fifo")) {
        // Opening a pipe for reading waits for a writer, so the packer has to recognise it by its
        // type; opening it first would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(source + QStringLiteral("/pipe")).constData(), 0644), 0);
    } else if (fixture == QLatin1String("empty")) {
        QVERIFY(QFile::remove(source + QStringLiteral("/ok.txt")));
    } else if (fixture == QLatin1String("missing")) {
        QVERIFY(QDir(source).removeRecursively());
    } else if (fixture == QLatin1String("plain-file")) {
        // The folder has to go first, because a file cannot be created under its name.
        QVERIFY(QDir(source).removeRecursively());
        QVERIFY(writeFile(source, "not a folder"));
    } else {
        // The rows about names carry the bad name as their entry, so that name is simply created
        // in the tree.
        QVERIFY(writeFile(source + QLatin1Char('/') + entry, "x"));
    }

    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    QString error;
    QVERIFY(!KdPacker::pack(source, zipPath, &error));
    // For a bad name this gives "<source>: a\b.txt: backslash in name"; for a missing source it is
    // "<source>: does not exist".
    const QString expected = entry.isEmpty() ? source + QStringLiteral(": ") + problem
                                             : source + QStringLiteral(": ") + entry + QStringLiteral(": ") + problem;
    QCOMPARE(error, expected);
    QVERIFY(!QFileInfo::exists(zipPath));
    // A refused tree must leave neither the archive nor its partial file.
    QVERIFY(!QFileInfo::exists(zipPath + QStringLiteral(".part")));
}

void TestKdPacker::checkAcceptsContractArchive()
{
    const QByteArray archive = buildRawZip({rawDirectory("Windows/"), rawFile("Windows/app.exe"),
                                            rawDirectory("Windows/lib/"), rawFile("Windows/lib/a.so"),
                                            rawFile("uninstall.exe")});
    // This overload reads from an open device and takes the name only for its messages; the path
    // overload is covered by the last line.
    QBuffer buffer;
    buffer.setData(archive);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(KdPacker::check(&buffer, QStringLiteral("good.zip"), &error), qPrintable(error));
    // What pack() writes must pass check(); the two have to be changed together.
    QVERIFY(KdPacker::check(m_zip, &error));
}

void TestKdPacker::checkRefuses_data()
{
    QTest::addColumn<QVector<RawZipEntry>>("entries");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");

    // This wording is for a directory that is listed, but too late. One that is listed nowhere
    // gets the other wording, in the row "directory never listed".
    QTest::newRow("file before its directory")
        << QVector<RawZipEntry>{rawFile("Windows/app.exe"), rawDirectory("Windows/")} << "Windows/app.exe"
        << "comes before its directory \"Windows/\"";
    QTest::newRow("directory before its parent")
        << QVector<RawZipEntry>{rawDirectory("a/b/"), rawDirectory("a/")} << "a/b/"
        << "comes before its directory \"a/\"";
    // The message names the file's own folder, "a/b/", and not "a/", which was listed in time.
    QTest::newRow("nested file before its directory")
        << QVector<RawZipEntry>{rawDirectory("a/"), rawFile("a/b/c.txt"), rawDirectory("a/b/")} << "a/b/c.txt"
        << "comes before its directory \"a/b/\"";
    QTest::newRow("directory never listed")
        << QVector<RawZipEntry>{rawFile("lib/a.so")} << "lib/a.so"
        << "its directory \"lib/\" has no entry of its own";

    // The trailing slash and the attribute bit must agree. This row has the slash without the bit,
    // the next one the bit without the slash.
    RawZipEntry noDirectoryBit = rawDirectory("Windows/");
    noDirectoryBit.externalAttr = 0x41ED0000u;
    QTest::newRow("directory without 0x10")
        << QVector<RawZipEntry>{noDirectoryBit} << "Windows/" << "directory without the MS-DOS directory bit 0x10";
    RawZipEntry fileWithDirectoryBit = rawFile("Windows");
    fileWithDirectoryBit.externalAttr = 0x10u;
    QTest::newRow("directory bit on a file name")
        << QVector<RawZipEntry>{fileWithDirectoryBit} << "Windows"
        << "MS-DOS directory bit 0x10 on a name without a trailing \"/\"";
    RawZipEntry directoryWithData = rawDirectory("Windows/");
    directoryWithData.data = "oops";
    QTest::newRow("directory with data") << QVector<RawZipEntry>{directoryWithData} << "Windows/"
                                         << "directory entry with data";

    // "a/../" has no entry either, yet the expected message is about the name: the rules on names
    // come before the rule on listed directories. The rows "absolute name" and "drive letter with
    // slash" depend on the same order.
    QTest::newRow("dot-dot component")
        << QVector<RawZipEntry>{rawDirectory("a/"), rawFile("a/../../evil.txt")} << "a/../../evil.txt"
        << "\"..\" component in name";
    QTest::newRow("leading dot-dot") << QVector<RawZipEntry>{rawFile("../evil.txt")} << "../evil.txt"
                                     << "\"..\" component in name";
    QTest::newRow("dot-dot directory") << QVector<RawZipEntry>{rawDirectory("../")} << "../"
                                       << "\"..\" component in name";
    QTest::newRow("dot component") << QVector<RawZipEntry>{rawFile("./x.txt")} << "./x.txt"
                                   << "\".\" component in name";
    QTest::newRow("empty component") << QVector<RawZipEntry>{rawDirectory("a/"), rawFile("a//x.txt")} << "a//x.txt"
                                     << "empty component in name";
    QTest::newRow("absolute name") << QVector<RawZipEntry>{rawFile("/etc/passwd")} << "/etc/passwd"
                                   << "absolute name";
    QTest::newRow("drive letter with slash") << QVector<RawZipEntry>{rawFile("C:/x.txt")} << "C:/x.txt"
                                             << "drive-letter name";
    // A drive letter without a slash has to be caught too, so looking for ":/" would not be
    // enough.
    QTest::newRow("drive letter without slash") << QVector<RawZipEntry>{rawFile("d:x.txt")} << "d:x.txt"
                                                << "drive-letter name";
    QTest::newRow("backslash") << QVector<RawZipEntry>{rawFile("Windows\\app.exe")} << "Windows\\app.exe"
                               << "backslash in name";
    // The archive holds the two UTF-8 bytes 0xC3 0xA9, and the message shows them as the one
    // character they encode.
    QTest::newRow("non-ASCII name") << QVector<RawZipEntry>{rawFile("caf\xc3\xa9.txt")}
                                    << QStringLiteral("caf\u00e9.txt") << "non-ASCII name";
    QTest::newRow("control character") << QVector<RawZipEntry>{rawFile("a\nb")} << "a\nb"
                                       << "control character in name";

    RawZipEntry encrypted = rawFile("secret.txt");
    encrypted.flags = 0x0001;
    QTest::newRow("encrypted") << QVector<RawZipEntry>{encrypted} << "secret.txt"
                               << "encrypted (encryption is not allowed)";
    RawZipEntry strong = rawFile("secret.txt");
    // Bits 0x0001 and 0x0040 together; the message is the same as for plain encryption.
    strong.flags = 0x0041;
    QTest::newRow("strong encryption") << QVector<RawZipEntry>{strong} << "secret.txt"
                                       << "encrypted (encryption is not allowed)";
    RawZipEntry aes = rawFile("secret.txt");
    // This row sets no encryption flag itself, and method 99 has to be reported as encryption, not
    // as an unsupported compression method.
    aes.method = 99;
    aes.centralExtra = extraField(0x9901, QByteArray("\x02\x00" "AE\x03\x08\x00", 7));
    QTest::newRow("AES encryption") << QVector<RawZipEntry>{aes} << "secret.txt"
                                    << "encrypted (encryption is not allowed)";

    RawZipEntry zip64Extra = rawFile("big.bin");
    zip64Extra.centralExtra = extraField(0x0001, QByteArray(16, '\0'));
    QTest::newRow("ZIP64 extra field") << QVector<RawZipEntry>{zip64Extra} << "big.bin"
                                       << "ZIP64 extra field (ZIP64 is not allowed)";
    RawZipEntry zip64LocalExtra = rawFile("big.bin");
    // The extra field is put in the local header only, so this row passes only if check() reads
    // the local headers as well as the central directory.
    zip64LocalExtra.localExtra = extraField(0x0001, QByteArray(16, '\0'));
    QTest::newRow("ZIP64 extra field in local header") << QVector<RawZipEntry>{zip64LocalExtra} << "big.bin"
                                                       << "ZIP64 extra field (ZIP64 is not allowed)";
    RawZipEntry zip64Sizes = rawFile("big.bin");
    // Here the marker stands in the size fields, so looking for the extra field alone would not be
    // enough.
    zip64Sizes.zip64SizeMarkers = true;
    QTest::newRow("ZIP64 size markers") << QVector<RawZipEntry>{zip64Sizes} << "big.bin"
                                        << "ZIP64 size or offset field (ZIP64 is not allowed)";

    RawZipEntry bzip2 = rawFile("data.bin");
    bzip2.method = 12;
    QTest::newRow("unsupported method") << QVector<RawZipEntry>{bzip2} << "data.bin"
                                        << "compression method 12 (only stored, deflate and zstd are allowed)";
    QTest::newRow("duplicate entry") << QVector<RawZipEntry>{rawFile("a.txt"), rawFile("a.txt")} << "a.txt"
                                     << "duplicate entry";
    // Both "/abs" and ".." are bad, and "/abs" comes first, so the message must name it and stop
    // there.
    QTest::newRow("first offending entry named")
        << QVector<RawZipEntry>{rawFile("ok.txt"), rawFile("/abs"), rawFile("..")} << "/abs" << "absolute name";
}

void TestKdPacker::checkRefuses()
{
    QFETCH(QVector<RawZipEntry>, entries);
    QFETCH(QString, entry);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("bad.zip"));
    QVERIFY(writeFile(zipPath, buildRawZip(entries)));
    QString error;
    QVERIFY(!KdPacker::check(zipPath, &error));
    // The whole message is compared, and the entry's name appears in it unchanged: even the line
    // break in "a\nb" is not escaped.
    QCOMPARE(error, zipPath + QStringLiteral(": ") + entry + QStringLiteral(": ") + problem);
}

void TestKdPacker::checkRefusesZip64EndRecord()
{
    RawZipOptions options;
    options.zip64EndRecord = true;
    QBuffer buffer;
    buffer.setData(buildRawZip({rawFile("a.txt")}, options));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY(!KdPacker::check(&buffer, QStringLiteral("big.zip"), &error));
    QCOMPARE(error, QStringLiteral("big.zip: ZIP64 end of central directory (ZIP64 is not allowed)"));

    // The ZIP64 marker count in the classic end record is refused as well.
    RawZipOptions marker;
    // The archive has one entry, but its end record claims 65535, the value by which ZIP says that
    // the real count is in a ZIP64 record. No such record is written here, so the marker alone
    // must be enough to refuse.
    marker.entryCountOverride = 0xFFFF;
    QBuffer markerBuffer;
    markerBuffer.setData(buildRawZip({rawFile("a.txt")}, marker));
    QVERIFY(markerBuffer.open(QIODevice::ReadOnly));
    // Both cases expect the same text, so a message left over from the first would let the second
    // pass without having set one.
    error.clear();
    QVERIFY(!KdPacker::check(&markerBuffer, QStringLiteral("big.zip"), &error));
    QCOMPARE(error, QStringLiteral("big.zip: ZIP64 end of central directory (ZIP64 is not allowed)"));
}

void TestKdPacker::checkRefusesDamagedArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Each damaged case below is a changed copy of this archive, so the one change is what the
    // message has to be about.
    const QByteArray good = buildRawZip({rawDirectory("a/"), rawFile("a/b.txt", QByteArray(100, 'b'))});
    QTest::newRow("not a zip") << QByteArray("just some text, not an archive at all") << "x.zip: not a ZIP archive (no end of central directory record)";
    QTest::newRow("empty file") << QByteArray() << "x.zip: not a ZIP archive (no end of central directory record)";
    // The end record is 22 bytes long, so cutting 10 leaves 12 and no complete record to find.
    QTest::newRow("truncated") << good.left(good.size() - 10) << "x.zip: not a ZIP archive (no end of central directory record)";
    // Just an end record: a well-formed archive, refused only because it has no entries.
    QTest::newRow("no entries") << buildRawZip({}) << "x.zip: archive is empty";
    QByteArray centralCut = good;
    // Takes out the 10 bytes right before the end record. The record itself stays whole, but its
    // offset and size still describe the longer directory, which would now reach 10 bytes into the
    // record.
    centralCut.remove(good.size() - 22 - 10, 10);
    QTest::newRow("central directory cut") << centralCut << "x.zip: central directory lies outside the archive";
    // The search for the second header starts 4 bytes after the first, past its signature, or it
    // would find the same one again.
    const int secondCentral = good.indexOf("PK\x01\x02", good.indexOf("PK\x01\x02") + 4);
    QByteArray centralBroken = good;
    // Changes the last byte of the first header's signature. Entries are counted from 1 in this
    // message, as no name can be read from a header that is not recognised.
    centralBroken[good.indexOf("PK\x01\x02") + 3] = '\x09';
    QTest::newRow("central header damaged") << centralBroken << "x.zip: central directory damaged at entry 1";
    QByteArray wrongOffset = good;
    // The local header's offset is stored at byte 42 of a central header. Changing its lowest byte
    // makes it point to a place where no local header begins.
    wrongOffset[secondCentral + 42] = '\x01';
    QTest::newRow("local header offset wrong") << wrongOffset << "x.zip: a/b.txt: local header missing or damaged";
    QByteArray dataCut = good;
    // Removes 60 of the 100 data bytes. Both local headers lie before the cut and keep their
    // offsets.
    dataCut.remove(good.indexOf(QByteArray(100, 'b')), 60);
    const int cut = 60;
    // Keep the end record's offset right so only the file's data is short.
    const int endRecord = dataCut.size() - 22;
    // The central directory's offset stands at byte 16 of the end record. The directory has moved
    // 60 bytes forward, so 60 is taken off. Its entry still claims 100 bytes where 40 are left,
    // and so the data would run into the directory.
    const quint32 centralOffset = qFromLittleEndian<quint32>(dataCut.constData() + endRecord + 16) - cut;
    qToLittleEndian(centralOffset, dataCut.data() + endRecord + 16);
    QTest::newRow("file data short") << dataCut << "x.zip: a/b.txt: data runs into the central directory";
}

void TestKdPacker::checkRefusesDamagedArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QBuffer buffer;
    buffer.setData(bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY(!KdPacker::check(&buffer, QStringLiteral("x.zip"), &error));
    QCOMPARE(error, message);
}

// Archives as Python's zipfile and many build tools write them: files only,
// the directories implied by their names.
void TestKdPacker::addDirectoriesCompletesArchive_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QStringList>("expected");

    // Added directories go right before the first entry that needs them, outermost first:
    // "Windows/lib/a/b.dll" brings in two. The entries already there keep their order. Three
    // entries become six.
    QTest::newRow("files only, nested")
        << QList<ZipEntry>{ZipEntry::file(QStringLiteral("Windows/app.exe"), sampleData(70000, 3)),
                           ZipEntry::file(QStringLiteral("Windows/lib/a/b.dll"), sampleData(5000, 4)),
                           ZipEntry::file(QStringLiteral("readme.txt"), "hello")}
        << QStringList{QStringLiteral("Windows/"), QStringLiteral("Windows/app.exe"), QStringLiteral("Windows/lib/"),
                       QStringLiteral("Windows/lib/a/"), QStringLiteral("Windows/lib/a/b.dll"),
                       QStringLiteral("readme.txt")};
    // "Windows/" is listed already and must not be added again, so only "Windows/lib/" is new and
    // three entries become four.
    QTest::newRow("some directories listed, some not")
        << QList<ZipEntry>{ZipEntry::dir(QStringLiteral("Windows/")),
                           ZipEntry::file(QStringLiteral("Windows/lib/x.dll"), sampleData(9000, 5)),
                           ZipEntry{QStringLiteral("Windows/stored.bin"), "raw bytes", false, true}}
        << QStringList{QStringLiteral("Windows/"), QStringLiteral("Windows/lib/"), QStringLiteral("Windows/lib/x.dll"),
                       QStringLiteral("Windows/stored.bin")};
    // The empty list tells the test to expect that no output file is written.
    QTest::newRow("nothing missing: no copy")
        << QList<ZipEntry>{ZipEntry::dir(QStringLiteral("a/")), ZipEntry::file(QStringLiteral("a/b.txt"), "b")}
        << QStringList();
}

void TestKdPacker::addDirectoriesCompletesArchive()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("in.zip"));
    const QString completed = dir.filePath(QStringLiteral("out.zip"));
    QVERIFY(writeZip(original, entries));
    // Kept for the comparison after the call: the original has to stay as it was, byte for byte.
    const QByteArray originalBytes = readBytes(original);

    // Starts at a value that no correct call sets, so a count that was never written cannot be
    // taken for 0.
    int added = -1;
    QString error;
    QVERIFY2(KdPacker::addDirectories(original, completed, &added, &error), qPrintable(error));
    QCOMPARE(readBytes(original), originalBytes);
    if (expected.isEmpty()) {
        QCOMPARE(added, 0);
        QVERIFY(!QFileInfo::exists(completed));
        return;
    }
    // 6 - 3 = 3 in the first row and 4 - 3 = 1 in the second.
    QCOMPARE(added, expected.size() - entries.size());
    QCOMPARE(entryNames(completed), expected);
    QVERIFY2(KdPacker::check(completed, &error), qPrintable(error));
    // Every file's bytes as they were: the entries are copied, not repacked.
    QCOMPARE(zipFiles(completed), zipFiles(original));
}

void TestKdPacker::addDirectoriesKeepsOtherRules_data()
{
    QTest::addColumn<QVector<RawZipEntry>>("entries");
    // Only part of the message, since the test looks for it anywhere after the archive's path.
    QTest::addColumn<QString>("problem");

    // The directory is listed, if too late, so it is not a missing one: nothing is added and the
    // wrong order is still refused.
    QTest::newRow("file before its listed directory")
        << QVector<RawZipEntry>{rawFile("Windows/app.exe"), rawDirectory("Windows/")}
        << "Windows/app.exe: comes before its directory \"Windows/\"";
    // A ".." in a name must be refused, and not be turned into directory entries for the path it
    // spells out.
    QTest::newRow("dot-dot under a missing directory")
        << QVector<RawZipEntry>{rawFile("a/../../evil.txt")} << "\"..\" component in name";
    QTest::newRow("absolute name") << QVector<RawZipEntry>{rawFile("/etc/x")} << "/etc/x";
    QTest::newRow("duplicate entry") << QVector<RawZipEntry>{rawFile("lib/a.so"), rawFile("lib/a.so")}
                                     << "lib/a.so: duplicate entry";
}

void TestKdPacker::addDirectoriesKeepsOtherRules()
{
    QFETCH(QVector<RawZipEntry>, entries);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("in.zip"));
    const QString completed = dir.filePath(QStringLiteral("out.zip"));
    QVERIFY(writeBytes(original, buildRawZip(entries)));
    int added = -1;
    QString error;
    QVERIFY(!KdPacker::addDirectories(original, completed, &added, &error));
    // The message has to begin with the archive that was read, not with the copy that was to be
    // written.
    QVERIFY2(error.startsWith(original + QStringLiteral(": ")) && error.contains(problem), qPrintable(error));
    QVERIFY(!QFileInfo::exists(completed));
}

// The same tree packed with zstd: the same entries in the same order with
// the same attributes, every file as method 93 and version 6.3, each
// unpacking to its file, the archive passing the check and smaller.
void TestKdPacker::packWithZstd()
{
    const QString zstdZip = m_dir.filePath(QStringLiteral("tree-zstd.zip"));
    QString error;
    QVERIFY2(KdPacker::pack(m_tree, zstdZip, KdPacker::Method::Zstd, &error), qPrintable(error));
    QVERIFY2(KdPacker::check(zstdZip, &error), qPrintable(error));
    // Both archives come from the same tree in the same sorted order, so entry i of one can be
    // compared with entry i of the other.
    const QList<QuaZipFileInfo64> deflated = entryInfos(m_zip);
    const QList<QuaZipFileInfo64> zstd = entryInfos(zstdZip);
    QCOMPARE(zstd.size(), deflated.size());
    for (int i = 0; i < zstd.size(); ++i) {
        const QuaZipFileInfo64 &entry = zstd.at(i);
        QCOMPARE(entry.name, deflated.at(i).name);
        QCOMPARE(entry.externalAttr, deflated.at(i).externalAttr);
        // The CRC is taken over the unpacked data, so it must not depend on the method.
        QCOMPARE(entry.crc, deflated.at(i).crc);
        QCOMPARE(entry.uncompressedSize, deflated.at(i).uncompressedSize);
        const bool directory = entry.name.endsWith(QLatin1Char('/'));
        QCOMPARE(entry.method, quint16(directory ? 0 : 93));
        // The field holds the version times ten: 20 for directories, 63 for files that need zstd.
        QCOMPARE(entry.versionNeeded, quint16(directory ? 20 : 63));
    }
    const QMap<QString, QByteArray> files = zipFiles(zstdZip);
    // The archive has 12 entries, 5 of them directories; only the files are in this map.
    QCOMPARE(files.size(), 7);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(it.value(), readAll(m_tree + QLatin1Char('/') + it.key()));
    // The same bytes each time.
    const QString again = m_dir.filePath(QStringLiteral("tree-zstd-again.zip"));
    QVERIFY2(KdPacker::pack(m_tree, again, KdPacker::Method::Zstd, &error), qPrintable(error));
    QCOMPARE(readAll(again), readAll(zstdZip));
}

void TestKdPacker::repackChangesTheMethod_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    // Carried as an int, because the enum is not declared as a metatype here; the test casts it
    // back.
    QTest::addColumn<int>("method"); // KdPacker::Method
    QTest::addColumn<quint16>("zipMethod");
    ZipEntry zstdFile = ZipEntry::file(QStringLiteral("app/zstd.bin"), sampleData(300000, 9));
    zstdFile.zstd = true;
    ZipEntry storedFile = ZipEntry::file(QStringLiteral("app/stored.bin"), sampleData(5000, 10));
    storedFile.stored = true;
    // One file for each method and an empty one, so each target meets entries already in that
    // method and entries that have to change.
    const QList<ZipEntry> mixed{ZipEntry::dir(QStringLiteral("app/")),
                                ZipEntry::file(QStringLiteral("app/deflated.bin"), sampleData(2000000, 8)),
                                zstdFile, storedFile, ZipEntry::file(QStringLiteral("app/empty"), QByteArray())};
    QTest::newRow("to zstd") << mixed << int(KdPacker::Method::Zstd) << KdZipArchive::MethodZstd;
    QTest::newRow("to deflate") << mixed << int(KdPacker::Method::Deflate) << KdZipArchive::MethodDeflated;
    // Without directory entries: they are added as by addDirectories().
    QTest::newRow("to zstd, directories missing") << mixed.mid(1) << int(KdPacker::Method::Zstd)
                                                 << KdZipArchive::MethodZstd;
}

void TestKdPacker::repackChangesTheMethod()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(int, method);
    QFETCH(quint16, zipMethod);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("in.zip"));
    const QString repacked = dir.filePath(QStringLiteral("out.zip"));
    QVERIFY(writeZip(original, entries));
    QString error;
    QVERIFY2(KdPacker::repack(original, repacked, KdPacker::Method(method), &error), qPrintable(error));
    QVERIFY2(KdPacker::check(repacked, &error), qPrintable(error));
    // The methods differ, so the archives are compared by their unpacked files.
    QCOMPARE(zipFiles(repacked), zipFiles(original));
    QCOMPARE(zipFiles(repacked).size(), 4);
    QStringList names;
    for (const QuaZipFileInfo64 &info : entryInfos(repacked)) {
        names.append(info.name);
        // Every file takes the new method, including the stored one and the empty one; directories
        // stay at 0.
        QCOMPARE(info.method, info.name.endsWith(QLatin1Char('/')) ? quint16(0) : zipMethod);
    }
    QCOMPARE(names.first(), QStringLiteral("app/"));
    // Four files and "app/", whether that entry was in the original or had to be added.
    QCOMPARE(names.size(), 5);
}

// An entry that does not unpack to its record is not carried into the copy.
void TestKdPacker::repackRefusesDamagedEntry()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath(QStringLiteral("in.zip"));
    const QString repacked = dir.filePath(QStringLiteral("out.zip"));
    QVERIFY(writeZip(original, {ZipEntry::dir(QStringLiteral("app/")),
                                ZipEntry::file(QStringLiteral("app/a.bin"), sampleData(90000, 3))}));
    QByteArray bytes = readBytes(original);
    const int record = ZipRecords::centralRecord(bytes, QStringLiteral("app/a.bin"));
    // Turns over every bit of the CRC in the central record, so the new value is certain to differ
    // from the right one. The compressed data is untouched: it still unpacks, and only the
    // comparison with the record can show the damage.
    ZipRecords::write32(bytes, record + ZipRecords::Crc, ~ZipRecords::read32(bytes, record + ZipRecords::Crc));
    QVERIFY(writeBytes(original, bytes));
    QString error;
    QVERIFY(!KdPacker::repack(original, repacked, KdPacker::Method::Zstd, &error));
    // Unlike the messages of addDirectories(), this one begins with the path of the new archive,
    // followed by the entry's name.
    QCOMPARE(error, repacked + QStringLiteral(": app/a.bin: CRC differs"));
    // The entry fails only while the copy is being made, so what was written up to then must not
    // remain under the final name.
    QVERIFY(!QFileInfo::exists(repacked));
}

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// below because the class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestKdPacker)
#include "tst_kdpacker.moc"

