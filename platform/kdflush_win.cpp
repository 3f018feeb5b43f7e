#include "kdflush.h"

#include "kdsafefile.h"
#include "kdwin_p.h"

#include <QDir>
#include <QFileInfo>

namespace KdFlush {

namespace {

using KdWin::Handle;

bool flushFile(const QString &path, QString *error)
{
    const Handle file(CreateFileW(KdWin::wide(KdWin::nativePath(path)), GENERIC_WRITE,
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
        const DWORD attributes = GetFileAttributesW(KdWin::wide(KdWin::nativePath(path)));
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;  // gone meanwhile
        const bool flushed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? flushTree(path, error) : flushFile(path, error);
        if (!flushed)
            return false;
    }
    return true;
}

} // namespace

// A normal process cannot flush a whole volume on Windows: each file of the
// tree below `path` is flushed instead.
bool fileSystemToDisk(const QString &path, QString *error)
{
    return QFileInfo(path).isDir() ? flushTree(path, error) : flushFile(path, error);
}

} // namespace KdFlush
