/*
 * Supplies the '/' separator and leaves following links to Qt.
 */
#include "kdpath.h"
#include "kdpath_p.h"

#include <QFileInfo>

QChar KdPath::nativeSeparator()
{
    return QLatin1Char('/');
}

QString KdPath::Detail::canonicalExisting(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}
