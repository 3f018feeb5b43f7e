#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kderror.h"
#include "kdsafefile.h"
#include "kdsystem.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTextStream>

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace KdShortcut {

using Detail::refuseAppId;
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
        default:
            // Other control characters have no escape and no use in a name.
            if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
                out += c;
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

// Each line only when its value is not empty.
QString optionalLine(const QString &key, const QString &value)
{
    return value.isEmpty() ? QString() : entryLine(key, escapedValue(value));
}

// A list of categories as the entry's Categories key takes it: each name
// of ASCII letters, digits, '-' and '_', every one ended by ';'. Anything
// else in the configured text is dropped, so it cannot add a key.
QString categoryList(const QString &configured)
{
    QString out;
    for (const QString &name : configured.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed();
        bool plain = !trimmed.isEmpty();
        for (const QChar c : trimmed) {
            const ushort u = c.unicode();
            plain = plain && (u < 0x80 && (c.isLetterOrNumber() || u == '-' || u == '_'));
        }
        if (plain)
            out += trimmed + QLatin1Char(';');
    }
    return out;
}

// The lines every entry of ours starts with: it launches `target` from its own folder.
QString launcherEntry(const QString &name, const QString &target, const QString &execArguments)
{
    return QStringLiteral("[Desktop Entry]\n")
        + entryLine(QStringLiteral("Type"), QStringLiteral("Application"))
        + entryLine(QStringLiteral("Name"), escapedValue(name))
        + entryLine(QStringLiteral("Exec"), escapedValue(quotedExecArgument(target) + execArguments))
        + entryLine(QStringLiteral("TryExec"), escapedValue(target))
        + entryLine(QStringLiteral("Path"), escapedValue(QFileInfo(target).absolutePath()));
}

QString shortcutEntry(const Entry &entry, const QString &linkPath)
{
    const QString name = shownName(entry.name, linkPath, entry.target);
    return launcherEntry(name, entry.target, QString())
        + entryLine(QStringLiteral("Name[zh_CN]"), escapedValue(entry.chineseName.isEmpty() ? name : entry.chineseName))
        + optionalLine(QStringLiteral("Comment"), entry.comment)
        + optionalLine(QStringLiteral("Icon"), entry.icon)
        + entryLine(QStringLiteral("Terminal"), QStringLiteral("false"))
        + optionalLine(QStringLiteral("Categories"), categoryList(entry.categories))
        + optionalLine(QStringLiteral("StartupWMClass"), entry.windowClass);
}

// A user account the installer acts for besides its own.
struct Account
{
    bool valid = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
    QString home;
};

Account accountOf(const struct passwd *entry)
{
    Account account;
    if (!entry || entry->pw_uid == 0)
        return account;
    account.valid = true;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    account.name = QFile::decodeName(entry->pw_name);
    account.home = QFile::decodeName(entry->pw_dir);
    return account;
}

// Run as root through sudo or pkexec, the user who asked for the
// installation: the desktop and the default URL handler are theirs.
Account invokingUser()
{
    if (::geteuid() != 0)
        return Account();
    const QByteArray sudoUser = qgetenv("SUDO_USER");
    if (!sudoUser.isEmpty())
        return accountOf(::getpwnam(sudoUser.constData()));
    bool numeric = false;
    const uint pkexecUid = qEnvironmentVariable("PKEXEC_UID").toUInt(&numeric);
    return numeric ? accountOf(::getpwuid(uid_t(pkexecUid))) : Account();
}

// The owner of `folder` when root writes into a folder another user owns.
Account folderOwner(const QString &folder)
{
    if (::geteuid() != 0)
        return Account();
    const QFileInfo info(folder);
    if (!info.exists() || info.ownerId() == 0)
        return Account();
    return accountOf(::getpwuid(uid_t(info.ownerId())));
}

// An account's desktop folder as xdg-user-dirs records it ("$HOME/..." or an
// absolute path), else ~/Desktop.
QString desktopFolderOf(const Account &account)
{
    QFile dirs(account.home + QStringLiteral("/.config/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&dirs);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            const QString prefix = QStringLiteral("XDG_DESKTOP_DIR=\"");
            if (!line.startsWith(prefix) || !line.endsWith(QLatin1Char('"')))
                continue;
            QString value = line.mid(prefix.size(), line.size() - prefix.size() - 1);
            if (value.startsWith(QLatin1String("$HOME")))
                value = account.home + value.mid(5);
            if (value.startsWith(QLatin1Char('/')))
                return QDir::cleanPath(value);
        }
    }
    return account.home + QStringLiteral("/Desktop");
}

// Files made in this scope belong to the account and are checked against
// its rights: root writing into a user's folder cannot be led elsewhere by a
// link the user planted. Only this thread's file-system identity changes.
class FileIdentity
{
public:
    explicit FileIdentity(const Account &account) : m_active(account.valid)
    {
        if (!m_active)
            return;
        ::setfsgid(account.gid);
        ::setfsuid(account.uid);
    }
    ~FileIdentity()
    {
        if (!m_active)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    FileIdentity(const FileIdentity &) = delete;
    FileIdentity &operator=(const FileIdentity &) = delete;

private:
    bool m_active;
};

const int kToolTimeoutMs = 10000;

// Runs a desktop tool with arguments (no shell), as `account` when given, and
// waits a bounded time. A tool that is not installed is no failure of the
// caller: the desktop simply lacks what it does.
bool runTool(const QString &program, const QStringList &arguments, const Account &account, QString *error)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty())
        return fail(error, QStringLiteral("%1 is not installed").arg(program));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (account.valid) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            return fail(error, QStringLiteral("setpriv is not installed to run %1 as %2").arg(program, account.name));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), account.home);
        environment.insert(QStringLiteral("USER"), account.name);
        environment.insert(QStringLiteral("LOGNAME"), account.name);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QStringLiteral("/"));
        process.setProgram(setpriv);
        process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(account.uid),
                                         QStringLiteral("--regid=%1").arg(account.gid),
                                         QStringLiteral("--init-groups"), QStringLiteral("--"), tool}
                             + arguments);
    } else {
        process.setProgram(tool);
        process.setArguments(arguments);
    }
    process.start();
    if (!process.waitForStarted(kToolTimeoutMs))
        return fail(error, QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(kToolTimeoutMs);
        return fail(error, QStringLiteral("%1 did not end within %2 ms").arg(program).arg(kToolTimeoutMs));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(error, QStringLiteral("%1 failed (exit code %2): %3")
                               .arg(program).arg(process.exitCode())
                               .arg(QString::fromLocal8Bit(process.readAll()).trimmed().left(300)));
    return true;
}

// Logged, never a failure: a desktop without the tool works without it.
void runOptionalTool(const QString &program, const QStringList &arguments, const Account &account = Account())
{
    QString error;
    const bool ran = runTool(program, arguments, account, &error);
    qDebug() << Q_FUNC_INFO << program << arguments << ran << error;
}

// GNOME, MATE and XFCE start a desktop entry without asking only when it is
// executable and carries this mark (kept by gvfs).
void markTrusted(const QString &path, const Account &owner)
{
    runOptionalTool(QStringLiteral("gio"),
                    {QStringLiteral("set"), path, QStringLiteral("metadata::trusted"), QStringLiteral("true")}, owner);
}

// A link already at the path is replaced by the entry, never written through.
bool writeEntry(const QString &path, const QString &content, QString *error)
{
    const Account owner = folderOwner(QFileInfo(path).absolutePath());
    const FileIdentity identity(owner);
    return KdSafeFile::replace(path, content.toUtf8(), kEntryPermissions, error);
}

QString iconsFolder()
{
    if (::geteuid() == 0)
        return QStringLiteral("/usr/local/share/icons");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/icons");
}

// The fixed sizes of the hicolor theme's application folders.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

QString iconPath(int size, const QString &appId)
{
    return iconsFolder() + QStringLiteral("/hicolor/%1x%1/apps/").arg(size) + appId + QStringLiteral(".png");
}

// The image centred on a square of its longer side, so no size distorts it.
QImage squared(const QImage &image)
{
    const int side = qMax(image.width(), image.height());
    if (image.width() == image.height())
        return image.convertToFormat(QImage::Format_ARGB32);
    QImage canvas(side, side, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((side - image.width()) / 2, (side - image.height()) / 2, image);
    return canvas;
}

bool writeIcon(const QImage &image, const QString &path, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return fail(error, QStringLiteral("cannot encode the icon %1").arg(path));
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther;
    return KdSafeFile::replace(path, bytes, readable, error);
}

} // namespace

QString desktopFolder()
{
    const Account user = invokingUser();
    return user.valid ? desktopFolderOf(user) : KdSystem::desktopFolder();
}

QString menuFolder()
{
    if (::geteuid() == 0)
        return QStringLiteral("/usr/local/share/applications");
    return KdSystem::programsFolder();
}

bool makeDesktopFolder(bool *made, QString *error)
{
    if (made)
        *made = false;
    const QString folder = desktopFolder();
    if (QFileInfo(folder).isDir())
        return true;
    // As root for the invoking user, the folder is made as that user, so it
    // is theirs, and a link they planted on the way leads nowhere of root's.
    const Account user = invokingUser();
    bool created = false;
    {
        FileIdentity identity(user);
        created = QDir().mkpath(folder);
    }
    if (!created)
        return fail(error, QStringLiteral("cannot create the desktop folder %1").arg(folder));
    if (made)
        *made = true;
    return true;
}

// Shortcuts have always gone to the places desktopFolder() and menuFolder()
// name: there is no earlier one, and no entry is judged by its target.
QStringList earlierDesktopFolders()
{
    return QStringList();
}

QStringList earlierMenuFolders()
{
    return QStringList();
}

bool linkTargetsInside(const QString &, const QString &)
{
    return false;
}

bool desktopSwitchedOff()
{
    const Account user = invokingUser();
    const QString home = user.valid ? user.home : QDir::homePath();
    return QDir::cleanPath(desktopFolder()) == QDir::cleanPath(home);
}

QString menuLinkName(const QString &, const QString &appId)
{
    return appId + suffix();
}

QString menuSubfolder(const QString &)
{
    return QString();
}

bool installIcon(const QString &png, const QString &appId, QString *iconName, QString *error)
{
    iconName->clear();
    if (!isApplicationId(appId))
        return fail(error, QStringLiteral("\"%1\" is no icon name").arg(appId));
    const QImage image(png);
    if (image.isNull())
        return fail(error, QStringLiteral("%1 is no readable image").arg(png));
    const QImage square = squared(image);
    for (const int size : kIconSizes) {
        // The smallest size is made even from a smaller image: some size must exist.
        if (size > square.width() && size != kIconSizes[0])
            break;
        const QImage sized = size == square.width()
            ? square : square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!writeIcon(sized, iconPath(size, appId), error))
            return false;
    }
    *iconName = appId;
    return true;
}

QStringList iconPaths(const QString &appId)
{
    QStringList paths;
    if (!isApplicationId(appId))
        return paths;
    for (const int size : kIconSizes)
        paths.append(iconPath(size, appId));
    return paths;
}

bool removeIcon(const QString &appId, QString *error)
{
    if (!isApplicationId(appId))
        return fail(error, QStringLiteral("\"%1\" is no icon name").arg(appId));
    bool removed = true;
    for (const int size : kIconSizes) {
        const QString path = iconPath(size, appId);
        if (!QFileInfo::exists(path) && !KdSafeFile::isLink(path))
            continue;
        QFile icon(path);
        if (!icon.remove()) {
            removed = false;
            fail(error, QStringLiteral("cannot remove %1: %2").arg(path, icon.errorString()));
        }
    }
    return removed;
}

QString suffix()
{
    return QStringLiteral(".desktop");
}

bool isShortcutOrLink(const QFileInfo &info)
{
    return info.isSymLink() || (info.isFile() && info.fileName().endsWith(suffix(), Qt::CaseInsensitive));
}

bool create(const Entry &entry, const QString &linkPath, QString *error)
{
    if (entry.target.isEmpty() || linkPath.isEmpty())
        return fail(error, QStringLiteral("a shortcut needs a target and a link path (target \"%1\", link \"%2\")")
                               .arg(entry.target, linkPath));
    if (!writeEntry(linkPath, shortcutEntry(entry, linkPath), error))
        return false;
    markTrusted(linkPath, folderOwner(QFileInfo(linkPath).absolutePath()));
    return true;
}

namespace {

// Where installers before the reverse-DNS ids put the handler of a scheme.
QString legacySchemeHandlerPath(const QString &scheme)
{
    return menuFolder() + QLatin1Char('/') + scheme.toLower() + QStringLiteral("-url-handler.desktop");
}

QString schemeMimeLine(const QString &scheme)
{
    return QStringLiteral("MimeType=x-scheme-handler/") + scheme.toLower() + QLatin1Char(';');
}

// A handler entry under the earlier name is removed only when it is a file
// that says what this installer wrote there: a hidden entry for the scheme.
bool isEarlierHandler(const QString &path, const QString &scheme)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > 64 * 1024)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return lines.value(0) == QLatin1String("[Desktop Entry]") && lines.contains(schemeMimeLine(scheme))
        && lines.contains(QStringLiteral("NoDisplay=true"));
}

bool removeEntryFile(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path) && !KdSafeFile::isLink(path))
        return true;
    QFile entry(path);
    if (!entry.remove())
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(path, entry.errorString()));
    return true;
}

bool removeEarlierHandler(const QString &scheme, QString *error)
{
    const QString path = legacySchemeHandlerPath(scheme);
    return !isEarlierHandler(path, scheme) || removeEntryFile(path, error);
}

} // namespace

QString schemeHandlerPath(const QString &appId, const QString &scheme)
{
    if (!isSchemeName(scheme) || !isApplicationId(appId))
        return QString();
    return menuFolder() + QLatin1Char('/') + appId + QStringLiteral(".UrlHandler.desktop");
}

bool registerSchemeHandler(const QString &appId, const QString &scheme, const QString &launcher, QString *error)
{
    if (!isSchemeName(scheme))
        return refuseScheme(scheme, error);
    if (!isApplicationId(appId))
        return refuseAppId(appId, error);
    const QString path = schemeHandlerPath(appId, scheme);
    if (launcher.isEmpty())
        return fail(error, QStringLiteral("no launcher to handle the scheme %1").arg(scheme));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot create the folder %1").arg(folder));
    const QString content = launcherEntry(shownName(QString(), launcher, launcher), launcher, QStringLiteral(" %u"))
        + schemeMimeLine(scheme) + QLatin1Char('\n')
        + entryLine(QStringLiteral("NoDisplay"), QStringLiteral("true"))
        + entryLine(QStringLiteral("Terminal"), QStringLiteral("false"));
    if (!writeEntry(path, content, error))
        return false;
    // The handler an earlier installer wrote under the old name would
    // compete with this one for the scheme.
    QString earlierError;
    if (!removeEarlierHandler(scheme, &earlierError))
        qDebug() << "earlier handler left:" << earlierError;
    runOptionalTool(QStringLiteral("update-desktop-database"), {folder});
    // The user's choice, not the machine's: as root that of the invoking user.
    runOptionalTool(QStringLiteral("xdg-mime"),
                    {QStringLiteral("default"), QFileInfo(path).fileName(),
                     QStringLiteral("x-scheme-handler/") + scheme.toLower()},
                    invokingUser());
    return true;
}

bool removeSchemeHandler(const QString &appId, const QString &scheme, QString *error)
{
    if (!isSchemeName(scheme))
        return refuseScheme(scheme, error);
    if (!appId.isEmpty() && !isApplicationId(appId))
        return refuseAppId(appId, error);
    const bool removed = (appId.isEmpty() || removeEntryFile(schemeHandlerPath(appId, scheme), error))
        && removeEarlierHandler(scheme, error);
    runOptionalTool(QStringLiteral("update-desktop-database"), {menuFolder()});
    return removed;
}

} // namespace KdShortcut
