/*
 * Finds, checks and kills processes on Linux through /proc and signals.
 */
#include "kdtestprocesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

namespace KdTest {

QList<qint64> processesInside(const QString &folder)
{
    QList<qint64> pids;
    // The exe links hold resolved paths, so the folder is resolved too. The final slash keeps
    // /tmp/app from matching /tmp/app2/run.
    const QString prefix = QDir(folder).canonicalPath() + QLatin1Char('/');
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe.startsWith(prefix))
            pids << pid;
    }
    return pids;
}

bool isRunning(qint64 pid)
{
    // A zombie has ended: only its parent has not collected it yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter stands two places after the name's closing bracket. The name may hold
    // brackets itself, so the last one counts: in "42 (a) b) S 1" it is at 8 and the state at 10.
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

void killProcess(qint64 pid)
{
    ::kill(pid_t(pid), SIGKILL);
}

} // namespace KdTest
