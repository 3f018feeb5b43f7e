#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kderror.h"
#include "kdsafefile.h"
#include "kdsystem.h"

#include <QDir>
#include <QFile>

namespace KdShortcut {

using Detail::refuseScheme;
using Detail::shownName;
using KdError::fail;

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
bool writeEntry(const QString &path, const QString &content, QString *error)
{
    return KdSafeFile::replace(path, content.toUtf8(), kEntryPermissions, error);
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

bool create(const QString &target, const QString &linkPath, const QString &name, const QString &icon,
            QString *error)
{
    if (target.isEmpty() || linkPath.isEmpty())
        return fail(error, QStringLiteral("a shortcut needs a target and a link path (target \"%1\", link \"%2\")")
                               .arg(target, linkPath));
    QString content = launcherEntry(shownName(name, linkPath, target), target, QString());
    if (!icon.isEmpty())
        content += entryLine(QStringLiteral("Icon"), escapedValue(icon));
    content += entryLine(QStringLiteral("Terminal"), QStringLiteral("false"));
    return writeEntry(linkPath, content, error);
}

QString schemeHandlerPath(const QString &scheme)
{
    if (!isSchemeName(scheme))
        return QString();
    return KdSystem::programsFolder() + QLatin1Char('/') + scheme.toLower() + QStringLiteral("-url-handler.desktop");
}

bool registerSchemeHandler(const QString &scheme, const QString &launcher, QString *error)
{
    const QString path = schemeHandlerPath(scheme);
    if (path.isEmpty())
        return refuseScheme(scheme, error);
    if (launcher.isEmpty())
        return fail(error, QStringLiteral("no launcher to handle the scheme %1").arg(scheme));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot create the folder %1").arg(folder));
    const QString content = launcherEntry(shownName(QString(), launcher, launcher), launcher, QStringLiteral(" %u"))
        + entryLine(QStringLiteral("MimeType"), QStringLiteral("x-scheme-handler/") + scheme.toLower() + QLatin1Char(';'))
        + entryLine(QStringLiteral("NoDisplay"), QStringLiteral("true"))
        + entryLine(QStringLiteral("Terminal"), QStringLiteral("false"));
    return writeEntry(path, content, error);
}

bool removeSchemeHandler(const QString &scheme, QString *error)
{
    const QString path = schemeHandlerPath(scheme);
    if (path.isEmpty())
        return refuseScheme(scheme, error);
    if (!QFileInfo::exists(path) && !KdSafeFile::isLink(path))
        return true;
    QFile entry(path);
    if (!entry.remove())
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(path, entry.errorString()));
    return true;
}

} // namespace KdShortcut
