// An installation as one transaction, through the real installer binary in
// update mode: from pre-existing states that used to lose data, each run must
// either install and register the new version or leave everything as it was,
// and never touch anything outside the product folder.
#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdtestinstaller.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestsandbox.h"

#include "kdinstallpath.h"
#include "kdmanifest.h"
#include "kdregistry.h"
#include "kdrunlock.h"
#include "kdsetupconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace KdTest;

namespace {

const QString kUninstallRoot =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const QString kFinished = QStringLiteral("emit sigSetupFinished");

// Path below the sandbox -> what is there: "d" a folder, "l:<target>" a
// link, "f:<mode>:<sha1>" a file. Links are never followed.
using Snapshot = QMap<QString, QString>;

Snapshot snapshot(const QString &root)
{
    Snapshot entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            entries.insert(relative, QStringLiteral("l:") + QFile::symLinkTarget(info.filePath()));
        } else if (info.isDir()) {
            entries.insert(relative, QStringLiteral("d"));
        } else {
            QFile file(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha1);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            entries.insert(relative, QStringLiteral("f:%1:").arg(int(info.permissions()), 0, 16)
                                         + QString::fromLatin1(hash.result().toHex()));
        }
    }
    return entries;
}

// The entries below none of the given prefixes (relative to the sandbox).
Snapshot outside(const Snapshot &all, const QStringList &prefixes)
{
    Snapshot kept;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        bool inside = false;
        for (const QString &prefix : prefixes)
            inside = inside || it.key() == prefix || it.key().startsWith(prefix + QLatin1Char('/'));
        if (!inside)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QString differences(const Snapshot &before, const Snapshot &after)
{
    QStringList lines;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            lines << QStringLiteral("gone: ") + it.key();
        else if (after.value(it.key()) != it.value())
            lines << QStringLiteral("changed: ") + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            lines << QStringLiteral("new: ") + it.key();
    }
    return lines.join(QLatin1Char('\n'));
}

// A pid no process has now: one that has just ended.
qint64 deadPid()
{
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    child.waitForStarted();
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

// Fills the file system holding `folder` until a write fails.
bool fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

} // namespace

class TestTransaction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateFromState_data();
    void updateFromState();
    void secondInstallerWaitsThenFails();
    void killedRunThenNextRun_data();
    void killedRunThenNextRun();
    void killedAtStepThenNextRun_data();
    void killedAtStepThenNextRun();
    void diskFullAtCommit_data();
    void diskFullAtCommit();
    void productFolderSwappedForLink();

private:
    struct Outcome
    {
        bool quitByItself = false;  // a success ends the installer; a failure waits on its page
        int exitCode = -1;
        QStringList log;
    };

    QString productDir(const QString &base) const { return base + QLatin1Char('/') + m_config->installDir(); }
    QString uninstallKey() const { return kUninstallRoot + m_config->regeditDir(); }
    // An installed and registered V2.0.0 below the sandbox's base, with a
    // desktop entry and a menu entry of its own.
    QString makeRegisteredOldVersion(const Sandbox &box) const;
    void startInstaller(QProcess &installer, const Sandbox &box, const QString &program,
                        const QStringList &args, const QProcessEnvironment &env) const;
    // Waits for the run's outcome; lines before logStart are earlier runs'.
    Outcome finish(QProcess &installer, const Sandbox &box, int logStart = 0) const;
    // Runs the installer on `folder` to its end (or its kill).
    Outcome run(const Sandbox &box, const QString &folder, const QProcessEnvironment &env) const;
    // The product's registered folder, from the uninstall entry.
    QString registeredFolder(const Sandbox &box) const;
    // Every file below the product folder whose contents are `bytes`.
    QStringList filesHolding(const QString &product, const QByteArray &bytes) const;
    void verifyInstalled(const QString &versionDir) const;

    KdSetupConfig *m_config = nullptr;
    QMap<QString, QByteArray> m_payload;
};

void TestTransaction::initTestCase()
{
    QVERIFY2(QFile::exists(installerPath()), qPrintable(installerPath()));
    m_config = new KdSetupConfig(installerConfigPath(), this);
    QVERIFY(!m_config->installDir().isEmpty());
    QCOMPARE(m_config->DisplayVersion(), QStringLiteral("V2.0.1"));
    m_payload = zipFiles(payloadZipPath());
    QVERIFY(m_payload.contains(m_config->appName()));
}

QString TestTransaction::makeRegisteredOldVersion(const Sandbox &box) const
{
    const QString old = productDir(box.base()) + QStringLiteral("/V2.0.0");
    writeBytes(old + QLatin1Char('/') + m_config->appName(), "old main program\n");
    writeBytes(old + QStringLiteral("/notes.txt"), "the user's notes in the old version\n");
    writeBytes(box.home() + QStringLiteral("/Desktop/Lumenhall.desktop"), "[Desktop Entry]\nName=old\n");
    writeBytes(box.dataHome() + QStringLiteral("/applications/") + m_config->startDir()
                  + QStringLiteral("/Lumenhall.desktop"), "[Desktop Entry]\nName=old menu\n");
    box.enterProcess();
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("desktopLink"), QStringLiteral("Lumenhall.desktop")},
        {QStringLiteral("startDir"), m_config->startDir()},
        {QStringLiteral("startLink"), QStringLiteral("Lumenhall.desktop")},
        {QStringLiteral("DisplayVersion"), QStringLiteral("V2.0.0")},
        {QStringLiteral("InstallString"), old + QLatin1Char('/')},
    };
    for (const auto &value : values)
        KdRegistry::setValue(uninstallKey(), value.first, value.second);
    return old;
}

void TestTransaction::startInstaller(QProcess &installer, const Sandbox &box, const QString &program,
                                     const QStringList &args, const QProcessEnvironment &env) const
{
    Q_UNUSED(box)
    installer.setProcessEnvironment(env);
    installer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    installer.setStandardOutputFile(QProcess::nullDevice());
    installer.start(program, args);
    installer.waitForStarted();
}

TestTransaction::Outcome TestTransaction::finish(QProcess &installer, const Sandbox &box, int logStart) const
{
    Outcome outcome;
    for (int waited = 0; waited < 120000 && installer.state() != QProcess::NotRunning; waited += 50) {
        if (indexOfLine(box.logLines().mid(logStart), kFinished) >= 0)
            break;
        installer.waitForFinished(50);
    }
    // A success quits right after the signal; a failure stays on its page.
    installer.waitForFinished(3000);
    outcome.quitByItself = installer.state() == QProcess::NotRunning;
    if (!outcome.quitByItself) {
        installer.kill();
        installer.waitForFinished();
    } else {
        outcome.exitCode = installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
    }
    outcome.log = box.logLines();
    return outcome;
}

TestTransaction::Outcome TestTransaction::run(const Sandbox &box, const QString &folder,
                                              const QProcessEnvironment &env) const
{
    const int logStart = box.logLines().size();
    QProcess installer;
    startInstaller(installer, box, installerPath(), {folder}, env);
    Outcome outcome;
    if (env.contains(QStringLiteral("KD_TEST_KILL_AT")) && installer.waitForFinished(120000)) {
        outcome.quitByItself = true;
        outcome.exitCode = installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
        outcome.log = box.logLines();
        return outcome;
    }
    return finish(installer, box, logStart);
}

QString TestTransaction::registeredFolder(const Sandbox &box) const
{
    box.enterProcess();
    QString folder = KdRegistry::value(uninstallKey(), QStringLiteral("InstallString")).toString();
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QStringList TestTransaction::filesHolding(const QString &product, const QByteArray &bytes) const
{
    QStringList found;
    const QMap<QString, QByteArray> files = treeFiles(product);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.value() == bytes)
            found.append(it.key());
    }
    return found;
}

void TestTransaction::verifyInstalled(const QString &versionDir) const
{
    const QMap<QString, QByteArray> installed = treeFiles(versionDir);
    QStringList expectedNames = m_payload.keys();
    expectedNames << KdManifest::fileName();
    expectedNames.sort();
    QCOMPARE(installed.keys(), expectedNames);
    for (auto it = m_payload.cbegin(); it != m_payload.cend(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key()));
    QStringList listed;
    QString error;
    QVERIFY2(KdManifest::read(versionDir + QLatin1Char('/') + KdManifest::fileName(), &listed, &error),
             qPrintable(error));
    QStringList onDisk;
    QVERIFY(KdManifest::listTree(versionDir, &onDisk, &error));
    QCOMPARE(listed, onDisk);
}

void TestTransaction::updateFromState_data()
{
    // setup: how the state differs from "V2.0.0 installed and registered".
    // argument: the command-line folder, below the sandbox ($B: the base's
    // product folder). installedAt: where V2.0.1 must be afterwards (empty:
    // nowhere, the run failed and changed nothing). oldKept: V2.0.0 stays.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("installedAt");
    QTest::addColumn<bool>("oldKept");
    QTest::addColumn<QString>("logged");

    const QString product = QStringLiteral("base/Velmo/Lumenhall");
    QTest::newRow("earlier version") << "" << "$B/V2.0.0" << product + "/V2.0.1" << false << "install dir in place ";
    QTest::newRow("earlier version, two trailing separators")
        << "" << "$B/V2.0.0//" << product + "/V2.0.1" << false << "install dir in place ";
    // A folder of documents: the new version goes beside it, the folder stays.
    QTest::newRow("arbitrary folder") << "documents" << "docs/Reports" << "Velmo/Lumenhall/V2.0.1" << true
                                      << "it is no earlier installation of this product";
    // The folder given holds the home folder (the user's HOME is alice/home).
    QTest::newRow("folder holding the home folder") << "home" << "users/alice" << "Velmo/Lumenhall/V2.0.1" << true
                                 << "it is the root or holds the home folder";
    QTest::newRow("new version folder a link to the old one")
        << "V2.0.1->V2.0.0" << "$B/V2.0.0" << "" << true << "goes through the link";
    QTest::newRow("new version folder a link outside")
        << "V2.0.1->outside" << "$B/V2.0.0" << "" << true << "goes through the link";
    QTest::newRow("current link to the new version, trailing separator")
        << "cur->V2.0.1" << "$B/cur/" << product + "/V2.0.1" << true << "it is a link";
    QTest::newRow("product folder reached through an alias")
        << "alias->product" << "alias/Velmo/Lumenhall/V2.0.0" << "" << true << "goes through the link";
    QTest::newRow("alias of the product folder, trailing separator")
        << "productlink->product" << "links/productlink/" << "Velmo/Lumenhall/V2.0.1" << true << "it is a link";
    QTest::newRow("same version already installed")
        << "V2.0.1 installed" << "$B/V2.0.1" << product + "/V2.0.1" << true << "earlier install dir moved aside ";
    QTest::newRow("stale partial and replaced folders")
        << "stale" << "$B/V2.0.0" << product + "/V2.0.1" << false << "remove stale install dir ";
    QTest::newRow("registry not writable by the installer")
        << "registry read-only" << "$B/V2.0.0" << "" << true << "register fail, remove new install dir ";
    QTest::newRow("registry lock path a folder")
        << "registry lock folder" << "$B/V2.0.0" << "" << true << "register fail, remove new install dir ";
    QTest::newRow("configuration folder full")
        << "config full" << "$B/V2.0.0" << "" << true << "register fail, remove new install dir ";
}

void TestTransaction::updateFromState()
{
    QFETCH(QString, setup);
    QFETCH(QString, argument);
    QFETCH(QString, installedAt);
    QFETCH(bool, oldKept);
    QFETCH(QString, logged);

    Sandbox box;
    QVERIFY(box.isValid());
    const QString root = box.path();
    const QString product = productDir(box.base());
    const QString old = makeRegisteredOldVersion(box);
    QProcessEnvironment env = box.environment();
    QString program = installerPath();
    argument.replace(QLatin1String("$B"), product.mid(root.size() + 1));
    QStringList args{root + QLatin1Char('/') + argument};
    TmpfsMount tmpfs;

    if (setup == QLatin1String("documents")) {
        QVERIFY(writeBytes(root + QStringLiteral("/docs/Reports/q3.txt"), "quarterly report\n"));
        QVERIFY(writeBytes(root + QStringLiteral("/docs/Reports/Lumenhall.exe"), "not the product\n"));
    } else if (setup == QLatin1String("home")) {
        QVERIFY(writeBytes(root + QStringLiteral("/users/alice/letter.txt"), "dear bob\n"));
        QVERIFY(writeBytes(root + QStringLiteral("/users/alice/home/.profile"), "# alice\n"));
        // Her account's home lies inside the folder: removing it would take the home too.
        QVERIFY(writeBytes(root + QStringLiteral("/users/alice/") + m_config->appName(), "looks installed\n"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/users/alice/home"));
    } else if (setup == QLatin1String("V2.0.1->V2.0.0")) {
        QVERIFY(QFile::link(QStringLiteral("V2.0.0"), product + QStringLiteral("/V2.0.1")));
    } else if (setup == QLatin1String("V2.0.1->outside")) {
        QVERIFY(writeBytes(root + QStringLiteral("/outside/keep.txt"), "someone else's\n"));
        QVERIFY(QFile::link(root + QStringLiteral("/outside"), product + QStringLiteral("/V2.0.1")));
    } else if (setup == QLatin1String("cur->V2.0.1")) {
        QVERIFY(QFile::link(QStringLiteral("V2.0.1"), product + QStringLiteral("/cur")));
    } else if (setup == QLatin1String("alias->product")) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/alias/Velmo")));
        QVERIFY(QFile::link(product, root + QStringLiteral("/alias/Velmo/Lumenhall")));
    } else if (setup == QLatin1String("productlink->product")) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/links")));
        QVERIFY(QFile::link(product, root + QStringLiteral("/links/productlink")));
    } else if (setup == QLatin1String("V2.0.1 installed")) {
        QVERIFY(writeBytes(product + QStringLiteral("/V2.0.1/") + m_config->appName(), "damaged copy\n"));
        QVERIFY(writeBytes(product + QStringLiteral("/V2.0.1/stray.txt"), "left from the damaged copy\n"));
    } else if (setup == QLatin1String("stale")) {
        // Work folders of a run that died (known by their marks), and a
        // user's folders named like the work folders of older installers.
        const auto mark = [&](const QString &name, KdInstallPath::WorkMark::Kind kind) {
            KdInstallPath::WorkMark workMark;
            workMark.kind = kind;
            workMark.original = QStringLiteral("V2.0.1");
            return writeBytes(product + QLatin1Char('/') + name + QLatin1Char('/') + KdInstallPath::workMarkName(),
                              workMark.text());
        };
        QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-staging-dead/Windows/half.dll"), "half"));
        QVERIFY(mark(QStringLiteral(".kdsetup-staging-dead"), KdInstallPath::WorkMark::Kind::Staging));
        QVERIFY(writeBytes(product + QStringLiteral("/.kdsetup-replaced-dead/") + m_config->appName(), "x"));
        QVERIFY(mark(QStringLiteral(".kdsetup-replaced-dead"), KdInstallPath::WorkMark::Kind::Replaced));
        const qint64 pid = deadPid();
        QVERIFY(writeBytes(product + QStringLiteral("/photos.partial-%1/beach.jpg").arg(pid), "sand"));
        QVERIFY(writeBytes(product + QStringLiteral("/V2.0.1.replaced-%1/letter.txt").arg(pid), "dear"));
    } else if (setup == QLatin1String("registry read-only")) {
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv to drop privileges");
        // Everything is nobody's but the registry, which stays root's.
        QVERIFY(box.handHomeToNobody());
        QVERIFY(giveTreeToNobody(box.base()));
        QVERIFY(giveTreeToRoot(box.configHome() + QStringLiteral("/installer-registry")));
        QVERIFY(::chmod(QFile::encodeName(box.configHome()).constData(), 0755) == 0);
        args = asNobody(QStringList{program} + args);
        program = args.takeFirst();
    } else if (setup == QLatin1String("registry lock folder")) {
        QVERIFY(QDir().mkpath(KdRegistry::hiveFilePath(uninstallKey()) + QStringLiteral(".lock")));
    } else if (setup == QLatin1String("config full")) {
        if (!isElevated() || QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
            QSKIP("needs root to mount a tmpfs");
        // The configuration folder (registry) on a small file system of its
        // own, full; the old registration is written into it first.
        QVERIFY(tmpfs.mount(box.configHome(), QStringLiteral("size=256k")));
        makeRegisteredOldVersion(box);
        QVERIFY(fillUp(box.configHome()));
    }

    box.enterProcess();
    const QString keyBefore = KdRegistry::value(uninstallKey(), QStringLiteral("InstallString")).toString();
    QCOMPARE(keyBefore, old + QLatin1Char('/'));
    const QString logs = QStringLiteral("home/.local/share/kdsetup");
    const Snapshot before = snapshot(root);

    QProcess installer;
    startInstaller(installer, box, program, args, env);
    const Outcome outcome = finish(installer, box);
    const QString context = outcome.log.join(QLatin1Char('\n'));
    QVERIFY2(indexOfLine(outcome.log, logged) >= 0, qPrintable(context));
    const Snapshot after = snapshot(root);

    box.enterProcess();
    const QString keyAfter = KdRegistry::value(uninstallKey(), QStringLiteral("InstallString")).toString();
    if (installedAt.isEmpty()) {
        // Failed, and nothing but the log changed.
        QVERIFY2(!outcome.quitByItself, qPrintable(context));
        QVERIFY(indexOfLine(outcome.log, QStringLiteral("invoke ")) < 0);
        QCOMPARE(keyAfter, keyBefore);
        const QStringList untouched{logs, QStringLiteral("home/.cache")};
        const QString changed = differences(outside(before, untouched), outside(after, untouched));
        QVERIFY2(changed.isEmpty(), qPrintable(changed + QLatin1Char('\n') + context));
        return;
    }

    // Installed, registered, started; the installer quit with 0.
    QVERIFY2(outcome.quitByItself, qPrintable(context));
    QCOMPARE(outcome.exitCode, 0);
    const QString versionDir = root + QLatin1Char('/') + installedAt;
    verifyInstalled(versionDir);
    QCOMPARE(keyAfter, versionDir + QLatin1Char('/'));
    QCOMPARE(QFileInfo::exists(old), oldKept);
    QVERIFY(indexOfLine(outcome.log, QStringLiteral("invoke ")) >= 0);

    // Outside the product folder only the registration changed; inside it,
    // only the new version and the replaced old one. The launcher writes its
    // trace and the desktop and menu entries are the new ones.
    const QString productOfNew = QFileInfo(installedAt).path();
    QStringList changedPlaces{logs, productOfNew, QStringLiteral("home/.config/installer-registry"),
                              QStringLiteral("home/Desktop"), QStringLiteral("home/.local/share/applications"),
                              QStringLiteral("home/.local/share/icons"),
                              QStringLiteral("home/.local/share/Lumenhall"), QStringLiteral("home/.cache"),
                              QStringLiteral("users/alice/home/Desktop")};
    Snapshot afterOutside = outside(after, changedPlaces);
    // The folders that lead to a new product folder may be new, empty of
    // anything else.
    for (QString folder = QFileInfo(productOfNew).path(); folder != QLatin1String(".");
         folder = QFileInfo(folder).path()) {
        if (!before.contains(folder) && afterOutside.value(folder) == QLatin1String("d"))
            afterOutside.remove(folder);
    }
    const QString changed = differences(outside(before, changedPlaces), afterOutside);
    QVERIFY2(changed.isEmpty(), qPrintable(changed + QLatin1Char('\n') + context));
    const QString inProduct = differences(outside(before, {logs}), outside(after, {logs}));
    for (const QString &line : inProduct.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = line.section(QStringLiteral(": "), 1);
        if (!path.startsWith(productOfNew + QLatin1Char('/')))
            continue;
        const QString name = path.mid(productOfNew.size() + 1).section(QLatin1Char('/'), 0, 0);
        const bool expected = name == QLatin1String("V2.0.1") || (!oldKept && name == QLatin1String("V2.0.0"))
            || name.startsWith(QLatin1String(".kdsetup-"));
        QVERIFY2(expected, qPrintable(line));
    }
    // No work folder is left behind.
    const QStringList leftovers = QDir(root + QLatin1Char('/') + productOfNew)
            .entryList({QStringLiteral(".kdsetup-*")}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(leftovers, QStringList());
}

void TestTransaction::secondInstallerWaitsThenFails()
{
    Sandbox box;
    const QString old = makeRegisteredOldVersion(box);
    const QMap<QString, QByteArray> oldFiles = treeFiles(old);

    // The first installer is held still once it owns the lock.
    QProcess first;
    startInstaller(first, box, installerPath(), {old}, box.environment());
    for (int waited = 0; waited < 60000 && indexOfLine(box.logLines(), QStringLiteral("install lock held ")) < 0;
         waited += 20)
        first.waitForFinished(20);
    QVERIFY2(indexOfLine(box.logLines(), QStringLiteral("install lock held ")) >= 0,
             qPrintable(box.logLines().join(QLatin1Char('\n'))));
    QVERIFY(::kill(pid_t(first.processId()), SIGSTOP) == 0);
    const QStringList firstLog = box.logLines();

    // The second one, on the same product, waits a few seconds and gives up
    // without killing, unpacking or removing anything.
    const QString second = box.path() + QStringLiteral("/second");
    QDir().mkpath(second);
    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), second);
    QProcess other;
    startInstaller(other, box, installerPath(), {old}, env);
    QStringList secondLog;
    const auto readSecondLog = [&]() {
        secondLog.clear();
        QDir logs(second + QStringLiteral("/kdsetup/logs"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                secondLog << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return indexOfLine(secondLog, kFinished) >= 0;
    };
    for (int waited = 0; waited < 60000 && !readSecondLog(); waited += 50)
        other.waitForFinished(50);
    const QString context = secondLog.join(QLatin1Char('\n'));
    QVERIFY2(indexOfLine(secondLog, kFinished) >= 0, qPrintable(context));
    QVERIFY(indexOfLine(secondLog, QStringLiteral("another installation of this product is running, waiting")) >= 0);
    QVERIFY(indexOfLine(secondLog, QStringLiteral("another installation of this product is still running, nothing changed")) >= 0);
    QVERIFY(indexOfLine(secondLog, QStringLiteral("slotFinished(bool, const QString&) false \"another installation is running\"")) >= 0);
    QCOMPARE(indexOfLine(secondLog, QStringLiteral("kill process")), -1);
    QCOMPARE(indexOfLine(secondLog, QStringLiteral("unpack into ")), -1);
    other.waitForFinished(1000);
    QCOMPARE(other.state(), QProcess::Running);  // on its result page
    other.kill();
    other.waitForFinished();
    QCOMPARE(treeFiles(old), oldFiles);
    QCOMPARE(box.logLines(), firstLog);

    // Let go, the first one completes the update.
    QVERIFY(::kill(pid_t(first.processId()), SIGCONT) == 0);
    QVERIFY(first.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    verifyInstalled(productDir(box.base()) + QStringLiteral("/V2.0.1"));
    QVERIFY(!QFileInfo::exists(old));
}

void TestTransaction::killedRunThenNextRun_data()
{
    QTest::addColumn<QString>("how");
    // The kernel ends the run at its first write past a size limit: always
    // in the middle of the unpacking.
    QTest::newRow("killed by a file-size limit") << "fsize";
    // Killed from outside as soon as the log says where it unpacks.
    QTest::newRow("killed once unpacking started") << "sigkill";
}

void TestTransaction::killedRunThenNextRun()
{
    QFETCH(QString, how);
    Sandbox box;
    const QString old = makeRegisteredOldVersion(box);
    const QMap<QString, QByteArray> oldFiles = treeFiles(old);
    const QString product = productDir(box.base());
    const QString versionDir = product + QStringLiteral("/V2.0.1");

    QProcess installer;
    if (how == QLatin1String("fsize")) {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("needs prlimit");
        // The largest payload file is well above the limit, the log below it.
        startInstaller(installer, box, QStringLiteral("prlimit"),
                       {QStringLiteral("--fsize=262144"), QStringLiteral("--core=0"), installerPath(), old},
                       box.environment());
        QVERIFY(installer.waitForFinished(120000));
        QCOMPARE(installer.exitStatus(), QProcess::CrashExit);
    } else {
        startInstaller(installer, box, installerPath(), {old}, box.environment());
        for (int waited = 0; waited < 60000 && indexOfLine(box.logLines(), QStringLiteral("unpack into ")) < 0;
             waited += 5)
            installer.waitForFinished(5);
        QVERIFY(indexOfLine(box.logLines(), QStringLiteral("unpack into ")) >= 0);
        installer.kill();
        QVERIFY(installer.waitForFinished());
    }
    const QStringList killedLog = box.logLines();
    QCOMPARE(indexOfLine(killedLog, kFinished), -1);

    // Whatever the moment: the old version is whole, and a folder under the
    // new version's name is a complete installation or is not there.
    QCOMPARE(treeFiles(old), oldFiles);
    if (QFileInfo::exists(versionDir))
        verifyInstalled(versionDir);
    const QStringList partial = QDir(product).entryList({QStringLiteral(".kdsetup-staging-*")},
                                                        QDir::Dirs | QDir::Hidden);
    if (how == QLatin1String("fsize")) {
        QVERIFY(!QFileInfo::exists(versionDir));
        QCOMPARE(partial.size(), 1);
    }
    box.enterProcess();
    QCOMPARE(KdRegistry::value(uninstallKey(), QStringLiteral("InstallString")).toString(), old + QLatin1Char('/'));

    // The next run clears what the killed one left and installs.
    QProcess next;
    startInstaller(next, box, installerPath(), {old}, box.environment());
    QVERIFY(next.waitForFinished(120000));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    verifyInstalled(versionDir);
    QVERIFY(!QFileInfo::exists(old));
    QCOMPARE(QDir(product).entryList({QStringLiteral(".kdsetup-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    if (!partial.isEmpty()) {
        const QStringList log = box.logLines().mid(killedLog.size());
        QVERIFY(indexOfLine(log, QStringLiteral("remove stale install dir ")) >= 0);
    }
    box.enterProcess();
    QCOMPARE(KdRegistry::value(uninstallKey(), QStringLiteral("InstallString")).toString(),
             versionDir + QLatin1Char('/'));
}

// The installer killed at each named step of the commit, the registration's
// undo and the removal of the earlier version (a test build's
// KD_TEST_KILL_AT), then run again. Right after the kill the registered
// folder is a complete installation (except in the one moment of the
// two-rename way, which the next run repairs) and the user's files are all
// somewhere in the product folder; after the next run (with the registry
// writable, or still failing) a complete version is registered, no work
// folder is left, and the user's files are in the version folder the
// installation leaves them in.
void TestTransaction::killedAtStepThenNextRun_data()
{
    QTest::addColumn<QString>("from");      // "V2.0.0" an update, "V2.0.1" the same version again
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("exchange");     // the system swaps two folders in one step
    QTest::addColumn<bool>("registryFails"); // the killed run cannot save its registration
    QTest::addColumn<bool>("nextFails");     // neither can the next
    QTest::addColumn<bool>("gapAfterKill");  // the registered folder may be missing right after the kill

    const struct
    {
        const char *from;
        const char *step;
        bool exchange;
        bool registryFails;
        bool nextFails;
        bool gap;
    } rows[] = {
        {"V2.0.0", "before-manifest", true, false, false, false},
        {"V2.0.0", "manifest-written", true, false, false, false},
        {"V2.0.0", "in-place", true, false, false, false},
        {"V2.0.0", "retire-marked", true, false, false, false},
        {"V2.0.0", "retire-renamed", true, false, false, false},
        {"V2.0.0", "remove-installed-file:1", true, false, false, false},
        {"V2.0.0", "undo-marked", true, true, false, false},
        {"V2.0.0", "undo-aside", true, true, true, false},
        {"V2.0.0", "remove-work-file:2", true, true, false, false},
        {"V2.0.1", "manifest-written", true, false, false, false},
        {"V2.0.1", "earlier-copy-marked", true, false, false, false},
        {"V2.0.1", "swapped", true, false, false, false},
        {"V2.0.1", "in-place", true, false, false, false},
        {"V2.0.1", "remove-installed-file:2", true, false, false, false},
        {"V2.0.1", "earlier-copy-aside", false, false, false, true},
        {"V2.0.1", "in-place", false, false, true, false},
        {"V2.0.1", "undo-marked", true, true, false, false},
        {"V2.0.1", "undo-restored", true, true, true, false},
        {"V2.0.1", "remove-work-file:2", true, true, false, false},
        {"V2.0.1", "remove-work-file:2", true, true, true, false},
        {"V2.0.1", "undo-aside", false, true, false, true},
        {"V2.0.1", "undo-aside", false, true, true, true},
        {"V2.0.1", "undo-restored", false, true, false, false},
    };
    for (const auto &row : rows) {
        const QString name = QStringLiteral("%1 killed at %2%3%4%5")
                .arg(QLatin1String(row.from) == QLatin1String("V2.0.0") ? "update" : "reinstall",
                     QLatin1String(row.step), row.exchange ? "" : ", two renames",
                     row.registryFails ? ", registry failing" : "", row.nextFails ? ", next run failing too" : "");
        QTest::newRow(qPrintable(name)) << QString::fromLatin1(row.from) << QString::fromLatin1(row.step)
                                        << row.exchange << row.registryFails << row.nextFails << row.gap;
    }
}

void TestTransaction::killedAtStepThenNextRun()
{
    QFETCH(QString, from);
    QFETCH(QString, step);
    QFETCH(bool, exchange);
    QFETCH(bool, registryFails);
    QFETCH(bool, nextFails);
    QFETCH(bool, gapAfterKill);

    Sandbox box;
    const QString product = productDir(box.base());
    const QString old = makeRegisteredOldVersion(box);
    QVERIFY(QFile::remove(old + QStringLiteral("/notes.txt")));
    QVERIFY(KdManifest::write(old));
    const QString newVersion = product + QStringLiteral("/V2.0.1");
    QProcessEnvironment env = box.environment();
    if (!exchange)
        env.insert(QStringLiteral("KD_TEST_NO_EXCHANGE"), QStringLiteral("1"));
    if (from == QLatin1String("V2.0.1")) {
        const Outcome first = run(box, old, env);
        QVERIFY2(first.exitCode == 0, qPrintable(first.log.join(QLatin1Char('\n'))));
        verifyInstalled(newVersion);
    }
    // The user's files in the version the run starts from.
    const QString start = product + QLatin1Char('/') + from;
    const QByteArray notes("the user's notes, kept\n");
    const QByteArray save("slot one, kept\n");
    QVERIFY(writeBytes(start + QStringLiteral("/my-notes.txt"), notes));
    QVERIFY(writeBytes(start + QStringLiteral("/saves/slot1.sav"), save));
    const QString lockFolder = KdRegistry::hiveFilePath(uninstallKey()) + QStringLiteral(".lock");
    box.enterProcess();
    if (registryFails)
        QVERIFY(QDir().mkpath(lockFolder));

    QProcessEnvironment killed = env;
    killed.insert(QStringLiteral("KD_TEST_KILL_AT"), step);
    const int logStart = box.logLines().size();
    const Outcome outcome = run(box, start, killed);
    const QStringList killedLog = outcome.log.mid(logStart);
    const QString context = killedLog.join(QLatin1Char('\n'));
    QVERIFY2(indexOfLine(killedLog, QStringLiteral("killed for a test at ")) >= 0, qPrintable(context));
    QCOMPARE(indexOfLine(killedLog, kFinished), -1);

    const auto userFilesSafe = [&](const QString &when) {
        QVERIFY2(filesHolding(product, notes).size() == 1, qPrintable(when + context));
        QVERIFY2(filesHolding(product, save).size() == 1, qPrintable(when + context));
    };
    userFilesSafe(QStringLiteral("after the kill\n"));
    const QString registered = registeredFolder(box);
    if (!gapAfterKill || QFileInfo::exists(registered)) {
        QString why;
        QVERIFY2(KdManifest::isComplete(registered, &why), qPrintable(why + QLatin1Char('\n') + context));
    }

    // The next run.
    if (registryFails && !nextFails)
        QVERIFY(QDir().rmdir(lockFolder));
    if (!registryFails && nextFails)
        QVERIFY(QDir().mkpath(lockFolder));
    const Outcome next = run(box, start, env);
    const QString nextContext = next.log.mid(outcome.log.size()).join(QLatin1Char('\n'));
    QCOMPARE(next.exitCode == 0, !nextFails);
    const QString finalRegistered = registeredFolder(box);
    QString why;
    QVERIFY2(KdManifest::isComplete(finalRegistered, &why), qPrintable(why + QLatin1Char('\n') + nextContext));
    if (!nextFails)
        QCOMPARE(finalRegistered, newVersion);
    const QStringList stranded = QDir(product).entryList({QStringLiteral(".kdsetup-*")}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(stranded.isEmpty(), qPrintable(stranded.join(QLatin1Char(' ')) + QLatin1Char('\n') + nextContext));
    // The installed files of the registered version, and only those, are
    // what its manifest lists; the user's files are kept once each.
    QStringList listed;
    QVERIFY(KdManifest::read(finalRegistered + QLatin1Char('/') + KdManifest::fileName(), &listed));
    QVERIFY2(QFileInfo::exists(finalRegistered + QLatin1Char('/') + m_config->appName()), qPrintable(nextContext));
    userFilesSafe(QStringLiteral("after the next run\n"));
    QVERIFY(!QFileInfo::exists(finalRegistered + QLatin1Char('/') + KdInstallPath::workMarkName()));
}

// A full disk at each write of the commit fails the run as a full disk,
// and leaves the earlier installation registered and whole. The installer
// stops itself at the step (KD_TEST_STOP_AT), the test fills the product
// folder's own small file system, and lets it go on.
void TestTransaction::diskFullAtCommit_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("step");
    QTest::newRow("manifest of an update") << "V2.0.0" << "before-manifest";
    QTest::newRow("manifest of a reinstall") << "V2.0.1" << "before-manifest";
    QTest::newRow("mark of the earlier copy") << "V2.0.1" << "manifest-written";
}

void TestTransaction::diskFullAtCommit()
{
    QFETCH(QString, from);
    QFETCH(QString, step);
    if (!isElevated() || QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty())
        QSKIP("needs root to mount a tmpfs");
    Sandbox box;
    const QString product = productDir(box.base());
    QVERIFY(QDir().mkpath(product));
    TmpfsMount tmpfs;
    QVERIFY(tmpfs.mount(product, QStringLiteral("size=64m")));
    const QString old = makeRegisteredOldVersion(box);
    QVERIFY(KdManifest::write(old));
    if (from == QLatin1String("V2.0.1")) {
        const Outcome first = run(box, old, box.environment());
        QCOMPARE(first.exitCode, 0);
    }
    const QString start = product + QLatin1Char('/') + from;
    QVERIFY(writeBytes(start + QStringLiteral("/my-notes.txt"), "kept\n"));
    const QMap<QString, QByteArray> before = treeFiles(start);
    const QString registered = registeredFolder(box);

    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("KD_TEST_STOP_AT"), step);
    const int logStart = box.logLines().size();
    QProcess installer;
    startInstaller(installer, box, installerPath(), {start}, env);
    for (int waited = 0;
         waited < 120000 && indexOfLine(box.logLines().mid(logStart), QStringLiteral("stopped for a test at ")) < 0;
         waited += 20)
        installer.waitForFinished(20);
    QVERIFY2(indexOfLine(box.logLines().mid(logStart), QStringLiteral("stopped for a test at ")) >= 0,
             qPrintable(box.logLines().join(QLatin1Char('\n'))));
    QVERIFY(fillUp(product));
    QVERIFY(::kill(pid_t(installer.processId()), SIGCONT) == 0);
    const Outcome outcome = finish(installer, box, logStart);
    QFile::remove(product + QStringLiteral("/filler"));
    const QString context = outcome.log.join(QLatin1Char('\n'));
    QVERIFY2(!outcome.quitByItself, qPrintable(context));
    QVERIFY2(indexOfLine(outcome.log, QStringLiteral("commit fail  \"disk full\"")) >= 0, qPrintable(context));
    QCOMPARE(registeredFolder(box), registered);
    QCOMPARE(treeFiles(start), before);
    QVERIFY(KdManifest::isComplete(registered));
    QCOMPARE(QDir(product).entryList({QStringLiteral(".kdsetup-*")}, QDir::Dirs | QDir::Hidden), QStringList());
}

// The product folder swapped for a link to another tree while the run
// unpacks: nothing is written into, or removed from, the link's target.
void TestTransaction::productFolderSwappedForLink()
{
    Sandbox box;
    const QString product = productDir(box.base());
    const QString old = makeRegisteredOldVersion(box);
    QVERIFY(KdManifest::write(old));
    // Someone else's tree, with an "earlier version" of its own.
    const QString elsewhere = box.path() + QStringLiteral("/elsewhere");
    QVERIFY(writeBytes(elsewhere + QStringLiteral("/V2.0.0/") + m_config->appName(), "not ours\n"));
    QVERIFY(writeBytes(elsewhere + QStringLiteral("/V2.0.0/letter.txt"), "not ours either\n"));
    const Snapshot elsewhereBefore = snapshot(elsewhere);

    QProcessEnvironment env = box.environment();
    env.insert(QStringLiteral("KD_TEST_STOP_AT"), QStringLiteral("before-manifest"));
    QProcess installer;
    startInstaller(installer, box, installerPath(), {old}, env);
    for (int waited = 0; waited < 120000 && indexOfLine(box.logLines(), QStringLiteral("stopped for a test at ")) < 0;
         waited += 20)
        installer.waitForFinished(20);
    QVERIFY(indexOfLine(box.logLines(), QStringLiteral("stopped for a test at ")) >= 0);
    const QString moved = product + QStringLiteral(".real");
    QVERIFY(QDir().rename(product, moved));
    QVERIFY(QFile::link(elsewhere, product));
    QVERIFY(::kill(pid_t(installer.processId()), SIGCONT) == 0);
    const Outcome outcome = finish(installer, box);
    const QString context = outcome.log.join(QLatin1Char('\n'));

    const QString changed = differences(elsewhereBefore, snapshot(elsewhere));
    QVERIFY2(changed.isEmpty(), qPrintable(changed + QLatin1Char('\n') + context));
    // What the run did, it did in the folder it held: the new version is
    // there, or the run failed and the earlier one is there whole.
    QVERIFY2(QFileInfo::exists(moved + QStringLiteral("/V2.0.1/") + m_config->appName())
                 || KdManifest::isComplete(moved + QStringLiteral("/V2.0.0")), qPrintable(context));
    QCOMPARE(QDir(moved).entryList({QStringLiteral(".kdsetup-*")}, QDir::Dirs | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
