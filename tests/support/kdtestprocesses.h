#pragma once

// Real second processes for the tests: a program run to its end, the test
// program itself run again as a helper, and the processes a test started
// from a folder of its own.

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>

class QProcess;

namespace KdTest {

struct ProcessRun
{
    bool started = false;
    bool crashed = false;  // ended by a signal (or killed after the time allowed)
    int exitCode = -1;     // -1: did not start, crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs the command to its end (or until timeoutMs, -1 for no limit) and
// keeps what it said on each channel.
ProcessRun runProcess(const QStringList &command,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 60000);

// A test program that needs a second process of its own code answers a
// command line starting with "--helper" (main() asks isHelperCall()).
bool isHelperCall(int argc, char **argv);
// Runs this test program with "--helper" and `arguments` to its end, as the
// current user or (Linux, as root) as nobody; its standard error goes to ours.
ProcessRun runSelf(const QStringList &arguments, bool asNobody = false);
// Starts the same helper without waiting for it.
void startSelf(QProcess &process, const QStringList &arguments, bool asNobody = false);

// What a helper standing for a running application does: prints "ready"
// once it runs, then sleeps for `seconds`. Returns the exit code.
int sleepAsHelper(unsigned long seconds);

#ifdef Q_OS_WIN
// The exit code of a helper window that closed when asked to.
constexpr int kHelperWindowClosed = 3;
// A top-level window standing for an application's: prints "ready" once it
// exists ("no window" and 1 when this system cannot make one), then runs
// until the window closes. One that does not close on request carries on
// as an application with unsaved work hanging in a dialog would.
int runHelperWindow(bool closesOnRequest);
#endif

// Running processes (other than this one) whose executable lies inside the
// folder; on Windows compared ignoring case.
QList<qint64> processesInside(const QString &folder);
// Kills every process inside the folder, until none is left.
void killProcessesInside(const QString &folder);
bool isRunning(qint64 pid);
// Ends the process at once and waits briefly until it is gone.
void killProcess(qint64 pid);

} // namespace KdTest
