// Runs one engine operation in its own process, so that a test can run it
// under another user or with resource limits. Prints every logged line as
// "LOG <text>" and the outcome as "RESULT <0|1> <message>".
#include "kdextractitem.h"
#include "kdextractzip_p.h"
#include "kdremovedir.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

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

// Caps the size of any file this process writes: a write past the cap fails
// the way it does on a full disk.
bool limitFileSize(qulonglong bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int extract(const QStringList &args)
{
    if (args.size() > 2 && !limitFileSize(args.at(2).toULongLong()))
        return 2;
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
    if (mode == QLatin1String("kill") && args.size() == 1)
        return kill(args);
    return 2;
}
