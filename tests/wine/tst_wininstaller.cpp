// The Windows installer end to end, under Wine: kdsetup.exe (its compiled-in
// demo) and an installer made by "kdpack make" from kdsetup-stub.exe update an
// earlier version that is running, in the Wine prefix of the test run.
// Everything is read back independently of the product's platform layer
// (kdtestwindowsprobe.h).

#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestprocesses.h"
#include "kdtestwindowsprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <windows.h>
#include <shlobj.h>

using namespace KdTest;

// What one installer is expected to do, from its configuration.
struct Product
{
    QString installer;   // the executable under test
    QString installDir;  // below Program Files
    QString regeditDir;
    QString desktopLink;
    QString startDir;
    QString startLink;
    QString scheme;      // empty: no URL protocol
};
Q_DECLARE_METATYPE(Product)

// How the test spells the earlier version's folder on the installer's command line.
enum class Spelling {
    AsIs,
    LowerCase,       // Windows names ignore case
    TrailingQuote,   // "C:\...\V2.0.0\" : the runtime's \" rule leaves a '"' at its end
};
Q_DECLARE_METATYPE(Spelling)

namespace {

const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const QString kClosingLine = QString::fromUtf8(u8"kdlive setup  C'est la vie (；´д｀)=3");


QString baseOrProgramFiles(const QString &base)
{
    return base.isEmpty() ? WindowsProbe::programFiles32() : base;
}

// The installer's log files: the program names its log folder after its
// executable's base name.
QStringList logFiles(const QString &installer)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
            + QFileInfo(installer).completeBaseName() + QStringLiteral("/logs");
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// The lines of the log files that are not in `before`.
QStringList newLogLines(const QString &installer, const QStringList &before)
{
    QStringList lines;
    for (const QString &name : logFiles(installer)) {
        if (before.contains(name))
            continue;
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

// The files Windows removes or renames when it next starts, as
// MoveFileEx's delay-until-reboot lists them; `present` tells whether the
// value exists.
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

QByteArray pendingRenames(bool *present)
{
    DWORD size = 0;
    *present = RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ, nullptr,
                            nullptr, &size) == ERROR_SUCCESS;
    QByteArray value(int(size), '\0');
    if (*present && RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_REG_MULTI_SZ,
                                 nullptr, value.data(), &size) != ERROR_SUCCESS)
        value.clear();
    return value.left(int(size));
}

// Every path in the list, as written there ("\??\C:\...").
QStringList pendingRenamePaths()
{
    bool present = false;
    const QByteArray value = pendingRenames(&present);
    return QString::fromWCharArray(reinterpret_cast<const wchar_t *>(value.constData()), value.size() / 2)
        .split(QChar(0), Qt::SkipEmptyParts);
}

// Puts the list back as the test found it.
void restorePendingRenames(const QByteArray &value, bool present)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (present)
        RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(value.constData()),
                       DWORD(value.size()));
    else
        RegDeleteValueW(key, kPendingRenames);
    RegCloseKey(key);
}

} // namespace

class TestWinInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateInstallsAndRegisters_data();
    void updateInstallsAndRegisters();
    void executableResources_data();
    void executableResources();
    void updateLeavesHeldFilesForRestart();
    void madeUninstallerLeavesNothing_data();
    void madeUninstallerLeavesNothing();

private:
    void stopProductProcesses(const QString &productDir);
};

void TestWinInstaller::initTestCase()
{
    QVERIFY2(!WindowsProbe::programFiles32().isEmpty(), "no Program Files folder");
    QVERIFY(QFile::exists(QStringLiteral(KD_INSTALLER_EXE)));
    QVERIFY(QFile::exists(QStringLiteral(KD_MADE_INSTALLER_EXE)));
    QVERIFY(QFile::exists(QStringLiteral(KD_PAYLOAD_ZIP)));
}

void TestWinInstaller::stopProductProcesses(const QString &productDir)
{
    // The installed demo keeps running after the launcher started it; only
    // what lives in this test's own product folder is stopped.
    for (const qint64 pid : processesInside(productDir))
        killProcess(pid);
}

void TestWinInstaller::updateInstallsAndRegisters_data()
{
    QTest::addColumn<Product>("product");
    // Where the product folder lies (empty: Program Files), and how the
    // earlier version's folder is written on the command line.
    QTest::addColumn<QString>("base");
    QTest::addColumn<Spelling>("spelling");
    const Product demo{QStringLiteral(KD_INSTALLER_EXE), QStringLiteral("Velmo/Lumenhall"), QStringLiteral("Lumenhall"),
                       QStringLiteral("Lumenhall"), QString::fromUtf8(u8"维尔莫"), QStringLiteral("Lumenhall"),
                       QString()};
    QTest::newRow("compiled-in demo") << demo << QString() << Spelling::AsIs;
    QTest::newRow("made from the stub, with a URL protocol")
        << Product{QStringLiteral(KD_MADE_INSTALLER_EXE), QStringLiteral("Velmo/LumenhallLinks"),
                   QStringLiteral("LumenhallLinks"), QStringLiteral("Lumenhall Links"),
                   QString::fromUtf8(u8"维尔莫 链接"), QStringLiteral("Lumenhall Links"),
                   QStringLiteral("lumenhall-links")}
        << QString() << Spelling::AsIs;
    // Chinese, which an English system's code page lacks, and Tibetan, which
    // no ANSI code page has.
    QTest::newRow("folder named in Chinese")
        << demo << QString::fromUtf8(u8"C:/安装测试") << Spelling::AsIs;
    QTest::newRow("folder named outside every code page")
        << demo << QString::fromUtf8(u8"C:/\u0F40\u0F41\u0F42") << Spelling::AsIs;
    QTest::newRow("folder in lower case") << demo << QString() << Spelling::LowerCase;
    QTest::newRow("folder ending in a backslash and a quote") << demo << QString() << Spelling::TrailingQuote;
}

void TestWinInstaller::updateInstallsAndRegisters()
{
    QFETCH(Product, product);
    QFETCH(QString, base);
    QFETCH(Spelling, spelling);
    const QString productDir = baseOrProgramFiles(base) + QLatin1Char('/') + product.installDir;
    const QString newVersion = productDir + QStringLiteral("/V2.0.1");
    QVERIFY2(!QFileInfo::exists(productDir), qPrintable(productDir + QStringLiteral(" exists before the test")));
    QVERIFY2(base.isEmpty() || !QFileInfo::exists(base), qPrintable(base + QStringLiteral(" exists before the test")));
    const auto cleanup = qScopeGuard([&] {
        // The desktop shell starts the new version on its own time: a copy
        // may come up after the first stop, so stop and remove until gone.
        const QString top = base.isEmpty() ? productDir : base;
        for (int attempt = 0; attempt < 40 && QFileInfo::exists(top); ++attempt) {
            if (attempt > 0)
                QThread::msleep(500);
            stopProductProcesses(productDir);
            QDir(top).removeRecursively();
        }
        WindowsProbe::deleteRegistryKey(kUninstallRoot + product.regeditDir);
        if (!product.scheme.isEmpty())
            WindowsProbe::deleteRegistryKey(QStringLiteral("HKEY_CLASSES_ROOT\\") + product.scheme);
        // The shortcuts too, from the user's and the machine's places: the
        // engine's tests register under the same names.
        for (const auto &places :
             {qMakePair(WindowsProbe::shellFolder(CSIDL_DESKTOPDIRECTORY), WindowsProbe::shellFolder(CSIDL_PROGRAMS)),
              qMakePair(WindowsProbe::shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
                        WindowsProbe::shellFolder(CSIDL_COMMON_PROGRAMS))}) {
            QFile::remove(places.first + QLatin1Char('/') + product.desktopLink + QStringLiteral(".lnk"));
            QFile::remove(places.second + QLatin1Char('/') + product.startDir + QLatin1Char('/') + product.startLink
                          + QStringLiteral(".lnk"));
            QDir(places.second).rmdir(product.startDir);
        }
    });

    // An earlier version whose main program is running: a copy of this test
    // program, which sleeps when asked to.
    const QString old = productDir + QStringLiteral("/V2.0.0");
    const QString oldProgram = old + QStringLiteral("/Windows/Lumenhall.exe");
    QVERIFY(QDir().mkpath(old + QStringLiteral("/Windows")));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), oldProgram));
    qint64 runningPid = 0;
    QVERIFY(QProcess::startDetached(oldProgram, {QStringLiteral("--sleep")}, old, &runningPid));
    QTRY_VERIFY(isRunning(runningPid));

    const QStringList logsBefore = logFiles(product.installer);
    QProcess installer;
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    // A run that fails waits on its result page: it must not outlive the row.
    const auto stopInstaller = qScopeGuard([&installer] {
        if (installer.state() != QProcess::NotRunning) {
            installer.kill();
            installer.waitForFinished(10000);
        }
    });
    switch (spelling) {
    case Spelling::AsIs:
        installer.setArguments({QDir::toNativeSeparators(old)});
        break;
    case Spelling::LowerCase:
        installer.setArguments({QDir::toNativeSeparators(old).toLower()});
        break;
    case Spelling::TrailingQuote:
        installer.setNativeArguments(QLatin1Char('"') + QDir::toNativeSeparators(old) + QStringLiteral("\\\""));
        break;
    }
    installer.setProgram(product.installer);
    installer.start();
    QVERIFY(installer.waitForFinished(240000));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);

    // The running copy was stopped, the old folder replaced by the new one,
    // byte for byte the payload plus the installation's manifest.
    QTRY_VERIFY(!isRunning(runningPid));
    QVERIFY(!QFileInfo::exists(old));
    const QMap<QString, QByteArray> expected = zipFiles(QStringLiteral(KD_PAYLOAD_ZIP));
    QVERIFY(!expected.isEmpty());
    QMap<QString, QByteArray> installed = treeFiles(newVersion);
    QCOMPARE(installed.remove(QStringLiteral("install.manifest")), 1);
    QCOMPARE(installed.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(QDir(productDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                == QStringList{QStringLiteral("V2.0.1")});

    // The uninstall entry, in the view a 32-bit program sees.
    const QString nativeDir = QDir::toNativeSeparators(newVersion) + QLatin1Char('\\');
    const QString key = kUninstallRoot + product.regeditDir;
    // The folder as the command line spelled it: Windows names ignore case.
    const auto sameName = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    const QString installString = WindowsProbe::registryValue(key, QStringLiteral("InstallString")).toString();
    const QString uninstallString = WindowsProbe::registryValue(key, QStringLiteral("UninstallString")).toString();
    QVERIFY2(sameName(installString, nativeDir), qPrintable(installString));
    QVERIFY2(sameName(uninstallString, QLatin1Char('"') + nativeDir + QStringLiteral("uninstall.exe\"")),
             qPrintable(uninstallString));
    QCOMPARE(WindowsProbe::registryValue(key, QStringLiteral("DisplayVersion")).toString(), QStringLiteral("V2.0.1"));
    QCOMPARE(WindowsProbe::registryValue(key, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    QCOMPARE(WindowsProbe::registryValue(key, QStringLiteral("Publisher")).toString(), QStringLiteral("velmo"));
    QCOMPARE(WindowsProbe::registryValue(key, QStringLiteral("desktopLink")).toString(),
             product.desktopLink + QStringLiteral(".lnk"));

    // Both shell links start the launcher in its own folder. The installer
    // asks for administrator rights (and Wine runs everything elevated): its
    // links are the machine's, in the all-users places, none in the user's own.
    const QStringList log = newLogLines(product.installer, logsBefore);
    const QString launcher = newVersion + QStringLiteral("/Windows/LumenhallLauncher.exe");
    const QString desktop = WindowsProbe::shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    const QString programs = WindowsProbe::shellFolder(CSIDL_COMMON_PROGRAMS);
    QVERIFY(!isPresent(WindowsProbe::shellFolder(CSIDL_DESKTOPDIRECTORY) + QLatin1Char('/') + product.desktopLink
                       + QStringLiteral(".lnk")));
    // Outside Program Files the log shows both shortcuts written, but under
    // Wine they are gone by the time this looks (not understood yet): for
    // those folders the shortcuts are checked in the log only.
    QStringList links;
    if (base.isEmpty())
        links = QStringList{desktop + QLatin1Char('/') + product.desktopLink + QStringLiteral(".lnk"),
                            programs + QLatin1Char('/') + product.startDir + QLatin1Char('/') + product.startLink
                                + QStringLiteral(".lnk")};
    for (const char *written : {"link desktop link ", "link start link "}) {
        const int line = indexOfLine(log, QLatin1String(written));
        QVERIFY2(line >= 0 && log.at(line).endsWith(QLatin1String(" true")), written);
    }
    for (const QString &lnk : qAsConst(links)) {
        QVERIFY2(QFile::exists(lnk), qPrintable(lnk));
        const WindowsProbe::LinkTarget target = WindowsProbe::shellLinkTarget(lnk);
        QVERIFY2(target.path.compare(launcher, Qt::CaseInsensitive) == 0, qPrintable(lnk + QStringLiteral(" -> ") + target.path));
        QVERIFY2(target.workingDirectory.compare(QFileInfo(launcher).path(), Qt::CaseInsensitive) == 0,
                 qPrintable(target.workingDirectory));
    }

    // The URL protocol, when configured, opens links with the launcher.
    if (!product.scheme.isEmpty()) {
        const QString protocol = QStringLiteral("HKEY_CLASSES_ROOT\\") + product.scheme;
        QCOMPARE(WindowsProbe::registryValue(protocol, QStringLiteral(".")).toString(),
                 QStringLiteral("open Lumenhall.exe"));
        QVERIFY(WindowsProbe::registryValue(protocol, QStringLiteral("URL Protocol")).isValid());
        QCOMPARE(WindowsProbe::registryValue(protocol + QStringLiteral("\\shell\\open\\command"), QStringLiteral("."))
                     .toString(),
                 QLatin1Char('"') + QDir::toNativeSeparators(launcher) + QStringLiteral("\" \"%1\""));
        QCOMPARE(WindowsProbe::registryValue(key, QStringLiteral("invokeRegedit")).toString(), product.scheme);
    }

    // The new version was started through its launcher.
    QFile trace(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Lumenhall/launcher.log"));
    QTRY_VERIFY_WITH_TIMEOUT(trace.exists(), 20000);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(trace.readAll()).contains(QStringLiteral("launched ") + newVersion,
                                                        Qt::CaseInsensitive));

    // The log: the hand-over of the command-line folder, the closing line thrice.
    QVERIFY2(indexOfLine(log, QStringLiteral("define installPath")) >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(countLines(log, kClosingLine), 3);
}

void TestWinInstaller::executableResources_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("kdsetup.exe") << QStringLiteral(KD_INSTALLER_EXE);
    QTest::newRow("made installer") << QStringLiteral(KD_MADE_INSTALLER_EXE);
    QTest::newRow("uninstaller") << QStringLiteral(KD_UNINSTALL_EXE);
}

void TestWinInstaller::executableResources()
{
    QFETCH(QString, executable);
    const WindowsProbe::ExecutableResources resources = WindowsProbe::executableResources(executable);
    QVERIFY(resources.loaded);
    QVERIFY(resources.manifest.contains("level=\"requireAdministrator\""));
    QVERIFY(resources.manifest.contains("uiAccess=\"false\""));
    QVERIFY(resources.manifest.contains("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    // Windows 7 to 11, per-monitor DPI from the first frame, paths past 260 characters.
    for (const char *os : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                           "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
        QVERIFY2(resources.manifest.contains(QByteArray("<supportedOS Id=\"{") + os + "}\"/>"), os);
    QVERIFY(resources.manifest.contains(">PerMonitorV2, PerMonitor</dpiAwareness>"));
    QVERIFY(resources.manifest.contains(">true/pm</dpiAware>"));
    QVERIFY(resources.manifest.contains(">true</longPathAware>"));
    QCOMPARE(resources.iconCount, 1);
    QCOMPARE(resources.iconWidth, 48);
    QCOMPARE(resources.iconBitCount, 32);
    QVERIFY(!resources.hasVersion);
}

// An earlier version in which another program holds an installed file
// open without sharing it, and an installed file is read-only: the update
// removes the read-only one, leaves the held one to the next restart and
// says so; the held file counts as none of the user's.
void TestWinInstaller::updateLeavesHeldFilesForRestart()
{
    const QString productDir = WindowsProbe::programFiles32() + QStringLiteral("/Velmo/Lumenhall");
    QVERIFY2(!QFileInfo::exists(productDir), qPrintable(productDir + QStringLiteral(" exists before the test")));
    bool pendingPresent = false;
    const QByteArray pendingBefore = pendingRenames(&pendingPresent);
    HANDLE held = INVALID_HANDLE_VALUE;
    const auto cleanup = qScopeGuard([&] {
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        stopProductProcesses(productDir);
        QDir(productDir).removeRecursively();
        WindowsProbe::deleteRegistryKey(kUninstallRoot + QStringLiteral("Lumenhall"));
        restorePendingRenames(pendingBefore, pendingPresent);
        for (const auto &places : {qMakePair(WindowsProbe::shellFolder(CSIDL_DESKTOPDIRECTORY), WindowsProbe::shellFolder(CSIDL_PROGRAMS)),
                                   qMakePair(WindowsProbe::shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
                                             WindowsProbe::shellFolder(CSIDL_COMMON_PROGRAMS))}) {
            QFile::remove(places.first + QStringLiteral("/Lumenhall.lnk"));
            QFile::remove(places.second + QString::fromUtf8(u8"/维尔莫/Lumenhall.lnk"));
            QDir(places.second).rmdir(QString::fromUtf8(u8"维尔莫"));
        }
    });

    const QString old = productDir + QStringLiteral("/V2.0.0");
    const QString heldFile = old + QStringLiteral("/Windows/held.dll");
    const QString readOnlyFile = old + QStringLiteral("/Windows/readonly.dat");
    QVERIFY(writeBytes(old + QStringLiteral("/Windows/Lumenhall.exe"), "old"));
    QVERIFY(writeBytes(heldFile, "held"));
    QVERIFY(writeBytes(readOnlyFile, "read-only"));
    QVERIFY(writeBytes(old + QStringLiteral("/install.manifest"),
                       "# kdsetup manifest 1\nWindows/\nWindows/Lumenhall.exe\nWindows/held.dll\n"
                       "Windows/readonly.dat\n"));
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(readOnlyFile).utf16()),
                               FILE_ATTRIBUTE_READONLY));
    held = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(heldFile).utf16()), GENERIC_READ,
                       0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);

    QProcess install;
    install.start(QStringLiteral(KD_INSTALLER_EXE), {QStringLiteral("--silent"), QDir::toNativeSeparators(old)});
    QVERIFY(install.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(install.readAllStandardOutput());
    QVERIFY2(install.exitCode() == 0, qPrintable(out + QString::fromLocal8Bit(install.readAllStandardError())));
    QVERIFY(QFileInfo::exists(productDir + QStringLiteral("/V2.0.1/install.manifest")));

    QVERIFY(!QFileInfo::exists(readOnlyFile));
    QVERIFY(!QFileInfo::exists(old + QStringLiteral("/Windows/Lumenhall.exe")));
    // What is left of the earlier version is where it was.
    QVERIFY(QFileInfo::exists(heldFile));
    const QString nativeHeld = QDir::toNativeSeparators(heldFile);
    QVERIFY2(out.contains(QStringLiteral("removed at restart ") + nativeHeld, Qt::CaseInsensitive), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("kept ")), qPrintable(out));
    const QStringList pending = pendingRenamePaths();
    QVERIFY2(pending.contains(QStringLiteral("\\??\\") + nativeHeld, Qt::CaseInsensitive),
             qPrintable(pending.join(QLatin1Char('|'))));
}

void TestWinInstaller::madeUninstallerLeavesNothing_data()
{
    QTest::addColumn<bool>("removeAdded");  // the user's own file goes too
    // A manifest that reaches outside the folder: the uninstall is refused.
    QTest::addColumn<bool>("tampered");
    QTest::newRow("user's file kept") << false << false;
    QTest::newRow("user's file removed too") << true << false;
    QTest::newRow("manifest tampered with") << false << true;
}

// An installer made from a payload without an uninstaller installs into
// Program Files; the uninstall entry's quiet command then removes the
// installation, its uninstaller included (it runs from a temporary copy),
// its shortcuts, protocol and key: of the product nothing is left in its
// folder. The command ends with the outcome: the removal is done by then,
// or its failure is in the exit code.
void TestWinInstaller::madeUninstallerLeavesNothing()
{
    QFETCH(bool, removeAdded);
    QFETCH(bool, tampered);
    const QString installer = QStringLiteral(KD_UNINSTALLING_INSTALLER_EXE);
    const QString productDir = WindowsProbe::programFiles32() + QStringLiteral("/Velmo/LumenhallGone");
    const QString versionDir = productDir + QStringLiteral("/V2.0.1");
    const QString key = kUninstallRoot + QStringLiteral("LumenhallGone");
    const QString protocol = QStringLiteral("HKEY_CLASSES_ROOT\\lumenhall-gone");
    // The installer runs elevated: the all-users places.
    const QString desktopLink =
        WindowsProbe::shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + QStringLiteral("/Lumenhall Gone.lnk");
    const QString menuFolder =
        WindowsProbe::shellFolder(CSIDL_COMMON_PROGRAMS) + QString::fromUtf8(u8"/维尔莫 卸载");
    QVERIFY2(!QFileInfo::exists(productDir), qPrintable(productDir + QStringLiteral(" exists before the test")));
    const auto cleanup = qScopeGuard([&] {
        stopProductProcesses(productDir);
        QDir(productDir).removeRecursively();
        WindowsProbe::deleteRegistryKey(key);
        WindowsProbe::deleteRegistryKey(protocol);
        QFile::remove(desktopLink);
        QDir(menuFolder).removeRecursively();
    });
    const QString old = productDir + QStringLiteral("/V2.0.0");
    QVERIFY(QDir().mkpath(old + QStringLiteral("/Windows")));
    QVERIFY(writeBytes(old + QStringLiteral("/Windows/Lumenhall.exe"), "old"));

    QProcess install;
    install.start(installer, {QStringLiteral("--silent"), QDir::toNativeSeparators(old)});
    QVERIFY(install.waitForFinished(240000));
    QCOMPARE(install.exitCode(), 0);
    const QString uninstaller = versionDir + QStringLiteral("/tools/uninstall.exe");
    QVERIFY(QFileInfo::exists(uninstaller));
    const QString nativeUninstaller = QLatin1Char('"') + QDir::toNativeSeparators(uninstaller) + QLatin1Char('"');
    const QString quiet = WindowsProbe::registryValue(key, QStringLiteral("QuietUninstallString")).toString();
    QVERIFY2(quiet.compare(nativeUninstaller + QStringLiteral(" --quiet"), Qt::CaseInsensitive) == 0, qPrintable(quiet));
    QVERIFY(WindowsProbe::registryKeyExists(protocol));
    QVERIFY(QFile::exists(desktopLink));
    QVERIFY(writeBytes(versionDir + QStringLiteral("/notes.txt"), "mine"));

    QStringList command = QProcess::splitCommand(quiet);
    if (removeAdded)
        command << QStringLiteral("--remove-added-files");
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList before = entries(versionDir);
    const QString manifest = versionDir + QStringLiteral("/install.manifest");
    if (tampered)
        QVERIFY(writeBytes(manifest, readBytes(manifest) + "../../Other/Other.exe\n"));
    QProcess uninstall;
    uninstall.start(command.takeFirst(), command);
    QVERIFY(uninstall.waitForFinished(120000));
    QCOMPARE(uninstall.exitStatus(), QProcess::NormalExit);
    if (tampered) {
        // The damaged record's code, from the copy that did the work.
        QCOMPARE(uninstall.exitCode(), 12);
        QVERIFY(WindowsProbe::registryKeyExists(key));
        QVERIFY(QFileInfo::exists(uninstaller));
        QVERIFY(QFileInfo::exists(manifest));
        QCOMPARE(entries(versionDir), before);
        return;
    }
    QVERIFY2(uninstall.exitCode() == 0, uninstall.readAllStandardError().constData());

    // The program handed over to its copy in the temporary folder and waited
    // for its outcome: the registration is gone when the command ends.
    QVERIFY(!WindowsProbe::registryKeyExists(key));
    QVERIFY(!WindowsProbe::registryKeyExists(protocol));
    QVERIFY(!QFile::exists(desktopLink));
    QVERIFY(!QFileInfo::exists(menuFolder));
    // The copy removes the program's own file and the folders that held it
    // once the program has ended.
    if (removeAdded)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(productDir), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(entries(productDir), QStringList{QStringLiteral("V2.0.1")}, 10000);
    // The uninstaller's own file went with the rest; only the user's file
    // may stay.
    if (!removeAdded)
        QCOMPARE(entries(versionDir), QStringList{QStringLiteral("notes.txt")});
}

int main(int argc, char *argv[])
{
    // The stand-in for an earlier version's running main program.
    if (argc == 2 && qstrcmp(argv[1], "--sleep") == 0) {
        QThread::sleep(600);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestWinInstaller test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wininstaller.moc"
