#include "kdtestenginehelper.h"

#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

#include "kdpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace KdTest {

namespace {

HelperRun runHelperCommand(const QStringList &command)
{
    const ProcessRun process = runProcess(command, QProcessEnvironment::systemEnvironment(), 120000);
    HelperRun run;
    // A Windows program's standard output ends its lines with "\r\n".
    run.output = QString::fromUtf8(process.out + process.err).remove(QLatin1Char('\r'));
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("LOG ")))
            run.log.append(line.mid(4));
        if (line.startsWith(QLatin1String("RESULT "))) {
            run.finished = true;
            run.ok = line.mid(7, 1) == QLatin1String("1");
            run.message = line.mid(9);
        }
    }
    return run;
}

} // namespace

QString engineHelperPath()
{
    // Beside this program rather than by its build path: under Wine a
    // drive-less path would depend on the current folder's drive.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(KD_ENGINE_HELPER_NAME);
}

HelperRun runHelper(const QStringList &args, bool unprivileged)
{
    const QString helper = engineHelperPath();
    return runHelperCommand(unprivileged ? asUnprivileged(helper, args) : QStringList{helper} + args);
}

#ifdef Q_OS_LINUX
HelperRun runHelperOnTinyFileSystem(const QString &mountPoint, int kib, const QStringList &args)
{
    // A private mount namespace: the file system is gone with the process
    // and nobody else ever sees it. Without root, a user namespace gives
    // the right to mount.
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1k kdtest \"$0\" || { echo NOMOUNT; exit 3; }; "
                                          "exec \"$@\"").arg(kib);
    QStringList command{QStringLiteral("unshare")};
    if (!isElevated())
        command.append(QStringLiteral("-r"));
    command << QStringLiteral("-m") << QStringLiteral("sh") << QStringLiteral("-c") << script << mountPoint
            << engineHelperPath();
    return runHelperCommand(command + args);
}
#endif

bool startSleepingCopy(QProcess &process, const QString &path, int seconds)
{
#ifdef Q_OS_WIN
    const QString program = engineHelperPath();
    const QStringList args{QStringLiteral("sleep"), QString::number(seconds)};
#else
    const QString program = QStringLiteral("/bin/sleep");
    const QStringList args{QString::number(seconds)};
#endif
    if (!QDir().mkpath(QFileInfo(path).path()) || !QFile::copy(program, path))
        return false;
    process.start(path, args);
    if (!process.waitForStarted())
        return false;
#ifdef Q_OS_WIN
    // Until the copy runs its own code the system may still name it otherwise.
    return process.waitForReadyRead(60000) && process.readLine().startsWith("ready");
#else
    return true;
#endif
}

QString nativePath(const QString &path)
{
    return KdPath::toSeparators(path, KdPath::nativeSeparator());
}

} // namespace KdTest
