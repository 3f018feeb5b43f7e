#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// How the versioned install directory follows from the directory the user
// (or the command line) gives. Pure text logic: the separator is a parameter,
// so the Windows rules run on any host.
namespace KdInstallPath {

// installDir, sep, displayVersion, with every '/' turned into sep.
QString defaultSuffix(const QString &installDir, const QString &displayVersion, QChar sep);

struct Derivation
{
    QString installPath; // the given path with every '/' turned into sep
    QString realPath;    // the versioned install directory
    // Update mode only: the given path without its last component, and
    // whether that ends with installDir (both for the log).
    QString tmpPath;
    QString suffix;
    bool endsWithSuffix = false;
};

// Normal mode appends the default suffix to the given directory. Update mode
// takes the given directory as an installed version folder: when the rest
// ends with installDir, the last component is replaced by displayVersion;
// otherwise the default suffix goes beside the last component. In update mode
// repeated separators count as one and every trailing one is dropped, so
// "V2.0.0//" names the folder "V2.0.0/" names.
Derivation derive(const QString &path, bool updateMode, const QString &installDir,
                  const QString &displayVersion, QChar sep);

// The folders a run keeps beside the version folder, in the product folder:
// the one it unpacks into ("<version>.partial-<pid>") and the one an earlier
// copy of the same version is moved aside to until the new copy is in place
// ("<version>.replaced-<pid>").
QString stagingName(const QString &version, qint64 pid);
QString asideName(const QString &version, qint64 pid);

struct WorkFolder
{
    bool valid = false;    // the name is one of the two forms above
    bool staging = false;  // ".partial-" (else ".replaced-")
    QString version;
    qint64 pid = 0;
};
WorkFolder parseWorkFolder(const QString &name);

// The directory below which realPath adds installDir and the version: the
// part before the default suffix; empty when realPath does not end with it.
QString baseOf(const QString &realPath, const QString &defaultSuffix, QChar sep);

} // namespace KdInstallPath
