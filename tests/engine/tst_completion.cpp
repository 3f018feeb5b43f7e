// Completion of an installation on real directory trees: what goes after a
// successful normal installation, after an update, after a failed
// extraction, and what must survive each of them.
#include "kdtestarchives.h"
#include "kdtestconfigs.h"
#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestregistration.h"
#include "kdextractzip.h"
#include "kdinstallpath.h"
#include "kdmanifest.h"
#include "kdshortcut.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace KdTest;

namespace {

const char *const kRegistered = "void KdExtractZip::setLinkAndRegedit()  write invoke regedit";
const QString kProduct = QStringLiteral("base/Velmo/Lumenhall/");
// The configured main program: what makes a folder an installation.
const char *const kMain = "/Windows/KdCompletionTestApp.exe";

// The main executable's name is one no other process on this machine has:
// a real extraction first stops running copies of it.
bool writeConfig(const QString &path, const QString &installDir, const QString &version)
{
    const QString xml = QStringLiteral(
                "<config><execApp>"
                "<appName>Windows/KdCompletionTestApp.exe</appName>"
                "<appLauncher>Windows/KdCompletionTestLauncher.exe</appLauncher>"
                "<startDir>Velmo</startDir><startLink>Lumenhall</startLink>"
                "<desktopLink>Lumenhall</desktopLink><regeditDir>Lumenhall</regeditDir>"
                "<installDir>%1</installDir><DisplayName>Lumenhall</DisplayName>"
                "<uninstall>uninstall.exe</uninstall><DisplayVersion>%2</DisplayVersion>"
                "<Publisher>velmo</Publisher>"
                "</execApp></config>").arg(installDir, version);
    return writeBytes(path, xml.toUtf8());
}

// An archive whose second entry fails its CRC check once it has been
// written: the extraction fails after it has created the version folder.
bool writeFailingArchive(const QString &path)
{
    ZipEntry victim = ZipEntry::file(QStringLiteral("victim.bin"), sampleData(100000, 3));
    victim.stored = true;
    if (!writeZip(path, {ZipEntry::dir(QStringLiteral("Windows/")),
                         ZipEntry::file(QStringLiteral("Windows/readme.txt"), "unpacked"), victim}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int data = ZipRecords::entryData(bytes, QStringLiteral("victim.bin"));
    if (data <= 0)
        return false;
    for (int i = 0; i < 64; ++i)
        bytes[data + 50000 + i] = char(~bytes.at(data + 50000 + i));
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// $S is the platform's shortcut suffix.
QStringList withSuffix(const QStringList &texts)
{
    QStringList out;
    for (QString text : texts)
        out.append(text.replace(QLatin1String("$S"), KdShortcut::suffix()));
    return out;
}

// Log lines: $T is the tree's root as the debug stream writes the paths Qt
// lists; "$W/..." up to the closing quote is a path the engine built, in its
// own separators. $PID is this process's pid (in the names of a run's work
// folders).
QStringList expanded(const QStringList &lines, const QString &root)
{
    QStringList out;
    for (QString line : withSuffix(lines)) {
        line.replace(QLatin1String("$PID"), QString::number(QCoreApplication::applicationPid()));
        for (int at = line.indexOf(QLatin1String("$W")); at >= 0; at = line.indexOf(QLatin1String("$W"), at + 1)) {
            const int end = line.indexOf(QLatin1Char('"'), at);
            const QString built = quoted(nativePath(root + line.mid(at + 2, end - at - 2)));
            line.replace(at, end - at, built.mid(1, built.size() - 2));
        }
        out.append(line.replace(QLatin1String("$T"), root));
    }
    return out;
}

QStringList product(std::initializer_list<const char *> entries)
{
    QStringList out = {QStringLiteral("base/"), QStringLiteral("base/Velmo/"), kProduct};
    for (const char *entry : entries)
        out.append(kProduct + QLatin1String(entry));
    return out;
}

struct Scenario
{
    // The registration's shortcuts and keys: the product's, and the legacy
    // key every first registration reads.
    ScratchHome home{withSuffix({QStringLiteral("Lumenhall$S"), QStringLiteral("Velmo")}),
                     {QStringLiteral("U\\Lumenhall"), QStringLiteral("U\\kdLive")}};
    QTemporaryDir tree;
    std::unique_ptr<KdExtractZip> controller;
    QStringList treeAtSignal;

    QString root() const { return tree.path(); }

    // configured: false leaves the configuration file missing.
    bool prepare(const QString &installDir, const QString &version, bool configured,
                 const QStringList &entries, const QString &zipPath = QString())
    {
        const QString config = home.root() + QStringLiteral("/installConfig.xml");
        if (!home.isValid() || !tree.isValid() || !home.makeStandardFolders()
                || (configured && !writeConfig(config, installDir, version))
                || !createTree(root(), withSuffix(entries)))
            return false;
        controller.reset(new KdExtractZip(zipPath.isEmpty() ? home.root() + QStringLiteral("/none.zip") : zipPath,
                                          config));
        QObject::connect(controller.get(), &KdExtractZip::sigSetupFinished,
                         [this]() { treeAtSignal = listTree(root()); });
        return true;
    }
};

// Index of the first line equal to text, or starting with it when prefix is set.
int indexOf(const QStringList &lines, const QString &text, bool prefix = false)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (prefix ? lines.at(i).startsWith(text) : lines.at(i) == text)
            return i;
    }
    return -1;
}

QString missingLines(const QStringList &log, const QStringList &expected)
{
    QStringList missing;
    for (const QString &line : expected) {
        if (!log.contains(line))
            missing.append(line);
    }
    return missing.isEmpty() ? QString() : QStringLiteral("missing: ") + missing.join(QStringLiteral("\n"))
            + QStringLiteral("\nlog:\n") + log.join(QStringLiteral("\n"));
}

int countStarting(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(text) ? 1 : 0;
    return n;
}

// Completes a successful extraction and checks what every success shares:
// the final tree already in place when the signal comes, the signal once
// with the outcome unchanged, the expected log lines.
void finishSuccessfully(Scenario &s, QStringList after, const QStringList &logged, QStringList *log)
{
    QSignalSpy finished(s.controller.get(), &KdExtractZip::sigSetupFinished);
    LogCapture capture;
    s.controller->slotFinished(true, QString());
    *log = capture.lines();

    after = withSuffix(after);
    after.sort();
    QCOMPARE(listTree(s.root()), after);
    QCOMPARE(s.treeAtSignal, after);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), QVariantList({true, QString()}));
    const QString missing = missingLines(*log, expanded(logged, s.root()));
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// An installed version below the product folder: its files, then its
// manifest, then what the user added afterwards.
bool installVersion(const QString &root, const QString &version, const QStringList &installed,
                    const QStringList &added)
{
    const QString folder = root + QLatin1Char('/') + kProduct + version;
    QStringList entries;
    for (const QString &entry : installed)
        entries.append(kProduct + version + QLatin1Char('/') + entry);
    QStringList user;
    for (const QString &entry : added)
        user.append(kProduct + version + QLatin1Char('/') + entry);
    return createTree(root, entries) && KdManifest::write(folder) && createTree(root, user, "the user's");
}

bool markWorkFolder(const QString &folder, KdInstallPath::WorkMark::Kind kind, const QString &original)
{
    KdInstallPath::WorkMark mark;
    mark.kind = kind;
    mark.original = original;
    return writeBytes(folder + QLatin1Char('/') + KdInstallPath::workMarkName(), mark.text());
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void normalInstallation_data();
    void normalInstallation();
    void failedExtraction_data();
    void failedExtraction();
    void userFilesInEarlierVersions_data();
    void userFilesInEarlierVersions();
    void leftByKilledRuns();
    // Update mode starts the launcher and asks the application to quit, which
    // ends every event loop that runs afterwards: it stays last.
    void updateMode_data();
    void updateMode();
};

void TestCompletion::normalInstallation_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<int>("removals");

    const QString velmo = QStringLiteral("Velmo/Lumenhall");
    const QString version = QStringLiteral("V2.0.1");

    // Only folders holding the main program are installations; a loose file
    // or a folder without it may be the user's and stays.
    QTest::newRow("older versions, a loose file and a folder without the main program")
        << velmo << version << true
        << QStringList{kProduct + "V2.0.0/bin/old.exe", kProduct + "V2.0.0/.hidden", kProduct + "V2.0.0" + kMain,
                       kProduct + "V1.9" + kMain, kProduct + "Backup/letter.txt",
                       kProduct + "notes.txt", kProduct + "V2.0.1/uninstall.exe",
                       QStringLiteral("base/Velmo/maker.txt"), QStringLiteral("base/user.txt")}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe", "Backup/", "Backup/letter.txt", "notes.txt"})
               + QStringList{QStringLiteral("base/Velmo/maker.txt"), QStringLiteral("base/user.txt")}
        << QStringList{R"( name is  "V2.0.0")", R"( name is  "V1.9")", R"( name is  "notes.txt")", R"( name is  "V2.0.1")",
                       R"( name is  "Backup")",
                       R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" true)",
                       R"(setup success , delete  "$W/base/Velmo/Lumenhall/V1.9" true)",
                       R"(keep loose file  "$T/base/Velmo/Lumenhall/notes.txt")",
                       R"(keep  "$T/base/Velmo/Lumenhall/Backup"  it holds no  "Windows/KdCompletionTestApp.exe")"}
        << 2;

#ifdef Q_OS_UNIX
    // A main program that is a link does not make an installation. (Wine,
    // which runs the Windows tests, makes no symbolic links.)
    QTest::newRow("main program a link")
        << velmo << version << true
        << QStringList{kProduct + "V2.0.1/uninstall.exe", QStringLiteral("base/user.txt"),
                       kProduct + "Mine" + kMain + "->base/user.txt"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe", "Mine/", "Mine/Windows/",
                    "Mine/Windows/KdCompletionTestApp.exe->base/user.txt"})
               + QStringList{QStringLiteral("base/user.txt")}
        << QStringList{R"(keep  "$T/base/Velmo/Lumenhall/Mine"  it holds no  "Windows/KdCompletionTestApp.exe")"} << 0;
#endif

    QTest::newRow("only the new version")
        << velmo << version << true << QStringList{kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"( name is  "V2.0.1")"} << 0;

#ifdef Q_OS_WIN
    // Windows names one folder in either letter case: the new version's own,
    // never an older one.
    QTest::newRow("version folder in another letter case")
        << velmo << version << true
        << QStringList{kProduct + "v2.0.1/keep.txt", kProduct + "V2.0.1/uninstall.exe", kProduct + "V2.0.0" + kMain}
        << product({"v2.0.1/", "v2.0.1/keep.txt", "v2.0.1/uninstall.exe"})
        << QStringList{R"( name is  "v2.0.1")", R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" true)"}
        << 1;
#else
    // On Linux the two spellings are two folders; neither is an older version.
    QTest::newRow("version folder differing in letter case")
        << velmo << version << true
        << QStringList{kProduct + "v2.0.1/keep.txt", kProduct + "V2.0.1/uninstall.exe", kProduct + "V2.0.0" + kMain}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe", "v2.0.1/", "v2.0.1/keep.txt"})
        << QStringList{R"( name is  "v2.0.1")", R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" true)"}
        << 1;
#endif

    // Neither is listed, so neither is removed.
#ifdef Q_OS_UNIX
    const QStringList productLink{kProduct + "current->" + kProduct + "V2.0.1"};
#else
    const QStringList productLink;
#endif
    QTest::newRow("shortcut and link in the product folder")
        << velmo << version << true
        << QStringList{kProduct + "V2.0.1/uninstall.exe", kProduct + "Lumenhall$S"} + productLink
        << product({"V2.0.1/", "V2.0.1/uninstall.exe", "Lumenhall$S"}) + productLink
        << QStringList{R"( name is  "V2.0.1")"} << 0;

    // A shortcut inside an old version stops its removal; the installation
    // still succeeds.
    QTest::newRow("old version that cannot be removed completely")
        << velmo << version << true
        << QStringList{kProduct + "V2.0.0/a.txt", kProduct + "V2.0.0/Old$S", kProduct + "V2.0.0" + kMain,
                       kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.0/", "V2.0.0/Old$S", "V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" false)"} << 1;

    // Without installDir the chosen directory itself would be the product
    // folder: the user's own files must stay.
    const QStringList users = {QStringLiteral("base/user.txt"), QStringLiteral("base/old/doc.txt"),
                               QStringLiteral("base/V2.0.1/uninstall.exe")};
    const QStringList usersAfter = QStringList{QStringLiteral("base/"), QStringLiteral("base/old/"),
                                               QStringLiteral("base/V2.0.1/")} + users;
    QTest::newRow("empty installDir")
        << QString() << version << true << users << usersAfter
        << QStringList{R"(install dir  ""  or display version  "V2.0.1"  unusable, nothing is removed)"} << 0;

    QTest::newRow("empty DisplayVersion")
        << velmo << QString() << true
        << QStringList{kProduct + "V2.0.0/old.exe", kProduct + "notes.txt"}
        << product({"V2.0.0/", "V2.0.0/old.exe", "notes.txt"})
        << QStringList{R"(install dir  "Velmo/Lumenhall"  or display version  ""  unusable, nothing is removed)"} << 0;

    QTest::newRow("configuration that failed to load")
        << QString() << QString() << false << users << usersAfter
        << QStringList{R"(install dir  ""  or display version  ""  unusable, nothing is removed)"} << 0;

    QTest::newRow("DisplayVersion naming a nested folder")
        << velmo << QStringLiteral("V2/0") << true
        << QStringList{kProduct + "V2/0/uninstall.exe", kProduct + "V1/old.exe"}
        << product({"V1/", "V1/old.exe", "V2/", "V2/0/", "V2/0/uninstall.exe"})
        << QStringList{R"(install dir  "Velmo/Lumenhall"  or display version  "V2/0"  unusable, nothing is removed)"} << 0;

    // A product folder beside the chosen directory holds other people's files.
    QTest::newRow("installDir leading out of the chosen directory")
        << QStringLiteral("../Velmo") << version << true
        << QStringList{QStringLiteral("Velmo/V2.0.1/uninstall.exe"), QStringLiteral("Velmo/other/doc.txt"),
                       QStringLiteral("base/user.txt")}
        << QStringList{QStringLiteral("Velmo/"), QStringLiteral("Velmo/V2.0.1/"), QStringLiteral("Velmo/V2.0.1/uninstall.exe"),
                       QStringLiteral("Velmo/other/"), QStringLiteral("Velmo/other/doc.txt"),
                       QStringLiteral("base/"), QStringLiteral("base/user.txt")}
        << QStringList{R"(product dir  "$W/base/../Velmo"  is not below the install path  "$W/base" , nothing is removed)"}
        << 0;
}

void TestCompletion::normalInstallation()
{
    QFETCH(QString, installDir);
    QFETCH(QString, version);
    QFETCH(bool, configured);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, logged);
    QFETCH(int, removals);

    Scenario s;
    QVERIFY(s.prepare(installDir, version, configured, before));
    s.controller->setInstallPath(s.root() + QStringLiteral("/base"));
    QStringList log;
    finishSuccessfully(s, after, logged, &log);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(countStarting(log, QStringLiteral("setup success , delete ")), removals);

    // Registration first (the uninstall key is written when the
    // configuration names one), clean-up next, the signal last.
    const int cleanup = indexOf(log, QStringLiteral("set up exe install success"));
    QVERIFY(cleanup >= 0);
    // Without a configuration there is no shortcut name, so no shortcut.
    const int linked = indexOf(log, QStringLiteral("link desktop link "), true);
    if (configured) {
        QVERIFY(indexOf(log, QLatin1String(kRegistered)) >= 0 && indexOf(log, QLatin1String(kRegistered)) < cleanup);
        QVERIFY(linked >= 0 && linked < cleanup);
    } else {
        QCOMPARE(linked, -1);
    }
    QCOMPARE(log.last(), QStringLiteral("emit sigSetupFinished"));
}

void TestCompletion::failedExtraction_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("remaining"); // must exist afterwards
    QTest::addColumn<QStringList>("gone");      // must not
    QTest::addColumn<QStringList>("logged");

    // The run unpacked into its own staging folder; it goes, and so do the
    // folders the run created above it.
    QTest::newRow("version folder created by this run")
        << true << QStringList{QStringLiteral("base/user.txt")}
        << QStringList{QStringLiteral("base/user.txt")}
        << QStringList{kProduct + "V2.0.1/", kProduct, QStringLiteral("base/Velmo/")}
        << QStringList{};

    // A failed reinstall of the same version never deletes what the user had.
    QTest::newRow("version folder that existed before")
        << true << QStringList{kProduct + "V2.0.1/uninstall.exe", kProduct + "V2.0.1/settings.ini"}
        << QStringList{kProduct + "V2.0.1/uninstall.exe", kProduct + "V2.0.1/settings.ini"}
        << QStringList{}
        << QStringList{};

}

void TestCompletion::failedExtraction()
{
    QFETCH(bool, configured);
    QFETCH(QStringList, before);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, logged);

    Scenario s;
    const QString zip = s.home.root() + QStringLiteral("/failing.zip");
    QVERIFY(writeFailingArchive(zip));
    QVERIFY(s.prepare(QStringLiteral("Velmo/Lumenhall"), QStringLiteral("V2.0.1"), configured, before, zip));
    s.controller->setInstallPath(s.root() + QStringLiteral("/base"));
    QSignalSpy finished(s.controller.get(), &KdExtractZip::sigSetupFinished);

    LogCapture capture;
    QVERIFY(s.controller->begineExtract());
    QVERIFY(finished.wait(60000));
    const QStringList log = capture.lines();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(!finished.first().at(1).toString().isEmpty());
    const QString context = log.join(QLatin1Char('\n'));
    for (const QString &entry : expanded(remaining, s.root()))
        QVERIFY2(QFileInfo::exists(s.root() + QLatin1Char('/') + entry), qPrintable(entry + QLatin1Char('\n') + context));
    for (const QString &entry : expanded(gone, s.root()))
        QVERIFY2(!QFileInfo::exists(s.root() + QLatin1Char('/') + entry), qPrintable(entry + QLatin1Char('\n') + context));
    for (const QString &entry : before) {
        QFile file(s.root() + QLatin1Char('/') + entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }
    const QString missing = missingLines(log, expanded(logged, s.root()));
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(s.treeAtSignal, listTree(s.root()));
    // Only the worker's own end may be logged after the signal.
    const int emitted = indexOf(log, QStringLiteral("emit sigSetupFinished"));
    QVERIFY(emitted > indexOf(log, QStringLiteral("set up fail ,remove new path "), true));
    // The run's own work folder, whatever its name, is gone.
    const QString product = s.root() + QLatin1Char('/') + kProduct;
    // As the debug stream quotes it (backslashes doubled), without the closing quote.
    QVERIFY2(indexOf(log, QStringLiteral("set up fail ,remove new path  ") + quoted(nativePath(product)).chopped(1)
                              + QStringLiteral(".kdsetup-staging-"), true) >= 0, qPrintable(context));
    QCOMPARE(QDir(product).entryList({QStringLiteral(".kdsetup-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    // The worker ends on its pool thread: its destructor's line and the
    // controller's note of it may come before or after the signal.
    const QStringList workerEnd{QStringLiteral("virtual KdExtractItem::~KdExtractItem()"),
                                QStringLiteral("KdExtractItem::destroyed ")};
    for (const QString &line : log.mid(emitted + 1))
        QVERIFY2(workerEnd.contains(line), qPrintable(line));

    // A failed installation registers nothing.
    QCOMPARE(s.home.registryDump(), QStringList());
    QCOMPARE(s.home.snapshot(), QStringList());
}

// A normal installation removes older versions: only what each installed
// (its manifest), never what the user added; what stays is named in the
// log and reported, where it now is.
void TestCompletion::userFilesInEarlierVersions_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("after");      // V2.0.0 afterwards
    QTest::addColumn<QStringList>("keptLogged");

    const QStringList none;
    QTest::newRow("nothing added: the version goes") << none << none << none;
    QTest::newRow("notes, saves, a file in an installed folder")
        << QStringList{"my-notes.txt", "saves/slot1.sav", "data/mine.txt"}
        << QStringList{"V2.0.0/", "V2.0.0/data/", "V2.0.0/data/mine.txt", "V2.0.0/my-notes.txt", "V2.0.0/saves/",
                       "V2.0.0/saves/slot1.sav"}
        << QStringList{"V2.0.0/my-notes.txt", "V2.0.0/data/mine.txt", "V2.0.0/saves"};
    QTest::newRow("a folder named like an installer's work folder")
        << QStringList{"photos.partial-2024/beach.jpg"}
        << QStringList{"V2.0.0/", "V2.0.0/photos.partial-2024/", "V2.0.0/photos.partial-2024/beach.jpg"}
        << QStringList{"V2.0.0/photos.partial-2024"};
}

void TestCompletion::userFilesInEarlierVersions()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, after);
    QFETCH(QStringList, keptLogged);

    Scenario s;
    QVERIFY(s.prepare(QStringLiteral("Velmo/Lumenhall"), QStringLiteral("V2.0.1"), true,
                      {kProduct + "V2.0.1/uninstall.exe", kProduct + "photos.partial-2024/beach.jpg"}));
    QVERIFY(installVersion(s.root(), QStringLiteral("V2.0.0"),
                           {QString::fromLatin1(kMain).mid(1), "data/a.txt", "data/b.txt", "readme.txt"}, added));
    s.controller->setInstallPath(s.root() + QStringLiteral("/base"));
    QStringList expected = product({"V2.0.1/", "V2.0.1/uninstall.exe", "photos.partial-2024/",
                                    "photos.partial-2024/beach.jpg"});
    for (const QString &entry : after)
        expected.append(kProduct + entry);
    QStringList log;
    QStringList logged;
    for (const QString &entry : keptLogged)
        logged.append(QStringLiteral(R"(keep  "$W/base/Velmo/Lumenhall/%1"  it was not installed)").arg(entry));
    logged.append(QStringLiteral(R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" %1)")
                      .arg(after.isEmpty() ? "true" : "false"));
    finishSuccessfully(s, expected, logged, &log);
    if (QTest::currentTestFailed())
        return;
    for (const QString &entry : added)
        QCOMPARE(readBytes(s.root() + QLatin1Char('/') + kProduct + QStringLiteral("V2.0.0/") + entry),
                 QByteArray("the user's"));
    const QStringList kept = after.isEmpty() ? QStringList()
                                             : QStringList{nativePath(s.root() + QLatin1Char('/') + kProduct + "V2.0.0")};
    QCOMPARE(s.controller->keptPlaces(), kept);
}

// What runs killed at any moment leave in the product folder, finished by
// the next run from the work folders' marks before it unpacks (here it then
// fails, which changes nothing of that): a version half removed loses the
// rest of what it installed and keeps the user's files under its name; an
// earlier copy moved aside comes back when its name is free, and otherwise
// goes, its user files moving into the copy that took its place; a mark left
// in a version folder goes; unmarked folders stay, whatever their names.
void TestCompletion::leftByKilledRuns()
{
    Scenario s;
    const QString zip = s.home.root() + QStringLiteral("/failing.zip");
    QVERIFY(writeFailingArchive(zip));
    QVERIFY(s.prepare(QStringLiteral("Velmo/Lumenhall"), QStringLiteral("V2.0.1"), true,
                      {kProduct + ".kdsetup-staging-unmarked/notes.txt", kProduct + "V1.0.partial-7/notes.txt"}, zip));
    const QString product = s.root() + QLatin1Char('/') + kProduct;
    const QString main = QString::fromLatin1(kMain).mid(1);
    using Kind = KdInstallPath::WorkMark::Kind;
    // V1.0, being removed: renamed, marked, part of its files gone.
    QVERIFY(installVersion(s.root(), QStringLiteral(".kdsetup-removal-a"), {main, "a.txt", "lib/b.dll"},
                           {"saves/slot1.sav"}));
    QVERIFY(markWorkFolder(product + ".kdsetup-removal-a", Kind::Removal, QStringLiteral("V1.0")));
    QVERIFY(QFile::remove(product + ".kdsetup-removal-a/a.txt"));
    // V1.5 moved aside, its replacement never took the name.
    QVERIFY(installVersion(s.root(), QStringLiteral(".kdsetup-replaced-b"), {main, "c.txt"}, {"mine.txt"}));
    QVERIFY(markWorkFolder(product + ".kdsetup-replaced-b", Kind::Replaced, QStringLiteral("V1.5")));
    // V2.0.0 replaced by a new copy (with a mark still in it); the earlier
    // copy, under the staging name the swap gave it, holds a user file.
    QVERIFY(installVersion(s.root(), QStringLiteral("V2.0.0"), {main, "d.txt"}, {}));
    QVERIFY(markWorkFolder(product + "V2.0.0", Kind::Staging, QStringLiteral("V2.0.0")));
    QVERIFY(installVersion(s.root(), QStringLiteral(".kdsetup-staging-c"), {main, "d.txt"}, {"letter.txt"}));
    QVERIFY(markWorkFolder(product + ".kdsetup-staging-c", Kind::Replaced, QStringLiteral("V2.0.0")));
    // A new copy thrown away after a failed registration.
    QVERIFY(installVersion(s.root(), QStringLiteral(".kdsetup-replaced-d"), {main}, {}));
    QVERIFY(markWorkFolder(product + ".kdsetup-replaced-d", Kind::Discard, QStringLiteral("V2.0.0")));
    s.controller->setInstallPath(s.root() + QStringLiteral("/base"));

    QSignalSpy finished(s.controller.get(), &KdExtractZip::sigSetupFinished);
    LogCapture capture;
    QVERIFY(s.controller->begineExtract());
    QVERIFY(finished.wait(60000));
    const QString context = capture.lines().join(QLatin1Char('\n'));

    const QStringList tree = listTree(product.left(product.size() - 1));
    QStringList expected{".kdsetup-staging-unmarked/", ".kdsetup-staging-unmarked/notes.txt",
                               "V1.0/", "V1.0/saves/", "V1.0/saves/slot1.sav",
                               "V1.0.partial-7/", "V1.0.partial-7/notes.txt",
                               "V1.5/", "V1.5/Windows/", "V1.5/Windows/KdCompletionTestApp.exe", "V1.5/c.txt",
                               "V1.5/install.manifest", "V1.5/mine.txt",
                               "V2.0.0/", "V2.0.0/Windows/", "V2.0.0/Windows/KdCompletionTestApp.exe",
                               "V2.0.0/d.txt", "V2.0.0/install.manifest", "V2.0.0/letter.txt"};
    expected.sort();
    QVERIFY2(tree == expected, qPrintable(tree.join(QLatin1Char('\n')) + QLatin1Char('\n') + context));
    QCOMPARE(readBytes(product + "V1.0/saves/slot1.sav"), QByteArray("the user's"));
    QCOMPARE(readBytes(product + "V2.0.0/letter.txt"), QByteArray("the user's"));
    QStringList listed;
    QVERIFY(KdManifest::read(product + "V1.5/install.manifest", &listed));
    QVERIFY(KdManifest::isComplete(product + "V1.5"));
    QVERIFY(KdManifest::isComplete(product + "V2.0.0"));
}

void TestCompletion::updateMode_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("recorded");   // InstallString of the uninstall entry, below the tree

    const QString velmo = QStringLiteral("Velmo/Lumenhall");
    const QString sameFolder = QStringLiteral(
                R"(void KdExtractZip::slotFinished(bool, const QString&) old install path equal new real path, not remove  "$W/base/Velmo/Lumenhall/V2.0.1")");

    QTest::newRow("same version folder")
        << velmo << kProduct + "V2.0.1" << QStringList{kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(KdClear::removeDir remove origin exe path: "$W/base/Velmo/Lumenhall/V2.0.1")", sameFolder}
        << QString();

    QTest::newRow("same version folder with a trailing separator")
        << velmo << kProduct + "V2.0.1/" << QStringList{kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(KdClear::removeDir remove origin exe path: "$W/base/Velmo/Lumenhall/V2.0.1/")", sameFolder}
        << QString();

    QTest::newRow("different version")
        << velmo << kProduct + "V2.0.0"
        << QStringList{kProduct + "V2.0.0/old.exe", kProduct + "V2.0.0" + kMain, kProduct + "V2.0.1/uninstall.exe",
                       kProduct + "V1.9/old.exe"}
        << product({"V1.9/", "V1.9/old.exe", "V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(KdClear::removeDir remove origin exe path: "$W/base/Velmo/Lumenhall/V2.0.0")"}
        << QString();

    // Not an installation: no main program, and not what the entry records.
    QTest::newRow("folder in the product folder without the main program")
        << velmo << kProduct + "Photos"
        << QStringList{kProduct + "Photos/cat.jpg", kProduct + "V2.0.1/uninstall.exe"}
        << product({"Photos/", "Photos/cat.jpg", "V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(void KdExtractZip::slotFinished(bool, const QString&) keep old install path  "$W/base/Velmo/Lumenhall/Photos" it is no earlier installation of this product)"}
        << QString();

    // Elsewhere, but the folder the uninstall entry names: the earlier
    // installation, whatever its layout.
    QTest::newRow("folder the uninstall entry records")
        << velmo << QStringLiteral("base/Old Place/App")
        << QStringList{QStringLiteral("base/Old Place/App/app.bin"), kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"}) + QStringList{QStringLiteral("base/Old Place/")}
        << QStringList{R"(KdClear::removeDir remove origin exe path: "$W/base/Old Place/App")"}
        << QStringLiteral("base/Old Place/App/");

    QTest::newRow("folder the legacy uninstall entry records")
        << velmo << QStringLiteral("base/Old Place/App")
        << QStringList{QStringLiteral("base/Old Place/App/app.bin"), kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"}) + QStringList{QStringLiteral("base/Old Place/")}
        << QStringList{R"(KdClear::removeDir remove origin exe path: "$W/base/Old Place/App")"}
        << QStringLiteral("kdLive:base/Old Place/App/");

    // Holding the main program but not in the product folder and not recorded.
    QTest::newRow("installation-like folder elsewhere")
        << velmo << QStringLiteral("base/Other/V1")
        << QStringList{QStringLiteral("base/Other/V1") + kMain, kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.1/", "V2.0.1/uninstall.exe"})
               + QStringList{QStringLiteral("base/Other/"), QStringLiteral("base/Other/V1/"),
                             QStringLiteral("base/Other/V1/Windows/"), QStringLiteral("base/Other/V1") + kMain}
        << QStringList{R"(void KdExtractZip::slotFinished(bool, const QString&) keep old install path  "$W/base/Other/V1" it is no earlier installation of this product)"}
        << QStringLiteral("base/Velmo/Lumenhall/V1.0/");

#ifdef Q_OS_UNIX
    // "cur/" is resolved by the system as its target: the link is refused
    // with or without the separator.
    QTest::newRow("command-line folder a link to the old version, trailing separator")
        << velmo << kProduct + "cur/"
        << QStringList{kProduct + "V2.0.0" + kMain, kProduct + "cur->" + kProduct + "V2.0.0",
                       kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.0/", "V2.0.0/Windows/", "V2.0.0/Windows/KdCompletionTestApp.exe",
                    "V2.0.1/", "V2.0.1/uninstall.exe"}) + QStringList{kProduct + "cur->" + kProduct + "V2.0.0"}
        << QStringList{R"(void KdExtractZip::slotFinished(bool, const QString&) keep old install path  "$W/base/Velmo/Lumenhall/cur/" it is a link)"}
        << QString();
#endif

    QTest::newRow("previous version that cannot be removed completely")
        << velmo << kProduct + "V2.0.0"
        << QStringList{kProduct + "V2.0.0/Old$S", kProduct + "V2.0.0" + kMain, kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.0/", "V2.0.0/Old$S", "V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(setup success , delete  "$W/base/Velmo/Lumenhall/V2.0.0" false)",
                       R"(keep  "$W/base/Velmo/Lumenhall/V2.0.0"  it holds files that were not installed)"}
        << QString();

    // The product folder on the command line holds the new version.
    QTest::newRow("command-line folder holding the new version")
        << velmo << QStringLiteral("base/Velmo/Lumenhall")
        << QStringList{kProduct + "V2.0.0/old.exe", kProduct + "V2.0.1/uninstall.exe"}
        << product({"V2.0.0/", "V2.0.0/old.exe", "V2.0.1/", "V2.0.1/uninstall.exe"})
        << QStringList{R"(void KdExtractZip::slotFinished(bool, const QString&) old install path and new real path overlap, not remove  "$W/base/Velmo/Lumenhall" "$W/base/Velmo/Lumenhall/V2.0.1")"}
        << QString();

    QTest::newRow("empty installDir")
        << QString() << QStringLiteral("base/old/V1")
        << QStringList{QStringLiteral("base/old/V1/doc.txt"), QStringLiteral("base/old/V2.0.1/uninstall.exe")}
        << QStringList{QStringLiteral("base/"), QStringLiteral("base/old/"), QStringLiteral("base/old/V1/"),
                       QStringLiteral("base/old/V1/doc.txt"), QStringLiteral("base/old/V2.0.1/"),
                       QStringLiteral("base/old/V2.0.1/uninstall.exe")}
        << QStringList{R"(install dir  ""  or display version  "V2.0.1"  unusable, nothing is removed)"}
        << QString();
}

void TestCompletion::updateMode()
{
    QFETCH(QString, installDir);
    QFETCH(QString, commandLine);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, logged);
    QFETCH(QString, recorded);

    Scenario s;
    QVERIFY(s.prepare(installDir, QStringLiteral("V2.0.1"), true, before));
    // "key:folder" records the folder under another uninstall key.
    if (!recorded.isEmpty()) {
        const QString key = recorded.contains(QLatin1Char(':')) ? recorded.section(QLatin1Char(':'), 0, 0)
                                                                 : QStringLiteral("Lumenhall");
        const QString folder = recorded.section(QLatin1Char(':'), -1);
        QVERIFY(s.home.writeRegistry({QStringLiteral("U\\") + key + QStringLiteral("|InstallString=") + s.root()
                               + QLatin1Char('/') + folder}));
    }
    s.controller->setDefineInstallPath(true);
    s.controller->setInstallPath(s.root() + QLatin1Char('/') + commandLine);
    QStringList log;
    finishSuccessfully(s, after, logged, &log);
    if (QTest::currentTestFailed())
        return;

    // Registered first; the new version's launcher is started (it does not
    // exist here) after the clean-up, and the signal still comes last.
    const int cleanup = indexOf(log, QStringLiteral("KdClear::removeDir remove origin exe path:"), true);
    QVERIFY(cleanup >= 0);
    QVERIFY(indexOf(log, QLatin1String(kRegistered)) >= 0 && indexOf(log, QLatin1String(kRegistered)) < cleanup);
    const int invoked = indexOf(log, QStringLiteral("invoke  \""), true);
    QVERIFY(invoked > cleanup);
    const QString launcher = quoted(nativePath(QStringLiteral("/Windows/KdCompletionTestLauncher.exe")));
    QVERIFY2(log.at(invoked).endsWith(launcher.mid(1) + QStringLiteral(" false")), qPrintable(log.at(invoked)));
    QCOMPARE(log.last(), QStringLiteral("emit sigSetupFinished"));
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
