#include "kdfonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <qpa/qplatformfontdatabase.h>

namespace {

const QString &yaHei()
{
    static const QString name = QStringLiteral("Microsoft YaHei");
    return name;
}

QString &chosenYaHeiFamily()
{
    static QString family;
    return family;
}

QString installedFamily(const QStringList &installed, const QString &family)
{
    for (const QString &name : installed) {
        if (name.compare(family, Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}

} // namespace

namespace KdFonts {

QStringList yaHeiStandIns()
{
    return {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC")};
}

void substituteWindowsFonts()
{
    // Building the database reads the installed families; the alias must be
    // registered after that and before the first "Microsoft YaHei" lookup.
    const QStringList installed = QFontDatabase().families();
    QString &family = chosenYaHeiFamily();
    family = installedFamily(installed, yaHei());
    if (family.isEmpty()) {
        for (const QString &standIn : yaHeiStandIns()) {
            family = installedFamily(installed, standIn);
            if (family.isEmpty())
                continue;
            // An alias, not QFont::insertSubstitutions(): with a substitute,
            // every lookup of the missing family first asks fontconfig for its
            // fallback list, once per script, before the substitute is tried.
            QPlatformFontDatabase::registerAliasToFontFamily(family, yaHei());
            break;
        }
    }

    QFont font(yaHei());
    font.setPixelSize(defaultPixelSize);
    QApplication::setFont(font);
}

QString yaHeiFamily()
{
    return chosenYaHeiFamily();
}

} // namespace KdFonts
