#include "kdsafefile.h"

#include "kderror.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace KdSafeFile {

using KdError::fail;

namespace {

// Whether the open file holds exactly `bytes`, read back through its
// descriptor: a write the system took only in part shows up here even
// when every call reported success.
bool holdsExactly(int fd, const QByteArray &bytes, QString *reason)
{
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *reason = KdError::systemText(errno);
        return false;
    }
    if (info.st_size != bytes.size()) {
        *reason = QStringLiteral("%1 of %2 bytes written").arg(qint64(info.st_size)).arg(bytes.size());
        return false;
    }
    QByteArray back(bytes.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < back.size()) {
        const ssize_t got = ::pread(fd, back.data() + done, size_t(back.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *reason = got < 0 ? KdError::systemText(errno) : QStringLiteral("the file ends early");
            return false;
        }
        done += got;
    }
    if (back != bytes) {
        *reason = QStringLiteral("the file does not hold what was written");
        return false;
    }
    return true;
}

// Writes, flushes and syncs the open file, then reads it back.
bool writeChecked(QFile &file, const QByteArray &bytes, QString *reason, bool *diskFull = nullptr)
{
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        // A short write leaves QFile without an error of its own: errno has it.
        const int code = errno;
        if (diskFull)
            *diskFull = code == ENOSPC || code == EDQUOT;
        *reason = file.error() != QFileDevice::NoError || code == 0 ? file.errorString() : KdError::systemText(code);
        return false;
    }
    return holdsExactly(file.handle(), bytes, reason);
}

} // namespace

bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool remove(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}

bool removeAtRestart(const QString &path, QString *error)
{
    if (error)
        *error = path + QStringLiteral(": this system keeps no list of files to remove at restart");
    return false;
}

bool replace(const QString &path, const QByteArray &bytes, QFile::Permissions permissions, QString *error,
             bool *diskFull)
{
    if (diskFull)
        *diskFull = false;
    const QFileInfo target(path);
    // The temporary name is created exclusively (O_EXCL), so it cannot be a
    // link either; rename() then swaps the directory entry itself.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        if (diskFull)
            *diskFull = errno == ENOSPC || errno == EDQUOT;
        return fail(error, QStringLiteral("cannot create a temporary file beside %1: %2").arg(path, temporary.errorString()));
    }
    QString reason;
    if (!writeChecked(temporary, bytes, &reason, diskFull))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temporary.fileName(), reason));
    if (!temporary.setPermissions(permissions))
        return fail(error, QStringLiteral("cannot set the permissions of %1: %2").arg(temporary.fileName(), temporary.errorString()));
    temporary.close();
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(error, QStringLiteral("cannot rename %1 to %2: %3").arg(temporary.fileName(), path, KdError::systemText(errno)));
    temporary.setAutoRemove(false);
    return true;
}

bool createNew(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return fail(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    QString reason;
    if (!writeChecked(file, bytes, &reason)) {
        file.close();
        file.remove();
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    return true;
}

} // namespace KdSafeFile
