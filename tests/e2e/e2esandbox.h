#pragma once

// A private world for one installer run: a temporary folder holding HOME, the
// XDG folders (so the registry, desktop entries and logs land there) and a
// base directory to install into. Processes started from inside it are killed
// when it goes away.

#include "e2efiles.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class E2eSandbox
{
public:
    E2eSandbox();
    ~E2eSandbox();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString base() const { return m_dir.path() + QStringLiteral("/base"); }

    // The installer's environment: offscreen, HOME and XDG inside the sandbox.
    QProcessEnvironment environment() const;
    // Points this process's HOME/XDG at the sandbox (for in-process runs and
    // for reading the registry the installer wrote).
    void enterProcess() const;

    // Lets an unprivileged user (nobody) use HOME and run programs in it.
    bool handHomeToNobody() const;

    // Lines of the installer's log files, oldest file first.
    QStringList logLines() const;

    // pids of running processes whose executable lies inside the sandbox.
    QList<qint64> processesInside() const;
    void killProcessesInside() const;

private:
    QTemporaryDir m_dir;
};

namespace E2e {

QString installerPath();
QString payloadZipPath();
QString configPath();

bool isRunning(qint64 pid);

} // namespace E2e
