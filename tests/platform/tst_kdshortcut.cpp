#include "kdshortcut.h"

#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A folder name with every character the Exec quoting has to protect, except
// '%', which GLib looks up unexpanded when it checks that the program exists.
const QString kAwkwardFolder = QStringLiteral("we ir\"d $x `y` a\\b 'q'");

} // namespace

class TstKdShortcut : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void createWritesADesktopEntry_data();
    void createWritesADesktopEntry();
    void createReplacesAnExistingEntry();
    void linksAreReplacedNotWrittenThrough_data();
    void linksAreReplacedNotWrittenThrough();
    void createFailsWithoutTouchingAnything_data();
    void createFailsWithoutTouchingAnything();
    void isShortcutOrLink_data();
    void isShortcutOrLink();
    void schemeHandlerIsRegisteredAndRemoved();
    void acceptedSchemes_data();
    void acceptedSchemes();
    void refusedSchemes_data();
    void refusedSchemes();
    void desktopLaunchesTheEntries();

private:
    QString applicationsFolder() const { return m_dir->path() + QStringLiteral("/data/applications"); }
    // Runs `gio launch` on an entry whose target reports into a FIFO; the
    // lines it reports: working directory, program, arguments.
    QStringList launch(const QString &entry, const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstKdShortcut::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), applicationsFolder());
}

void TstKdShortcut::createWritesADesktopEntry_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("expected");  // everything between the Type and Terminal lines

    QTest::newRow("plain") << QStringLiteral("/opt/Vendor/App/V2.0.1/Lumenhall.exe") << QStringLiteral("Lumenhall.desktop")
                           << QStringLiteral("Lumenhall") << QString()
                           << QStringLiteral("Name=Lumenhall\n"
                                             "Exec=\"/opt/Vendor/App/V2.0.1/Lumenhall.exe\"\n"
                                             "Path=/opt/Vendor/App/V2.0.1\n");
    QTest::newRow("blanks and an icon") << QStringLiteral("/opt/My Apps/Lumen hall") << QStringLiteral("Lumen Hall.desktop")
                                        << QStringLiteral("Lumen Hall") << QStringLiteral("/opt/My Apps/icon.png")
                                        << QStringLiteral("Name=Lumen Hall\n"
                                                          "Exec=\"/opt/My Apps/Lumen hall\"\n"
                                                          "Path=/opt/My Apps\n"
                                                          "Icon=/opt/My Apps/icon.png\n");
    // Inside the quotes '"', '$', '`' and '\' get a backslash and '%' is
    // doubled; then every backslash is escaped once more as in any string value.
    QTest::newRow("shell characters") << QStringLiteral("/opt/a \"q\" $HOME `x` 100%/b\\c") << QStringLiteral("x.desktop")
                                      << QStringLiteral("X") << QString()
                                      << QStringLiteral("Name=X\n"
                                                        "Exec=\"/opt/a \\\\\"q\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/b\\\\\\\\c\"\n"
                                                        "Path=/opt/a \"q\" $HOME `x` 100%\n");
    QTest::newRow("escapes in name and folder") << QStringLiteral("/opt/x\\y/app") << QStringLiteral("x.desktop")
                                                << QStringLiteral(" Two\nLines\\") << QString()
                                                << QStringLiteral("Name=\\sTwo\\nLines\\\\\n"
                                                                  "Exec=\"/opt/x\\\\\\\\y/app\"\n"
                                                                  "Path=/opt/x\\\\y\n");
    QTest::newRow("name taken from the link") << QStringLiteral("/opt/App/run") << QStringLiteral("My Link v1.2.desktop")
                                              << QString() << QString()
                                              << QStringLiteral("Name=My Link v1.2\n"
                                                                "Exec=\"/opt/App/run\"\n"
                                                                "Path=/opt/App\n");
    QTest::newRow("unicode") << QStringLiteral("/opt/流明厅/启动.exe") << QStringLiteral("流明厅.desktop")
                             << QString() << QString()
                             << QStringLiteral("Name=流明厅\n"
                                               "Exec=\"/opt/流明厅/启动.exe\"\n"
                                               "Path=/opt/流明厅\n");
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

    QCOMPARE(fileText(link), QStringLiteral("[Desktop Entry]\nType=Application\n") + expected
                                 + QStringLiteral("Terminal=false\n"));
    QCOMPARE(QString::number(modeOf(link), 8), QStringLiteral("755"));
    QVERIFY(KdShortcut::isShortcutOrLink(QFileInfo(link)));
}

void TstKdShortcut::linksAreReplacedNotWrittenThrough_data()
{
    QTest::addColumn<bool>("urlHandler");  // the URL-handler entry instead of a shortcut
    QTest::addColumn<bool>("dangling");    // the link points to a file that does not exist
    QTest::newRow("shortcut over a link to a file") << false << false;
    QTest::newRow("shortcut over a dangling link") << false << true;
    QTest::newRow("URL handler over a link to a file") << true << false;
    QTest::newRow("URL handler over a dangling link") << true << true;
}

// Someone put a link where an entry goes: the entry replaces the link, and
// the file it points to stays as it was (or is not created).
void TstKdShortcut::linksAreReplacedNotWrittenThrough()
{
    QFETCH(bool, urlHandler);
    QFETCH(bool, dangling);
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    if (!dangling)
        QVERIFY(writeFile(victim, "precious\n"));
    QVERIFY(QDir().mkpath(applicationsFolder()));
    const QString entry = urlHandler ? KdShortcut::schemeHandlerPath(QStringLiteral("lumenhall"))
                                     : applicationsFolder() + QStringLiteral("/Lumenhall.desktop");
    QVERIFY(QFile::link(victim, entry));

    if (urlHandler)
        QVERIFY(KdShortcut::registerSchemeHandler(QStringLiteral("lumenhall"), QStringLiteral("/opt/App/run")));
    else
        QVERIFY(KdShortcut::create(QStringLiteral("/opt/App/run"), entry, QStringLiteral("Lumenhall")));

    QVERIFY(!QFileInfo(entry).isSymLink());
    QVERIFY(fileText(entry).startsWith(QStringLiteral("[Desktop Entry]\n")));
    if (dangling)
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(fileText(victim), QStringLiteral("precious\n"));
    // Nothing of the write is left beside the entry.
    QCOMPARE(QDir(applicationsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(entry).fileName()});

    // Removing the handler removes a link in its place, not its target.
    if (urlHandler) {
        QVERIFY(QFile::remove(entry));
        QVERIFY(QFile::link(victim, entry));
        QVERIFY(KdShortcut::removeSchemeHandler(QStringLiteral("lumenhall")));
        QVERIFY(!QFileInfo(entry).isSymLink());
        QCOMPARE(QFileInfo::exists(victim), !dangling);
    }
}

void TstKdShortcut::createReplacesAnExistingEntry()
{
    const QString link = m_dir->filePath(QStringLiteral("Lumenhall.desktop"));
    QVERIFY(writeFile(link, "stale entry of an older version\n"));
    QVERIFY(QFile::setPermissions(link, QFile::ReadOwner | QFile::WriteOwner));

    QVERIFY(KdShortcut::create(QStringLiteral("/opt/App/V2/run"), link, QStringLiteral("Lumenhall")));

    QVERIFY(fileText(link).contains(QStringLiteral("\nExec=\"/opt/App/V2/run\"\n")));
    QVERIFY(!fileText(link).contains(QStringLiteral("stale")));
    QCOMPARE(QString::number(modeOf(link), 8), QStringLiteral("755"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Lumenhall.desktop")});
}

void TstKdShortcut::createFailsWithoutTouchingAnything_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkName");
    QTest::newRow("missing folder") << QStringLiteral("/opt/App/run") << QStringLiteral("missing/Lumenhall.desktop");
    QTest::newRow("link path is a folder") << QStringLiteral("/opt/App/run") << QStringLiteral("folder.desktop");
    QTest::newRow("empty target") << QString() << QStringLiteral("Lumenhall.desktop");
    QTest::newRow("empty link path") << QStringLiteral("/opt/App/run") << QString();
}

void TstKdShortcut::createFailsWithoutTouchingAnything()
{
    QFETCH(QString, target);
    QFETCH(QString, linkName);
    QVERIFY(QDir().mkdir(m_dir->filePath(QStringLiteral("folder.desktop"))));
    const QString link = linkName.isEmpty() ? QString() : m_dir->filePath(linkName);

    QVERIFY(!KdShortcut::create(target, link, QStringLiteral("Lumenhall")));

    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("folder.desktop")});
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("folder.desktop"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TstKdShortcut::isShortcutOrLink_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("shortcut");

    QTest::newRow("desktop entry") << QStringLiteral("App.desktop") << true;
    QTest::newRow("desktop entry, other case") << QStringLiteral("APP.DESKTOP") << true;
    QTest::newRow("symbolic link to a file") << QStringLiteral("link-to-file") << true;
    QTest::newRow("symbolic link to a folder") << QStringLiteral("link-to-folder") << true;
    QTest::newRow("dangling symbolic link") << QStringLiteral("dangling") << true;
    QTest::newRow("regular file") << QStringLiteral("readme.txt") << false;
    QTest::newRow("suffix without the dot") << QStringLiteral("mydesktop") << false;
    QTest::newRow("windows link on linux") << QStringLiteral("App.lnk") << false;
    QTest::newRow("folder named like an entry") << QStringLiteral("folder.desktop") << false;
    QTest::newRow("plain folder") << QStringLiteral("folder") << false;
}

void TstKdShortcut::isShortcutOrLink()
{
    QFETCH(QString, entry);
    QFETCH(bool, shortcut);

    const QDir dir(m_dir->path());
    for (const char *file : {"App.desktop", "APP.DESKTOP", "readme.txt", "mydesktop", "App.lnk"})
        QVERIFY(writeFile(dir.filePath(QLatin1String(file)), "x"));
    QVERIFY(dir.mkdir(QStringLiteral("folder.desktop")) && dir.mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("readme.txt")), dir.filePath(QStringLiteral("link-to-file"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("link-to-folder"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), dir.filePath(QStringLiteral("dangling"))));

    QCOMPARE(KdShortcut::isShortcutOrLink(QFileInfo(dir.filePath(entry))), shortcut);
}

void TstKdShortcut::schemeHandlerIsRegisteredAndRemoved()
{
    const QString launcher = QStringLiteral("/opt/Vendor/App/V2.0.1/Lumen hall.exe");
    const QString path = KdShortcut::schemeHandlerPath(QStringLiteral("Lumenhall"));
    QCOMPARE(path, applicationsFolder() + QStringLiteral("/lumenhall-url-handler.desktop"));
    QVERIFY(!QFileInfo::exists(applicationsFolder()));

    QVERIFY(KdShortcut::registerSchemeHandler(QStringLiteral("Lumenhall"), launcher));

    QCOMPARE(fileText(path), QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Lumen hall\n"
                                            "Exec=\"/opt/Vendor/App/V2.0.1/Lumen hall.exe\" %u\n"
                                            "Path=/opt/Vendor/App/V2.0.1\n"
                                            "MimeType=x-scheme-handler/lumenhall;\n"
                                            "NoDisplay=true\n"
                                            "Terminal=false\n"));
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("755"));

    QVERIFY(KdShortcut::removeSchemeHandler(QStringLiteral("LUMENHALL")));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(KdShortcut::removeSchemeHandler(QStringLiteral("lumenhall")));  // nothing left to remove
}

void TstKdShortcut::acceptedSchemes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plus") << QStringLiteral("web+lumen") << QStringLiteral("web+lumen-url-handler.desktop");
    QTest::newRow("dash and dot") << QStringLiteral("x-lumen.v2") << QStringLiteral("x-lumen.v2-url-handler.desktop");
    QTest::newRow("letter and digit") << QStringLiteral("A1") << QStringLiteral("a1-url-handler.desktop");
}

void TstKdShortcut::acceptedSchemes()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fileName);

    QVERIFY(KdShortcut::registerSchemeHandler(scheme, QStringLiteral("/opt/App/run")));
    QCOMPARE(QDir(applicationsFolder()).entryList(QDir::Files), QStringList{fileName});
    QVERIFY(fileText(applicationsFolder() + QLatin1Char('/') + fileName)
                .contains(QStringLiteral("\nMimeType=x-scheme-handler/") + scheme.toLower() + QStringLiteral(";\n")));
}

void TstKdShortcut::refusedSchemes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("parent folder") << QStringLiteral("../x");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("sch\\eme");
    QTest::newRow("empty") << QString();
    QTest::newRow("leading digit") << QStringLiteral("1abc");
    QTest::newRow("leading dot") << QStringLiteral(".x");
    QTest::newRow("blank") << QStringLiteral("x y");
    QTest::newRow("percent") << QStringLiteral("x%y");
    QTest::newRow("non-ascii letter") << QStringLiteral("lümen");
    QTest::newRow("newline") << QStringLiteral("x\nExec=evil");
}

void TstKdShortcut::refusedSchemes()
{
    QFETCH(QString, scheme);

    QVERIFY(KdShortcut::schemeHandlerPath(scheme).isEmpty());
    QVERIFY(!KdShortcut::registerSchemeHandler(scheme, QStringLiteral("/opt/App/run")));
    QVERIFY(!KdShortcut::removeSchemeHandler(scheme));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QStringList TstKdShortcut::launch(const QString &entry, const QStringList &arguments)
{
    const QString fifo = m_dir->filePath(QStringLiteral("report"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return {QStringLiteral("mkfifo failed")};
    QProcess gio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KD_REPORT"), fifo);
    gio.setProcessEnvironment(environment);
    gio.setWorkingDirectory(QStringLiteral("/"));
    gio.start(QStringLiteral("gio"), QStringList{QStringLiteral("launch"), entry} + arguments);
    if (!gio.waitForFinished(-1) || gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0)
        return {QStringLiteral("gio failed: ") + QString::fromLocal8Bit(gio.readAllStandardError())};
    // gio has started the target; opening the FIFO waits for it to write.
    QFile report(fifo);
    if (!report.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read the report")};
    QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    QFile::remove(fifo);
    return lines;
}

void TstKdShortcut::desktopLaunchesTheEntries()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QSKIP("gio (GLib's desktop launcher) is not installed");

    const QString folder = m_dir->filePath(kAwkwardFolder);
    const QString target = folder + QStringLiteral("/run me.sh");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(target, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$0\" \"$@\"; } > \"$KD_REPORT\"\n"));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString link = m_dir->filePath(QStringLiteral("Run me.desktop"));
    QVERIFY(KdShortcut::create(target, link));
    QCOMPARE(launch(link, {}), (QStringList{folder, target}));

    const QString url = QStringLiteral("lumenhall://open?id=1&name=a b");
    QVERIFY(KdShortcut::registerSchemeHandler(QStringLiteral("lumenhall"), target));
    QCOMPARE(launch(KdShortcut::schemeHandlerPath(QStringLiteral("lumenhall")), {url}), (QStringList{folder, target, url}));
}

QTEST_GUILESS_MAIN(TstKdShortcut)
#include "tst_kdshortcut.moc"
