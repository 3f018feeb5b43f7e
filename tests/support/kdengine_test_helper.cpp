// Runs one engine operation in its own process, so that a test can run it
// under another user or with resource limits. Prints every logged line as
// "LOG <text>" and the outcome as "RESULT <0|1> <message>".
//
// Copies of it also stand for a running application: "sleep" prints "ready"
// and sleeps; on Windows "deaf" keeps a window that ignores requests to close.
#include "kdextractitem.h"
#include "kdextractzip_p.h"
#include "kdproductfolder.h"
#include "kdremovedir.h"
#include "kdtestprocesses.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

void printLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::printf("LOG %s\n", message.toUtf8().constData());
    std::fflush(stdout);
}

void printResult(bool ok, const QString &message)
{
    std::printf("RESULT %d %s\n", ok ? 1 : 0, message.toUtf8().constData());
    std::fflush(stdout);
}

#ifdef Q_OS_UNIX
// Caps the size of any file this process writes: a write past the cap fails
// the way it does on a full disk.
bool limitFileSize(qulonglong bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

int extract(const QStringList &args)
{
#ifdef Q_OS_UNIX
    if (args.size() > 2 && !limitFileSize(args.at(2).toULongLong()))
        return 2;
#else
    if (args.size() > 2)
        return 2;  // Windows has no per-process file-size cap
#endif
    KdExtractItem item;
    item.setAutoDelete(false);
    bool ok = false;
    QString message;
    QObject::connect(&item, &KdExtractItem::sigFinished, [&](bool success, const QString &error) {
        ok = success;
        message = error;
    });
    item.setZipFile(args.at(0));
    item.setOutPath(args.at(1));
    item.run();
    printResult(ok, message);
    return 0;
}

int remove(const QStringList &args)
{
    printResult(KdRemoveDir::removeDir(args.at(0)), QString());
    return 0;
}

// Takes the earlier version args[1] of the product folder args[0] out of
// service; prints what stayed as "KEPT", "AT RESTART" and "NOT REMOVED" lines.
int retire(const QStringList &args)
{
    KdProductFolder product;
    QString error;
    if (!product.open(args.at(0), &error)) {
        printResult(false, error);
        return 0;
    }
    QStringList kept;
    const bool renamed = product.retire(args.at(1), &kept);
    for (const QString &path : qAsConst(kept))
        std::printf("KEPT %s\n", path.toUtf8().constData());
    for (const QString &path : product.takeRemovedAtRestart())
        std::printf("AT RESTART %s\n", path.toUtf8().constData());
    for (const QString &path : product.takeNotRemoved())
        std::printf("NOT REMOVED %s\n", path.toUtf8().constData());
    printResult(renamed, QString());
    return 0;
}

int kill(const QStringList &args)
{
    KdExtractZipPrivate controllerState(QString(), args.at(0));
    controllerState.killProcess();
    printResult(true, QString());
    return 0;
}


} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(printLine);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();
    if (mode == QLatin1String("extract") && args.size() >= 2)
        return extract(args);
    if (mode == QLatin1String("remove") && args.size() == 1)
        return remove(args);
    if (mode == QLatin1String("retire") && args.size() == 2)
        return retire(args);
    if (mode == QLatin1String("kill") && args.size() == 1)
        return kill(args);
    if (mode == QLatin1String("sleep") && args.size() == 1)
        return KdTest::sleepAsHelper(args.at(0).toULong());
#ifdef Q_OS_WIN
    if (mode == QLatin1String("deaf") && args.isEmpty())
        return KdTest::runHelperWindow(false);
#endif
    return 2;
}
