#include "kdsafefolder.h"

#include "kderror.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

using KdError::fail;

// Closes a descriptor at the end of its scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isPlainComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
}

// Why a folder could not be opened: O_NOFOLLOW with O_DIRECTORY fails ELOOP
// or ENOTDIR on a link, which is worth saying as such.
QString openFailure(int dirFd, const QByteArray &name, int code)
{
    struct stat info;
    if ((code == ELOOP || code == ENOTDIR) && ::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(info.st_mode))
        return QStringLiteral("it is a link");
    return KdError::systemText(code);
}

KdSafeFolder::Kind kindOf(const struct stat &info)
{
    if (S_ISREG(info.st_mode))
        return KdSafeFolder::Kind::File;
    if (S_ISDIR(info.st_mode))
        return KdSafeFolder::Kind::Folder;
    if (S_ISLNK(info.st_mode))
        return KdSafeFolder::Kind::Link;
    return KdSafeFolder::Kind::Other;
}

// renameat2 through the system call: older C libraries have no wrapper.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

int renameAt2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
#else
    Q_UNUSED(fromDir) Q_UNUSED(from) Q_UNUSED(toDir) Q_UNUSED(to) Q_UNUSED(flags)
    errno = ENOSYS;
    return -1;
#endif
}

// The system or the file system knows no renameat2 (or not this flag).
bool isUnsupported(int code)
{
    return code == ENOSYS || code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP;
}

bool writeAllTo(int fd, const QByteArray &bytes, int *code)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            *code = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += wrote;
    }
    if (::fsync(fd) != 0) {
        *code = errno;
        return false;
    }
    return true;
}

} // namespace

struct KdSafeFolder::Private
{
    QString path;
    Fd root;

    // The folder holding the last component of `relative`, opened from the
    // root one component at a time with O_NOFOLLOW; *leaf is that last
    // component. An invalid Fd with *blocked set when a component on the way
    // is a link or no folder, with errno ENOENT when one is missing.
    Fd parentOf(const QString &relative, QByteArray *leaf, bool *blocked, QString *error) const
    {
        *blocked = false;
        const QStringList parts = relative.split(QLatin1Char('/'));
        for (const QString &part : parts) {
            if (!isPlainComponent(part)) {
                *blocked = true;
                fail(error, QStringLiteral("refusing the path %1: it is no plain relative path").arg(relative));
                return Fd();
            }
        }
        Fd current(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
        for (int i = 0; i + 1 < parts.size() && current.get() >= 0; ++i) {
            const QByteArray name = QFile::encodeName(parts.at(i));
            Fd next(::openat(current.get(), name.constData(), kFolderFlags));
            if (next.get() < 0) {
                const int code = errno;
                *blocked = code != ENOENT;
                fail(error, QStringLiteral("cannot open the folder %1 in %2: %3")
                                .arg(parts.mid(0, i + 1).join(QLatin1Char('/')), path, openFailure(current.get(), name, code)));
                errno = code;
                return Fd();
            }
            current = std::move(next);
        }
        if (current.get() < 0)
            fail(error, QStringLiteral("cannot use the folder %1: %2").arg(path, KdError::systemText(errno)));
        *leaf = QFile::encodeName(parts.last());
        return current;
    }

    // The folders holding the two paths' last components, for a rename.
    bool parentsOf(const QString &first, const QString &second, Fd *firstParent, QByteArray *firstLeaf,
                   Fd *secondParent, QByteArray *secondLeaf, QString *error) const
    {
        bool blocked = false;
        *firstParent = parentOf(first, firstLeaf, &blocked, error);
        if (firstParent->get() < 0)
            return false;
        *secondParent = parentOf(second, secondLeaf, &blocked, error);
        return secondParent->get() >= 0;
    }

    // The folder at `relative` itself ("" is the root), opened without following a link.
    Fd folderAt(const QString &relative, QString *error) const
    {
        if (relative.isEmpty())
            return Fd(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
        QByteArray leaf;
        bool blocked = false;
        Fd parent = parentOf(relative, &leaf, &blocked, error);
        if (parent.get() < 0)
            return Fd();
        Fd folder(::openat(parent.get(), leaf.constData(), kFolderFlags));
        if (folder.get() < 0)
            fail(error, QStringLiteral("cannot open the folder %1 in %2: %3").arg(relative, path, openFailure(parent.get(), leaf, errno)));
        return folder;
    }
};

KdSafeFolder::KdSafeFolder() : d(new Private) {}

KdSafeFolder::~KdSafeFolder() = default;

bool KdSafeFolder::open(const QString &path, QString *error)
{
    d->path = path;
    const QByteArray name = QFile::encodeName(path);
    d->root = Fd(::open(name.constData(), kFolderFlags));
    if (d->root.get() < 0) {
        const int code = errno;
        return fail(error, QStringLiteral("cannot open the folder %1: %2").arg(path, openFailure(AT_FDCWD, name, code)));
    }
    return true;
}

bool KdSafeFolder::open(const KdSafeFolder &parent, const QString &relative, QString *error)
{
    d->path = parent.path() + QLatin1Char('/') + relative;
    d->root = parent.d->folderAt(relative, error);
    return d->root.get() >= 0;
}

bool KdSafeFolder::isOpen() const
{
    return d->root.get() >= 0;
}

void KdSafeFolder::close()
{
    d->root = Fd();
}

QString KdSafeFolder::path() const
{
    return d->path;
}

KdSafeFolder::Kind KdSafeFolder::kind(const QString &relative) const
{
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, nullptr);
    if (parent.get() < 0)
        return blocked ? Kind::Blocked : Kind::Missing;
    struct stat info;
    if (::fstatat(parent.get(), leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Blocked;
    return kindOf(info);
}

bool KdSafeFolder::removeFile(const QString &relative, QString *error)
{
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, error);
    if (parent.get() < 0)
        return false;
    struct stat info;
    if (::fstatat(parent.get(), leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error, QStringLiteral("cannot remove %1 in %2: %3").arg(relative, d->path, KdError::systemText(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(error, QStringLiteral("not removing %1 in %2: it is no regular file").arg(relative, d->path));
    // Without AT_REMOVEDIR a folder put there meanwhile is refused, and a
    // link put there is only unlinked itself.
    if (::unlinkat(parent.get(), leaf.constData(), 0) != 0)
        return fail(error, QStringLiteral("cannot remove %1 in %2: %3").arg(relative, d->path, KdError::systemText(errno)));
    return true;
}

bool KdSafeFolder::removeEmptyFolder(const QString &relative, bool *notEmpty, QString *error)
{
    if (notEmpty)
        *notEmpty = false;
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, error);
    if (parent.get() < 0)
        return false;
    // rmdir never follows a link: one in the folder's place fails ENOTDIR.
    if (::unlinkat(parent.get(), leaf.constData(), AT_REMOVEDIR) != 0) {
        const int code = errno;
        if (notEmpty)
            *notEmpty = code == ENOTEMPTY || code == EEXIST;
        return fail(error, QStringLiteral("cannot remove the folder %1 in %2: %3").arg(relative, d->path, KdError::systemText(code)));
    }
    return true;
}

bool KdSafeFolder::entries(const QString &relative, QStringList *names, QString *error) const
{
    Fd folder = d->folderAt(relative, error);
    if (folder.get() < 0)
        return false;
    DIR *listing = ::fdopendir(folder.get());
    if (!listing)
        return fail(error, QStringLiteral("cannot list %1 in %2: %3").arg(relative, d->path, KdError::systemText(errno)));
    folder.release();  // the listing owns it now
    QStringList found;
    errno = 0;
    while (const struct dirent *entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            found.append(name);
    }
    const int code = errno;
    ::closedir(listing);
    if (code != 0)
        return fail(error, QStringLiteral("cannot list %1 in %2: %3").arg(relative, d->path, KdError::systemText(code)));
    *names = found;
    return true;
}

bool KdSafeFolder::readFile(const QString &relative, qint64 maxBytes, QByteArray *bytes, QString *error) const
{
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, error);
    if (parent.get() < 0)
        return false;
    // O_NONBLOCK: a pipe put in the file's place does not hang the read.
    const Fd file(::openat(parent.get(), leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        const int code = errno;
        return fail(error, QStringLiteral("cannot read %1 in %2: %3")
                               .arg(relative, d->path, code == ELOOP ? QStringLiteral("it is a link") : KdError::systemText(code)));
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(error, QStringLiteral("cannot read %1 in %2: it is no regular file").arg(relative, d->path));
    if (info.st_size > maxBytes)
        return fail(error, QStringLiteral("cannot read %1 in %2: it is larger than %3 bytes").arg(relative, d->path).arg(maxBytes));
    QByteArray read(int(info.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < read.size()) {
        const ssize_t got = ::read(file.get(), read.data() + done, size_t(read.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(error, QStringLiteral("cannot read %1 in %2: %3").arg(relative, d->path, KdError::systemText(errno)));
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
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, error);
    if (parent.get() < 0)
        return false;
    if (::mkdirat(parent.get(), leaf.constData(), 0777) != 0)
        return fail(error, QStringLiteral("cannot create the folder %1 in %2: %3").arg(relative, d->path, KdError::systemText(errno)));
    return true;
}

bool KdSafeFolder::rename(const QString &from, const QString &to, QString *error)
{
    QByteArray fromLeaf;
    QByteArray toLeaf;
    Fd fromParent;
    Fd toParent;
    if (!d->parentsOf(from, to, &fromParent, &fromLeaf, &toParent, &toLeaf, error))
        return false;
    if (renameAt2(fromParent.get(), fromLeaf.constData(), toParent.get(), toLeaf.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!isUnsupported(errno))
        return fail(error, QStringLiteral("cannot rename %1 to %2 in %3: %4").arg(from, to, d->path, KdError::systemText(errno)));
    // Without RENAME_NOREPLACE: renameat would replace an empty folder or a
    // file at `to`, so anything there is refused first.
    struct stat info;
    if (::fstatat(toParent.get(), toLeaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(error, QStringLiteral("cannot rename %1 to %2 in %3: something is there").arg(from, to, d->path));
    if (::renameat(fromParent.get(), fromLeaf.constData(), toParent.get(), toLeaf.constData()) != 0)
        return fail(error, QStringLiteral("cannot rename %1 to %2 in %3: %4").arg(from, to, d->path, KdError::systemText(errno)));
    return true;
}

bool KdSafeFolder::exchange(const QString &first, const QString &second, bool *unsupported, QString *error)
{
    if (unsupported)
        *unsupported = false;
    QByteArray firstLeaf;
    QByteArray secondLeaf;
    Fd firstParent;
    Fd secondParent;
    if (!d->parentsOf(first, second, &firstParent, &firstLeaf, &secondParent, &secondLeaf, error))
        return false;
    if (renameAt2(firstParent.get(), firstLeaf.constData(), secondParent.get(), secondLeaf.constData(), RENAME_EXCHANGE) == 0)
        return true;
    const int code = errno;
    if (unsupported)
        *unsupported = isUnsupported(code);
    return fail(error, QStringLiteral("cannot swap %1 and %2 in %3: %4").arg(first, second, d->path, KdError::systemText(code)));
}

bool KdSafeFolder::writeFile(const QString &relative, const QByteArray &bytes, bool *diskFull, QString *error)
{
    if (diskFull)
        *diskFull = false;
    QByteArray leaf;
    bool blocked = false;
    const Fd parent = d->parentOf(relative, &leaf, &blocked, error);
    if (parent.get() < 0)
        return false;
    const QByteArray temporary = leaf + ".new-" + QByteArray::number(qint64(::getpid()));
    ::unlinkat(parent.get(), temporary.constData(), 0);
    int code = 0;
    {
        const Fd file(::openat(parent.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0)
            code = errno;
        else if (writeAllTo(file.get(), bytes, &code))
            code = 0;
    }
    if (code == 0 && ::renameat(parent.get(), temporary.constData(), parent.get(), leaf.constData()) != 0)
        code = errno;
    if (code == 0)
        return true;
    ::unlinkat(parent.get(), temporary.constData(), 0);
    if (diskFull)
        *diskFull = code == ENOSPC || code == EDQUOT;
    return fail(error, QStringLiteral("cannot write %1 in %2: %3").arg(relative, d->path, KdError::systemText(code)));
}
