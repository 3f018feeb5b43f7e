#include "enginetestsupport.h"
#include "kdsetupconfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Settings = QMap<QString, QString>;
Q_DECLARE_METATYPE(Settings)

class TestKdSetupConfig : public QObject
{
    Q_OBJECT

private slots:
    void readsSettings_data();
    void readsSettings();
    void missingFileLogsThePathUsed();
    void defaultPathIsTheResourceBundle();

private:
    static Settings allSettings(const KdSetupConfig &config);
};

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

    const QStringList found{QStringLiteral("find m_nExecAppElement")};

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
    QTest::newRow("execApp only deeper down")
            << QByteArray("<config><group><execApp><appName>a</appName></execApp></group></config>")
            << QStringList() << Settings();
    QTest::newRow("execApp name is case-sensitive")
            << QByteArray("<config><ExecApp><appName>a</appName></ExecApp></config>")
            << QStringList() << Settings();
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
    QTest::newRow("nested markup concatenated")
            << QByteArray("<config><execApp><appName>Win<b>dows</b>/<i>app</i>.exe</appName></execApp></config>")
            << found << Settings{{QStringLiteral("appName"), QStringLiteral("Windows/app.exe")}};
    QTest::newRow("setting names are case-sensitive, attributes ignored")
            << QByteArray("<config><execApp><AppName>x</AppName><uninstall file=\"y\">u.exe</uninstall></execApp></config>")
            << found << Settings{{QStringLiteral("uninstall"), QStringLiteral("u.exe")}};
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
    file.close();

    LogCapture log;
    const KdSetupConfig config(path);
    QCOMPARE(log.lines(), expectedLog);

    const Settings actual = allSettings(config);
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

QTEST_GUILESS_MAIN(TestKdSetupConfig)
#include "tst_kdsetupconfig.moc"
