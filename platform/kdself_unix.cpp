#include "kdself.h"

#include <csignal>
#include <unistd.h>

QString KdSelf::executableFile()
{
    // The kernel's link to the running image: it opens the right file even
    // after the executable was renamed or replaced on disk.
    return QStringLiteral("/proc/self/exe");
}

void KdSelf::killNow()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

void KdSelf::stopNow()
{
    ::raise(SIGSTOP);
}
