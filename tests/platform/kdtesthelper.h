#pragma once

#include <QByteArray>
#include <QStringList>

class QProcess;

// The platform tests need real second processes: another writer of the
// registry, a process that crashes mid-write, an unprivileged user. Each test
// program answers its own "--helper" command line for that.
namespace KdTestHelper {

struct Result {
    bool started = false;
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray output;      // standard output
};

// Full rights: root on Linux, an elevated administrator on Windows.
bool isRoot();

// True when the command line starts with "--helper": main() then runs the helper.
bool isHelperCall(int argc, char **argv);

// Runs this test program with "--helper" and `arguments`, as the current
// user or (only on Linux, and only as root) as nobody:nogroup.
Result runSelf(const QStringList &arguments, bool asNobody = false);

// Starts the same helper without waiting for it.
void startSelf(QProcess &process, const QStringList &arguments, bool asNobody = false);

// Makes `link` a symbolic link to `target` as the system knows them (on
// Windows an NTFS symbolic link, not a .lnk shortcut). False when this system
// cannot make one: Wine 8 reports success without making any.
bool makeSymbolicLink(const QString &target, const QString &link);

// True when `path` itself is a symbolic link (on Windows a reparse point; a
// .lnk shortcut, which Qt 5 calls a link there, is not one).
bool isSymbolicLink(const QString &path);

} // namespace KdTestHelper
