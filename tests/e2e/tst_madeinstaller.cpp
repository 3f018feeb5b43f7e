// An installer made by "kdpack make" from the prebuilt stub, without a
// compiler: made from a folder or an archive, then run headless in update
// mode; and every way the making or the made installer must refuse.
#include "kdtestconfigs.h"
#include "kdtestfiles.h"
#include "kdtestinstaller.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"
#include "kdtestsandbox.h"

#include "kdappendedbundle.h"
#include "kdregistry.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace KdTest;

namespace {

// The paths come in as string macros from the build, so the tests drive these binaries and not
// ones found on PATH; initTestCase checks that both exist.
const QString kStub = QStringLiteral(KD_STUB_PATH);
const QString kKdpack = QStringLiteral(KDPACK_PATH);
// Ends in a backslash, so a product's regeditDir can be appended directly to give its full key.
const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// A configuration of a product only this process installs.
QByteArray productConfig(const QString &product, const QString &version = QStringLiteral("V3.1.4"))
{
    // The other tests depend on this text. madeInstallerUpdates looks for the derived names, so
    // Kdm4711 must show up as "Kdm4711 Deluxe" under Makers/Kdm4711, and makingRefusesBadInputs
    // spoils the configuration by replacing exact pieces such as "Development;IDE;". If a piece no
    // longer matches, the replacement does nothing and that case runs on a good configuration.
    return configXml({{QStringLiteral("appName"), QStringLiteral("bin/") + product},
                      {QStringLiteral("appLauncher"), QStringLiteral("bin/launch.sh")},
                      {QStringLiteral("startDir"), product + QStringLiteral(" Tools")},
                      {QStringLiteral("startLink"), product},
                      {QStringLiteral("desktopLink"), product},
                      {QStringLiteral("regeditDir"), product},
                      {QStringLiteral("installDir"), QStringLiteral("Makers/") + product},
                      {QStringLiteral("DisplayName"), product + QStringLiteral(" Deluxe")},
                      {QStringLiteral("uninstall"), QStringLiteral("bin/uninstall.sh")},
                      {QStringLiteral("DisplayVersion"), version},
                      {QStringLiteral("URLInfoAbout"), QStringLiteral("https://maker.example/") + product},
                      {QStringLiteral("Publisher"), QStringLiteral("Maker & Sons")},
                      {QStringLiteral("invokeRegedit"), QStringLiteral("kdmaker")},
                      {QStringLiteral("categories"), QStringLiteral("Development;IDE;")},
                      {QStringLiteral("chineseName"), product + QStringLiteral(" 豪华版")}});
}

// The maker's application: a launcher that leaves a trace, a program and data.
bool writePayload(const QString &dir, const QString &product)
{
    // The script writes its own path, $0, into a file named after the product in HOME.
    // madeInstallerUpdates reads it to learn which copy of the launcher ran.
    const QByteArray launcher = "#!/bin/sh\necho \"launched $0\" > \"$HOME/" + product.toUtf8() + ".trace\"\n";
    // The CRLF line ends and the empty file are there for the byte-for-byte comparison after
    // installing: a converted line end or a dropped empty file would show up. The chain stops at
    // the first write that fails.
    bool ok = writeBytes(dir + QStringLiteral("/bin/launch.sh"), launcher)
        && writeBytes(dir + QStringLiteral("/bin/") + product, "#!/bin/sh\nexit 0\n")
        && writeBytes(dir + QStringLiteral("/bin/uninstall.sh"), "#!/bin/sh\nexit 0\n")
        && writeBytes(dir + QStringLiteral("/share/data/notes.txt"), "first line\r\nsecond line\r\n")
        && writeBytes(dir + QStringLiteral("/share/empty.bin"), QByteArray());
    // Bytes deflate cannot shrink, so the archive has some size.
    QByteArray binary(70000, '\0');
    // A xorshift generator: each round mixes the 32-bit state with shifted copies of itself and
    // the low byte is kept. The start value must not be zero, since zero would stay zero and fill
    // the file with zeros. Being fixed, it gives the same bytes in each run.
    quint32 state = 2463534242u;
    for (char &byte : binary) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    ok = ok && writeBytes(dir + QStringLiteral("/share/data/blob.bin"), binary);
    // setPermissions replaces the whole set, here mode 0705: the owner may do everything, others
    // may read and run. madeInstallerUpdates later checks that the installed launch.sh is still
    // executable.
    for (const QString &script : {QStringLiteral("launch.sh"), product, QStringLiteral("uninstall.sh")})
        ok = ok && QFile::setPermissions(dir + QStringLiteral("/bin/") + script,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::ExeOther);
    return ok;
}

// The made installer's inputs, written into a temporary folder.
struct MakerInputs
{
    // The folder is deleted together with this struct, so the paths below, and an installer made
    // at output(), are good only while the MakerInputs object lives.
    QTemporaryDir dir;
    // The process id keeps test runs going on at the same time apart, which matters as root, when
    // menu entries and icons go to the system's share folder. Process 4711 gets "Kdm4711". Tests
    // within one run share the name.
    QString product = QStringLiteral("Kdm%1").arg(QCoreApplication::applicationPid());
    QString payload() const { return dir.filePath(QStringLiteral("app")); }
    QString config() const { return dir.filePath(QStringLiteral("installConfig.xml")); }
    QString license() const { return dir.filePath(QStringLiteral("licence.txt")); }
    QString output() const { return dir.filePath(QStringLiteral("MyAppSetup")); }
    QString icon() const { return dir.filePath(QStringLiteral("icon.png")); }
    // Must succeed before makeArgs() is of use, since that only names the files. Nothing is
    // written at output(), so a file there comes from kdpack or from the test itself.
    bool write()
    {
        // One solid colour, so that scaling the icon to another size leaves it unchanged;
        // madeInstallerUpdates compares the middle pixel of each installed size with it.
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(QColor(13, 21, 45));
        return dir.isValid() && writePayload(payload(), product) && writeBytes(config(), productConfig(product))
            && writeBytes(license(), QStringLiteral("许可协议\r\nLicence of %1\r\n").arg(product).toUtf8())
            && image.save(icon(), "PNG");
    }
    // The payload path is a parameter because it may be the folder or an archive packed from it.
    // Tests change single arguments by looking up their value with indexOf, which finds the first
    // match, so the values have to stay distinct.
    QStringList makeArgs(const QString &payloadPath) const
    {
        return {kKdpack, QStringLiteral("make"), QStringLiteral("--stub"), kStub, QStringLiteral("--payload"),
                payloadPath, QStringLiteral("--config"), config(), QStringLiteral("--license"), license(),
                QStringLiteral("-o"), output(), QStringLiteral("--icon"), icon()};
    }
};

// Lines of every log file in the sandbox, whatever the installer is called.
QStringList logLinesIn(const Sandbox &box)
{
    QStringList lines;
    // QDir::Hidden also makes the iterator go down into hidden folders, where a log below the home
    // folder could otherwise be missed. Without a log file the result is an empty list, which
    // damagedInstallerRefuses relies on.
    QDirIterator it(box.home(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        lines << QString::fromUtf8(readBytes(it.next())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

// Runs an installer that must refuse before its window opens.
ProcessRun runRefusedInstaller(const QString &installer, const Sandbox &box)
{
    // The argument has the form of an installed version's folder, as in the update tests, but
    // nothing creates it. A Makers folder found afterwards would therefore be the installer's
    // doing.
    return runProcess({installer, box.base() + QStringLiteral("/Makers/old")}, box.environment());
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a slot ending in _data first to
// supply the rows for its namesake, so the two names must change together. Apart from the
// binaries, the tests share no state: each one writes its own inputs and, where it runs an
// installer, has its own sandbox.
class TestMadeInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void madeInstallerUpdates_data();
    void madeInstallerUpdates();
    void updateStartsAppAsDesktopUser();
    void installedToolsMakeTheSameInstaller();
    void makingRefusesBadInputs_data();
    void makingRefusesBadInputs();
    void damagedInstallerRefuses_data();
    void damagedInstallerRefuses();
};

// A failure here keeps the other tests from running, so a missing binary is reported once, with
// its path, and not as a confusing failure in each test.
void TestMadeInstaller::initTestCase()
{
    QVERIFY2(QFile::exists(kStub), qPrintable(kStub));
    QVERIFY2(QFile::exists(kKdpack), qPrintable(kKdpack));
}

// Crosses the two kinds of payload with and without a method. The archive itself is packed without
// a method option, so in the last row zstd is first asked for when the installer is made.
void TestMadeInstaller::madeInstallerUpdates_data()
{
    QTest::addColumn<bool>("fromArchive");
    QTest::addColumn<QString>("method"); // kdpack make --method; empty: none given
    QTest::newRow("payload folder") << false << QString();
    QTest::newRow("payload archive") << true << QString();
    QTest::newRow("payload folder, zstd") << false << QStringLiteral("zstd");
    QTest::newRow("payload archive, repacked with zstd") << true << QStringLiteral("zstd");
}

// Goes through one product's whole life in order: make the installer, check the file, update an
// older version in a sandbox, then compare the files, the registry, the desktop entries, the log
// and the launcher's trace with the maker's inputs. Each stage needs the one before it, and the
// first failed check ends the row.
void TestMadeInstaller::madeInstallerUpdates()
{
    QFETCH(bool, fromArchive);
    QFETCH(QString, method);
    MakerInputs inputs;
    QVERIFY(inputs.write());
    QString payload = inputs.payload();
    if (fromArchive) {
        payload = inputs.dir.filePath(QStringLiteral("app.zip"));
        // With two plain paths and no "make", kdpack packs the folder into an archive.
        const ProcessRun pack = runProcess({kKdpack, inputs.payload(), payload});
        QVERIFY2(pack.exitCode == 0, pack.err.constData());
    }

    QStringList makeArgs = inputs.makeArgs(payload);
    if (!method.isEmpty())
        makeArgs << QStringLiteral("--method") << method;
    const ProcessRun make = runProcess(makeArgs);
    QVERIFY2(make.exitCode == 0, make.err.constData());
    // A successful make must also print nothing to standard error.
    QVERIFY(make.err.isEmpty());
    const QFileInfo made(inputs.output());
    QVERIFY(made.isExecutable());
    QVERIFY(made.size() > QFileInfo(kStub).size());
    // Nothing but the installer is left beside it.
    QCOMPARE(QDir(inputs.dir.path()).entryList({QStringLiteral("MyAppSetup*")}, QDir::Files),
             QStringList{QStringLiteral("MyAppSetup")});
    // The stub's program comes through untouched.
    QCOMPARE(readBytes(inputs.output()).left(int(QFileInfo(kStub).size())), readBytes(kStub));

    Sandbox box;
    QVERIFY(box.isValid());
    const QString product = box.base() + QStringLiteral("/Makers/") + inputs.product;
    // The version folders are siblings: the installer is given .../Makers/Kdm4711/V3.0.0 and has
    // to put the new version in .../Makers/Kdm4711/V3.1.4, the DisplayVersion of the
    // configuration.
    const QString old = product + QStringLiteral("/V3.0.0");
    // An earlier version holds the main program: the update replaces it.
    QVERIFY(writeBytes(old + QStringLiteral("/bin/") + inputs.product, "#!/bin/sh\nexit 0\n"));

    QProcess installer;
    installer.setProcessEnvironment(box.environment());
    // The old version's folder as the only argument is what selects the update, which runs to its
    // end with nobody clicking.
    installer.start(inputs.output(), {old});
    QVERIFY(installer.waitForFinished(120000));
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(installer.exitCode() == 0, installer.readAllStandardError().constData());

    // The maker's tree, byte for byte, plus the engine's manifest.
    const QString versionDir = product + QStringLiteral("/V3.1.4");
    QVERIFY(!QFileInfo::exists(old));
    QMap<QString, QByteArray> installed = treeFiles(versionDir);
    // remove() returns how many entries it took out, so this proves the manifest was there and
    // also drops it from the map. What is left must equal the maker's tree exactly, with no file
    // missing or added.
    QCOMPARE(installed.remove(QStringLiteral("install.manifest")), 1);
    QCOMPARE(installed, treeFiles(inputs.payload()));
    QVERIFY(QFileInfo(versionDir + QStringLiteral("/bin/launch.sh")).isExecutable());

    // Registered from the maker's configuration, not the demo's.
    box.enterProcess();
    // These registry reads happen in the test's own process, while the installer got its
    // environment from box.environment(). That is why enterProcess() comes just before them.
    const QString key = kUninstallRoot + inputs.product;
    QVERIFY(KdRegistry::keyExists(key));
    QCOMPARE(KdRegistry::value(key, QStringLiteral("DisplayName")).toString(), inputs.product + QStringLiteral(" Deluxe"));
    QCOMPARE(KdRegistry::value(key, QStringLiteral("DisplayVersion")).toString(), QStringLiteral("V3.1.4"));
    QCOMPARE(KdRegistry::value(key, QStringLiteral("Publisher")).toString(), QStringLiteral("Maker & Sons"));
    // The registered folder ends in a slash, which versionDir itself lacks.
    QCOMPARE(KdRegistry::value(key, QStringLiteral("InstallString")).toString(), versionDir + QLatin1Char('/'));

    // On the desktop: valid entries under the maker's names and icon, and
    // links of the maker's scheme open the product.
    const QString id = QStringLiteral("example.maker.") + inputs.product.toLower();
    // As root the entries are expected in the system's share folder, otherwise in the sandbox
    // user's data folder. The desktop entry is in the sandbox home either way. The id in the file
    // names is the host of URLInfoAbout reversed plus the product in lower case: maker.example and
    // Kdm4711 give example.maker.kdm4711.
    const QString share = ::geteuid() == 0 ? SystemFolders::shareFolder() : box.dataHome();
    const QString menuEntry = share + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
    const QString handler = share + QStringLiteral("/applications/") + id + QStringLiteral(".UrlHandler.desktop");
    const QString desktopEntry = box.home() + QStringLiteral("/Desktop/") + inputs.product + QStringLiteral(".desktop");
    for (const QString &entry : {menuEntry, desktopEntry, handler}) {
        QVERIFY2(QFile::exists(entry), qPrintable(entry));
        // An empty string means that there was nothing to complain about.
        QCOMPARE(desktopEntryComplaints(entry), QString());
    }
    const QString menuText = QString::fromUtf8(readBytes(menuEntry));
    // Each line is searched for with a newline on both sides, so only a whole line counts. "Icon="
    // followed by the id and some more text would not pass.
    for (const QString &line : {QStringLiteral("Icon=") + id, QStringLiteral("Categories=Development;IDE;"),
                                QStringLiteral("StartupWMClass=") + inputs.product,
                                QStringLiteral("Name[zh_CN]=") + inputs.product + QStringLiteral(" 豪华版")})
        QVERIFY2(menuText.contains(QLatin1Char('\n') + line + QLatin1Char('\n')), qPrintable(menuText));
    // arg() fills both places of %1x%1, so 48 gives the folder 48x48, and the pixel looked at is
    // (24, 24). A missing or unreadable file loads as a null image of size 0x0 and fails the size
    // check before any pixel is read.
    for (const int size : {16, 48, 256}) {
        const QImage icon(share + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + id + QStringLiteral(".png"));
        QCOMPARE(icon.size(), QSize(size, size));
        QCOMPARE(icon.pixelColor(size / 2, size / 2), QColor(13, 21, 45));
    }
    // A machine without xdg-mime gets a warning and not a skip, so the checks below still run. The
    // query uses the sandbox's environment, as the installer did.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        qWarning("xdg-mime is not installed: the default handler is not checked");
    } else {
        const ProcessRun query = runProcess({QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/kdmaker")}, box.environment());
        QCOMPARE(QString::fromUtf8(query.out).trimmed(), id + QStringLiteral(".UrlHandler.desktop"));
    }

    // The stub's own translations came along.
    const QStringList log = logLinesIn(box);
    // indexOfLine gives -1 for a line that is not found: the first line must be in the log, the
    // two failure messages must not.
    QVERIFY(indexOfLine(log, QStringLiteral("emit sigSetupFinished")) >= 0);
    QCOMPARE(indexOfLine(log, QStringLiteral("load trans fail")), -1);
    QCOMPARE(indexOfLine(log, QStringLiteral("load qt trans fail")), -1);

    // The maker's launcher was started.
    const QString trace = box.home() + QLatin1Char('/') + inputs.product + QStringLiteral(".trace");
    // The launcher is a process of its own and may still be running when the installer has ended,
    // so both checks poll. The second one polls as well because the shell creates the trace file
    // before echo has written into it.
    QTRY_VERIFY(QFile::exists(trace));
    QTRY_VERIFY(readBytes(trace).contains(QFile::encodeName(versionDir + QStringLiteral("/bin/launch.sh"))));
}

// Run as root through sudo, the installer starts the new version as the
// user who ran sudo: the launcher writes who it runs as into a folder only
// that user (nobody) may write.
void TestMadeInstaller::updateStartsAppAsDesktopUser()
{
    if (!isElevated() || !canRunAsNobody())
        QSKIP("starting as the desktop user needs root");
    MakerInputs inputs;
    QVERIFY(inputs.write());
    Sandbox box;
    QVERIFY(box.isValid());
    // The home has to change owner before the installer runs, since the application it starts will
    // run as nobody.
    QVERIFY(box.handHomeToNobody());
    const QString drop = box.path() + QStringLiteral("/drop");
    QVERIFY(QDir().mkpath(drop));
    QVERIFY(QFile::setPermissions(drop, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                            | QFile::ExeOther));
    // With the owner changed, only nobody and root can write into the folder. A launcher wrongly
    // run as root would still get through, but would write 0 and fail the comparison below.
    QVERIFY(giveToNobody(drop));
    const QString uidFile = drop + QStringLiteral("/uid");
    // Replaces the payload's launcher with one that writes its numeric user id. This must come
    // before the make, which packs the payload as it is at that moment.
    QVERIFY(writeBytes(inputs.payload() + QStringLiteral("/bin/launch.sh"),
                       "#!/bin/sh\nid -u > \"" + QFile::encodeName(uidFile) + "\"\n"));
    QVERIFY(QFile::setPermissions(inputs.payload() + QStringLiteral("/bin/launch.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    const ProcessRun make = runProcess(inputs.makeArgs(inputs.payload()));
    QVERIFY2(make.exitCode == 0, make.err.constData());

    const QString old = box.base() + QStringLiteral("/Makers/") + inputs.product + QStringLiteral("/V3.0.0");
    QProcessEnvironment env = box.environment();
    // These are the variables sudo sets for the command it runs, so setting them by hand stands
    // for a sudo started by user 65534, the id the launcher has to report.
    env.insert(QStringLiteral("SUDO_UID"), QStringLiteral("65534"));
    env.insert(QStringLiteral("SUDO_GID"), QStringLiteral("65534"));
    const ProcessRun run = runProcess({inputs.output(), old}, env, 120000);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Waits for content and not just for the file, because the redirection creates it empty before
    // id prints. A file that does not exist yet has size 0 too.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(uidFile).size() > 0, 10000);
    QCOMPARE(readBytes(uidFile).trimmed(), QByteArray("65534"));
    const QStringList log = logLinesIn(box);
    QVERIFY2(indexOfLine(log, QStringLiteral("invoke route \"desktop user\"")) >= 0, qPrintable(log.join(QLatin1Char('\n'))));
}

// Installs the build into a temporary prefix, makes one installer with the build tree's tools and
// one with the installed ones from the same inputs, and compares the two. It would fail if the
// tools' location, the output's name or the time of making got into the file.
void TestMadeInstaller::installedToolsMakeTheSameInstaller()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    // "cmake --install" copies what is already built and compiles nothing, so the build has to be
    // complete beforehand.
    const ProcessRun install = runProcess({QStringLiteral(KD_CMAKE_COMMAND), QStringLiteral("--install"),
                                           QStringLiteral(KD_TEST_BINARY_DIR), QStringLiteral("--prefix"),
                                           prefix.path()});
    QVERIFY2(install.exitCode == 0, install.err.constData());
    const QString stub = prefix.filePath(QStringLiteral("bin/kdsetup-stub"));
    const QString kdpack = prefix.filePath(QStringLiteral("bin/kdpack"));
    QVERIFY(QFileInfo(stub).isExecutable());
    QVERIFY(QFileInfo(kdpack).isExecutable());

    // The same inputs give the same installer, from the build tree or installed.
    MakerInputs inputs;
    QVERIFY(inputs.write());
    const ProcessRun built = runProcess(inputs.makeArgs(inputs.payload()));
    QVERIFY2(built.exitCode == 0, built.err.constData());
    QStringList args = inputs.makeArgs(inputs.payload());
    args[0] = kdpack;
    // Replaced by value, so this works wherever makeArgs() puts the stub.
    args[args.indexOf(kStub)] = stub;
    // The position is kept because the old value can no longer be looked up once it is replaced,
    // and the path is needed again for the comparison.
    const int output = args.indexOf(inputs.output());
    args[output] = inputs.dir.filePath(QStringLiteral("InstalledSetup"));
    const ProcessRun installed = runProcess(args);
    QVERIFY2(installed.exitCode == 0, installed.err.constData());
    QCOMPARE(readBytes(args.at(output)), readBytes(inputs.output()));
}

// "fault" picks a branch in makingRefusesBadInputs and must match it letter for letter. A fault no
// branch knows would leave the inputs good, kdpack would succeed, and the row would fail on the
// exit code. "message" is text that the error has to contain.
void TestMadeInstaller::makingRefusesBadInputs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("payload holds a link") << "link" << "--payload: ";
    QTest::newRow("payload is not an archive") << "not zip" << "--payload: ";
    QTest::newRow("payload missing") << "no payload" << "--payload: ";
    QTest::newRow("configuration lacks a setting") << "no appName" << "<appName> is missing or empty";
    QTest::newRow("configuration not XML") << "broken xml" << "--config: ";
    QTest::newRow("licence not UTF-8") << "latin1 licence" << "--license: ";
    QTest::newRow("licence empty") << "empty licence" << "file is empty";
    QTest::newRow("stub missing") << "no stub" << "--stub: ";
    QTest::newRow("stub is a made installer") << "made stub" << "already a made installer";
    QTest::newRow("icon not a PNG") << "text icon" << "--icon: ";
    QTest::newRow("icon PNG without a size") << "sizeless icon" << "a PNG image without a size";
    QTest::newRow("icon missing") << "no icon" << "--icon: ";
    QTest::newRow("configuration with a category list that adds a key") << "bad categories" << "<categories>";
}

// Starts from inputs that work, spoils exactly one thing, and expects kdpack to refuse with one
// line of error while leaving the folder as it was. As the rest is good, the refusal can be put
// down to that one fault.
void TestMadeInstaller::makingRefusesBadInputs()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    MakerInputs inputs;
    QVERIFY(inputs.write());
    // An earlier installer at the output stays as it was.
    QVERIFY(writeBytes(inputs.output(), "an earlier installer"));
    QString payload = inputs.payload();
    QStringList args = inputs.makeArgs(payload);
    if (fault == QLatin1String("link")) {
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), payload + QStringLiteral("/share/hostname")));
    } else if (fault == QLatin1String("not zip")) {
        // The licence is a file that exists but is no archive, so this differs from the missing
        // payload below.
        args[args.indexOf(payload)] = inputs.license();
    } else if (fault == QLatin1String("no payload")) {
        args[args.indexOf(payload)] = inputs.dir.filePath(QStringLiteral("nothing.zip"));
    } else if (fault == QLatin1String("no appName")) {
        const QByteArray appName = "<appName>bin/" + inputs.product.toUtf8() + "</appName>";
        QVERIFY(writeBytes(inputs.config(), productConfig(inputs.product).replace(appName, "<appName></appName>")));
    } else if (fault == QLatin1String("broken xml")) {
        // Without its closing tag the element stays open and the text is no longer well-formed
        // XML.
        QVERIFY(writeBytes(inputs.config(), productConfig(inputs.product).replace("</execApp>", "")));
    } else if (fault == QLatin1String("latin1 licence")) {
        // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and
        // the "t" after it cannot continue one.
        QVERIFY(writeBytes(inputs.license(), "Licence \xe9t\xe9\r\n"));
    } else if (fault == QLatin1String("empty licence")) {
        QVERIFY(writeBytes(inputs.license(), QByteArray()));
    } else if (fault == QLatin1String("no stub")) {
        args[args.indexOf(kStub)] = inputs.dir.filePath(QStringLiteral("kdsetup-stub"));
    } else if (fault == QLatin1String("text icon")) {
        QVERIFY(writeBytes(inputs.icon(), "not an image\n"));
    } else if (fault == QLatin1String("sizeless icon")) {
        // The length is given because the data holds zero bytes, at which a plain C string would
        // end. The 24 bytes are the PNG signature and the start of the header chunk, with a width
        // of 0 and a height of 16.
        QVERIFY(writeBytes(inputs.icon(), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x10", 24)));
    } else if (fault == QLatin1String("no icon")) {
        QVERIFY(QFile::remove(inputs.icon()));
    } else if (fault == QLatin1String("bad categories")) {
        // The newline is the point: copied as it is into a desktop entry, the value would end the
        // Categories line and start an Exec line of its own.
        QVERIFY(writeBytes(inputs.config(), productConfig(inputs.product)
                                                .replace("Development;IDE;", "Utility;\nExec=evil;")));
    } else if (fault == QLatin1String("made stub")) {
        // Makes a good installer first and then offers it as the stub. The copy is taken while
        // args still names the real stub, and the name FirstSetup stays outside the MyAppSetup*
        // pattern checked at the end.
        QStringList first = args;
        first[first.indexOf(inputs.output())] = inputs.dir.filePath(QStringLiteral("FirstSetup"));
        const ProcessRun made = runProcess(first);
        QVERIFY2(made.exitCode == 0, made.err.constData());
        args[args.indexOf(kStub)] = inputs.dir.filePath(QStringLiteral("FirstSetup"));
    }

    const ProcessRun run = runProcess(args);
    QCOMPARE(run.exitCode, 1);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.startsWith(QStringLiteral("kdpack: ")) && err.contains(message), qPrintable(err));
    // One newline means one line: the refusal gives a single message and no further output.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QCOMPARE(readBytes(inputs.output()), QByteArray("an earlier installer"));
    // A half-written file under a name starting with MyAppSetup would be listed here too.
    QCOMPARE(QDir(inputs.dir.path()).entryList({QStringLiteral("MyAppSetup*")}, QDir::Files),
             QStringList{QStringLiteral("MyAppSetup")});
}

void TestMadeInstaller::damagedInstallerRefuses_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("byte flipped in the payload") << "flip payload" << "damaged (checksum mismatch)";
    QTest::newRow("byte flipped in the resource index") << "flip index" << "damaged (checksum mismatch)";
    QTest::newRow("trailer's length altered") << "flip trailer" << "trailer is damaged";
    QTest::newRow("bytes cut from the middle") << "cut middle" << "truncated";
    QTest::newRow("trailer cut off") << "cut end" << "carries no application";
    QTest::newRow("stub without a bundle") << "bare stub" << "carries no application";
    QTest::newRow("bundle appended to kdsetup") << "kdsetup" << "already carries its own application";
}

// Makes a good installer, damages a copy of its bytes in one way, and runs the result. The
// installer has to notice the damage itself, name it on standard error and end with 1 before it
// touches the sandbox.
void TestMadeInstaller::damagedInstallerRefuses()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    MakerInputs inputs;
    QVERIFY(inputs.write());
    const ProcessRun make = runProcess(inputs.makeArgs(inputs.payload()));
    QVERIFY2(make.exitCode == 0, make.err.constData());
    QByteArray bytes = readBytes(inputs.output());
    const int stubSize = int(QFileInfo(kStub).size());
    // The file is the stub, then the bundle, then a trailer of fixed size at the very end. The
    // check for the magic below confirms this offset before any damage is placed relative to it.
    const int trailerAt = bytes.size() - KdAppendedBundle::TrailerSize;
    QVERIFY(bytes.mid(trailerAt).startsWith(KdAppendedBundle::magic()));

    // XOR with a mask other than zero changes the byte whatever it was and keeps the length, so
    // the flips test the checks on content. The cut takes 100 bytes halfway between stub and
    // trailer and leaves the trailer whole: with the stub ending at 1000 and the trailer at 81000,
    // it starts at 41000. The kdsetup case moves the intact bundle and trailer behind a different
    // program.
    if (damage == QLatin1String("flip payload"))
        bytes[stubSize + 200] = char(bytes.at(stubSize + 200) ^ 0x01);
    else if (damage == QLatin1String("flip index"))
        bytes[trailerAt - 3] = char(bytes.at(trailerAt - 3) ^ 0x40);
    else if (damage == QLatin1String("flip trailer"))
        bytes[trailerAt + 16] = char(bytes.at(trailerAt + 16) ^ 0x01);
    else if (damage == QLatin1String("cut middle"))
        bytes.remove(stubSize + (trailerAt - stubSize) / 2, 100);
    else if (damage == QLatin1String("cut end"))
        bytes.chop(KdAppendedBundle::TrailerSize / 2);
    else if (damage == QLatin1String("bare stub"))
        bytes = readBytes(kStub);
    else if (damage == QLatin1String("kdsetup"))
        bytes = readBytes(installerPath()) + bytes.mid(stubSize);
    const QString installer = inputs.dir.filePath(QStringLiteral("DamagedSetup"));
    QVERIFY(writeBytes(installer, bytes));
    // The owner may read and run the file, which is all that starting it needs.
    QVERIFY(QFile::setPermissions(installer, QFile::ReadOwner | QFile::ExeOwner));

    Sandbox box;
    QVERIFY(box.isValid());
    const ProcessRun run = runRefusedInstaller(installer, box);
    QCOMPARE(run.exitCode, 1);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(message), qPrintable(err));
    // Refused before the application started: no log, nothing installed.
    QVERIFY(logLinesIn(box).isEmpty());
    // The folder the installer was pointed at lies below Makers, so its absence shows that not
    // even a parent folder was made.
    QVERIFY(!QFileInfo::exists(box.base() + QStringLiteral("/Makers")));
}

// No GUI application is needed in this process: QImage and QColor work without one, and the
// installers run as processes of their own.
QTEST_GUILESS_MAIN(TestMadeInstaller)
#include "tst_madeinstaller.moc"
