#pragma once

// The engine helper program (kdengine_test_helper): one engine operation in
// a process of its own, as another user or with resource limits, and copies
// of a program that stand for a running application.

#include <QString>
#include <QStringList>

class QProcess;

namespace KdTest {

// The helper beside this test program.
QString engineHelperPath();

// Outcome of one run of the engine helper program.
struct HelperRun
{
    bool finished = false;  // the helper ran and printed a result
    bool ok = false;
    QString message;
    QStringList log;
    QString output;         // everything it printed, for failure messages
};

// Runs the helper with args, as nobody when unprivileged is set (see asUnprivileged()).
HelperRun runHelper(const QStringList &args, bool unprivileged);

#ifdef Q_OS_LINUX
// Runs the helper with args in a mount namespace of its own, where a file
// system of `kib` KiB is mounted on the existing folder `mountPoint`.
// The output holds "NOMOUNT" when the system does not allow that.
HelperRun runHelperOnTinyFileSystem(const QString &mountPoint, int kib, const QStringList &args);
#endif

// Starts a copy of a program that sleeps for `seconds` at `path` (made with
// its folders): /bin/sleep on Linux, the engine helper on Windows, where the
// copy says when it runs. False when it could not be copied or started.
bool startSleepingCopy(QProcess &process, const QString &path, int seconds);

// The path with every '/' turned into the separator the engine builds paths
// with on this system, as the engine writes the paths it builds.
QString nativePath(const QString &path);

} // namespace KdTest
