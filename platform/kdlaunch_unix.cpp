#include "kdlaunch.h"

#include "kderror.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Who the started program runs as: the installer's own identity, or the
// invoking user's when the installer runs as root for someone.
struct Identity
{
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QVector<gid_t> groups;
    QByteArray name;
    QByteArray home;
    QByteArray shell;
};

// The user sudo or pkexec ran the installer for; false when there is none
// (not root, a root login) or its account cannot be found.
bool invokingUser(Identity *identity)
{
    if (::geteuid() != 0)
        return false;
    QByteArray text = qgetenv("PKEXEC_UID");
    if (text.isEmpty())
        text = qgetenv("SUDO_UID");
    bool ok = false;
    const qulonglong uid = text.toULongLong(&ok);
    if (!ok || uid == 0 || uid > 0xfffffffeULL)
        return false;
    struct passwd entry;
    struct passwd *found = nullptr;
    QByteArray buffer(16384, '\0');
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found)
        return false;
    identity->change = true;
    identity->uid = entry.pw_uid;
    identity->gid = entry.pw_gid;
    identity->name = entry.pw_name;
    identity->home = entry.pw_dir;
    identity->shell = entry.pw_shell;
    int count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
        identity->groups.resize(count);
        int got = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, identity->groups.data(), &got) >= 0) {
            identity->groups.resize(got);
            return true;
        }
        count = qMax(got, count * 4);
    }
    identity->groups = {entry.pw_gid};
    return true;
}

bool dropped(const char *name)
{
    static const char *const kDropped[] = {"SUDO_", "PKEXEC_UID=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                           "XDG_CACHE_HOME=", "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=",
                                           "HOME=", "USER=", "LOGNAME=", "SHELL=", "MAIL="};
    for (const char *prefix : kDropped) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

// The environment of a program started for the invoking user: the
// installer's, without what names root's own folders or the sudo session,
// with the user's home, names and runtime folder.
QVector<QByteArray> environmentFor(const Identity &identity)
{
    QVector<QByteArray> env;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (!identity.change || !dropped(*entry))
            env.append(QByteArray(*entry));
    }
    if (!identity.change)
        return env;
    env.append("HOME=" + identity.home);
    env.append("USER=" + identity.name);
    env.append("LOGNAME=" + identity.name);
    env.append("SHELL=" + identity.shell);
    const QByteArray runtime = "/run/user/" + QByteArray::number(identity.uid);
    struct stat info;
    if (::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == identity.uid)
        env.append("XDG_RUNTIME_DIR=" + runtime);
    return env;
}

QVector<char *> pointersTo(QVector<QByteArray> &strings)
{
    QVector<char *> pointers;
    for (QByteArray &s : strings)
        pointers.append(s.data());
    pointers.append(nullptr);
    return pointers;
}

// What the grandchild reports through the pipe when a step fails.
struct ChildFailure
{
    int step;
    int error;
};

enum Step { StepIdentity = 1, StepDirectory, StepExec };

[[noreturn]] void childFails(int pipeFd, Step step)
{
    const ChildFailure failure{step, errno};
    ssize_t ignored = ::write(pipeFd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

void closeRange(unsigned first, unsigned last)
{
    if (first > last)
        return;
    if (::close_range(first, last, 0) == 0)
        return;
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd)
        ::close(int(fd));
}

// Every descriptor but the standard three and the report pipe.
void closeAllBut(int pipeFd)
{
    if (pipeFd < 3) {
        closeRange(3, ~0U);
        return;
    }
    closeRange(3, unsigned(pipeFd) - 1);
    closeRange(unsigned(pipeFd) + 1, ~0U);
}

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(int pipeFd, const Identity &identity, const char *directory, char *const argv[],
                                char *const envp[])
{
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        ::signal(sig, SIG_DFL);
    // Nothing the installer holds (its run lock above all) may live on in the program.
    closeAllBut(pipeFd);
    if (identity.change) {
        if (::setgroups(size_t(identity.groups.size()), identity.groups.constData()) != 0
            || ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0)
            childFails(pipeFd, StepIdentity);
        // Root must be gone for good, not only set aside.
        if (::setuid(0) == 0 || ::getuid() != identity.uid || ::geteuid() != identity.uid) {
            errno = EPERM;
            childFails(pipeFd, StepIdentity);
        }
    }
    if (directory && *directory && ::chdir(directory) != 0)
        childFails(pipeFd, StepDirectory);
    ::execve(argv[0], argv, envp);
    childFails(pipeFd, StepExec);
}

QString stepText(int step)
{
    switch (step) {
    case StepIdentity:
        return QStringLiteral("cannot take the user's identity");
    case StepDirectory:
        return QStringLiteral("cannot enter the working folder");
    default:
        return QStringLiteral("cannot be run");
    }
}

bool spawn(const QString &program, const QStringList &arguments, const QString &workingDir,
           const Identity &identity, QString *error)
{
    QVector<QByteArray> args{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        args.append(QFile::encodeName(argument));
    QVector<QByteArray> env = environmentFor(identity);
    QVector<char *> argv = pointersTo(args);
    QVector<char *> envp = pointersTo(env);
    const QByteArray directory = QFile::encodeName(workingDir);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return KdError::fail(error, QStringLiteral("%1: %2").arg(program, KdError::systemText(errno)));
    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return KdError::fail(error, QStringLiteral("%1: %2").arg(program, KdError::systemText(code)));
    }
    if (child == 0) {
        // The intermediate child leaves at once, so the program is nobody's
        // child here and never becomes a zombie of the installer.
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            childFails(fds[1], StepExec);
        if (grandchild > 0)
            ::_exit(0);
        becomeProgram(fds[1], identity, directory.constData(), argv.constData(), envp.constData());
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildFailure failure{0, 0};
    ssize_t got;
    do {
        got = ::read(fds[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == 0)
        return true; // exec closed the pipe
    if (got != ssize_t(sizeof failure))
        return KdError::fail(error, QStringLiteral("%1: cannot be started").arg(program));
    return KdError::fail(error, QStringLiteral("%1: %2: %3")
                                    .arg(program, stepText(failure.step), KdError::systemText(failure.error)));
}

} // namespace

bool KdLaunch::startAsDesktopUser(const QString &program, const QStringList &arguments, const QString &workingDir,
                                  Start *start, QString *error)
{
    Identity identity;
    Start how;
    if (::geteuid() == 0) {
        if (invokingUser(&identity))
            how.route = Route::DesktopUser;
        else {
            how.route = Route::Fallback;
            how.fallbackReason = QStringLiteral("no invoking user (SUDO_UID or PKEXEC_UID) with an account");
        }
    }
    if (start)
        *start = how;
    return spawn(program, arguments, workingDir, identity, error);
}
