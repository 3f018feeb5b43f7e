#pragma once
#include <QString>
// The running program's own executable file, known before the application
// object exists.
namespace KdSelf {
// A path that opens the file this process was started from, even when it has
// been renamed since ("/proc/self/exe" on Linux, the module's path on
// Windows). Empty when the system cannot tell.
QString executableFile();
} // namespace KdSelf
