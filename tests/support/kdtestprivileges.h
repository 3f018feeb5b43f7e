#pragma once

// Who the tests run as, and running things as someone with fewer rights:
// permission checks do not apply to root (CI runs as root), so a test that
// needs a permission failure runs its program as nobody.

#include <QString>
#include <QStringList>

namespace KdTest {

// Full rights: root on Linux, an elevated administrator on Windows.
bool isElevated();

// A command line that runs program with args as nobody when the tests run as
// root; as itself otherwise. Windows has no second account to switch to:
// there it always runs as itself.
QStringList asUnprivileged(const QString &program, const QStringList &args = QStringList());

#ifdef Q_OS_LINUX
// Root, with setpriv to drop to nobody: what asNobody() needs.
bool canRunAsNobody();
// The command line prefixed with setpriv, so that it runs as nobody:nogroup
// with no supplementary groups.
QStringList asNobody(const QStringList &command);

// Gives the entry itself (not what a link points to) to nobody:nogroup, so
// that nobody can change it; nothing to do when not root.
bool giveToNobody(const QString &path);
// Gives root and everything below it (links themselves) to nobody (nothing
// to do when not root), or back to root.
bool giveTreeToNobody(const QString &root);
bool giveTreeToRoot(const QString &root);
#endif

} // namespace KdTest
