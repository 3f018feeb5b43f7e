// The real installer executable, run headless the way a script runs it.
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdtestinstaller.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"
#include "kdtestsandbox.h"

#include "kdregistry.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KdTest;

namespace {

const QString kClosingLine = QString::fromUtf8(u8"kdlive setup  C'est la vie (；´д｀)=3");
const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// Waits until a line with `text` is in the log, or the process ends.
bool waitForLogLine(const Sandbox &box, QProcess &process, const QString &text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (indexOfLine(box.logLines(), text) >= 0)
            return true;
        if (process.state() == QProcess::NotRunning)
            return indexOfLine(box.logLines(), text) >= 0;
        process.waitForFinished(50);
    }
    return false;
}

// Where the installer puts menu entries and icons: the machine's shared data
// folder when it runs as root (private to the test), else the user's.
QString sharedDataFolder(const Sandbox &box)
{
    return ::geteuid() == 0 ? SystemFolders::shareFolder() : box.dataHome();
}

QString fileText(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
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
#ifdef Q_OS_LINUX
    void undecodableFolderIsRefused();
#endif
    void perMachineInstallationServesTheInvokingUser();

private:
    // The desktop and menu entries the installation wrote, each valid, with
    // the installed icon and the trusted mark where the desktop keeps one.
    void checkDesktopEntries(const Sandbox &box, const QString &desktop, const QString &share) const;
    QString desktopId() const
    {
        return KdShortcut::applicationId(m_config->URLInfoAbout(), m_config->Publisher(), m_config->regeditDir());
    }
    KdSetupConfig *m_config = nullptr;
    QString productDir(const Sandbox &box) const
    {
        return box.base() + QLatin1Char('/') + m_config->installDir();
    }
    QString versionDir(const Sandbox &box) const
    {
        return productDir(box) + QLatin1Char('/') + m_config->DisplayVersion();
    }
    // An installed older version holding a copy of `sleep` named like the
    // main program, so a running copy can be started from it.
    QString makeOldVersion(const Sandbox &box) const;
};

void TestInstaller::initTestCase()
{
    QVERIFY2(QFile::exists(installerPath()), qPrintable(installerPath()));
    QVERIFY(QFile::exists(payloadZipPath()));
    m_config = new KdSetupConfig(installerConfigPath(), this);
    QVERIFY(!m_config->installDir().isEmpty());
    QVERIFY(!m_config->DisplayVersion().isEmpty());
}

QString TestInstaller::makeOldVersion(const Sandbox &box) const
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
    Sandbox box;
    QVERIFY(box.isValid());
    const QString old = makeOldVersion(box);
    qint64 runningPid = 0;
    QVERIFY(QProcess::startDetached(old + QLatin1Char('/') + m_config->appName(),
                                    {QStringLiteral("600")}, old, &runningPid));
    QTRY_VERIFY(isRunning(runningPid));

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    installer.start(installerPath(), {old});
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);

    // The running copy was stopped, the old folder replaced by the new one.
    QVERIFY(!isRunning(runningPid));
    QVERIFY(!QFileInfo::exists(old));
    const QMap<QString, QByteArray> expected = zipFiles(payloadZipPath());
    QVERIFY(!expected.isEmpty());
    // The installation adds its manifest, and nothing else.
    QMap<QString, QByteArray> installed = treeFiles(versionDir(box));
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
    checkDesktopEntries(box, box.home() + QStringLiteral("/Desktop"), sharedDataFolder(box));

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
    const int handOver = indexOfLine(log, QStringLiteral("define installPath  \"%1\"").arg(old));
    QVERIFY2(handOver >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    const int controllerLine =
        indexOfLine(log, QStringLiteral("KdExtractZip::setInstallPath(const QString&) \"%1\"").arg(old));
    QVERIFY(controllerLine > handOver);
    QCOMPARE(countLines(log, kClosingLine), 3);
    QVERIFY(indexOfLine(log, kClosingLine) > indexOfLine(log, QStringLiteral("emit sigSetupFinished")));
}

void TestInstaller::checkDesktopEntries(const Sandbox &box, const QString &desktop, const QString &share) const
{
    const QString desktopEntry = desktop + QLatin1Char('/') + m_config->desktopLink() + QStringLiteral(".desktop");
    const QString menuEntry = share + QStringLiteral("/applications/") + desktopId() + QStringLiteral(".desktop");
    for (const QString &entry : {desktopEntry, menuEntry}) {
        QVERIFY2(QFile::exists(entry), qPrintable(entry));
        QCOMPARE(desktopEntryComplaints(entry), QString());
        const QString text = fileText(entry);
        QVERIFY2(text.contains(QStringLiteral("\nIcon=") + desktopId() + QLatin1Char('\n')), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\nCategories=Utility;\n")));
        QVERIFY(text.contains(QStringLiteral("\nStartupWMClass=")
                              + QFileInfo(m_config->appName()).completeBaseName() + QLatin1Char('\n')));
        QVERIFY(QFileInfo(entry).permissions() & QFile::ExeOwner);
    }
    // The installer's own icon (128 pixels) stands in for the product's.
    for (const int size : {16, 48, 128}) {
        const QString icon = share + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + desktopId()
            + QStringLiteral(".png");
        QVERIFY2(QFile::exists(icon), qPrintable(icon));
    }
    if (gioKeepsMetadata(box.path() + QStringLiteral("/gio-probe"))) {
        QProcess gio;
        gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                          QStringLiteral("metadata::trusted"), desktopEntry});
        QVERIFY(gio.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(gio.readAll()).contains(QStringLiteral("metadata::trusted: true")));
    }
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

    Sandbox box;
    const QString old = makeOldVersion(box);
    const QMap<QString, QByteArray> oldFiles = treeFiles(old);

    QString program = installerPath();
    QStringList args{old};
    if (failure == QLatin1String("nobody")) {
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv to drop privileges");
        QVERIFY(box.handHomeToNobody());
        args = asNobody({program, old});
        program = args.takeFirst();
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
    QVERIFY(indexOfLine(log, QStringLiteral("KdExtractZip::slotFinished(bool, const QString&) false")) >= 0);
    QCOMPARE(indexOfLine(log, QStringLiteral("invoke ")), -1);

    // The result page waits for the user: the installer has not quit.
    QTest::qWait(300);
    QCOMPARE(installer.state(), QProcess::Running);
    installer.kill();
    installer.waitForFinished();

    QCOMPARE(treeFiles(old), oldFiles);
    QVERIFY(!QFileInfo::exists(versionDir(box)));
    QCOMPARE(indexOfLine(log, QStringLiteral("set up fail ,remove new path ")) >= 0, true);
    if (versionFolderCreated)
        QVERIFY(indexOfLine(log, QStringLiteral("write file fail")) >= 0);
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
    Sandbox box;
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << box.base() + QStringLiteral("/dir%1").arg(i);

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    installer.start(installerPath(), args);
    QVERIFY(waitForLogLine(box, installer, QStringLiteral("real path is "), 60000));
    // Longer than the delay before an extraction would start.
    installer.waitForFinished(2500);
    QCOMPARE(installer.state(), QProcess::Running);
    installer.kill();
    installer.waitForFinished();

    const QStringList log = box.logLines();
    QCOMPARE(indexOfLine(log, QStringLiteral("define installPath")), -1);
    QCOMPARE(indexOfLine(log, QStringLiteral("slot_beginExtract")), -1);
    QCOMPARE(QDir(box.base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

#ifdef Q_OS_LINUX
// A folder whose bytes are no UTF-8 would be decoded into another name and
// installed there: the installer refuses it, says so and creates nothing.
void TestInstaller::undecodableFolderIsRefused()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QProcessEnvironment environment = box.environment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const QStringList before = QDir(box.base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // "caf\351": Latin-1, not UTF-8; QProcess itself cannot pass such bytes.
    const ProcessRun run = runProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                       QStringLiteral("exec \"$0\" \"$(printf '%s/caf\\351/V1' \"$1\")\""),
                                       installerPath(), box.base()},
                                      environment);
    QVERIFY(run.started);
    QVERIFY2(run.exitCode == 2, run.err.constData());
    QVERIFY2(run.err.contains("cannot be decoded"), run.err.constData());
    QCOMPARE(QDir(box.base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
    QCOMPARE(indexOfLine(box.logLines(), QStringLiteral("define installPath")), -1);
}
#endif
// Run as root through sudo: the product goes to every user's menu, the
// desktop entry to the user who asked, written as theirs; the uninstaller
// removes all of it.
void TestInstaller::perMachineInstallationServesTheInvokingUser()
{
    if (::geteuid() != 0)
        QSKIP("a per-machine installation needs root");
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(::chmod(QFile::encodeName(box.path()).constData(), 0755) == 0);
    const InvokingUser user(box.path() + QStringLiteral("/invoker"));
    QVERIFY(user.isValid());
    const QString old = makeOldVersion(box);

    QProcess installer;
    QProcessEnvironment environment = box.environment();
    environment.insert(QStringLiteral("SUDO_USER"), user.name());
    installer.setProcessEnvironment(environment);
    installer.start(installerPath(), {old});
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitCode(), 0);

    checkDesktopEntries(box, user.desktop(), SystemFolders::shareFolder());
    const QString desktopEntry = user.desktop() + QLatin1Char('/') + m_config->desktopLink() + QStringLiteral(".desktop");
    QCOMPARE(QFileInfo(desktopEntry).ownerId(), InvokingUser::kUid);
    // Root's own desktop and menu stay empty.
    QVERIFY(!QFileInfo::exists(box.home() + QStringLiteral("/Desktop/") + m_config->desktopLink() + QStringLiteral(".desktop")));
    QVERIFY(!QFileInfo::exists(box.dataHome() + QStringLiteral("/applications")));

    // The uninstaller, run the same way, takes the entries and icons away.
    QProcess uninstaller;
    uninstaller.setProcessEnvironment(environment);
    uninstaller.setProcessChannelMode(QProcess::MergedChannels);
    uninstaller.start(versionDir(box) + QLatin1Char('/') + m_config->uninstall(), {QStringLiteral("--quiet")});
    QVERIFY(uninstaller.waitForFinished(60000));
    const QString said = QString::fromUtf8(uninstaller.readAll());
    QVERIFY2(uninstaller.exitCode() == 0, qPrintable(said));
    QVERIFY2(!QFileInfo::exists(desktopEntry), qPrintable(said));
    QStringList left;
    QDirIterator it(SystemFolders::shareFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String("/mimeinfo.cache")))
            left.append(path);
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n')) + QLatin1Char('\n') + said));
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
