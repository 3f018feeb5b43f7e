#include "kdtestconfigs.h"
#include "kdtestenginehelper.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"
#include "kdtestsandbox.h"
#include "kdextractzip_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

using namespace KdTest;

namespace {

#ifdef Q_OS_UNIX
const QFile::Permissions kOpenToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
#endif

// The longest file name a running program can have here: 255 characters
// on Linux; on Windows the whole path of a program must stay below MAX_PATH.
#ifdef Q_OS_WIN
const int kLongestName = 120;
#else
const int kLongestName = 255;
#endif

#ifdef Q_OS_WIN
BOOL CALLBACK postCloseTo(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}
#endif

// Asks the process to end the way the installer does first: SIGTERM on
// Linux, WM_CLOSE to its windows on Windows.
void askToEnd(qint64 pid)
{
#ifdef Q_OS_WIN
    EnumWindows(postCloseTo, LPARAM(pid));
#else
    ::kill(pid_t(pid), SIGTERM);
#endif
}

// A copy of a tiny program under the given file name, running until killed;
// as nobody when asNobody (the tests then run as root, Linux only). A stubborn
// one ignores requests to end: on Linux a shell ignoring SIGTERM, on Windows
// the engine helper with a window that ignores WM_CLOSE.
class Sleeper
{
public:
    enum Kind { Plain, AsNobody, Stubborn };

    Sleeper(const QString &path, Kind kind = Plain)
        : m_path(path)
    {
#ifdef Q_OS_WIN
        if (kind != Stubborn) {
            startSleepingCopy(m_process, path, 300);
        } else if (QDir().mkpath(QFileInfo(path).path()) && QFile::copy(engineHelperPath(), path)) {
            m_process.start(path, {QStringLiteral("deaf")});
            if (m_process.waitForStarted() && m_process.waitForReadyRead(60000))
                m_noWindow = m_process.readLine().startsWith("no window");
        }
#else
        QDir().mkpath(QFileInfo(path).path());
        const QString program = kind == Stubborn ? QStringLiteral("/bin/sh") : QStringLiteral("/bin/sleep");
        if (!QFile::copy(program, path))
            return;
        QFile::setPermissions(path, kOpenToAll);
        QStringList command{path};
        if (kind == Stubborn)
            command << QStringLiteral("-c") << QStringLiteral("trap '' TERM; read line");
        else
            command << QStringLiteral("300");
        if (kind == AsNobody)
            command = asNobody(command);
        m_process.start(command.first(), command.mid(1));
        m_process.waitForStarted();
        // setpriv replaces itself with the program: wait until it has.
        for (int i = 0; kind == AsNobody && i < 200 && QFile::symLinkTarget(exeLink()) != path; ++i)
            QThread::msleep(10);
#endif
        m_pid = m_process.processId();
    }
    qint64 pid() const { return m_pid; }
    QString exeLink() const { return QStringLiteral("/proc/%1/exe").arg(pid()); }
    ~Sleeper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // This system could not give the stubborn program its window (no display).
    bool noWindow() const { return m_noWindow; }
    // True once the process has ended because it was killed: by a signal on
    // Linux; on Windows terminated with exit code 0 (the copies sleep far
    // longer than this waits).
    bool killed()
    {
        if (!m_process.waitForFinished(10000))
            return false;
#ifdef Q_OS_WIN
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
#else
        return m_process.exitStatus() == QProcess::CrashExit;
#endif
    }
    bool stillRunning()
    {
        return !m_process.waitForFinished(200) && m_process.state() == QProcess::Running;
    }

private:
    QString m_path;
    QProcess m_process;
    qint64 m_pid = 0;
    bool m_noWindow = false;
};

// The lines of the termination itself, without those of loading the
// configuration or of the idle worker going away.
QStringList killLines(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("kill process ")) || line.startsWith(QLatin1String("close handle ")))
            result.append(line);
    }
    return result;
}

// Runs the killer of an installation into productFolder/V2.0.1 (no
// product folder: an empty install path), the version folder written as the
// controller derives it.
void killWithConfig(const QString &configDir, const QString &appName, const QString &productFolder = QString())
{
    const QString config = configDir + QStringLiteral("/installConfig.xml");
    QVERIFY(writeConfig(config, {{QStringLiteral("appName"), appName}}));
    KdExtractZipPrivate state(QString(), config);
    if (!productFolder.isEmpty())
        state.setRealPath(nativePath(productFolder + QStringLiteral("/V2.0.1")));
    state.killProcess();
}

// The lines naming each process stopped.
QStringList stopLines(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("stop process ")))
            result.append(line);
    }
    result.sort();
    return result;
}

QString stopLine(const Sleeper &sleeper, const QString &path)
{
    return QStringLiteral("stop process  %1 ").arg(sleeper.pid()) + quoted(path) + QStringLiteral(" ended");
}

} // namespace

class TestKdKillProcess : public QObject
{
    Q_OBJECT

private slots:
    void killsEveryCopyByFileName_data();
    void killsEveryCopyByFileName();
    void noMatchingProcess();
    void longNamesAreComparedInFull_data();
    void longNamesAreComparedInFull();
#ifdef Q_OS_UNIX
    // Another user's processes (setpriv), /proc and links: Linux only.
    void unprivilegedLeavesOtherUsersAlone();
    void asRootOnlyTheProductFolderCounts();
    void asRootEveryProgramInTheProductStopsAtOnce();
#endif
    void stubbornApplicationIsKilled();
};

void TestKdKillProcess::killsEveryCopyByFileName_data()
{
    QTest::addColumn<QString>("form"); // %1: the program's file name
    QTest::addColumn<bool>("logged");
    QTest::newRow("folder, slash") << "Windows/%1.exe" << true;
    QTest::newRow("folder, backslash") << "Windows\\%1.exe" << true;
    QTest::newRow("two folders") << "a/b\\%1.exe" << true;
    QTest::newRow("file name only, other case") << "%1.EXE" << false;
}

// The application in this version and an older one (other letter case) is
// stopped; a same-named program elsewhere only when the user's own and the
// killer does not run as root; another program of the product only by a
// killer with full rights, which stops everything in the product folder.
void TestKdKillProcess::killsEveryCopyByFileName()
{
    QFETCH(QString, form);
    QFETCH(bool, logged);
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("KdTestApp"));
    const QString product = dir.filePath(QStringLiteral("Velmo/Lumenhall"));
    const QString firstPath = product + QStringLiteral("/V2.0.1/Windows/") + name + QStringLiteral(".exe");
    const QString secondPath = product + QStringLiteral("/V1.0/Windows/") + name.toUpper() + QStringLiteral(".exe");
    const QString elsewherePath = dir.filePath(QStringLiteral("elsewhere/") + name + QStringLiteral(".exe"));
    Sleeper first(firstPath);
    Sleeper second(secondPath);
    Sleeper elsewhere(elsewherePath);
    Sleeper unrelated(product + QStringLiteral("/V2.0.1/Windows/") + name + QStringLiteral("-other.exe"));
    QVERIFY(first.running() && second.running() && elsewhere.running() && unrelated.running());

    LogCapture log;
    killWithConfig(dir.path(), form.arg(name), product);
    QVERIFY(first.killed());
    QVERIFY(second.killed());
    const bool elevated = isElevated();
    QVERIFY(elevated ? unrelated.killed() : unrelated.stillRunning());
    QVERIFY(elevated ? elsewhere.stillRunning() : elsewhere.killed());

    QStringList expected;
    if (logged)
        expected.append(QStringLiteral("kill process  ") + quoted(name + QStringLiteral(".exe")));
    expected << QStringLiteral("close handle  1") << QStringLiteral("close handle  1")
             << QStringLiteral("close handle  1");
    QStringList stopped{stopLine(first, firstPath), stopLine(second, secondPath)};
    if (elevated)
        stopped << stopLine(unrelated, product + QStringLiteral("/V2.0.1/Windows/") + name + QStringLiteral("-other.exe"));
    else
        stopped << stopLine(elsewhere, elsewherePath);
    stopped.sort();
    QCOMPARE(killLines(log.lines()), expected);
    QCOMPARE(stopLines(log.lines()), stopped);
}

void TestKdKillProcess::noMatchingProcess()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("KdTestApp"));
    Sleeper bystander(dir.filePath(name + QStringLiteral(".exe")));
    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + name + QStringLiteral("x.exe"));
    QCOMPARE(killLines(log.lines()), QStringList{QStringLiteral("kill process  ") + quoted(name + QStringLiteral("x.exe"))});
    QVERIFY(bystander.stillRunning());
}

void TestKdKillProcess::longNamesAreComparedInFull_data()
{
    QTest::addColumn<int>("lengthChange");
    QTest::addColumn<bool>("killed");
    // The running program's name is as long as a program's name may be here.
    QTest::newRow("the whole name") << 0 << true;
    QTest::newRow("45 characters more, sharing the whole name") << 45 << false;
    QTest::newRow("all but its last character") << -1 << false;
}

void TestKdKillProcess::longNamesAreComparedInFull()
{
    QFETCH(int, lengthChange);
    QFETCH(bool, killed);
    QTemporaryDir dir;
    const QString base = uniqueName(QStringLiteral("KdTestApp"));
    const QString extension = QStringLiteral(".exe");
    const QString runningName = base + QString(kLongestName - base.size() - extension.size(), QLatin1Char('a')) + extension;
    const QString product = dir.filePath(QStringLiteral("Velmo/Lumenhall"));
    Sleeper sleeper(product + QStringLiteral("/V2.0.1/Windows/") + runningName);
    QVERIFY(sleeper.running());

    const QString configured = lengthChange <= 0 ? runningName.left(kLongestName + lengthChange)
                                                 : runningName + QString(lengthChange, QLatin1Char('a'));
    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + configured, product);
    QCOMPARE(log.count(QStringLiteral("kill process  ") + quoted(configured)), 1);
    // With full rights the name does not matter: the program lies in the
    // product folder (names alone are compared in tst_kdprocesses).
    if (killed || isElevated())
        QVERIFY(sleeper.killed());
    else
        QVERIFY(sleeper.stillRunning());
}

#ifdef Q_OS_UNIX
// Run as nobody, the killer does not touch root's copy of the program.
void TestKdKillProcess::unprivilegedLeavesOtherUsersAlone()
{
    if (!isElevated())
        QSKIP("needs a process of another user: run as root");
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), kOpenToAll));
    const QString name = uniqueName(QStringLiteral("KdTestApp"));
    Sleeper rootOwned(dir.filePath(name + QStringLiteral(".exe")));
    QVERIFY(rootOwned.running());
    const QString config = dir.filePath(QStringLiteral("installConfig.xml"));
    QVERIFY(writeConfig(config, {{QStringLiteral("appName"), QStringLiteral("Windows/") + name + QStringLiteral(".exe")}}));

    const HelperRun run = runHelper({QStringLiteral("kill"), config}, true);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(killLines(run.log), QStringList{QStringLiteral("kill process  ") + quoted(name + QStringLiteral(".exe"))});
    QVERIFY(rootOwned.stillRunning());
}

// As root: any user's copy inside the product folder is the application;
// a same-named program outside it, root's own or another user's, is not.
void TestKdKillProcess::asRootOnlyTheProductFolderCounts()
{
    if (!isElevated())
        QSKIP("needs root to run processes as nobody and to apply the product-folder rule");
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), kOpenToAll));
    const QString name = uniqueName(QStringLiteral("KdTestApp")) + QStringLiteral(".exe");
    const QString product = dir.filePath(QStringLiteral("Velmo/Lumenhall"));
    const QString insidePath = product + QStringLiteral("/V2.0.1/Windows/") + name;
    Sleeper inside(insidePath, Sleeper::AsNobody);
    Sleeper nobodyOutside(dir.filePath(QStringLiteral("nobody/") + name), Sleeper::AsNobody);
    Sleeper rootOutside(dir.filePath(QStringLiteral("root/") + name));
    // A product folder reached through a link is the same folder.
    const QString linkedProduct = dir.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(product, linkedProduct));
    QVERIFY(inside.running() && nobodyOutside.running() && rootOutside.running());
    QCOMPARE(QFile::symLinkTarget(inside.exeLink()), insidePath);

    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + name, linkedProduct);
    QVERIFY(inside.killed());
    QVERIFY(nobodyOutside.stillRunning());
    QVERIFY(rootOutside.stillRunning());
    QCOMPARE(stopLines(log.lines()), QStringList{stopLine(inside, insidePath)});

    // Without a product folder nothing is known to be the application.
    LogCapture unplaced;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + name);
    QVERIFY(nobodyOutside.stillRunning());
    QVERIFY(rootOutside.stillRunning());
    QCOMPARE(stopLines(unplaced.lines()), QStringList());
}

// With full rights everything running from the product folder holds its
// files, not only the main program: three copies of two other programs, each
// ignoring the request to end, are all killed after one grace period, not
// one after another.
void TestKdKillProcess::asRootEveryProgramInTheProductStopsAtOnce()
{
    if (!isElevated())
        QSKIP("the product-folder rule applies with full rights only");
    QTemporaryDir dir;
    const QString product = dir.filePath(QStringLiteral("Velmo/Lumenhall"));
    const QString helper = uniqueName(QStringLiteral("KdTestHelper"));
    const QString paths[] = {product + QStringLiteral("/V2.0.1/Windows/") + helper + QStringLiteral(".exe"),
                             product + QStringLiteral("/V1.0/Windows/") + helper + QStringLiteral(".exe"),
                             product + QStringLiteral("/V2.0.1/tools/") + uniqueName(QStringLiteral("KdTestTool"))};
    std::vector<std::unique_ptr<Sleeper>> programs;
    for (const QString &path : paths) {
        programs.emplace_back(new Sleeper(path, Sleeper::Stubborn));
        QVERIFY(programs.back()->running());
    }
    QTest::qWait(200);  // the shells have set their traps
    Sleeper outside(dir.filePath(QStringLiteral("elsewhere/")) + helper + QStringLiteral(".exe"));
    QVERIFY(outside.running());

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    killWithConfig(dir.path(), QStringLiteral("Windows/") + uniqueName(QStringLiteral("KdTestMain")), product);
    const qint64 elapsed = clock.elapsed();
    QStringList expected;
    for (size_t i = 0; i < programs.size(); ++i) {
        QVERIFY2(programs[i]->killed(), qPrintable(paths[i]));
        expected << stopLine(*programs[i], paths[i]);
    }
    expected.sort();
    QCOMPARE(stopLines(log.lines()), expected);
    QVERIFY(outside.stillRunning());
    // One grace period (2 s) and the kills, far below the 6 s of three in a row.
    QVERIFY2(elapsed < 3500, qPrintable(QString::number(elapsed)));
}

#endif

// Asked to end first (SIGTERM; on Windows WM_CLOSE to its windows); one that
// ignores the request is killed after the grace time.
void TestKdKillProcess::stubbornApplicationIsKilled()
{
    QTemporaryDir dir;
    const QString name = uniqueName(QStringLiteral("KdTestApp")) + QStringLiteral(".exe");
    const QString product = dir.filePath(QStringLiteral("Velmo/Lumenhall"));
    const QString path = product + QStringLiteral("/V2.0.1/Windows/") + name;
    Sleeper stubborn(path, Sleeper::Stubborn);
    if (stubborn.noWindow())
        QSKIP("this system cannot make a window (no display)");
    QVERIFY(stubborn.running());
    QTest::qWait(200);  // the shell has set its trap
    askToEnd(stubborn.pid());
    QVERIFY(stubborn.stillRunning());

    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + name, product);
    QVERIFY(stubborn.killed());
    QCOMPARE(stopLines(log.lines()), QStringList{stopLine(stubborn, path)});
}

QTEST_GUILESS_MAIN(TestKdKillProcess)
#include "tst_kdkillprocess.moc"
