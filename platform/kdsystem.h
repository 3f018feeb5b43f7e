#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

// Folders, disks, processes and file modes: the few operating-system services
// the installer needs, answered the way the installer expects of Windows.
namespace KdSystem {

// Where products are installed by default: /opt for root, otherwise the
// user's GenericDataLocation.
QString programFilesFolder();

// The current user's desktop and start-menu programs folders.
QString desktopFolder();
QString programsFolder();

// Free bytes the current user may write on the volume holding the path (or
// its nearest existing ancestor); blocks reserved for root do not count. A
// relative or empty path, or a failed query, reads as 0.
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

// The processes named `fileName` (as processesNamed) that an installation
// into productFolder may stop. Run by root: those whose executable lies
// inside productFolder (both canonical), whoever runs them. Otherwise: those
// of the calling user. Another user's program, or as root one outside the
// product, is never stopped because it shares a file name.
QList<StoppableProcess> processesToStop(const QString &fileName, const QString &productFolder);

// Asks the process to end (SIGTERM), waits up to graceMs, then kills it
// (SIGKILL) and waits up to timeoutMs until it is gone or a zombie. Returns
// true when it ended. Refuses the same pids as terminateAndWait.
bool stopAndWait(qint64 pid, int graceMs, int timeoutMs);

// Kills the process and waits (at most timeoutMs) until it is gone or a
// zombie. Returns true when it ended within the wait (or was gone already).
// Refuses pids that are not a single other process (<= 0, the caller's own).
bool terminateAndWait(qint64 pid, int timeoutMs = 5000);

// Lets the owner write and enter a directory. On failure returns false and
// sets *errorCode (errno) when given.
bool makeDirectoryNormal(const QString &path, int *errorCode = nullptr);

// The mode an unpacked file gets: the Unix mode in the high 16 bits of the
// entry's external attributes when present, else 0644 (0755 when `executable`),
// always masked by the process umask. Never world-writable.
// "Present" means a regular-file type or, without a type, any permission bit;
// set-id and sticky bits are dropped, and the owner always keeps read and write
// (the next update rewrites the file in place).
QFile::Permissions unpackedFilePermissions(quint32 externalAttr, bool executable = false);

} // namespace KdSystem
