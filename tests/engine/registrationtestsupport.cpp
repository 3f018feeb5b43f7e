/*
 * Gives a scenario a home directory of its own and short text notations for setting up files and
 * registry keys and comparing them afterwards. Constructing a ScratchHome redirects three
 * environment variables of the whole process, so it has to exist before the free registry
 * functions are called and outlive those calls. The tree functions take an explicit root and don't
 * depend on it. Setup functions turn the notation into real paths and keys, while the listing
 * functions turn them back, so expected and actual results compare as plain string lists. Listings
 * are sorted because directory iteration promises no order.
 */
#include "registrationtestsupport.h"

#include "kdregistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const char *const kEnvironment[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

const QString kUninstallList =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kClassesRoot = QStringLiteral("HKEY_CLASSES_ROOT");

// Inverse of fullKeyPath() for the dump. Prefixes match in any letter case, and the rest of the
// path keeps its own spelling.
QString abbreviated(const QString &keyPath)
{
    if (keyPath.compare(kUninstallList, Qt::CaseInsensitive) == 0)
        return QStringLiteral("U");
    // The separator is part of the test so that a sibling key whose name merely begins with
    // "Uninstall" isn't shortened.
    if (keyPath.startsWith(kUninstallList + QLatin1Char('\\'), Qt::CaseInsensitive))
        return QStringLiteral("U") + keyPath.mid(kUninstallList.size());
    if (keyPath.startsWith(kClassesRoot, Qt::CaseInsensitive))
        return QStringLiteral("HKCR") + keyPath.mid(kClassesRoot.size());
    return keyPath;
}

// Appends a key's values before descending, so a key without values leaves no line of its own,
// though its children are still visited.
void dumpKey(const QString &keyPath, QStringList *lines)
{
    for (const QString &name : KdRegistry::valueNames(keyPath)) {
        lines->append(abbreviated(keyPath) + QLatin1Char('|') + name + QLatin1Char('=')
                      + KdRegistry::value(keyPath, name).toString());
    }
    for (const QString &child : KdRegistry::childKeys(keyPath))
        dumpKey(keyPath + QLatin1Char('\\') + child, lines);
}

// The sort key of a dump line. A line without '|' counts as a key as a whole, since left(-1)
// returns the full string.
QString keyOf(const QString &line)
{
    return line.left(line.indexOf(QLatin1Char('|')));
}

// A file with data, or a link to linkTarget when that is given; parents made.
bool createEntry(const QString &path, const QString &linkTarget, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // data is ignored for a link, and the target need not exist yet.
    if (!linkTarget.isEmpty())
        return QFile::link(linkTarget, path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

ScratchHome::ScratchHome()
{
    // The old values must be saved before the qputenv calls below replace them.
    for (const char *name : kEnvironment)
        m_savedEnvironment.append({QByteArray(name), qgetenv(name)});
    QDir().mkpath(home());
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + QStringLiteral("/.local/share")));
}

ScratchHome::~ScratchHome()
{
    for (const auto &saved : qAsConst(m_savedEnvironment))
        qputenv(saved.first.constData(), saved.second);
}

QString ScratchHome::home() const
{
    return m_dir.path() + QStringLiteral("/home");
}

QString ScratchHome::desktop() const
{
    return home() + QStringLiteral("/Desktop");
}

QString ScratchHome::programs() const
{
    return home() + QStringLiteral("/.local/share/applications");
}

QProcessEnvironment ScratchHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : kEnvironment)
        env.insert(QLatin1String(name), QFile::decodeName(qgetenv(name)));
    return env;
}

// The constructor makes only the home itself, so a scenario can also run without these folders.
// Calling this when they exist still succeeds.
bool ScratchHome::makeStandardFolders() const
{
    return QDir().mkpath(desktop()) && QDir().mkpath(programs());
}

// For "P/a->D/b" the arrow is at 3: "P/a" becomes the link and "D/b", from position 5, its target.
// Both sides need their own prefix.
bool ScratchHome::writeFile(const QString &relativePath, const QByteArray &data) const
{
    const int arrow = relativePath.indexOf(QLatin1String("->"));
    if (arrow < 0)
        return createEntry(absolute(relativePath), QString(), data);
    return createEntry(absolute(relativePath.left(arrow)), absolute(relativePath.mid(arrow + 2)), data);
}

// A missing or unreadable file gives the same empty result as an empty one.
QByteArray ScratchHome::readFile(const QString &relativePath) const
{
    QFile file(absolute(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ScratchHome::snapshot() const
{
    const QString registry = home() + QStringLiteral("/.config/installer-registry/");
    QStringList entries;
    // Hidden is needed to reach dot folders such as .local, and System to list dangling links.
    // Without FollowSymlinks the iterator doesn't descend into linked folders.
    QDirIterator it(home(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (path.startsWith(registry))
            continue;
        // isDir() is also true for a link to a folder. The second test keeps such a link listed as
        // an entry.
        if (info.isDir() && !info.isSymLink()) {
            if (path.startsWith(programs() + QLatin1Char('/')))
                entries.append(relative(path) + QLatin1Char('/'));
            continue;
        }
        entries.append(relative(path));
    }
    entries.sort();
    return entries;
}

QString ScratchHome::expand(QString text) const
{
    text.replace(QLatin1String("$D"), desktop());
    text.replace(QLatin1String("$P"), programs());
    text.replace(QLatin1String("$H"), home());
    return text;
}

QStringList ScratchHome::expand(const QStringList &texts) const
{
    QStringList expanded;
    for (const QString &text : texts)
        expanded.append(expand(text));
    return expanded;
}

// The applications and desktop folders lie inside the home, so they are tested first; otherwise a
// desktop file would come out as "H/Desktop/x" instead of "D/x".
QString ScratchHome::relative(const QString &absolutePath) const
{
    if (absolutePath.startsWith(programs() + QLatin1Char('/')))
        return QStringLiteral("P/") + absolutePath.mid(programs().size() + 1);
    if (absolutePath.startsWith(desktop() + QLatin1Char('/')))
        return QStringLiteral("D/") + absolutePath.mid(desktop().size() + 1);
    return QStringLiteral("H/") + absolutePath.mid(home().size() + 1);
}

QString ScratchHome::absolute(const QString &relativePath) const
{
    // Two characters are dropped whatever they are, so a path without a prefix would lose the
    // start of its name.
    const QString rest = relativePath.mid(2);
    if (relativePath.startsWith(QLatin1String("P/")))
        return programs() + QLatin1Char('/') + rest;
    if (relativePath.startsWith(QLatin1String("D/")))
        return desktop() + QLatin1Char('/') + rest;
    return home() + QLatin1Char('/') + rest;
}

QString fullKeyPath(const QString &abbreviatedPath)
{
    // "U" must stand alone or be followed by a backslash, so other keys beginning with that letter
    // pass through unchanged. "U\App" keeps "\App" and gets the full uninstall path in front.
    if (abbreviatedPath == QLatin1String("U") || abbreviatedPath.startsWith(QLatin1String("U\\")))
        return kUninstallList + abbreviatedPath.mid(1);
    if (abbreviatedPath.startsWith(QLatin1String("HKCR")))
        return kClassesRoot + abbreviatedPath.mid(4);
    return abbreviatedPath;
}

QStringList registryDump()
{
    QStringList lines;
    dumpKey(QStringLiteral("HKEY_LOCAL_MACHINE"), &lines);
    dumpKey(kClassesRoot, &lines);
    // The recursive walk yields keys in hive order; sorting makes the dump independent of it.
    return sortedByKey(lines);
}

// Stops at the first malformed or refused line; the lines before it stay written.
bool writeRegistry(const QStringList &lines)
{
    for (const QString &line : lines) {
        const int bar = line.indexOf(QLatin1Char('|'));
        // Only the first '=' after the bar separates, so a value may contain more. In
        // "U\App|Name=a=b" the bar is at 5 and the sign at 10, giving the 4-character name "Name"
        // and the value "a=b".
        const int equals = line.indexOf(QLatin1Char('='), bar);
        if (bar < 0 || equals < 0)
            return false;
        if (!KdRegistry::setValue(fullKeyPath(line.left(bar)), line.mid(bar + 1, equals - bar - 1),
                                  line.mid(equals + 1)))
            return false;
    }
    return true;
}

QStringList sortedByKey(const QStringList &lines)
{
    QStringList sorted = lines;
    // The sort has to be stable: lines of one key compare equal, and their relative order is the
    // value order being checked.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return keyOf(a) < keyOf(b);
    });
    return sorted;
}

bool createTree(const QString &root, const QStringList &entries, const QByteArray &data)
{
    for (const QString &entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        const int arrow = entry.indexOf(QLatin1String("->"));
        bool made = false;
        // The trailing slash is tested before the arrow, so an entry ending in '/' becomes a
        // folder even if it contains "->".
        if (entry.endsWith(QLatin1Char('/')))
            made = QDir().mkpath(path);
        else if (arrow >= 0)
            made = createEntry(root + QLatin1Char('/') + entry.left(arrow),
                               root + QLatin1Char('/') + entry.mid(arrow + 2), data);
        else
            made = createEntry(path, QString(), data);
        if (!made)
            return false;
    }
    return true;
}

// root must come without a trailing slash, because one extra character is cut for the separator.
QStringList listTree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relativePath = it.next().mid(root.size() + 1);
        const QFileInfo info = it.fileInfo();
        // Links are tested first because isDir() follows them. symLinkTarget() is absolute, so the
        // target must lie below root to be cut correctly: with root "/t", "/t/b.txt" becomes
        // "b.txt".
        if (info.isSymLink())
            entries.append(relativePath + QStringLiteral("->") + info.symLinkTarget().mid(root.size() + 1));
        else if (info.isDir())
            entries.append(relativePath + QLatin1Char('/'));
        else
            entries.append(relativePath);
    }
    entries.sort();
    return entries;
}
