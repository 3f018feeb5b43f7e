/*
 * Tells whether the tests run with full rights and, on Linux, lets them hand work and files to
 * nobody. The answer of isElevated() steers the rest: asUnprivileged() goes through asNobody()
 * only when it is true, and the two functions that give files to nobody report success without
 * touching anything when it is false. Otherwise they look up the ids by name and change owners
 * with lchown.
 */
#include "kdtestprivileges.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace KdTest {

bool isElevated()
{
#ifdef Q_OS_WIN
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
        && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
#else
    return ::geteuid() == 0;
#endif
}

QStringList asUnprivileged(const QString &program, const QStringList &args)
{
    const QStringList command = QStringList{program} + args;
#ifdef Q_OS_LINUX
    if (isElevated())
        return asNobody(command);
#endif
    return command;
}

#ifdef Q_OS_LINUX
namespace {

bool nobodyIds(uid_t *uid, gid_t *gid)
{
    const passwd *user = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    // Both names must exist: where the system has no group called nogroup, giving files away fails
    // and no owner changes.
    if (!user || !nogroup)
        return false;
    *uid = user->pw_uid;
    *gid = nogroup->gr_gid;
    return true;
}

bool giveTree(const QString &root, uid_t uid, gid_t gid)
{
    // The iterator does not return root itself, so it goes in by hand. The list is complete before
    // the first owner changes.
    QStringList all{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    for (const QString &entry : all) {
        // Stops at the first failure; entries already handled keep their new owner.
        if (::lchown(QFile::encodeName(entry).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

} // namespace

bool canRunAsNobody()
{
    return isElevated() && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

QStringList asNobody(const QStringList &command)
{
    // The closing "--" ends setpriv's own options, so dashes in the command stay with the command.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
        + command;
}

bool giveToNobody(const QString &path)
{
    if (!isElevated())
        return true;
    uid_t uid = 0;
    gid_t gid = 0;
    return nobodyIds(&uid, &gid) && ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

bool giveTreeToNobody(const QString &root)
{
    if (!isElevated())
        return true;
    uid_t uid = 0;
    gid_t gid = 0;
    return nobodyIds(&uid, &gid) && giveTree(root, uid, gid);
}

bool giveTreeToRoot(const QString &root)
{
    return giveTree(root, 0, 0);
}
#endif

} // namespace KdTest
