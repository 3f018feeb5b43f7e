#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private home for one scenario: HOME and the XDG folders point into a
// temporary directory while the object lives, so the registry hives, the
// desktop and the menu folder are all fresh and all inside it.
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString desktop() const;
    QString programs() const;

    // The environment a child process needs to see this home.
    QProcessEnvironment environment() const;

    // The desktop and applications folders a desktop session has.
    bool makeStandardFolders() const;

    // Writes a file below the home (tokens as in snapshot()), making folders;
    // "LINK->TARGET" makes LINK a symbolic link to TARGET instead.
    bool writeFile(const QString &relative, const QByteArray &data = QByteArrayLiteral("old")) const;
    QByteArray readFile(const QString &relative) const;

    // Every file below the home except the registry hives, and every folder
    // below the applications folder (with a trailing '/'), sorted; written
    // relative to the home with "D/" for the desktop and "P/" for the
    // applications folder, "H/" for the rest.
    QStringList snapshot() const;

    // $H, $D, $P replaced by the absolute home, desktop and applications folders.
    QString expand(QString text) const;
    QStringList expand(const QStringList &texts) const;

private:
    QString relative(const QString &absolute) const;
    QString absolute(const QString &relative) const;

    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_savedEnvironment;
};

// Builds entries below root: "a/b.txt" a file (parents made), "a/" a
// folder, "a/l->b" a symbolic link at a/l to root/b.
bool createTree(const QString &root, const QStringList &entries, const QByteArray &data = QByteArrayLiteral("old"));
// Every entry below root in the same notation, sorted; links are listed,
// never followed.
QStringList listTree(const QString &root);

// Registry contents as lines "KEY|name=value", with "U" standing for the
// uninstall list and "HKCR" for HKEY_CLASSES_ROOT. Keys come sorted, the
// values of a key in the order the hive keeps them.
QStringList registryDump();
bool writeRegistry(const QStringList &lines);
QString fullKeyPath(const QString &abbreviated);
// Lines in the dump's order: sorted by key, value order kept.
QStringList sortedByKey(const QStringList &lines);
