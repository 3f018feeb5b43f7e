#include "enginetestsupport.h"
#include "kdextractzip_p.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// A copy of a tiny program under the given file name, running until killed.
class Sleeper
{
public:
    Sleeper(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(QFileInfo(path).path());
        if (QFile::copy(QStringLiteral("/bin/sleep"), path)) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::ExeOther);
            m_process.start(path, {QStringLiteral("300")});
            m_process.waitForStarted();
        }
    }
    ~Sleeper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // True once the process has ended because it was killed.
    bool killed()
    {
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }
    bool stillRunning()
    {
        return !m_process.waitForFinished(200) && m_process.state() == QProcess::Running;
    }

private:
    QString m_path;
    QProcess m_process;
};

// A name no other process on the machine carries.
QString uniqueName()
{
    return QStringLiteral("KdTestApp") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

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

void killWithConfig(const QString &configDir, const QString &appName)
{
    const QString config = configDir + QStringLiteral("/installConfig.xml");
    QVERIFY(writeConfig(config, {{QStringLiteral("appName"), appName}}));
    KdExtractZipPrivate state(QString(), config);
    state.killProcess();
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
    void processThatCannotBeKilled();
};

void TestKdKillProcess::killsEveryCopyByFileName_data()
{
    QTest::addColumn<QString>("form"); // %1: the program's file name
    QTest::addColumn<bool>("logged");
    QTest::newRow("folder, slash") << "Windows/%1.bin" << true;
    QTest::newRow("folder, backslash") << "Windows\\%1.bin" << true;
    QTest::newRow("two folders") << "a/b\\%1.bin" << true;
    QTest::newRow("file name only, other case") << "%1.BIN" << false;
}

void TestKdKillProcess::killsEveryCopyByFileName()
{
    QFETCH(QString, form);
    QFETCH(bool, logged);
    QTemporaryDir dir;
    const QString name = uniqueName();
    // Same name in other folders and other letter case; one unrelated program.
    Sleeper first(dir.filePath(QStringLiteral("Windows/") + name + QStringLiteral(".bin")));
    Sleeper second(dir.filePath(QStringLiteral("elsewhere/") + name.toUpper() + QStringLiteral(".bin")));
    Sleeper unrelated(dir.filePath(QStringLiteral("Windows/") + name + QStringLiteral("-other.bin")));
    QVERIFY(first.running() && second.running() && unrelated.running());

    LogCapture log;
    killWithConfig(dir.path(), form.arg(name));
    QVERIFY(first.killed());
    QVERIFY(second.killed());
    QVERIFY(unrelated.stillRunning());

    QStringList expected;
    if (logged)
        expected.append(QStringLiteral("kill process  ") + quoted(name + QStringLiteral(".bin")));
    expected << QStringLiteral("close handle  1") << QStringLiteral("close handle  1");
    QCOMPARE(killLines(log.lines()), expected);
}

void TestKdKillProcess::noMatchingProcess()
{
    QTemporaryDir dir;
    const QString name = uniqueName();
    Sleeper bystander(dir.filePath(name + QStringLiteral(".bin")));
    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + name + QStringLiteral("x.bin"));
    QCOMPARE(killLines(log.lines()), QStringList{QStringLiteral("kill process  ") + quoted(name + QStringLiteral("x.bin"))});
    QVERIFY(bystander.stillRunning());
}

void TestKdKillProcess::longNamesAreComparedInFull_data()
{
    QTest::addColumn<int>("configuredLength");
    QTest::addColumn<bool>("killed");
    // The running program's name has 255 characters, the most a file name may have.
    QTest::newRow("same 255 characters") << 255 << true;
    QTest::newRow("300 characters sharing the first 255") << 300 << false;
    QTest::newRow("254 of its 255 characters") << 254 << false;
}

void TestKdKillProcess::longNamesAreComparedInFull()
{
    QFETCH(int, configuredLength);
    QFETCH(bool, killed);
    QTemporaryDir dir;
    const QString base = uniqueName();
    const QString runningName = base + QString(255 - base.size(), QLatin1Char('a'));
    Sleeper sleeper(dir.filePath(runningName));
    QVERIFY(sleeper.running());

    const QString configured = configuredLength <= 255 ? runningName.left(configuredLength)
                                                       : runningName + QString(configuredLength - 255, QLatin1Char('a'));
    LogCapture log;
    killWithConfig(dir.path(), QStringLiteral("Windows/") + configured);
    QCOMPARE(log.count(QStringLiteral("kill process  ") + quoted(configured)), 1);
    if (killed)
        QVERIFY(sleeper.killed());
    else
        QVERIFY(sleeper.stillRunning());
}

void TestKdKillProcess::processThatCannotBeKilled()
{
    if (!runningAsRoot())
        QSKIP("needs a process of another user: run as root");
    // nobody may not kill root's process: the wait is skipped, 0 is logged.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::ExeOther));
    const QString name = uniqueName();
    Sleeper rootOwned(dir.filePath(name + QStringLiteral(".bin")));
    QVERIFY(rootOwned.running());
    const QString config = dir.filePath(QStringLiteral("installConfig.xml"));
    QVERIFY(writeConfig(config, {{QStringLiteral("appName"), QStringLiteral("Windows/") + name + QStringLiteral(".bin")}}));

    const HelperRun run = runHelper({QStringLiteral("kill"), config}, true);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(killLines(run.log), QStringList({QStringLiteral("kill process  ") + quoted(name + QStringLiteral(".bin")),
                                   QStringLiteral("close handle  0")}));
    QVERIFY(rootOwned.stillRunning());
}

QTEST_GUILESS_MAIN(TestKdKillProcess)
#include "tst_kdkillprocess.moc"
