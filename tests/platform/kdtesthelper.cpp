#include "kdtesthelper.h"

#include <QCoreApplication>
#include <QProcess>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace KdTestHelper {

bool isRoot()
{
#ifdef Q_OS_WIN
    return false;  // the tests that run a helper as another user are Linux-only
#else
    return ::geteuid() == 0;
#endif
}

bool isHelperCall(int argc, char **argv)
{
    return argc > 1 && qstrcmp(argv[1], "--helper") == 0;
}

void startSelf(QProcess &process, const QStringList &arguments, bool asNobody)
{
    QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--helper")};
    command += arguments;
    if (asNobody) {
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")}
            + command;
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.takeFirst(), command);
}

Result runSelf(const QStringList &arguments, bool asNobody)
{
    QProcess process;
    startSelf(process, arguments, asNobody);
    Result result;
    result.started = process.waitForStarted(-1);
    if (!result.started)
        return result;
    process.waitForFinished(-1);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

} // namespace KdTestHelper
