#pragma once

#include <QString>
#include <QStringList>

// The list of what an installation put into its version folder, kept in the
// folder itself as install.manifest so that an uninstaller removes exactly
// that. UTF-8 text: the first line is the header, then one path per line
// relative to the version folder with '/' separators, folders with a trailing
// '/', every folder before what it holds; the manifest does not list itself.
namespace KdManifest {

QString fileName();   // "install.manifest"
QString header();     // "# kdsetup manifest 1"

// The entries of the tree below versionDir in manifest order (the manifest
// itself left out). A link is listed as a file and never followed.
// False when the tree cannot be read or a name cannot be written on one line.
bool listTree(const QString &versionDir, QStringList *entries, QString *error = nullptr);

// Lists the tree, writes the manifest at its top, and flushes the file
// system holding it, so the tree and the manifest are on the disk.
bool write(const QString &versionDir, QString *error = nullptr);

// The entries of a manifest file; false when it cannot be read or does not
// begin with the header.
bool read(const QString &manifestPath, QStringList *entries, QString *error = nullptr);

} // namespace KdManifest
