/*
 * Runs programs to their end and reports the outcome as a ProcessRun, and lets the test program
 * start itself again as a helper. runProcess() and runSelf() both start a QProcess and leave the
 * rest to waitForEnd(); startSelf() returns at once and leaves the waiting to its caller.
 */
#include "kdtestprocesses.h"

#include "kdtestprivileges.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace KdTest {

namespace {

QStringList selfCommand(const QStringList &arguments, bool asNobody)
{
    const QStringList command = QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--helper")}
        + arguments;
#ifdef Q_OS_LINUX
    if (asNobody)
        return KdTest::asNobody(command);
#else
    Q_UNUSED(asNobody)
#endif
    return command;
}

ProcessRun waitForEnd(QProcess &process, int timeoutMs)
{
    ProcessRun run;
    // The limit counts separately for starting and for finishing, so a run may take up to twice
    // timeoutMs.
    run.started = process.waitForStarted(timeoutMs);
    if (!run.started)
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        // A run that hung counts as crashed: exitCode stays -1 and its output is not collected.
        run.crashed = true;
        return run;
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    if (!run.crashed)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

ProcessRun runProcess(const QStringList &command, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // The command needs at least the program, since first() requires a list that is not empty.
    process.start(command.first(), command.mid(1));
    return waitForEnd(process, timeoutMs);
}

bool isHelperCall(int argc, char **argv)
{
    return argc > 1 && qstrcmp(argv[1], "--helper") == 0;
}

void startSelf(QProcess &process, const QStringList &arguments, bool asNobody)
{
    const QStringList command = selfCommand(arguments, asNobody);
    // Forwarded errors are not kept, so err stays empty after runSelf().
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1));
}

ProcessRun runSelf(const QStringList &arguments, bool asNobody)
{
    QProcess process;
    startSelf(process, arguments, asNobody);
    return waitForEnd(process, -1);
}

int sleepAsHelper(unsigned long seconds)
{
    std::printf("ready\n");
    // Output to a pipe is buffered; without the flush a waiting parent would see "ready" only
    // after the sleep.
    std::fflush(stdout);
    QThread::sleep(seconds);
    return 0;
}

void killProcessesInside(const QString &folder)
{
    // Lists again each round, to catch processes started meanwhile. It gives up silently after 50
    // rounds, whose pauses add up to one second.
    for (int round = 0; round < 50; ++round) {
        const QList<qint64> pids = processesInside(folder);
        if (pids.isEmpty())
            return;
        for (qint64 pid : pids)
            killProcess(pid);
        QThread::msleep(20);
    }
}

} // namespace KdTest
