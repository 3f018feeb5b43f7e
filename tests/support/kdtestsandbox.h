#pragma once

// Private places for one test: a temporary folder holding HOME and the XDG
// folders (so the registry store, desktop entries and logs land there),
// names no other process carries, and processes that go with the folder.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace KdTest {

// A name no other process on the machine carries: stem and a random part.
QString uniqueName(const QString &stem = QStringLiteral("KdTest"));

// Points this process's HOME and XDG config, data and cache folders into
// `home` while it lives; the earlier values come back when it goes.
class HomeOverride
{
public:
    explicit HomeOverride(const QString &home);
    ~HomeOverride();
    HomeOverride(const HomeOverride &) = delete;
    HomeOverride &operator=(const HomeOverride &) = delete;

private:
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

// The environment a child process needs to use `home` the same way.
QProcessEnvironment homeEnvironment(const QString &home);

#ifdef Q_OS_LINUX
// The folder a per-machine installation writes its menu entries and icons
// into (/usr/local/share), fresh and private to this process and its
// children while the object lives: run as root, the installer's real paths
// are exercised without touching the machine's. The process leaves the
// machine's mount namespace for a private one the first time (its main
// thread, and every thread and child started after). Nothing happens for
// other users, who never write there.
class SystemFolders
{
public:
    SystemFolders();
    ~SystemFolders();
    SystemFolders(const SystemFolders &) = delete;
    SystemFolders &operator=(const SystemFolders &) = delete;

    // False when root could not make the folder private: the test must not go on.
    bool isValid() const { return m_valid; }
    static QString shareFolder() { return QStringLiteral("/usr/local/share"); }

private:
    bool m_valid = true;
    bool m_mounted = false;
};

// A user of the test's own for a per-machine installation to serve, with
// its home and desktop folder at `home` (made and given to it): a private
// copy of /etc/passwd with one more line is mounted over the real one (the
// test runs in a mount namespace of its own, see SystemFolders), and goes
// with the object. Needs root.
class InvokingUser
{
public:
    static const uint kUid = 4242;

    explicit InvokingUser(const QString &home);
    ~InvokingUser();
    InvokingUser(const InvokingUser &) = delete;
    InvokingUser &operator=(const InvokingUser &) = delete;

    bool isValid() const { return m_mounted; }
    QString name() const { return QStringLiteral("kdinvoker"); }
    QString home() const { return m_home; }
    QString desktop() const { return m_home + QStringLiteral("/Desktop"); }

private:
    QString m_home;
    QString m_passwd;
    bool m_mounted = false;
};
#endif

// A private world for one program run: HOME and the XDG folders and a base
// folder to install into, all in one temporary folder. Processes whose
// executable lies inside it are killed when it goes away.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool isValid() const;
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString cacheHome() const { return home() + QStringLiteral("/.cache"); }
    QString base() const { return m_dir.path() + QStringLiteral("/base"); }

    // A child's environment: offscreen, no display, HOME and XDG inside the sandbox.
    QProcessEnvironment environment() const;
    // Points this process's HOME/XDG at the sandbox until the sandbox goes
    // (for in-process runs and for reading the registry a child wrote).
    void enterProcess() const;

    // Lines of the installer's log files, oldest file first.
    QStringList logLines() const;

#ifdef Q_OS_LINUX
    // Lets nobody use HOME and run programs in it.
    bool handHomeToNobody() const;
#endif

    QList<qint64> processesInside() const;
    void killProcessesInside() const;

private:
    QTemporaryDir m_dir;
    mutable std::unique_ptr<HomeOverride> m_entered;
#ifdef Q_OS_LINUX
    SystemFolders m_systemFolders;
#endif
};

#ifdef Q_OS_LINUX
// A tmpfs mounted on a folder (made when missing) for the life of the
// object: a small or full file system for one test. Needs root.
class TmpfsMount
{
public:
    TmpfsMount() = default;
    TmpfsMount(const QString &dir, const QString &options) { mount(dir, options); }
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    // options as mount's -o, e.g. "size=256k"; false when it cannot be mounted.
    bool mount(const QString &dir, const QString &options);
    bool isMounted() const { return !m_dir.isEmpty(); }

private:
    QString m_dir;
};
#endif

} // namespace KdTest
