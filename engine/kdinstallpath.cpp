#include "kdinstallpath.h"

#include "kdpath.h"

namespace KdInstallPath {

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

    tmp = KdPath::cutLastComponent(KdPath::withoutTrailingSeparator(tmp, sep), sep);
    result.suffix = KdPath::toSeparators(installDir, sep);
    result.tmpPath = tmp;
    result.endsWithSuffix = tmp.endsWith(result.suffix);
    if (result.endsWithSuffix)
        result.realPath = tmp + sep + displayVersion;
    else
        result.realPath = KdPath::keepUpToLastSeparator(tmp, sep)
                + defaultSuffix(installDir, displayVersion, sep);
    return result;
}

} // namespace KdInstallPath
