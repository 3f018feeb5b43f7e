#include "kdsafefolder.h"

#include "kderror.h"
#include "kdwin_p.h"

#include <memory>
#include <vector>

// Windows has no openat: every step opens the full path, but each folder on
// the way (the root from open() to the end) is held open without
// FILE_SHARE_DELETE while the step runs, so none of them can be renamed,
// removed or swapped for a link until the step is done, and each is checked
// to be a real folder, no reparse point that names another place.
namespace {

using KdError::fail;
using KdWin::Handle;
using KdWin::nativePath;
using KdWin::wide;

const DWORD kNoDeleteShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool failWith(QString *error, const QString &what, DWORD code)
{
    return fail(error, what + QStringLiteral(": ") + KdWin::errorText(code));
}

bool isPlainComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Characters Windows would read as separators, a drive or a stream.
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// Symbolic links and junctions name another place; other reparse points
// (cloud placeholders, deduplicated files) are files or folders of their own.
bool namesAnotherPlace(HANDLE entry, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag))
        return true;  // better refused than followed
    return IsReparseTagNameSurrogate(tag.ReparseTag);
}

KdSafeFolder::Kind kindOf(HANDLE entry)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(entry, &info))
        return KdSafeFolder::Kind::Blocked;
    if (namesAnotherPlace(entry, info.dwFileAttributes))
        return KdSafeFolder::Kind::Link;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return KdSafeFolder::Kind::Folder;
    if (GetFileType(entry) != FILE_TYPE_DISK)
        return KdSafeFolder::Kind::Other;
    return KdSafeFolder::Kind::File;
}

// The entry itself (never a link's target), for `access`, shared for
// reading and writing but not deleting unless `shareDelete`.
HANDLE openEntry(const QString &path, DWORD access, bool shareDelete)
{
    return CreateFileW(wide(nativePath(path)), access, kNoDeleteShare | (shareDelete ? FILE_SHARE_DELETE : 0), nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool markForDeletion(HANDLE entry)
{
    // Its one member is named DeleteFile, which windows.h may turn into a
    // macro: set it by position.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
}

// The entry opened to be deleted, and to clear its read-only attribute when
// its access rules allow that too; a program holding it unshared is waited
// out for a moment.
HANDLE openForDeletion(const QString &path)
{
    HANDLE entry = INVALID_HANDLE_VALUE;
    KdWin::retryWhileShared([&] {
        entry = openEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, true);
        if (entry == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
            entry = openEntry(path, DELETE | FILE_READ_ATTRIBUTES, true);
        return entry != INVALID_HANDLE_VALUE;
    });
    return entry;
}

} // namespace

struct KdSafeFolder::Private
{
    QString path;
    std::unique_ptr<Handle> root;  // held without delete sharing while open

    // The folders between the root and the last component of `relative`,
    // opened and held (no delete sharing) in `held`; false with *blocked when
    // one is a link or no folder, or the path is no plain relative path.
    bool holdParents(const QString &relative, std::vector<std::unique_ptr<Handle>> *held, QString *leafPath,
                     bool *blocked, QString *error) const
    {
        *blocked = false;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (const QString &part : parts) {
            if (!isPlainComponent(part)) {
                *blocked = true;
                return fail(error, QStringLiteral("refusing the path %1: it is no plain relative path").arg(relative));
            }
        }
        QString current = path;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            current += QLatin1Char('/') + parts.at(i);
            std::unique_ptr<Handle> folder(new Handle(openEntry(current, FILE_READ_ATTRIBUTES, false)));
            if (!*folder) {
                const DWORD code = GetLastError();
                *blocked = code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
                return failWith(error, QStringLiteral("cannot open the folder %1").arg(current), code);
            }
            if (kindOf(folder->get()) != Kind::Folder) {
                *blocked = true;
                return fail(error, QStringLiteral("cannot open the folder %1: it is a link or no folder").arg(current));
            }
            held->push_back(std::move(folder));
        }
        *leafPath = path + QLatin1Char('/') + relative;
        return true;
    }

    // Removes the entry at `relative` when it is of the kind expected. It is
    // opened with DELETE access and deleted through the handle it was
    // checked on: what was checked is what goes. *code is the system's error
    // when the deletion itself failed.
    bool removeEntry(const QString &relative, Kind expected, DWORD *code, QString *error) const
    {
        std::vector<std::unique_ptr<Handle>> held;
        QString leafPath;
        bool blocked = false;
        if (!holdParents(relative, &held, &leafPath, &blocked, error))
            return false;
        const Handle entry(openForDeletion(leafPath));
        if (!entry)
            return failWith(error, QStringLiteral("cannot remove %1").arg(leafPath), GetLastError());
        if (kindOf(entry.get()) != expected)
            return fail(error, QStringLiteral("not removing %1: it is a link or not what was expected").arg(leafPath));
        KdWin::clearReadOnly(entry.get());
        if (!KdWin::retryWhileShared([&entry] { return markForDeletion(entry.get()) != FALSE; })) {
            *code = GetLastError();
            return failWith(error, QStringLiteral("cannot remove %1").arg(leafPath), *code);
        }
        return true;
    }
};

KdSafeFolder::KdSafeFolder() : d(new Private) {}

KdSafeFolder::~KdSafeFolder() = default;

bool KdSafeFolder::open(const QString &path, QString *error)
{
    d->path = path;
    Handle root(openEntry(path, FILE_READ_ATTRIBUTES, false));
    if (!root)
        return failWith(error, QStringLiteral("cannot open the folder %1").arg(path), GetLastError());
    const Kind kind = kindOf(root.get());
    if (kind != Kind::Folder)
        return fail(error, QStringLiteral("cannot open the folder %1: %2")
                               .arg(path, kind == Kind::Link ? QStringLiteral("it is a link") : QStringLiteral("it is no folder")));
    d->root.reset(new Handle(root.release()));
    return true;
}

bool KdSafeFolder::open(const KdSafeFolder &parent, const QString &relative, QString *error)
{
    std::vector<std::unique_ptr<Handle>> held;
    QString leafPath;
    bool blocked = false;
    if (!parent.d->holdParents(relative, &held, &leafPath, &blocked, error))
        return false;
    return open(leafPath, error);
}

bool KdSafeFolder::isOpen() const
{
    return d->root && *d->root;
}

void KdSafeFolder::close()
{
    d->root.reset();
}

QString KdSafeFolder::path() const
{
    return d->path;
}

KdSafeFolder::Kind KdSafeFolder::kind(const QString &relative) const
{
    std::vector<std::unique_ptr<Handle>> held;
    QString leafPath;
    bool blocked = false;
    if (!d->holdParents(relative, &held, &leafPath, &blocked, nullptr))
        return blocked ? Kind::Blocked : Kind::Missing;
    const Handle entry(openEntry(leafPath, FILE_READ_ATTRIBUTES, true));
    if (!entry) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Kind::Missing : Kind::Blocked;
    }
    return kindOf(entry.get());
}

bool KdSafeFolder::removeFile(const QString &relative, QString *error)
{
    DWORD code = ERROR_SUCCESS;
    return d->removeEntry(relative, Kind::File, &code, error);
}

bool KdSafeFolder::removeEmptyFolder(const QString &relative, bool *notEmpty, QString *error)
{
    DWORD code = ERROR_SUCCESS;
    const bool removed = d->removeEntry(relative, Kind::Folder, &code, error);
    if (notEmpty)
        *notEmpty = code == ERROR_DIR_NOT_EMPTY;
    return removed;
}

bool KdSafeFolder::entries(const QString &relative, QStringList *names, QString *error) const
{
    std::vector<std::unique_ptr<Handle>> held;
    QString folderPath = d->path;
    if (!relative.isEmpty()) {
        bool blocked = false;
        if (!d->holdParents(relative, &held, &folderPath, &blocked, error))
            return false;
        std::unique_ptr<Handle> folder(new Handle(openEntry(folderPath, FILE_READ_ATTRIBUTES, false)));
        if (!*folder)
            return failWith(error, QStringLiteral("cannot open the folder %1").arg(folderPath), GetLastError());
        if (kindOf(folder->get()) != Kind::Folder)
            return fail(error, QStringLiteral("cannot list %1: it is a link or no folder").arg(folderPath));
        held.push_back(std::move(folder));
    }
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(wide(nativePath(folderPath + QStringLiteral("/*"))), &found);
    if (search == INVALID_HANDLE_VALUE)
        return failWith(error, QStringLiteral("cannot list %1").arg(folderPath), GetLastError());
    QStringList list;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            list.append(name);
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES)
        return failWith(error, QStringLiteral("cannot list %1").arg(folderPath), code);
    *names = list;
    return true;
}

bool KdSafeFolder::readFile(const QString &relative, qint64 maxBytes, QByteArray *bytes, QString *error) const
{
    std::vector<std::unique_ptr<Handle>> held;
    QString leafPath;
    bool blocked = false;
    if (!d->holdParents(relative, &held, &leafPath, &blocked, error))
        return false;
    const Handle file(CreateFileW(wide(nativePath(leafPath)), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return failWith(error, QStringLiteral("cannot read %1").arg(leafPath), GetLastError());
    if (kindOf(file.get()) != Kind::File)
        return fail(error, QStringLiteral("cannot read %1: it is no regular file").arg(leafPath));
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return failWith(error, QStringLiteral("cannot read %1").arg(leafPath), GetLastError());
    if (size.QuadPart > maxBytes)
        return fail(error, QStringLiteral("cannot read %1: it is larger than %2 bytes").arg(leafPath).arg(maxBytes));
    QByteArray read(int(size.QuadPart), Qt::Uninitialized);
    DWORD done = 0;
    while (int(done) < read.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), read.data() + done, DWORD(read.size()) - done, &got, nullptr))
            return failWith(error, QStringLiteral("cannot read %1").arg(leafPath), GetLastError());
        if (got == 0)
            break;
        done += got;
    }
    read.truncate(int(done));
    *bytes = read;
    return true;
}

bool KdSafeFolder::makeFolder(const QString &relative, QString *error)
{
    std::vector<std::unique_ptr<Handle>> held;
    QString leafPath;
    bool blocked = false;
    if (!d->holdParents(relative, &held, &leafPath, &blocked, error))
        return false;
    if (!CreateDirectoryW(wide(nativePath(leafPath)), nullptr))
        return failWith(error, QStringLiteral("cannot create the folder %1").arg(leafPath), GetLastError());
    return true;
}

bool KdSafeFolder::rename(const QString &from, const QString &to, QString *error)
{
    std::vector<std::unique_ptr<Handle>> held;
    QString fromPath;
    QString toPath;
    bool blocked = false;
    if (!d->holdParents(from, &held, &fromPath, &blocked, error) || !d->holdParents(to, &held, &toPath, &blocked, error))
        return false;
    // Without MOVEFILE_REPLACE_EXISTING anything at `to` makes it fail; a
    // link at `from` is moved itself.
    if (!MoveFileExW(wide(nativePath(fromPath)), wide(nativePath(toPath)), MOVEFILE_WRITE_THROUGH))
        return failWith(error, QStringLiteral("cannot rename %1 to %2").arg(fromPath, toPath), GetLastError());
    return true;
}

bool KdSafeFolder::exchange(const QString &first, const QString &second, bool *unsupported, QString *error)
{
    // Windows has no exchange of two names in one step.
    if (unsupported)
        *unsupported = true;
    return fail(error, QStringLiteral("cannot swap %1 and %2 in %3: not supported").arg(first, second, d->path));
}

bool KdSafeFolder::writeFile(const QString &relative, const QByteArray &bytes, bool *diskFull, QString *error)
{
    if (diskFull)
        *diskFull = false;
    std::vector<std::unique_ptr<Handle>> held;
    QString leafPath;
    bool blocked = false;
    if (!d->holdParents(relative, &held, &leafPath, &blocked, error))
        return false;
    const QString temporary = leafPath + QStringLiteral(".new-") + QString::number(GetCurrentProcessId());
    DeleteFileW(wide(nativePath(temporary)));
    DWORD code = ERROR_SUCCESS;
    {
        const Handle file(CreateFileW(wide(nativePath(temporary)), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file)
            code = GetLastError();
        else if (!WriteFile(file.get(), bytes.constData(), DWORD(bytes.size()), &written, nullptr)
                 || written != DWORD(bytes.size()) || !FlushFileBuffers(file.get()))
            code = GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
    }
    if (code == ERROR_SUCCESS
            && !MoveFileExW(wide(nativePath(temporary)), wide(nativePath(leafPath)),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = GetLastError();
    if (code == ERROR_SUCCESS)
        return true;
    DeleteFileW(wide(nativePath(temporary)));
    if (diskFull)
        *diskFull = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
    return failWith(error, QStringLiteral("cannot write %1").arg(leafPath), code);
}
