#include "kdextractzip_p.h"

#include "kdpath.h"
#include "kdsetupconfig.h"
#include "kdsystem.h"

#include <QDebug>

namespace {

// Time for the application to end on its own after SIGTERM, then for the
// killed process to be reaped; one that cannot die does not hang the installer.
const int kGraceMs = 2000;
const int kTerminateWaitMs = 5000;

} // namespace

// Only the product's own application is stopped: as root, copies whose
// executable lies in the product folder (the parent of the version folder);
// otherwise the user's own copies. Same-named programs elsewhere keep running.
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

    const QChar sep = KdPath::nativeSeparator();
    const QString productFolder = m_realPath.isEmpty()
            ? QString() : KdPath::cutLastComponent(KdPath::withoutTrailingSeparator(m_realPath, sep), sep);
    const QList<KdSystem::StoppableProcess> processes = KdSystem::processesToStop(name, productFolder);
    for (const KdSystem::StoppableProcess &process : processes) {
        const bool ended = KdSystem::stopAndWait(process.pid, kGraceMs, kTerminateWaitMs);
        qDebug() << "stop process " << process.pid << process.executable << (ended ? "ended" : "still running");
        qDebug() << "close handle " << (ended ? 1 : 0);
    }
}
