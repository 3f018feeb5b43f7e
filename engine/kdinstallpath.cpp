#include "kdinstallpath.h"

#include "kdpath.h"

#include <QRegularExpression>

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

QString stagingName(const QString &version, qint64 pid)
{
    return version + QStringLiteral(".partial-") + QString::number(pid);
}

QString asideName(const QString &version, qint64 pid)
{
    return version + QStringLiteral(".replaced-") + QString::number(pid);
}

WorkFolder parseWorkFolder(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.(partial|replaced)-([1-9][0-9]{0,9})$"));
    WorkFolder folder;
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return folder;
    folder.valid = true;
    folder.version = match.captured(1);
    folder.staging = match.captured(2) == QLatin1String("partial");
    folder.pid = match.captured(3).toLongLong();
    return folder;
}

QString baseOf(const QString &realPath, const QString &defaultSuffix, QChar sep)
{
    if (defaultSuffix.isEmpty() || !realPath.endsWith(defaultSuffix, KdPath::caseSensitivity(sep)))
        return QString();
    const QString base = realPath.left(realPath.size() - defaultSuffix.size());
    return base.isEmpty() || base.endsWith(sep) || base.endsWith(QLatin1Char('/')) ? base : QString();
}

QString baseOfEarlierVersion(const QString &versionFolder, const QString &installDir, QChar sep)
{
    const QString folder = KdPath::withoutTrailingSeparators(KdPath::toSeparators(versionFolder, sep), sep);
    const int lastSep = folder.lastIndexOf(sep);
    if (installDir.isEmpty() || lastSep <= 0)
        return QString();
    const QString product = folder.left(lastSep);
    const QString suffix = sep + KdPath::toSeparators(installDir, sep);
    if (!product.endsWith(suffix, KdPath::caseSensitivity(sep)))
        return QString();
    return product.left(product.size() - suffix.size() + 1);
}

} // namespace KdInstallPath

KdInstallFolders KdInstallFolders::derive(const QString &chosen, const QString &realPath, bool updateMode,
                                          const QString &defaultSuffix, qint64 pid, QChar sep)
{
    KdInstallFolders folders;
    folders.chosen = chosen;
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
    folders.staging = folders.product + sep + KdInstallPath::stagingName(versionName, pid);
    folders.replaced = folders.product + sep + KdInstallPath::asideName(versionName, pid);
    folders.removal = updateMode ? chosen : folders.product;
    return folders;
}
