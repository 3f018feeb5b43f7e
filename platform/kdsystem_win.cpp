#include "kdsystem.h"
#include "kdsystem_p.h"

#include "kderror.h"
#include "kdpath.h"
#include "kdwin_p.h"

#include <QDebug>
#include <QDir>

#include <shlobj.h>
#include <tlhelp32.h>

#include <limits>
#include <vector>

namespace KdSystem {

namespace {

using KdWin::Handle;
using KdWin::nativePath;
using KdWin::wide;

// --- processes --------------------------------------------------------------

struct ProcessEntry
{
    DWORD pid;
    QString exeFile;
};

QList<ProcessEntry> processSnapshot()
{
    QList<ProcessEntry> entries;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return entries;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        entries.append({entry.th32ProcessID, QString::fromWCharArray(entry.szExeFile)});
    return entries;
}

// The executable's full path in Qt's form, or empty when it cannot be read.
QString executablePath(HANDLE process)
{
    std::vector<wchar_t> buffer(32768);
    DWORD size = DWORD(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(size)));
}

// The user a process runs as, as the bytes of its security identifier;
// empty when it cannot be read.
QByteArray processUser(HANDLE process)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return QByteArray();
    const Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return QByteArray();
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return QByteArray();
    return QByteArray(static_cast<const char *>(sid), int(GetLengthSid(sid)));
}

// Ids beyond a DWORD would wrap onto another process.
bool isSingleOtherProcess(qint64 pid)
{
    return pid > 0 && pid <= qint64(MAXDWORD) && DWORD(pid) != GetCurrentProcessId();
}

// Opens the process for ending it; an empty handle with *gone set when no
// such process exists any more.
HANDLE openForEnding(DWORD pid, bool *gone)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    *gone = !process && GetLastError() == ERROR_INVALID_PARAMETER;
    return process;
}

bool endedWithin(HANDLE process, int timeoutMs)
{
    return WaitForSingleObject(process, DWORD(qMax(0, timeoutMs))) == WAIT_OBJECT_0;
}

bool terminatedWithin(HANDLE process, int timeoutMs)
{
    // A process already on its way out refuses TerminateProcess; its handle
    // still tells when it is gone.
    if (!TerminateProcess(process, 0) && !endedWithin(process, 0))
        return false;
    return endedWithin(process, timeoutMs);
}

struct CloseRequest
{
    DWORD pid;
    int windows;
};

BOOL CALLBACK postCloseTo(HWND window, LPARAM parameter)
{
    auto *request = reinterpret_cast<CloseRequest *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == request->pid && PostMessageW(window, WM_CLOSE, 0, 0))
        ++request->windows;
    return TRUE;
}

// Asks the process to close its top-level windows, as a user closing them
// would; false when it has none that took the request.
bool askToClose(DWORD pid)
{
    CloseRequest request{pid, 0};
    EnumWindows(postCloseTo, reinterpret_cast<LPARAM>(&request));
    return request.windows > 0;
}

} // namespace

namespace Detail {

// Windows has no process-wide creation mask for the files Qt writes: the
// folder's inherited access rules decide who may read them.
quint32 creationMask()
{
    return 0;
}

qint64 bytesAvailableTo(const QString &folder)
{
    // A UNC root needs its trailing separator; any folder accepts one.
    const QString directory = KdPath::withTrailingSeparator(nativePath(folder), QLatin1Char('\\'));
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(wide(directory), &available, nullptr, nullptr))
        return -1;
    return qint64(qMin<quint64>(available.QuadPart, quint64(std::numeric_limits<qint64>::max())));
}

// "C:/..." or "//server/share/...".
bool isFullyQualified(const QString &path)
{
    const QString text = QDir::fromNativeSeparators(path);
    return text.startsWith(QLatin1String("//"))
        || (text.size() >= 3 && text.at(0).isLetter() && text.at(1) == QLatin1Char(':')
            && text.at(2) == QLatin1Char('/'));
}

} // namespace Detail

QString programFilesFolder()
{
    // The installer is a 32-bit program: a 64-bit build of it looks where
    // the 32-bit one would.
#ifdef _WIN64
    const int folder = CSIDL_PROGRAM_FILESX86;
#else
    const int folder = CSIDL_PROGRAM_FILES;
#endif
    wchar_t buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, folder, FALSE))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer));
}

// Names are compared whole, however long: nothing is cut to a buffer.
QList<qint64> processesNamed(const QString &fileName)
{
    QList<qint64> found;
    if (fileName.isEmpty())
        return found;
    const DWORD self = GetCurrentProcessId();
    for (const ProcessEntry &entry : processSnapshot()) {
        if (entry.pid != self && entry.exeFile.compare(fileName, Qt::CaseInsensitive) == 0)
            found.append(qint64(entry.pid));
    }
    return found;
}

QList<StoppableProcess> processesToStop(const QString &fileName, const QString &productFolder)
{
    QList<StoppableProcess> found;
    const bool elevated = KdWin::isElevated();
    const QString product = QFileInfo(productFolder).isDir()
        ? KdPath::resolved(QFileInfo(productFolder).absoluteFilePath()) : QString();
    if (elevated && product.isEmpty())
        return found;  // no product folder: nothing is known to be ours
    const QByteArray self = processUser(GetCurrentProcess());
    // Elevated, every program of the product holds its files, whatever it is
    // called; a user stops only the main program's own copies.
    QList<qint64> candidates;
    if (elevated) {
        const DWORD selfPid = GetCurrentProcessId();
        for (const ProcessEntry &entry : processSnapshot()) {
            if (entry.pid != selfPid && entry.pid != 0)
                candidates.append(qint64(entry.pid));
        }
    } else {
        candidates = processesNamed(fileName);
    }
    for (const qint64 pid : qAsConst(candidates)) {
        const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)));
        if (!process)
            continue;  // gone, or not ours to look at
        StoppableProcess candidate{pid, executablePath(process.get())};
        const bool ours = elevated
            ? !candidate.executable.isEmpty()
                && KdPath::isSameOrInside(KdPath::resolved(candidate.executable), product, QLatin1Char('\\'))
            : !self.isEmpty() && processUser(process.get()) == self;
        if (ours)
            found.append(candidate);
    }
    return found;
}

bool stopAndWait(qint64 pid, int graceMs, int timeoutMs)
{
    if (!isSingleOtherProcess(pid)) {
        qDebug() << Q_FUNC_INFO << "refusing to stop pid" << pid;
        return false;
    }
    bool gone = false;
    const Handle process(openForEnding(DWORD(pid), &gone));
    if (!process)
        return gone;
    // A program told to close may save its work; one without windows, or one
    // that does not close in time, is terminated.
    if (askToClose(DWORD(pid)) && endedWithin(process.get(), graceMs))
        return true;
    return terminatedWithin(process.get(), timeoutMs);
}

bool terminateAndWait(qint64 pid, int timeoutMs)
{
    if (!isSingleOtherProcess(pid)) {
        qDebug() << Q_FUNC_INFO << "refusing to kill pid" << pid;
        return false;
    }
    bool gone = false;
    const Handle process(openForEnding(DWORD(pid), &gone));
    return process ? terminatedWithin(process.get(), timeoutMs) : gone;
}

bool makeDirectoryNormal(const QString &path, QString *error)
{
    const QString native = nativePath(path);
    DWORD code = ERROR_SUCCESS;
    const DWORD attributes = GetFileAttributesW(wide(native));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        code = GetLastError();
    else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ERROR_DIRECTORY;
    else if (!SetFileAttributesW(wide(native), FILE_ATTRIBUTE_NORMAL))
        code = GetLastError();
    if (code == ERROR_SUCCESS)
        return true;
    return KdError::fail(error, QStringLiteral("cannot make the folder %1 writable: %2")
                                    .arg(path, KdError::systemText(int(code))));
}

} // namespace KdSystem
