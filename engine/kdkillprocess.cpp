#include "kdextractzip_p.h"

#include "kdpath.h"
#include "kdsetupconfig.h"
#include "kdsystem.h"

#include <QDebug>

namespace {

// Long enough for a process that was killed to be reaped, short enough that
// one that cannot die does not hang the installer.
const int kTerminateWaitMs = 5000;

} // namespace

void KdExtractZipPrivate::killProcess()
{
    QString name = m_setupConfig->appName();
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        // The configured path may use either separator; only the file name
        // identifies the process.
        name = KdPath::fileName(name, QLatin1Char('\\'));
        qDebug() << "kill process " << name;
    }
    // The name is compared in full, however long: nothing is cut to fit.
    if (name.isEmpty())
        return;

    const QList<qint64> pids = KdSystem::processesNamed(name);
    for (const qint64 pid : pids) {
        const bool ended = KdSystem::terminateAndWait(pid, kTerminateWaitMs);
        qDebug() << "close handle " << (ended ? 1 : 0);
    }
}
