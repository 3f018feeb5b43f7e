/*
 * Finds, checks and kills processes through the Windows API, and runs the window that stands for
 * an application's. processesInside() walks a snapshot of the process list and compares the path
 * of each program with the folder. runHelperWindow() picks one of two window procedures, which
 * decides whether a request to close ends its message loop.
 */
#include "kdtestprocesses.h"

#include <QDir>

#include <cstdio>

#include <windows.h>
#include <tlhelp32.h>

namespace KdTest {

namespace {

// Walks the process list, handing each entry to `visit`.
template<typename Visit>
void forEachProcess(Visit visit)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        visit(entry);
    CloseHandle(snapshot);
}

// Gives the path with forward slashes, as processesInside() compares it. A process that cannot be
// opened gives an empty string, which matches no folder.
QString imagePath(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return QString();
    wchar_t buffer[32768];
    // Goes in as the room in characters and comes back as the length of the path.
    DWORD size = DWORD(sizeof(buffer) / sizeof(buffer[0]));
    const bool ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    return ok ? QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(size))) : QString();
}

LRESULT CALLBACK listeningWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // DefWindowProcW answers WM_CLOSE by destroying the window, which leads here; the quit message
    // then carries kHelperWindowClosed to the loop as the exit code.
    if (message == WM_DESTROY) {
        PostQuitMessage(kHelperWindowClosed);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK deafWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Swallowing the message keeps DefWindowProcW from destroying the window, so a request to
    // close leaves the loop running.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int runHelperWindow(bool closesOnRequest)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = closesOnRequest ? listeningWindowProcedure : deafWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = closesOnRequest ? L"KdTestListeningHelper" : L"KdTestDeafHelper";
    const HWND window = RegisterClassW(&windowClass)
        ? CreateWindowExW(0, windowClass.lpszClassName, L"helper", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                          nullptr, windowClass.hInstance, nullptr)
        : nullptr;
    std::printf(window ? "ready\n" : "no window\n");
    std::fflush(stdout);
    if (!window)
        return 1;
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return int(message.wParam);
}

QList<qint64> processesInside(const QString &folder)
{
    const QString prefix = QDir::fromNativeSeparators(folder) + QLatin1Char('/');
    QList<qint64> pids;
    forEachProcess([&](const PROCESSENTRY32W &entry) {
        if (entry.th32ProcessID == GetCurrentProcessId())
            return;
        if (imagePath(entry.th32ProcessID).startsWith(prefix, Qt::CaseInsensitive))
            pids.append(entry.th32ProcessID);
    });
    return pids;
}

bool isRunning(qint64 pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    // A process can still be opened after its end while someone holds a handle to it. Its handle
    // is signalled once it has ended, so a timeout with no wait means it runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void killProcess(qint64 pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return;
    TerminateProcess(process, 1);
    // TerminateProcess returns before the process is gone, hence the wait of up to five seconds.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

} // namespace KdTest
