#include "kdsafefile.h"

#include "kderror.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace KdSafeFile {

using KdError::fail;

bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool replace(const QString &path, const QByteArray &bytes, QFile::Permissions permissions, QString *error)
{
    const QFileInfo target(path);
    // The temporary name is created exclusively (O_EXCL), so it cannot be a
    // link either; rename() then swaps the directory entry itself.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(error, QStringLiteral("cannot create a temporary file beside %1: %2").arg(path, temporary.errorString()));
    errno = 0;
    const bool written = temporary.write(bytes) == bytes.size() && temporary.flush()
        && ::fsync(temporary.handle()) == 0 && temporary.setPermissions(permissions);
    if (!written) {
        // A short write leaves QFile without an error of its own: errno has it.
        const int code = errno;
        const QString reason = temporary.error() != QFileDevice::NoError || code == 0 ? temporary.errorString()
                                                                                      : KdError::systemText(code);
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temporary.fileName(), reason));
    }
    temporary.close();
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(error, QStringLiteral("cannot rename %1 to %2: %3").arg(temporary.fileName(), path, KdError::systemText(errno)));
    temporary.setAutoRemove(false);
    return true;
}

bool createNew(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    return true;
}

} // namespace KdSafeFile
