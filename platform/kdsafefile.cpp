#include "kdsafefile.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace KdSafeFile {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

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
    if (!temporary.open()) {
        setError(error, temporary.errorString());
        return false;
    }
    const bool written = temporary.write(bytes) == bytes.size() && temporary.flush()
        && ::fsync(temporary.handle()) == 0 && temporary.setPermissions(permissions);
    if (!written) {
        setError(error, temporary.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno))
                                                           : temporary.errorString());
        return false;
    }
    temporary.close();
    if (::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    temporary.setAutoRemove(false);
    return true;
}

bool createNew(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, file.errorString());
        file.close();
        file.remove();
        return false;
    }
    return true;
}

} // namespace KdSafeFile
