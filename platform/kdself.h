#pragma once
#include <QList>
#include <QString>
#include <QStringList>
// The running program's own executable file, known before the application
// object exists.
namespace KdSelf {
// A path that opens the file this process was started from, even when it has
// been renamed since ("/proc/self/exe" on Linux, the module's path on
// Windows). Empty when the system cannot tell.
QString executableFile();
// Makes the running program's own file `file` removable with its folder.
// Windows keeps a running program's file from being deleted, but lets it be
// renamed on its volume: it is moved into the temporary folder (*movedTo) and
// removed there at the next restart where the rights allow; false, with
// *error, when it cannot be moved (the temporary folder on another volume).
// Linux removes a running program's file like any other: nothing to do,
// *movedTo stays empty.
bool moveAsideWhileRunning(const QString &file, QString *movedTo, QString *error = nullptr);
// Whether a program must leave its folder before the folder and its own
// file can be removed: on Windows (and under Wine, which does not let a
// running program's file be moved either) true, on Linux false.
bool mustLeaveOwnFolderToRemoveIt();
// A copy of the running program, started.
struct TemporaryCopy
{
    qint64 pid = 0;
    QString folder;  // the folder it runs in, its own
};
// Copies the running program into a new folder below the temporary folder
// and starts the copy with `arguments`, detached, in that folder; the copy
// and its folder are removed at the next restart where the rights allow.
// False, with *error, when it cannot be copied or started.
bool startTemporaryCopy(const QStringList &arguments, TemporaryCopy *started, QString *error = nullptr);
// Ends this process at once, as a kill from outside would: nothing is
// flushed or cleaned up (SIGKILL on Linux, TerminateProcess on Windows).
[[noreturn]] void killNow();
// Stops this process until it is told to go on (SIGSTOP on Linux), so that
// a test can change the world at an exact moment; nothing on Windows.
void stopNow();

// One argument of this process's command line.
struct Argument
{
    QString text;
    // False when the system handed bytes that do not decode to a text that
    // encodes back to them (Linux: invalid in the locale's encoding); text is
    // then empty, so such an argument never names another folder.
    bool decoded = true;
};
// The command line's arguments after the program's name. Windows: read from
// the wide command line (CommandLineToArgvW), so a name in any script
// arrives whole whatever the ANSI code page; `argv` is not used. Linux:
// `argv`, decoded in the locale's encoding.
QList<Argument> arguments(int argc, char *argv[]);
// Tells the person who started the program why it stops before it has a
// window, besides standard error (which the caller writes). Windows: a
// message box, since a program with a window has no console there. Linux:
// nothing more; standard error reaches the terminal or the desktop's log.
void showStartFailure(const QString &title, const QString &text);
} // namespace KdSelf
