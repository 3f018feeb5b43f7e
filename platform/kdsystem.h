#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

// Folders, disks, processes and file modes: the few operating-system services
// the installer needs, answered the way the installer expects of Windows.
namespace KdSystem {

// Where products are installed by default, with '/' separators. Windows: the
// Program Files folder a 32-bit program gets ("Program Files (x86)" on a
// 64-bit system), whichever way the installer was built. Linux: /opt for
// root, otherwise the user's GenericDataLocation.
QString programFilesFolder();

// The current user's desktop and start-menu programs folders.
QString desktopFolder();
QString programsFolder();

// Free bytes the current user may write on the volume holding the path (or
// its nearest existing ancestor folder): on Linux blocks reserved for root do
// not count, on Windows quotas do. A path that is not fully qualified
// (relative; on Windows also "\x" or "C:x"), an empty one, or a failed query
// reads as 0.
qulonglong freeSpace(const QString &path);

// Running processes whose executable file name equals `fileName` ignoring
// case; never the calling process itself. The whole name is compared, however
// long. An empty name matches nothing.
QList<qint64> processesNamed(const QString &fileName);

// A process the installer may stop, with its executable's full path.
struct StoppableProcess
{
    qint64 pid = 0;
    QString executable;
};

// The processes an installation into productFolder may stop. Run with full
// rights (root; on Windows an elevated administrator): every process whose
// executable lies inside productFolder (both resolved), whatever it is called
// and whoever runs it. Otherwise: the calling user's processes named
// `fileName` (as processesNamed). Another user's program, or with full rights
// one outside the product, is never stopped because it shares a file name.
QList<StoppableProcess> processesToStop(const QString &fileName, const QString &productFolder);

// Asks the process to end (Linux: SIGTERM; Windows: WM_CLOSE to its top-level
// windows, when it has any), waits up to graceMs, then kills it as
// terminateAndWait does, waiting up to timeoutMs. Returns true when it ended.
// Refuses the same pids as terminateAndWait.
bool stopAndWait(qint64 pid, int graceMs, int timeoutMs);

// Stops every process as stopAndWait does, all at the same time, so the set
// takes about one grace period however many there are. Whether each ended,
// in the order of `pids`.
QList<bool> stopAllAndWait(const QList<qint64> &pids, int graceMs, int timeoutMs);

// Kills the process (Linux: SIGKILL; Windows: TerminateProcess, exit code 0)
// and waits (at most timeoutMs) until it is gone (on Linux, or a zombie).
// Returns true when it ended within the wait (or was gone already). Refuses
// pids that are not a single other process (<= 0, the caller's own).
bool terminateAndWait(qint64 pid, int timeoutMs = 5000);

// Makes a new directory normal: on Linux the owner may write and enter it; on
// Windows its attributes are reset (FILE_ATTRIBUTE_NORMAL: not read-only).
// A path that is not a directory fails, with *error (when given) naming the
// path and the system's reason.
bool makeDirectoryNormal(const QString &path, QString *error = nullptr);

// The mode an unpacked file gets: the Unix mode in the high 16 bits of the
// entry's external attributes when present, else 0644 (0755 when `executable`),
// always masked by the process umask (Linux; Windows has none). Never
// world-writable.
// "Present" means a regular-file type or, without a type, any permission bit;
// set-id and sticky bits are dropped, and the owner always keeps read and write
// (the next update rewrites the file in place). On Windows only the read-only
// attribute follows from permissions, so an unpacked file is never read-only.
QFile::Permissions unpackedFilePermissions(quint32 externalAttr, bool executable = false);

} // namespace KdSystem
