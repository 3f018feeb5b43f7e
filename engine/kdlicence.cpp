/*
 * Loads the licence agreement from a path and decodes it.
 */
#include "kdlicence.h"

#include <QFile>

namespace KdLicence {

QString bundledPath()
{
    return QStringLiteral(":/lisence/lisence.txt");
}

QString textFromBytes(const QByteArray &bytes)
{
    // Without a NUL byte indexOf gives -1, and all the bytes are decoded.
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return textFromBytes(file.readAll());
}

} // namespace KdLicence
