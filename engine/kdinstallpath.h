#pragma once

#include <QChar>
#include <QString>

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
// otherwise the default suffix goes beside the last component.
Derivation derive(const QString &path, bool updateMode, const QString &installDir,
                  const QString &displayVersion, QChar sep);

} // namespace KdInstallPath
