/*
 * Cuts, joins, normalises and compares paths as text, with the separator passed in by the caller,
 * and answers a few questions about links from the file system. The comparisons, sameDirectory and
 * isSameOrInside, both work on what lexicallyNormal returns, so a change there changes what counts
 * as equal or inside. The link functions don't use that form: resolved climbs to an existing
 * ancestor through Detail::canonicalExisting, while firstLinkBelow and isLink rely on KdSafeFile.
 */
#include "kdpath.h"

#include "kdpath_p.h"
#include "kdsafefile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace KdPath {

namespace {

const QChar kSlash = QLatin1Char('/');
const QChar kBackslash = QLatin1Char('\\');

// The leading separators that make a path rooted: one on POSIX ("//" means
// "/" on Linux), up to two with '\\' (a UNC prefix "\\server\share").
QString rootPrefix(const QString &path, QChar sep)
{
    int run = 0;
    while (run < path.size() && path.at(run) == sep)
        ++run;
    const int kept = qMin(run, sep == kBackslash ? 2 : 1);
    return QString(kept, sep);
}

// "C:" as the first component of a '\\' path: a drive, which ".." never leaves.
bool isDriveComponent(const QString &component, QChar sep)
{
    return sep == kBackslash && component.size() == 2 && component.at(1) == QLatin1Char(':')
        && component.at(0).isLetter();
}

// The path without trailing slashes, but a drive's root stays "C:/" (bare
// "C:" would name the drive's current folder).
QString withoutTrailingSlashes(const QString &path)
{
    QString trimmed = withoutTrailingSeparators(path, kSlash);
    if (trimmed.size() == 2 && trimmed.at(1) == QLatin1Char(':'))
        trimmed += kSlash;
    return trimmed;
}

} // namespace

QString withoutTrailingSeparators(const QString &path, QChar sep)
{
    // Stopping at one character keeps a root: "///" becomes "/". A drive's root does lose its
    // separator, "C:\" becoming "C:", which withoutTrailingSlashes makes good for its own caller.
    int end = path.size();
    while (end > 1 && (path.at(end - 1) == sep || path.at(end - 1) == kSlash))
        --end;
    return path.left(end);
}

Qt::CaseSensitivity caseSensitivity(QChar sep)
{
    return sep == kBackslash ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString toSeparators(const QString &path, QChar sep)
{
    QString result = path;
    if (sep != kSlash)
        result.replace(kSlash, sep);
    return result;
}

bool endsWithSeparator(const QString &path, QChar sep)
{
    return path.endsWith(sep);
}

bool endsWithAnySeparator(const QString &path, QChar sep)
{
    return path.endsWith(sep) || path.endsWith(kSlash);
}

QString withTrailingSeparator(const QString &path, QChar sep)
{
    return endsWithAnySeparator(path, sep) ? path : path + sep;
}

QString withoutTrailingSeparator(const QString &path, QChar sep)
{
    // Unlike withoutTrailingSeparators this has no floor: "/" becomes empty.
    return path.endsWith(sep) ? path.left(path.size() - 1) : path;
}

QString cutLastComponent(const QString &path, QChar sep)
{
    // Only sep is looked for, so with '\\' a path written "C:/a" has no separator here and comes
    // back whole. Run toSeparators first if the text may be mixed.
    const int last = path.lastIndexOf(sep);
    return last < 0 ? path : path.left(last);
}

QString keepUpToLastSeparator(const QString &path, QChar sep)
{
    const int last = path.lastIndexOf(sep);
    return last < 0 ? QString() : path.left(last + 1);
}

QString fileName(const QString &path, QChar sep)
{
    // The later of the two separators wins, so mixed paths work; a path that ends in a separator
    // gives an empty name.
    const int last = qMax(path.lastIndexOf(sep), path.lastIndexOf(kSlash));
    return last < 0 ? path : path.mid(last + 1);
}

QString commandLineFolder(const QString &argument, QChar sep)
{
    if (sep == kBackslash && argument.endsWith(QLatin1Char('"')))
        return argument.left(argument.size() - 1);
    return argument;
}

QString lexicallyNormal(const QString &path, QChar sep)
{
    const QString text = toSeparators(path, sep);
    if (text.isEmpty())
        return text;

    // Taken before the split, which skips empty parts and so loses the leading separators.
    const QString prefix = rootPrefix(text, sep);
    QStringList kept;
    const QStringList components = text.split(sep, Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1String("."))
            continue;
        if (component != QLatin1String("..")) {
            kept.append(component);
            continue;
        }
        // True only while the drive is all that is left. In "C:\a\..\..\b" the first ".." removes
        // "a", the second finds just "C:" and is ignored, and the result is "C:\b".
        const bool atDrive = kept.size() == 1 && prefix.isEmpty() && isDriveComponent(kept.first(), sep);
        // A ".." that was kept can't be cancelled by the next one: "../../x" has to keep both.
        if (!kept.isEmpty() && kept.last() != QLatin1String("..") && !atDrive)
            kept.removeLast();
        else if (prefix.isEmpty() && !atDrive)
            kept.append(component);  // a relative path may climb above its start
        // Otherwise ".." at a root or a drive stays there.
    }

    const QString joined = prefix + kept.join(sep);
    // "a/.." folds to nothing and becomes ".", so it compares equal to the current folder rather
    // than to an empty path.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

bool sameDirectory(const QString &a, const QString &b, QChar sep)
{
    return QString::compare(lexicallyNormal(a, sep), lexicallyNormal(b, sep), caseSensitivity(sep)) == 0;
}

bool isSameOrInside(const QString &inner, const QString &outer, QChar sep)
{
    const QString in = lexicallyNormal(inner, sep);
    const QString out = lexicallyNormal(outer, sep);
    const Qt::CaseSensitivity cs = caseSensitivity(sep);
    if (QString::compare(in, out, cs) == 0)
        return true;
    // Without this an empty outer would give the bare separator as prefix, and rooted paths would
    // seem to lie inside it.
    if (out.isEmpty())
        return false;
    // The separator at the end makes the match stop at a component boundary: "/opt/app2" is not
    // inside "/opt/app". A root already ends in one and must not get a second.
    const QString prefix = out.endsWith(sep) ? out : out + sep;
    return in.startsWith(prefix, cs);
}

QString resolved(const QString &path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return path;
    // Walk up to the nearest existing entry; what lies below it does not
    // exist, so no link can hide in it.
    QString existing = withoutTrailingSlashes(QDir::fromNativeSeparators(path));
    QStringList missing;
    QString canonical = Detail::canonicalExisting(existing);
    while (canonical.isEmpty()) {
        const QFileInfo info(existing);
        const QString parent = info.path();  // "/a" -> "/", "C:/a" -> "C:/"; a root is its own parent
        if (parent == existing)
            return QDir::cleanPath(QDir::fromNativeSeparators(path));  // nothing exists (a missing drive)
        // Climbing meets the last name first, so prepending keeps the order. If "/opt/link" leads
        // to "/data" and holds no "new", "/opt/link/new/x" collects "new" and "x" and ends as
        // "/data/new/x".
        missing.prepend(info.fileName());
        existing = parent;
        canonical = Detail::canonicalExisting(existing);
    }
    if (missing.isEmpty())
        return canonical;
    // A canonical root already ends in a slash; cleanPath folds the doubled one this join makes.
    return QDir::cleanPath(canonical + kSlash + missing.join(kSlash));
}

QString firstLinkBelow(const QString &base, const QString &relative, QChar sep)
{
    QString path = withoutTrailingSeparators(base, sep);
    const QStringList components = toSeparators(relative, sep).split(sep, Qt::SkipEmptyParts);
    for (const QString &component : components) {
        path += sep + component;
        // Must come before the existence test: QFileInfo::exists follows links and says false for
        // a dangling one, which would then be missed.
        if (KdSafeFile::isLink(path))
            return path;
        // Nothing can exist below a missing component, so the search ends here.
        if (!QFileInfo::exists(path))
            return QString();
    }
    return QString();
}

bool isLink(const QString &path)
{
    return !path.isEmpty() && KdSafeFile::isLink(QDir::cleanPath(path));
}

} // namespace KdPath
