#include "kdsystem.h"
#include "kdtesthelper.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QList<qint64> sorted(QList<qint64> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Linux allows file names of 255 bytes; this one uses them all.
QString longProductName()
{
    return QString(243, QLatin1Char('L')) + QStringLiteral("%1.exe").arg(::getpid(), 8, 10, QLatin1Char('0'));
}

int processesHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    if (args.value(0) == QLatin1String("terminate"))
        return KdSystem::terminateAndWait(args.value(1).toLongLong(), 500) ? 0 : 1;
    return 2;
}

} // namespace

// Running copies of /bin/sleep under chosen names stand for the product.
class TstKdProcesses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void findsEveryCopyIgnoringCaseAndKillsIt();
    void matchesTheWholeName_data();
    void matchesTheWholeName();
    void findsARunningCopyWhoseFileWasDeleted();
    void neverListsItself();
    void zombieCountsAsEnded();
    void refusesItsOwnPid();
    void reportsAProcessItMayNotKill();

private:
    // A sleep copied to `folder`/`name` and started; nullptr on failure.
    QProcess *startCopy(const QString &folder, const QString &name);
    QString uniqueName(const QString &stem) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_processes;
};

void TstKdProcesses::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstKdProcesses::cleanup()
{
    for (QProcess *process : qAsConst(m_processes)) {
        process->kill();
        process->waitForFinished(-1);
        delete process;
    }
    m_processes.clear();
}

// Names carry this test's pid so that parallel test runs never meet.
QString TstKdProcesses::uniqueName(const QString &stem) const
{
    return stem.arg(::getpid());
}

QProcess *TstKdProcesses::startCopy(const QString &folder, const QString &name)
{
    const QString dir = m_dir->filePath(folder);
    const QString program = dir + QLatin1Char('/') + name;
    if (!QDir().mkpath(dir) || !QFile::copy(QStringLiteral("/bin/sleep"), program))
        return nullptr;
    auto *process = new QProcess;
    m_processes.append(process);
    process->start(program, {QStringLiteral("600")});
    return process->waitForStarted(-1) ? process : nullptr;
}

void TstKdProcesses::findsEveryCopyIgnoringCaseAndKillsIt()
{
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
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        QCOMPARE(killed->exitCode(), SIGKILL);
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
    QTest::newRow("all but the last character") << longName.left(254) << false;
    QTest::newRow("one character more") << longName + QLatin1Char('x') << false;
    QTest::newRow("empty") << QString() << false;
}

void TstKdProcesses::matchesTheWholeName()
{
    QFETCH(QString, asked);
    QFETCH(bool, found);

    const QString name = longProductName();
    QCOMPARE(name.size(), 255);
    QProcess *process = startCopy(QStringLiteral("long"), name);
    QVERIFY(process);

    QCOMPARE(KdSystem::processesNamed(asked).contains(process->processId()), found);
}

void TstKdProcesses::findsARunningCopyWhoseFileWasDeleted()
{
    const QString name = uniqueName(QStringLiteral("Replaced%1.exe"));
    QProcess *process = startCopy(QStringLiteral("gone"), name);
    QVERIFY(process);
    QVERIFY(QFile::remove(process->program()));

    QCOMPARE(KdSystem::processesNamed(name), QList<qint64>{process->processId()});
}

void TstKdProcesses::neverListsItself()
{
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QProcess *twin = startCopy(QStringLiteral("twin"), ownName.toUpper());
    QVERIFY(twin);

    const QList<qint64> found = KdSystem::processesNamed(ownName);
    QVERIFY(!found.contains(qint64(::getpid())));
    QVERIFY(found.contains(twin->processId()));
}

void TstKdProcesses::zombieCountsAsEnded()
{
    // A child nobody reaps stays a zombie after it is killed; waiting for it
    // to vanish would only end by the time limit, which reports failure.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    QVERIFY(child > 0);

    const bool ended = KdSystem::terminateAndWait(child, 60000);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(ended);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
}

void TstKdProcesses::refusesItsOwnPid()
{
    QVERIFY(!KdSystem::terminateAndWait(::getpid()));
    QVERIFY(!KdSystem::terminateAndWait(0));
}

void TstKdProcesses::reportsAProcessItMayNotKill()
{
    if (!KdTestHelper::isRoot())
        QSKIP("needs root to act as another user");
    QProcess *process = startCopy(QStringLiteral("root"), uniqueName(QStringLiteral("Protected%1.exe")));
    QVERIFY(process);

    const KdTestHelper::Result result = KdTestHelper::runSelf(
        {QStringLiteral("terminate"), QString::number(process->processId())}, true);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(process->state(), QProcess::Running);
}

int main(int argc, char **argv)
{
    if (KdTestHelper::isHelperCall(argc, argv))
        return processesHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TstKdProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdprocesses.moc"
