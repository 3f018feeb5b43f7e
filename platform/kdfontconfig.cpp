#include "kdfontconfig.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#ifdef KD_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace KdFontConfig {

namespace {

// The two-digit prefixes of conf.d files that only map families to families.
bool isFamilyTable(const QString &fileName)
{
    if (fileName.size() < 2 || !fileName.at(1).isDigit())
        return false;
    const int number = fileName.leftRef(2).toInt();
    return (number >= 30 && number <= 49) || (number >= 60 && number <= 69);
}

// fonts.conf with its conf.d include replaced by one include per kept file;
// empty when the file has no such include. A relative folder is found next
// to the file, as fontconfig finds its own.
QByteArray narrowedConfig(const QByteArray &config, const QString &configDir)
{
    static const QRegularExpression include(QStringLiteral("<include[^>]*>\\s*([^<~]*conf\\.d)/?\\s*</include>"));
    const QString text = QString::fromUtf8(config);
    const QRegularExpressionMatch match = include.match(text);
    if (!match.hasMatch())
        return QByteArray();
    const QDir dir(QDir(configDir).absoluteFilePath(match.captured(1)));
    const QStringList files = keptConfFiles(dir.entryList(QDir::Files | QDir::System));
    QString includes;
    for (const QString &file : files) {
        includes += QStringLiteral("<include ignore_missing=\"yes\">")
                    + dir.absoluteFilePath(file).toHtmlEscaped() + QStringLiteral("</include>\n");
    }
    QString narrowed = text;
    narrowed.replace(match.capturedStart(), match.capturedLength(), includes);
    return narrowed.toUtf8();
}

} // namespace

QStringList keptConfFiles(const QStringList &fileNames)
{
    QList<QByteArray> kept;
    for (const QString &name : fileNames) {
        if (name.size() > 5 && name.at(0).isDigit() && name.endsWith(QLatin1String(".conf")) && !isFamilyTable(name))
            kept.append(QFile::encodeName(name));
    }
    // fontconfig reads a folder in strcmp() order.
    std::sort(kept.begin(), kept.end());
    QStringList result;
    for (const QByteArray &name : qAsConst(kept))
        result.append(QFile::decodeName(name));
    return result;
}

#ifdef KD_HAVE_FONTCONFIG

bool loadWithoutFamilyTables(const QString &configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray config = narrowedConfig(file.readAll(), QFileInfo(configFile).absolutePath());
    if (config.isEmpty())
        return false;
    FcConfig *fcConfig = FcConfigCreate();
    if (!fcConfig)
        return false;
    const bool loaded = FcConfigParseAndLoadFromMemory(fcConfig, reinterpret_cast<const FcChar8 *>(config.constData()),
                                                       FcTrue)
                        && FcConfigSetCurrent(fcConfig);
    // Current, fontconfig holds its own reference; otherwise this frees it.
    FcConfigDestroy(fcConfig);
    return loaded;
}

bool loadWithoutFamilyTables()
{
    for (const char *variable : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
        if (qEnvironmentVariableIsSet(variable))
            return false;
    }
    // Where distributions put it. Asking fontconfig for the file's name would
    // load the whole configuration first.
    return loadWithoutFamilyTables(QStringLiteral("/etc/fonts/fonts.conf"));
}

#else

bool loadWithoutFamilyTables(const QString &)
{
    return false;
}

bool loadWithoutFamilyTables()
{
    return false;
}

#endif

} // namespace KdFontConfig
