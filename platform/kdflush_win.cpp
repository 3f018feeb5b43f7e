#include "kdflush.h"

#include "kdsafefile.h"
#include "kdwin_p.h"

#include <QDir>
#include <QFileInfo>

namespace KdFlush {

namespace {

using KdWin::Handle;

// The path as the wide calls take it past MAX_PATH characters: "\\?\C:\..."
// (or "\\?\UNC\server\..."), which the system passes on unparsed.
QString longPath(const QString &path)
{
    const QString native = KdWin::nativePath(QDir::cleanPath(path));
    if (native.size() < MAX_PATH || native.startsWith(QLatin1String("\\\\?\\")))
        return native;
    if (native.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    return QStringLiteral("\\\\?\\") + native;
}

bool flushFile(const QString &path, QString *error)
{
    const Handle file(CreateFileW(KdWin::wide(longPath(path)), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file && FlushFileBuffers(file.get()))
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + KdWin::errorText(GetLastError());
    return false;
}

// Every regular file below `folder`; links and junctions are neither
// flushed nor followed.
bool flushTree(const QString &folder, QString *error)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (KdSafeFile::isLink(path))
            continue;
        const DWORD attributes = GetFileAttributesW(KdWin::wide(longPath(path)));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;  // gone meanwhile
        const bool flushed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? flushTree(path, error) : flushFile(path, error);
        if (!flushed)
            return false;
    }
    return true;
}

// The volume holding `path`, flushed as a whole: one device flush instead of
// one a file. Only an administrator may open a volume for writing.
bool flushVolume(const QString &path)
{
    wchar_t mountPoint[MAX_PATH + 1] = {};
    wchar_t volume[64] = {};
    if (!GetVolumePathNameW(KdWin::wide(longPath(path)), mountPoint, MAX_PATH + 1)
            || !GetVolumeNameForVolumeMountPointW(mountPoint, volume, 64))
        return false;
    // "\\?\Volume{guid}\" names the root folder; without the backslash, the volume.
    QString device = QString::fromWCharArray(volume);
    if (device.endsWith(QLatin1Char('\\')))
        device.chop(1);
    const Handle handle(CreateFileW(KdWin::wide(device), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    return handle && FlushFileBuffers(handle.get());
}

} // namespace

// Elevated, the volume is flushed once; otherwise (or when the volume cannot
// be opened or flushed) each file of the tree below `path`.
bool fileSystemToDisk(const QString &path, QString *error)
{
    if (KdWin::isElevated() && flushVolume(path))
        return true;
    return QFileInfo(path).isDir() ? flushTree(path, error) : flushFile(path, error);
}

} // namespace KdFlush
