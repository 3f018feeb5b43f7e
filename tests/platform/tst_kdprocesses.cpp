/*
 * Finds and ends real child processes through KdSystem and judges the outcome by how each child
 * exited. A test that needs a running program has startCopy copy a sleeper into the temporary
 * folder under a chosen name and start it; init makes that folder and cleanup ends and frees the
 * children listed in m_processes. The same executable also plays the helper: main looks for a
 * helper call before anything else and then sleeps, opens a window or tries to end a given process
 * instead of running the tests.
 */
#include "kdsystem.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"
#include "kdtestsandbox.h"

#include <QtTest>

#include <algorithm>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace KdTest;

namespace {

// Puts both sides of a comparison into the same order, because the tests care which pids are
// reported and not in what sequence.
QList<qint64> sorted(QList<qint64> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Long names are compared whole. Linux allows file names of 255 bytes; on
// Windows the whole path of a program must stay below MAX_PATH.
QString longProductName()
{
#ifdef Q_OS_WIN
    const int length = 120;
#else
    const int length = 255;
#endif
    // Pid 4242 gives the tail "00004242.exe", 12 characters, so on Linux 243 times L come before
    // it. The part that tells two runs apart sits at the very end, where a comparison that looks
    // only at the beginning of the name would miss it.
    const QString tail = QStringLiteral("%1.exe").arg(QCoreApplication::applicationPid(), 8, 10, QLatin1Char('0'));
    return QString(length - tail.size(), QLatin1Char('L')) + tail;
}

// Exit code 0 means the process was ended, 1 that terminateAndWait reported failure and 2 that the
// command is unknown, so a caller can tell a refused kill from a wrong command line.
int processesHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program path and the helper switch. With nothing left, value(0) gives an empty
    // string, no command matches and the helper ends with 2.
    const QStringList args = app.arguments().mid(2);
    if (args.value(0) == QLatin1String("terminate"))
        return KdSystem::terminateAndWait(args.value(1).toLongLong(), 500) ? 0 : 1;
    if (args.value(0) == QLatin1String("sleep"))
        return sleepAsHelper(args.value(1).toULong());
#ifdef Q_OS_WIN
    if (args.value(0) == QLatin1String("window"))
        return runHelperWindow(true);
#endif
    return 2;
}

} // namespace

// Running copies of a sleeping program under chosen names stand for the
// product: /bin/sleep on Linux, this test program on Windows.
class TstKdProcesses : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function and, where there is a _data
    // function, around each of its rows, so every row starts with an empty folder and no child
    // from the row before.
    void init();
    void cleanup();

    void findsEveryCopyIgnoringCaseAndKillsIt();
    void matchesTheWholeName_data();
    void matchesTheWholeName();
    void neverListsItself();
    void refusesItsOwnPid();
    void stopsOnlyTheProductsCopies();
    void stopAndWaitAsksFirst_data();
    void stopAndWaitAsksFirst();
#ifndef Q_OS_WIN
    void findsARunningCopyWhoseFileWasDeleted();
    void zombieCountsAsEnded();
    void reportsAProcessItMayNotKill();
#endif

private:
    // A copy of the sleeping program at `folder`/`name`, started with
    // `arguments` (default: sleep ten minutes); nullptr on failure.
    QProcess *startCopy(const QString &folder, const QString &name, const QStringList &arguments = {});
    QString uniqueName(const QString &stem) const;

    // Replaced by the next init, which deletes the old folder. By then cleanup has ended the
    // programs started from it; Windows would not delete the file of a running one.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the processes. A process is entered before it is started, so cleanup also frees one
    // whose start failed or whose test returned early from a failed check.
    QList<QProcess *> m_processes;
};

void TstKdProcesses::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstKdProcesses::cleanup()
{
    // Only the processes this test started.
    for (QProcess *process : qAsConst(m_processes)) {
        process->kill();
        // Collects the exit status before the object goes. Deleting a QProcess that still runs
        // makes Qt print a warning and kill it itself.
        process->waitForFinished(-1);
        delete process;
    }
    m_processes.clear();
}

// Names carry this test's pid so that parallel test runs never meet.
QString TstKdProcesses::uniqueName(const QString &stem) const
{
    // The stem must contain %1: "Other%1.exe" becomes "Other4242.exe" in the process with pid
    // 4242.
    return stem.arg(QCoreApplication::applicationPid());
}

// The returned process stays owned by m_processes, so callers must not delete it. QFile::copy
// never overwrites, hence a second copy with the same folder and name in one test gives nullptr;
// tests that need equal names use different folders. The copy also takes over the permissions,
// which keeps it executable.
QProcess *TstKdProcesses::startCopy(const QString &folder, const QString &name, const QStringList &arguments)
{
    const QString dir = m_dir->filePath(folder);
    const QString program = dir + QLatin1Char('/') + name;
#ifdef Q_OS_WIN
    const QString original = QCoreApplication::applicationFilePath();
    const QStringList command = QStringList{QStringLiteral("--helper")}
        + (arguments.isEmpty() ? QStringList{QStringLiteral("sleep"), QStringLiteral("600")} : arguments);
#else
    const QString original = QStringLiteral("/bin/sleep");
    const QStringList command = arguments.isEmpty() ? QStringList{QStringLiteral("600")} : arguments;
#endif
    if (!QDir().mkpath(dir) || !QFile::copy(original, program))
        return nullptr;
    auto *process = new QProcess;
    m_processes.append(process);
    // Only stderr is passed on to the test's own output. Stdout stays with the QProcess, where the
    // Windows branch below waits for the helper's first words.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, command);
    if (!process->waitForStarted(-1))
        return nullptr;
#ifdef Q_OS_WIN
    // The copy is ready once it says so.
    if (!process->waitForReadyRead(60000))
        return nullptr;
#endif
    return process;
}

void TstKdProcesses::findsEveryCopyIgnoringCaseAndKillsIt()
{
    // Three spellings are in play: mixed case for the first copy, upper case for the second and
    // lower case in the question. The fourth program carries the whole name followed by ".bak", so
    // a search by prefix would wrongly find it.
    const QString name = uniqueName(QStringLiteral("Lumenhall%1.exe"));
    QProcess *first = startCopy(QStringLiteral("a"), name);
    QProcess *second = startCopy(QStringLiteral("b"), name.toUpper());
    QProcess *unrelated = startCopy(QStringLiteral("c"), uniqueName(QStringLiteral("Other%1.exe")));
    QProcess *longer = startCopy(QStringLiteral("d"), name + QStringLiteral(".bak"));
    QVERIFY(first && second && unrelated && longer);

    const QList<qint64> found = KdSystem::processesNamed(name.toLower());
    QCOMPARE(sorted(found), sorted({first->processId(), second->processId()}));

    for (const qint64 pid : found)
        QVERIFY(KdSystem::terminateAndWait(pid));
    for (QProcess *killed : {first, second}) {
        QVERIFY(killed->waitForFinished(-1));
#ifdef Q_OS_WIN
        QCOMPARE(killed->exitCode(), 0);  // TerminateProcess's exit code
#else
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        // After a death by signal QProcess hands out the signal number as the exit code; this
        // shows that the child was killed outright and did not end on its own.
        QCOMPARE(killed->exitCode(), SIGKILL);
#endif
    }
    QVERIFY(KdSystem::processesNamed(name).isEmpty());
    QCOMPARE(unrelated->state(), QProcess::Running);
    QCOMPARE(longer->state(), QProcess::Running);
}

void TstKdProcesses::matchesTheWholeName_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");

    const QString longName = longProductName();
    QTest::newRow("the whole long name") << longName << true;
    QTest::newRow("the whole long name, other case") << longName.toLower() << true;
    // This name ends in ".ex" and is a prefix of the running one, while the next row has the
    // running name as its prefix: neither direction of a partial match may count.
    QTest::newRow("all but the last character") << longName.left(longName.size() - 1) << false;
    QTest::newRow("one character more") << longName + QLatin1Char('x') << false;
    QTest::newRow("empty") << QString() << false;
}

void TstKdProcesses::matchesTheWholeName()
{
    QFETCH(QString, asked);
    QFETCH(bool, found);

    // Each row starts its own copy, and only the presence of its pid is compared, so a row that
    // expects no match needs no particular content in the returned list.
    QProcess *process = startCopy(QStringLiteral("long"), longProductName());
    QVERIFY(process);

    QCOMPARE(KdSystem::processesNamed(asked).contains(process->processId()), found);
}

void TstKdProcesses::neverListsItself()
{
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The twin is the control. It has the test program's name in another case and must be found,
    // which proves that the missing own pid comes from leaving the caller out and not from a name
    // that failed to match.
    QProcess *twin = startCopy(QStringLiteral("twin"), ownName.toUpper());
    QVERIFY(twin);

    const QList<qint64> found = KdSystem::processesNamed(ownName);
    QVERIFY(!found.contains(QCoreApplication::applicationPid()));
    QVERIFY(found.contains(twin->processId()));
}

void TstKdProcesses::refusesItsOwnPid()
{
    // Besides its own pid, 0 and -1 must be turned away: to POSIX kill() they mean the caller's
    // whole process group and every process it may signal.
    QVERIFY(!KdSystem::terminateAndWait(QCoreApplication::applicationPid()));
    QVERIFY(!KdSystem::terminateAndWait(0));
    QVERIFY(!KdSystem::terminateAndWait(-1));
    QVERIFY(!KdSystem::stopAndWait(QCoreApplication::applicationPid(), 100, 100));
}

// With full rights only the copy inside the product folder is the
// product's; without them every copy of the user's own.
void TstKdProcesses::stopsOnlyTheProductsCopies()
{
    const QString name = uniqueName(QStringLiteral("Product%1.exe"));
    QProcess *inside = startCopy(QStringLiteral("Vendor/App/V1.0"), name);
    QProcess *outside = startCopy(QStringLiteral("elsewhere"), name);
    QVERIFY(inside && outside);

    const QString product = m_dir->filePath(QStringLiteral("Vendor/App"));
    QList<qint64> stoppable;
    for (const KdSystem::StoppableProcess &process : KdSystem::processesToStop(name, product)) {
        stoppable.append(process.pid);
        // Canonical paths are compared because the temporary folder may itself be reached through
        // a symbolic link, which gives one file two spellings.
        if (process.pid == inside->processId())
            QCOMPARE(QFileInfo(process.executable).canonicalFilePath(), QFileInfo(inside->program()).canonicalFilePath());
    }
    // With pids 100 inside and 200 outside, an elevated run expects {100} and an ordinary one
    // {100, 200}.
    QList<qint64> expected{inside->processId()};
    if (!isElevated())
        expected.append(outside->processId());
    QCOMPARE(sorted(stoppable), sorted(expected));

    // Without a product folder nothing can lie inside it: an elevated caller gets an empty list,
    // an ordinary user still gets both copies.
    const QList<KdSystem::StoppableProcess> withoutProduct = KdSystem::processesToStop(name, QString());
    QCOMPARE(withoutProduct.size(), isElevated() ? 0 : 2);
}

void TstKdProcesses::stopAndWaitAsksFirst_data()
{
    QTest::addColumn<bool>("listens");  // the program ends when asked to
    QTest::addColumn<int>("graceMs");
    // The long grace time is an upper bound that a polite program should never use up, even on a
    // slow machine. The short one of the next row is waited out in full, so it is kept small.
    QTest::newRow("a program that closes when asked") << true << 30000;
    QTest::newRow("a program that does not") << false << 500;
}

void TstKdProcesses::stopAndWaitAsksFirst()
{
    QFETCH(bool, listens);
    QFETCH(int, graceMs);
    const QString name = uniqueName(listens ? QStringLiteral("Polite%1.exe") : QStringLiteral("Deaf%1.exe"));
#ifdef Q_OS_WIN
    // WM_CLOSE goes to the program's windows; one without windows is terminated.
    QProcess *process = startCopy(QStringLiteral("ask"), name,
                                  listens ? QStringList{QStringLiteral("window")} : QStringList{});
    QVERIFY(process);
    if (listens && process->readAllStandardOutput().startsWith("no window"))
        QSKIP("this system cannot make a window (no display)");
#else
    // A program that ignores SIGTERM: the shell passes its ignored signal on.
    QProcess *process = nullptr;
    // A plain sleep keeps the default action for SIGTERM and dies of it, which makes it the
    // program that listens.
    if (listens) {
        process = startCopy(QStringLiteral("ask"), name);
    } else {
        // The copied shell carries the test's name, and exec then replaces it with sleep under the
        // same pid. startCopy cannot be used because it copies /bin/sleep, so the process is
        // entered in m_processes by hand for cleanup to find.
        const QString shell = m_dir->filePath(QStringLiteral("ask/") + name);
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("ask"))) && QFile::copy(QStringLiteral("/bin/sh"), shell));
        process = new QProcess;
        m_processes.append(process);
        process->start(shell, {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 600")});
        QVERIFY(process->waitForStarted(-1));
        // Until the shell has set the trap and become sleep, SIGTERM would still end it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process->processId()))
                                     .endsWith(QLatin1String("/sleep")),
                                 10000);
    }
    QVERIFY(process);
#endif

    // Started only after the preparations, so that the time for copying and starting does not
    // count against the grace time.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(KdSystem::stopAndWait(process->processId(), graceMs, 5000));
    // One that listens is not kept waiting for the whole grace time.
    QVERIFY(!listens || clock.elapsed() < graceMs);
    QVERIFY(process->waitForFinished(-1));
#ifdef Q_OS_WIN
    QCOMPARE(process->exitCode(), listens ? kHelperWindowClosed : 0);
#else
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);
    // The signal tells which step ended the process: SIGTERM if the request was enough, SIGKILL if
    // force had to follow.
    QCOMPARE(process->exitCode(), listens ? SIGTERM : SIGKILL);
#endif
}

#ifndef Q_OS_WIN

// Unix lets a running program's file be removed, and Linux then shows its /proc exe link with "
// (deleted)" at the end. The process must still be found under its plain name.
void TstKdProcesses::findsARunningCopyWhoseFileWasDeleted()
{
    const QString name = uniqueName(QStringLiteral("Replaced%1.exe"));
    QProcess *process = startCopy(QStringLiteral("gone"), name);
    QVERIFY(process);
    QVERIFY(QFile::remove(process->program()));

    QCOMPARE(KdSystem::processesNamed(name), QList<qint64>{process->processId()});
}

void TstKdProcesses::zombieCountsAsEnded()
{
    // A child nobody reaps stays a zombie after it is killed; waiting for it
    // to vanish would only end by the time limit, which reports failure.
    const pid_t child = ::fork();
    // The child may only exec or leave: _exit skips the exit handlers and buffered output
    // inherited from the test process. A plain fork is used because QProcess would reap the child
    // by itself and no zombie would remain.
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    QVERIFY(child > 0);

    // The result is kept and checked only after waitpid, since a failing QVERIFY returns at once
    // and would leave the child unreaped. That waitpid still gets the child's pid also shows that
    // terminateAndWait left the reaping to the parent.
    const bool ended = KdSystem::terminateAndWait(child, 60000);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(ended);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
}

void TstKdProcesses::reportsAProcessItMayNotKill()
{
    if (!isElevated())
        QSKIP("needs root to act as another user");
    QProcess *process = startCopy(QStringLiteral("root"), uniqueName(QStringLiteral("Protected%1.exe")));
    QVERIFY(process);

    // The last argument runs the helper as another user, who may not signal a process of root.
    // Exit code 1 is the helper's report that terminateAndWait failed; the copy must have survived
    // the attempt.
    const ProcessRun result = runSelf(
        {QStringLiteral("terminate"), QString::number(process->processId())}, true);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(process->state(), QProcess::Running);
}

#endif

int main(int argc, char **argv)
{
    // Must come first: the helper creates a QCoreApplication of its own, and a process may have
    // only one at a time.
    if (isHelperCall(argc, argv))
        return processesHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TstKdProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdprocesses.moc"
