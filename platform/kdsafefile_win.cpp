#include "kdsafefile.h"

#include "kderror.h"
#include "kdwin_p.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace KdSafeFile {

namespace {

using KdWin::Handle;
using KdWin::nativePath;
using KdWin::wide;

using KdError::fail;

// Fails with what was being done and the system's text for `code`.
bool failWith(QString *error, const QString &what, DWORD code)
{
    return fail(error, what + QStringLiteral(": ") + KdWin::errorText(code));
}

bool writeWhole(HANDLE file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD piece = DWORD(qMin<qint64>(left, 1 << 30));
        if (!WriteFile(file, data, piece, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Whether the file holds exactly `bytes`, read back from its start: a write
// the system took only in part shows up here even when every call reported
// success. On failure the last error is set (ERROR_HANDLE_EOF when the size
// or the content differs).
bool holdsExactly(HANDLE file, const QByteArray &bytes)
{
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size))
        return false;
    LARGE_INTEGER start = {};
    if (size.QuadPart != bytes.size() || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        if (size.QuadPart != bytes.size())
            SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    QByteArray back(bytes.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < back.size()) {
        DWORD got = 0;
        const DWORD piece = DWORD(qMin<qint64>(back.size() - done, 1 << 30));
        if (!ReadFile(file, back.data() + done, piece, &got, nullptr))
            return false;
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        done += got;
    }
    if (back != bytes) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

// Creates the file exclusively: anything already at the path, a link
// (dangling or not) included, makes it fail.
HANDLE createExclusively(const QString &path)
{
    return CreateFileW(wide(nativePath(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A fresh, unpredictable name beside `path`, created exclusively.
HANDLE createTemporaryBeside(const QString &path, QString *temporary)
{
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        const HANDLE file = createExclusively(*temporary);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Windows keeps only the read-only attribute of a file's permissions.
bool isReadOnly(QFile::Permissions permissions)
{
    return !(permissions & (QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
}

// What stands in the way of renaming over `path`, cleared as a rename on
// Linux would ignore it: a link to a folder is only an entry, so it goes
// (its target stays untouched); a read-only file loses that attribute
// (*restore tells what to put back should the rename fail).
bool clearTheWay(const QString &path, DWORD *restore)
{
    *restore = INVALID_FILE_ATTRIBUTES;
    const DWORD attributes = GetFileAttributesW(wide(nativePath(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return !isLink(path) || RemoveDirectoryW(wide(nativePath(path)));
    if (!(attributes & FILE_ATTRIBUTE_READONLY) || isLink(path))
        return true;
    *restore = attributes;
    return SetFileAttributesW(wide(nativePath(path)), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

} // namespace

bool isLink(const QString &path)
{
    const Handle entry(KdWin::openEntry(path));
    if (!entry)
        return false;
    FILE_ATTRIBUTE_TAG_INFO info = {};
    if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &info, sizeof info)) {
        // Without its tag a reparse point counts as a link: better refused than followed.
        BY_HANDLE_FILE_INFORMATION basic = {};
        return GetFileInformationByHandle(entry.get(), &basic)
            && (basic.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    // Symbolic links and junctions name another place; other reparse points
    // (cloud placeholders, deduplicated files) are files or folders of their own.
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(info.ReparseTag);
}

bool remove(const QString &path, QString *error)
{
    const bool removed = KdWin::retryWhileShared([&] { return DeleteFileW(wide(nativePath(path))) != FALSE; });
    if (!removed)
        failWith(error, QStringLiteral("cannot remove %1").arg(path), GetLastError());
    return removed;
}

bool removeAtRestart(const QString &path, QString *error)
{
    if (MoveFileExW(wide(nativePath(path)), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return true;
    return failWith(error, QStringLiteral("cannot schedule %1 for removal at restart").arg(path), GetLastError());
}

bool replace(const QString &path, const QByteArray &bytes, QFile::Permissions permissions, QString *error,
             bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    QString temporary;
    Handle file(createTemporaryBeside(path, &temporary));
    if (!file)
        return failWith(error, QStringLiteral("cannot create a temporary file beside %1").arg(path), GetLastError());
    const bool written = writeWhole(file.get(), bytes) && FlushFileBuffers(file.get()) && holdsExactly(file.get(), bytes);
    const DWORD writeError = GetLastError();
    CloseHandle(file.release());
    if (!written) {
        if (diskFull)
            *diskFull = writeError == ERROR_DISK_FULL || writeError == ERROR_HANDLE_DISK_FULL;
        DeleteFileW(wide(nativePath(temporary)));
        return failWith(error, QStringLiteral("cannot write %1").arg(temporary), writeError);
    }
    // The rename swaps the directory entry itself: a link at `path` is
    // replaced, never written through.
    DWORD restore = INVALID_FILE_ATTRIBUTES;
    const bool moved = (!isReadOnly(permissions)
                        || SetFileAttributesW(wide(nativePath(temporary)), FILE_ATTRIBUTE_READONLY))
        && clearTheWay(path, &restore)
        && KdWin::retryWhileShared([&] {
               return MoveFileExW(wide(nativePath(temporary)), wide(nativePath(path)),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
           });
    if (!moved) {
        failWith(error, QStringLiteral("cannot rename %1 to %2").arg(temporary, path), GetLastError());
        if (restore != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(wide(nativePath(path)), restore);
        SetFileAttributesW(wide(nativePath(temporary)), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide(nativePath(temporary)));
    }
    return moved;
}

bool createNew(const QString &path, const QByteArray &bytes, QString *error)
{
    Handle file(createExclusively(path));
    if (!file)
        return failWith(error, QStringLiteral("cannot create %1").arg(path), GetLastError());
    if (!writeWhole(file.get(), bytes) || !FlushFileBuffers(file.get()) || !holdsExactly(file.get(), bytes)) {
        failWith(error, QStringLiteral("cannot write %1").arg(path), GetLastError());
        CloseHandle(file.release());
        DeleteFileW(wide(nativePath(path)));
        return false;
    }
    return true;
}

} // namespace KdSafeFile
