#include "kdinstancemark.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QStandardPaths>

class KdInstanceMark::Private
{
public:
    Private(const QString &folder, const QString &product)
        : lockPath(QDir(folder).filePath(product + QStringLiteral(".instance")))
        , requestPath(QDir(folder).filePath(product + QStringLiteral(".show")))
        , lock(lockPath)
    {
        // Only the holder's death frees a mark, never its age.
        lock.setStaleLockTime(0);
        QDir().mkpath(folder);
    }

    const QString lockPath;
    const QString requestPath;
    QLockFile lock;
    QFileSystemWatcher *watcher = nullptr;
};

namespace {
// A product name may hold characters no file name takes.
QString fileNameFor(const QString &product)
{
    const QByteArray hash = QCryptographicHash::hash(product.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("kdsetup-") + QString::fromLatin1(hash);
}
} // namespace

KdInstanceMark::KdInstanceMark(const QString &folder, const QString &product, QObject *parent)
    : QObject(parent)
    , d(new Private(folder, fileNameFor(product)))
{
}

KdInstanceMark::~KdInstanceMark() = default;

bool KdInstanceMark::claim()
{
    if (d->lock.isLocked())
        return true;
    if (!d->lock.tryLock(0)) {
        if (d->lock.error() == QLockFile::LockFailedError)
            return false;
        // A mark that cannot be written must not keep anyone from
        // installing: the installation's own lock still guards the product.
        qDebug() << "cannot mark the open installer:" << d->lockPath << d->lock.error();
        return true;
    }
    // The holder watches the request file; it must exist to be watched.
    QFile request(d->requestPath);
    if (!request.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qDebug() << "cannot create" << d->requestPath << request.errorString();
    request.close();
    d->watcher = new QFileSystemWatcher(QStringList{d->requestPath}, this);
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        // Some writers replace the file; watch the new one.
        if (!d->watcher->files().contains(path) && QFile::exists(path))
            d->watcher->addPath(path);
        emit showRequested();
    });
    return true;
}

void KdInstanceMark::askHolderToShow()
{
    QFile request(d->requestPath);
    if (!request.open(QIODevice::WriteOnly | QIODevice::Append) || request.write("show\n") < 0)
        qDebug() << "cannot ask the other installer to show itself:" << d->requestPath << request.errorString();
}

QString KdInstanceMark::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kdsetup/instances"));
}
