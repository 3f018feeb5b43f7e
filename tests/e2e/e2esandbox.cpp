/*
 * Lays out a throwaway home below one temporary folder and steers programs into it through HOME
 * and the XDG variables, either for a child (environment()) or for the test process itself
 * (enterProcess()). Leftover processes are found by scanning /proc for executables below that
 * folder, then killed.
 */
#include "e2esandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

E2eSandbox::E2eSandbox()
{
    QDir().mkpath(home() + QStringLiteral("/Desktop"));
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(home() + QStringLiteral("/.cache"));
    QDir().mkpath(base());
}

E2eSandbox::~E2eSandbox()
{
    // This body runs before m_dir is destroyed, so the folder still exists while its processes are
    // looked up.
    killProcessesInside();
}

QProcessEnvironment E2eSandbox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void E2eSandbox::enterProcess() const
{
    // Changes the whole test process and is not undone here; children started later inherit it.
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home() + QStringLiteral("/.cache")));
}

bool E2eSandbox::handHomeToNobody() const
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    // QTemporaryDir makes its folder accessible to the owner alone, so another user could not even
    // reach home(). base() keeps its owner.
    if (::chmod(QFile::encodeName(path()).constData(), 0755) != 0)
        return false;
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The iterator yields only what lies below home(), so home() itself is added first.
    QStringList all{home()};
    while (it.hasNext())
        all << it.next();
    for (const QString &entry : all) {
        if (::chown(QFile::encodeName(entry).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return false;
    }
    return true;
}

QStringList E2eSandbox::logLines() const
{
    QDir logs(dataHome() + QStringLiteral("/kdsetup/logs"));
    // Name order is age order only while the log names sort by time.
    const QStringList files = logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    QStringList lines;
    for (const QString &name : files) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

QList<qint64> E2eSandbox::processesInside() const
{
    QList<qint64> pids;
    // The exe links hold resolved paths, hence the canonical form. The final slash keeps /tmp/ab
    // from matching /tmp/a.
    const QString prefix = QDir(path()).canonicalPath() + QLatin1Char('/');
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe.startsWith(prefix))
            pids << pid;
    }
    return pids;
}

void E2eSandbox::killProcessesInside() const
{
    // SIGKILL takes effect with a delay and new processes may appear meanwhile, so it scans again,
    // for about a second at most (50 rounds of 20 ms).
    for (int round = 0; round < 50; ++round) {
        const QList<qint64> pids = processesInside();
        if (pids.isEmpty())
            return;
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        QThread::msleep(20);
    }
}

namespace E2e {

QString installerPath()
{
    // The macro is joined to the path at compile time, so it must be a string literal.
    return QStringLiteral(KD_TEST_BINARY_DIR "/app/kdsetup");
}

QString payloadZipPath()
{
    return QStringLiteral(KD_TEST_BINARY_DIR "/resources/package.zip");
}

QString configPath()
{
    return QStringLiteral(KD_INSTALLER_CONFIG);
}

bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may contain some itself, so the last one counts:
    // in "42 (a) b) S" it is at 8 and the state at 10. A zombie (Z) has ended but is not yet
    // reaped, and counts as not running.
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

} // namespace E2e
