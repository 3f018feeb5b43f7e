// kdbench_extract: one extraction run the way the installer does it, for
// timing and for callgrind: the worker on the global thread pool, its
// progress queued to this (GUI-like) thread.
//
//   kdbench_extract <output directory> [archive (default :/package.zip)]
//
// Prints the time and the peak resident memory. Besides, it checks the
// progress contract against what landed on disk: one report per 4096 bytes of each file (rounded up per file), byte
// counts that never go backwards and step by at most 4096, the last one
// equal to the total. Exits 0 only when the run succeeded and the contract
// held.

#include "kdextractitem.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>

namespace {

const qulonglong kChunk = 4096;

struct Progress
{
    qulonglong reports = 0;
    qulonglong last = 0;
    qulonglong total = 0;
    bool steady = true; // never backwards, never more than one chunk at once
};

qulonglong expectedReports(const QString &dir)
{
    qulonglong reports = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const auto size = static_cast<qulonglong>(it.fileInfo().size());
        reports += (size + kChunk - 1) / kChunk;
    }
    return reports;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: kdbench_extract <output directory> [archive]\n");
        return 2;
    }
    const QString out = args.at(0);
    const QString archive = args.size() > 1 ? args.at(1) : QStringLiteral(":/package.zip");
    if (QFileInfo::exists(out)) {
        std::fprintf(stderr, "kdbench_extract: %s exists already\n", qPrintable(out));
        return 2;
    }

    auto *item = new KdExtractItem;
    QElapsedTimer clock;
    clock.start();
    const qulonglong total = item->computeTotalUnzipSize(archive);
    const qint64 scanUs = clock.nsecsElapsed() / 1000;

    Progress progress;
    bool ok = false;
    QString message;
    QObject receiver;
    QObject::connect(item, &KdExtractItem::sigPercent, &receiver,
                     [&progress](qulonglong done, qulonglong all) {
                         ++progress.reports;
                         if (done <= progress.last || done - progress.last > kChunk)
                             progress.steady = false;
                         progress.last = done;
                         progress.total = all;
                     });
    QObject::connect(item, &KdExtractItem::sigFinished, &receiver,
                     [&ok, &message](bool success, const QString &error) {
                         ok = success;
                         message = error;
                     });
    QEventLoop loop;
    QObject::connect(item, &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    clock.restart();
    item->start(QString(), out);
    loop.exec();
    const qint64 runMs = clock.elapsed();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const qulonglong expected = expectedReports(out);
    const bool contract = progress.steady && progress.reports == expected && progress.last == total
            && progress.total == total;
    std::printf("archive %s\ntotal bytes %llu\nsize scan us %lld\nextraction ms %lld\n"
                "progress reports %llu (expected %llu)\nlast report %llu of %llu\nsteady %s\n"
                "result %s %s\ncontract %s\npeak RSS KiB %ld\n",
                qPrintable(archive), total, scanUs, runMs, progress.reports, expected, progress.last,
                progress.total, progress.steady ? "yes" : "no", ok ? "success" : "failure",
                qPrintable(message), contract ? "held" : "BROKEN", usage.ru_maxrss);
    return ok && contract ? 0 : 1;
}
