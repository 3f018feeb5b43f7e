#include "kdsystem.h"
#include "kdsystem_p.h"

#include "kderror.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KdSystem {

namespace {

const QString kDeletedSuffix = QStringLiteral(" (deleted)");

// --- processes --------------------------------------------------------------

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The executable's full path from /proc/<pid>/exe (already canonical: the
// kernel resolves links), or empty when it cannot be read.
QString executablePath(const QString &pidDir)
{
    QString exe = QFile::symLinkTarget(pidDir + QStringLiteral("/exe"));
    if (exe.endsWith(kDeletedSuffix))
        exe.chop(kDeletedSuffix.size());
    return exe;
}

// The real user id from /proc/<pid>/status, or -1.
qint64 processUid(const QString &pidDir)
{
    QFile status(pidDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const qint64 uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

// The executable's file name: from /proc/<pid>/exe, or when that cannot be
// read (another user's process, a kernel thread), argv[0] from the cmdline.
QString executableName(const QString &pidDir)
{
    const QString exe = executablePath(pidDir);
    if (!exe.isEmpty())
        return fileNameOf(exe);
    QFile cmdline(pidDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = cmdline.read(64 * 1024);
    const QByteArray argv0 = bytes.left(bytes.indexOf('\0'));
    return fileNameOf(QString::fromLocal8Bit(argv0));
}

// The one-letter state from /proc/<pid>/stat ('R', 'S', 'Z', ...), or 0 when
// the process is gone. The state follows the last ')' (the name may hold ')').
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return 0;
    return line.at(close + 2);
}

} // namespace

namespace Detail {

quint32 creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mask & 0777;
        }
    }
    // umask() can only be read by setting it: serialise the set-and-restore
    // so that two threads never see each other's temporary value.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return quint32(mask);
}

qint64 bytesAvailableTo(const QString &folder)
{
    // What the current user may write: blocks reserved for root do not count.
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

// "/...".
bool isFullyQualified(const QString &path)
{
    return QDir::fromNativeSeparators(path).startsWith(QLatin1Char('/'));
}

} // namespace Detail

QString programFilesFolder()
{
    if (::geteuid() == 0)
        return QStringLiteral("/opt");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

namespace {

// Every running process but the caller.
QList<qint64> otherProcesses()
{
    QList<qint64> found;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid > 0 && pid != self)
            found.append(pid);
    }
    return found;
}

} // namespace

// Names are compared whole, whatever their length: Linux imposes no short
// buffer, and a cut name could match an unrelated program.
QList<qint64> processesNamed(const QString &fileName)
{
    QList<qint64> found;
    if (fileName.isEmpty())
        return found;
    for (const qint64 pid : otherProcesses()) {
        const QString name = executableName(QStringLiteral("/proc/%1").arg(pid));
        if (!name.isEmpty() && name.compare(fileName, Qt::CaseInsensitive) == 0)
            found.append(pid);
    }
    return found;
}

QList<StoppableProcess> processesToStop(const QString &fileName, const QString &productFolder)
{
    QList<StoppableProcess> found;
    const bool root = ::geteuid() == 0;
    const QString product = productFolder.isEmpty() ? QString() : QFileInfo(productFolder).canonicalFilePath();
    if (root && product.isEmpty())
        return found;  // no product folder: nothing is known to be ours
    // With full rights every program of the product holds its files, whatever
    // it is called; a user stops only the main program's own copies.
    for (const qint64 pid : root ? otherProcesses() : processesNamed(fileName)) {
        const QString pidDir = QStringLiteral("/proc/%1").arg(pid);
        StoppableProcess process{pid, executablePath(pidDir)};
        const bool ours = root ? process.executable.startsWith(product + QLatin1Char('/'))
                               : processUid(pidDir) == qint64(::getuid());
        if (ours)
            found.append(process);
    }
    return found;
}

namespace {

// 0 and negative ids address process groups (-1: every process); a pid
// beyond pid_t would wrap into one of them.
bool isSingleOtherProcess(qint64 pid)
{
    return pid > 0 && pid == qint64(pid_t(pid)) && pid != qint64(::getpid());
}

bool endedWithin(pid_t target, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const char state = processState(target);
        if (state == 0 || state == 'Z' || state == 'X')
            return true;
        if (clock.elapsed() >= qMax(0, timeoutMs))
            return false;
        QThread::msleep(10);
    }
}

bool signalAndWait(pid_t target, int signal, int timeoutMs)
{
    if (::kill(target, signal) != 0)
        return errno == ESRCH;  // already gone
    return endedWithin(target, timeoutMs);
}

} // namespace

bool stopAndWait(qint64 pid, int graceMs, int timeoutMs)
{
    if (!isSingleOtherProcess(pid)) {
        qDebug() << Q_FUNC_INFO << "refusing to stop pid" << pid;
        return false;
    }
    // A program told to end may save its state; one that does not is killed.
    return signalAndWait(pid_t(pid), SIGTERM, graceMs) || signalAndWait(pid_t(pid), SIGKILL, timeoutMs);
}

bool terminateAndWait(qint64 pid, int timeoutMs)
{
    if (!isSingleOtherProcess(pid)) {
        qDebug() << Q_FUNC_INFO << "refusing to kill pid" << pid;
        return false;
    }
    return signalAndWait(pid_t(pid), SIGKILL, timeoutMs);
}

bool makeDirectoryNormal(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    int code = 0;
    if (::stat(native.constData(), &info) != 0)
        code = errno;
    else if (!S_ISDIR(info.st_mode))
        code = ENOTDIR;
    else if ((info.st_mode & S_IRWXU) != S_IRWXU && ::chmod(native.constData(), (info.st_mode & 07777) | S_IRWXU) != 0)
        code = errno;
    if (code == 0)
        return true;
    return KdError::fail(error, QStringLiteral("cannot make the folder %1 writable: %2")
                                    .arg(path, KdError::systemText(code)));
}

} // namespace KdSystem
