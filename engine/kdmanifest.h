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
// itself and the mark of an installer's work folder left out). A link is listed as a file and never followed.
// False when the tree cannot be read or a name cannot be written on one line.
bool listTree(const QString &versionDir, QStringList *entries, QString *error = nullptr);

// Lists the tree, writes the manifest at its top, and flushes the file
// system holding it, so the tree and the manifest are on the disk. The
// manifest counts as written only once it is on the disk whole: a write that
// fails (a full disk) or comes up short fails, and nothing at the manifest's
// path changes; *diskFull (when given) tells that the disk had no room left.
bool write(const QString &versionDir, QString *error = nullptr, bool *diskFull = nullptr);

// Whether every path the folder's manifest lists is there, as a file or a
// folder as listed: a copy of an installation nothing was removed from.
bool isComplete(const QString &versionDir, QString *error = nullptr);

// A manifest above this size is no manifest of ours.
qint64 maxBytes();

// The entries of a manifest's text, in its notation. A manifest is trusted
// only as a whole: false, naming the line, when the header is missing or a
// line names an absolute path, one with a ".." component (or an empty or
// "." one), or one with a NUL. A "\r" ending a line is dropped.
bool parse(const QByteArray &text, QStringList *entries, QString *error = nullptr);

// The entries of a manifest file (parse() of its text); false when it cannot
// be read or parse() refuses it.
bool read(const QString &manifestPath, QStringList *entries, QString *error = nullptr);

} // namespace KdManifest
