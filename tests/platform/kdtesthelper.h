#pragma once

#include <QByteArray>
#include <QStringList>

class QProcess;

// The platform tests need real second processes: another writer of the
// registry, a process that crashes mid-write, an unprivileged user. Each test
// program answers its own "--helper" command line for that.
namespace KdTestHelper {

struct Result {
    bool started = false;
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray output;      // standard output
};

bool isRoot();

// True when the command line starts with "--helper": main() then runs the helper.
bool isHelperCall(int argc, char **argv);

// Runs this test program with "--helper" and `arguments`, as the current
// user or (only possible as root) as nobody:nogroup.
Result runSelf(const QStringList &arguments, bool asNobody = false);

// Starts the same helper without waiting for it.
void startSelf(QProcess &process, const QStringList &arguments, bool asNobody = false);

} // namespace KdTestHelper
