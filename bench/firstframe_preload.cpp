// Preloaded into a Qt Widgets program by kdbench_firstframe: reports the
// moment the first frame is handed to the window system.
//
// Every widget frame goes out through QBackingStore::flush(), which
// QtWidgets calls in QtGui across a library boundary, so a definition in a
// preloaded library takes the call. It writes CLOCK_MONOTONIC in
// nanoseconds to the descriptor named by KDBENCH_FRAME_FD on the first call,
// then forwards every call to Qt's own function. With KDBENCH_EXIT_AFTER_FRAME
// set, the program ends right after its first frame, so a profiler run covers
// exactly the start-up. The program itself is not changed or rebuilt.

#include <QBackingStore>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_frameFd = -1;
bool g_exitAfterFrame = false;
std::atomic<bool> g_reported{false};

// Runs when the library is loaded, before the program's main(): keeps the
// descriptor from leaking into programs the measured one starts.
__attribute__((constructor)) void takeFrameDescriptor()
{
    // Left set: under valgrind the launcher processes load this library too,
    // and the program itself must still see it.
    g_exitAfterFrame = std::getenv("KDBENCH_EXIT_AFTER_FRAME") != nullptr;
    const char *fd = std::getenv("KDBENCH_FRAME_FD");
    if (!fd)
        return;
    g_frameFd = std::atoi(fd);
    ::fcntl(g_frameFd, F_SETFD, FD_CLOEXEC);
    ::unsetenv("KDBENCH_FRAME_FD");
    ::unsetenv("LD_PRELOAD");
}

void reportFirstFrame()
{
    if (g_frameFd < 0 || g_reported.exchange(true))
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld\n",
                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (::write(g_frameFd, line, static_cast<size_t>(length)) != length)
        std::perror("kdbench_firstframe_preload: write");
    ::close(g_frameFd);
}

} // namespace

void QBackingStore::flush(const QRegion &region, QWindow *window, const QPoint &offset)
{
    using Flush = void (*)(QBackingStore *, const QRegion &, QWindow *, const QPoint &);
    static const auto real = reinterpret_cast<Flush>(
            ::dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    reportFirstFrame();
    if (real)
        real(this, region, window, offset);
    if (g_exitAfterFrame)
        ::_exit(0);
}
