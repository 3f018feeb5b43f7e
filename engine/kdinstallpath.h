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

// The directory an earlier version folder was installed below: the part
// before installDir and the version, with its trailing separator; empty when
// the folder's parent does not end with installDir (compared with the file
// system's case rule for sep).
QString baseOfEarlierVersion(const QString &versionFolder, const QString &installDir, QChar sep);

} // namespace KdInstallPath

// The folders of one installation, derived once from the chosen directory and
// the version folder; every step of a run takes its folders from here.
struct KdInstallFolders
{
    QString chosen;    // the directory the user or the command line gave
    QString version;   // the version folder, without trailing separators
    QString product;   // its parent: lock, work folders, earlier versions
    // The directory below which installDir and the version are added, and
    // the rest of the way from it to the version folder (no link may lie on
    // it); the product folder and the version's name when the version folder
    // does not end with the default suffix.
    QString base;
    QString belowBase;
    QString staging;   // "<product>/<version>.partial-<pid>": what the run unpacks into
    QString replaced;  // "<product>/<version>.replaced-<pid>": an earlier copy of the version meanwhile
    // What the removal after a success works on: the folder named on the
    // command line in update mode, else the product folder.
    QString removal;

    static KdInstallFolders derive(const QString &chosen, const QString &realPath, bool updateMode,
                                   const QString &defaultSuffix, qint64 pid, QChar sep);
};
