/*
 * Sets up files, folders and links on disk and reads them back, using Win32 calls where Qt 5 would
 * take a shortcut file for a link. createTree() hands its files and links to createEntry(), which
 * writes files through writeBytes(); listTree() reports in the notation createTree() accepts, so a
 * test can compare the two lists. The last two functions run external programs and judge them by
 * exit code and output.
 */
#include "kdtestfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace KdTest {

namespace {

#ifdef Q_OS_WIN
// The pointer refers to the string's own buffer, so the string must outlive its use. Callers keep
// it in a local variable or, as HeldFile does, pass a temporary that lives until the system call
// returns.
const wchar_t *nativeName(const QString &native)
{
    return reinterpret_cast<const wchar_t *>(native.utf16());
}

DWORD attributesOf(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return GetFileAttributesW(nativeName(native));
}
#endif

} // namespace

// `data` is ignored when a link target is given. The target need not exist, so dangling links can
// be made.
bool createEntry(const QString &path, const QString &linkTarget, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (!linkTarget.isEmpty()) {
#ifdef Q_OS_UNIX
        return QFile::link(linkTarget, path);
#else
        // QFile::link makes a shortcut file here, not a link.
        return false;
#endif
    }
    return writeBytes(path, data);
}

bool readFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// The marker keeps a missing file distinct from an empty one, which gives an empty array.
QByteArray readBytes(const QString &path)
{
    QByteArray bytes;
    return readFile(path, &bytes) ? bytes : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    // The result is not checked because a missing folder makes the open below fail anyway.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

bool isPresent(const QString &path)
{
#ifdef Q_OS_WIN
    // The entry's own attributes: Qt 5 calls every name ending in ".lnk" a
    // link, and follows a shortcut to its target for exists().
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
#else
    // exists() follows a link and is false for a dangling one, hence the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
#endif
}

// Entries are made in order and the first failure stops the work, leaving the earlier ones in
// place. For "a/l->b" the arrow is at 3, so left(3) gives the link "a/l" and mid(5) its target
// "b", both put below root.
bool createTree(const QString &root, const QStringList &entries, const QByteArray &data)
{
    for (const QString &entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        const int arrow = entry.indexOf(QLatin1String("->"));
        bool made = false;
        if (entry.endsWith(QLatin1Char('/')))
            made = QDir().mkpath(path);
        else if (arrow >= 0)
            made = createEntry(root + QLatin1Char('/') + entry.left(arrow),
                               root + QLatin1Char('/') + entry.mid(arrow + 2), data);
        else
            made = createEntry(path, QString(), data);
        if (!made)
            return false;
    }
    return true;
}

// `root` must not end with a separator: root.size() + 1 characters are cut from each path, and
// from each link target, to make it relative.
QStringList listTree(const QString &root)
{
    QStringList entries;
    // QDir::System is needed to list dangling links on Unix. Without FollowSymlinks the iterator
    // does not descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relativePath = it.next().mid(root.size() + 1);
        const QFileInfo info = it.fileInfo();
        // This comes before isDir(), which follows a link and would list a linked folder as a
        // plain one.
        if (info.isSymbolicLink())
            entries.append(relativePath + QStringLiteral("->") + info.symLinkTarget().mid(root.size() + 1));
        else if (info.isDir())
            entries.append(relativePath + QLatin1Char('/'));
        else
            entries.append(relativePath);
    }
    entries.sort();
    return entries;
}

// A file that cannot be opened is left out of the map, and empty folders leave no trace in it.
QMap<QString, QByteArray> treeFiles(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(dir);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(root.relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

bool makeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    const QString nativeLink = QDir::toNativeSeparators(link);
    const DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Windows fixes the kind of link when it is made, so a folder must exist before a link to it
    // is created.
    const DWORD kind = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const QString nativeTarget = QDir::toNativeSeparators(target);
    if (!CreateSymbolicLinkW(nativeName(nativeLink), nativeName(nativeTarget), kind | allowUnprivileged))
        return false;
    return isSymbolicLink(link);
#else
    return QFile::link(target, link);
#endif
}

bool isSymbolicLink(const QString &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFileInfo(path).isSymLink();
#endif
}

#ifdef Q_OS_WIN
// Sharing only reads is what blocks writers and deletion. The file must already exist; otherwise
// the handle is invalid and isHeld() is false.
HeldFile::HeldFile(const QString &path)
    : m_handle(CreateFileW(nativeName(QDir::toNativeSeparators(path)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

HeldFile::~HeldFile()
{
    if (isHeld())
        CloseHandle(m_handle);
}

bool HeldFile::isHeld() const
{
    return m_handle != INVALID_HANDLE_VALUE;
}
#endif

QString desktopEntryComplaints(const QString &path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(30000) || validator.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("desktop-file-validate did not run: ") + validator.errorString();
    const QString output = QString::fromLocal8Bit(validator.readAll()).trimmed();
    // A clean exit can still come with warnings, which are returned as they are. The exit code
    // prefix keeps a failure from looking empty when nothing was printed.
    return validator.exitCode() == 0 ? output : QStringLiteral("exit %1: %2").arg(validator.exitCode()).arg(output);
}

bool gioKeepsMetadata(const QString &scratchFile)
{
    if (!writeBytes(scratchFile, "x"))
        return false;
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("set"), scratchFile, QStringLiteral("metadata::probe"),
                                      QStringLiteral("1")});
    return gio.waitForFinished(30000) && gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
}

} // namespace KdTest
