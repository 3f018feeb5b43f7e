/*
 * Runs a KdExtractZip controller from its property setters through to finished installations,
 * checking return values, signals, files on disk and exact log text. A single payload archive and
 * configuration are built once and shared, while each test creates its own controller, so no
 * controller state passes from one test to the next. The installation tests choose a folder,
 * request the extraction, then turn the event loop until sigSetupFinished arrives. Because log
 * lines are compared literally, rewording or respacing a message in the engine breaks tests here.
 * Tests that change process-wide state, such as the current directory or the registration, put it
 * back even when a check fails.
 */
#include "kdtestarchives.h"
#include "kdtestconfigs.h"
#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestregistration.h"
#include "kdtestsandbox.h"
#include "kdextractzip.h"
#include "kdinstallpath.h"
#include "kdmanifest.h"
#include "kdsetupconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace KdTest;

namespace {

using Calls = QList<QPair<qulonglong, qulonglong>>;

// The text setInstallPath puts at the start of its log lines. It is the full function signature,
// so changing the parameter type of that method changes the expected log as well.
const QString kSetInstallPath = QStringLiteral("void KdExtractZip::setInstallPath(const QString&)");

// The launcher the payload carries: it writes the folder it runs in to
// ran.txt. On Windows a batch file, which the system starts through its
// command interpreter. kRoot starts the paths the path tests give: a drive
// on Windows.
#ifdef Q_OS_WIN
const QString kLauncher = QStringLiteral("bin/launch.cmd");
// The relative name ran.txt is the point of the script: the file lands in whatever folder the
// launcher was started in, so finding it in bin proves the working directory as well as the start.
const QByteArray kLauncherScript = "@cd > ran.txt\r\n";
const QString kRoot = QStringLiteral("C:");
#else
const QString kLauncher = QStringLiteral("bin/launch.sh");
const QByteArray kLauncherScript = "#!/bin/sh\npwd > ran.txt\n";
// Empty outside Windows, where a path such as /srv/Programs is already absolute without a prefix.
const QString kRoot;
#endif

// What the registrations of this test's installations are called.
const QString kRegistered = QStringLiteral("KdCtlApp");

// The configuration uses one name for the desktop link, the start link and the registry folder, so
// that name is all the cleanup needs. It is run from a scope guard, because a failing QVERIFY or
// QCOMPARE returns from the test at once and would skip a cleanup written at its end.
void removeOwnRegistration()
{
    removeRegistration(kRegistered, kRegistered, QString(), kRegistered);
}

} // namespace

class TestKdExtractZip : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot before the others and runs no test if it fails, so the tests can rely
    // on the shared archive and configuration. A slot named like a test plus _data supplies the
    // rows for that test.
    void initTestCase();
    void notifyOnlyOnChange_data();
    void notifyOnlyOnChange();
    void unzipFileSizeIsComputedOnRead();
    void slotsAndMethodsInvokableByName();
    void setInstallPath_data();
    void setInstallPath();
    void samePathAgainDoesNothing();
    void defineAfterSetDoesNotRecompute();
    void driverSpace_data();
    void driverSpace();
    void slotProgress_data();
    void slotProgress();
    void fullInstallation();
    void failedExtraction_data();
    void failedExtraction();
    void staleWorkFolders();
    void invokeApp_data();
    void invokeApp();
    void destructorRemovesUpdateXml_data();
    void destructorRemovesUpdateXml();

private:
    // An empty zip name selects the shared payload; another name is passed on as it is, which is
    // how the tests get a controller for an archive that does not exist.
    std::unique_ptr<KdExtractZip> makeController(const QString &zip = QString());

#ifdef Q_OS_LINUX
    // Run as root, the registration writes the machine's menu and icon folders.
    SystemFolders m_systemFolders;
#endif
    // Holds the archive and the configuration. It is deleted with the test object, after the last
    // test has run.
    QTemporaryDir m_dir;
    QString m_zip;
    QString m_config;
    QString m_appName;
    // Sum of the data sizes of the payload entries, which unzipFileSize has to report.
    qulonglong m_payloadSize = 0;
};

void TestKdExtractZip::initTestCase()
{
    QVERIFY(m_dir.isValid());
#ifdef Q_OS_LINUX
    QVERIFY(m_systemFolders.isValid());
#endif
    // Twelve hex digits from a fresh UUID make the program name unique to this run. begineExtract
    // logs a kill for the process of this name, so a fixed name could match something that is
    // really running.
    m_appName = QStringLiteral("KdCtl") + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".bin");
    m_config = m_dir.filePath(QStringLiteral("installConfig.xml"));
    // appName carries the Windows/ folder, while the kill message is expected with the bare file
    // name. installDir and DisplayVersion together shape the target: choosing /srv/Programs
    // installs into /srv/Programs/Vendor/App/V9.9.9.
    QVERIFY(writeConfig(m_config, {{QStringLiteral("appName"), QStringLiteral("Windows/") + m_appName},
                                   {QStringLiteral("appLauncher"), kLauncher},
                                   {QStringLiteral("installDir"), QStringLiteral("Vendor/App")},
                                   {QStringLiteral("DisplayVersion"), QStringLiteral("V9.9.9")},
                                   {QStringLiteral("desktopLink"), kRegistered},
                                   {QStringLiteral("startLink"), kRegistered},
                                   {QStringLiteral("regeditDir"), kRegistered}}));
    m_zip = m_dir.filePath(QStringLiteral("payload.zip"));
    // Has files in two folders and one at the top level, so the unpacking of both kinds is
    // covered. There is no file named m_appName among them: the tests never need the main program
    // itself to run.
    const QList<ZipEntry> entries{ZipEntry::dir(QStringLiteral("bin/")),
                                  ZipEntry::file(kLauncher, kLauncherScript, 0x81FF0000u),
                                  ZipEntry::dir(QStringLiteral("Windows/")),
                                  ZipEntry::file(QStringLiteral("Windows/data.bin"), sampleData(150000, 3)),
                                  ZipEntry::file(QStringLiteral("Windows/more.bin"), sampleData(90000, 4)),
                                  ZipEntry::file(QStringLiteral("uninstall.exe"), sampleData(5000, 5))};
    QVERIFY(writeZip(m_zip, entries));
    for (const ZipEntry &entry : entries)
        m_payloadSize += qulonglong(entry.data.size());
}

std::unique_ptr<KdExtractZip> TestKdExtractZip::makeController(const QString &zip)
{
    return std::make_unique<KdExtractZip>(zip.isEmpty() ? m_zip : zip, m_config);
}

// The first value of each row must differ from what a new controller holds, since the test expects
// a signal from the very first write. That is why defineInstallPath starts with true.
void TestKdExtractZip::notifyOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::newRow("proText") << QByteArray("proText") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("b"));
    QTest::newRow("percent") << QByteArray("percent") << QVariant(5) << QVariant(7);
    QTest::newRow("driverSpace") << QByteArray("driverSpace") << QVariant(qulonglong(10)) << QVariant(qulonglong(20));
    QTest::newRow("defineInstallPath") << QByteArray("defineInstallPath") << QVariant(true) << QVariant(false);
}

// Looks the property up by name through the meta-object, as QML bindings do, so one test body
// serves properties of different types. A misspelled name gives index -1 and an invalid property,
// which the first check catches.
void TestKdExtractZip::notifyOnlyOnChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    auto controller = makeController();
    const QMetaObject *meta = controller->metaObject();
    const QMetaProperty prop = meta->property(meta->indexOfProperty(property.constData()));
    QVERIFY(prop.isValid() && prop.isWritable() && prop.hasNotifySignal());
    QSignalSpy notified(controller.get(), prop.notifySignal());

    // Writing first, first, second must give signal counts of 1, 1 and 2: a repeated value still
    // counts as a successful write but is not announced.
    QVERIFY(prop.write(controller.get(), first));
    QCOMPARE(notified.count(), 1);
    QVERIFY(prop.write(controller.get(), first));
    QCOMPARE(notified.count(), 1);
    QVERIFY(prop.write(controller.get(), second));
    QCOMPARE(notified.count(), 2);
    QCOMPARE(prop.read(controller.get()), second);
}

void TestKdExtractZip::unzipFileSizeIsComputedOnRead()
{
    auto controller = makeController();
    QSignalSpy changed(controller.get(), &KdExtractZip::unzipFileSizeChanged);
    QCOMPARE(controller->unzipFileSize(), m_payloadSize);
    // The write is accepted, yet the next read gives the size of the payload again and no signal
    // is sent. The stored value has no influence on what is read.
    QVERIFY(controller->setProperty("unzipFileSize", qulonglong(1)));
    QCOMPARE(controller->property("unzipFileSize").toULongLong(), m_payloadSize);
    QCOMPARE(changed.count(), 0);

    // The configuration is published as a constant property.
    const QMetaProperty config = controller->metaObject()->property(
                controller->metaObject()->indexOfProperty("setupConfig"));
    // A constant property has no notify signal, so the pointer must stay the same for as long as
    // the controller lives.
    QVERIFY(config.isConstant() && !config.isWritable());
    auto *setupConfig = config.read(controller.get()).value<KdSetupConfig *>();
    QVERIFY(setupConfig);
    QCOMPARE(setupConfig->DisplayVersion(), QStringLiteral("V9.9.9"));

    // The capture begins before the controller is made, so the count of one covers construction
    // and the read together. An archive that cannot be opened reads as size 0.
    LogCapture log;
    auto missing = makeController(m_dir.filePath(QStringLiteral("missing.zip")));
    QCOMPARE(missing->unzipFileSize(), qulonglong(0));
    QCOMPARE(log.count(QStringLiteral("archive open fail")), 1);
}

// Calls by name are resolved at run time, so a renamed slot or changed parameter type would still
// compile and fail only when called. This test turns such a change into a failure.
void TestKdExtractZip::slotsAndMethodsInvokableByName()
{
    auto controller = makeController();
    QSignalSpy finished(controller.get(), &KdExtractZip::sigSetupFinished);
    QVERIFY(QMetaObject::invokeMethod(controller.get(), "slotFinished", Q_ARG(bool, false),
                                      Q_ARG(QString, QStringLiteral("why"))));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), QVariantList({false, QStringLiteral("why")}));
    QVERIFY(QMetaObject::invokeMethod(controller.get(), "slotProgress", Q_ARG(qulonglong, 1), Q_ARG(qulonglong, 4)));
    QCOMPARE(controller->percent(), 25);
    const QMetaObject *meta = controller->metaObject();
    // These two are only looked up, not called: the first would request an installation and the
    // second would start the launcher and quit the application.
    QVERIFY(meta->indexOfMethod("begineExtract()") >= 0);
    QVERIFY(meta->indexOfMethod("invokeApp()") >= 0);
}

void TestKdExtractZip::setInstallPath_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("realPath");
    QTest::addColumn<QString>("updateLine");
    // Expected paths as the controller builds them, in the engine's separators.
    const auto tmpPath = [](const QString &tmp, bool endsWith) {
        // The irregular runs of spaces belong to the log message and are compared as they stand.
        return QStringLiteral("tmpPath  ") + quoted(nativePath(kRoot + tmp))
                + (endsWith ? QStringLiteral("   endswith  ") : QStringLiteral("  not   endswith  "))
                + quoted(nativePath(QStringLiteral("Vendor/App")));
    };
    // In normal mode the chosen folder is a parent: installDir and the version are appended to it.
    // A trailing slash must not double the separator.
    QTest::newRow("normal") << false << kRoot + "/srv/Programs"
            << nativePath(kRoot + "/srv/Programs/Vendor/App/V9.9.9") << QString();
    QTest::newRow("normal, trailing slash") << false << kRoot + "/srv/Programs/"
            << nativePath(kRoot + "/srv/Programs/Vendor/App/V9.9.9") << QString();
    // In update mode the chosen folder is the old version's own folder, so its last part is
    // dropped first. /opt/P/Vendor/App/V1.0.0/ becomes /opt/P/Vendor/App, which already ends with
    // installDir, and only V9.9.9 is added.
    QTest::newRow("update, below installDir") << true << kRoot + "/opt/P/Vendor/App/V1.0.0/"
            << nativePath(kRoot + "/opt/P/Vendor/App/V9.9.9") << tmpPath(QStringLiteral("/opt/P/Vendor/App"), true);
    // Dropping Old leaves /srv/Tools, which does not end with installDir. The expected result then
    // has Vendor/App in place of Tools, giving /srv/Vendor/App/V9.9.9.
    QTest::newRow("update, elsewhere") << true << kRoot + "/srv/Tools/Old"
            << nativePath(kRoot + "/srv/Vendor/App/V9.9.9") << tmpPath(QStringLiteral("/srv/Tools"), false);
}

void TestKdExtractZip::setInstallPath()
{
    QFETCH(bool, update);
    QFETCH(QString, path);
    QFETCH(QString, realPath);
    QFETCH(QString, updateLine);
    auto controller = makeController();
    // The mode has to be set before the path, because the real path is worked out inside
    // setInstallPath with the mode in force at that moment.
    controller->setDefineInstallPath(update);
    QSignalSpy changed(controller.get(), &KdExtractZip::installPathChanged);

    LogCapture log;
    controller->setInstallPath(path);
    // The property returns the folder as chosen; the derived versioned folder shows up only in the
    // log.
    QCOMPARE(controller->installPath(), nativePath(path));
    QCOMPARE(changed.count(), 1);
    QStringList expected{kSetInstallPath + QLatin1Char(' ') + quoted(path)};
    if (update)
        expected.append(updateLine);
    // The space query is logged with the whole path and its first two characters: C: for a Windows
    // path, /s for /srv/Programs.
    expected << kSetInstallPath + QStringLiteral(" real path is  ") + quoted(realPath)
             << QStringLiteral("configDriverSpace outpath:  %1  configDriverSpace:  %2")
                .arg(quoted(path), quoted(path.left(2)));
    // Only the leading lines are compared, so the controller may log more after them, for instance
    // about the space it found.
    QCOMPARE(log.lines().mid(0, expected.size()), expected);
}

// The path is stored in the engine's separators: only that form is the
// same path again.
void TestKdExtractZip::samePathAgainDoesNothing()
{
    auto controller = makeController();
    controller->setInstallPath(m_dir.path());
    const QString stored = controller->installPath();
    QCOMPARE(stored, nativePath(m_dir.path()));
    QSignalSpy changed(controller.get(), &KdExtractZip::installPathChanged);
    LogCapture log;
    controller->setInstallPath(stored);
    // The entry line is the whole log: for an unchanged path the method returns before deriving
    // the real path or asking for the free space.
    QCOMPARE(log.lines(), QStringList{kSetInstallPath + QLatin1Char(' ') + quoted(stored)});
    QCOMPARE(changed.count(), 0);
#ifdef Q_OS_WIN
    // Written with slashes it differs from the stored backslashes: taken again.
    log.clear();
    controller->setInstallPath(m_dir.path());
    QCOMPARE(log.countContaining(QStringLiteral("real path is ")), 1);
    QCOMPARE(changed.count(), 1);
#endif
}

// Pins the order callers must keep. Switching to update mode after the path was set leaves the
// path as it is and derives nothing anew, so the mode must come first.
void TestKdExtractZip::defineAfterSetDoesNotRecompute()
{
    auto controller = makeController();
    controller->setInstallPath(kRoot + QStringLiteral("/srv/Vendor/App/V1.0.0"));
    LogCapture log;
    controller->setDefineInstallPath(true);
    QCOMPARE(log.countContaining(QStringLiteral("real path is ")), 0);
    QCOMPARE(controller->installPath(), nativePath(kRoot + QStringLiteral("/srv/Vendor/App/V1.0.0")));
}

void TestKdExtractZip::driverSpace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("hasSpace");
    QTest::newRow("existing directory") << m_dir.path() << true;
    // A target folder usually does not exist before the installation, so the query has to cope
    // with missing levels and still report space.
    QTest::newRow("missing directory below an existing one") << m_dir.filePath(QStringLiteral("a/b/c")) << true;
    QTest::newRow("relative: the query fails") << "relative/dir" << false;
    QTest::newRow("empty") << "" << false;
}

// Starting from 1 tells three outcomes apart: a value above 1 was really queried, 0 means the
// query failed, and 1 would be the untouched old value. Either real outcome differs from 1, hence
// exactly one signal.
void TestKdExtractZip::driverSpace()
{
    QFETCH(QString, path);
    QFETCH(bool, hasSpace);
    auto controller = makeController();
    controller->setDriverSpace(1); // a failed query must not leave an old value
    QSignalSpy changed(controller.get(), &KdExtractZip::driverSpaceChanged);
    controller->configDriverSpace(path);
    QCOMPARE(controller->driverSpace() > 1, hasSpace);
    if (!hasSpace)
        QCOMPARE(controller->driverSpace(), qulonglong(0));
    QCOMPARE(changed.count(), 1);
}

// The percentage is rounded down and announced only when it changes, starting from 0. 199 of 200
// is 99.5 and gives 99, so 100 is not shown before the work is complete.
void TestKdExtractZip::slotProgress_data()
{
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<QList<int>>("announced"); // percent at each percentChanged
    QTest::newRow("thirds") << Calls{{1, 3}, {2, 3}, {3, 3}} << QList<int>{33, 66, 100};
    QTest::newRow("199 of 200") << Calls{{199, 200}} << QList<int>{99};
    // With a total of 200 the calls give 0.5, 1 and 1.5 percent, rounded down to 0, 1 and 1. Only
    // the second call changes the value.
    QTest::newRow("same percent twice announced once") << Calls{{1, 200}, {2, 200}, {3, 200}}
                                                       << QList<int>{1};
    QTest::newRow("zero first, no change") << Calls{{0, 10}} << QList<int>{};
    // A total of 0 cannot be divided by, so such calls are ignored and the 50 from the first call
    // stays.
    QTest::newRow("total 0 keeps the last percent") << Calls{{1, 2}, {5, 0}, {0, 0}} << QList<int>{50};
    // 2^56 times 100 is about 7.2e18, which still fits in 64 bits. Cutting the counts to 32 bits
    // anywhere on the way would turn both into 0.
    QTest::newRow("huge counts") << Calls{{qulonglong(1) << 56, qulonglong(1) << 57}} << QList<int>{50};
}

void TestKdExtractZip::slotProgress()
{
    QFETCH(Calls, calls);
    QFETCH(QList<int>, announced);
    auto controller = makeController();
    QList<int> seen;
    // Reads the property from within the signal, so the test also requires that the new value is
    // stored before percentChanged is sent.
    connect(controller.get(), &KdExtractZip::percentChanged, this, [&]() { seen.append(controller->percent()); });
    for (const auto &call : calls)
        controller->slotProgress(call.first, call.second);
    QCOMPARE(seen, announced);
}

void TestKdExtractZip::fullInstallation()
{
    // Declared first so that it runs last: locals are destroyed in reverse order, so the
    // controller and the folder are gone before the registration is removed.
    const auto unregister = qScopeGuard(removeOwnRegistration);
    QTemporaryDir base;
    auto controller = makeController();
    QCOMPARE(controller->unzipFileSize(), m_payloadSize);
    controller->setInstallPath(base.path());
    const QString realPath = base.filePath(QStringLiteral("Vendor/App/V9.9.9"));

    QList<int> percents;
    connect(controller.get(), &KdExtractZip::percentChanged, this, [&]() { percents.append(controller->percent()); });
    QSignalSpy finished(controller.get(), &KdExtractZip::sigSetupFinished);

    // Started after setInstallPath so that its messages stay out of the lines examined below.
    LogCapture log;
    // Returns as soon as the request is accepted; the extraction itself is announced for 1000 ms
    // later and needs the event loop. No loop runs between the two requests, so the second is sure
    // to meet the first still pending.
    QVERIFY(controller->begineExtract());
    QCOMPARE(log.lines().last(), QStringLiteral("bool KdExtractZipPrivate::execExtract()  start  slot_beginExtract after 1 000 ms"));
    // A second request while the first is pending starts nothing.
    QVERIFY(!controller->begineExtract());
    // The refused request must not reach the kill step, so the count stays at one for both calls.
    QCOMPARE(log.count(QStringLiteral("kill process  ") + quoted(m_appName)), 1);
    QVERIFY(log.lines().last().endsWith(QLatin1String("extraction already requested, nothing started")));

    // Turns the event loop until the signal comes. The 60 seconds are only a limit for slow
    // machines; the wait ends with the first signal.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), QVariantList({true, QString()}));
    QVERIFY(log.contains(QStringLiteral("void KdExtractZipPrivate::slot_beginExtract() false")));
    QCOMPARE(readBytes(realPath + QStringLiteral("/Windows/data.bin")), sampleData(150000, 3));
    QCOMPARE(readBytes(realPath + QStringLiteral("/uninstall.exe")), sampleData(5000, 5));

    // Percentages rise, each announced once, up to 100.
    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.last(), 100);
    // Strictly greater, not just equal or greater: a repeated value would mean percentChanged was
    // sent without a change.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents.at(i) > percents.at(i - 1));

    // The extraction object goes away some time after the finished signal, so its last message is
    // waited for before the state afterwards is checked.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("KdExtractItem::destroyed ")), 30000);
    // A controller serves one installation. Once it is done the size reads 0 although the archive
    // is still there, and a new request is refused without another kill or finished signal.
    QCOMPARE(controller->unzipFileSize(), qulonglong(0));
    QVERIFY(!controller->begineExtract());
    QCOMPARE(log.count(QStringLiteral("kill process  ") + quoted(m_appName)), 1);
    QCOMPARE(finished.count(), 1);
}

void TestKdExtractZip::failedExtraction_data()
{
    QTest::addColumn<bool>("missingArchive");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing archive") << true << "zip file open fail";
    // Update mode with a directory without any separator derives a relative
    // install directory: nothing is unpacked into the working directory.
    QTest::newRow("relative install directory") << false << "zip file or outpath is empty";
}

void TestKdExtractZip::failedExtraction()
{
    QFETCH(bool, missingArchive);
    QFETCH(QString, message);
    QTemporaryDir base;
    const QString cwd = QDir::currentPath();
    // The temporary folder becomes the working directory, so anything unpacked to a relative path
    // would land where the last check looks for it.
    QVERIFY(QDir::setCurrent(base.path()));
    auto controller = makeController(missingArchive ? base.filePath(QStringLiteral("gone.zip")) : QString());
    if (missingArchive) {
        controller->setInstallPath(base.path());
    } else {
        // Update mode drops the last part of the path, and Old has no other. What remains is a
        // relative target, which the extraction has to refuse.
        controller->setDefineInstallPath(true);
        controller->setInstallPath(QStringLiteral("Old"));
    }
    QSignalSpy finished(controller.get(), &KdExtractZip::sigSetupFinished);
    QVERIFY(controller->begineExtract());
    const bool arrived = finished.wait(60000);
    // Restored before the result is checked, since a failing check returns at once and would leave
    // later tests in a folder that has been deleted.
    QDir::setCurrent(cwd);
    QVERIFY(arrived);
    QCOMPARE(finished.first(), QVariantList({false, message}));
    // Neither failure may leave anything behind, not even an empty Vendor folder.
    QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Folders an earlier run left beside the version folder are known by their
// marks alone, whatever their names or the pids in them: a marked staging
// folder goes, a marked earlier copy of a version goes back into place when
// nothing took its name, and folders without a mark (the user's, however
// they are named) stay.
void TestKdExtractZip::staleWorkFolders()
{
    const auto unregister = qScopeGuard(removeOwnRegistration);
    QTemporaryDir base;
    const QString product = base.filePath(QStringLiteral("Vendor/App"));
    const QString mainProgram = QStringLiteral("/Windows/") + m_appName;
    // Makes a folder recognizable as the installer's own by writing a mark file into it, with its
    // kind and the version name it stood for.
    const auto markFolder = [&](const QString &name, KdInstallPath::WorkMark::Kind kind, const QString &original) {
        KdInstallPath::WorkMark mark;
        mark.kind = kind;
        mark.original = original;
        return writeBytes(product + QLatin1Char('/') + name + QLatin1Char('/') + KdInstallPath::workMarkName(),
                          mark.text());
    };
    using Kind = KdInstallPath::WorkMark::Kind;
    QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-staging-dead/half.bin"), "half"));
    QVERIFY(markFolder(QStringLiteral(".kdsetup-staging-dead"), Kind::Staging, QStringLiteral("V9.9.9")));
    // An earlier copy of V1.0 moved aside by a run that died before the new
    // copy took the name: it comes back whole (manifest and all).
    QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-replaced-dead") + mainProgram, "old"));
    // The manifest is written after the main program but before my-notes.txt, so the notes are not
    // listed in it. Writing it later would make the notes count as installed, and they would be
    // deleted with the old version.
    QVERIFY(KdManifest::write(product + QStringLiteral("/.kdsetup-replaced-dead")));
    QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-replaced-dead/my-notes.txt"), "the user's"));
    QVERIFY(markFolder(QStringLiteral(".kdsetup-replaced-dead"), Kind::Replaced, QStringLiteral("V1.0")));
    // The user's folders, named like work folders of older installers, or
    // like this one's without its mark.
    QVERIFY(writeBytes(product + QStringLiteral("/photos.partial-2024/beach.jpg"), "sand"));
    QVERIFY(writeBytes(product + QStringLiteral("/V1.1.replaced-1") + mainProgram, "looks installed"));
    QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-staging-unmarked/notes.txt"), "mine"));

    auto controller = makeController();
    controller->setInstallPath(base.path());
    QSignalSpy finished(controller.get(), &KdExtractZip::sigSetupFinished);
    LogCapture log;
    QVERIFY(controller->begineExtract());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), true);

    QStringList left = QDir(product).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // A plain sort compares character codes, so the dot comes before V and V before p on each
    // platform. The order given by entryList can depend on the locale.
    left.sort();
    // V1.0 came back first, then went as an older version of a normal
    // installation, all but the user's notes; the copy that holds the main
    // program under a name of older installers went too (it has no manifest).
    const QStringList expected{QStringLiteral(".kdsetup-staging-unmarked"), QStringLiteral("V1.0"),
                               QStringLiteral("V9.9.9"), QStringLiteral("photos.partial-2024")};
    QCOMPARE(left, expected);
    QCOMPARE(readBytes(product + QStringLiteral("/photos.partial-2024/beach.jpg")), QByteArray("sand"));
    QCOMPARE(readBytes(product + QStringLiteral("/.kdsetup-staging-unmarked/notes.txt")), QByteArray("mine"));
    const QString restored = QStringLiteral("restore replaced install dir  ")
            + quoted(nativePath(product + QStringLiteral("/.kdsetup-replaced-dead"))) + QStringLiteral("  to  ")
            + quoted(nativePath(product + QStringLiteral("/V1.0"))) + QStringLiteral(" true complete");
    // The positions of the two messages prove the sequence: V1.0 is first moved back into place
    // and only then removed as an older version. The opposite order would leave the restored copy
    // behind.
    const int restoredAt = log.lines().indexOf(restored);
    QVERIFY2(restoredAt >= 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(log.lines().indexOf(QStringLiteral("setup success , delete  ")
                                + quoted(nativePath(product + QStringLiteral("/V1.0"))) + QStringLiteral(" false"))
            > restoredAt);
    QVERIFY(log.lines().contains(QStringLiteral("keep  ")
                                 + quoted(nativePath(product + QStringLiteral("/V1.0/my-notes.txt")))
                                 + QStringLiteral("  it was not installed")));
    // Of the two marked folders only the staging one is reported as stale; the replaced copy is
    // reported by the restore message instead.
    QCOMPARE(log.countContaining(QStringLiteral("remove stale install dir ")), 1);
    // The program, the manifest and the mark are all gone from V1.0; only the file that was not
    // installed holds the folder in place.
    QCOMPARE(QDir(product + QStringLiteral("/V1.0")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("my-notes.txt")});
    QCOMPARE(readBytes(product + QStringLiteral("/V1.0/my-notes.txt")), QByteArray("the user's"));
    // Lists places the removal had to leave because of foreign files. The user's other folders are
    // not in it, as nothing was removed from them.
    QCOMPARE(controller->keptPlaces(), QStringList{nativePath(product + QStringLiteral("/V1.0"))});
}

void TestKdExtractZip::invokeApp_data()
{
    QTest::addColumn<bool>("launcherPresent");
    QTest::newRow("launcher present") << true;
    QTest::newRow("launcher missing") << false;
}

// No installation is run: setInstallPath is enough to fix the launcher's location, and the folder
// is built by hand. The bin folder exists in both rows, so only the launcher file makes the
// difference.
void TestKdExtractZip::invokeApp()
{
    QFETCH(bool, launcherPresent);
    QTemporaryDir base;
    auto controller = makeController();
    controller->setInstallPath(base.path());
    const QString realPath = base.filePath(QStringLiteral("Vendor/App/V9.9.9"));
    const QString launcher = realPath + QLatin1Char('/') + kLauncher;
    QVERIFY(QDir().mkpath(realPath + QStringLiteral("/bin")));
    if (launcherPresent) {
        QVERIFY(writeBytes(launcher, kLauncherScript));
        // On Unix a script can be started directly only when its execute bit is set.
        QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    const QString cwd = QDir::currentPath();
    LogCapture log;
    // Queued rather than called directly, because quitting has no effect before exec has started;
    // a direct call would leave the loop running until the safety timer.
    QTimer::singleShot(0, controller.get(), &KdExtractZip::invokeApp);
    QTimer safety;
    bool gaveUp = false;
    safety.setSingleShot(true);
    // The flag tells an end forced by the timer from one caused by invokeApp, as both leave the
    // loop through quit.
    connect(&safety, &QTimer::timeout, this, [&]() { gaveUp = true; QCoreApplication::quit(); });
    safety.start(60000);
    QCoreApplication::exec(); // invokeApp ends this loop
    safety.stop();
    // Read before the old directory is put back, and both happen before the first check that could
    // return early.
    const QString currentAfter = QDir::currentPath();
    QDir::setCurrent(cwd);
    QVERIFY(!gaveUp);

    // invokeApp changes the current directory of this process to the launcher's folder, and does
    // so even when the launcher does not exist.
    QCOMPARE(currentAfter, realPath + QStringLiteral("/bin"));
    // The start, how it went (route, why it fell back, why it failed), the end.
    const QStringList lines = log.lines();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.first(), QStringLiteral("invoke  %1 %2").arg(quoted(nativePath(launcher)),
                                                                launcherPresent ? "true" : "false"));
#ifdef Q_OS_UNIX
    // Root without an invoking user has nobody to hand the start to.
    if (qEnvironmentVariableIsEmpty("SUDO_UID") && qEnvironmentVariableIsEmpty("PKEXEC_UID")) {
        // An elevated process falls back to another way of starting; a normal user's process
        // starts the launcher directly.
        const QString route = isElevated() ? QStringLiteral("\"fallback\"") : QStringLiteral("\"direct\"");
        QCOMPARE(lines.at(1), QStringLiteral("invoke route ") + route);
    }
#endif
    QVERIFY2(lines.at(1).startsWith(QLatin1String("invoke route ")), qPrintable(lines.at(1)));
    // The application quits in both rows: a launcher that cannot be started must not keep the
    // installer open.
    QCOMPARE(lines.last(), quoted(QCoreApplication::applicationName()) + QStringLiteral("  quit"));
    // The launcher is a separate process and may still be working when the loop has ended. The
    // wait is for a size above 0 because the shell creates ran.txt empty before the command writes
    // to it.
    if (launcherPresent) {
        // The launcher ran in its own folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(realPath + QStringLiteral("/bin/ran.txt")).size() > 0, 30000);
        const QString ranIn = QFile::decodeName(readBytes(realPath + QStringLiteral("/bin/ran.txt")).trimmed());
        // Compared in canonical form, since the temporary folder may be reached through a symbolic
        // link while the script reports the resolved path.
        QCOMPARE(QFileInfo(ranIn).canonicalFilePath(), QFileInfo(realPath + QStringLiteral("/bin")).canonicalFilePath());
    }
}

void TestKdExtractZip::destructorRemovesUpdateXml_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("present"); // "file", "dir" or ""
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("remains");
    // The file is looked for beside the executable, which here is the test program, not in the
    // install folder.
    const QString p = quoted(nativePath(QCoreApplication::applicationDirPath() + QStringLiteral("/update.xml")));
    QTest::newRow("update mode, file present") << true << "file" << " remove  " + p + "  success" << false;
    QTest::newRow("update mode, file missing") << true << "" << p + "   not exists" << false;
    // A directory of that name makes the removal fail on purpose: a file removal does not delete a
    // directory, and this one also has content.
    QTest::newRow("update mode, cannot be removed") << true << "dir" << " remove  " + p + "  fail" << true;
    // The expected line is empty because nothing is logged about the file in normal mode; the test
    // does not compare it then.
    QTest::newRow("normal mode leaves it") << false << "file" << QString() << true;
}

void TestKdExtractZip::destructorRemovesUpdateXml()
{
    QFETCH(bool, update);
    QFETCH(QString, present);
    QFETCH(QString, lastLine);
    QFETCH(bool, remains);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/update.xml");
    // A file left over from elsewhere would falsify the rows that expect none, and the cleanup
    // below would delete it, so the test stops first.
    QVERIFY(!QFileInfo::exists(path));
    if (present == QLatin1String("file"))
        QVERIFY(writeBytes(path, "<update/>"));
    else if (present == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path + QStringLiteral("/held")));

    auto controller = makeController();
    controller->setDefineInstallPath(update);
    LogCapture log;
    // Runs the destructor while the capture is active, so its messages can be read afterwards.
    controller.reset();
    const bool existsAfter = QFileInfo::exists(path);
    // Clears up before any comparison can return. The first call handles the directory row and the
    // second the file rows; whichever does not apply does no harm.
    QDir(path).removeRecursively();
    QFile::remove(path);

    QCOMPARE(existsAfter, remains);
    const QStringList lines = log.lines();
    QCOMPARE(lines.first(), QStringLiteral("virtual KdExtractZip::~KdExtractZip()"));
    const QString ready = QStringLiteral("ready to remove  ") + quoted(nativePath(path));
    // The removal is announced exactly when update mode is on, and its outcome must be the very
    // next line.
    QCOMPARE(lines.contains(ready), update);
    if (update)
        QCOMPARE(lines.at(lines.indexOf(ready) + 1), lastLine);
}

// Creates a QCoreApplication without a GUI, which the timers, event loops and applicationDirPath
// used above depend on. The moc include has to follow because the class with Q_OBJECT is defined
// in a source file, not a header.
QTEST_GUILESS_MAIN(TestKdExtractZip)
#include "tst_kdextractzip.moc"
