/*
 * Judges entry names by their text alone, without looking at the file system, and returns the
 * first problem found or a null string. unsafeProblem() looks for names that could lead out of the
 * output directory; payloadProblem() is stricter, works on raw bytes and calls it once they are
 * known to be ASCII.
 */
#include "kdzipnames.h"

#include <QList>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isControl(ushort c)
{
    return c < 0x20 || c == 0x7F;
}

QString controlProblem() { return QStringLiteral("control character in name"); }
QString absoluteProblem() { return QStringLiteral("absolute name"); }
QString driveProblem() { return QStringLiteral("drive-letter name"); }
QString parentProblem() { return QStringLiteral("\"..\" component in name"); }

bool hasDriveLetter(const QString &name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

} // namespace

namespace KdZipNames {

QString unsafeProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    for (const QChar c : name) {
        if (isControl(c.unicode()))
            return controlProblem();
    }
    if (isSeparator(name.at(0)))
        return absoluteProblem();
    // Needs no separator after the colon: "C:x" is refused as well as "C:/x".
    if (hasDriveLetter(name))
        return driveProblem();
    int componentStart = 0;
    // Runs one step past the last character so the final component is tested too: in "a/.." the
    // step at 4 compares the two characters from 2. Only an exact match counts, so "..a" passes.
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name.at(i)))
            continue;
        if (name.midRef(componentStart, i - componentStart) == QLatin1String(".."))
            return parentProblem();
        componentStart = i + 1;
    }
    return QString();
}

QString payloadProblem(const QByteArray &name)
{
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u >= 0x80)
            return QStringLiteral("non-ASCII name");
        if (isControl(u))
            return controlProblem();
        if (c == '\\')
            return QStringLiteral("backslash in name");
    }
    // Plain ASCII from here on: Latin-1 reads it as it is.
    const QString unsafe = unsafeProblem(QString::fromLatin1(name));
    if (!unsafe.isEmpty())
        return unsafe;
    // One trailing slash is allowed, so "a/" passes, while "a//" still leaves an empty component.
    const QByteArray path = name.endsWith('/') ? name.chopped(1) : name;
    for (const QByteArray &component : path.split('/')) {
        if (component == ".")
            return QStringLiteral("\".\" component in name");
        if (component.isEmpty())
            return QStringLiteral("empty component in name");
    }
    return QString();
}

} // namespace KdZipNames
