#pragma once

#include <QChar>
#include <QString>

// Path text logic, separator-agnostic so that the Windows behaviour can be
// exercised on any host. On Linux a backslash is an ordinary file-name
// character: none of these functions ever turns one into a slash.
namespace KdPath {

// The separator the engine builds paths with on this platform: '/' on Linux,
// '\\' on Windows (Qt's file classes take either there).
QChar nativeSeparator();

// How the file system compares names: case-insensitive with '\\', sensitive with '/'.
Qt::CaseSensitivity caseSensitivity(QChar sep);

// Every '/' turned into sep (a no-op when sep is '/').
QString toSeparators(const QString &path, QChar sep);

bool endsWithSeparator(const QString &path, QChar sep);
// Ends with sep or with '/' (either counts as a trailing separator).
bool endsWithAnySeparator(const QString &path, QChar sep);

// path plus one sep unless it already ends with sep or '/'.
QString withTrailingSeparator(const QString &path, QChar sep);

// path without one trailing sep (unchanged when there is none).
QString withoutTrailingSeparator(const QString &path, QChar sep);

// path without every trailing sep or '/', but never emptier than one
// character (the root "/" stays).
QString withoutTrailingSeparators(const QString &path, QChar sep = QLatin1Char('/'));

// Text before the last sep; the whole text when there is none.
QString cutLastComponent(const QString &path, QChar sep);

// Text up to and including the last sep; empty when there is none.
QString keepUpToLastSeparator(const QString &path, QChar sep);

// Text after the last '/' or sep; the whole text when there is none.
QString fileName(const QString &path, QChar sep);

// A folder as given on the command line. With '\\' one trailing '"' is
// dropped: the C runtime reads the closing `\"` of a quoted folder that ends
// in a separator ("C:\Program Files\Velmo\") as a literal quote, and no
// Windows file name holds one. With '/' the argument is the folder.
QString commandLineFolder(const QString &argument, QChar sep);

// The path as compared below: '/' turned into sep, empty and "." components
// and trailing separators dropped, ".." folded into its parent (never above a
// root, a drive such as "C:" or a UNC prefix). Purely textual: links are not
// followed. An empty path stays empty, a relative path that folds away is ".".
QString lexicallyNormal(const QString &path, QChar sep);

// Both name the same directory: '/' turned into sep, one trailing sep dropped,
// compared with the file system's case rule for sep. Both sides go through
// lexicallyNormal, so "C:/a/b/../" and "c:\A" are the same with '\\'.
bool sameDirectory(const QString &a, const QString &b, QChar sep);

// True when `inner` is `outer` or lies below it (same normalisation as above).
// An empty `outer` contains nothing but an empty `inner`.
bool isSameOrInside(const QString &inner, const QString &outer, QChar sep);

// The functions below ask the file system.

// The path as the file system resolves it: its longest existing prefix with
// every link followed (canonical), the rest appended with "." and ".."
// folded, always with '/' separators (on Windows in the letter case the file
// system stores). Trailing and repeated separators do not matter. An empty or
// relative path is returned as it is.
QString resolved(const QString &path);

// The first existing component below `base` on the way to base + sep +
// `relative` that is a link (a dangling one too; on Windows a symbolic link or
// a junction, never a .lnk shortcut file); empty when there is none. `base`
// itself is not examined.
QString firstLinkBelow(const QString &base, const QString &relative, QChar sep);

// A link (as for firstLinkBelow), however its name is written: "link/",
// "link//" and "link/." are resolved by the system as the link's target,
// this still answers true.
bool isLink(const QString &path);

} // namespace KdPath
