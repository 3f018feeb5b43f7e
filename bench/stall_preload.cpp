// Preloaded into the installer by bench/stall.sh: measures how long the GUI
// thread stays away from its event loop during a whole run.
//
// When the application object is made, a precise 1 ms timer starts on the
// GUI thread; the gap between two of its timeouts is the time the thread
// spent elsewhere (a slow step, a long paint). Nested event loops fire it
// too, as they do every other event. The first gap (from the application
// object to the loop's first turn: building and showing the window) is the
// start-up and is reported apart. When the application is about to quit the
// longest later gap, when it ended (ms since the start), how many later gaps
// passed 100 ms, the start-up gap and the whole run go to the file named by
// KDBENCH_STALL_OUT:
//   "longest_ms <ms> at_ms <ms> over_100ms <count> startup_ms <ms> run_ms <ms>"
// The program itself is not changed or rebuilt.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdlib>

namespace {

struct Watch
{
    QElapsedTimer clock;
    qint64 lastNs = 0;
    qint64 longestNs = 0;
    qint64 longestAtNs = 0;
    qint64 startupNs = -1;
    int over100 = 0;
};

Watch *g_watch = nullptr;

void tick()
{
    const qint64 now = g_watch->clock.nsecsElapsed();
    const qint64 gap = now - g_watch->lastNs;
    g_watch->lastNs = now;
    if (g_watch->startupNs < 0) {
        g_watch->startupNs = gap;
        return;
    }
    if (gap > g_watch->longestNs) {
        g_watch->longestNs = gap;
        g_watch->longestAtNs = now;
    }
    if (gap > 100 * 1000000LL)
        ++g_watch->over100;
}

void report()
{
    const char *out = std::getenv("KDBENCH_STALL_OUT");
    if (!out || !g_watch)
        return;
    QFile file(QString::fromLocal8Bit(out));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QStringLiteral("longest_ms %1 at_ms %2 over_100ms %3 startup_ms %4 run_ms %5\n")
                   .arg(g_watch->longestNs / 1e6, 0, 'f', 1)
                   .arg(g_watch->longestAtNs / 1e6, 0, 'f', 0)
                   .arg(g_watch->over100)
                   .arg(g_watch->startupNs / 1e6, 0, 'f', 1)
                   .arg(g_watch->clock.nsecsElapsed() / 1e6, 0, 'f', 0)
                   .toUtf8());
}

void startWatching()
{
    QCoreApplication *application = QCoreApplication::instance();
    g_watch = new Watch;
    g_watch->clock.start();
    auto *timer = new QTimer(application);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, &tick);
    timer->start();
    QObject::connect(application, &QCoreApplication::aboutToQuit, &report);
}

} // namespace

// Runs when the application object is constructed.
Q_COREAPP_STARTUP_FUNCTION(startWatching)
