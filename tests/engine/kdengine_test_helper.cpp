// Runs one engine operation in its own process, so that a test can run it
// under another user or with resource limits. Prints every logged line as
// "LOG <text>" and the outcome as "RESULT <0|1> <message>".
//
// Copies of it also stand for a running application: "sleep" prints "ready"
// and sleeps; on Windows "deaf" keeps a window that ignores requests to close.
#include "kdextractitem.h"
#include "kdextractzip_p.h"
#include "kdremovedir.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

void printLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::printf("LOG %s\n", message.toUtf8().constData());
    std::fflush(stdout);
}

void printResult(bool ok, const QString &message)
{
    std::printf("RESULT %d %s\n", ok ? 1 : 0, message.toUtf8().constData());
    std::fflush(stdout);
}

void printReady()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

#ifdef Q_OS_UNIX
// Caps the size of any file this process writes: a write past the cap fails
// the way it does on a full disk.
bool limitFileSize(qulonglong bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

int extract(const QStringList &args)
{
#ifdef Q_OS_UNIX
    if (args.size() > 2 && !limitFileSize(args.at(2).toULongLong()))
        return 2;
#else
    if (args.size() > 2)
        return 2;  // Windows has no per-process file-size cap
#endif
    KdExtractItem item;
    item.setAutoDelete(false);
    bool ok = false;
    QString message;
    QObject::connect(&item, &KdExtractItem::sigFinished, [&](bool success, const QString &error) {
        ok = success;
        message = error;
    });
    item.setZipFile(args.at(0));
    item.setOutPath(args.at(1));
    item.run();
    printResult(ok, message);
    return 0;
}

int remove(const QStringList &args)
{
    printResult(KdRemoveDir::removeDir(args.at(0)), QString());
    return 0;
}

int kill(const QStringList &args)
{
    KdExtractZipPrivate controllerState(QString(), args.at(0));
    controllerState.killProcess();
    printResult(true, QString());
    return 0;
}

int sleep(const QStringList &args)
{
    printReady();
    QThread::sleep(args.at(0).toULong());
    return 0;
}

#ifdef Q_OS_WIN
LRESULT CALLBACK deafWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Asked to close, it carries on as an application with unsaved work
    // that hangs in a dialog would.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window that never closes on request; prints "ready" once it
// exists, or "no window" when this system cannot make one.
int deaf()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = deafWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KdEngineDeafHelper";
    const HWND window = RegisterClassW(&windowClass)
        ? CreateWindowExW(0, windowClass.lpszClassName, L"deaf", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                          nullptr, windowClass.hInstance, nullptr)
        : nullptr;
    if (!window) {
        std::printf("no window\n");
        std::fflush(stdout);
        return 1;
    }
    printReady();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(printLine);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();
    if (mode == QLatin1String("extract") && args.size() >= 2)
        return extract(args);
    if (mode == QLatin1String("remove") && args.size() == 1)
        return remove(args);
    if (mode == QLatin1String("kill") && args.size() == 1)
        return kill(args);
    if (mode == QLatin1String("sleep") && args.size() == 1)
        return sleep(args);
#ifdef Q_OS_WIN
    if (mode == QLatin1String("deaf") && args.isEmpty())
        return deaf();
#endif
    return 2;
}
