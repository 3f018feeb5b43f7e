// Times one extraction the way the installer runs it: the worker on the
// thread pool, its progress queued to this thread. Prints the time, the
// number of progress reports and the peak resident memory.
//   engine_extract_bench [archive (default :/package.zip)] <output directory>
#include "kdextractitem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString archive = args.size() > 1 ? args.at(0) : QStringLiteral(":/package.zip");
    const QString out = args.last();
    qSetMessagePattern(QStringLiteral("%{message}"));

    auto *item = new KdExtractItem;
    QElapsedTimer clock;
    clock.start();
    const qulonglong total = item->computeTotalUnzipSize(archive);
    const qint64 scanMs = clock.elapsed();

    QEventLoop loop;
    qulonglong reports = 0;
    int percent = 0;
    bool ok = false;
    QString message;
    QObject receiver;
    QObject::connect(item, &KdExtractItem::sigPercent, &receiver, [&](qulonglong done, qulonglong all) {
        ++reports;
        if (all)
            percent = int(done * 100 / all);
    });
    QObject::connect(item, &KdExtractItem::sigFinished, &receiver, [&](bool success, const QString &error) {
        ok = success;
        message = error;
    });
    QObject::connect(item, &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    clock.restart();
    item->start(QString(), out);
    loop.exec();
    const qint64 runMs = clock.elapsed();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("archive %s\nuncompressed bytes %llu\nscan ms %lld\nextraction ms %lld\n"
                "progress reports %llu\nlast percent %d\nresult %d %s\npeak RSS KiB %ld\n",
                qPrintable(archive), total, scanMs, runMs, reports, percent, ok ? 1 : 0,
                qPrintable(message), usage.ru_maxrss);
    return ok ? 0 : 1;
}
