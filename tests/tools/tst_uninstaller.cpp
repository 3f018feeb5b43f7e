// The product's uninstaller, end to end: "kdpack uninstaller" appends the
// test configuration to the built kduninstall, the real engine installs a
// small archive that carries it as uninstall.exe, then that program runs
// (--quiet) from the installed folder in the same private home and must
// leave nothing of the product behind, or refuse and touch nothing.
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

using namespace KdTest;

namespace {

const QString kMenu = QString::fromUtf8("维尔莫");

// The main program: a real one, so that a running copy can be stopped.
QByteArray sleepBytes()
{
    return readBytes(QStandardPaths::findExecutable(QStringLiteral("sleep")));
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

// The home's files but the uninstaller's own log.
QStringList filesOf(const ScratchHome &home)
{
    QStringList files = home.snapshot();
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString &file) { return file.endsWith(QLatin1String(".utf8.log")); }),
                files.end());
    return files;
}

struct Uninstall
{
    int exitCode = -1;
    QString output;
};

Uninstall runUninstaller(const QString &program, const ScratchHome &home, bool unprivileged = false,
                         const QStringList &extra = QStringList())
{
    const QStringList args = QStringList{QStringLiteral("--quiet")} + extra;
    const QStringList command = unprivileged ? asUnprivileged(program, args) : QStringList{program} + args;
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
    void initTestCase();
    void installThenUninstall_data();
    void installThenUninstall();
    void refusesForeignFolder_data();
    void refusesForeignFolder();
    void keepsEntryWhileFilesRemain();
    void removesOnlyWhatItInstalled_data();
    void removesOnlyWhatItInstalled();
    void refusesBadManifest_data();
    void refusesBadManifest();
    void stopsRunningCopies();
    void waitsForARunningInstallation_data();
    void waitsForARunningInstallation();
    void removesOnlyItsOwnEntry_data();
    void removesOnlyItsOwnEntry();

private:
    QByteArray uninstallerBytes() const;
    QTemporaryDir m_made;
    // Installs the test product below home.root()/opt with the real engine;
    // returns the version folder, empty on failure.
    QString install(const ScratchHome &home);
};

// The uninstaller "kdpack make" would write into this product's payload.
void TestUninstaller::initTestCase()
{
    QVERIFY(m_made.isValid());
    const QString config = m_made.filePath(QStringLiteral("installConfig.xml"));
    QVERIFY(writeBytes(config, configXml()));
    const ProcessRun made = runProcess({QStringLiteral(KDPACK_PATH), QStringLiteral("uninstaller"),
                                        QStringLiteral("--stub"), QStringLiteral(KD_UNINSTALLER),
                                        QStringLiteral("--config"), config, QStringLiteral("-o"),
                                        m_made.filePath(QStringLiteral("uninstall.exe"))});
    QVERIFY2(made.exitCode == 0, made.err.constData());
}

QByteArray TestUninstaller::uninstallerBytes() const
{
    QFile file(m_made.filePath(QStringLiteral("uninstall.exe")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        ZipEntry::file(QStringLiteral("Windows/KdUninstallerTestApp.exe"), sleepBytes(), executable),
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
    const QStringList filesBefore = filesOf(home);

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

    QCOMPARE(registryDump(), registryBefore);
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("HKCR\\lumenhall"))));
    QCOMPARE(filesOf(home), filesBefore);
    QVERIFY(!QFileInfo::exists(versionDir));
    // The folders the installation made go when nothing else is in them.
    if (productDataFiles.isEmpty())
        QVERIFY(!QFileInfo::exists(QFileInfo(productDir).absolutePath()));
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
    const QStringList filesBefore = filesOf(home);
    const QStringList installedBefore = entriesOf(versionDir);
    const QStringList runFolderBefore = entriesOf(runFolder);

    const Uninstall run = runUninstaller(program, home);
    QVERIFY2(run.exitCode == 14, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("nothing removed: no uninstall entry names ")), qPrintable(run.output));

    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(filesOf(home), filesBefore);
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
    QVERIFY2(run.exitCode == 11, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("kept the uninstall entry: not everything could be removed")),
             qPrintable(run.output));
    QVERIFY(KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(QFileInfo::exists(locked + QStringLiteral("/.hidden")));
    QVERIFY(QFileInfo::exists(versionDir + QStringLiteral("/install.manifest")));
    QVERIFY(!QFileInfo::exists(versionDir + QStringLiteral("/Windows")));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
}

void TestUninstaller::removesOnlyWhatItInstalled_data()
{
    QTest::addColumn<bool>("removeAdded");  // also remove the files the user added
    QTest::newRow("user's files kept") << false;
    QTest::newRow("user's files removed too") << true;
}

// A file the user added, a folder of his, another version and another
// product of the same publisher, and an installed folder swapped for a link
// to elsewhere: all survive, and the output says what was kept. Asked to
// remove the added files too, the rest of the version folder goes but the
// link, and still nothing outside it.
void TestUninstaller::removesOnlyWhatItInstalled()
{
    QFETCH(bool, removeAdded);
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    const QString opt = home.root() + QStringLiteral("/opt");
    const QStringList added = {QStringLiteral("Velmo/Lumenhall/V2.0.1/Windows/notes.txt"),
                               QStringLiteral("Velmo/Lumenhall/V2.0.1/saves/slot1.dat")};
    const QStringList foreign = {QStringLiteral("Velmo/Lumenhall/V1.0/uninstall.exe"),
                                 QStringLiteral("Velmo/Other/Other.exe"),
                                 QStringLiteral("outside/.hidden")};
    QVERIFY(createTree(opt, added + foreign, "foreign"));
    // imports/ now leads outside: its .hidden there is not ours to delete.
    QVERIFY(QDir(versionDir + QStringLiteral("/imports")).removeRecursively());
    QVERIFY(QFile::link(opt + QStringLiteral("/outside"), versionDir + QStringLiteral("/imports")));

    const QStringList extra = removeAdded ? QStringList{QStringLiteral("--remove-added-files")} : QStringList();
    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home, false, extra);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    for (const QString &file : foreign)
        QCOMPARE(readBytes(opt + QLatin1Char('/') + file), QByteArray("foreign"));
    QCOMPARE(entriesOf(opt + QStringLiteral("/Velmo")), QStringList({QStringLiteral("Lumenhall"), QStringLiteral("Other")}));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
    if (removeAdded) {
        // The link stays, named: only what it leads to is not ours.
        QCOMPARE(entriesOf(versionDir), QStringList{QStringLiteral("imports")});
        QVERIFY2(run.output.contains(QStringLiteral("kept ") + versionDir + QStringLiteral("/imports\n")),
                 qPrintable(run.output));
        QVERIFY2(!run.output.contains(QLatin1String("notes.txt\n")), qPrintable(run.output));
        return;
    }
    for (const QString &kept : {QStringLiteral("/Windows/notes.txt\n"), QStringLiteral("/saves/\n"), QStringLiteral("/imports\n")})
        QVERIFY2(run.output.contains(QStringLiteral("kept ") + versionDir + kept), qPrintable(run.output));
    for (const QString &file : added)
        QCOMPARE(readBytes(opt + QLatin1Char('/') + file), QByteArray("foreign"));
    QCOMPARE(entriesOf(versionDir), QStringList({QStringLiteral("Windows"), QStringLiteral("imports"), QStringLiteral("saves")}));
    QCOMPARE(entriesOf(versionDir + QStringLiteral("/Windows")), QStringList{QStringLiteral("notes.txt")});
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
    QTest::newRow("no manifest") << QByteArray() << "it is missing";
}

// A manifest that reaches beyond the version folder, or none, is not
// trusted at all: nothing is removed, not even the registration.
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
    if (manifest.isEmpty())
        QVERIFY(QFile::remove(versionDir + QStringLiteral("/install.manifest")));
    else
        QVERIFY(writeBytes(versionDir + QStringLiteral("/install.manifest"), manifest));
    const QStringList registryBefore = registryDump();
    const QStringList filesBefore = filesOf(home);

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 12, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("install.manifest is refused: ")), qPrintable(run.output));
    QVERIFY2(run.output.contains(said), qPrintable(run.output));
    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(filesOf(home), filesBefore);
}

// The product's main program runs from the installation: the uninstaller
// stops it before it removes the program's file.
void TestUninstaller::stopsRunningCopies()
{
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString versionDir = install(home);
    QVERIFY(!versionDir.isEmpty());
    QProcess app;
    app.start(versionDir + QStringLiteral("/Windows/KdUninstallerTestApp.exe"), {QStringLiteral("600")});
    QVERIFY(app.waitForStarted());

    const Uninstall run = runUninstaller(versionDir + QStringLiteral("/uninstall.exe"), home);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(app.waitForFinished(1000), "the product's program still runs");
    QVERIFY(!QFileInfo::exists(versionDir));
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
    const QStringList filesBefore = filesOf(home);
    const QStringList installedBefore = listTree(versionDir);

    QProcess uninstaller;
    uninstaller.setProcessEnvironment(home.environment());
    uninstaller.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    uninstaller.start(versionDir + QStringLiteral("/uninstall.exe"), {QStringLiteral("--quiet")});
    QVERIFY(uninstaller.waitForStarted());
    if (heldMs >= 0)
        QTimer::singleShot(heldMs, [&installation] { installation.unlock(); });
    QTRY_VERIFY_WITH_TIMEOUT(uninstaller.state() == QProcess::NotRunning, 60000);
    const QString output = QString::fromUtf8(uninstaller.readAll());

    if (heldMs >= 0) {
        QVERIFY2(uninstaller.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("waiting for the installation")), qPrintable(output));
        QVERIFY(elapsed.elapsed() >= heldMs);
        QVERIFY(!QFileInfo::exists(versionDir));
        QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
        return;
    }
    QVERIFY2(uninstaller.exitCode() == 13, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("nothing removed: an installation of this product is running")), qPrintable(output));
    QCOMPARE(registryDump(), registryBefore);
    QCOMPARE(filesOf(home), filesBefore);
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
    QVERIFY2(run.output.contains(QStringLiteral("kept the uninstall entry")), qPrintable(run.output));
    QVERIFY(!KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
    QVERIFY(!QFileInfo::exists(home.desktop() + QStringLiteral("/Lumenhall.desktop")));
    QCOMPARE(registryDump(), otherKey);
    QVERIFY(QFileInfo::exists(home.desktop() + QStringLiteral("/Other.desktop")));
}

QTEST_GUILESS_MAIN(TestUninstaller)
#include "tst_uninstaller.moc"
