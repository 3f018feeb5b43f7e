/*
 * Drives KdShortcut through creating, replacing, recognising and removing the entries a desktop
 * starts programs from, then reads the results back from disk. init() runs before each data row,
 * replaces the temporary folder and, off Windows, points the XDG variables into it, so paths must
 * be asked for after it. A _data slot supplies rows, and the slot of the same name calls
 * KdShortcut and compares text, mode, folder listing or a desktop tool's answer. Windows builds
 * read shell links through COM; other builds decode desktop entries and also cover icons, URL
 * handlers and real launches.
 */
#include "kdshortcut.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestsandbox.h"

#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#else
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace KdTest;

namespace {

// The desktop file id of the product the tests register a scheme for.
const QString kAppId = QStringLiteral("example.velmo.lumenhall");

// Gives a marker text instead of failing, so a comparison against it shows "<unreadable>" in the
// test's message. The file is opened without text translation: a stray carriage return stays
// visible to the caller.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
}

#ifdef Q_OS_WIN

// The pointer borrows the string's own buffer, so it lasts only as long as the string does and
// stays unchanged. Passing a temporary is fine inside one call, because the temporary lives until
// the end of the full expression; storing the result would leave it dangling.
const wchar_t *wide(const QString &text)
{
    // utf16() is terminated by a null and wchar_t has 16 bits on Windows, so the cast changes the
    // type and not the data.
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// What the shell reads back from a .lnk file.
struct LinkFields
{
    // Callers check this first: the other fields stay empty when loading failed, which would
    // otherwise look like a link with nothing in it.
    QString error;  // empty when the link could be read
    QString path;             // as GetPath gives it
    // Kept apart from path because the two come from different parts of the link and can differ:
    // the Unicode test expects GetPath to fall short under Wine while this one must still match.
    QString itemPath;         // the shell item the link holds, as a path
    QString workingDirectory;
    QString description;
    QString icon;
};

// Loads the link through the shell's own object rather than parsing bytes, so the tests see what
// Windows sees. Paths come back with forward slashes to compare directly with Qt paths. A field
// whose getter fails stays empty without setting error.
LinkFields readShellLink(const QString &linkPath)
{
    LinkFields result;
    // The result is kept because only a successful call, including the one that says COM was
    // already initialised on this thread, may be balanced by CoUninitialize at the end.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    // One buffer serves all the getters: INFOTIPSIZE is larger than MAX_PATH, so it holds a path
    // as well as a description. It is reused, so each value is copied into a QString before the
    // next call overwrites it.
    wchar_t text[INFOTIPSIZE] = {};
    int iconIndex = -1;
    // The order of the chain matters: each step uses the pointer the step before it filled in, and
    // the first failure stops the rest. Both pointers start as null, so the clean-up below can
    // tell how far it got.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link)))
        || FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
        || FAILED(file->Load(wide(QDir::toNativeSeparators(linkPath)), STGM_READ))) {
        result.error = QStringLiteral("cannot load ") + linkPath;
    } else {
        // SLGP_RAWPATH asks for the path as stored, with environment variables left unexpanded, so
        // the comparison is with what was written and not with an expanded form.
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
            result.path = QDir::fromNativeSeparators(QString::fromWCharArray(text));
        PIDLIST_ABSOLUTE item = nullptr;
        // A link without an item list can answer with a success code and a null list, so both are
        // tested. The list belongs to the caller and is freed with CoTaskMemFree after the path
        // has been taken from it.
        if (SUCCEEDED(link->GetIDList(&item)) && item) {
            if (SHGetPathFromIDListW(item, text))
                result.itemPath = QDir::fromNativeSeparators(QString::fromWCharArray(text));
            CoTaskMemFree(item);
        }
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
            result.workingDirectory = QDir::fromNativeSeparators(QString::fromWCharArray(text));
        if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)))
            result.description = QString::fromWCharArray(text);
        if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &iconIndex)))
            result.icon = QDir::fromNativeSeparators(QString::fromWCharArray(text));
    }
    // Both interfaces are released before COM is shut down for the thread; calling into them after
    // CoUninitialize would not be allowed. This part runs on the failed path too.
    if (file)
        file->Release();
    if (link)
        link->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

// Qt 5 takes a folder named *.lnk for a shortcut and lists what it fails to
// resolve; the system lists the folder itself.
bool isEmptyFolder(const QString &path)
{
    // Asks the system directly and counts a folder as empty when the search yields nothing but "."
    // and "..". A path that cannot be searched gives false, so a folder that has vanished does not
    // pass for an empty one.
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(wide(QDir::toNativeSeparators(path + QStringLiteral("/*"))), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // Starts as true and can only turn false: the && keeps an earlier finding even when a later
    // entry is one of the two dot names.
    bool empty = true;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        empty = empty && (name == QLatin1String(".") || name == QLatin1String(".."));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return empty;
}

// Wine's ntdll exports wine_get_version and the one of Windows does not, so finding the symbol
// tells them apart. GetModuleHandleW takes no reference to the module, so there is nothing to
// free.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The program a shortcut starts.
QString shortcutTarget(const QString &linkPath)
{
    // An unreadable link yields its error text in place of the path; the caller's comparison then
    // fails and shows why.
    const LinkFields link = readShellLink(linkPath);
    return link.error.isEmpty() ? link.path : link.error;
}

#else

// Follows symbolic links, as stat does. The mask drops the file type and keeps the permission bits
// with set-id and sticky, so a plain 0755 file gives exactly 755 in octal. On failure the result
// is mode_t(-1), which matches no real mode.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// The program a desktop entry starts: its Exec line's quoted program.
QString shortcutTarget(const QString &linkPath)
{
    // Takes the text between the quotes as it stands, without undoing escapes, so it suits plain
    // paths only; execProgram() does the full decoding. The prefix Exec=" has 6 characters: for
    // Exec="/opt/App/run" the closing quote is at index 18, and mid(6, 12) gives /opt/App/run.
    const QStringList lines = fileText(linkPath).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Exec=\"")))
            return line.mid(6, line.indexOf(QLatin1Char('"'), 6) - 6);
    }
    return QStringLiteral("<no Exec line>");
}

// Runs a desktop tool; its output, or why it could not run.
struct ToolRun
{
    // While this is false, exitCode means nothing and output holds the reason instead of the
    // tool's own text.
    bool ran = false;
    int exitCode = -1;
    QString output;
};

// Standard error is merged into the output, so a tool's complaint ends up in the text a test
// compares or searches. A non-zero exit code still counts as having run; judging it is left to the
// caller.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Covers three cases at once: the program could not be started, it took more than 30 seconds,
    // or it crashed. After a timeout, the QProcess destructor kills the process still running.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        run.output = program + QStringLiteral(" did not run: ") + process.errorString();
        return run;
    }
    run.ran = true;
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return run;
}

// The program of an entry's Exec line, decoded as a desktop reads it: the
// string escapes first, then the quoting of the Exec rules.
QString execProgram(const QString &entryPath)
{
    // A later Exec= line overwrites an earlier one, so an injected second line would be decoded
    // here and fail the comparison with the target.
    QString value;
    for (const QString &line : fileText(entryPath).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            value = line.mid(5);
    }
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            c = next == QLatin1Char('s') ? QChar(' ') : next == QLatin1Char('n') ? QChar('\n')
                : next == QLatin1Char('t') ? QChar('\t') : next == QLatin1Char('r') ? QChar('\r') : next;
            // An unknown escape is reported instead of being passed through, so an entry that
            // escaped too little, such as a single backslash before '$', does not decode to the
            // right path by luck.
            if (next != QLatin1Char('s') && next != QLatin1Char('n') && next != QLatin1Char('t')
                && next != QLatin1Char('r') && next != QLatin1Char('\\'))
                return QStringLiteral("<bad escape>");
        }
        unescaped += c;
    }
    // The test requires the quoted form for the program, which is what lets blanks and shell
    // characters stand in it.
    if (!unescaped.startsWith(QLatin1Char('"')))
        return QStringLiteral("<unquoted>");
    // Second pass, the Exec quoting: a backslash yields the character after it and %% yields one
    // %. It ends at the first quote without a backslash, so a field code such as %u after the
    // quote is not part of the result.
    QString program;
    for (int i = 1; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (c == QLatin1Char('"'))
            return program;
        if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
            program += unescaped.at(++i);
        else if (c == QLatin1Char('%') && i + 1 < unescaped.size() && unescaped.at(i + 1) == QLatin1Char('%'))
            program += unescaped.at(++i);
        else
            program += c;
    }
    return QStringLiteral("<unterminated>");
}

// The keys of an entry's lines, in order: what a value could smuggle in shows here.
QStringList entryKeys(const QString &path)
{
    // A raw newline in a value starts a line of its own, and whatever precedes its '=' then
    // appears as an additional key. The group header has no '=': indexOf gives -1, left(-1)
    // returns the whole line, and "[Desktop Entry]" is therefore the first item of the list.
    QStringList keys;
    for (const QString &line : fileText(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        keys.append(line.left(line.indexOf(QLatin1Char('='))));
    return keys;
}

#endif

// A folder name with every character the Exec quoting has to protect, except
// '%', which GLib looks up unexpanded when it checks that the program exists.
const QString kAwkwardFolder = QStringLiteral("we ir\"d $x `y` a\\b 'q'");

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs a slot with the one of
// the same name ending in _data. One object serves the whole run, so state passes from test to
// test unless init() replaces it.
class TstKdShortcut : public QObject
{
    Q_OBJECT

private slots:
    void init();

#ifdef Q_OS_WIN
    void createWritesAShellLink_data();
    void createWritesAShellLink();
#else
    void createWritesADesktopEntry_data();
    void createWritesADesktopEntry();
    void entriesPassTheValidator_data();
    void entriesPassTheValidator();
    void desktopEntryIsTrusted();
    void iconIsInstalledInTheTheme_data();
    void iconIsInstalledInTheTheme();
#endif
    void applicationIds_data();
    void applicationIds();
    void createReplacesAnExistingEntry();
    void linksAreReplacedNotWrittenThrough_data();
    void linksAreReplacedNotWrittenThrough();
    void createFailsWithoutTouchingAnything_data();
    void createFailsWithoutTouchingAnything();
    void isShortcutOrLink_data();
    void isShortcutOrLink();
#ifndef Q_OS_WIN
    void schemeHandlerIsRegisteredAndRemoved();
    void earlierHandlerGoesOnlyWhenItIsOurs_data();
    void earlierHandlerGoesOnlyWhenItIsOurs();
    void schemeDefaultIsTheInvokingUsers();
#endif
    void acceptedSchemes_data();
    void acceptedSchemes();
    void refusedSchemes_data();
    void refusedSchemes();
    void refusedAppIds_data();
    void refusedAppIds();
#ifndef Q_OS_WIN
    void desktopLaunchesTheEntries();
#endif

private:
    // Where the XDG entries go on Linux (as root the machine's menu folder,
    // private to the test); on Windows just a folder of the test.
    QString applicationsFolder() const
    {
#ifdef Q_OS_WIN
        return m_dir->path() + QStringLiteral("/data/applications");
#else
        // Asked anew at each call instead of stored, because the answer depends on the environment
        // that init() sets.
        return KdShortcut::menuFolder();
#endif
    }
    // A program for shortcuts to start: a path under /opt on Linux, an
    // existing file of the test on Windows (whose shell resolves paths).
    QString program(const QString &relative) const;
#ifndef Q_OS_WIN
    // Runs `gio launch` on an entry whose target reports into a FIFO; the
    // lines it reports: working directory, program, arguments.
    QStringList launch(const QString &entry, const QStringList &arguments);
#endif

    // Holds what a test writes under its own folder; replacing the pointer in init() deletes the
    // folder of the row before.
    std::unique_ptr<QTemporaryDir> m_dir;
#ifndef Q_OS_WIN
    // Declared after m_dir, so it is destroyed first and the temporary folder still exists while
    // its destructor runs.
    std::unique_ptr<SystemFolders> m_systemFolders;
#endif
};

// Qt Test calls this before each data row, not just once per slot, so no row sees files left by
// another. When a check in here fails, the test function for that row is not run.
void TstKdShortcut::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
#ifndef Q_OS_WIN
    // The old object is destroyed before the new one is built. Plain assignment would do it the
    // other way round, and the old destructor would then run on top of the new set-up.
    m_systemFolders.reset();
    m_systemFolders = std::make_unique<SystemFolders>();
    QVERIFY(m_systemFolders->isValid());
    // The data and config folders are named here but not created. Tests rely on that: the refusal
    // tests expect the temporary folder to stay completely empty, and the handler test expects the
    // menu folder not to exist yet.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
    // Run through sudo, the entries would go to that user's real desktop.
    qunsetenv("SUDO_USER");
    qunsetenv("PKEXEC_UID");
    // xdg-mime records the default handler there.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/config")));
    // Makes sure the redirection has worked before a test writes anything. As root the entries
    // belong in the machine-wide folder; for another user KdShortcut must agree with the folder Qt
    // derives from XDG_DATA_HOME.
    if (::geteuid() == 0)
        QCOMPARE(applicationsFolder(), QStringLiteral("/usr/local/share/applications"));
    else
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), applicationsFolder());
#endif
}

// On Windows the folders above the file are made first, and a failure is returned as a text in
// angle brackets that makes the later comparison fail. On Linux nothing is created: the tests
// there use targets under /opt without making them.
QString TstKdShortcut::program(const QString &relative) const
{
#ifdef Q_OS_WIN
    const QString path = m_dir->filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !writeBytes(path, "MZ"))
        return QStringLiteral("<cannot create ") + path + QLatin1Char('>');
    return path;
#else
    return QStringLiteral("/opt/") + relative;
#endif
}

#ifndef Q_OS_WIN

void TstKdShortcut::createWritesADesktopEntry_data()
{
    // The expected text is compared literally, so these rows fix the order of the keys as well as
    // their escaping. The Name[zh_CN] line repeats the plain name, because this form of create()
    // is given no Chinese one.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("expected");  // everything between the Type and Terminal lines

    // Path is the target without its last component: /opt/Vendor/App/V2.0.1/Lumenhall.exe gives
    // /opt/Vendor/App/V2.0.1. With no icon given, the Icon line is left out rather than written
    // empty.
    QTest::newRow("plain") << QStringLiteral("/opt/Vendor/App/V2.0.1/Lumenhall.exe") << QStringLiteral("Lumenhall.desktop")
                           << QStringLiteral("Lumenhall") << QString()
                           << QStringLiteral("Name=Lumenhall\n"
                                             "Exec=\"/opt/Vendor/App/V2.0.1/Lumenhall.exe\"\n"
                                             "TryExec=/opt/Vendor/App/V2.0.1/Lumenhall.exe\n"
                                             "Path=/opt/Vendor/App/V2.0.1\n"
                                             "Name[zh_CN]=Lumenhall\n");
    QTest::newRow("blanks and an icon") << QStringLiteral("/opt/My Apps/Lumen hall") << QStringLiteral("Lumen Hall.desktop")
                                        << QStringLiteral("Lumen Hall") << QStringLiteral("/opt/My Apps/icon.png")
                                        << QStringLiteral("Name=Lumen Hall\n"
                                                          "Exec=\"/opt/My Apps/Lumen hall\"\n"
                                                          "TryExec=/opt/My Apps/Lumen hall\n"
                                                          "Path=/opt/My Apps\n"
                                                          "Name[zh_CN]=Lumen Hall\n"
                                                          "Icon=/opt/My Apps/icon.png\n");
    // Inside the quotes '"', '$', '`' and '\' get a backslash and '%' is
    // doubled; then every backslash is escaped once more as in any string value.
    QTest::newRow("shell characters") << QStringLiteral("/opt/a \"q\" $HOME `x` 100%/b\\c") << QStringLiteral("x.desktop")
                                      << QStringLiteral("X") << QString()
                                      << QStringLiteral("Name=X\n"
                                                        "Exec=\"/opt/a \\\\\"q\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/b\\\\\\\\c\"\n"
                                                        "TryExec=/opt/a \"q\" $HOME `x` 100%/b\\\\c\n"
                                                        "Path=/opt/a \"q\" $HOME `x` 100%\n"
                                                        "Name[zh_CN]=X\n");
    // A leading blank must become \s, or a reader would strip it after the '='. The one backslash
    // in the folder is doubled in TryExec and Path, which are plain strings, but becomes four in
    // Exec, where the quoting doubles it and the string escape doubles it again.
    QTest::newRow("escapes in name and folder") << QStringLiteral("/opt/x\\y/app") << QStringLiteral("x.desktop")
                                                << QStringLiteral(" Two\nLines\\") << QString()
                                                << QStringLiteral("Name=\\sTwo\\nLines\\\\\n"
                                                                  "Exec=\"/opt/x\\\\\\\\y/app\"\n"
                                                                  "TryExec=/opt/x\\\\y/app\n"
                                                                  "Path=/opt/x\\\\y\n"
                                                                  "Name[zh_CN]=\\sTwo\\nLines\\\\\n");
    // With an empty name, the link's file name is used without its last suffix only: "My Link
    // v1.2.desktop" gives "My Link v1.2". Cutting at the first dot would give "My Link v1".
    QTest::newRow("name taken from the link") << QStringLiteral("/opt/App/run") << QStringLiteral("My Link v1.2.desktop")
                                              << QString() << QString()
                                              << QStringLiteral("Name=My Link v1.2\n"
                                                                "Exec=\"/opt/App/run\"\n"
                                                                "TryExec=/opt/App/run\n"
                                                                "Path=/opt/App\n"
                                                                "Name[zh_CN]=My Link v1.2\n");
    // Non-ASCII text is written as it is, in UTF-8, with no escapes; fileText() decodes it the
    // same way.
    QTest::newRow("unicode") << QStringLiteral("/opt/流明厅/启动.exe") << QStringLiteral("流明厅.desktop")
                             << QString() << QString()
                             << QStringLiteral("Name=流明厅\n"
                                               "Exec=\"/opt/流明厅/启动.exe\"\n"
                                               "TryExec=/opt/流明厅/启动.exe\n"
                                               "Path=/opt/流明厅\n"
                                               "Name[zh_CN]=流明厅\n");
}

void TstKdShortcut::createWritesADesktopEntry()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, expected);
    const QString link = m_dir->filePath(linkName);

    QVERIFY(KdShortcut::create(target, link, name, icon));

    // The whole file is compared, so an additional line or a missing final newline fails as well.
    QCOMPARE(fileText(link), QStringLiteral("[Desktop Entry]\nType=Application\n") + expected
                                 + QStringLiteral("Terminal=false\n"));
    // The mode is turned into octal text so that a failure prints 644 or 755 instead of a decimal
    // number.
    QCOMPARE(QString::number(modeOf(link), 8), QStringLiteral("755"));
    QCOMPARE(desktopEntryComplaints(link), QString());
    QVERIFY(KdShortcut::isShortcutOrLink(QFileInfo(link)));
}

// Every value comes from the configuration: whatever it holds, the entry
// stays valid, keeps its keys and starts the target.
void TstKdShortcut::entriesPassTheValidator_data()
{
    // The rows carry no expected text. The test checks properties that must hold for any input: a
    // valid entry, no additional keys, and an Exec line that decodes to the target.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");        // the Chinese name and the comment
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("windowClass");

    QTest::newRow("product") << QStringLiteral("/opt/Velmo/Lumenhall/V2.0.1") << QStringLiteral("Lumenhall")
                             << QStringLiteral("流明厅") << QStringLiteral("Utility;") << QStringLiteral("Lumenhall");
    // Each value tries to start a new line holding a key of its own. Escaping has to turn the
    // newline into two characters; in the folder's case the newline must also survive decoding,
    // because it is part of the path.
    QTest::newRow("key injection") << QStringLiteral("/opt/a\nExec=evil") << QStringLiteral("X\nExec=rm -rf ~")
                                   << QStringLiteral("y\r\nTerminal=true") << QStringLiteral("Utility;\nExec=evil;")
                                   << QStringLiteral("W\nHidden=true");
    // The folder holds both a lone '%' and something that looks like a field code, while name and
    // window class hold field codes where none are expanded. The categories lack their final
    // semicolon on purpose.
    QTest::newRow("shell and field codes") << kAwkwardFolder + QStringLiteral(" 100% %u") << QStringLiteral("%f $(id) `id`")
                                           << QStringLiteral("a;b\\c") << QStringLiteral("Utility;TextEditor")
                                           << QStringLiteral("%c");
    // Covers values that come down to nothing: ";;" names no category and the window class is a
    // single blank. The test accepts an entry in which such an optional key is absent.
    QTest::newRow("blanks and control characters") << QStringLiteral("/opt/ lead") << QStringLiteral(" lead\x01\x7f")
                                                   << QStringLiteral("\ttab ") << QStringLiteral(";;")
                                                   << QStringLiteral(" ");
}

// Writes the same target twice, as a shortcut and as a URL handler, and runs both files through
// the same checks, since they have to escape the same values.
void TstKdShortcut::entriesPassTheValidator()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, categories);
    QFETCH(QString, windowClass);
    KdShortcut::Entry entry;
    entry.target = folder + QStringLiteral("/run me");
    entry.name = name;
    entry.chineseName = text;
    entry.comment = text;
    entry.icon = QStringLiteral("example.velmo.lumenhall");
    entry.categories = categories;
    entry.windowClass = windowClass;
    const QString link = m_dir->filePath(QStringLiteral("example.velmo.lumenhall.desktop"));

    QVERIFY(KdShortcut::create(entry, link));
    // Has to come before the loop, which reads the handler's file as well as the shortcut.
    QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("lumenhall"), entry.target));

    for (const QString &written : {link, KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("lumenhall"))}) {
        QCOMPARE(desktopEntryComplaints(written), QString());
        QCOMPARE(execProgram(written), entry.target);
        const QStringList keys = entryKeys(written);
        // Decoding alone would not reveal a second Exec or Terminal line, so the keys are counted
        // too.
        QCOMPARE(keys.count(QStringLiteral("Exec")), 1);
        QCOMPARE(keys.count(QStringLiteral("Terminal")), 1);
        QVERIFY2(!keys.contains(QStringLiteral("Hidden")), qPrintable(keys.join(QLatin1Char(','))));
    }
    // Only the shortcut has this fixed beginning: the header and six keys in exactly this order.
    // The handler entry has other keys and is left out here.
    const QStringList keys = entryKeys(link);
    const QStringList withoutOptional = {QStringLiteral("[Desktop Entry]"), QStringLiteral("Type"),
                                         QStringLiteral("Name"), QStringLiteral("Exec"), QStringLiteral("TryExec"),
                                         QStringLiteral("Path"), QStringLiteral("Name[zh_CN]")};
    QCOMPARE(keys.mid(0, withoutOptional.size()), withoutOptional);
    // What follows the seven fixed items may be any of the five keys listed, so an optional one
    // can be missing, but a key smuggled in by a value cannot pass.
    for (const QString &key : keys.mid(withoutOptional.size())) {
        // The additional parentheses keep the commas of the braced list from being read as
        // separators of macro arguments; the preprocessor does not treat braces as grouping.
        QVERIFY2((QStringList{QStringLiteral("Comment"), QStringLiteral("Icon"), QStringLiteral("Terminal"),
                              QStringLiteral("Categories"), QStringLiteral("StartupWMClass")}).contains(key),
                 qPrintable(key));
    }
}

// Without gvfs there is nothing to mark; the entry is still written.
void TstKdShortcut::desktopEntryIsTrusted()
{
    const QString link = m_dir->filePath(QStringLiteral("Lumenhall.desktop"));
    QVERIFY(KdShortcut::create(QStringLiteral("/opt/Velmo/run"), link, QStringLiteral("Lumenhall")));
    // Checked before the possible skip, so the entry and its mode are verified even on a system
    // where the mark cannot be.
    QCOMPARE(QString::number(modeOf(link), 8), QStringLiteral("755"));
    if (!gioKeepsMetadata(m_dir->filePath(QStringLiteral("probe"))))
        QSKIP("gio keeps no metadata here (no gvfs): the mark cannot be checked");
    QVERIFY(runTool(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"),
                                            QStringLiteral("metadata::trusted"), link})
                .output.contains(QStringLiteral("metadata::trusted: true")));
}

void TstKdShortcut::iconIsInstalledInTheTheme_data()
{
    QTest::addColumn<QSize>("imageSize");
    // The standard sizes up to the longer side of the image, with 16 as the least. So 100x40
    // reaches 96 although it is only 40 high, 8x8 still gets the 16 icon, and 600x600 stops at
    // 512.
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("64 square") << QSize(64, 64) << QList<int>{16, 22, 24, 32, 48, 64};
    QTest::newRow("wide 100x40") << QSize(100, 40) << QList<int>{16, 22, 24, 32, 48, 64, 96};
    QTest::newRow("tiny") << QSize(8, 8) << QList<int>{16};
    QTest::newRow("large") << QSize(600, 600) << QList<int>{16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
}

void TstKdShortcut::iconIsInstalledInTheTheme()
{
    QFETCH(QSize, imageSize);
    QFETCH(QList<int>, sizes);
    QImage image(imageSize, QImage::Format_ARGB32);
    image.fill(QColor(255, 87, 34));
    const QString png = m_dir->filePath(QStringLiteral("product.png"));
    QVERIFY(image.save(png, "PNG"));
    // The same split between root and other users as for the menu folder; for the latter the path
    // follows from the XDG_DATA_HOME set in init().
    const QString themes = ::geteuid() == 0 ? QStringLiteral("/usr/local/share/icons")
                                            : m_dir->path() + QStringLiteral("/data/icons");

    QString name;
    QString error;
    QVERIFY2(KdShortcut::installIcon(png, QStringLiteral("example.velmo.lumenhall"), &name, &error), qPrintable(error));

    QCOMPARE(name, QStringLiteral("example.velmo.lumenhall"));
    QStringList expected;
    for (const int size : sizes)
        expected.append(QStringLiteral("%1x%1/apps/example.velmo.lumenhall.png").arg(size));
    QStringList found;
    QDirIterator it(themes + QStringLiteral("/hicolor"), QDir::Files, QDirIterator::Subdirectories);
    // Strips the theme folder and "/hicolor/", which has 9 characters, leaving for example
    // 16x16/apps/example.velmo.lumenhall.png, the form in which the expected names are built.
    while (it.hasNext())
        found.append(it.next().mid(themes.size() + 9));
    // The iterator promises no order, and as text 128x128 comes before 16x16. Both lists are
    // sorted so that only their content counts.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    for (const int size : sizes) {
        const QImage installed(themes + QStringLiteral("/hicolor/%1x%1/apps/example.velmo.lumenhall.png").arg(size));
        // The name of the folder is not enough: the picture itself must have that size and be
        // square, also when it was made from the 100x40 image.
        QCOMPARE(installed.size(), QSize(size, size));
    }

    QVERIFY(KdShortcut::removeIcon(name));
    // Looks for files only, so empty size folders may stay behind after the removal.
    QDirIterator left(themes + QStringLiteral("/hicolor"), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!left.hasNext());
    // The same string is handed in as the id and as the output, still holding the name from the
    // successful install. A failed install must clear it, so that a caller does not write the name
    // of an icon that was not installed.
    QVERIFY(!KdShortcut::installIcon(m_dir->filePath(QStringLiteral("missing.png")), name, &name));
    QVERIFY(name.isEmpty());
}

#endif

#ifdef Q_OS_WIN

void TstKdShortcut::createWritesAShellLink_data()
{
    // Targets and icons are relative here; the test turns them into real files through program(),
    // since the temporary folder is not known by name in advance.
    QTest::addColumn<QString>("target");    // below the test's folder
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");      // below the test's folder; empty: none
    QTest::addColumn<QString>("description");

    QTest::newRow("plain") << QStringLiteral("Vendor/App/V2.0.1/Lumenhall.exe") << QStringLiteral("Lumenhall.lnk")
                           << QStringLiteral("Lumenhall") << QString() << QStringLiteral("Lumenhall");
    QTest::newRow("blanks and an icon") << QStringLiteral("My Apps/Lumen hall.exe") << QStringLiteral("Lumen Hall.lnk")
                                        << QStringLiteral("Lumen Hall") << QStringLiteral("My Apps/icon.ico")
                                        << QStringLiteral("Lumen Hall");
    QTest::newRow("name taken from the link") << QStringLiteral("App/run.exe") << QStringLiteral("My Link v1.2.lnk")
                                              << QString() << QString() << QStringLiteral("My Link v1.2");
    // The test names this row in its QEXPECT_FAIL for Wine, so renaming it here means renaming it
    // there.
    QTest::newRow("unicode") << QStringLiteral("流明厅/启动.exe") << QStringLiteral("流明厅.lnk") << QString() << QString()
                             << QStringLiteral("流明厅");
}

// The shell reads the link back: it starts the target in the target's folder.
void TstKdShortcut::createWritesAShellLink()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, description);
    // The row's relative path is replaced by the absolute one, and the file is created before the
    // link is written, because the shell resolves the paths it is given.
    target = program(target);
    if (!icon.isEmpty())
        icon = program(icon);
    const QString link = m_dir->filePath(linkName);

    QVERIFY(KdShortcut::create(target, link, name, icon));

    const LinkFields read = readShellLink(link);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    // The item list is compared first and without exception: it must hold the right path under
    // Wine too, even for the Unicode row.
    QCOMPARE(read.itemPath, target);
    // The expectation applies to the next check only, so nothing may be put between it and the
    // comparison of path. Continue lets the remaining checks run after the expected failure.
    if (underWine())
        QEXPECT_FAIL("unicode", "Wine keeps the path GetPath answers in the ANSI code page", Continue);
    QCOMPARE(read.path, target);
    QCOMPARE(read.workingDirectory, QFileInfo(target).absolutePath());
    QCOMPARE(read.description, description);
    // For rows without an icon both sides are empty: the link must then carry no icon location.
    QCOMPARE(read.icon, icon);
    QVERIFY(KdShortcut::isShortcutOrLink(QFileInfo(link)));
    // Nothing of the write is left beside the link.
    // System: Qt 5 lists a .lnk file as a link to its target, and as a broken
    // one when it cannot read the target.
    QCOMPARE(QDir(m_dir->path()).entryList(QStringList{QStringLiteral("*.lnk"), QStringLiteral(".*")},
                                           QDir::Files | QDir::Hidden | QDir::System),
             QStringList{linkName});
}

#endif

void TstKdShortcut::linksAreReplacedNotWrittenThrough_data()
{
    // Crossed with the other column, this gives four cases off Windows. On Windows the handler has
    // no entry file, so only the two shortcut rows remain.
    QTest::addColumn<bool>("urlHandler");  // the URL-handler entry instead of a shortcut
    QTest::addColumn<bool>("dangling");    // the link points to a file that does not exist
    QTest::newRow("shortcut over a link to a file") << false << false;
    QTest::newRow("shortcut over a dangling link") << false << true;
#ifndef Q_OS_WIN
    QTest::newRow("URL handler over a link to a file") << true << false;
    QTest::newRow("URL handler over a dangling link") << true << true;
#endif
}

// Someone put a link where an entry goes: the entry replaces the link, and
// the file it points to stays as it was (or is not created).
void TstKdShortcut::linksAreReplacedNotWrittenThrough()
{
    QFETCH(bool, urlHandler);
    QFETCH(bool, dangling);
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    if (!dangling)
        QVERIFY(writeBytes(victim, "precious\n"));
    // create() does not make missing folders, as the "missing folder" row below shows, and the
    // symbolic link needs the folder as well.
    QVERIFY(QDir().mkpath(applicationsFolder()));
    const QString entry = urlHandler ? KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("lumenhall"))
                                     : applicationsFolder() + QStringLiteral("/Lumenhall") + KdShortcut::suffix();
    if (!makeSymbolicLink(victim, entry))
        QSKIP("this system cannot make symbolic links");
    const QString target = program(QStringLiteral("App/run.exe"));

    if (urlHandler)
        QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("lumenhall"), target));
    else
        QVERIFY(KdShortcut::create(target, entry, QStringLiteral("Lumenhall")));

    // Checked before the target is read: if the link were still there, shortcutTarget() would read
    // through it and could find the right text in the wrong file.
    QVERIFY(!isSymbolicLink(entry));
    QCOMPARE(shortcutTarget(entry), target);
    if (dangling)
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(fileText(victim), QStringLiteral("precious\n"));
    // Nothing of the write is left beside the entry (the desktop database's
    // cache is the desktop's own).
    QStringList left = QDir(applicationsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Written by the tool that refreshes the desktop database, if it is installed. Removing a name
    // that is not in the list does nothing, so both cases end in the same comparison.
    left.removeAll(QStringLiteral("mimeinfo.cache"));
    QCOMPARE(left, QStringList{QFileInfo(entry).fileName()});

    // Removing the handler removes a link in its place, not its target.
    if (urlHandler) {
        // The entry is now a regular file, so it is taken away and the link is put back before the
        // removal is tried.
        QVERIFY(QFile::remove(entry));
        QVERIFY(makeSymbolicLink(victim, entry));
        QVERIFY(KdShortcut::removeSchemeHandler(kAppId, QStringLiteral("lumenhall")));
        QVERIFY(!isSymbolicLink(entry));
        // Existence must be as it was at the start: the victim is still there in the plain case
        // and has not come into being in the dangling one.
        QCOMPARE(QFileInfo::exists(victim), !dangling);
    }
}

void TstKdShortcut::createReplacesAnExistingEntry()
{
    const QString linkName = QStringLiteral("Lumenhall") + KdShortcut::suffix();
    const QString link = m_dir->filePath(linkName);
    QVERIFY(writeBytes(link, "stale entry of an older version\n"));
    // The old file is readable and writable by its owner only. Finding 755 afterwards proves that
    // the new entry does not inherit the mode of the file it replaces.
    QVERIFY(QFile::setPermissions(link, QFile::ReadOwner | QFile::WriteOwner));
    const QString target = program(QStringLiteral("App/V2/run.exe"));

    QVERIFY(KdShortcut::create(target, link, QStringLiteral("Lumenhall")));

    QCOMPARE(shortcutTarget(link), target);
    QVERIFY(!fileText(link).contains(QStringLiteral("stale")));
#ifndef Q_OS_WIN
    QCOMPARE(QString::number(modeOf(link), 8), QStringLiteral("755"));
#endif
    // A temporary file left by the write would appear in this list, also when its name starts with
    // a dot. The target's App folder is not listed, since only files are asked for.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{linkName});
}

void TstKdShortcut::createFailsWithoutTouchingAnything_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    const QString suffix = KdShortcut::suffix();
    QTest::newRow("missing folder") << QStringLiteral("/opt/App/run") << QStringLiteral("missing/Lumenhall") + suffix;
    // Uses the folder that the test creates for each row, so the names in both places must stay
    // the same.
    QTest::newRow("link path is a folder") << QStringLiteral("/opt/App/run") << QStringLiteral("folder") + suffix;
    QTest::newRow("empty target") << QString() << QStringLiteral("Lumenhall") + suffix;
    QTest::newRow("empty link path") << QStringLiteral("/opt/App/run") << QString();
}

void TstKdShortcut::createFailsWithoutTouchingAnything()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    // Made in all rows, not just the one that uses it as the link path, so that the check
    // afterwards has the same single expected entry each time.
    const QString folderName = QStringLiteral("folder") + KdShortcut::suffix();
    QVERIFY(QDir().mkdir(m_dir->filePath(folderName)));
    // An empty name must reach create() as an empty string. Passed through filePath(), it would
    // turn into the path of the temporary folder and test something else.
    const QString link = linkName.isEmpty() ? QString() : m_dir->filePath(linkName);

    QVERIFY(!KdShortcut::create(target, link, QStringLiteral("Lumenhall")));

    // Shows that nothing was added next to the folder: no entry, no half-written file and no
    // "missing" folder created on the way.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{folderName});
#ifdef Q_OS_WIN
    QVERIFY(isEmptyFolder(m_dir->filePath(folderName)));
    QVERIFY(QDir().rmdir(m_dir->filePath(folderName)));  // QTemporaryDir takes it for a shortcut
#else
    // The folder at the link path must be as empty as before, so a write that put its file inside
    // it would be caught here.
    QVERIFY(QDir(m_dir->filePath(folderName)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
#endif
}

namespace {

// The other system's shortcut suffix: an ordinary file name here.
QString foreignSuffix()
{
    return KdShortcut::suffix() == QLatin1String(".lnk") ? QStringLiteral(".desktop") : QStringLiteral(".lnk");
}

} // namespace

void TstKdShortcut::isShortcutOrLink_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("shortcut");

    const QString suffix = KdShortcut::suffix();
    QTest::newRow("shortcut file") << QStringLiteral("App") + suffix << true;
    // The suffix is compared without regard to case: APP.DESKTOP counts, or APP.LNK on Windows.
    QTest::newRow("shortcut file, other case") << (QStringLiteral("APP") + suffix).toUpper() << true;
    QTest::newRow("symbolic link to a file") << QStringLiteral("link-to-file") << true;
    QTest::newRow("symbolic link to a folder") << QStringLiteral("link-to-folder") << true;
    QTest::newRow("dangling symbolic link") << QStringLiteral("dangling") << true;
    QTest::newRow("regular file") << QStringLiteral("readme.txt") << false;
    // mid(1) drops the dot, giving "mydesktop" or "mylnk": the name ends in the right letters but
    // has no such suffix.
    QTest::newRow("suffix without the dot") << QStringLiteral("my") + suffix.mid(1) << false;
    QTest::newRow("the other system's shortcut") << QStringLiteral("App") + foreignSuffix() << false;
    // The suffix alone is not enough: a real folder is no shortcut, whereas a symbolic link to a
    // folder is.
    QTest::newRow("folder named like a shortcut") << QStringLiteral("folder") + suffix << false;
    QTest::newRow("plain folder") << QStringLiteral("folder") << false;
}

// The shortcut files hold no valid shortcut: the name decides, not the content.
void TstKdShortcut::isShortcutOrLink()
{
    QFETCH(QString, entry);
    QFETCH(bool, shortcut);

    const QDir dir(m_dir->path());
    const QString suffix = KdShortcut::suffix();
    // All the files are made for each row, so the row's entry always has neighbours of the other
    // kinds. Where file names ignore case, the first two are one file, and the second write simply
    // repeats the first.
    for (const QString &file : {QStringLiteral("App") + suffix, (QStringLiteral("APP") + suffix).toUpper(),
                                QStringLiteral("readme.txt"), QStringLiteral("my") + suffix.mid(1),
                                QStringLiteral("App") + foreignSuffix()})
        QVERIFY(writeBytes(dir.filePath(file), "x"));
    QVERIFY(dir.mkdir(QStringLiteral("folder")));
    // The link is made only for the rows that ask for it. A system without symbolic links
    // therefore skips those three and still runs the others.
    if (entry == QLatin1String("link-to-file") || entry == QLatin1String("link-to-folder")
        || entry == QLatin1String("dangling")) {
        const QString target = entry == QLatin1String("link-to-file") ? QStringLiteral("readme.txt")
            : entry == QLatin1String("link-to-folder")                ? QStringLiteral("folder")
                                                                      : QStringLiteral("nothing");
        if (!makeSymbolicLink(dir.filePath(target), dir.filePath(entry)))
            QSKIP("this system cannot make symbolic links");
    }
    // Created after the possible skip above: leaving the test early with this folder in place
    // would also leave out its removal at the end.
    QVERIFY(dir.mkdir(QStringLiteral("folder") + suffix));

    QCOMPARE(KdShortcut::isShortcutOrLink(QFileInfo(dir.filePath(entry))), shortcut);
#ifdef Q_OS_WIN
    QVERIFY(dir.rmdir(QStringLiteral("folder") + suffix));  // QTemporaryDir takes it for a shortcut
#endif
}

#ifndef Q_OS_WIN

void TstKdShortcut::schemeHandlerIsRegisteredAndRemoved()
{
    const QString launcher = QStringLiteral("/opt/Vendor/App/V2.0.1/Lumen hall.exe");
    // The scheme is given in mixed case here, in capitals at the removal and in small letters in
    // the expected MimeType line: all three must mean the same handler.
    const QString path = KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("Lumenhall"));
    QCOMPARE(path, applicationsFolder() + QStringLiteral("/example.velmo.lumenhall.UrlHandler.desktop"));
    // Proves that registering creates the menu folder by itself, unlike create(), which fails when
    // its folder is missing.
    QVERIFY(!QFileInfo::exists(applicationsFolder()));

    QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("Lumenhall"), launcher));

    // Name is the launcher's file name without its suffix, and %u stands outside the quotes,
    // because a field code inside them would not be replaced by the address. NoDisplay keeps the
    // handler out of the menu.
    QCOMPARE(fileText(path), QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Lumen hall\n"
                                            "Exec=\"/opt/Vendor/App/V2.0.1/Lumen hall.exe\" %u\n"
                                            "TryExec=/opt/Vendor/App/V2.0.1/Lumen hall.exe\n"
                                            "Path=/opt/Vendor/App/V2.0.1\n"
                                            "MimeType=x-scheme-handler/lumenhall;\n"
                                            "NoDisplay=true\n"
                                            "Terminal=false\n"));
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("755"));
    QCOMPARE(desktopEntryComplaints(path), QString());
    // The desktop opens links of the scheme with it.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        qWarning("xdg-mime is not installed: the default handler is not checked");
    else
        QCOMPARE(runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                     QStringLiteral("x-scheme-handler/lumenhall")}).output,
                 QStringLiteral("example.velmo.lumenhall.UrlHandler.desktop"));
    // Where the tool exists, registering must also have refreshed the cache, in which desktops
    // look up the programs for a type.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        QVERIFY(fileText(applicationsFolder() + QStringLiteral("/mimeinfo.cache"))
                    .contains(QStringLiteral("x-scheme-handler/lumenhall=example.velmo.lumenhall.UrlHandler.desktop;")));

    QVERIFY(KdShortcut::removeSchemeHandler(kAppId, QStringLiteral("LUMENHALL")));
    QVERIFY(!QFileInfo::exists(path));
    // Removing twice is a success, so an uninstall can be repeated.
    QVERIFY(KdShortcut::removeSchemeHandler(kAppId, QStringLiteral("lumenhall")));  // nothing left to remove
}

// An entry may go only if it is a regular file, is hidden and handles this scheme. Each of the
// three rows after the first breaks exactly one of these conditions.
void TstKdShortcut::earlierHandlerGoesOnlyWhenItIsOurs_data()
{
    // What lies at the name earlier installers used for the scheme's handler.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<bool>("removed");
    const QByteArray earlier = "[Desktop Entry]\nType=Application\nName=Lumenhall\n"
                               "Exec=\"/opt/Velmo/Lumenhall/V2.0.0/Windows/LumenhallLauncher.exe\" %u\n"
                               "MimeType=x-scheme-handler/lumenhall;\nNoDisplay=true\nTerminal=false\n";
    QTest::newRow("an earlier installer's handler") << earlier << false << true;
    QTest::newRow("another program's visible entry")
        << QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n"
                      "MimeType=x-scheme-handler/lumenhall;\n")
        << false << false;
    // A copy is changed, because replace() works in place and the original is still needed for the
    // last row.
    QTest::newRow("a handler of another scheme")
        << QByteArray(earlier).replace("x-scheme-handler/lumenhall;", "x-scheme-handler/other;") << false << false;
    // The content is that of a genuine handler, so only the fact that it is reached through a link
    // can keep it.
    QTest::newRow("a link to a handler") << earlier << true << false;
}

// Installers before the reverse-DNS ids named the handler after the scheme.
// Registering or removing the handler removes that entry too, but only when
// it is the hidden entry for the scheme such an installer wrote.
void TstKdShortcut::earlierHandlerGoesOnlyWhenItIsOurs()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asLink);
    QFETCH(bool, removed);
    const QString earlier = applicationsFolder() + QStringLiteral("/lumenhall-url-handler.desktop");
    const QString elsewhere = m_dir->filePath(QStringLiteral("kept.desktop"));
    QVERIFY(QDir().mkpath(applicationsFolder()));
    // Both operations clean up the earlier entry, so each row is played twice: first with
    // registering, then with removing.
    for (const bool byRegistering : {true, false}) {
        QVERIFY(writeBytes(asLink ? elsewhere : earlier, content));
        if (asLink)
            QVERIFY(makeSymbolicLink(elsewhere, earlier));
        if (byRegistering) {
            QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("lumenhall"), QStringLiteral("/opt/App/run")));
            QVERIFY(QFileInfo::exists(KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("lumenhall"))));
        } else {
            // A registration that recorded no id still has its earlier entry removed.
            QVERIFY(KdShortcut::removeSchemeHandler(QString(), QStringLiteral("lumenhall")));
        }
        QCOMPARE(isPresent(earlier), !removed);
        // For the link row this reads through the link, so it also shows that the file it points
        // to was not changed.
        if (!removed)
            QCOMPARE(readBytes(earlier), content);
        // Puts the folder back for the second pass. One of the two files is usually missing by
        // now, so the results are not checked. The link goes first, while the file behind it still
        // exists.
        QFile::remove(earlier);
        QFile::remove(elsewhere);
    }
    // The handler from the first pass is still registered, since the second pass removed by scheme
    // alone, without an id that could name its file.
    QVERIFY(KdShortcut::removeSchemeHandler(kAppId, QStringLiteral("lumenhall")));
    QVERIFY(!QFileInfo::exists(KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("lumenhall"))));
}

// Run as root for a user (sudo), the scheme's default handler is that
// user's choice, recorded in their own configuration as theirs; root's
// stays untouched.
void TstKdShortcut::schemeDefaultIsTheInvokingUsers()
{
    if (::geteuid() != 0)
        QSKIP("registering for the invoking user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QSKIP("xdg-mime is not installed");
    // QTemporaryDir makes its folder accessible to its owner only. Without this the invoking user
    // could not reach the home folder that lies inside it.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    const InvokingUser user(m_dir->path() + QStringLiteral("/invoker"));
    QVERIFY(user.isValid());
    qputenv("SUDO_USER", user.name().toUtf8());
    // Unsets the variable however the test is left, also when one of the checks below returns
    // early.
    const auto forget = qScopeGuard([] { qunsetenv("SUDO_USER"); });

    QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("lumenhall"), QStringLiteral("/opt/App/run")));

    const QString choices = user.home() + QStringLiteral("/.config/mimeapps.list");
    QVERIFY2(fileText(choices).contains(QStringLiteral("x-scheme-handler/lumenhall=example.velmo.lumenhall.UrlHandler.desktop")),
             qPrintable(fileText(choices)));
    QCOMPARE(QFileInfo(choices).ownerId(), InvokingUser::kUid);
    // This is where xdg-mime would have recorded the choice if it had run as root with the
    // XDG_CONFIG_HOME set in init().
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/config/mimeapps.list")));
    // Asked as that user, the desktop names the handler.
    QProcess query;
    // Starts empty on purpose: the XDG_CONFIG_HOME of the test would otherwise be passed on, and
    // the query would look there instead of in the user's home.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), user.home());
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    query.setProcessEnvironment(environment);
    // A folder that the other user is able to enter, whatever the test's own working directory is.
    query.setWorkingDirectory(QStringLiteral("/"));
    // Changes user and group and drops root's supplementary groups before running the query, so it
    // reads the configuration with that user's rights alone.
    query.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(InvokingUser::kUid),
                                            QStringLiteral("--regid=%1").arg(InvokingUser::kUid), QStringLiteral("--clear-groups"),
                                            QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/lumenhall")});
    QVERIFY(query.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(),
             QStringLiteral("example.velmo.lumenhall.UrlHandler.desktop"));
    QVERIFY(KdShortcut::removeSchemeHandler(kAppId, QStringLiteral("lumenhall")));
}

#endif

void TstKdShortcut::refusedAppIds_data()
{
    // The empty id is not among the rows: the test above shows that a removal accepts it and then
    // deals with the earlier entry only.
    QTest::addColumn<QString>("appId");
    QTest::newRow("one element") << QStringLiteral("lumenhall");
    QTest::newRow("parent folder") << QStringLiteral("../x.y");
    QTest::newRow("slash") << QStringLiteral("example/velmo.lumenhall");
    QTest::newRow("newline") << QStringLiteral("example.velmo\nExec=evil");
    QTest::newRow("non-ascii") << QStringLiteral("example.velmö.lumenhall");
}

// The handler's file is named by the id: an id that is not a reverse-DNS
// name of ASCII elements is refused and nothing is written.
void TstKdShortcut::refusedAppIds()
{
    QFETCH(QString, appId);
    // An empty path is how a refusal shows here, so a caller must check it before using it as a
    // file name.
    QVERIFY(KdShortcut::schemeHandlerPath(appId, QStringLiteral("lumenhall")).isEmpty());
    QString error;
    QVERIFY(!KdShortcut::registerSchemeHandler(appId, QStringLiteral("lumenhall"), QStringLiteral("/opt/App/run"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!KdShortcut::removeSchemeHandler(appId, QStringLiteral("lumenhall")));
    // Also covers the data folder below the temporary one: not even the way to the menu folder may
    // have been created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TstKdShortcut::acceptedSchemes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fileName");
    // The file is named by the product's id, whatever the scheme.
    QTest::newRow("plus") << QStringLiteral("web+lumen") << QStringLiteral("example.velmo.lumenhall.UrlHandler.desktop");
    QTest::newRow("dash and dot") << QStringLiteral("x-lumen.v2") << QStringLiteral("example.velmo.lumenhall.UrlHandler.desktop");
    // A digit is allowed after the first letter; "1abc" among the refused schemes is the
    // counterpart. The capital must be written in lower case, as x-scheme-handler/a1.
    QTest::newRow("letter and digit") << QStringLiteral("A1") << QStringLiteral("example.velmo.lumenhall.UrlHandler.desktop");
}

void TstKdShortcut::acceptedSchemes()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fileName);

    QVERIFY(KdShortcut::registerSchemeHandler(kAppId, scheme, QStringLiteral("/opt/App/run")));
#ifdef Q_OS_WIN
    // The registry keys are the handler: nothing is written here.
    Q_UNUSED(fileName)
    QVERIFY(KdShortcut::schemeHandlerPath(kAppId, scheme).isEmpty());
    QVERIFY(KdShortcut::removeSchemeHandler(kAppId, scheme));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
#else
    // The filter leaves out mimeinfo.cache, which may or may not have been written, depending on
    // the tools installed.
    QCOMPARE(QDir(applicationsFolder()).entryList({QStringLiteral("*.desktop")}, QDir::Files), QStringList{fileName});
    // The newline in front and the ";\n" behind pin the complete line, so a scheme that merely
    // begins like the expected one does not match.
    QVERIFY(fileText(applicationsFolder() + QLatin1Char('/') + fileName)
                .contains(QStringLiteral("\nMimeType=x-scheme-handler/") + scheme.toLower() + QStringLiteral(";\n")));
#endif
}

void TstKdShortcut::applicationIds_data()
{
    QTest::addColumn<QString>("webAddress");
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("id");
    QTest::newRow("from the web address") << QStringLiteral("https://www.velmo.example/lumenhall")
                                          << QStringLiteral("velmo") << QStringLiteral("Lumenhall")
                                          << QStringLiteral("example.velmo.lumenhall");
    // Without an address the id starts with "local". Blanks become underscores and the final dot
    // of the publisher is dropped: "Velmo Ltd." gives velmo_ltd.
    QTest::newRow("no address: publisher") << QString() << QStringLiteral("Velmo Ltd.") << QStringLiteral("Lumen Hall 2")
                                           << QStringLiteral("local.velmo_ltd.lumen_hall_2");
    // A host of one element cannot be reversed into a domain, so the result is the same as with no
    // address at all.
    QTest::newRow("bare host") << QStringLiteral("http://localhost/") << QStringLiteral("velmo")
                               << QStringLiteral("Lumenhall") << QStringLiteral("local.velmo.lumenhall");
    // An element that would begin with a digit gets an underscore in front: 3d becomes _3d and
    // 2048 becomes _2048.
    QTest::newRow("digits first") << QStringLiteral("https://3d.example") << QString() << QStringLiteral("2048")
                                  << QStringLiteral("example._3d._2048");
    // A Chinese name keeps an id of its own, the same every time.
    QTest::newRow("no ascii") << QString() << QStringLiteral("维尔莫") << QStringLiteral("维尔莫")
                              << QStringLiteral("local.x") + QString::fromLatin1(QCryptographicHash::hash(
                                     QStringLiteral("维尔莫").toUtf8(), QCryptographicHash::Sha1).left(4).toHex())
                                     + QStringLiteral(".x") + QString::fromLatin1(QCryptographicHash::hash(
                                     QStringLiteral("维尔莫").toUtf8(), QCryptographicHash::Sha1).left(4).toHex());
    // Only the host a.b is taken from the address. In the product each run of other characters
    // becomes a single underscore: the newline with "[" gives one, the blank one, and "]/../" one,
    // hence x_desktop_entry_y.
    QTest::newRow("injection") << QStringLiteral("https://a.b/\nExec=x") << QStringLiteral("p")
                               << QStringLiteral("x\n[Desktop Entry]/../y") << QStringLiteral("b.a.x_desktop_entry_y");
}

void TstKdShortcut::applicationIds()
{
    QFETCH(QString, webAddress);
    QFETCH(QString, publisher);
    QFETCH(QString, product);
    QFETCH(QString, id);

    QCOMPARE(KdShortcut::applicationId(webAddress, publisher, product), id);
    // Ties the two functions together: what applicationId() builds must be accepted by the check
    // for ids.
    QVERIFY(KdShortcut::isApplicationId(id));
    for (const QChar c : id)
        QVERIFY(c.unicode() < 0x80);
}

void TstKdShortcut::refusedSchemes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("parent folder") << QStringLiteral("../x");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("sch\\eme");
    // Has no first letter at all, so a check that looks at the first character must deal with the
    // empty string before that.
    QTest::newRow("empty") << QString();
    QTest::newRow("leading digit") << QStringLiteral("1abc");
    QTest::newRow("leading dot") << QStringLiteral(".x");
    QTest::newRow("blank") << QStringLiteral("x y");
    QTest::newRow("percent") << QStringLiteral("x%y");
    // A letter in Unicode but not in ASCII: a test for letters in general would let it through.
    QTest::newRow("non-ascii letter") << QStringLiteral("lümen");
    QTest::newRow("newline") << QStringLiteral("x\nExec=evil");
}

void TstKdShortcut::refusedSchemes()
{
    QFETCH(QString, scheme);

    // The three functions must agree in refusing a scheme. If only one of them accepted it, an
    // entry could be written that cannot be removed, or the other way round.
    QVERIFY(KdShortcut::schemeHandlerPath(kAppId, scheme).isEmpty());
    QVERIFY(!KdShortcut::registerSchemeHandler(kAppId, scheme, QStringLiteral("/opt/App/run")));
    QVERIFY(!KdShortcut::removeSchemeHandler(kAppId, scheme));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

#ifndef Q_OS_WIN

// Reports failures as a list with one text, which cannot equal the expected lines and so appears
// in the comparison. The FIFO turns waiting for a program started in the background into an
// ordinary read.
QStringList TstKdShortcut::launch(const QString &entry, const QStringList &arguments)
{
    const QString fifo = m_dir->filePath(QStringLiteral("report"));
    // Made before the launch: if the script came first, its redirection would create a regular
    // file of that name and there would be nothing to wait on.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return {QStringLiteral("mkfifo failed")};
    QProcess gio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The target is started by gio and inherits this variable from it, which is how the script
    // learns where to report.
    environment.insert(QStringLiteral("KD_REPORT"), fifo);
    gio.setProcessEnvironment(environment);
    // Differs from the entry's Path, so the folder that is reported can only come from the entry
    // and not from the caller.
    gio.setWorkingDirectory(QStringLiteral("/"));
    gio.start(QStringLiteral("gio"), QStringList{QStringLiteral("launch"), entry} + arguments);
    // Must be settled before the FIFO is opened: opening it for reading blocks until there is a
    // writer, and after a failed launch none would come.
    if (!gio.waitForFinished(-1) || gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0)
        return {QStringLiteral("gio failed: ") + QString::fromLocal8Bit(gio.readAllStandardError())};
    // gio has started the target; opening the FIFO waits for it to write.
    QFile report(fifo);
    if (!report.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read the report")};
    // The text ends with a newline, so splitting leaves an empty last item: "a\nb\n" gives a, b
    // and an empty string, which is then dropped.
    QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    // Frees the name for the next launch in the same test; mkfifo fails when the path already
    // exists.
    QFile::remove(fifo);
    return lines;
}

void TstKdShortcut::desktopLaunchesTheEntries()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QSKIP("gio (GLib's desktop launcher) is not installed");

    // Lies below the temporary folder, since here the program must really exist and run, unlike
    // the /opt paths of the other tests.
    const QString folder = m_dir->filePath(kAwkwardFolder);
    const QString target = folder + QStringLiteral("/run me.sh");
    QVERIFY(QDir().mkpath(folder));
    // Prints the working directory, its own path and then one line per argument. The braces open
    // the FIFO once for all the output; two separate redirections could let the reader see the end
    // after the first one.
    QVERIFY(writeBytes(target, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$0\" \"$@\"; } > \"$KD_REPORT\"\n"));
    // The execute bit is needed because the entry names the script itself and not a shell that
    // reads it.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString link = m_dir->filePath(QStringLiteral("Run me.desktop"));
    QVERIFY(KdShortcut::create(target, link));
    QCOMPARE(launch(link, {}), (QStringList{folder, target}));

    // The blank and the '&' would split or cut the address if a shell took part or the quoting
    // were wrong; it has to arrive as a single line.
    const QString url = QStringLiteral("lumenhall://open?id=1&name=a b");
    QVERIFY(KdShortcut::registerSchemeHandler(kAppId, QStringLiteral("lumenhall"), target));
    // The same target is used as before, now through the handler's %u, so the address must be
    // reported as the third line, unchanged.
    QCOMPARE(launch(KdShortcut::schemeHandlerPath(kAppId, QStringLiteral("lumenhall")), {url}), (QStringList{folder, target, url}));
}

#endif

// Runs with a QCoreApplication and needs no display; the QImage work above does not need one
// either. The moc include after it is required because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TstKdShortcut)
#include "tst_kdshortcut.moc"
