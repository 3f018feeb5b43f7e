#pragma once
#include <QString>
// The running program's own executable file, known before the application
// object exists.
namespace KdSelf {
// A path that opens the file this process was started from, even when it has
// been renamed since ("/proc/self/exe" on Linux, the module's path on
// Windows). Empty when the system cannot tell.
QString executableFile();
// Ends this process at once, as a kill from outside would: nothing is
// flushed or cleaned up (SIGKILL on Linux, TerminateProcess on Windows).
[[noreturn]] void killNow();
// Stops this process until it is told to go on (SIGSTOP on Linux), so that
// a test can change the world at an exact moment; nothing on Windows.
void stopNow();
} // namespace KdSelf
