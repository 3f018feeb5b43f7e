/*
 * Works out where a version is installed and names the folders a run uses around it, as text only,
 * without touching the disk. KdInstallPath::derive turns the given directory into the version
 * folder; KdInstallFolders::derive splits a version folder into product folder, base and work
 * folders. WorkMark writes and reads the small text that says what a work folder is for, and both
 * directions share kMarkHeader and kindName. The baseOf functions go the other way, from a version
 * folder back to the directory it was installed below.
 */
#include "kdinstallpath.h"

#include "kdpath.h"

#include <QList>

namespace KdInstallPath {

namespace {

// Runs of sep become one sep; a leading "\\\\" (a UNC prefix) stays.
QString collapsedSeparators(const QString &path, QChar sep)
{
    const int keep = (sep == QLatin1Char('\\') && path.startsWith(QString(2, sep))) ? 2 : 0;
    QString result = path.left(keep);
    for (int i = keep; i < path.size(); ++i) {
        if (path.at(i) == sep && result.endsWith(sep) && result.size() > keep)
            continue;
        result += path.at(i);
    }
    return result;
}

} // namespace

QString defaultSuffix(const QString &installDir, const QString &displayVersion, QChar sep)
{
    return KdPath::toSeparators(installDir + sep + displayVersion, sep);
}

Derivation derive(const QString &path, bool updateMode, const QString &installDir,
                  const QString &displayVersion, QChar sep)
{
    Derivation result;
    result.installPath = KdPath::toSeparators(path, sep);
    QString tmp = result.installPath;

    if (!updateMode) {
        if (!KdPath::endsWithSeparator(tmp, sep))
            tmp += sep;
        result.realPath = tmp + defaultSuffix(installDir, displayVersion, sep);
        return result;
    }

    // With installDir "Velmo" and version 2.1.0, "C:\Apps\Velmo\2.0.0\" is cut to "C:\Apps\Velmo"
    // here, which ends with the suffix and gives "C:\Apps\Velmo\2.1.0".
    tmp = KdPath::cutLastComponent(KdPath::withoutTrailingSeparators(collapsedSeparators(tmp, sep), sep), sep);
    result.suffix = KdPath::toSeparators(installDir, sep);
    result.tmpPath = tmp;
    // Windows names folders ignoring letter case: "velmo\lumenhall" is the product folder.
    result.endsWithSuffix = tmp.endsWith(result.suffix, KdPath::caseSensitivity(sep));
    if (result.endsWithSuffix)
        result.realPath = tmp + sep + displayVersion;
    else
        result.realPath = KdPath::keepUpToLastSeparator(tmp, sep)
                + defaultSuffix(installDir, displayVersion, sep);
    return result;
}

QString lockFileName()
{
    return QStringLiteral(".kdsetup.lock");
}

QString workFolderName(const QString &kind, const QString &runId)
{
    return QStringLiteral(".kdsetup-") + kind + QLatin1Char('-') + runId;
}

bool isWorkFolderName(const QString &name)
{
    return name.startsWith(QLatin1String(".kdsetup-")) && name != lockFileName();
}

QString workMarkName()
{
    return QStringLiteral(".kdsetup-work");
}

namespace {

const char *const kMarkHeader = "# kdsetup work folder 1";

// These words are the stored form of a kind: changing one makes marks already on disk unreadable
// to parse().
const char *kindName(WorkMark::Kind kind)
{
    switch (kind) {
    case WorkMark::Kind::Staging: return "staging";
    case WorkMark::Kind::Discard: return "discard";
    case WorkMark::Kind::Replaced: return "replaced";
    case WorkMark::Kind::Removal: return "removal";
    }
    return "staging";
}

} // namespace

QByteArray WorkMark::text() const
{
    return QByteArray(kMarkHeader) + "\nkind=" + kindName(kind) + "\noriginal=" + original.toUtf8()
        + "\nwhole=" + (whole ? "1" : "0") + '\n';
}

bool WorkMark::parse(const QByteArray &text, WorkMark *mark)
{
    const QList<QByteArray> lines = text.split('\n');
    // text() ends with a newline, so its output splits into five parts, the last one empty. A mark
    // cut off before "whole=" is refused, and lines after the fourth are ignored.
    if (lines.size() < 4 || lines.at(0) != kMarkHeader || !lines.at(1).startsWith("kind=")
            || !lines.at(2).startsWith("original=") || !lines.at(3).startsWith("whole="))
        return false;
    const QByteArray kind = lines.at(1).mid(5);
    WorkMark found;
    bool known = false;
    // A new kind must be added to this list too, or its marks are refused.
    for (Kind candidate : {Kind::Staging, Kind::Discard, Kind::Replaced, Kind::Removal}) {
        if (kind == kindName(candidate)) {
            found.kind = candidate;
            known = true;
        }
    }
    found.original = QString::fromUtf8(lines.at(2).mid(9));
    // Anything but "1" counts as false, so a value cut short does not widen a removal to the whole
    // folder.
    found.whole = lines.at(3).mid(6) == "1";
    // The original is a name in the product folder, never a path.
    if (!known || found.original.isEmpty() || found.original.contains(QLatin1Char('/'))
            || found.original.contains(QLatin1Char('\\')) || found.original == QLatin1String(".")
            || found.original == QLatin1String("..") || isWorkFolderName(found.original))
        return false;
    *mark = found;
    return true;
}

QString baseOf(const QString &realPath, const QString &defaultSuffix, QChar sep)
{
    if (defaultSuffix.isEmpty() || !realPath.endsWith(defaultSuffix, KdPath::caseSensitivity(sep)))
        return QString();
    const QString base = realPath.left(realPath.size() - defaultSuffix.size());
    // The match must start at a folder name: for suffix "Velmo\2.1.0", "C:\Apps\Velmo\2.1.0" gives
    // "C:\Apps\", while "C:\OldVelmo\2.1.0" leaves "C:\Old" and gives an empty string.
    return base.isEmpty() || base.endsWith(sep) || base.endsWith(QLatin1Char('/')) ? base : QString();
}

QString baseOfEarlierVersion(const QString &versionFolder, const QString &installDir, QChar sep)
{
    const QString folder = KdPath::withoutTrailingSeparators(KdPath::toSeparators(versionFolder, sep), sep);
    const int lastSep = folder.lastIndexOf(sep);
    // No separator gives -1 and a folder directly below "/" gives 0; neither has a product folder
    // to compare.
    if (installDir.isEmpty() || lastSep <= 0)
        return QString();
    const QString product = folder.left(lastSep);
    const QString suffix = sep + KdPath::toSeparators(installDir, sep);
    if (!product.endsWith(suffix, KdPath::caseSensitivity(sep)))
        return QString();
    // The added 1 keeps the separator that suffix starts with: "C:\Apps\Velmo" has 13 characters
    // and "\Velmo" 6, so the first 8 remain, "C:\Apps\".
    return product.left(product.size() - suffix.size() + 1);
}

} // namespace KdInstallPath

KdInstallFolders KdInstallFolders::derive(const QString &chosen, const QString &realPath, bool updateMode,
                                          const QString &defaultSuffix, const QString &runId, QChar sep)
{
    KdInstallFolders folders;
    folders.chosen = chosen;
    // Without a version folder only chosen is set; the other fields stay empty.
    if (realPath.isEmpty())
        return folders;
    folders.version = KdPath::withoutTrailingSeparators(realPath, sep);
    folders.product = KdPath::cutLastComponent(folders.version, sep);
    const QString versionName = KdPath::fileName(folders.version, sep);
    folders.base = KdInstallPath::baseOf(folders.version, defaultSuffix, sep);
    folders.belowBase = defaultSuffix;
    if (folders.base.isEmpty()) {
        folders.base = folders.product;
        folders.belowBase = versionName;
    }
    folders.versionName = versionName;
    folders.stagingName = KdInstallPath::workFolderName(QStringLiteral("staging"), runId);
    folders.replacedName = KdInstallPath::workFolderName(QStringLiteral("replaced"), runId);
    folders.staging = folders.product + sep + folders.stagingName;
    folders.replaced = folders.product + sep + folders.replacedName;
    // In update mode chosen goes in as given, without its separators being unified or trimmed.
    folders.removal = updateMode ? chosen : folders.product;
    return folders;
}
