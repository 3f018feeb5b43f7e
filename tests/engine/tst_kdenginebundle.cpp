/*
 * Builds a KdExtractZip controller without any arguments and checks what it has loaded and what
 * its installation leaves behind. The first test compares settings, licence text and payload size
 * with values read straight from the resources. The second runs a whole installation into a
 * temporary directory, waits for its finished signal and compares the bytes on disk with the size
 * announced beforehand. The two tests share no controller, so neither depends on the other having
 * run.
 */
#include "kdtestenginehelper.h"
#include "kdtestlog.h"
#include "kdtestregistration.h"
#include "kdtestsandbox.h"
#include "kdextractzip.h"
#include "kdsetupconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>

using namespace KdTest;

// The controller as the product builds it: payload, configuration and
// licence from the resource bundle.
class TestKdEngineBundle : public QObject
{
    Q_OBJECT

private slots:
    void readsTheBundle();
    void installsTheBundledPayload();

private:
#ifdef Q_OS_LINUX
    // Run as root, the registration writes the machine's menu and icon folders.
    SystemFolders m_systemFolders;
#endif
};

void TestKdEngineBundle::readsTheBundle()
{
    // The capture has to exist before the controller, because the lines checked below are logged
    // while the controller is being constructed.
    LogCapture log;
    KdExtractZip controller;
    QVERIFY(log.contains(QStringLiteral("find m_nExecAppElement")));
    QCOMPARE(log.countContaining(QStringLiteral(" default Suffix  ") + quoted(nativePath(QStringLiteral("Velmo/Lumenhall/V2.0.1")))), 1);

    const KdSetupConfig *config = controller.setupConfig();
    QCOMPARE(config->DisplayVersion(), QStringLiteral("V2.0.1"));
    QCOMPARE(config->uninstall(), QStringLiteral("uninstall.exe"));
    QVERIFY(config->invokeRegedit().isEmpty());

    QFile licence(QStringLiteral(":/lisence/lisence.txt"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    QVERIFY(!controller.proText().isEmpty());
    QCOMPARE(controller.proText(), QString::fromUtf8(licence.readAll()));

    // The size the welcome page shows: every entry's uncompressed size.
    QuaZip zip(QStringLiteral(":/package.zip"));
    QVERIFY(zip.open(QuaZip::mdUnzip));
    qulonglong total = 0;
    QuaZipFileInfo64 info;
    // goToNextFile() returns false behind the last entry, which ends the loop; directory entries
    // add 0 to the sum.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QVERIFY(zip.getCurrentFileInfo(&info));
        total += info.uncompressedSize;
    }
    QVERIFY(total > 0);
    QCOMPARE(controller.unzipFileSize(), total);
}

void TestKdEngineBundle::installsTheBundledPayload()
{
#ifdef Q_OS_LINUX
    QVERIFY(m_systemFolders.isValid());
#endif
    QTemporaryDir base;
    KdExtractZip controller;
    // The installation registers itself under the bundle's names; on Windows
    // in the system's registry and the user's folders.
    const KdSetupConfig &config = *controller.setupConfig();
    // Set up before the extraction starts, so a QVERIFY that returns early still removes the
    // registration. The lambda holds a reference into the controller, which is declared earlier
    // and therefore outlives the guard.
    const auto unregister = qScopeGuard([&config] {
        removeRegistration(config.regeditDir(), config.desktopLink(), config.startDir(), config.startLink(),
                           config.invokeRegedit());
    });
    const qulonglong total = controller.unzipFileSize();
    controller.setInstallPath(base.path());
    // Attached before begineExtract(), so that the signal cannot be missed.
    QSignalSpy finished(&controller, &KdExtractZip::sigSetupFinished);
    QVERIFY(controller.begineExtract());
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first(), QVariantList({true, QString()}));
    QCOMPARE(controller.percent(), 100);

    const QString realPath = base.filePath(QStringLiteral("Velmo/Lumenhall/V2.0.1"));
    QVERIFY(QFileInfo(realPath + QStringLiteral("/uninstall.exe")).isFile());
    QVERIFY(QFileInfo(realPath + QLatin1Char('/') + controller.setupConfig()->appLauncher()).isExecutable());
    // Everything unpacked, plus the installation's manifest.
    QVERIFY(QFileInfo(realPath + QStringLiteral("/install.manifest")).isFile());
    qulonglong unpacked = 0;
    // Without QDir::Hidden, dot files would be left out and the sum would fall short of the total.
    QDirIterator it(realPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.filePath() != realPath + QStringLiteral("/install.manifest"))
            unpacked += qulonglong(it.fileInfo().size());
    }
    QCOMPARE(unpacked, total);
}

QTEST_GUILESS_MAIN(TestKdEngineBundle)
#include "tst_kdenginebundle.moc"
