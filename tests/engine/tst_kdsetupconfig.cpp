/*
 * Runs three groups of checks against KdSetupConfig and the controller that uses it. The first
 * writes small XML documents to a temporary folder, constructs the configuration from them, and
 * compares both the getters and the captured log lines, since the log is what tells apart several
 * outcomes that all read as empty settings. The second asks checkUsable for its verdict on rows
 * supplied by ConfigRules. The third passes such rows through KdExtractZip and compares folder,
 * user and process state before and after, so its snapshots must be taken once the fixtures exist
 * and before the controller does.
 */
#include "kdtestarchives.h"
#include "kdtestconfigs.h"
#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestregistration.h"
#include "kdextractzip.h"
#include "kdsetupconfig.h"
#include "kdshortcut.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace KdTest;

using Settings = QMap<QString, QString>;
// QTest::addColumn and QFETCH store values through the meta-type system, so the map type must be
// declared before the data functions use it.
Q_DECLARE_METATYPE(Settings)

class TestKdSetupConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, then its namesake runs
    // once per row. Renaming one of a pair without the other breaks the link.
    void readsSettings_data();
    void readsSettings();
    void missingFileLogsThePathUsed();
    void defaultPathIsTheResourceBundle();
    void usabilityRules_data();
    void usabilityRules();
    void controllerRefusesUnusableConfiguration_data();
    void controllerRefusesUnusableConfiguration();

private:
    static Settings allSettings(const KdSetupConfig &config);
};

// Reads the getters into a map keyed by XML element name, so that one loop can check them all. A
// getter left out here is checked neither by readsSettings nor by the missing-file test.
Settings TestKdSetupConfig::allSettings(const KdSetupConfig &config)
{
    return Settings{
        {QStringLiteral("DisplayName"), config.DisplayName()},
        {QStringLiteral("DisplayVersion"), config.DisplayVersion()},
        {QStringLiteral("Publisher"), config.Publisher()},
        {QStringLiteral("URLInfoAbout"), config.URLInfoAbout()},
        {QStringLiteral("appLauncher"), config.appLauncher()},
        {QStringLiteral("appName"), config.appName()},
        {QStringLiteral("desktopLink"), config.desktopLink()},
        {QStringLiteral("installDir"), config.installDir()},
        {QStringLiteral("invokeRegedit"), config.invokeRegedit()},
        {QStringLiteral("regeditDir"), config.regeditDir()},
        {QStringLiteral("startDir"), config.startDir()},
        {QStringLiteral("startLink"), config.startLink()},
        {QStringLiteral("uninstall"), config.uninstall()},
    };
}

void TestKdSetupConfig::readsSettings_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<Settings>("expected"); // settings not named read empty

    // Expected whenever an execApp directly under config is found, even an empty one. Rows without
    // such an element expect no log line at all.
    const QStringList found{QStringLiteral("find m_nExecAppElement")};

    // The startDir bytes are the same on both sides, so the row checks that the file is decoded as
    // UTF-8. A hex escape swallows every hex digit that follows it; here each ends at a backslash,
    // a '<' or the closing quote. invokeRegedit is not in the document and so is expected empty.
    QTest::newRow("every setting, CRLF and tabs, UTF-8 names")
            << QByteArray("<config>\r\n\t<execApp>\r\n"
                          "\t\t<appName>Windows/lumenhall.exe</appName>\r\n"
                          "\t\t<appLauncher>Windows/launcher.exe</appLauncher>\r\n"
                          "\t\t<startDir>\xe7\xbb\xb4\xe5\xb0\x94\xe6\x91\xa9</startDir>\r\n"
                          "\t\t<startLink>Lumenhall</startLink>\r\n"
                          "\t\t<desktopLink>Lumenhall</desktopLink>\r\n"
                          "\t\t<regeditDir>Lumenhall</regeditDir>\r\n"
                          "\t\t<installDir>Velmo/Lumenhall</installDir>\r\n"
                          "\t\t<DisplayName>Lumenhall</DisplayName>\r\n"
                          "\t\t<uninstall>uninstall.exe</uninstall>\r\n"
                          "\t\t<DisplayVersion>V2.0.1</DisplayVersion>\r\n"
                          "\t\t<URLInfoAbout>https://velmo.example</URLInfoAbout>\r\n"
                          "\t\t<Publisher>velmo</Publisher>\r\n"
                          "\t</execApp>\r\n</config>\r\n")
            << found
            << Settings{{QStringLiteral("appName"), QStringLiteral("Windows/lumenhall.exe")},
                        {QStringLiteral("appLauncher"), QStringLiteral("Windows/launcher.exe")},
                        {QStringLiteral("startDir"), QString::fromUtf8("\xe7\xbb\xb4\xe5\xb0\x94\xe6\x91\xa9")},
                        {QStringLiteral("startLink"), QStringLiteral("Lumenhall")},
                        {QStringLiteral("desktopLink"), QStringLiteral("Lumenhall")},
                        {QStringLiteral("regeditDir"), QStringLiteral("Lumenhall")},
                        {QStringLiteral("installDir"), QStringLiteral("Velmo/Lumenhall")},
                        {QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")},
                        {QStringLiteral("uninstall"), QStringLiteral("uninstall.exe")},
                        {QStringLiteral("DisplayVersion"), QStringLiteral("V2.0.1")},
                        {QStringLiteral("URLInfoAbout"), QStringLiteral("https://velmo.example")},
                        {QStringLiteral("Publisher"), QStringLiteral("velmo")}};

    // The appName element is complete, but the missing execApp end tag makes the whole document
    // fail, so nothing read before the error may show up in a getter.
    QTest::newRow("not well-formed")
            << QByteArray("<config><execApp><appName>a</appName></config>")
            << QStringList{QStringLiteral("error::setContent fail")} << Settings();
    QTest::newRow("empty file")
            << QByteArray() << QStringList{QStringLiteral("error::setContent fail")} << Settings();
    QTest::newRow("root differs only in case")
            << QByteArray("<Config><execApp><appName>a</appName></execApp></Config>")
            << QStringList{QStringLiteral("error::xml root tag name not config")} << Settings();
    QTest::newRow("root with another name")
            << QByteArray("<execApp><appName>a</appName></execApp>")
            << QStringList{QStringLiteral("error::xml root tag name not config")} << Settings();
    QTest::newRow("no execApp")
            << QByteArray("<config><other><appName>a</appName></other></config>")
            << QStringList() << Settings();
    // Only a direct child of config counts; the search does not descend into group.
    QTest::newRow("execApp only deeper down")
            << QByteArray("<config><group><execApp><appName>a</appName></execApp></group></config>")
            << QStringList() << Settings();
    QTest::newRow("execApp name is case-sensitive")
            << QByteArray("<config><ExecApp><appName>a</appName></ExecApp></config>")
            << QStringList() << Settings();
    // The second execApp is not merged in: its uninstall value must not appear, although the first
    // block has none.
    QTest::newRow("first of two execApp wins")
            << QByteArray("<config><execApp><appName>first</appName></execApp>"
                          "<execApp><appName>second</appName><uninstall>u.exe</uninstall></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral("first")}};
    QTest::newRow("comments and other elements before execApp")
            << QByteArray("<config><!-- note -->text<other/><execApp><appName>a</appName></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral("a")}};
    QTest::newRow("first of two settings wins")
            << QByteArray("<config><execApp><appName>one</appName><appName>two</appName></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral("one")}};
    QTest::newRow("blanks kept")
            << QByteArray("<config><execApp><appName> a </appName></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral(" a ")}};
    // The text of all descendants is joined in document order: "Win" + "dows" + "/" + "app" +
    // ".exe" gives "Windows/app.exe".
    QTest::newRow("nested markup concatenated")
            << QByteArray("<config><execApp><appName>Win<b>dows</b>/<i>app</i>.exe</appName></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral("Windows/app.exe")}};
    QTest::newRow("setting names are case-sensitive, attributes ignored")
            << QByteArray("<config><execApp><AppName>x</AppName><uninstall file=\"y\">u.exe</uninstall></execApp></config>")
            << found << Settings{{QStringLiteral("uninstall"), QStringLiteral("u.exe")}};
    // Same empty settings as the "no execApp" row; only the log line differs.
    QTest::newRow("empty execApp")
            << QByteArray("<config><execApp/></config>") << found << Settings();
}

void TestKdSetupConfig::readsSettings()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, expectedLog);
    QFETCH(Settings, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("installConfig.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    // Closing flushes the buffered bytes, so the configuration below reads the complete document.
    file.close();

    // The capture must exist before the configuration, because the constructor already reads the
    // file and logs.
    LogCapture log;
    const KdSetupConfig config(path);
    QCOMPARE(log.lines(), expectedLog);

    const Settings actual = allSettings(config);
    // Looping over the actual values makes value() return an empty string for a setting the row
    // does not name, so a value leaking in from elsewhere fails too. In the "first of two execApp
    // wins" row, uninstall is compared with an empty string.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        QCOMPARE(it.value(), expected.value(it.key()));
}

void TestKdSetupConfig::missingFileLogsThePathUsed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.xml"));
    LogCapture log;
    const KdSetupConfig config(path);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("error:: open fail  ") + quoted(path)});
    for (const QString &value : allSettings(config))
        QVERIFY(value.isEmpty());
}

void TestKdSetupConfig::defaultPathIsTheResourceBundle()
{
    // This program carries no resource bundle: the product path is tried,
    // named in the log, and every getter reads empty.
    LogCapture log;
    const KdSetupConfig config;
    QCOMPARE(log.lines(), QStringList{QStringLiteral("error:: open fail  \":/config/installConfig.xml\"")});
    QVERIFY(config.appName().isEmpty());
}

namespace {

// Writes the configuration (none at all for empty xml); returns its path.
QString writeConfigFile(const QTemporaryDir &dir, const QByteArray &xml)
{
    // With empty xml the returned path names a file that was never created, whereas an empty
    // return value means that writing failed.
    const QString path = dir.filePath(QStringLiteral("installConfig.xml"));
    if (!xml.isEmpty() && !writeBytes(path, xml))
        return QString();
    return path;
}

// What an installation could touch besides its folder: the registry, the
// desktop and the menu, in a home of the test's own (on Windows the
// registration's names there).
QStringList userTrees(const ScratchHome &home)
{
    return home.snapshot() + home.registryDump();
}

} // namespace

void TestKdSetupConfig::usabilityRules_data()
{
    ConfigRules::addRows(true);
}

// The verdict, and a problem that names what is wrong.
void TestKdSetupConfig::usabilityRules()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const KdSetupConfig config(writeConfigFile(dir, xml));
    // The preset text proves that checkUsable clears the problem on success instead of leaving the
    // caller's string alone.
    QString problem = QStringLiteral("unchanged");
    QCOMPARE(config.checkUsable(&problem), named.isEmpty());
    if (named.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.contains(named), qPrintable(problem));
}

void TestKdSetupConfig::controllerRefusesUnusableConfiguration_data()
{
    // The test below expects a refusal for each row and has no branch for an empty named, unlike
    // usabilityRules.
    ConfigRules::addRows(false);
}

// Refused before anything happens: no process stopped, nothing written, the
// failure delivered queued with its class.
void TestKdSetupConfig::controllerRefusesUnusableConfiguration()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, named);
    // Declared before the process and the controller, so it is destroyed after them and the folder
    // is removed last.
    QTemporaryDir dir;
    // A random part of 12 hex digits keeps the process name from matching any other program on the
    // machine. It replaces the KdCfgApp placeholder in the row's XML, and the archive and the
    // running copy use it as well.
    const QString appName = QStringLiteral("KdCfg") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString config = writeConfigFile(dir, QByteArray(xml).replace("KdCfgApp", appName.toUtf8()));
    QVERIFY(!config.isEmpty());
    const QString zip = dir.filePath(QStringLiteral("payload.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("Windows/")),
                           ZipEntry::file(QStringLiteral("Windows/") + appName + QStringLiteral(".exe"), "app")}));

    // A running copy of the application where an earlier version lies.
    const QString base = dir.filePath(QStringLiteral("base"));
    const QString running = base + QStringLiteral("/Velmo/Lumenhall/V1.0/Windows/") + appName + QStringLiteral(".exe");
    QProcess sleeper;
    QVERIFY(startSleepingCopy(sleeper, running, 300));

    QString menu;
    // Keeps the current value unless the key is startDir, so menu ends as the startDir value of
    // the usable settings, or empty if there is none.
    for (const auto &setting : ConfigRules::usableSettings())
        menu = setting.first == QLatin1String("startDir") ? setting.second : menu;
    const ScratchHome home({QStringLiteral("Lumenhall") + KdShortcut::suffix(), menu},
                           {QStringLiteral("U\\Lumenhall"), QStringLiteral("U\\kdLive")});
    QVERIFY(home.isValid());
    // Taken after the running copy was put in place, so that copy belongs to the expected state.
    const QStringList baseBefore = listTree(base);
    const QStringList userBefore = userTrees(home);
    KdExtractZip controller(zip, config);
    controller.setInstallPath(base);
    // The spy has to be connected before the start, or an early signal would go unrecorded.
    QSignalSpy finished(&controller, &KdExtractZip::sigSetupFinished);
    LogCapture log;
    // Returns true even though the configuration will be refused: the refusal arrives through the
    // signal, not the return value.
    QVERIFY(controller.begineExtract());
    QCOMPARE(finished.count(), 0);  // queued: the page flow shows the progress page first
    // Runs the event loop, which delivers the queued signal, for at most 5000 ms.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), QVariantList({false, QStringLiteral("configuration unusable")}));
    QCOMPARE(controller.failureReason(), KdFailure::Reason::UnusableConfiguration);
    QVERIFY2(log.countContaining(QStringLiteral("configuration unusable, nothing installed: ")) == 1,
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(log.countContaining(named) >= 1);
    // After the failed run, the same controller does not start again.
    QVERIFY(!controller.begineExtract());

    // False can mean a timeout or a process that had already ended, so the state check that
    // follows is what shows the copy survived. Waiting also lets QProcess notice an exit.
    QVERIFY(!sleeper.waitForFinished(300));
    QCOMPARE(sleeper.state(), QProcess::Running);
    sleeper.kill();
    sleeper.waitForFinished();
    QCOMPARE(listTree(base), baseBefore);
    QCOMPARE(userTrees(home), userBefore);
}

// Provides a QCoreApplication, enough for queued signals without needing a display. The moc
// include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKdSetupConfig)
#include "tst_kdsetupconfig.moc"
