// kdbench_firstframe: starts a Qt Widgets program and prints the time from
// its start to its first painted frame, then ends it.
//
//   kdbench_firstframe <preload library> <timeout ms> <program> [arguments...]
//
// The clock starts right before fork(); the preloaded library (see
// firstframe_preload.cpp) reports the first QBackingStore::flush() through a
// pipe. Prints "first frame ms <value>" and exits 0, or exits 1 when the
// program shows nothing within the time-out or ends first.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// SIGTERM first so the program can close its log; SIGKILL if it lingers.
void endChild(pid_t child)
{
    ::kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

std::string readLine(int fd, int timeoutMs)
{
    std::string text;
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1000000LL;
    for (;;) {
        const long long left = (deadline - monotonicNs()) / 1000000LL;
        if (left <= 0)
            return std::string();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::string();
        char buffer[64];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return std::string(); // the program ended (or closed the pipe) without a frame
        text.append(buffer, static_cast<size_t>(count));
        if (text.find('\n') != std::string::npos)
            return text;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kdbench_firstframe <preload library> <timeout ms> <program> [arguments...]\n");
        return 2;
    }
    const char *preload = argv[1];
    const int timeoutMs = std::atoi(argv[2]);
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return 1;
    }
    const long long start = monotonicNs();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("KDBENCH_FRAME_FD", std::to_string(fds[1]).c_str(), 1);
        ::setenv("LD_PRELOAD", preload, 1);
        ::execv(argv[3], argv + 3);
        std::perror("execv");
        ::_exit(127);
    }
    ::close(fds[1]);
    const std::string line = readLine(fds[0], timeoutMs);
    ::close(fds[0]);
    endChild(child);
    if (line.empty()) {
        std::fprintf(stderr, "kdbench_firstframe: no frame from %s\n", argv[3]);
        return 1;
    }
    const long long frame = std::atoll(line.c_str());
    std::printf("first frame ms %.1f\n", static_cast<double>(frame - start) / 1e6);
    return 0;
}
