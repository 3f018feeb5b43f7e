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

// The run lock's file in the product folder.
QString lockFileName();

// The installer's work folders in the product folder: where a run unpacks,
// where an earlier copy of the version waits while the new one takes its
// place, where an earlier version is taken apart. Their names are ones no
// user picks (".kdsetup-<kind>-<id>"), and each holds a mark, written
// before the folder gets its work name (or, for a new folder, right after it
// is made): only a folder with a readable mark is ever treated as left over
// by a run that died.
QString workFolderName(const QString &kind, const QString &runId);
bool isWorkFolderName(const QString &name);
QString workMarkName();  // ".kdsetup-work", at the top of a work folder

struct WorkMark
{
    enum class Kind {
        Staging,   // being unpacked or a new copy about to take its place: removed whole
        Discard,   // a new copy taken out again after a failed registration: removed whole
        Replaced,  // a complete earlier copy of `original`: restored when that name is free
        Removal,   // an earlier version being removed: only what it installed goes
    };
    Kind kind = Kind::Staging;
    QString original;    // the version folder's name it came from or goes to
    bool whole = false;  // Removal of a version without a manifest: the folder goes whole

    QByteArray text() const;
    // False when the text is no mark of this installer.
    static bool parse(const QByteArray &text, WorkMark *mark);
};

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
    // Work folder names in the product folder (KdInstallPath::workFolderName).
    QString stagingName;   // what the run unpacks into
    QString replacedName;  // where an earlier copy of the version waits meanwhile
    QString versionName;   // the version folder's own name
    QString staging;       // "<product>/<stagingName>"
    QString replaced;      // "<product>/<replacedName>"
    // What the removal after a success works on: the folder named on the
    // command line in update mode, else the product folder.
    QString removal;

    static KdInstallFolders derive(const QString &chosen, const QString &realPath, bool updateMode,
                                   const QString &defaultSuffix, const QString &runId, QChar sep);
};
