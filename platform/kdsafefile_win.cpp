#include "kdsafefile.h"

#include "kdwin_p.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace KdSafeFile {

namespace {

using KdWin::Handle;
using KdWin::nativePath;
using KdWin::wide;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void setLastError(QString *error)
{
    setError(error, KdWin::errorText(GetLastError()));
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

// Creates the file exclusively: anything already at the path, a link
// (dangling or not) included, makes it fail.
HANDLE createExclusively(const QString &path)
{
    return CreateFileW(wide(nativePath(path)), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

// A rename cannot replace a folder, but a link to one is only an entry:
// it goes first, its target stays untouched.
bool removeFolderLink(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(wide(nativePath(path)));
    const bool folderLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
        && isLink(path);
    return !folderLink || RemoveDirectoryW(wide(nativePath(path)));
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

bool replace(const QString &path, const QByteArray &bytes, QFile::Permissions permissions, QString *error)
{
    QString temporary;
    Handle file(createTemporaryBeside(path, &temporary));
    if (!file) {
        setLastError(error);
        return false;
    }
    const bool written = writeWhole(file.get(), bytes) && FlushFileBuffers(file.get());
    const DWORD writeError = GetLastError();
    CloseHandle(file.release());
    if (!written) {
        setError(error, KdWin::errorText(writeError));
        DeleteFileW(wide(nativePath(temporary)));
        return false;
    }
    // The rename swaps the directory entry itself: a link at `path` is
    // replaced, never written through.
    const bool moved = (!isReadOnly(permissions)
                        || SetFileAttributesW(wide(nativePath(temporary)), FILE_ATTRIBUTE_READONLY))
        && removeFolderLink(path)
        && MoveFileExW(wide(nativePath(temporary)), wide(nativePath(path)),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        setLastError(error);
        SetFileAttributesW(wide(nativePath(temporary)), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide(nativePath(temporary)));
    }
    return moved;
}

bool createNew(const QString &path, const QByteArray &bytes, QString *error)
{
    Handle file(createExclusively(path));
    if (!file) {
        setLastError(error);
        return false;
    }
    if (!writeWhole(file.get(), bytes)) {
        setLastError(error);
        CloseHandle(file.release());
        DeleteFileW(wide(nativePath(path)));
        return false;
    }
    return true;
}

} // namespace KdSafeFile
