/*
 * Runs the current test program again as a child process with "--helper" in front of its
 * arguments, and collects how the child ended. startSelf() builds the command line and runSelf()
 * waits for its result; the child has to test isHelperCall() before anything else, or it would run
 * the tests again. The other functions ask the system directly about rights and symbolic links.
 */
#include "kdtesthelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace KdTestHelper {

bool isRoot()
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

bool isHelperCall(int argc, char **argv)
{
    return argc > 1 && qstrcmp(argv[1], "--helper") == 0;
}

void startSelf(QProcess &process, const QStringList &arguments, bool asNobody)
{
    QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--helper")};
    command += arguments;
    if (asNobody) {
        // setpriv switches user and then replaces itself with the rest of the list, so the exit
        // status seen is the helper's. Clearing the groups drops the supplementary groups
        // inherited from root.
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")}
            + command;
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // start() takes the list by reference, so it sees the list after takeFirst() has removed the
    // program, whichever argument is evaluated first.
    process.start(command.takeFirst(), command);
}

Result runSelf(const QStringList &arguments, bool asNobody)
{
    QProcess process;
    startSelf(process, arguments, asNobody);
    Result result;
    result.started = process.waitForStarted(-1);
    // The other fields keep their defaults here, so exitCode is -1 and crashed is false.
    if (!result.started)
        return result;
    process.waitForFinished(-1);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

bool makeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    const QString nativeLink = QDir::toNativeSeparators(link);
    const DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Windows fixes the kind of a link when it is made, so a folder must already exist to be
    // linked as one; a missing target gets a file link.
    const DWORD kind = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(nativeLink.utf16()),
                             reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                             kind | allowUnprivileged))
        return false;
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(nativeLink.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, link);
#endif
}

bool isSymbolicLink(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(native.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFileInfo(path).isSymLink();
#endif
}

} // namespace KdTestHelper
