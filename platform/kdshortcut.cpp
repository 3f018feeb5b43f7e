#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kdsafefile.h"
#include "kdsystem.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace KdShortcut {

using Detail::isValidScheme;
using Detail::shownName;

namespace {

const QFile::Permissions kEntryPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::ExeOther;

// A value of the desktop-entry "string" type: backslash and control
// characters escaped, a leading blank kept with \s.
QString escapedValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case ' ':
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default: out += c;
        }
    }
    return out;
}

// One Exec argument, quoted by the freedesktop.org desktop-entry quoting rules: inside
// double quotes '"', '`', '$' and '\' take a backslash and '%' is doubled.
// The result is still raw: escapedValue() applies on top of it.
QString quotedExecArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString entryLine(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + value + QLatin1Char('\n');
}

// The lines every entry of ours starts with: it launches `target` from its own folder.
QString launcherEntry(const QString &name, const QString &target, const QString &execArguments)
{
    return QStringLiteral("[Desktop Entry]\n")
        + entryLine(QStringLiteral("Type"), QStringLiteral("Application"))
        + entryLine(QStringLiteral("Name"), escapedValue(name))
        + entryLine(QStringLiteral("Exec"), escapedValue(quotedExecArgument(target) + execArguments))
        + entryLine(QStringLiteral("Path"), escapedValue(QFileInfo(target).absolutePath()));
}

// A link already at the path is replaced by the entry, never written through.
bool writeEntry(const QString &path, const QString &content)
{
    QString error;
    const bool written = KdSafeFile::replace(path, content.toUtf8(), kEntryPermissions, &error);
    if (!written)
        qDebug() << Q_FUNC_INFO << "cannot write" << path << error;
    return written;
}

} // namespace

QString suffix()
{
    return QStringLiteral(".desktop");
}

bool isShortcutOrLink(const QFileInfo &info)
{
    return info.isSymLink() || (info.isFile() && info.fileName().endsWith(suffix(), Qt::CaseInsensitive));
}

bool create(const QString &target, const QString &linkPath, const QString &name, const QString &icon)
{
    if (target.isEmpty() || linkPath.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "missing target or link path" << target << linkPath;
        return false;
    }
    QString content = launcherEntry(shownName(name, linkPath, target), target, QString());
    if (!icon.isEmpty())
        content += entryLine(QStringLiteral("Icon"), escapedValue(icon));
    content += entryLine(QStringLiteral("Terminal"), QStringLiteral("false"));
    return writeEntry(linkPath, content);
}

QString schemeHandlerPath(const QString &scheme)
{
    if (!isValidScheme(scheme))
        return QString();
    return KdSystem::programsFolder() + QLatin1Char('/') + scheme.toLower() + QStringLiteral("-url-handler.desktop");
}

bool registerSchemeHandler(const QString &scheme, const QString &launcher)
{
    const QString path = schemeHandlerPath(scheme);
    if (path.isEmpty() || launcher.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "refusing scheme" << scheme << "for launcher" << launcher;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qDebug() << Q_FUNC_INFO << "cannot create" << QFileInfo(path).absolutePath();
        return false;
    }
    const QString content = launcherEntry(shownName(QString(), launcher, launcher), launcher, QStringLiteral(" %u"))
        + entryLine(QStringLiteral("MimeType"), QStringLiteral("x-scheme-handler/") + scheme.toLower() + QLatin1Char(';'))
        + entryLine(QStringLiteral("NoDisplay"), QStringLiteral("true"))
        + entryLine(QStringLiteral("Terminal"), QStringLiteral("false"));
    return writeEntry(path, content);
}

bool removeSchemeHandler(const QString &scheme)
{
    const QString path = schemeHandlerPath(scheme);
    if (path.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "refusing scheme" << scheme;
        return false;
    }
    return (!QFileInfo::exists(path) && !KdSafeFile::isLink(path)) || QFile::remove(path);
}

} // namespace KdShortcut
