// Writing files safely: replacing in one step, creating exclusively, never
// through a planted link; flushing a tree; learning why a write failed.
#include "kdfilewrite.h"
#include "kdflush.h"
#include "kdsafefile.h"
#include "kdsafefolder.h"
#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestsandbox.h"

#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace KdTest;

namespace {

// Whether the system lets the owner write the file: its mode on Linux, the
// read-only attribute on Windows.
bool ownerMayWrite(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(native.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
#else
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IWUSR);
#endif
}

const QFile::Permissions kReadWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
const QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;

} // namespace

class TstKdFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void replace_data();
    void replace();
    void replaceFailsWithoutTouchingAnything_data();
    void replaceFailsWithoutTouchingAnything();
    void createNew_data();
    void createNew();
    void isLink_data();
    void isLink();
    void flushesATree();
    void writeAllReportsTheCause_data();
    void writeAllReportsTheCause();
#ifdef Q_OS_LINUX
    void fullDiskFailsTheWrite_data();
    void fullDiskFailsTheWrite();
    void safeFolderKeepsToTheTreeItOpened();
#endif

private:
    // Prepares what lies at `path` before a write: "nothing", "file",
    // "read-only file", "folder", "link" (to an existing file), "dangling" (a
    // link to nothing).
    // False with a skip when this system cannot make links.
    bool prepare(const QString &what, const QString &path);
    QStringList entries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstKdFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QStringList TstKdFiles::entries() const
{
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
}

bool TstKdFiles::prepare(const QString &what, const QString &path)
{
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    if (what == QLatin1String("file"))
        return writeBytes(path, "old content\n");
    if (what == QLatin1String("read-only file"))
        return writeBytes(path, "old content\n") && QFile::setPermissions(path, kReadOnly);
    if (what == QLatin1String("folder"))
        return QDir().mkdir(path);
    if (what == QLatin1String("link"))
        return writeBytes(victim, "precious\n") && makeSymbolicLink(victim, path);
    if (what == QLatin1String("dangling"))
        return makeSymbolicLink(victim, path);
    return true;
}

void TstKdFiles::replace_data()
{
    QTest::addColumn<QString>("before");  // what lies at the path first
    QTest::addColumn<bool>("readOnly");   // the permissions asked for
    QTest::newRow("nothing there") << "nothing" << false;
    QTest::newRow("over an existing file") << "file" << false;
    QTest::newRow("over an existing file, read-only") << "file" << true;
    QTest::newRow("over a read-only file") << "read-only file" << false;
    QTest::newRow("over a link to a file") << "link" << false;
    QTest::newRow("over a dangling link") << "dangling" << false;
}

// The new content lands whole at the path, as a file of its own: a link is
// replaced, its target untouched, and nothing else is left in the folder.
void TstKdFiles::replace()
{
    QFETCH(QString, before);
    QFETCH(bool, readOnly);
    const QString path = m_dir->filePath(QStringLiteral("hive.ini"));
    const bool linked = before == QLatin1String("link") || before == QLatin1String("dangling");
    if (!prepare(before, path)) {
        QVERIFY(linked);
        QSKIP("this system cannot make symbolic links");
    }

    QString error;
    QVERIFY2(KdSafeFile::replace(path, "new content\n", readOnly ? kReadOnly : kReadWrite, &error), qPrintable(error));

    QCOMPARE(readBytes(path), QByteArray("new content\n"));
    QVERIFY(!KdSafeFile::isLink(path));
    QCOMPARE(ownerMayWrite(path), !readOnly);
    QStringList expected{QStringLiteral("hive.ini")};
    if (before == QLatin1String("link")) {
        QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("victim.txt"))), QByteArray("precious\n"));
        expected.append(QStringLiteral("victim.txt"));
    }
    QCOMPARE(entries(), expected);
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, kReadWrite));  // so that the folder can go
}

void TstKdFiles::replaceFailsWithoutTouchingAnything_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a folder at the path") << "folder";
    QTest::newRow("missing parent folder") << "gone/hive.ini";
}

void TstKdFiles::replaceFailsWithoutTouchingAnything()
{
    QFETCH(QString, name);
    QVERIFY(QDir().mkdir(m_dir->filePath(QStringLiteral("folder"))));
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("folder/inside.txt")), "inside\n"));

    QString error;
    QVERIFY(!KdSafeFile::replace(m_dir->filePath(name), "new content\n", kReadWrite, &error));

    QVERIFY(!error.isEmpty());
    QCOMPARE(entries(), QStringList{QStringLiteral("folder")});
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("folder/inside.txt"))), QByteArray("inside\n"));
}

void TstKdFiles::createNew_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("created");
    QTest::newRow("nothing there") << "nothing" << true;
    QTest::newRow("a file there") << "file" << false;
    QTest::newRow("a folder there") << "folder" << false;
    QTest::newRow("a dangling link there") << "dangling" << false;
}

// Anything already at the path, a link to nothing included, stays as it is.
void TstKdFiles::createNew()
{
    QFETCH(QString, before);
    QFETCH(bool, created);
    const QString path = m_dir->filePath(QStringLiteral("hive.ini"));
    if (!prepare(before, path))
        QSKIP("this system cannot make symbolic links");

    QString error;
    QCOMPARE(KdSafeFile::createNew(path, "first content\n", &error), created);

    if (created) {
        QCOMPARE(readBytes(path), QByteArray("first content\n"));
        return;
    }
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("victim.txt"))));
    if (before == QLatin1String("file"))
        QCOMPARE(readBytes(path), QByteArray("old content\n"));
    QCOMPARE(entries(), QStringList{QStringLiteral("hive.ini")});
}

void TstKdFiles::isLink_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("link");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a link to a file") << "link" << true;
    QTest::newRow("a dangling link") << "dangling" << true;
}

void TstKdFiles::isLink()
{
    QFETCH(QString, before);
    QFETCH(bool, link);
    const QString path = m_dir->filePath(QStringLiteral("entry"));
    if (!prepare(before, path))
        QSKIP("this system cannot make symbolic links");

    QCOMPARE(KdSafeFile::isLink(path), link);
}

void TstKdFiles::flushesATree()
{
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("V2.0.1/bin/plugins"))));
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("V2.0.1/readme.txt")), "readme\n"));
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("V2.0.1/bin/plugins/a.dll")), QByteArray(100000, 'a')));

    QString error;
    QVERIFY2(KdFlush::fileSystemToDisk(m_dir->filePath(QStringLiteral("V2.0.1")), &error), qPrintable(error));
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("V2.0.1/readme.txt"))), QByteArray("readme\n"));

    const QString missing = m_dir->filePath(QStringLiteral("missing"));
    QVERIFY(!KdFlush::fileSystemToDisk(missing, &error));
    QVERIFY2(error.startsWith(missing + QStringLiteral(": ")), qPrintable(error));
}

void TstKdFiles::writeAllReportsTheCause_data()
{
    QTest::addColumn<QString>("path");  // empty: a file of the test
    QTest::addColumn<bool>("writable"); // opened for writing
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("written") << QString() << true << true << false;
    QTest::newRow("a file opened for reading") << QString() << false << false << false;
#ifndef Q_OS_WIN
    // Every write to /dev/full fails as on a full disk.
    QTest::newRow("a full device") << QStringLiteral("/dev/full") << true << false << true;
#endif
}

void TstKdFiles::writeAllReportsTheCause()
{
    QFETCH(QString, path);
    QFETCH(bool, writable);
    QFETCH(bool, written);
    QFETCH(bool, diskFull);
    if (path.isEmpty()) {
        path = m_dir->filePath(QStringLiteral("unpacked.bin"));
        QVERIFY(writeBytes(path, QByteArray()));
    }
    QFile file(path);
    QVERIFY(file.open((writable ? QIODevice::WriteOnly : QIODevice::ReadOnly) | QIODevice::Unbuffered));
    // Several MiB with no repeat at a power of two, so that a piece
    // written twice or out of place shows.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);

    QString error;
    bool full = false;
    QCOMPARE(KdFileWrite::writeAll(file, data.constData(), data.size(), &error, &full), written);
    QCOMPARE(full, diskFull);

    file.close();
    if (written) {
        QVERIFY(error.isEmpty());
        QCOMPARE(readBytes(path), data);
    } else {
        QVERIFY2(error.contains(path), qPrintable(error));
    }
}

#ifdef Q_OS_LINUX
void TstKdFiles::fullDiskFailsTheWrite_data()
{
    QTest::addColumn<bool>("replacing");  // replace(), else createNew()
    QTest::newRow("replace") << true;
    QTest::newRow("create new") << false;
}

// A write the disk has no room for fails with the system's reason, and
// neither the file it was to replace nor a temporary file is left changed or
// behind.
void TstKdFiles::fullDiskFailsTheWrite()
{
    QFETCH(bool, replacing);
    if (!isElevated())
        QSKIP("mounting a small file system needs root");
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    TmpfsMount mount(disk, QStringLiteral("size=64k"));
    QVERIFY(mount.isMounted());
    const QString target = disk + QStringLiteral("/registry.ini");
    if (replacing)
        QVERIFY(writeBytes(target, "old content\n"));
    // Fill what is left.
    const int fd = ::open(QFile::encodeName(disk + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);
    const QStringList before = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);

    QString error;
    const QByteArray bytes(20000, 'x');
    QVERIFY(!(replacing ? KdSafeFile::replace(target, bytes, kReadWrite, &error) : KdSafeFile::createNew(target, bytes, &error)));
    QVERIFY2(error.contains(QLatin1String("No space left")), qPrintable(error));
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), before);
    if (replacing)
        QCOMPARE(readBytes(target), QByteArray("old content\n"));
}

// The folder as opened is the one acted on: its path swapped for a link to
// another tree, or a folder inside it swapped for one, leads nowhere.
void TstKdFiles::safeFolderKeepsToTheTreeItOpened()
{
    const QString tree = m_dir->filePath(QStringLiteral("tree"));
    const QString lure = m_dir->filePath(QStringLiteral("lure"));
    const QStringList files = {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"), QStringLiteral("sub/c.txt")};
    QVERIFY(createTree(tree, files, "tree"));
    QVERIFY(createTree(lure, files, "lure"));
    KdSafeFolder folder;
    QString error;
    QVERIFY2(folder.open(tree, &error), qPrintable(error));

    QVERIFY(QFile::rename(tree, tree + QStringLiteral(".moved")));
    QVERIFY(QFile::link(lure, tree));
    QCOMPARE(folder.kind(QStringLiteral("a.txt")), KdSafeFolder::Kind::File);
    QVERIFY2(folder.removeFile(QStringLiteral("a.txt"), &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral(".moved/a.txt")));

    const QString sub = tree + QStringLiteral(".moved/sub");
    QVERIFY(QFile::rename(sub, sub + QStringLiteral(".real")));
    QVERIFY(QFile::link(lure + QStringLiteral("/sub"), sub));
    QCOMPARE(folder.kind(QStringLiteral("sub")), KdSafeFolder::Kind::Link);
    QCOMPARE(folder.kind(QStringLiteral("sub/b.txt")), KdSafeFolder::Kind::Blocked);
    QVERIFY(!folder.removeFile(QStringLiteral("sub/b.txt"), &error));
    QVERIFY2(error.contains(QLatin1String("it is a link")), qPrintable(error));
    QVERIFY(!folder.removeEmptyFolder(QStringLiteral("sub")));
    QByteArray bytes;
    QVERIFY(!folder.readFile(QStringLiteral("sub/c.txt"), 100, &bytes));
    QStringList names;
    QVERIFY(!folder.entries(QStringLiteral("sub"), &names));
    QCOMPARE(treeFiles(lure).size(), files.size());
    for (const QByteArray &content : treeFiles(lure))
        QCOMPARE(content, QByteArray("lure"));

    // Paths that are no plain relative path are refused, not resolved.
    for (const QString &bad : {QStringLiteral("../lure/a.txt"), QStringLiteral("sub/../a.txt"), QStringLiteral("/etc/hostname"),
                               QString()}) {
        QCOMPARE(folder.kind(bad), KdSafeFolder::Kind::Blocked);
        QVERIFY(!folder.removeFile(bad));
    }
}
#endif

QTEST_GUILESS_MAIN(TstKdFiles)
#include "tst_kdfiles.moc"
