// Where an elevated installation puts its shortcuts, and what becomes of
// those an earlier version put into the account's own folders, under Wine
// (where every program runs elevated): the engine's registration and its
// uninstaller in the real registry, the real shell folders and real shell
// links. Where the shortcuts lie is read back straight through Win32
// (SHGetFolderPathW, kdtestwindowsprobe.h), not through the platform layer.

#include "kdtestfiles.h"
#include "kdtestwindowsprobe.h"

#include "kdlinkregedit.h"
#include "kdmanifest.h"
#include "kdregistry.h"
#include "kdshortcut.h"
#include "kduninstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>
#include <shlobj.h>

using namespace KdTest;

enum class Removal {
    Update,     // a new version's registration replaces the recorded one
    Uninstall,  // the uninstaller removes the recorded one
};
Q_DECLARE_METATYPE(Removal)

// What the shortcuts in the account's own folders start.
enum class Earlier {
    None,                // there are none
    Product,             // the earlier version's launcher
    ProductOtherCase,    // the same, written in another letter case
    Elsewhere,           // a program of the user's, in another folder
    BesideProduct,       // a folder whose name starts with the product folder's
};
Q_DECLARE_METATYPE(Earlier)

namespace {

// Names no real product uses: nothing of anyone else's is ever touched.
const QString kRegeditDir = QStringLiteral("KdTestShortcutPlaces");
const QString kDesktopLink = QStringLiteral("KdTest Shortcut Places");
const QString kStartDir = QStringLiteral("KdTest Shortcut Places Menu");
const QString kStartLink = QStringLiteral("KdTest Shortcut Places");
const QString kLauncher = QStringLiteral("Windows/PlacesLauncher.exe");
const QString kUninstaller = QStringLiteral("uninstall.exe");
const QString kUninstallList =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)),
                                                                  Qt::CaseInsensitive)
        == 0;
}

QString lnk(const QString &name)
{
    return name + QStringLiteral(".lnk");
}

// One desktop and one programs folder, and the product's shortcuts in them.
struct Place
{
    QString desktop;
    QString programs;

    QString desktopLink() const { return desktop + QLatin1Char('/') + lnk(kDesktopLink); }
    QString menuFolder() const { return programs + QLatin1Char('/') + kStartDir; }
    QString menuLink() const { return menuFolder() + QLatin1Char('/') + lnk(kStartLink); }
    QString otherMenuEntry() const { return menuFolder() + QStringLiteral("/Read me.txt"); }
};

Place commonPlace()
{
    return {WindowsProbe::shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), WindowsProbe::shellFolder(CSIDL_COMMON_PROGRAMS)};
}

Place ownPlace()
{
    return {WindowsProbe::shellFolder(CSIDL_DESKTOPDIRECTORY), WindowsProbe::shellFolder(CSIDL_PROGRAMS)};
}

// Whatever of the test's names is in either place. The test starts only
// when there is nothing, so at its end all of it is its own or the engine's.
QStringList presentEntries()
{
    QStringList present;
    for (const Place &place : {commonPlace(), ownPlace()}) {
        for (const QString &path : {place.desktopLink(), place.menuLink(), place.otherMenuEntry(), place.menuFolder()}) {
            if (isPresent(path))
                present.append(path);
        }
    }
    if (WindowsProbe::registryKeyExists(kUninstallList + kRegeditDir))
        present.append(kUninstallList + kRegeditDir);
    return present;
}

void removeTestEntries()
{
    for (const Place &place : {commonPlace(), ownPlace()}) {
        for (const QString &path : {place.desktopLink(), place.menuLink(), place.otherMenuEntry()})
            QFile::remove(path);
        QDir().rmdir(place.menuFolder());
    }
    WindowsProbe::deleteRegistryKey(kUninstallList + kRegeditDir);
}

bool makeLinks(const Place &place, const QString &target)
{
    return QDir().mkpath(place.menuFolder()) && KdShortcut::create(target, place.desktopLink())
        && KdShortcut::create(target, place.menuLink());
}

// The uninstall entry an earlier version wrote for `versionDir`: the
// shortcuts by name only.
bool recordEarlierRegistration(const QString &versionDir)
{
    const QString key = kUninstallList + kRegeditDir;
    const QString folder = QDir::toNativeSeparators(versionDir) + QLatin1Char('\\');
    return KdRegistry::replaceKeys({}, {
        {key, QStringLiteral("desktopLink"), lnk(kDesktopLink)},
        {key, QStringLiteral("startDir"), kStartDir},
        {key, QStringLiteral("startLink"), lnk(kStartLink)},
        {key, QStringLiteral("DisplayName"), QStringLiteral("KdTest Shortcut Places")},
        {key, QStringLiteral("DisplayVersion"), QStringLiteral("V1.0.0")},
        {key, QStringLiteral("InstallString"), folder},
        {key, QStringLiteral("UninstallString"), QLatin1Char('"') + folder + kUninstaller + QLatin1Char('"')},
    });
}

KdRegistrationNames newVersionNames()
{
    KdRegistrationNames names;
    names.regeditDir = kRegeditDir;
    names.desktopLink = kDesktopLink;
    names.startDir = kStartDir;
    names.startLink = kStartLink;
    names.appLauncher = kLauncher;
    names.appName = QStringLiteral("Windows/Places.exe");
    names.DisplayName = QStringLiteral("KdTest Shortcut Places");
    names.DisplayVersion = QStringLiteral("V2.0.0");
    names.Publisher = QStringLiteral("kdtest");
    names.uninstall = kUninstaller;
    return names;
}

// A version folder as an installation leaves it, with its manifest.
bool makeVersion(const QString &versionDir)
{
    return writeBytes(versionDir + QLatin1Char('/') + kLauncher, "launcher")
        && writeBytes(versionDir + QStringLiteral("/Windows/Places.exe"), "program")
        && writeBytes(versionDir + QLatin1Char('/') + kUninstaller, "uninstaller") && KdManifest::write(versionDir);
}

} // namespace

class TestWinShortcutPlaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void earlierShortcuts_data();
    void earlierShortcuts();
};

void TestWinShortcutPlaces::initTestCase()
{
    // Wine runs every program elevated: the places differ.
    QVERIFY(!commonPlace().desktop.isEmpty() && !commonPlace().programs.isEmpty());
    QVERIFY(!samePath(commonPlace().desktop, ownPlace().desktop));
    QVERIFY(!samePath(commonPlace().programs, ownPlace().programs));
}

void TestWinShortcutPlaces::earlierShortcuts_data()
{
    QTest::addColumn<Removal>("removal");
    QTest::addColumn<Earlier>("earlier");
    QTest::addColumn<bool>("otherMenuEntry");  // the user keeps a file in the earlier menu folder
    QTest::addColumn<bool>("earlierGo");       // the shortcuts in the account's folders are the product's

    QTest::newRow("update, none in the account's folders") << Removal::Update << Earlier::None << false << false;
    QTest::newRow("update, earlier links") << Removal::Update << Earlier::Product << false << true;
    QTest::newRow("update, earlier links in another case")
        << Removal::Update << Earlier::ProductOtherCase << false << true;
    QTest::newRow("update, earlier menu folder holds more")
        << Removal::Update << Earlier::Product << true << true;
    QTest::newRow("update, user's links elsewhere") << Removal::Update << Earlier::Elsewhere << false << false;
    QTest::newRow("update, user's links beside the product")
        << Removal::Update << Earlier::BesideProduct << false << false;
    QTest::newRow("uninstall, earlier links") << Removal::Uninstall << Earlier::Product << false << true;
    QTest::newRow("uninstall, earlier links in another case")
        << Removal::Uninstall << Earlier::ProductOtherCase << false << true;
    QTest::newRow("uninstall, earlier menu folder holds more")
        << Removal::Uninstall << Earlier::Product << true << true;
    QTest::newRow("uninstall, user's links elsewhere") << Removal::Uninstall << Earlier::Elsewhere << false << false;
    QTest::newRow("uninstall, user's links beside the product")
        << Removal::Uninstall << Earlier::BesideProduct << false << false;
}

// An earlier version registered itself with its shortcuts in the account's
// own folders. The new version's registration (update) puts its shortcuts
// into the all-users folders and removes the earlier ones; the uninstaller
// removes the recorded shortcuts from both. In the account's folders only a
// shell link that starts something of the product goes, and the menu folder
// only when that leaves it empty.
void TestWinShortcutPlaces::earlierShortcuts()
{
    QFETCH(Removal, removal);
    QFETCH(Earlier, earlier);
    QFETCH(bool, otherMenuEntry);
    QFETCH(bool, earlierGo);

    const QStringList leftOver = presentEntries();
    QVERIFY2(leftOver.isEmpty(), qPrintable(QStringLiteral("present before the test, not touched: ")
                                            + leftOver.join(QStringLiteral(", "))));
    const auto cleanup = qScopeGuard(removeTestEntries);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString productDir = dir.path() + QStringLiteral("/KdTest Places");
    const QString earlierVersion = productDir + QStringLiteral("/V1.0.0");
    QVERIFY(makeVersion(earlierVersion));
    QVERIFY(recordEarlierRegistration(earlierVersion));

    const Place own = ownPlace();
    const Place common = commonPlace();
    QString earlierTarget;
    switch (earlier) {
    case Earlier::None:
        break;
    case Earlier::Product:
        earlierTarget = earlierVersion + QLatin1Char('/') + kLauncher;
        break;
    case Earlier::ProductOtherCase:
        earlierTarget = (earlierVersion + QLatin1Char('/') + kLauncher).toUpper();
        break;
    case Earlier::Elsewhere:
        earlierTarget = dir.path() + QStringLiteral("/Tools/") + kLauncher;
        break;
    case Earlier::BesideProduct:
        earlierTarget = productDir + QStringLiteral(" Old/V1.0.0/") + kLauncher;
        break;
    }
    if (!earlierTarget.isEmpty()) {
        if (!earlierTarget.startsWith(earlierVersion, Qt::CaseInsensitive))
            QVERIFY(writeBytes(earlierTarget, "the user's program"));
        QVERIFY(makeLinks(own, earlierTarget));
    }
    if (otherMenuEntry)
        QVERIFY(writeBytes(own.otherMenuEntry(), "the user's"));

    if (removal == Removal::Update) {
        const QString newVersion = productDir + QStringLiteral("/V2.0.0");
        QVERIFY(makeVersion(newVersion));
        QVERIFY(KdLinkRegedit(newVersionNames(), QDir::toNativeSeparators(newVersion),
                              QDir::toNativeSeparators(productDir))
                    .run(Q_FUNC_INFO));
        // Where the engine asks KdShortcut to put the shortcuts: the
        // all-users folders.
        const QString desktopLink = KdLinkRegedit::desktopLinkPath(lnk(kDesktopLink));
        const QString menuLink = KdLinkRegedit::startLinkPath(kStartDir, lnk(kStartLink));
        QVERIFY2(samePath(desktopLink, common.desktopLink()), qPrintable(desktopLink));
        QVERIFY2(samePath(menuLink, common.menuLink()), qPrintable(menuLink));
        for (const QString &link : {common.desktopLink(), common.menuLink()}) {
            const QString target = WindowsProbe::shellLinkTarget(link).path;
            QVERIFY2(samePath(target, newVersion + QLatin1Char('/') + kLauncher), qPrintable(link + QStringLiteral(" -> ") + target));
        }
        QVERIFY(samePath(WindowsProbe::registryValue(kUninstallList + kRegeditDir, QStringLiteral("InstallString"))
                             .toString(),
                         newVersion));
    } else {
        // An installation of the earlier version's names in the all-users
        // folders too: the uninstaller removes the recorded names from both.
        QVERIFY(makeLinks(common, earlierVersion + QLatin1Char('/') + kLauncher));
        KdUninstaller::Request request;
        request.versionFolder = earlierVersion;
        request.program = earlierVersion + QLatin1Char('/') + kUninstaller;
        request.appName = QStringLiteral("Windows/Places.exe");
        request.installDir = QStringLiteral("KdTest Places");
        KdUninstaller uninstaller(request);
        QVERIFY2(uninstaller.run(), qPrintable(uninstaller.error()));
        for (const QString &path : {common.desktopLink(), common.menuLink(), common.menuFolder()})
            QVERIFY2(!isPresent(path), qPrintable(path));
        QVERIFY(!WindowsProbe::registryKeyExists(kUninstallList + kRegeditDir));
        QVERIFY(!QFileInfo::exists(earlierVersion));
    }

    // The account's own folders: the product's shortcuts went, a user's
    // stayed as they were.
    const bool linksStay = !earlierTarget.isEmpty() && !earlierGo;
    for (const QString &link : {own.desktopLink(), own.menuLink()}) {
        QCOMPARE(isPresent(link), linksStay);
        if (linksStay)
            QVERIFY(samePath(WindowsProbe::shellLinkTarget(link).path, earlierTarget));
    }
    QCOMPARE(QFileInfo(own.menuFolder()).isDir(), linksStay || otherMenuEntry);
    if (otherMenuEntry)
        QCOMPARE(readBytes(own.otherMenuEntry()), QByteArray("the user's"));
}

QTEST_GUILESS_MAIN(TestWinShortcutPlaces)

#include "tst_winshortcutplaces.moc"
