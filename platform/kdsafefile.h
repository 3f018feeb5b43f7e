#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writing files where someone else may have put a link first. Nothing here
// follows a link at the destination: a link is replaced (or makes the write
// fail), so a planted link never redirects a write to its target. On Windows
// a link is a symbolic link or a junction; a .lnk shortcut is a file.
namespace KdSafeFile {

// Writes bytes into a fresh temporary file beside `path`, then renames it
// over `path` in one step: readers see the old or the new file, never a torn
// one, and a link (or a read-only file) at `path` is replaced by the file,
// as a rename does on Linux. On failure nothing at `path` changes, *error
// (when given) says why and *diskFull (when given) tells whether the volume
// had no room left. On Windows only the read-only attribute follows
// from `permissions` (no write permission at all: read-only).
bool replace(const QString &path, const QByteArray &bytes, QFile::Permissions permissions,
             QString *error = nullptr, bool *diskFull = nullptr);

// Creates `path` with bytes; fails when anything is there already, a
// dangling link included.
bool createNew(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// True when `path` is a symbolic link (dangling or not); on Windows also a
// junction or another reparse point that names another place.
bool isLink(const QString &path);

// Removes the file (or link, never what it names) at `path`. On Windows a
// program that holds it open without sharing it (a virus scanner, an
// indexer) is waited out briefly.
bool remove(const QString &path, QString *error = nullptr);

// Has the file (or empty folder) at `path` removed when the system next
// starts, for what a running program keeps in use: Windows
// (MoveFileEx's delay-until-reboot, which needs administrator rights). Linux
// removes files in use at once and has no such list: always false there.
// False with *error when it cannot be scheduled.
bool removeAtRestart(const QString &path, QString *error = nullptr);

} // namespace KdSafeFile
