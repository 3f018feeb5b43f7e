/*
 * Checks KdSystem against what the platform itself reports: free space, folder locations, folder
 * permissions and the mode given to unpacked files. Most tests are table-driven, a _data slot
 * filling rows that the slot of the same name runs one by one, each in a fresh temporary directory
 * made by init(). The program is also its own helper: main() sends helper calls to systemHelper(),
 * and tests start it through runSelf() to repeat a call as another user, judging it by exit code
 * and standard output. The small functions at the top read the expected values straight from the
 * operating system.
 */
#include "kdsystem.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

using namespace KdTest;

namespace {

// Tolerance used by freeSpace(), 1073741824 bytes; the unsigned 64-bit first factor makes the
// whole product 64-bit.
const qulonglong kGiB = 1024ull * 1024 * 1024;

#ifdef Q_OS_WIN

// The result points into the string's own buffer, so it is valid only while that string lives
// unchanged. A temporary is fine as a call argument, because it lasts until the full expression
// ends.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// The attributes of a folder beyond its being one.
uint attributesOf(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(wide(QDir::toNativeSeparators(path)));
    // A failed query gives uint(-1), which no row expects. The directory bit is masked out so that
    // 0 means "nothing special": read-only on a folder, 0x11, comes back as 0x01.
    return attributes == INVALID_FILE_ATTRIBUTES ? uint(-1) : uint(attributes & ~DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

bool setAttributes(const QString &path, uint attributes)
{
    // Windows has a value of its own for "no attributes", valid only when used alone, so it
    // replaces a 0 and is not added to other bits.
    return SetFileAttributesW(wide(QDir::toNativeSeparators(path)), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
}

qulonglong availableOn(const QString &volume)
{
    ULARGE_INTEGER available = {};
    const QString folder = QDir::toNativeSeparators(volume) + QLatin1Char('\\');
    // The first output is what the calling user may still write, quotas included. Failure gives 0,
    // which freeSpace() rejects before comparing.
    return GetDiskFreeSpaceExW(wide(folder), &available, nullptr, nullptr) ? available.QuadPart : 0;
}

// A drive letter no volume answers to, as "Q:"; empty when every letter is taken.
QString unusedDrive()
{
    const DWORD used = GetLogicalDrives();
    // The search goes down from Z and stops at D, so A, B and C are never offered.
    for (int letter = 'Z'; letter >= 'D'; --letter) {
        // Bit 0 stands for A, so Q is tested with bit 16.
        if (!(used & (1u << (letter - 'A'))))
            return QString(QChar(letter)) + QLatin1Char(':');
    }
    return QString();
}

#else

mode_t modeOf(const QString &path)
{
    struct stat info;
    // The mask drops the file type but keeps set-user-id, set-group-id and sticky: a folder's
    // 042755 becomes 02755. The last of these matters to the "set-group-id kept" row. On failure
    // mode_t(-1) matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

struct statvfs volumeOf(const QString &path)
{
    // Zeroed first because the result of the call is not checked: after a failure the fields stay
    // 0, and availableOn() then gives 0.
    struct statvfs info = {};
    ::statvfs(QFile::encodeName(path).constData(), &info);
    return info;
}

// The bytes available to unprivileged users (f_bavail), not the total free
// ones (f_bfree) that include root's reserve.
qulonglong availableOn(const QString &volume)
{
    const struct statvfs info = volumeOf(volume);
    // Blocks are counted in units of f_frsize, not f_bsize. Widening before the multiplication
    // keeps large volumes from overflowing where the block count is 32 bits wide.
    return qulonglong(info.f_bavail) * info.f_frsize;
}

// Sets the process umask for the lifetime of the object.
class UmaskScope
{
public:
    // umask() can only be read by setting it, and returns the previous mask, which the destructor
    // puts back. The mask belongs to the whole process, so keep the scope short.
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

#endif

// The permissions as Unix mode bits (owner, group, other).
uint octalOf(QFile::Permissions permissions)
{
    // Only the owner, group and other flags are listed. Qt's separate "user" flags add nothing
    // here, which is why unpackedFilePermissions() compares them on their own.
    const QPair<QFile::Permission, uint> bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
        {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001},
    };
    uint mode = 0;
    // For example, ReadOwner, WriteOwner, ReadGroup and ReadOther add up to 0400 + 0200 + 0040 +
    // 0004 = 0644.
    for (const auto &bit : bits) {
        if (permissions & bit.first)
            mode |= bit.second;
    }
    return mode;
}

// The child side of runSelf(). Exit code 0 means done, 1 that makeDirectoryNormal() returned
// false, and 2 an unknown or absent command, so a mistyped command cannot pass for a refused
// operation.
int systemHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Skips the program name and the argument after it, leaving the command at index 0 and its
    // operand at 1. The value() calls below give an empty string when one is absent.
    const QStringList args = app.arguments().mid(2);
    QTextStream out(stdout);
    if (args.value(0) == QLatin1String("program-files")) {
        // No line break is added here or after the error text: the parent compares the whole
        // output or its very end.
        out << KdSystem::programFilesFolder();
        return 0;
    }
    if (args.value(0) == QLatin1String("make-normal")) {
        QString error;
        const bool done = KdSystem::makeDirectoryNormal(args.value(1), &error);
        out << error;
        return done ? 0 : 1;
    }
    return 2;
}

} // namespace

// QtTest finds the tests through the private slots, so a new test needs a declaration here, and a
// matching _data slot if it has rows. The platform conditions must agree with those around the
// definitions.
class TstKdSystem : public QObject
{
    Q_OBJECT

private slots:
    void init();

#ifdef Q_OS_WIN
    void programFilesFolderIsThe32BitOne();
    void shortcutFoldersAreTheUsers();
#else
    void programFilesFolderFollowsTheUser();
#endif
    void freeSpace_data();
    void freeSpace();
    void makeDirectoryNormal_data();
    void makeDirectoryNormal();
    void makeDirectoryNormalReportsErrno_data();
    void makeDirectoryNormalReportsErrno();
    void unpackedFilePermissions_data();
    void unpackedFilePermissions();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before each test function and again before each data row, so no row sees files
// left by another. The mode 0x7755 is Qt's notation, one hex digit each for owner, user, group and
// other, and amounts to 0755; QTemporaryDir itself opens the folder to its owner only.
void TstKdSystem::init()
{
    // The assignment destroys the previous QTemporaryDir, which deletes that directory with its
    // contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Helpers running as nobody must reach it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::Permissions(0x7755)));
}

#ifdef Q_OS_WIN

// The installer is a 32-bit program: whichever way it is built, it gets the
// folder a 32-bit program gets, which the system also names in the
// environment ("ProgramFiles(x86)" on a 64-bit system).
void TstKdSystem::programFilesFolderIsThe32BitOne()
{
    QString expected = qEnvironmentVariable("ProgramFiles(x86)");
    if (expected.isEmpty())
        expected = qEnvironmentVariable("ProgramFiles");  // a 32-bit system
    QVERIFY(!expected.isEmpty());

    const QString folder = KdSystem::programFilesFolder();
    QCOMPARE(folder, QDir::fromNativeSeparators(expected));
    QVERIFY(!folder.contains(QLatin1Char('\\')));
    QVERIFY(QFileInfo(folder).isDir());
}

void TstKdSystem::shortcutFoldersAreTheUsers()
{
    const QString profile = QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE"));
    const QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    QVERIFY(!profile.isEmpty() && !roaming.isEmpty());
    // Compared in lower case because Windows paths ignore case. The expected paths follow the
    // default layout of a profile, so this holds only for an account whose desktop and start menu
    // have not been moved.
    QCOMPARE(KdSystem::desktopFolder().toLower(), (profile + QStringLiteral("/Desktop")).toLower());
    QCOMPARE(KdSystem::programsFolder().toLower(),
             (roaming + QStringLiteral("/Microsoft/Windows/Start Menu/Programs")).toLower());
}

#else

void TstKdSystem::programFilesFolderFollowsTheUser()
{
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(!userData.isEmpty());
    // An ordinary user can check only the per-user case. Root checks the system-wide folder first
    // and then the per-user case through a child process.
    if (!isElevated()) {
        QCOMPARE(KdSystem::programFilesFolder(), userData);
        return;
    }
    QCOMPARE(KdSystem::programFilesFolder(), QStringLiteral("/opt"));

    // The expected path is the one this root process worked out, so the child has to arrive at the
    // same data folder although it runs as another user.
    const ProcessRun asNobody = runSelf({QStringLiteral("program-files")}, true);
    QCOMPARE(asNobody.exitCode, 0);
    QCOMPARE(QString::fromUtf8(asNobody.out), userData);
}

#endif

void TstKdSystem::freeSpace_data()
{
    QTest::addColumn<QString>("path");    // "<tmp>" stands for a fresh temporary directory
    QTest::addColumn<QString>("volume");  // where the free space is measured; empty: 0 expected

    QTest::newRow("existing directory") << QStringLiteral("<tmp>") << QStringLiteral("<tmp>");
    QTest::newRow("trailing slash") << QStringLiteral("<tmp>/") << QStringLiteral("<tmp>");
    // freeSpace() creates this file in every row, before it measures.
    QTest::newRow("existing file") << QStringLiteral("<tmp>/file") << QStringLiteral("<tmp>");
    // None of a, b and c exists, so the answer has to come from the nearest existing ancestor.
    QTest::newRow("missing child of an existing directory") << QStringLiteral("<tmp>/a/b/c") << QStringLiteral("<tmp>");
    QTest::newRow("relative") << QStringLiteral("relative/dir") << QString();
    QTest::newRow("empty") << QString() << QString();
#ifdef Q_OS_WIN
    QTest::newRow("native separators") << QStringLiteral("<tmp>\\a\\b") << QStringLiteral("<tmp>");
    QTest::newRow("drive root") << QDir::rootPath() << QDir::rootPath();
    // This path depends on the current folder of drive C, and the next one on the current drive.
    // Neither names a fixed place, so 0 is expected as for other relative paths.
    QTest::newRow("drive-relative") << QStringLiteral("C:Programs") << QString();
    QTest::newRow("rooted without a drive") << QStringLiteral("\\Programs") << QString();
    const QString drive = unusedDrive();
    if (!drive.isEmpty())
        QTest::newRow("missing drive") << drive + QStringLiteral("\\Programs\\Vendor") << QString();
#else
    QTest::newRow("missing path on another volume") << QStringLiteral("/dev/shm/kd-no-such-dir/x") << QStringLiteral("/dev/shm");
    // Outside Windows this is a relative name, as it does not begin with a slash.
    QTest::newRow("windows drive") << QStringLiteral("C:\\Programs") << QString();
#endif
}

void TstKdSystem::freeSpace()
{
    QFETCH(QString, path);
    QFETCH(QString, volume);
    // The placeholder is resolved here because the table is filled before init() runs for the row:
    // a path taken there would belong to an earlier directory, or to none.
    path.replace(QLatin1String("<tmp>"), m_dir->path());
    volume.replace(QLatin1String("<tmp>"), m_dir->path());
    QFile file(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const qulonglong measured = KdSystem::freeSpace(path);
    if (volume.isEmpty()) {
        QCOMPARE(measured, 0ull);
        return;
    }
#ifndef Q_OS_WIN
    // Only the "/dev/shm" row gets past this. It proves something only if that folder exists on a
    // different file system from the temporary directory; otherwise measuring the wrong volume
    // would pass too.
    const bool elsewhere = !volume.startsWith(m_dir->path());
    if (elsewhere && (!QFileInfo(volume).isDir() || volumeOf(volume).f_fsid == volumeOf(m_dir->path()).f_fsid))
        QSKIP("no second volume at this place");
#endif
    // What the user may write; others write to the disk meanwhile, hence the tolerance.
    const qulonglong expected = availableOn(volume);
    // Without this a failed availableOn() and a measured 0 would agree.
    QVERIFY(expected > 0);
    // The smaller value is taken from the larger because the type is unsigned: 5 - 7 would wrap to
    // a huge number instead of giving a distance of 2.
    QVERIFY2((measured > expected ? measured - expected : expected - measured) < kGiB,
             qPrintable(QStringLiteral("measured %1, volume has %2 free").arg(measured).arg(expected)));
}

// Before and after: Unix modes on Linux, file attributes on Windows.
void TstKdSystem::makeDirectoryNormal_data()
{
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("after");

#ifdef Q_OS_WIN
    QTest::newRow("read-only") << uint(FILE_ATTRIBUTE_READONLY) << 0u;
    QTest::newRow("hidden, system") << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) << 0u;
    QTest::newRow("read-only, hidden, system")
        << uint(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) << 0u;
    QTest::newRow("already normal") << 0u << 0u;
#else
    // In these rows "after" is "before" with 0700 added: the owner gains full access, while group,
    // other and special bits stay. So 0555 becomes 0755, and 0750 is unchanged.
    QTest::newRow("r-x------") << 0500u << 0700u;
    QTest::newRow("---------") << 0000u << 0700u;
    QTest::newRow("r-xr-xr-x") << 0555u << 0755u;
    QTest::newRow("already normal") << 0750u << 0750u;
    QTest::newRow("set-group-id kept") << 02555u << 02755u;
#endif
}

void TstKdSystem::makeDirectoryNormal()
{
    QFETCH(uint, before);
    QFETCH(uint, after);
    const QString dir = m_dir->filePath(QStringLiteral("new"));
    QVERIFY(QDir().mkdir(dir));
#ifdef Q_OS_WIN
    QVERIFY(setAttributes(dir, before));
    // Wine keeps no read-only attribute on a folder.
    if (attributesOf(dir) != before)
        QSKIP("this system does not keep these attributes on a folder");
#else
    // Set with chmod() after creation because the mode given by mkdir is cut down by the umask,
    // while chmod() applies exactly the bits asked for.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), before), 0);
#endif

    QString error;
    QVERIFY(KdSystem::makeDirectoryNormal(dir, &error));
    QCOMPARE(error, QString());
#ifdef Q_OS_WIN
    QCOMPARE(attributesOf(dir), after);
#else
    QCOMPARE(uint(modeOf(dir)), after);
#endif
    // By now the folder is normal, so this also checks that a repeated call succeeds.
    QVERIFY(KdSystem::makeDirectoryNormal(dir));  // the error pointer is optional
}

void TstKdSystem::makeDirectoryNormalReportsErrno_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("expectedErrno");  // GetLastError() on Windows
#ifdef Q_OS_WIN
    QTest::newRow("missing") << QStringLiteral("missing") << int(ERROR_FILE_NOT_FOUND);
    // Windows tells a missing last component from a missing parent; the Unix rows expect ENOENT
    // for both.
    QTest::newRow("missing parent") << QStringLiteral("gone/missing") << int(ERROR_PATH_NOT_FOUND);
    QTest::newRow("a file") << QStringLiteral("file") << int(ERROR_DIRECTORY);
#else
    QTest::newRow("missing") << QStringLiteral("missing") << ENOENT;
    QTest::newRow("missing parent") << QStringLiteral("gone/missing") << ENOENT;
    // chmod() alone would accept a file, so this row demands that the kind of the path is checked
    // too.
    QTest::newRow("a file") << QStringLiteral("file") << ENOTDIR;
    QTest::newRow("another user's directory") << QStringLiteral("foreign") << EPERM;
#endif
}

void TstKdSystem::makeDirectoryNormalReportsErrno()
{
    QFETCH(QString, what);
    QFETCH(int, expectedErrno);
    const QString path = m_dir->filePath(what);

    // Only this row needs something at the path. The file is closed at the end of the block,
    // before the call under test.
    if (what == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (what != QLatin1String("foreign")) {
        // The error names the path and gives the system's reason.
        QString text;
        QVERIFY(!KdSystem::makeDirectoryNormal(path, &text));
        QVERIFY2(text.contains(path) && text.endsWith(qt_error_string(expectedErrno)), qPrintable(text));
        return;
    }

#ifndef Q_OS_WIN
    if (!isElevated())
        QSKIP("needs root to act as another user");
    // Root creates the folder, so the child running as nobody does not own it and may not change
    // its mode.
    QVERIFY(QDir().mkdir(path));
    // The owner's write bit is missing, so there is something to change and the call cannot
    // succeed by doing nothing.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0555), 0);
    const ProcessRun result = runSelf({QStringLiteral("make-normal"), path}, true);
    QCOMPARE(result.exitCode, 1);
    const QString output = QString::fromLocal8Bit(result.out);
    QVERIFY2(output.contains(path) && output.endsWith(qt_error_string(expectedErrno)), qPrintable(output));
    // The refused call must leave the mode as it was.
    QCOMPARE(uint(modeOf(path)), 0555u);
#endif
}

void TstKdSystem::unpackedFilePermissions_data()
{
    QTest::addColumn<uint>("externalAttr");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<uint>("umask");     // Windows has none: its rows have 000
    QTest::addColumn<uint>("expected");

    // The upper 16 bits hold the Unix mode: 0x81B6 is 0100666, a regular file with rw-rw-rw-.
    // Write access for others is dropped even with an empty umask, which gives 0664.
    QTest::newRow("rw-rw-rw- file, umask 000") << 0x81B60000u << false << 000u << 0664u;
    QTest::newRow("rwxrwxrwx file, umask 000") << 0x81FF0000u << false << 000u << 0775u;
    QTest::newRow("no unix mode, umask 000") << 0u << false << 000u << 0644u;
    QTest::newRow("no unix mode, executable, umask 000") << 0u << true << 000u << 0755u;
    // 0x8124 is 0100444; the owner's write bit is added, giving 0644.
    QTest::newRow("read-only file, umask 000") << 0x81240000u << false << 000u << 0644u;
    QTest::newRow("set-user-id file, umask 000") << 0x89ED0000u << false << 000u << 0755u;
    // 0xA1FF is 0120777, a link. Its permission bits are ignored and the default for an entry
    // without a mode applies.
    QTest::newRow("symbolic link entry, umask 000") << 0xA1FF0000u << false << 000u << 0644u;
#ifndef Q_OS_WIN
    QTest::newRow("rw-rw-r-- file, umask 022") << 0x81B40000u << false << 022u << 0644u;
    // 0777 loses write access for others and becomes 0775; the umask 027 then leaves 0750.
    QTest::newRow("rwxrwxrwx file, umask 027") << 0x81FF0000u << false << 027u << 0750u;
    QTest::newRow("rwxr-xr-x without a file type") << 0x01ED0000u << false << 022u << 0755u;
    QTest::newRow("archive mode beats the executable flag") << 0x81A40000u << true << 022u << 0644u;
    QTest::newRow("read-only in the archive stays writable by the owner") << 0x81240000u << false << 022u << 0644u;
    QTest::newRow("no unix mode") << 0u << false << 022u << 0644u;
    QTest::newRow("no unix mode, umask 077") << 0u << false << 077u << 0600u;
    QTest::newRow("no unix mode, executable") << 0u << true << 022u << 0755u;
    // Only the lower half is set, so there is no Unix mode and the executable flag decides.
    QTest::newRow("ms-dos attributes only, executable") << 0x20u << true << 022u << 0755u;
    QTest::newRow("symbolic link entry") << 0xA1FF0000u << false << 022u << 0644u;
    QTest::newRow("directory entry") << 0x41ED0010u << false << 022u << 0644u;
#endif
}

void TstKdSystem::unpackedFilePermissions()
{
    QFETCH(uint, externalAttr);
    QFETCH(bool, executable);
    QFETCH(uint, umask);
    QFETCH(uint, expected);

    QFile::Permissions permissions;
    {
#ifndef Q_OS_WIN
        // The scope covers just the call under test, so the file created below is made under the
        // usual umask.
        UmaskScope scope(umask);
#endif
        permissions = KdSystem::unpackedFilePermissions(externalAttr, executable);
    }
    QCOMPARE(QString::number(octalOf(permissions), 8), QString::number(expected, 8));
    // Owner and user flags agree, so either kind of check answers the same.
    QCOMPARE(bool(permissions & QFile::ReadOwner), bool(permissions & QFile::ReadUser));
    QCOMPARE(bool(permissions & QFile::WriteOwner), bool(permissions & QFile::WriteUser));
    QCOMPARE(bool(permissions & QFile::ExeOwner), bool(permissions & QFile::ExeUser));

    // Applied to a real file, the mode is exactly the expected one; on
    // Windows, which keeps only "read-only", the file stays writable.
    QFile file(m_dir->filePath(QStringLiteral("unpacked")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(permissions));
#ifdef Q_OS_WIN
    QCOMPARE(umask, 0u);
    // A failed query returns all bits set, read-only among them, so a missing file fails here as
    // well.
    QVERIFY(!(GetFileAttributesW(wide(QDir::toNativeSeparators(file.fileName()))) & FILE_ATTRIBUTE_READONLY));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
#else
    QCOMPARE(QString::number(modeOf(file.fileName()), 8), QString::number(expected, 8));
#endif
}

int main(int argc, char **argv)
{
    // This has to come before the application object is created: systemHelper() makes its own, and
    // a process may have only one.
    if (isHelperCall(argc, argv))
        return systemHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TstKdSystem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdsystem.moc"
