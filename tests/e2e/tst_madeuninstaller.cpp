// The uninstaller a made installer carries, end to end: "kdpack make" turns
// a payload without an uninstaller and the maker's images into an installer
// that shows the maker's name and images, installs, and registers
// kduninstall; the commands the uninstall entry records then remove
// everything the installation made and keep what the user added.
#include "kdtestconfigs.h"
#include "kdtestfiles.h"
#include "kdtestprocesses.h"
#include "kdtestsandbox.h"

#include "kdappendedbundle.h"
#include "kdregistry.h"
#include "kdsetupconfig.h"
#include "kdsetuppage.h"
#include "kduninstaller.h"
#include "kduninstallwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace KdTest;

namespace {

// Both paths come from build macros that must expand to string literals, as QStringLiteral accepts
// nothing else. The first is handed to "kdpack make" as its --stub, the second is the program
// makeArgs() puts first in the command.
const QString kStub = QStringLiteral(KD_STUB_PATH);
const QString kKdpack = QStringLiteral(KDPACK_PATH);
// Ends in a backslash so that a product name can be appended directly: for process id 4711 the key
// is ...\Uninstall\Kdu4711.
const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
// A plain C string, because main() compares it with argv[1] before a Qt application object exists.
const char *const kGrabFlag = "--grab";

// Child mode: a screenshot of the whole X screen.
int grabScreen(int argc, char *argv[])
{
    // Connects to whatever display the environment names, so the caller chooses the X server
    // through DISPLAY and QT_QPA_PLATFORM.
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window id 0 stands for the whole screen. The result is 0 only when a screen exists and the
    // file was saved; a missing screen or a failed save both give 3, which the caller treats as a
    // test failure.
    return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 3;
}

// A real program for the main one, so that a running copy is found by its file.
QByteArray sleepProgram()
{
    // Copying the binary's bytes makes the installed file itself the executable of the running
    // process. With a script, the process would belong to the shell that interprets it.
    return readBytes(QStandardPaths::findExecutable(QStringLiteral("sleep")));
}

// The maker's product: a main program that runs until stopped, a launcher,
// data; no uninstaller although the configuration names one.
struct Product
{
    // Owns everything the product puts on disk: payload, configuration, artwork and the made
    // installer vanish when the Product goes out of scope, so it has to outlive each process
    // started from these paths.
    QTemporaryDir dir;
    // The process id keeps test runs on one machine apart. Process 4711 gets the name Kdu4711 and,
    // below, the scheme kdu4711; the two differ only in case.
    QString name = QStringLiteral("Kdu%1").arg(QCoreApplication::applicationPid());
    QString scheme = QStringLiteral("kdu%1").arg(QCoreApplication::applicationPid());
    QString payload() const { return dir.filePath(QStringLiteral("app")); }
    QString config() const { return dir.filePath(QStringLiteral("installConfig.xml")); }
    QString license() const { return dir.filePath(QStringLiteral("licence.txt")); }
    QString installer() const { return dir.filePath(QStringLiteral("Setup")); }
    QString artwork() const { return dir.filePath(QStringLiteral("artwork")); }
    QString displayName() const { return name + QStringLiteral(" Studio"); }

    bool write()
    {
        // Paths here are relative to the payload or the installation. installDir and
        // DisplayVersion together determine the folder that versionFolder() computes,
        // Makers/<name>/V1.2, so they must change together. tools/uninstall is deliberately absent
        // from the files written below; "make" has to supply it.
        const ConfigSettings settings{{QStringLiteral("appName"), QStringLiteral("bin/") + name},
                                      {QStringLiteral("appLauncher"), QStringLiteral("bin/launch.sh")},
                                      {QStringLiteral("startDir"), name + QStringLiteral(" Tools")},
                                      {QStringLiteral("startLink"), name},
                                      {QStringLiteral("desktopLink"), name},
                                      {QStringLiteral("regeditDir"), name},
                                      {QStringLiteral("installDir"), QStringLiteral("Makers/") + name},
                                      {QStringLiteral("DisplayName"), displayName()},
                                      {QStringLiteral("uninstall"), QStringLiteral("tools/uninstall")},
                                      {QStringLiteral("DisplayVersion"), QStringLiteral("V1.2")},
                                      {QStringLiteral("URLInfoAbout"), QStringLiteral("https://maker.example/")},
                                      {QStringLiteral("Publisher"), QStringLiteral("Maker")},
                                      {QStringLiteral("invokeRegedit"), scheme}};
        // Amounts to mode 0705: everything for the owner, read and execute for others, nothing for
        // the group.
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther;
        // The chain stops at the first failure, and the order matters: the temporary folder must
        // be valid before paths in it are used, and permissions can only be set on files already
        // written. The payload is three files: launcher, main program and data.
        return dir.isValid() && writeBytes(config(), configXml(settings))
            && writeBytes(license(), QByteArrayLiteral("Licence\n"))
            && writeBytes(payload() + QStringLiteral("/bin/launch.sh"), "#!/bin/sh\nexit 0\n")
            && writeBytes(payload() + QStringLiteral("/bin/") + name, sleepProgram())
            && writeBytes(payload() + QStringLiteral("/share/data.txt"), "data\n")
            && QFile::setPermissions(payload() + QStringLiteral("/bin/launch.sh"), executable)
            && QFile::setPermissions(payload() + QStringLiteral("/bin/") + name, executable);
    }

    // Every bundled image in a colour of its own, the background a pattern.
    bool writeArtwork() const
    {
        // The source folder decides which names and sizes are generated, so an image added there
        // joins the artwork without a change here.
        QDirIterator it(QStringLiteral(KD_TEST_SOURCE_DIR "/resources/icon"), {QStringLiteral("*.png")}, QDir::Files);
        int index = 0;
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            // The @2x variants are left out. A set without them is still accepted, as
            // windowsShowTheMakersBrand() builds its installer from this one.
            if (name.contains(QLatin1Char('@')))
                continue;
            // The bundled image is loaded for its size alone; its content is replaced.
            QImage image(QImage(it.filePath()).size(), QImage::Format_RGB32);
            // The red part grows by ten per image: 40, 50, 60 and so on. It stays within 255 up to
            // index 21, which is 250. Green is always 90 here, so none of these fills can equal
            // logoColour().
            image.fill(QColor(40 + 10 * index++, 90, 160));
            if (name == QLatin1String("bg.png"))
                image = background();
            if (name == QLatin1String("logo-normal.png"))
                image.fill(logoColour());
            // mkpath() also succeeds when the folder exists, so calling it for each image is
            // harmless. The first image that can't be saved ends the work with false.
            if (!QDir().mkpath(artwork()) || !image.save(artwork() + QLatin1Char('/') + name))
                return false;
        }
        return true;
    }
    static QColor logoColour() { return QColor(10, 200, 30); }
    static QImage background()
    {
        // Red follows the column and green the row, each wrapping at 256: pixel (300, 260) is (44,
        // 4, 77). Neighbouring pixels therefore differ, and a shifted background shows up in a
        // comparison. The constant blue of 77 keeps every pixel distinct from the logo colour and
        // from the grey of the window frame.
        QImage image(600, 450, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 77));
        }
        return image;
    }

    QStringList makeArgs(bool withArtwork) const
    {
        // The program comes first because runProcess() takes the whole command as one list.
        // Without --artwork the installer keeps the images of the stub.
        QStringList args{kKdpack, QStringLiteral("make"), QStringLiteral("--stub"), kStub,
                         QStringLiteral("--payload"), payload(), QStringLiteral("--config"), config(),
                         QStringLiteral("--license"), license(), QStringLiteral("-o"), installer()};
        if (withArtwork)
            args << QStringLiteral("--artwork") << artwork();
        return args;
    }
};

// The installed version's folder after an update of the earlier version `old`.
QString versionFolder(const Sandbox &box, const Product &product)
{
    // The new version lies beside the old one, V1.2 next to V1.0, under a folder named after the
    // product. Tests check that parent folder when they want to know that nothing at all is left.
    return box.base() + QStringLiteral("/Makers/") + product.name + QStringLiteral("/V1.2");
}

// Installs silently, as an update of an earlier version in the sandbox.
ProcessRun install(const Sandbox &box, const Product &product, const QProcessEnvironment &env)
{
    // A single script under bin, with the main program's name, serves as the earlier version.
    const QString old = box.base() + QStringLiteral("/Makers/") + product.name + QStringLiteral("/V1.0");
    // If the earlier version can't be written the installer isn't started, and the caller gets a
    // default-constructed result.
    if (!writeBytes(old + QStringLiteral("/bin/") + product.name, "#!/bin/sh\nexit 0\n"))
        return ProcessRun();
    return runProcess({product.installer(), QStringLiteral("--silent"), old}, env, 120000);
}

// The maker's installer made without artwork, and the product installed
// with it in the sandbox.
void makeAndInstall(Product &product, const Sandbox &box)
{
    // A failing QVERIFY returns from this helper only, not from the test that called it. Callers
    // must therefore look at QTest::currentTestFailed() straight afterwards and return themselves.
    QVERIFY(product.write());
    QVERIFY(runProcess(product.makeArgs(false)).exitCode == 0);
    QVERIFY(box.isValid());
    QVERIFY(install(box, product, box.environment()).exitCode == 0);
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries are included so that leftover dot files are noticed, and sorting by name lets
    // callers compare with a fixed list. A folder that doesn't exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The desktop's files of the product: shortcuts, URL handler, icons.
QStringList desktopFilesOf(const Sandbox &box, const Product &product)
{
    QStringList found;
    // Run as root, the shared entries are looked for in the system's share folder; run as another
    // user, in the sandbox's data folder. The Desktop folder is the sandbox's in both cases.
    const QString share = ::geteuid() == 0 ? SystemFolders::shareFolder() : box.dataHome();
    for (const QString &root : {box.home() + QStringLiteral("/Desktop"), share + QStringLiteral("/applications"),
                                share + QStringLiteral("/icons")}) {
        // A root that doesn't exist simply yields no files, so the search also works after
        // everything was removed.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Files may carry the product's name in any case, its URL scheme, or the host of the
            // configured URLInfoAbout with its parts reversed.
            if (path.contains(product.name, Qt::CaseInsensitive) || path.contains(product.scheme)
                || path.contains(QStringLiteral("example.maker")))
                found << path;
        }
    }
    return found;
}

} // namespace

// There is no shared fixture: a test that needs a product or a sandbox creates its own as locals.
// Tests that look into the registry call Sandbox::enterProcess() first, because KdRegistry then
// runs in this process and not in a child that was given the sandbox's environment.
class TestMadeUninstaller : public QObject
{
    Q_OBJECT

private slots:
    void quietUninstallRemovesWhatWasInstalled();
    void uninstallWaitsForARunningInstallation();
    // Qt Test pairs the functions by name: the one ending in _data runs first and builds the rows,
    // then the test runs once per row.
    void killedUninstallCanBeRepeated_data();
    void killedUninstallCanBeRepeated();
    void windowUninstallsThroughUninstallString();
    void windowsShowTheMakersBrand();
    void artworkRefused_data();
    void artworkRefused();
    void stubCarriesNoDemoBrand();
};

// From a payload without an uninstaller to nothing of the product left but
// what the user added.
void TestMadeUninstaller::quietUninstallRemovesWhatWasInstalled()
{
    Product product;
    QVERIFY(product.write());
    const ProcessRun make = runProcess(product.makeArgs(false));
    QVERIFY2(make.exitCode == 0, make.err.constData());
    // The tool's own report must say that it added the uninstaller, and under the path the
    // configuration names.
    QVERIFY2(make.out.contains("uninstaller: kdsetup's"), make.out.constData());
    QVERIFY2(make.out.contains("as tools/uninstall"), make.out.constData());

    Sandbox box;
    QVERIFY(box.isValid());
    const ProcessRun installed = install(box, product, box.environment());
    QVERIFY2(installed.exitCode == 0, installed.err.constData());
    const QString versionDir = versionFolder(box, product);
    QVERIFY(QFileInfo(versionDir + QStringLiteral("/tools/uninstall")).isExecutable());
    box.enterProcess();
    const QString key = kUninstallRoot + product.name;
    const QString program = versionDir + QStringLiteral("/tools/uninstall");
    // The path is recorded in quotes, so a folder with spaces still splits into one program. The
    // quiet variant differs only by the --quiet argument after the closing quote.
    QCOMPARE(KdRegistry::value(key, QStringLiteral("UninstallString")).toString(),
             QLatin1Char('"') + program + QLatin1Char('"'));
    const QString quiet = KdRegistry::value(key, QStringLiteral("QuietUninstallString")).toString();
    QCOMPARE(quiet, QLatin1Char('"') + program + QStringLiteral("\" --quiet"));
    QVERIFY(KdRegistry::keyExists(QStringLiteral("HKEY_CLASSES_ROOT\\") + product.scheme));
    // Proves that the search finds something now; otherwise the empty result expected at the end
    // would mean nothing.
    QVERIFY(!desktopFilesOf(box, product).isEmpty());

    // The user's own files in the installation, and the product running.
    QVERIFY(writeBytes(versionDir + QStringLiteral("/bin/notes.txt"), "mine"));
    // The second kind of user file: it lies in a folder the installation never made, while
    // notes.txt sits among installed files.
    QVERIFY(writeBytes(versionDir + QStringLiteral("/saves/slot.dat"), "mine"));
    QProcess running;
    // The main program is a copy of sleep, so it would run for 600 seconds if nobody stopped it.
    running.start(versionDir + QStringLiteral("/bin/") + product.name, {QStringLiteral("600")});
    QVERIFY(running.waitForStarted());

    const ProcessRun removed = runProcess(QProcess::splitCommand(quiet), box.environment(), 120000);
    QVERIFY2(removed.exitCode == 0, (removed.out + removed.err).constData());
    // Ending this soon shows that the uninstaller stopped the running copy, not that its 600
    // seconds were over.
    QVERIFY(running.waitForFinished(2000));
    // The line break is part of the match, so the user's folder must be reported as "/saves/"
    // itself; a line naming slot.dat inside it would not do.
    for (const QString &kept : {QStringLiteral("/bin/notes.txt"), QStringLiteral("/saves/")})
        QVERIFY2(removed.out.contains(QFile::encodeName(QStringLiteral("kept ") + versionDir + kept + QLatin1Char('\n'))),
                 removed.out.constData());
    // An exact comparison: share, tools and the manifest must be gone, and the two folders remain
    // only because they hold user files.
    QCOMPARE(entriesOf(versionDir), QStringList({QStringLiteral("bin"), QStringLiteral("saves")}));
    QCOMPARE(entriesOf(versionDir + QStringLiteral("/bin")), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(!KdRegistry::keyExists(key));
    QVERIFY(!KdRegistry::keyExists(QStringLiteral("HKEY_CLASSES_ROOT\\") + product.scheme));
    QCOMPARE(desktopFilesOf(box, product), QStringList());

}

// An installation of the product holds its run lock: the uninstaller waits,
// then refuses having removed nothing; once the installation is done it
// removes it.
void TestMadeUninstaller::uninstallWaitsForARunningInstallation()
{
    Product product;
    QVERIFY(product.write());
    const ProcessRun make = runProcess(product.makeArgs(false));
    QVERIFY2(make.exitCode == 0, make.err.constData());
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(install(box, product, box.environment()).exitCode == 0);
    const QString versionDir = versionFolder(box, product);
    box.enterProcess();
    const QString quiet =
        KdRegistry::value(kUninstallRoot + product.name, QStringLiteral("QuietUninstallString")).toString();

    // The same version again, stopped with its lock held once the new copy is in place.
    QProcessEnvironment stopping = box.environment();
    // Set for this one installer only. The uninstall runs below use the plain sandbox environment
    // and don't stop.
    stopping.insert(QStringLiteral("KD_TEST_STOP_AT"), QStringLiteral("in-place"));
    QProcess installer;
    installer.setProcessEnvironment(stopping);
    installer.start(product.installer(), {QStringLiteral("--silent"), versionDir});
    QVERIFY(installer.waitForStarted());
    // The lock lies in the product's folder, above the version folders, so it is found in the same
    // place whichever version is being installed.
    const QString lock = QFileInfo(versionDir).absolutePath() + QStringLiteral("/.kdsetup.lock");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) && QFile::exists(versionDir + QStringLiteral("/install.manifest")), 60000);
    // The manifest may still be that of the first installation, so the condition above can hold
    // before the installer has reached its stopping point. The pause gives it time to get there.
    QTest::qWait(2000);

    const ProcessRun refused = runProcess(QProcess::splitCommand(quiet), box.environment(), 60000);
    ::kill(pid_t(installer.processId()), SIGCONT);
    // Checked only after SIGCONT was sent, so the installer can go on whatever the uninstaller
    // returned; waiting for it to finish below depends on that.
    QVERIFY2(refused.exitCode == 13, (refused.out + refused.err).constData());
    QVERIFY(QFileInfo(versionDir + QStringLiteral("/bin/launch.sh")).exists());
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitCode(), 0);

    const ProcessRun removed = runProcess(QProcess::splitCommand(quiet), box.environment(), 60000);
    QVERIFY2(removed.exitCode == 0, (removed.out + removed.err).constData());
    // Looks at the parent of V1.2, so the earlier version's folder and the lock file must be gone
    // too.
    QVERIFY(!QFileInfo::exists(QFileInfo(versionDir).absolutePath()));
    QVERIFY(!KdRegistry::keyExists(kUninstallRoot + product.name));
}

void TestMadeUninstaller::killedUninstallCanBeRepeated_data()
{
    // The column must exist before rows are added. The four files counted below are the three that
    // Product::write() puts in the payload plus the uninstaller "make" adds. The number after the
    // colon picks the removal at which the run is killed.
    QTest::addColumn<QString>("killAt");
    // The installation's four files go one by one, the uninstaller among them.
    for (int file = 1; file <= 4; ++file)
        QTest::addRow("after installed file %d", file) << QStringLiteral("remove-installed-file:%1").arg(file);
    QTest::newRow("after the entry") << QStringLiteral("uninstall-entry-deleted");
}

// An uninstall killed at any step: while the uninstall entry is listed, the
// uninstaller it names is there, and running it again finishes the
// removal. Once the entry is gone, only the uninstaller and its manifest
// may be left.
void TestMadeUninstaller::killedUninstallCanBeRepeated()
{
    QFETCH(QString, killAt);
    Product product;
    Sandbox box;
    makeAndInstall(product, box);
    if (QTest::currentTestFailed())
        return;
    const QString versionDir = versionFolder(box, product);
    const QString program = versionDir + QStringLiteral("/tools/uninstall");
    box.enterProcess();
    const QString key = kUninstallRoot + product.name;
    const QString quiet = KdRegistry::value(key, QStringLiteral("QuietUninstallString")).toString();

    QProcessEnvironment killing = box.environment();
    // The kill point goes into a copy of the environment. The repeated run must use
    // box.environment() without it, or it would be killed again.
    killing.insert(QStringLiteral("KD_TEST_KILL_AT"), killAt);
    const ProcessRun killed = runProcess(QProcess::splitCommand(quiet), killing, 60000);
    // A step reached fewer times than the row asks lets the run finish.
    QVERIFY2(killed.crashed || killed.exitCode == 0, (killed.out + killed.err).constData());
    // A run that wasn't killed has to have done the complete job, entry and folders included.
    if (!killed.crashed) {
        QVERIFY(!KdRegistry::keyExists(key));
        QVERIFY(!QFileInfo::exists(QFileInfo(versionDir).absolutePath()));
        return;
    }

    // Without the entry there is no recorded command left to repeat, so the test ends here. This
    // state is accepted only for the row that kills after the entry's deletion; in the file rows
    // the entry must still be listed.
    if (!KdRegistry::keyExists(key)) {
        QCOMPARE(killAt, QStringLiteral("uninstall-entry-deleted"));
        QCOMPARE(entriesOf(versionDir), QStringList({QStringLiteral("install.manifest"), QStringLiteral("tools")}));
        QCOMPARE(entriesOf(versionDir + QStringLiteral("/tools")), QStringList{QStringLiteral("uninstall")});
        return;
    }
    QVERIFY2(QFileInfo(program).isExecutable(), "the uninstall entry names an uninstaller that is gone");
    const ProcessRun repeated = runProcess(QProcess::splitCommand(quiet), box.environment(), 60000);
    QVERIFY2(repeated.exitCode == 0, (repeated.out + repeated.err).constData());
    QVERIFY(!KdRegistry::keyExists(key));
    QVERIFY(!QFileInfo::exists(QFileInfo(versionDir).absolutePath()));
    QCOMPARE(desktopFilesOf(box, product), QStringList());
}

// The window the uninstall entry's UninstallString opens, driven as a user
// would: confirm with the choice to remove the added files, then the
// result page.
void TestMadeUninstaller::windowUninstallsThroughUninstallString()
{
    Product product;
    Sandbox box;
    makeAndInstall(product, box);
    if (QTest::currentTestFailed())
        return;
    const QString versionDir = versionFolder(box, product);
    // A file the installation didn't bring, in a folder it did. It would be kept by default and
    // must disappear once the box is ticked.
    QVERIFY(writeBytes(versionDir + QStringLiteral("/share/mine.txt"), "mine"));
    box.enterProcess();
    const QStringList command = QProcess::splitCommand(
        KdRegistry::value(kUninstallRoot + product.name, QStringLiteral("UninstallString")).toString());
    // The recorded string has no arguments; splitting also takes off the quotes, which leaves the
    // plain path used below.
    QCOMPARE(command.size(), 1);

    // What the program does at start: its bundle names the product.
    QString error;
    // Registers the bundle of the installed uninstaller in this test process. It has to happen
    // before KdSetupConfig is created, which is then expected to give the product's name.
    QVERIFY2(KdAppendedBundle::registerAppended(command.first(), &error, true), qPrintable(error));
    const KdSetupConfig config;
    QCOMPARE(config.DisplayName(), product.displayName());
    KdUninstaller::Request request;
    QVERIFY2(KdUninstaller::requestFor(config, command.first(), &request, &error), qPrintable(error));
    // From the program's path, ending in V1.2/tools/uninstall, and the configuration, the request
    // must arrive at the V1.2 folder.
    QCOMPARE(request.versionFolder, versionDir);

    // Created in this process, not started as a program, so that its widgets can be found by
    // object name and driven directly.
    KdUninstallWindow window(request, config.DisplayName());
    QCOMPARE(window.windowTitle(), KdUninstallWindow::titleFor(product.displayName()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *check = window.findChild<QCheckBox *>(QStringLiteral("addedFilesCheck"));
    // Removing the user's files must be a choice, never the default.
    QVERIFY(!check->isChecked());
    QVERIFY(!check->accessibleName().isEmpty());
    check->setChecked(true);
    // Enter presses the main action, "Uninstall".
    QTest::keyClick(&window, Qt::Key_Return);
    // Checked right after the key press, before the event loop runs again: the removal has started
    // but the result page is still to come.
    QVERIFY(window.isUninstalling());
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("pages"));
    // The current page is asked for anew on each try while events are processed, which lets the
    // window make progress.
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentWidget()->objectName(), QStringLiteral("resultPage"), 60000);
    QCOMPARE(window.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QFileInfo(versionDir).absolutePath()));
    QVERIFY(!KdRegistry::keyExists(kUninstallRoot + product.name));
    QCOMPARE(desktopFilesOf(box, product), QStringList());
    // close() returns true only if the window accepts it, so the result page must not hold the
    // user back.
    QVERIFY(window.close());
}

// On a real X server: the installer's and the uninstaller's windows carry
// the configured name in their titles and show the maker's images.
void TestMadeUninstaller::windowsShowTheMakersBrand()
{
    for (const char *tool : {"Xvfb", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("Xvfb, xwininfo or xprop is not installed");
    }
    Product product;
    QVERIFY(product.write());
    QVERIFY(product.writeArtwork());
    const ProcessRun make = runProcess(product.makeArgs(true));
    QVERIFY2(make.exitCode == 0, make.err.constData());

    QProcess xserver;
    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output, where QProcess can read it: "99" becomes ":99". The 24-bit depth lets
    // colours be compared exactly.
    xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                                           QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(xserver.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 20000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(xserver.readLine()).trimmed();
    Sandbox box;
    QVERIFY(box.isValid());
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // In a UTF-8 locale xprop prints the Chinese part of the title as characters, which the
    // comparison below needs.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The silent installation runs in the plain sandbox environment; only the programs that show
    // windows get the X display.
    QVERIFY(install(box, product, box.environment()).exitCode == 0);

    const QString uninstaller = versionFolder(box, product) + QStringLiteral("/tools/uninstall");
    const QList<QPair<QString, QString>> windows{
        {product.installer(), product.displayName() + QStringLiteral("安装包")},
        {uninstaller, product.displayName() + QStringLiteral("卸载程序")}};
    for (const auto &shown : windows) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(shown.first, QStringList());
        QVERIFY(program.waitForStarted());
        // The window's title, as the X server has it.
        QString titles;
        // Up to 100 tries with 200 ms between them, about 20 seconds plus the time of the tools,
        // ending early once the title is seen.
        for (int attempt = 0; attempt < 100 && !titles.contains(shown.second); ++attempt) {
            QTest::qWait(200);
            const ProcessRun tree = runProcess({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-tree")}, env);
            titles.clear();
            for (const QString &line : QString::fromUtf8(tree.out).split(QLatin1Char('\n'))) {
                // A window's line in the tree starts with its hexadecimal id. Of these only
                // windows of 600 x 450, the size of the background, are asked for their title.
                const QString id = line.trimmed().section(QLatin1Char(' '), 0, 0);
                if (!id.startsWith(QLatin1String("0x")) || !line.contains(QLatin1String("600x450")))
                    continue;
                titles += QString::fromUtf8(runProcess({QStringLiteral("xprop"), QStringLiteral("-id"), id,
                                                        QStringLiteral("_NET_WM_NAME")}, env).out);
            }
        }
        // xprop prints the value in quotes. Including them demands the complete title, where the
        // loop above was content with a part.
        QVERIFY2(titles.contains(QLatin1Char('"') + shown.second + QLatin1Char('"')), qPrintable(titles));

        // The maker's logo, pixel for pixel, and the background around it.
        const QString shot = box.path() + QStringLiteral("/screen.png");
        QImage image;
        const QColor logoColour = Product::logoColour();
        int logoPixels = 0;
        QPoint logoAt;
        // The logo is 367 x 78, or 28626 pixels. Screens are grabbed until all of them are there,
        // since the title can be set before the content is painted.
        for (int attempt = 0; attempt < 50 && logoPixels < 367 * 78; ++attempt) {
            QTest::qWait(200);
            // This test program starts itself again in child mode, because a Qt application stays
            // with the display it was started on and the X server belongs to the child's
            // environment.
            const ProcessRun grab = runProcess({QCoreApplication::applicationFilePath(), QLatin1String(kGrabFlag), shot}, env);
            QCOMPARE(grab.exitCode, 0);
            QVERIFY(image.load(shot));
            image = image.convertToFormat(QImage::Format_RGB32);
            logoPixels = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // The counter is raised only for matching pixels, and the position is taken at
                    // the first one. As rows are scanned from the top and from the left, that is
                    // the logo's top left corner.
                    if (image.pixelColor(x, y) == logoColour && logoPixels++ == 0)
                        logoAt = QPoint(x, y);
                }
            }
        }
        // Ended before the checks and before the next program starts, so that one window can't
        // cover the other.
        program.kill();
        program.waitForFinished();
        // An exact count: a scaled or partly covered logo would miss it, and no pixel of the
        // background can add to it.
        QCOMPARE(logoPixels, 367 * 78);
        // The window's top left from the frame, then the background beside the logo.
        QPoint window = logoAt;
        // Walks from the logo to the left until the neighbouring pixel is the frame's grey, or the
        // screen ends. The upward walk below uses the column just left of the logo, so that it
        // passes over background.
        while (window.x() > 0 && image.pixelColor(window.x() - 1, logoAt.y()) != QColor(0x80, 0x80, 0x80))
            window.rx()--;
        while (window.y() > 0 && image.pixelColor(logoAt.x() - 1, window.y() - 1) != QColor(0x80, 0x80, 0x80))
            window.ry()--;
        const QImage background = Product::background();
        int same = 0;
        int looked = 0;
        // Twelve rows at the logo's height, seven apart, and in each every third pixel from column
        // 4 to just before the logo. The frame covers the background's first row and column, hence
        // the offset of one when the screen is read.
        for (int y = logoAt.y() - window.y(); y < logoAt.y() - window.y() + 78; y += 7) {
            for (int x = 4; x < 600 - 4 && x < logoAt.x() - window.x() - 2; x += 3) {
                ++looked;
                same += image.pixel(window.x() - 1 + x, window.y() - 1 + y) == background.pixel(x, y) ? 1 : 0;
            }
        }
        // Nine in ten sampled pixels must match, for instance 90 of 100. Without the first
        // condition an empty sample would pass, as 0 >= 0.
        QVERIFY2(looked > 0 && same * 10 >= looked * 9, qPrintable(QStringLiteral("%1 of %2").arg(same).arg(looked)));
    }
    xserver.kill();
    xserver.waitForFinished();
}

void TestMadeUninstaller::artworkRefused_data()
{
    QTest::addColumn<QString>("image");   // the file changed in a complete set
    QTest::addColumn<QSize>("size");      // its new size; 0 x 0: removed; negative: not a PNG
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << "logo-normal.png" << QSize(0, 0) << "logo-normal.png is missing (367 x 78 pixels)";
    QTest::newRow("one pixel wider") << "logo-small.png" << QSize(139, 28) << "logo-small.png: is 139 x 28 pixels, must be 138 x 28";
    // The base bg.png is 600 x 450, so its @2x variant must be 1200 x 900. writeArtwork() makes no
    // @2x files, so this row adds one to the set.
    QTest::newRow("@2x not twice") << "bg@2x.png" << QSize(1000, 900) << "bg@2x.png: is 1000 x 900 pixels, must be 1200 x 900";
    QTest::newRow("not a PNG") << "warning.png" << QSize(-1, -1) << "warning.png: not a PNG image";
}

// Only a complete set of the bundled names and sizes is taken; the image
// at fault is named and no installer is written.
void TestMadeUninstaller::artworkRefused()
{
    QFETCH(QString, image);
    QFETCH(QSize, size);
    QFETCH(QString, said);
    Product product;
    QVERIFY(product.write());
    // Starts from a set that would be accepted, so that the one change below is the only possible
    // reason for a refusal.
    QVERIFY(product.writeArtwork());
    const QString path = product.artwork() + QLatin1Char('/') + image;
    // Zero has to be told apart from negative: the first removes the file, the second writes other
    // bytes under the PNG's name. With a positive size only the dimensions matter, so the image's
    // pixels are left unset.
    if (size == QSize(0, 0))
        QVERIFY(QFile::remove(path));
    else if (size.width() < 0)
        QVERIFY(writeBytes(path, "GIF89a"));
    else
        QVERIFY(QImage(size, QImage::Format_RGB32).save(path));
    const ProcessRun refused = runProcess(product.makeArgs(true));
    // Exactly 1, so a crash or another failure code doesn't pass for a refusal.
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(said.toUtf8()), refused.err.constData());
    QVERIFY(!QFileInfo::exists(product.installer()));
}

// What the stub shows without the maker's images has the demo's sizes but
// none of its brand.
void TestMadeUninstaller::stubCarriesNoDemoBrand()
{
    for (const QString &name : {QStringLiteral("bg"), QStringLiteral("logo-normal"), QStringLiteral("logo-small"),
                                QStringLiteral("setup-progress"), QStringLiteral("app-icon")}) {
        for (const QString &suffix : {QStringLiteral(".png"), QStringLiteral("@2x.png")}) {
            const QString demo = QStringLiteral(KD_TEST_SOURCE_DIR "/resources/icon/") + name + suffix;
            const QString stub = QStringLiteral(":/icon/") + name + suffix;
            // The demo's file comes from the source tree, the stub's from the resources built into
            // this test. The bytes must differ while the sizes agree, for each of the five names
            // in both resolutions.
            QVERIFY2(readBytes(stub) != readBytes(demo), qPrintable(stub));
            QCOMPARE(QImage(stub).size(), QImage(demo).size());
        }
    }
    // Nor the demo's slogan on the progress page.
    KdSetUpPage page;
    const auto *slogan = page.findChild<QLabel *>(QStringLiteral("littleTextlabel"));
    // Guards the next line: findChild() returns null if the label's object name changes.
    QVERIFY(slogan);
    QCOMPARE(slogan->text(), QString());
}

int main(int argc, char *argv[])
{
    // Decided before QApplication is created, because grabScreen() makes its own application
    // object and a process may have only one. The flag counts only with exactly one argument after
    // it, the file to write.
    if (argc == 3 && qstrcmp(argv[1], kGrabFlag) == 0)
        return grabScreen(argc, argv);
    QApplication app(argc, argv);
    TestMadeUninstaller test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_madeuninstaller.moc"
