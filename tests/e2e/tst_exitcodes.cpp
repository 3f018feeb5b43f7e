// The real installer's exit codes: a silent run ends with the code of its
// outcome, the command line is refused with its own codes, and a silent run
// makes no window (its environment names a display platform that does not
// exist, so a QGuiApplication would abort). Built for Windows too, where it
// runs kdsetup.exe under Wine.
#include "kdtestfiles.h"
#include "kdtestinstaller.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"
#include "kdtestregistration.h"
#include "kdtestsandbox.h"

#include "kdfailure.h"
#include "kdrunlock.h"
#include "kdsetupconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace KdTest;

namespace {

// A copy of the installer with its compiled-in bytes `from` replaced by `to`
// (the same length, so every offset stays where it was).
bool writePatchedInstaller(const QString &target, const QByteArray &from, const QByteArray &to)
{
    if (from.size() != to.size())
        return false;
    QByteArray program = readBytes(installerPath());
    const int at = program.indexOf(from);
    if (at < 0)
        return false;
    for (int i = at; i >= 0; i = program.indexOf(from, i + to.size()))
        program.replace(i, to.size(), to);
    return writeBytes(target, program)
        && QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::ExeOther);
}

// A copy of the installer whose payload's first entry has one byte of its
// data (or, for an empty entry, the next record's signature) turned over.
bool writeDamagedInstaller(const QString &target)
{
    const QByteArray zip = readBytes(payloadZipPath());
    if (zip.size() < 64)
        return false;
    const auto le16 = [&zip](int at) { return int(quint8(zip[at])) | int(quint8(zip[at + 1])) << 8; };
    const int dataStart = 30 + le16(26) + le16(28);
    const QByteArray head = zip.left(dataStart + 1);
    QByteArray damaged = head;
    damaged[dataStart] = char(~quint8(damaged[dataStart]));
    return writePatchedInstaller(target, head, damaged);
}

} // namespace

class TestExitCodes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silentRunEndsWithItsCode_data();
    void silentRunEndsWithItsCode();
    void commandLineRefused_data();
    void commandLineRefused();
#ifndef Q_OS_WIN
    // Under Wine every program runs elevated: the default folder is the
    // machine's Program Files, where the Windows installer test installs.
    void silentInstallsIntoDefaultFolder();
#endif

private:
    std::unique_ptr<KdSetupConfig> m_config;
};

void TestExitCodes::initTestCase()
{
    QVERIFY2(QFile::exists(installerPath()), qPrintable(installerPath()));
    m_config.reset(new KdSetupConfig(installerConfigPath()));
}

void TestExitCodes::silentRunEndsWithItsCode_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("folderFirst");
    QTest::addColumn<int>("code");
    QTest::newRow("success") << "none" << false << KdFailure::ExitCode::Success;
    QTest::newRow("success, folder before the option") << "none" << true << KdFailure::ExitCode::Success;
    // Another installer of the product holds its lock longer than a run waits.
    QTest::newRow("held lock") << "lock" << false << KdFailure::ExitCode::AnotherInstallRunning;
    // A version that is no single folder name.
    QTest::newRow("unusable configuration") << "config" << false << KdFailure::ExitCode::UnusableConfiguration;
    QTest::newRow("damaged package") << "damaged" << false << KdFailure::ExitCode::DamagedPackage;
    // The product folder would have to be made below a file.
    QTest::newRow("cannot write") << "file" << false << KdFailure::ExitCode::CannotWrite;
#ifdef Q_OS_LINUX
    // A file system too small for the payload (root only).
    QTest::newRow("full disk") << "tmpfs" << false << KdFailure::ExitCode::NotEnoughSpace;
#endif
}

void TestExitCodes::silentRunEndsWithItsCode()
{
    QFETCH(QString, setup);
    QFETCH(bool, folderFirst);
    QFETCH(int, code);

    Sandbox box;
    QVERIFY(box.isValid());
    QString program = installerPath();
    QString base = box.base();
    std::unique_ptr<KdRunLock> lock;
#ifdef Q_OS_LINUX
    TmpfsMount disk;
    if (setup == QLatin1String("tmpfs") && !disk.mount(base, QStringLiteral("size=256k")))
        QSKIP("mounting a tmpfs needs root");
#endif
    if (setup == QLatin1String("file")) {
        QVERIFY(writeBytes(base + QStringLiteral("/blocker"), "a file, not a folder\n"));
        base += QStringLiteral("/blocker");
    } else if (setup == QLatin1String("config")) {
        const QByteArray version = m_config->DisplayVersion().toUtf8();
        QVERIFY(version.size() >= 3);
        QByteArray broken = version;
        broken[broken.size() / 2] = '/';
        program = box.path() + QStringLiteral("/broken-config-setup");
        QVERIFY(writePatchedInstaller(program, "<DisplayVersion>" + version + "</DisplayVersion>",
                                      "<DisplayVersion>" + broken + "</DisplayVersion>"));
    } else if (setup == QLatin1String("damaged")) {
        program = box.path() + QStringLiteral("/damaged-setup");
        QVERIFY(writeDamagedInstaller(program));
    }
    const QString product = base + QLatin1Char('/') + m_config->installDir();
    if (setup == QLatin1String("lock")) {
        QVERIFY(QDir().mkpath(product));
        lock.reset(new KdRunLock(product + QStringLiteral("/.kdsetup.lock")));
        QVERIFY(lock->tryLock());
    }
    const QString old = product + QStringLiteral("/V0.0.1");

    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const QStringList args = folderFirst ? QStringList{old, QStringLiteral("--silent")}
                                         : QStringList{QStringLiteral("--silent"), old};
#ifdef Q_OS_WIN
    // The registry and the shortcut folders are the machine's (the Wine
    // prefix's): what a successful run registered goes with the test.
    const auto unregister = qScopeGuard([this] {
        removeRegistration(m_config->regeditDir(), m_config->desktopLink(), m_config->startDir(),
                           m_config->startLink(), m_config->invokeRegedit());
    });
#endif
    const ProcessRun run = runProcess(QStringList{program} + args, env, 120000);
    QVERIFY(run.started);
    QVERIFY2(!run.crashed, run.err.constData());
    QCOMPARE(run.exitCode, code);

    const QString versionDir = product + QLatin1Char('/') + m_config->DisplayVersion();
    const QString mainProgram = versionDir + QLatin1Char('/') + m_config->appName();
    QCOMPARE(QFileInfo(mainProgram).isFile(), code == KdFailure::ExitCode::Success);
    // A failure leaves no version folder and no staging folder behind.
    if (code != KdFailure::ExitCode::Success && QFileInfo(product).isDir())
        QCOMPARE(QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

void TestExitCodes::commandLineRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("$OLD")}
                                    << QByteArray("unknown option --bogus");
    QTest::newRow("unknown option after --silent")
        << QStringList{QStringLiteral("--silent"), QStringLiteral("--quiet")} << QByteArray("unknown option --quiet");
    // A folder that looks like an option is an option, never a folder.
    QTest::newRow("option-like folder") << QStringList{QStringLiteral("--silent"), QStringLiteral("--$OLD")}
                                        << QByteArray("unknown option --");
    QTest::newRow("lone double dash") << QStringList{QStringLiteral("--")} << QByteArray("unknown option --");
    QTest::newRow("two folders") << QStringList{QStringLiteral("--silent"), QStringLiteral("$OLD"),
                                                QStringLiteral("$OLD")}
                                 << QByteArray("more than one folder");
}

void TestExitCodes::commandLineRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, said);

    Sandbox box;
    QVERIFY(box.isValid());
    const QString old = box.base() + QLatin1Char('/') + m_config->installDir() + QStringLiteral("/V0.0.1");
    args.replaceInStrings(QStringLiteral("$OLD"), old);
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const ProcessRun run = runProcess(QStringList{installerPath()} + args, env);
    QCOMPARE(run.exitCode, KdFailure::ExitCode::UsageRefused);
    QVERIFY2(run.err.contains(said), run.err.constData());
    QVERIFY2(run.err.contains("usage:") || said == "more than one folder", run.err.constData());
    // Refused before anything was written: no folder, no log.
    QVERIFY(!QFileInfo::exists(box.base() + QLatin1Char('/') + m_config->installDir()));
    QVERIFY(box.logLines().isEmpty());
}

#ifndef Q_OS_WIN

// "--silent" alone: the default folder, as the welcome page proposes it,
// with the consent the flag stands for. As root that is /opt, so the run
// drops to nobody and installs into the sandbox's data folder.
void TestExitCodes::silentInstallsIntoDefaultFolder()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QStringList command{installerPath(), QStringLiteral("--silent")};
    if (isElevated()) {
        if (!canRunAsNobody())
            QSKIP("cannot drop to nobody");
        QVERIFY(box.handHomeToNobody());
        command = asNobody(command);
    }
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const ProcessRun run = runProcess(command, env, 120000);
    QVERIFY2(!run.crashed, run.err.constData());
    QCOMPARE(run.exitCode, KdFailure::ExitCode::Success);

    const QString versionDir = box.dataHome() + QLatin1Char('/') + m_config->installDir() + QLatin1Char('/')
        + m_config->DisplayVersion();
    QVERIFY2(QFileInfo(versionDir + QLatin1Char('/') + m_config->appName()).isFile(), qPrintable(versionDir));
    QVERIFY(QFileInfo(versionDir + QStringLiteral("/install.manifest")).isFile());
    QVERIFY(box.logLines().join(QLatin1Char('\n')).contains(QStringLiteral("silent installation into")));
}

#endif

QTEST_GUILESS_MAIN(TestExitCodes)
#include "tst_exitcodes.moc"
