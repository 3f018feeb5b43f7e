#include "kdrunningcopies.h"

#include "kdpath.h"
#include "kdsystem.h"

#include <QDebug>
#include <QList>

#include <algorithm>

namespace {

// How long a program gets to end when asked, and how long a kill may take.
const int kGraceMs = 2000;
const int kTerminateWaitMs = 5000;

} // namespace

namespace KdRunningCopies {

int stop(const QString &appName, const QString &productFolder, const QString &spared)
{
    QString name = appName;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        // The configured path may use either separator; only the file name
        // identifies the process.
        name = KdPath::fileName(name, QLatin1Char('\\'));
        qDebug() << "kill process " << name;
    }
    // The name is compared in full, however long: nothing is cut to fit.
    if (name.isEmpty())
        return 0;

    QList<KdSystem::StoppableProcess> processes = KdSystem::processesToStop(name, productFolder);
    if (!spared.isEmpty()) {
        const QString sparedFile = KdPath::resolved(spared);
        processes.erase(std::remove_if(processes.begin(), processes.end(),
                                       [&sparedFile](const KdSystem::StoppableProcess &process) {
                                           return KdPath::sameDirectory(KdPath::resolved(process.executable),
                                                                        sparedFile, KdPath::nativeSeparator());
                                       }),
                        processes.end());
    }
    QList<qint64> pids;
    for (const KdSystem::StoppableProcess &process : processes)
        pids.append(process.pid);
    const QList<bool> ended = KdSystem::stopAllAndWait(pids, kGraceMs, kTerminateWaitMs);
    int running = 0;
    for (int i = 0; i < processes.size(); ++i) {
        qDebug() << "stop process " << processes.at(i).pid << processes.at(i).executable
                 << (ended.at(i) ? "ended" : "still running");
        qDebug() << "close handle " << (ended.at(i) ? 1 : 0);
        running += ended.at(i) ? 0 : 1;
    }
    return running;
}

} // namespace KdRunningCopies
