// Registration of a finished installation, followed from the start states an
// earlier installation (or a stranger) can leave behind, against the real
// registry and real desktop and menu folders: on Linux the file-backed
// registry in a private home, on Windows the system's registry and the user's
// folders, on names the scenarios own.
#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestregistration.h"
#include "kdlinkregedit.h"
#include "kdregistry.h"
#include "kdshortcut.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

#ifdef Q_OS_WIN
#include "kdtestwindowsprobe.h"
#endif

using namespace KdTest;

namespace {

const char *const kSignature = "void KdExtractZip::setLinkAndRegedit()";
#ifdef Q_OS_WIN
const QString kRealPath = QStringLiteral("C:/kd test/Velmo/Lumenhall/V2.0.1");
// The system's "*" class (every file) is not the test's to write: a class of
// its own that is no URL scheme either stands for it.
const QString kForeignClass = QStringLiteral("kd test *");
#else
const QString kRealPath = QStringLiteral("/srv/kd test/Velmo/Lumenhall/V2.0.1");
const QString kForeignClass = QStringLiteral("*");
#endif
const QString kMenu = QString::fromUtf8("维尔莫");

// The install folder and the launcher as the registration writes them.
QString installFolder()
{
    return nativePath(kRealPath + QLatin1Char('/'));
}

QString launcher()
{
    return installFolder() + nativePath(QStringLiteral("Windows/LumenhallLauncher.exe"));
}

// $S stands for the platform's shortcut suffix, $C for the foreign class.
QString withSuffix(QString text)
{
    return text.replace(QLatin1String("$S"), KdShortcut::suffix()).replace(QLatin1String("$C"), kForeignClass);
}

QStringList withSuffix(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out.append(withSuffix(text));
    return out;
}

// What the scenarios own on the desktop, in the programs folder and in the
// registry (the rest of a Windows system is not theirs).
QStringList ownNames()
{
    return withSuffix(QStringList{QStringLiteral("Lumenhall$S"), QStringLiteral("Old$S"), QStringLiteral("notes.txt"),
                                  kMenu, QStringLiteral("OldMaker")});
}

QStringList ownKeys()
{
    return withSuffix(QStringList{QStringLiteral("U\\Lumenhall"), QStringLiteral("U\\kdLive"),
                                  QStringLiteral("U\\OtherProgram"), QStringLiteral("HKCR\\lumenhall"),
                                  QStringLiteral("HKCR\\oldproto"), QStringLiteral("HKCR\\$C")});
}

KdRegistrationNames demoNames(const QString &regeditDir, const QString &scheme)
{
    KdRegistrationNames names;
    names.regeditDir = regeditDir;
    names.desktopLink = QStringLiteral("Lumenhall");
    names.startDir = kMenu;
    names.startLink = QStringLiteral("Lumenhall");
    names.appLauncher = QStringLiteral("Windows/LumenhallLauncher.exe");
    names.appName = QStringLiteral("Windows/Lumenhall.exe");
    names.DisplayName = QStringLiteral("Lumenhall");
    names.DisplayVersion = QStringLiteral("V2.0.1");
    names.URLInfoAbout = QStringLiteral("https://velmo.example/");
    names.Publisher = QStringLiteral("velmo");
    names.uninstall = QStringLiteral("uninstall.exe");
    names.invokeRegedit = scheme;
    return names;
}

// Log lines use $U for the uninstall list as the debug stream writes it,
// $L for the quoted launcher path, $M for the menu folder's name, $S for the
// shortcut suffix.
QString logLine(const char *text)
{
    QString line = QString::fromUtf8(text);
    line.replace(QLatin1String("$U"),
                 QStringLiteral("HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall"));
    line.replace(QLatin1String("$L"), quoted(launcher()));
    line.replace(QLatin1String("$M"), kMenu);
    return withSuffix(line);
}

QStringList logLines(std::initializer_list<const char *> texts)
{
    QStringList lines;
    for (const char *text : texts) {
        if (text)
            lines.append(logLine(text));
    }
    return lines;
}

// The log with its paths as the registration builds them: a quoted path
// below the desktop ($D) or the menu ($P) in the engine's separators, as
// the debug stream quotes it; the rest expanded as written.
QStringList builtPaths(const QStringList &lines, const ScratchHome &home)
{
    QStringList out;
    for (QString line : lines) {
        for (const QLatin1String token : {QLatin1String("\"$D"), QLatin1String("\"$P")}) {
            for (int at = line.indexOf(token); at >= 0; at = line.indexOf(token, at + 1)) {
                const int end = line.indexOf(QLatin1Char('"'), at + 1);
                const QString path = quoted(nativePath(home.expand(line.mid(at + 1, end - at - 1))));
                line.replace(at, end - at + 1, path);
            }
        }
        out.append(home.expand(line));
    }
    return out;
}

const char *const kTryLegacy = R"("$U\\Lumenhall"  not exsits, so try  "$U\\kdLive")";
const char *const kDelKey = R"(delRedegit  "$U\\Lumenhall")";
const char *const kLinkDesktop = R"(link desktop link  $L  to  "$D/Lumenhall$S" true)";
// $I stands for the installation's desktop file id. On Linux the menu entry
// is named by it directly in the applications folder, where no menu folder
// is made.
#ifdef Q_OS_WIN
const char *const kMkdirMenu = R"(start dir mkdir  "$P/$M" true)";
const char *const kLinkMenu = R"(link start link  $L  to  "$P/$M/Lumenhall$S" true)";
#else
const char *const kMkdirMenu = nullptr;
const char *const kLinkMenu = R"(link start link  $L  to  "$P/$I$S" true)";
#endif
const char *const kWritten = "void KdExtractZip::setLinkAndRegedit()  write invoke regedit";
const char *const kNoScheme = "invoke regedit is empty";
const char *const kDelOldDesktop = R"(delet old desktop link  "$D/Lumenhall$S")";
const char *const kDelOldMenuLink = R"(delet old start link  "$P/$M/Lumenhall$S")";
const char *const kDelOldMenu = R"(delet old start dir  "$P/$M")";
const char *const kWriteScheme = R"(write invoke app Regidet  "HKEY_CLASSES_ROOT\\lumenhall\\")";
const char *const kWriteCommand =
    R"(void KdExtractZip::setLinkAndRegedit()  write  "HKEY_CLASSES_ROOT\\lumenhall\\shell\\open\\command")";
const char *const kHandler = R"(register scheme handler  "lumenhall" true)";

QStringList newUninstallKey(const QString &scheme = QString())
{
    QStringList lines = {
        QStringLiteral("U\\Lumenhall|desktopLink=Lumenhall$S"),
#ifdef Q_OS_WIN
        QStringLiteral("U\\Lumenhall|startDir=") + kMenu,
        QStringLiteral("U\\Lumenhall|startLink=Lumenhall$S"),
#else
        QStringLiteral("U\\Lumenhall|startDir="),
        QStringLiteral("U\\Lumenhall|startLink=$I$S"),
#endif
        QStringLiteral("U\\Lumenhall|DisplayName=Lumenhall"),
        QStringLiteral("U\\Lumenhall|DisplayVersion=V2.0.1"),
        QStringLiteral("U\\Lumenhall|appVersion=V2.0.1"),
        QStringLiteral("U\\Lumenhall|URLInfoAbout=https://velmo.example/"),
        QStringLiteral("U\\Lumenhall|Publisher=velmo"),
        QStringLiteral("U\\Lumenhall|InstallString=") + installFolder(),
        QStringLiteral("U\\Lumenhall|UninstallString=\"") + installFolder() + QStringLiteral("uninstall.exe\""),
    };
    if (!scheme.isEmpty())
        lines.append(QStringLiteral("U\\Lumenhall|invokeRegedit=") + scheme);
    lines.append(QStringLiteral("U\\Lumenhall|desktopId=$I"));
    // What the list of installed programs shows; nothing is installed at
    // kRealPath, so its size is 0.
    lines.append(QStringLiteral("U\\Lumenhall|InstallLocation=") + nativePath(kRealPath));
    lines.append(QStringLiteral("U\\Lumenhall|DisplayIcon=") + installFolder() + nativePath(QStringLiteral("Windows/Lumenhall.exe")));
    lines.append(QStringLiteral("U\\Lumenhall|EstimatedSize=dword:00000000"));
    lines.append(QStringLiteral("U\\Lumenhall|InstallDate=") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    lines.append(QStringLiteral("U\\Lumenhall|NoModify=dword:00000001"));
    lines.append(QStringLiteral("U\\Lumenhall|NoRepair=dword:00000001"));
    return lines;
}

QStringList newProtocolKeys()
{
    return {
        QStringLiteral("HKCR\\lumenhall|.=open Lumenhall.exe"),
        QStringLiteral("HKCR\\lumenhall|URL Protocol="),
        QStringLiteral("HKCR\\lumenhall\\shell\\open\\command|.=\"") + launcher() + QStringLiteral("\" \"%1\""),
    };
}

// What an earlier installation of the same product left.
QStringList earlierKey()
{
    return {
        QStringLiteral("U\\Lumenhall|desktopLink=Lumenhall$S"),
        QStringLiteral("U\\Lumenhall|startDir=") + kMenu,
        QStringLiteral("U\\Lumenhall|startLink=Lumenhall$S"),
        QStringLiteral("U\\Lumenhall|DisplayVersion=V2.0.0"),
        QStringLiteral("U\\Lumenhall|Extra=old"),
    };
}

QStringList earlierFiles()
{
    return {QStringLiteral("D/Lumenhall$S"), QStringLiteral("P/") + kMenu + QStringLiteral("/Lumenhall$S")};
}

QStringList newFiles()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("D/Lumenhall$S"), QStringLiteral("P/") + kMenu + QLatin1Char('/'),
            QStringLiteral("P/") + kMenu + QStringLiteral("/Lumenhall$S")};
#else
    return {QStringLiteral("D/Lumenhall$S"), QStringLiteral("P/$I$S")};
#endif
}

// An earlier menu folder the registration keeps (it holds other entries),
// with those entries: on Windows the new entry goes there again, so
// newFiles() names the folder already.
QStringList keptMenuFolder(const QStringList &entries)
{
    const QString folder = QStringLiteral("P/") + kMenu + QLatin1Char('/');
#ifdef Q_OS_WIN
    QStringList kept;
#else
    QStringList kept{folder};
#endif
    for (const QString &entry : entries) {
        if (!newFiles().contains(folder + entry))
            kept.append(folder + entry);
    }
    return kept;
}

// The desktop entry that makes the launcher the scheme's handler, where the
// platform has one: Windows opens links of a scheme through the registry
// alone. It is named by the product's id ($I), whatever the scheme.
QStringList schemeHandler()
{
#ifdef Q_OS_WIN
    return {};
#else
    return {QStringLiteral("P/$I.UrlHandler.desktop")};
#endif
}

// Where installers before the reverse-DNS ids put a scheme's handler.
QStringList earlierSchemeHandler(const QString &scheme)
{
#ifdef Q_OS_WIN
    Q_UNUSED(scheme)
    return {};
#else
    return {QStringLiteral("P/") + scheme + QStringLiteral("-url-handler.desktop")};
#endif
}

// The platform layer logs its own failures; the registration's lines are
// what this test follows.
QStringList registrationLines(const QStringList &lines)
{
    QStringList own;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("KdShortcut::")) && !line.contains(QLatin1String("KdRegistry::")))
            own.append(line);
    }
    // The icon is the platform test's and the installer's end-to-end test's
    // subject: no icon image is compiled into this test.
    for (int i = own.size() - 1; i >= 0; --i) {
        if (own.at(i).startsWith(QLatin1String("install icon ")) || own.at(i).startsWith(QLatin1String("remove old icon "))) {
            if (i + 1 < own.size() && own.at(i + 1).startsWith(QLatin1String("  reason: ")))
                own.removeAt(i + 1);
            own.removeAt(i);
        }
    }
    return own;
}

} // namespace

class TestLinkRegedit : public QObject
{
    Q_OBJECT

private slots:
    void registration_data();
    void registration();
    void programListValues();
    void refusesConfiguredNamesLeavingTheirFolders_data();
    void refusesConfiguredNamesLeavingTheirFolders();
#ifdef Q_OS_UNIX
    // Under Wine the desktop shell keeps new shortcuts and folders open for
    // a while, so the state after the rollback is not the test's to compare.
    void unwritableShortcutChangesNothing();
    // The INI registry's hive and lock files can be blocked; the Windows
    // registry offers this process no such cheap failure of a write.
    void unsavedEntryChangesNothing_data();
    void unsavedEntryChangesNothing();
#endif
};

void TestLinkRegedit::registration_data()
{
    QTest::addColumn<QString>("regeditDir");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("desktopSession");
    QTest::addColumn<QStringList>("registryBefore");
    QTest::addColumn<QStringList>("filesBefore");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("registryAfter");
    QTest::addColumn<QStringList>("filesAfter");

    const QString lumenhall = QStringLiteral("Lumenhall");
    const QString menuFolder = QStringLiteral("P/") + kMenu + QLatin1Char('/');

    QTest::newRow("clean system")
        << lumenhall << QString() << true << QStringList() << QStringList()
        << logLines({kTryLegacy, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles();

#ifdef Q_OS_UNIX
    // A fresh Linux account may lack both folders; a Windows account always has them.
    QTest::newRow("account without desktop and applications folders")
        << lumenhall << QString() << false << QStringList() << QStringList()
        << logLines({kTryLegacy, R"(desktop dir made  "$D")", kLinkDesktop, R"(programs dir mkpath  "$P" true)",
                     kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << QStringList{QStringLiteral("D/Lumenhall$S"), QStringLiteral("P/$I$S")};
#endif

    QTest::newRow("reinstall")
        << lumenhall << QString() << true << earlierKey() << earlierFiles()
        << logLines({kDelOldDesktop, kDelOldMenuLink, kDelOldMenu, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles();

    const QStringList legacyKey = {
        QStringLiteral("U\\kdLive|desktopLink=Old$S"),
        QStringLiteral("U\\kdLive|startDir=OldMaker"),
        QStringLiteral("U\\kdLive|startLink=Old$S"),
        QStringLiteral("U\\kdLive|DisplayName=Old"),
    };
    const QStringList legacyFiles = {QStringLiteral("D/Old$S"), QStringLiteral("P/OldMaker/Old$S")};
    const QStringList legacyLog = logLines({kTryLegacy, R"(delet old desktop link  "$D/Old$S")", R"(delet old start link  "$P/OldMaker/Old$S")", R"(delet old start dir  "$P/OldMaker")", kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme});

    QTest::newRow("only the legacy key")
        << lumenhall << QString() << true << legacyKey << legacyFiles << legacyLog
        << newUninstallKey() << newFiles();

    // The legacy key is read and deleted; the configured key keeps the
    // values the new registration does not name.
    QTest::newRow("configured key without desktopLink")
        << lumenhall << QString() << true
        << (QStringList{QStringLiteral("U\\Lumenhall|DisplayName=Old"), QStringLiteral("U\\Lumenhall|Custom=keep")}
            + legacyKey)
        << legacyFiles << legacyLog
        << QStringList{QStringLiteral("U\\Lumenhall|DisplayName=Lumenhall"), QStringLiteral("U\\Lumenhall|Custom=keep")}
               + newUninstallKey().mid(0, 3) + newUninstallKey().mid(4)
        << newFiles();

    QTest::newRow("menu folder with other entries")
        << lumenhall << QString() << true << earlierKey()
        << earlierFiles() + QStringList{menuFolder + QStringLiteral("Other$S"), menuFolder + QStringLiteral("readme.txt")}
        << logLines({kDelOldDesktop, kDelOldMenuLink, R"("$P/$M"  has other file, do not remove, has files is   ("Other$S", "readme.txt"))", kLinkDesktop, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey()
        << newFiles() + keptMenuFolder({QStringLiteral("Other$S"), QStringLiteral("readme.txt")});

    QTest::newRow("stale desktop entry with the new name")
        << lumenhall << QString() << true << QStringList() << QStringList{QStringLiteral("D/Lumenhall$S")}
        << logLines({kTryLegacy, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles();

#ifdef Q_OS_UNIX
    // Writing through the link would overwrite the file it points to. (Wine,
    // which runs the Windows tests, makes no symbolic links.)
    QTest::newRow("stale desktop entry linking to a foreign file")
        << lumenhall << QString() << true << QStringList()
        << QStringList{QStringLiteral("H/foreign.txt"), QStringLiteral("D/Lumenhall$S->H/foreign.txt")}
        << logLines({kTryLegacy, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles() + QStringList{QStringLiteral("H/foreign.txt")};

    // A link in place of the URL handler's entry, or of the menu folder, is
    // replaced: nothing is written through it.
    QTest::newRow("URL handler entry linking to a foreign file")
        << lumenhall << QStringLiteral("lumenhall") << true << QStringList()
        << QStringList{QStringLiteral("H/foreign.txt"),
                       schemeHandler().first() + QStringLiteral("->H/foreign.txt")}
        << logLines({kTryLegacy, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kWriteScheme, kWriteCommand, kHandler})
        << newProtocolKeys() + newUninstallKey(QStringLiteral("lumenhall"))
        << newFiles() + schemeHandler() + QStringList{QStringLiteral("H/foreign.txt")};

    QTest::newRow("menu folder linking elsewhere")
        << lumenhall << QString() << true << QStringList()
        << QStringList{QStringLiteral("H/elsewhere/keep.txt"), menuFolder.chopped(1) + QStringLiteral("->H/elsewhere")}
#ifdef Q_OS_WIN
        << logLines({kTryLegacy, kLinkDesktop, R"(start dir is a link, replaced  "$P/$M" true)", kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles() + QStringList{QStringLiteral("H/elsewhere/keep.txt")};
#else
        // No menu folder is used: the link is left alone, nothing goes through it.
        << logLines({kTryLegacy, kLinkDesktop, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey() << newFiles() + QStringList{QStringLiteral("H/elsewhere/keep.txt"), menuFolder.chopped(1)};
#endif
#endif

    QTest::newRow("protocol configured")
        << lumenhall << QStringLiteral("lumenhall") << true << QStringList() << QStringList()
        << logLines({kTryLegacy, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kWriteScheme, kWriteCommand, kHandler})
        << newProtocolKeys() + newUninstallKey(QStringLiteral("lumenhall"))
        << newFiles() + schemeHandler();

    const QStringList oldProtocol = {
        QStringLiteral("U\\Lumenhall|invokeRegedit=oldproto"),
        QStringLiteral("HKCR\\oldproto|.=open Old.exe"),
        QStringLiteral("HKCR\\oldproto|URL Protocol="),
        QStringLiteral("HKCR\\oldproto\\shell\\open\\command|.=\"/old/Old.exe\" \"%1\""),
    };
    QTest::newRow("protocol changed")
        << lumenhall << QStringLiteral("lumenhall") << true << earlierKey() + oldProtocol
        << earlierFiles() + schemeHandler()
        << logLines({kDelOldDesktop, kDelOldMenuLink, kDelOldMenu, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, "delete invoke app regedit", kWriteScheme, kWriteCommand, kHandler})
        << newProtocolKeys() + newUninstallKey(QStringLiteral("lumenhall"))
        << newFiles() + schemeHandler();

    // A file under the name earlier installers gave the handler, which is
    // not the entry they wrote there: it stays as it is.
    QTest::newRow("foreign file under the earlier handler name")
        << lumenhall << QStringLiteral("lumenhall") << true << earlierKey() + QStringList{QStringLiteral("U\\Lumenhall|invokeRegedit=lumenhall")}
        << earlierFiles() + earlierSchemeHandler(QStringLiteral("lumenhall"))
        << logLines({kDelOldDesktop, kDelOldMenuLink, kDelOldMenu, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, "delete invoke app regedit", kWriteScheme, kWriteCommand, kHandler})
        << newProtocolKeys() + newUninstallKey(QStringLiteral("lumenhall"))
        << newFiles() + schemeHandler() + earlierSchemeHandler(QStringLiteral("lumenhall"));

    QTest::newRow("protocol reinstalled under the same scheme")
        << lumenhall << QStringLiteral("lumenhall") << true
        << earlierKey() + QStringList{QStringLiteral("U\\Lumenhall|invokeRegedit=lumenhall"),
                                      QStringLiteral("HKCR\\lumenhall|.=open Old.exe"),
                                      QStringLiteral("HKCR\\lumenhall|Stale=1")}
        << earlierFiles() + schemeHandler()
        << logLines({kDelOldDesktop, kDelOldMenuLink, kDelOldMenu, kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, "delete invoke app regedit", kWriteScheme, kWriteCommand, kHandler})
        << newProtocolKeys() + newUninstallKey(QStringLiteral("lumenhall"))
        << newFiles() + schemeHandler();

    // The root of the list holds what a faulty registration once wrote there
    // and another program's key: none of it is read, deleted or written.
    const QStringList listRoot = {
        QStringLiteral("U|desktopLink=Lumenhall$S"),
        QStringLiteral("U|startDir=") + kMenu,
        QStringLiteral("U\\OtherProgram|DisplayName=Other"),
    };
    QTest::newRow("empty regeditDir")
        << QString() << QString() << true << listRoot << QStringList()
        << logLines({kLinkDesktop, kMkdirMenu, kLinkMenu, R"(void KdExtractZip::setLinkAndRegedit() regedit dir  ""  names no single key below the uninstall list, the earlier registration is not read or deleted)", R"(void KdExtractZip::setLinkAndRegedit() regedit dir  ""  names no single key below the uninstall list, the uninstall key is not written)", kNoScheme})
        << listRoot << newFiles();

    QTest::newRow("regeditDir naming a key path")
        << QStringLiteral("Lumenhall\\..") << QString() << true << listRoot << QStringList()
        << logLines({kLinkDesktop, kMkdirMenu, kLinkMenu, R"(void KdExtractZip::setLinkAndRegedit() regedit dir  "Lumenhall\\.."  names no single key below the uninstall list, the earlier registration is not read or deleted)", R"(void KdExtractZip::setLinkAndRegedit() regedit dir  "Lumenhall\\.."  names no single key below the uninstall list, the uninstall key is not written)", kNoScheme})
        << listRoot << newFiles();

    // Names read back from the registry that would reach outside the
    // desktop or menu folder, or another URL class. The files they lead to
    // lie beside the desktop folder and beside the menu's parent.
#ifdef Q_OS_WIN
    const QStringList victims = {QStringLiteral("D/../victim$S"), menuFolder + QStringLiteral("../../victim$S")};
#else
    const QStringList victims = {QStringLiteral("H/victim$S"), QStringLiteral("H/.local/share/victim$S")};
#endif
    const QStringList everyFile = {QStringLiteral("HKCR\\$C|.=every file")};
    QTest::newRow("old names escaping their folders")
        << lumenhall << QString() << true
        << QStringList{QStringLiteral("U\\Lumenhall|desktopLink=../victim$S"),
                       QStringLiteral("U\\Lumenhall|startDir=") + kMenu,
                       QStringLiteral("U\\Lumenhall|startLink=../../victim$S"),
                       QStringLiteral("U\\Lumenhall|invokeRegedit=$C")}
               + everyFile
        << victims + QStringList{menuFolder + QStringLiteral("Lumenhall$S")}
        << logLines({R"(refuse old desktop link name  "../victim$S"  it is no shortcut file name)", R"(refuse old start link name  "../../victim$S"  it is no shortcut file name)", R"(refuse old invoke regedit  "$C"  it is no url scheme)", R"("$P/$M"  has other file, do not remove, has files is   ("Lumenhall$S"))", kLinkDesktop, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << everyFile + newUninstallKey()
        << newFiles() + keptMenuFolder({QStringLiteral("Lumenhall$S")}) + victims;

    QTest::newRow("old names of foreign files")
        << lumenhall << QString() << true
        << QStringList{QStringLiteral("U\\Lumenhall|desktopLink=notes.txt"),
                       QStringLiteral("U\\Lumenhall|startDir=$H/elsewhere"),
                       QStringLiteral("U\\Lumenhall|startLink=Lumenhall$S")}
        << QStringList{QStringLiteral("D/notes.txt"), QStringLiteral("H/elsewhere/Lumenhall$S")}
        << logLines({R"(refuse old desktop link name  "notes.txt"  it is no shortcut file name)", R"(refuse old start dir name  "$H/elsewhere"  it is no folder name)", kLinkDesktop, kMkdirMenu, kLinkMenu, kDelKey, kWritten, kNoScheme})
        << newUninstallKey()
        << newFiles() + QStringList{QStringLiteral("D/notes.txt"), QStringLiteral("H/elsewhere/Lumenhall$S")};
}

void TestLinkRegedit::registration()
{
    QFETCH(QString, regeditDir);
    QFETCH(QString, scheme);
    QFETCH(bool, desktopSession);
    QFETCH(QStringList, registryBefore);
    QFETCH(QStringList, filesBefore);
    QFETCH(QStringList, log);
    QFETCH(QStringList, registryAfter);
    QFETCH(QStringList, filesAfter);
    const QString id = KdShortcut::applicationId(QStringLiteral("https://velmo.example/"), QStringLiteral("velmo"), regeditDir);
    for (QStringList *texts : {&log, &filesBefore, &registryAfter, &filesAfter})
        texts->replaceInStrings(QStringLiteral("$I"), id);

    ScratchHome home(ownNames(), ownKeys());
    QVERIFY(home.isValid());
    if (desktopSession)
        QVERIFY(home.makeStandardFolders());
    QVERIFY(home.writeRegistry(home.expand(withSuffix(registryBefore))));
    filesBefore = withSuffix(filesBefore);
    for (const QString &file : qAsConst(filesBefore))
        QVERIFY(home.writeFile(home.expand(file)));

    LogCapture capture;
    KdLinkRegedit(demoNames(regeditDir, scheme), kRealPath).run(kSignature);

    QCOMPARE(registrationLines(capture.lines()), builtPaths(log, home));
    QCOMPARE(home.registryDump(), sortedByKey(home.expand(withSuffix(registryAfter))));
    filesAfter = withSuffix(filesAfter);
    filesAfter.sort();
    QCOMPARE(home.snapshot(), filesAfter);
    // Whatever survives and is not written by the registration is untouched.
    const QStringList handlers = scheme.isEmpty() ? QStringList() : home.expand(schemeHandler().replaceInStrings(QStringLiteral("$I"), id));
    const QStringList written = withSuffix(newFiles()).replaceInStrings(QStringLiteral("$I"), id) + handlers;
    for (const QString &file : qAsConst(filesBefore)) {
        const QString path = home.expand(file);
        if (!path.contains(QLatin1String("->")) && !written.contains(path) && filesAfter.contains(path))
            QCOMPARE(home.readFile(path), QByteArray("old"));
    }

    // The shortcuts made start the new launcher under the configured names.
    const QStringList links = {home.desktop() + QStringLiteral("/Lumenhall") + KdShortcut::suffix(),
                               home.programs() + QLatin1Char('/')
                                   + KdShortcut::menuSubfolder(kMenu) + QLatin1Char('/')
                                   + KdShortcut::menuLinkName(QStringLiteral("Lumenhall"), id)};
    for (const QString &link : links) {
        if (!isPresent(link))
            continue;
#ifdef Q_OS_WIN
        // A shell link, read back through the shell: the launcher, started in its folder.
        const QString target = QDir::fromNativeSeparators(launcher());
        const WindowsProbe::LinkTarget read = WindowsProbe::shellLinkTarget(link);
        QVERIFY2(read.path.compare(target, Qt::CaseInsensitive) == 0, qPrintable(link + QStringLiteral(" -> ") + read.path));
        QVERIFY2(read.workingDirectory.compare(QFileInfo(target).path(), Qt::CaseInsensitive) == 0,
                 qPrintable(read.workingDirectory));
#else
        const QByteArray entry = readBytes(link);
        QVERIFY2(entry.contains("\nName=Lumenhall\n") && entry.contains("Exec=\"" + launcher().toUtf8() + "\"\n"),
                 entry.constData());
        QCOMPARE(desktopEntryComplaints(link), QString());
#endif
    }
    for (const QString &handler : handlers) {
        const QByteArray entry = home.readFile(handler);
        QVERIFY2(entry.contains("MimeType=x-scheme-handler/lumenhall;"), entry.constData());
    }
}

void TestLinkRegedit::refusesConfiguredNamesLeavingTheirFolders_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reach");  // where a registration taking the name would write
    QTest::newRow("desktop link ../x") << "desktopLink" << "../victim" << "D/../victim$S";
    QTest::newRow("desktop link ..") << "desktopLink" << ".." << "D/..$S";
    QTest::newRow("start link ../../x") << "startLink" << "../../victim" << "P/$M/../../victim$S";
    QTest::newRow("start folder ../x") << "startDir" << "../victim" << "P/../victim";
    QTest::newRow("start folder /abs") << "startDir" << "$H/victim" << "H/victim";
    QTest::newRow("scheme with a backslash") << "invokeRegedit" << "a\\b" << "";
}

// The values the system's list of installed programs reads, each with its
// type: the size of what lies in the version folder (links not followed),
// and a quiet removal only for an uninstaller that has a switch for it.
void TestLinkRegedit::programListValues()
{
    ScratchHome home(ownNames(), ownKeys());
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    const QString version = home.root() + QStringLiteral("/base/Velmo/Lumenhall/V2.0.1");
    QVERIFY(writeBytes(version + QStringLiteral("/Windows/Lumenhall.exe"), QByteArray(5000, 'x')));
    QVERIFY(writeBytes(version + QStringLiteral("/data/a.bin"), QByteArray(3000, 'y')));
    QVERIFY(writeBytes(home.root() + QStringLiteral("/big.bin"), QByteArray(64 * 1024, 'z')));
    // A link to a big file outside is not part of the installation.
    const bool linked = makeSymbolicLink(home.root() + QStringLiteral("/big.bin"), version + QStringLiteral("/data/big.bin"));
#ifdef Q_OS_UNIX
    QVERIFY(linked);
#else
    Q_UNUSED(linked)
#endif
    const QString key = fullKeyPath(QStringLiteral("U\\Lumenhall"));
    const QString folder = nativePath(version);

    // The second uninstaller lies in a folder: the path has one separator throughout.
    const QList<QPair<QString, QString>> uninstallers{{QString(), QStringLiteral("uninstall.exe")},
                                                      {QStringLiteral("--quiet"), QStringLiteral("tools/uninstall.exe")}};
    for (const auto &uninstaller : uninstallers) {
        const QString &quietSwitch = uninstaller.first;
        KdRegistrationNames names = demoNames(QStringLiteral("Lumenhall"), QString());
        names.uninstallQuietSwitch = quietSwitch;
        names.uninstall = uninstaller.second;
        QVERIFY(KdLinkRegedit(names, version).run(kSignature));

        QCOMPARE(KdRegistry::value(key, QStringLiteral("InstallLocation")), QVariant(folder));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("DisplayIcon")),
                 QVariant(folder + nativePath(QStringLiteral("/Windows/Lumenhall.exe"))));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("EstimatedSize")), QVariant(int((5000 + 3000) / 1024)));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("InstallDate")),
                 QVariant(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("NoModify")), QVariant(1));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("NoRepair")), QVariant(1));
        const QString uninstall = KdRegistry::value(key, QStringLiteral("UninstallString")).toString();
        QCOMPARE(uninstall, QLatin1Char('"') + folder + nativePath(QLatin1Char('/') + uninstaller.second) + QLatin1Char('"'));
        QCOMPARE(KdRegistry::value(key, QStringLiteral("QuietUninstallString")),
                 quietSwitch.isEmpty() ? QVariant() : QVariant(uninstall + QStringLiteral(" --quiet")));
        // The new values come after the earlier ones, in this order.
        QStringList expectedTail{QStringLiteral("desktopId"), QStringLiteral("InstallLocation"),
                                 QStringLiteral("DisplayIcon"), QStringLiteral("EstimatedSize"),
                                 QStringLiteral("InstallDate"), QStringLiteral("NoModify"), QStringLiteral("NoRepair")};
        if (!quietSwitch.isEmpty())
            expectedTail.append(QStringLiteral("QuietUninstallString"));
        const QStringList valueNames = KdRegistry::valueNames(key);
#ifdef Q_OS_WIN
        Q_UNUSED(valueNames)
#else
        QCOMPARE(valueNames.mid(valueNames.size() - expectedTail.size()), expectedTail);
        // The hive holds the numbers typed, as regedit exports them.
        const QByteArray hive = readBytes(KdRegistry::hiveFilePath(key));
        for (const QByteArray &line : {QByteArray("\nEstimatedSize=dword:00000007\n"),
                                       QByteArray("\nNoModify=dword:00000001\n"),
                                       QByteArray("\nNoRepair=dword:00000001\n")})
            QVERIFY2(hive.contains(line), hive.constData());
#endif
    }
}

// The configuration is checked before an installation starts; should a bad
// name still arrive here, nothing is written outside the desktop and menu
// folders, and no protocol the next installation could not delete.
void TestLinkRegedit::refusesConfiguredNamesLeavingTheirFolders()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, reach);
    ScratchHome home(ownNames(), {QStringLiteral("U\\Lumenhall"), QStringLiteral("U\\kdLive"), QStringLiteral("HKCR\\a")});
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    KdRegistrationNames names = demoNames(QStringLiteral("Lumenhall"), QString());
    QString *const fields[] = {&names.desktopLink, &names.startLink, &names.startDir, &names.invokeRegedit};
    const char *const fieldNames[] = {"desktopLink", "startLink", "startDir", "invokeRegedit"};
    for (int i = 0; i < 4; ++i) {
        if (field == QLatin1String(fieldNames[i]))
            *fields[i] = home.expand(value);
    }

    KdLinkRegedit(names, kRealPath).run(kSignature);

    for (const QString &file : home.snapshot())
        QVERIFY2(file.startsWith(QLatin1String("D/")) || file.startsWith(QLatin1String("P/")), qPrintable(file));
    if (!reach.isEmpty()) {
        const QString path = home.pathOf(withSuffix(reach.replace(QLatin1String("$M"), kMenu)));
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }
    for (const QString &line : home.registryDump())
        QVERIFY2(line.startsWith(QLatin1String("U\\Lumenhall|")) && !line.contains(QLatin1String("invokeRegedit")),
                 qPrintable(line));
    QVERIFY(KdRegistry::keyExists(fullKeyPath(QStringLiteral("U\\Lumenhall"))));
}

#ifdef Q_OS_UNIX
// A shortcut that cannot be written (a folder holds the menu entry's name)
// fails the registration: the earlier shortcuts, menu folder and entry are back as
// they were, and nothing new stays.
void TestLinkRegedit::unwritableShortcutChangesNothing()
{
    ScratchHome home(ownNames(), ownKeys());
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    QVERIFY(home.writeRegistry(home.expand(withSuffix(QStringList{
        QStringLiteral("U\\Lumenhall|desktopLink=Old$S"), QStringLiteral("U\\Lumenhall|startDir=") + kMenu,
        QStringLiteral("U\\Lumenhall|startLink=Old$S"), QStringLiteral("U\\Lumenhall|DisplayVersion=V2.0.0")}))));
    const QStringList earlier = withSuffix(QStringList{QStringLiteral("D/Old$S"), QStringLiteral("P/") + kMenu + QStringLiteral("/Old$S")});
    for (const QString &file : earlier)
        QVERIFY(home.writeFile(home.expand(file)));
    // The new menu entry's name is taken by a folder (not on the desktop,
    // where a desktop shell may hold a new folder open).
    const QString id = KdShortcut::applicationId(QStringLiteral("https://velmo.example/"), QStringLiteral("velmo"),
                                                 QStringLiteral("Lumenhall"));
    const QString menuDir = KdShortcut::menuSubfolder(kMenu);
    QVERIFY(home.writeFile(QStringLiteral("P/") + (menuDir.isEmpty() ? QString() : menuDir + QLatin1Char('/'))
                           + KdShortcut::menuLinkName(QStringLiteral("Lumenhall"), id) + QStringLiteral("/keep.txt")));
    const QStringList registryBefore = home.registryDump();
    const QStringList filesBefore = home.snapshot();

    LogCapture capture;
    QVERIFY(!KdLinkRegedit(demoNames(QStringLiteral("Lumenhall"), QString()), kRealPath).run(kSignature));

    QCOMPARE(home.snapshot().join(QLatin1Char('\n')), filesBefore.join(QLatin1Char('\n')));
    for (const QString &file : earlier)
        QCOMPARE(home.readFile(home.expand(file)), QByteArray("old"));
    QCOMPARE(home.registryDump(), registryBefore);
    const QStringList lines = registrationLines(capture.lines());
    QVERIFY2(lines.contains(logLine("void KdExtractZip::setLinkAndRegedit() a shortcut could not be written, the "
                                    "earlier shortcuts are put back")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

#endif

#ifdef Q_OS_UNIX
// When the uninstall entry cannot be saved the registration reports it and
// leaves the earlier registration, its shortcuts and its menu folder alone.
void TestLinkRegedit::unsavedEntryChangesNothing_data()
{
    QTest::addColumn<QString>("blocked");   // a folder made where the registry needs a file
    QTest::newRow("hive file a folder") << "";
    QTest::newRow("hive lock file a folder") << ".lock";
}

void TestLinkRegedit::unsavedEntryChangesNothing()
{
    QFETCH(QString, blocked);
    ScratchHome home;
    QVERIFY(home.isValid());
    QVERIFY(home.makeStandardFolders());
    if (!blocked.isEmpty())
        QVERIFY(home.writeRegistry(withSuffix(earlierKey())));
    for (const QString &file : withSuffix(earlierFiles()))
        QVERIFY(home.writeFile(home.expand(file)));
    const QStringList registryBefore = home.registryDump();
    const QStringList filesBefore = home.snapshot();
    const QString hive = KdRegistry::hiveFilePath(KdLinkRegedit::uninstallListRoot() + QStringLiteral("Lumenhall"));
    QVERIFY(QDir().mkpath(hive + blocked));

    LogCapture capture;
    QVERIFY(!KdLinkRegedit(demoNames(QStringLiteral("Lumenhall"), QStringLiteral("lumenhall")), kRealPath)
                 .run(kSignature));
    const QStringList lines = registrationLines(capture.lines());
    QVERIFY(lines.contains(logLine(R"(void KdExtractZip::setLinkAndRegedit()  write uninstall key fail  "$U\\Lumenhall")")));
    QVERIFY(!lines.contains(logLine(kWritten)));
    QCOMPARE(home.snapshot(), filesBefore);
    for (const QString &file : withSuffix(earlierFiles()))
        QCOMPARE(home.readFile(home.expand(file)), QByteArray("old"));
    QDir(hive + blocked).removeRecursively();
    QCOMPARE(home.registryDump(), registryBefore);
}
#endif

QTEST_GUILESS_MAIN(TestLinkRegedit)
#include "tst_linkregedit.moc"
