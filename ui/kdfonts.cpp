#include "kdfonts.h"

#include <QFont>

namespace KdFonts {

QStringList yaHeiStandIns()
{
    return {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC")};
}

void substituteWindowsFonts()
{
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), yaHeiStandIns());
}

} // namespace KdFonts
