#include "kdself.h"

QString KdSelf::executableFile()
{
    // The kernel's link to the running image: it opens the right file even
    // after the executable was renamed or replaced on disk.
    return QStringLiteral("/proc/self/exe");
}
