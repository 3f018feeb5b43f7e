// kdconfigcheck, the build step that refuses an install configuration the
// installer would refuse: the real tool on real files, the same table of
// cases the run-time reader is tested with.

#include "kdtestconfigs.h"
#include "kdtestprocesses.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace KdTest;

class TestConfigCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void shippedConfigurationPasses();
    void usage();
};

void TestConfigCheck::verdict_data()
{
    ConfigRules::addRows(true);
}

// Exit status 0 and silence for a usable file; 1 and one line naming the
// file and the element otherwise.
void TestConfigCheck::verdict()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("installConfig.xml"));
    if (!xml.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(xml), qint64(xml.size()));
    }
    const ProcessRun run = runProcess({QStringLiteral(KD_CONFIGCHECK), path});
    const QString said = QString::fromUtf8(run.out + run.err);
    if (named.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(said));
        QCOMPARE(said, QString());
        return;
    }
    QVERIFY2(run.exitCode == 1, qPrintable(said));
    QVERIFY2(said.startsWith(QStringLiteral("INSTALLER_CONFIG: ") + path + QStringLiteral(": ")), qPrintable(said));
    QVERIFY2(said.contains(named), qPrintable(said));
    QCOMPARE(said.count(QLatin1Char('\n')), 1);
}

void TestConfigCheck::shippedConfigurationPasses()
{
    const ProcessRun run = runProcess({QStringLiteral(KD_CONFIGCHECK),
                                       QStringLiteral(KD_TEST_SOURCE_DIR "/resources/config/installConfig.xml")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
}

void TestConfigCheck::usage()
{
    const ProcessRun run = runProcess({QStringLiteral(KD_CONFIGCHECK)});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.startsWith("usage: kdconfigcheck"));
}

QTEST_GUILESS_MAIN(TestConfigCheck)
#include "tst_configcheck.moc"
