/*
 * Gives a test a throwaway home, a matching environment and, for root on Linux, private mounts,
 * with destructors to undo them. Sandbox makes the folder tree; environment() prepares variables
 * for child processes, while enterProcess() changes the test process itself through HomeOverride.
 * Both routes take their paths from homeValue(), so parent and child agree on them. SystemFolders
 * and InvokingUser share one private mount namespace, entered at the first need and kept
 * afterwards. Setup does not throw on failure, so a test has to ask isValid() or isMounted()
 * before relying on a sandbox, user or mount.
 */
#include "kdtestsandbox.h"

#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace KdTest {

namespace {

const char *const kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
// Run as root, the installer serves the user these name; a test run through
// sudo must not reach that user's real desktop.
const char *const kInvokingUserVariables[] = {"SUDO_USER", "PKEXEC_UID"};

// The results must match configHome(), dataHome() and cacheHome() of Sandbox, which name the same
// folders. With home "/tmp/a/home", XDG_CACHE_HOME gives "/tmp/a/home/.cache", and HOME falls
// through to the folder itself.
QString homeValue(const char *variable, const QString &home)
{
    if (qstrcmp(variable, "XDG_CONFIG_HOME") == 0)
        return home + QStringLiteral("/.config");
    if (qstrcmp(variable, "XDG_DATA_HOME") == 0)
        return home + QStringLiteral("/.local/share");
    if (qstrcmp(variable, "XDG_CACHE_HOME") == 0)
        return home + QStringLiteral("/.cache");
    return home;
}

} // namespace

QString uniqueName(const QString &stem)
{
    // Id128 writes 32 hex digits without braces or dashes; keeping 12 turns "KdTest" into a name
    // of 18 characters.
    return stem + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

HomeOverride::HomeOverride(const QString &home)
{
    for (const char *variable : kHomeVariables) {
        // Saved before the write, or the destructor would put back the new value.
        m_saved.append({QByteArray(variable), qgetenv(variable)});
        qputenv(variable, QFile::encodeName(homeValue(variable, home)));
    }
    for (const char *variable : kInvokingUserVariables) {
        m_saved.append({QByteArray(variable), qgetenv(variable)});
        qunsetenv(variable);
    }
}

HomeOverride::~HomeOverride()
{
    for (const auto &saved : qAsConst(m_saved)) {
        // qgetenv() returns a null array for an unset variable but an empty one for a variable set
        // to nothing, so the two states are restored differently.
        if (saved.second.isNull())
            qunsetenv(saved.first.constData());
        else
            qputenv(saved.first.constData(), saved.second);
    }
}

QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : kHomeVariables)
        env.insert(QLatin1String(variable), homeValue(variable, home));
    for (const char *variable : kInvokingUserVariables)
        env.remove(QLatin1String(variable));
    return env;
}

#ifdef Q_OS_LINUX
namespace {

// Once per process: later mounts stay inside it.
bool enterPrivateMountNamespace()
{
    // Under a shared root mount, later mounts would spread back to the machine's namespace, so the
    // whole tree is made private first. The static keeps a failure too: later calls return false
    // without trying again.
    static const bool entered = ::unshare(CLONE_NEWNS) == 0
        && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

} // namespace

SystemFolders::SystemFolders()
{
    // m_valid stays true and m_mounted false here, so other users pass isValid() and the
    // destructor unmounts nothing.
    if (::geteuid() != 0)
        return;
    m_valid = enterPrivateMountNamespace()
        && ::mount("kdtest", QFile::encodeName(shareFolder()).constData(), "tmpfs", 0, "mode=0755") == 0;
    m_mounted = m_valid;
    if (!m_valid)
        qWarning("SystemFolders: cannot mount a private %s: %s", qPrintable(shareFolder()), strerror(errno));
}

SystemFolders::~SystemFolders()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(shareFolder()).constData(), MNT_DETACH);
}

namespace {

bool giveToInvokingUser(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), InvokingUser::kUid, InvokingUser::kUid) == 0;
}

} // namespace

InvokingUser::InvokingUser(const QString &home)
    : m_home(home)
{
    // Read before the bind mount below hides the real file. For home "/tmp/u" the added line is
    // "kdinvoker:x:4242:4242::/tmp/u:/bin/sh".
    const QByteArray passwd = readBytes(QStringLiteral("/etc/passwd"))
        + QStringLiteral("%1:x:%2:%2::%3:/bin/sh\n").arg(name()).arg(kUid).arg(home).toUtf8();
    m_passwd = home + QStringLiteral(".passwd");
    // The mount comes last in the chain, so m_mounted is true only if every earlier step worked.
    // The copy needs mode 0644 because other users must be able to look up accounts in it.
    m_mounted = enterPrivateMountNamespace() && QDir().mkpath(desktop()) && writeBytes(m_passwd, passwd)
        && ::chmod(QFile::encodeName(m_passwd).constData(), 0644) == 0
        && giveToInvokingUser(home) && giveToInvokingUser(desktop())
        && ::mount(QFile::encodeName(m_passwd).constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
}

InvokingUser::~InvokingUser()
{
    if (m_mounted)
        ::umount2("/etc/passwd", MNT_DETACH);
}
#endif

bool Sandbox::isValid() const
{
#ifdef Q_OS_LINUX
    if (!m_systemFolders.isValid())
        return false;
#endif
    return m_dir.isValid();
}

Sandbox::Sandbox()
{
    QDir().mkpath(home() + QStringLiteral("/Desktop"));
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    QDir().mkpath(base());
}

Sandbox::~Sandbox()
{
    // Runs before the members are destroyed, while the folder still exists. They then go in
    // reverse order: the private mount, the environment override, and last the temporary folder.
    killProcessesInside();
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment env = homeEnvironment(home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The runtime folder holds sockets of the real session, which a child could otherwise reach.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void Sandbox::enterProcess() const
{
    // A second override would be built before the first was destroyed, and the first would then
    // put the real values back while the sandbox is still in use.
    if (!m_entered)
        m_entered = std::make_unique<HomeOverride>(home());
}

QStringList Sandbox::logLines() const
{
    QDir logs(dataHome() + QStringLiteral("/kdsetup/logs"));
    // Sorted by file name, so the lines are in time order only as far as the names are.
    const QStringList files = logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    QStringList lines;
    for (const QString &name : files) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

#ifdef Q_OS_LINUX
bool Sandbox::handHomeToNobody() const
{
    // QTemporaryDir makes its folder accessible to the owner alone; without 0755 on it, nobody
    // could not get through to the home below.
    return ::chmod(QFile::encodeName(path()).constData(), 0755) == 0 && giveTreeToNobody(home());
}
#endif

QList<qint64> Sandbox::processesInside() const
{
    return KdTest::processesInside(path());
}

void Sandbox::killProcessesInside() const
{
    KdTest::killProcessesInside(path());
}

#ifdef Q_OS_LINUX
bool TmpfsMount::mount(const QString &dir, const QString &options)
{
    if (isMounted() || !QDir().mkpath(dir))
        return false;
    const QStringList args{QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                           QStringLiteral("kdtest"), dir};
    if (QProcess::execute(QStringLiteral("mount"), args) != 0)
        return false;
    // Set only after success, since a non-empty m_dir is what isMounted() and the destructor go
    // by.
    m_dir = dir;
    return true;
}

TmpfsMount::~TmpfsMount()
{
    // Lazily: a file the test still holds open must not keep it mounted.
    if (isMounted())
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir});
}
#endif

} // namespace KdTest
