// The real installer executable, run headless the way a script runs it.
#include "e2esandbox.h"

#include "kdregistry.h"
#include "kdsetupconfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

const QString kClosingLine = QString::fromUtf8(u8"kdlive setup  C'est la vie (；´д｀)=3");
const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// Waits until a line with `text` is in the log, or the process ends.
bool waitForLogLine(const E2eSandbox &box, QProcess &process, const QString &text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (E2e::indexOf(box.logLines(), text) >= 0)
            return true;
        if (process.state() == QProcess::NotRunning)
            return E2e::indexOf(box.logLines(), text) >= 0;
        process.waitForFinished(50);
    }
    return false;
}

} // namespace

class TestInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateReplacesRunningVersion();
    void failedUpdateKeepsOldVersion_data();
    void failedUpdateKeepsOldVersion();
    void otherArgumentCountsWait_data();
    void otherArgumentCountsWait();

private:
    KdSetupConfig *m_config = nullptr;
    QString productDir(const E2eSandbox &box) const
    {
        return box.base() + QLatin1Char('/') + m_config->installDir();
    }
    QString versionDir(const E2eSandbox &box) const
    {
        return productDir(box) + QLatin1Char('/') + m_config->DisplayVersion();
    }
    // An installed older version holding a copy of `sleep` named like the
    // main program, so a running copy can be started from it.
    QString makeOldVersion(const E2eSandbox &box) const;
};

void TestInstaller::initTestCase()
{
    QVERIFY2(QFile::exists(E2e::installerPath()), qPrintable(E2e::installerPath()));
    QVERIFY(QFile::exists(E2e::payloadZipPath()));
    m_config = new KdSetupConfig(E2e::configPath(), this);
    QVERIFY(!m_config->installDir().isEmpty());
    QVERIFY(!m_config->DisplayVersion().isEmpty());
}

QString TestInstaller::makeOldVersion(const E2eSandbox &box) const
{
    const QString old = productDir(box) + QStringLiteral("/V0.9.0");
    const QString mainProgram = old + QLatin1Char('/') + m_config->appName();
    QDir().mkpath(QFileInfo(mainProgram).path());
    QFile::copy(QStringLiteral("/bin/sleep"), mainProgram);
    QFile notes(old + QStringLiteral("/notes.txt"));
    if (notes.open(QIODevice::WriteOnly))
        notes.write("the user's old version\n");
    return old;
}

void TestInstaller::updateReplacesRunningVersion()
{
    E2eSandbox box;
    QVERIFY(box.isValid());
    const QString old = makeOldVersion(box);
    qint64 runningPid = 0;
    QVERIFY(QProcess::startDetached(old + QLatin1Char('/') + m_config->appName(),
                                    {QStringLiteral("600")}, old, &runningPid));
    QTRY_VERIFY(E2e::isRunning(runningPid));

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    installer.start(E2e::installerPath(), {old});
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);

    // The running copy was stopped, the old folder replaced by the new one.
    QVERIFY(!E2e::isRunning(runningPid));
    QVERIFY(!QFileInfo::exists(old));
    const QMap<QString, QByteArray> expected = E2e::zipFiles(E2e::payloadZipPath());
    QVERIFY(!expected.isEmpty());
    // The installation adds its manifest, and nothing else.
    QMap<QString, QByteArray> installed = E2e::treeFiles(versionDir(box));
    QVERIFY(installed.remove(QStringLiteral("install.manifest")) == 1);
    QCOMPARE(installed.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key()));

    // Registered: the uninstall key and both desktop entries.
    box.enterProcess();
    const QString key = kUninstallRoot + m_config->regeditDir();
    QVERIFY(KdRegistry::keyExists(key));
    QCOMPARE(KdRegistry::value(key, QStringLiteral("InstallString")).toString(),
             versionDir(box) + QLatin1Char('/'));
    QCOMPARE(KdRegistry::value(key, QStringLiteral("DisplayVersion")).toString(),
             m_config->DisplayVersion());
    QVERIFY(QFile::exists(box.home() + QStringLiteral("/Desktop/") + m_config->desktopLink()
                          + QStringLiteral(".desktop")));
    QVERIFY(QFile::exists(box.dataHome() + QStringLiteral("/applications/") + m_config->startDir()
                          + QLatin1Char('/') + m_config->startLink() + QStringLiteral(".desktop")));

    // The new version was started through its launcher.
    QFile trace(box.dataHome() + QStringLiteral("/Lumenhall/launcher.log"));
    QTRY_VERIFY(trace.exists());
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(trace.readAll())
                .contains(QStringLiteral("launched ") + versionDir(box) + QLatin1Char('/')
                          + m_config->appName()));

    // The hand-over comes before the controller's lines about that path, and
    // the closing line ends the run three times.
    const QStringList log = box.logLines();
    const int handOver = E2e::indexOf(log, QStringLiteral("define installPath  \"%1\"").arg(old));
    QVERIFY2(handOver >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    const int controllerLine =
        E2e::indexOf(log, QStringLiteral("KdExtractZip::setInstallPath(const QString&) \"%1\"").arg(old));
    QVERIFY(controllerLine > handOver);
    QCOMPARE(E2e::countOf(log, kClosingLine), 3);
    QVERIFY(E2e::indexOf(log, kClosingLine) > E2e::indexOf(log, QStringLiteral("emit sigSetupFinished")));
}

void TestInstaller::failedUpdateKeepsOldVersion_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("versionFolderCreated");
    // An unprivileged user cannot create the new version folder at all.
    QTest::newRow("target not writable") << QStringLiteral("nobody") << false;
    // The folder is created, then a write fails part-way (a file-size limit
    // stands in for a full disk): the partly unpacked folder goes.
    QTest::newRow("write fails part-way") << QStringLiteral("fsize") << true;
}

void TestInstaller::failedUpdateKeepsOldVersion()
{
    QFETCH(QString, failure);
    QFETCH(bool, versionFolderCreated);

    E2eSandbox box;
    const QString old = makeOldVersion(box);
    const QMap<QString, QByteArray> oldFiles = E2e::treeFiles(old);

    QString program = E2e::installerPath();
    QStringList args{old};
    if (failure == QLatin1String("nobody")) {
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to drop privileges");
        QVERIFY(box.handHomeToNobody());
        args = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups"), program, old};
        program = QStringLiteral("setpriv");
    } else {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("needs prlimit");
        // A write past the limit fails with EFBIG once SIGXFSZ is ignored.
        args = QStringList{QStringLiteral("-c"),
                           QStringLiteral("trap '' XFSZ; exec prlimit --fsize=65536 \"$0\" \"$1\""),
                           program, old};
        program = QStringLiteral("/bin/sh");
    }

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    installer.start(program, args);
    QVERIFY(installer.waitForStarted());
    QVERIFY2(waitForLogLine(box, installer, QStringLiteral("emit sigSetupFinished"), 120000),
             qPrintable(box.logLines().join(QLatin1Char('\n'))));
    const QStringList log = box.logLines();
    QVERIFY(E2e::indexOf(log, QStringLiteral("KdExtractZip::slotFinished(bool, const QString&) false")) >= 0);
    QCOMPARE(E2e::indexOf(log, QStringLiteral("invoke ")), -1);

    // The result page waits for the user: the installer has not quit.
    QTest::qWait(300);
    QCOMPARE(installer.state(), QProcess::Running);
    installer.kill();
    installer.waitForFinished();

    QCOMPARE(E2e::treeFiles(old), oldFiles);
    QVERIFY(!QFileInfo::exists(versionDir(box)));
    QCOMPARE(E2e::indexOf(log, QStringLiteral("set up fail ,remove new path ")) >= 0, true);
    if (versionFolderCreated)
        QVERIFY(E2e::indexOf(log, QStringLiteral("write file fail")) >= 0);
    box.enterProcess();
    QVERIFY(!KdRegistry::keyExists(kUninstallRoot + m_config->regeditDir()));
}

void TestInstaller::otherArgumentCountsWait_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("no argument") << 0;
    QTest::newRow("two arguments") << 2;
}

void TestInstaller::otherArgumentCountsWait()
{
    QFETCH(int, count);
    E2eSandbox box;
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << box.base() + QStringLiteral("/dir%1").arg(i);

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    installer.start(E2e::installerPath(), args);
    QVERIFY(waitForLogLine(box, installer, QStringLiteral("real path is "), 60000));
    // Longer than the delay before an extraction would start.
    installer.waitForFinished(2500);
    QCOMPARE(installer.state(), QProcess::Running);
    installer.kill();
    installer.waitForFinished();

    const QStringList log = box.logLines();
    QCOMPARE(E2e::indexOf(log, QStringLiteral("define installPath")), -1);
    QCOMPARE(E2e::indexOf(log, QStringLiteral("slot_beginExtract")), -1);
    QCOMPARE(QDir(box.base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
