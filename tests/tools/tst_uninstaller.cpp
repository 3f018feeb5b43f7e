// The demo product's uninstaller, end to end: the real engine installs a
// small archive that carries the built uninstall.exe, then that program runs
// from the installed folder in the same private home and must leave nothing
// of the product behind, or refuse and touch nothing.
#include "kdtestarchives.h"
#include "kdtestconfigs.h"
#include "kdtestprocesses.h"
#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestregistration.h"
#include "kdextractzip.h"
#include "kdregistry.h"
#include "kdrunlock.h"
#include "kdshortcut.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using namespace KdTest;

namespace {

const QString kMenu = QString::fromUtf8("维尔莫");

QByteArray uninstallerBytes()
{
    QFile file(QStringLiteral(KD_UNINSTALLER));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The main executable's name is one no other process on this machine has:
// the engine stops running copies of it before unpacking.
QByteArray configXml()
{
    return QString::fromUtf8(
               "<config><execApp>"
               "<appName>Windows/KdUninstallerTestApp.exe</appName>"
               "<appLauncher>Windows/KdUninstallerTestLauncher.exe</appLauncher>"
               "<startDir>维尔莫</startDir><startLink>Lumenhall</startLink>"
               "<desktopLink>Lumenhall</desktopLink><regeditDir>Lumenhall</regeditDir>"
               "<installDir>Velmo/Lumenhall</installDir><DisplayName>Lumenhall</DisplayName>"
               "<uninstall>uninstall.exe</uninstall><DisplayVersion>V2.0.1</DisplayVersion>"
               "<URLInfoAbout>https://velmo.example/</URLInfoAbout><Publisher>velmo</Publisher>"
               "<invokeRegedit>lumenhall</invokeRegedit>"
               "</execApp></config>")
        .toUtf8();
}

// What the installation unpacks, in the manifest's notation.
const QStringList kInstalled = {QStringLiteral("Windows/"), QStringLiteral("imports/"), QStringLiteral("uninstall.exe"),
                                QStringLiteral("Windows/KdUninstallerTestApp.exe"),
                                QStringLiteral("Windows/KdUninstallerTestLauncher.exe"), QStringLiteral("imports/.hidden")};

QByteArray manifestOf(const QStringList &paths)
{
    return (QStringList{QStringLiteral("# kdsetup manifest 1")} + paths).join(QLatin1Char('\n')).toUtf8() + '\n';
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

struct Uninstall
{
    int exitCode = -1;
    QString output;
};

Uninstall runUninstaller(const QString &program, const ScratchHome &home, bool unprivileged = false)
{
    const QStringList command = unprivileged ? asUnprivileged(program) : QStringList{program};
    const ProcessRun process = runProcess(command, home.environment());
    Uninstall run;
    run.exitCode = process.exitCode;
    run.output = QString::fromUtf8(process.out + process.err);
    return run;
}

} // namespace

class TestUninstaller : public QObject
{
    Q_OBJECT

private slots:
    void installThenUninstall_data();
    void installThenUninstall();
    void refusesForeignFolder_data();
    void refusesForeignFolder();
    void keepsEntryWhileFilesRemain();
    void removesOnlyWhatItInstalled();
    void refusesBadManifest_data();
    void refusesBadManifest();
    void withoutManifestKeepsTheFolder();
    void waitsForARunningInstallation_data();
    void waitsForARunningInstallation();
    void removesOnlyItsOwnEntry_data();
    void removesOnlyItsOwnEntry();

private:
    // Installs the test product below home.root()/opt with the real engine;
    // returns the version folder, empty on failure.
    QString install(const ScratchHome &home);
};

QString TestUninstaller::install(const ScratchHome &home)
{
    const QByteArray uninstaller = uninstallerBytes();
    const QString zipPath = home.root() + QStringLiteral("/package.zip");
    const QString configPath = home.root() + QStringLiteral("/installConfig.xml");
    const quint32 executable = quint32(0100755) << 16;
    // Directory entries come first, as in the payload: the worker creates
    // folders only for them.
    const QList<ZipEntry> entries = {
        ZipEntry::dir(QStringLiteral("Windows/")),
        ZipEntry::dir(QStringLiteral("imports/")),
        ZipEntry::file(QStringLiteral("uninstall.exe"), uninstaller, executable),
        ZipEntry::file(QStringLiteral("Windows/KdUninstallerTestApp.exe"), sampleData(5000), executable),
        ZipEntry::file(QStringLiteral("Windows/KdUninstallerTestLauncher.exe"), sampleData(3000, 2), executable),
        ZipEntry::file(QStringLiteral("imports/.hidden"), QByteArrayLiteral("h")),
    };
    if (uninstaller.isEmpty() || !writeZip(zipPath, entries) || !writeBytes(configPath, configXml()))
        return QString();

    KdExtractZip controller(zipPath, configPath);
    controller.setInstallPath(home.root() + QStringLiteral("/opt"));
    QSignalSpy finished(&controller, &KdExtractZip::sigSetupFinished);
    controller.begineExtract();
    if (!finished.wait(60000) || !finished.first().at(0).toBool())
        return QString();
    const QString versionDir = home.root() + QStringLiteral("/opt/Velmo/Lumenhall/V2.0.1");
    // The engine's own record of what it unpacked is what the uninstaller
    // trusts: it must list the archive's entries, parents first.
    QFile manifest(versionDir + QStringLiteral("/install.manifest"));
    if (!manifest.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.value(0) != QLatin1String("# kdsetup manifest 1")
            || QSet<QString>(lines.begin() + 1, lines.end()) != QSet<QString>(kInstalled.begin(), kInstalled.end())) {
        qWarning() << "unexpected manifest" << lines;
        return QString();
    }
    return versionDir;
}

void TestUninstaller::installThenUninstall_data()
{
    QTest::addColumn<QStringList>("othersRegistry");   // other programs' entries
    QTest::addColumn<QStringList>("othersFiles");      // other programs' files in the home
    QTest::addColumn<QStringList>("productDataFiles"); // left in the product folder by the product

    QTest::newRow("sole installation") << QStringList() << QStringList() << QStringList();
    QTest::newRow("beside other programs")
        << QStringList{QStringLiteral("U\\Other|DisplayName=Other"), QStringLiteral("U\\Other|InstallString=/elsewhere/"),
                       QStringLiteral("HKCR\\other|.=open other")}
        << QStringList{QStringLiteral("P/") + kMenu + QStringLiteral("/Other.desktop"), QStringLiteral("D/notes.txt")}
        << QStringList{QStringLiteral("settings.ini")};
}

void TestUninstaller::installThenUninstall()
{
    QFETCH(QStringList, othersRegistry);
    QFETCH(QStringList, othersFiles);
    QFETCH(QStringList, productDataFiles);

    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    QVERIFY(writeRegistry(othersRegistry));
    for (const QString &file : othersFiles)
        QVERIFY(home.writeFile(file));
    const QStringList registryBefore = registryDump();
    const QStringList filesBefore = home.snapshot();

    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    const QString productDir = QFileInfo(versionDir).absolutePath();
    for (const QString &file : productDataFiles)
        QVERIFY(writeBytes(productDir + QLatin1Char('/') + file, QByteArrayLiteral("data")));
    // What there is to undo: shortcuts, menu folder, protocol and its handler.
    QVERIFY(KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(KdRegistry::keyExists(fullKeyPath(QStringLiteral("HKCR\\lumenhall"))));
    QVERIFY(QFile::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
    const QString desktopId =
        KdRegistry::value(fullKeyPath(QStringLiteral("U\\Lumenhall")), QStringLiteral("desktopId")).toString();
    QVERIFY(KdShortcut::isApplicationId(desktopId));
    const QString menuFolder = home.programs() + QLatin1Char('/') + KdShortcut::menuSubfolder(kMenu);
    QVERIFY(QFile::exists(menuFolder + QLatin1Char('/') + KdShortcut::menuLinkName(QStringLiteral("Lumenhall"), desktopId)));
    QVERIFY(QFile::exists(KdShortcut::schemeHandlerPath(desktopId, QStringLiteral("lumenhall"))));

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Uninstalled.")), qPrintable(run.output));

    QCOMPARE(registryDump(), registryBefore);
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("HKCR\\lumenhall"))));
    QCOMPARE(home.snapshot(), filesBefore);
    QVERIFY(!QFileInfo::exists(versionDir));
    if (productDataFiles.isEmpty())
        QVERIFY(!QFileInfo::exists(productDir));
    else
        QCOMPARE(entriesOf(productDir), productDataFiles);
}

void TestUninstaller::refusesForeignFolder_data()
{
    QTest::addColumn<QString>("recordedFolder"); // InstallString after the install; empty: no entry
    QTest::addColumn<bool>("runCopyElsewhere");  // run a copy of the uninstaller from another folder

    QTest::newRow("no uninstall entry") << QString() << false;
    QTest::newRow("entry names another folder") << QStringLiteral("$H/other/V2.0.1/") << false;
    QTest::newRow("copy run from a folder the entry does not name") << QStringLiteral("=") << true;
}

void TestUninstaller::refusesForeignFolder()
{
    QFETCH(QString, recordedFolder);
    QFETCH(bool, runCopyElsewhere);

    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    const QString key = fullKeyPath(QStringLiteral("U\\Lumenhall"));
    if (recordedFolder.isEmpty())
        QVERIFY(KdRegistry::deleteKey(key));
    else if (recordedFolder != QLatin1String("="))
        QVERIFY(KdRegistry::setValue(key, QStringLiteral("InstallString"), home.expand(recordedFolder)));

    QString program = versionDir + QStringLiteral("/uninstall.exe");
    QString runFolder = versionDir;
    if (runCopyElsewhere) {
        runFolder = home.root() + QStringLiteral("/copy");
        QVERIFY(QDir().mkpath(runFolder));
        QVERIFY(writeBytes(runFolder + QStringLiteral("/keep.txt"), QByteArrayLiteral("keep")));
        QVERIFY(QFile::copy(program, runFolder + QStringLiteral("/uninstall.exe")));
        QVERIFY(QFile::setPermissions(runFolder + QStringLiteral("/uninstall.exe"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        program = runFolder + QStringLiteral("/uninstall.exe");
    }
    const QStringList registryBefore = registryDump();
    const QStringList filesBefore = home.snapshot();
    const QStringList installedBefore = entriesOf(versionDir);
    const QStringList runFolderBefore = entriesOf(runFolder);

    const Uninstall run = runUninstaller(program, home);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Nothing removed: no uninstall entry names ")), qPrintable(run.output));

    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(home.snapshot(), filesBefore);
    QCOMPARE(entriesOf(versionDir), installedBefore);
    QCOMPARE(entriesOf(runFolder), runFolderBefore);
}

// An installed file the uninstaller may not delete (in a folder its user
// cannot write) keeps the installation listed, so that it can still be found
// and removed.
void TestUninstaller::keepsEntryWhileFilesRemain()
{
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    const QString locked = versionDir + QStringLiteral("/imports");
    QVERIFY(giveTreeToNobody(home.root()));
    const QFile::Permissions open = QFile::permissions(locked);
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    if (isElevated())
        QVERIFY(::lchown(QFile::encodeName(locked).constData(), 0, 0) == 0);

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home, true);
    QFile::setPermissions(locked, open);
    QVERIFY2(run.exitCode == 2, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Kept the uninstall entry: not everything could be removed.")),
             qPrintable(run.output));
    QVERIFY(KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(QFileInfo::exists(locked + QStringLiteral("/.hidden")));
    QVERIFY(QFileInfo::exists(versionDir + QStringLiteral("/install.manifest")));
    QVERIFY(!QFileInfo::exists(versionDir + QStringLiteral("/Windows")));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
}

// A file the user added, a folder of his, another version and another
// product of the same publisher, and an installed folder swapped for a link
// to elsewhere: all survive, and the output says what was kept.
void TestUninstaller::removesOnlyWhatItInstalled()
{
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    const QString opt = home.root() + QStringLiteral("/opt");
    const QStringList foreign = {QStringLiteral("Velmo/Lumenhall/V2.0.1/Windows/notes.txt"),
                                 QStringLiteral("Velmo/Lumenhall/V2.0.1/saves/slot1.dat"),
                                 QStringLiteral("Velmo/Lumenhall/V1.0/uninstall.exe"),
                                 QStringLiteral("Velmo/Other/Other.exe"),
                                 QStringLiteral("outside/.hidden")};
    QVERIFY(createTree(opt, foreign, "foreign"));
    // imports/ now leads outside: its .hidden there is not ours to delete.
    QVERIFY(QDir(versionDir + QStringLiteral("/imports")).removeRecursively());
    QVERIFY(QFile::link(opt + QStringLiteral("/outside"), versionDir + QStringLiteral("/imports")));

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    for (const QString &kept : {QStringLiteral("/Windows/notes.txt: "), QStringLiteral("/saves/: "), QStringLiteral("/imports: ")})
        QVERIFY2(run.output.contains(QStringLiteral("Kept ") + versionDir + kept), qPrintable(run.output));
    for (const QString &file : foreign)
        QCOMPARE(readBytes(opt + QLatin1Char('/') + file), QByteArray("foreign"));
    QCOMPARE(entriesOf(versionDir), QStringList({QStringLiteral("Windows"), QStringLiteral("imports"), QStringLiteral("saves")}));
    QCOMPARE(entriesOf(versionDir + QStringLiteral("/Windows")), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(entriesOf(opt + QStringLiteral("/Velmo")), QStringList({QStringLiteral("Lumenhall"), QStringLiteral("Other")}));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
}

void TestUninstaller::refusesBadManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("said");
    QTest::newRow("path leaving the folder") << manifestOf(QStringList(kInstalled) << QStringLiteral("../../Other/Other.exe"))
                                             << "line 8 names a path leaving the folder";
    QTest::newRow(".. inside a path") << manifestOf({QStringLiteral("Windows/../../../outside/")})
                                      << "line 2 names a path leaving the folder";
    QTest::newRow("absolute path") << manifestOf({QStringLiteral("uninstall.exe"), QStringLiteral("/etc/hostname")})
                                   << "line 3 names an absolute path";
    QTest::newRow("empty component") << manifestOf({QStringLiteral("Windows//x")}) << "an empty or \".\" component";
    QTest::newRow("no header") << QByteArray("uninstall.exe\n") << "its first line is not";
}

// A manifest that reaches beyond the version folder is not trusted at all:
// nothing is removed, not even the registration.
void TestUninstaller::refusesBadManifest()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, said);
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    QVERIFY(createTree(home.root() + QStringLiteral("/opt"), {QStringLiteral("Velmo/Other/Other.exe"),
                                                               QStringLiteral("outside/keep.txt")}));
    QVERIFY(writeBytes(versionDir + QStringLiteral("/install.manifest"), manifest));
    const QStringList registryBefore = registryDump();
    const QStringList filesBefore = home.snapshot();

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("Nothing removed: install.manifest is refused: ")), qPrintable(run.output));
    QVERIFY2(run.output.contains(said), qPrintable(run.output));
    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(home.snapshot(), filesBefore);
}

// Without a record of what was unpacked the folder stays whole; the
// registration goes, and the run says it was only partly done.
void TestUninstaller::withoutManifestKeepsTheFolder()
{
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    QVERIFY(QFile::remove(versionDir + QStringLiteral("/install.manifest")));
    const QStringList installed = listTree(versionDir);

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 2, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("No install.manifest in ") + versionDir), qPrintable(run.output));
    QCOMPARE(listTree(versionDir), installed);
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
}

void TestUninstaller::waitsForARunningInstallation_data()
{
    QTest::addColumn<int>("heldMs");  // how long the installation holds its lock after the start; -1: throughout
    QTest::newRow("installation ends meanwhile") << 1500;
    QTest::newRow("installation goes on") << -1;
}

// An installation of the product holds the run lock: the uninstaller waits
// a few seconds for it, then gives up having changed nothing.
void TestUninstaller::waitsForARunningInstallation()
{
    QFETCH(int, heldMs);
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    KdRunLock installation(QFileInfo(versionDir).absolutePath() + QStringLiteral("/.kdsetup.lock"));
    QVERIFY(installation.tryLock());
    const QStringList registryBefore = registryDump();
    const QStringList filesBefore = home.snapshot();
    const QStringList installedBefore = listTree(versionDir);

    QProcess uninstaller;
    uninstaller.setProcessEnvironment(home.environment());
    uninstaller.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    uninstaller.start(versionDir + QStringLiteral("/uninstall.exe"), QStringList());
    QVERIFY(uninstaller.waitForStarted());
    if (heldMs >= 0)
        QTimer::singleShot(heldMs, [&installation] { installation.unlock(); });
    QTRY_VERIFY_WITH_TIMEOUT(uninstaller.state() == QProcess::NotRunning, 60000);
    const QString output = QString::fromUtf8(uninstaller.readAll());

    if (heldMs >= 0) {
        QVERIFY2(uninstaller.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("Waiting for the installation")), qPrintable(output));
        QVERIFY(elapsed.elapsed() >= heldMs);
        QVERIFY(!QFileInfo::exists(versionDir));
        QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
        return;
    }
    QVERIFY2(uninstaller.exitCode() == 3, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Nothing removed: an installation of this product is running")), qPrintable(output));
    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(home.snapshot(), filesBefore);
    QCOMPARE(listTree(versionDir), installedBefore);
}

void TestUninstaller::removesOnlyItsOwnEntry_data()
{
    QTest::addColumn<QString>("otherUninstaller");  // the other entry's UninstallString, in the version folder
    QTest::addColumn<bool>("throughLink");           // the other entry names the folder through a link
    QTest::newRow("another product's uninstaller") << QStringLiteral("\"$V/other-uninstall.exe\"") << false;
    QTest::newRow("no uninstaller recorded") << QString() << false;
    QTest::newRow("folder named through a link") << QStringLiteral("\"$V/other-uninstall.exe\"") << true;
}

// Two uninstall entries name the same folder: the one that names this
// uninstaller goes with its shortcuts; the other stays with its own.
void TestUninstaller::removesOnlyItsOwnEntry()
{
    QFETCH(QString, otherUninstaller);
    QFETCH(bool, throughLink);
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    QString recorded = versionDir + QLatin1Char('/');
    if (throughLink) {
        QVERIFY(QFile::link(QFileInfo(versionDir).absolutePath(), home.root() + QStringLiteral("/via")));
        recorded = home.root() + QStringLiteral("/via/V2.0.1/");
    }
    QStringList other{QStringLiteral("U\\Other|DisplayName=Other"), QStringLiteral("U\\Other|InstallString=") + recorded,
                      QStringLiteral("U\\Other|desktopLink=Other")};
    if (!otherUninstaller.isEmpty())
        other.append(QStringLiteral("U\\Other|UninstallString=") + QString(otherUninstaller).replace(QStringLiteral("$V"), versionDir));
    QVERIFY(writeRegistry(other));
    QVERIFY(home.writeFile(QStringLiteral("D/Other.desktop")));
    const QStringList otherKey = sortedByKey(other);

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("Kept the uninstall entry ") + fullKeyPath(QStringLiteral("U\\Other"))),
             qPrintable(run.output));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
    QCOMPARE(registryDump(), otherKey);
    QVERIFY(QFileInfo::exists(home.desktop() + QStringLiteral("/Other.desktop")));
}

QTEST_GUILESS_MAIN(TestUninstaller)
#include "tst_uninstaller.moc"
