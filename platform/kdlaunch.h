#pragma once

#include <QString>
#include <QStringList>

// Starting the installed application. The installer may run with full rights
// (root, an elevated administrator); the application it starts must not: it
// runs as the person at the desktop, with that person's rights, home and
// settings.
namespace KdLaunch {

enum class Route {
    // The installer has no more rights than its user: started directly.
    Direct,
    // Full rights: started as the desktop user (Linux: the user sudo or pkexec
    // ran the installer for; Windows: through the desktop shell, which runs
    // with the signed-in user's ordinary token).
    DesktopUser,
    // Full rights, but no desktop user to hand the start to (a root login, no
    // shell running): started directly, with the installer's rights.
    Fallback,
};

// How a start went: the route, and why the desktop user's route was not
// taken when it fell back.
struct Start
{
    Route route = Route::Direct;
    QString fallbackReason;
};

// Starts `program` detached, in `workingDir`, with `arguments`. Nothing the
// installer holds open (its run lock, its log) is handed on. False, with
// *error naming the program and the system's reason, when it cannot be
// started; *start (when given) says how it was started or tried.
bool startAsDesktopUser(const QString &program, const QStringList &arguments, const QString &workingDir,
                        Start *start = nullptr, QString *error = nullptr);

// "direct", "desktop user" or "fallback", for the log.
QString routeName(Route route);

} // namespace KdLaunch
