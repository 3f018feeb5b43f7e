#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdmanifest.h"
#include "kdremovedir.h"
#include "kdshortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace KdTest;

namespace {

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kNoWrite = QFile::ReadOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// What an installation put into a version folder; its manifest is written
// by KdManifest before anything else is added.
const QStringList kInstalled = {QStringLiteral("Windows/App.exe"), QStringLiteral("imports/a.qml"),
                                QStringLiteral("imports/sub/b.js"), QStringLiteral("uninstall.exe"),
                                QStringLiteral("imports/empty/")};

// A version folder "V1" below `base` with kInstalled and its manifest, and
// beside it "outside" holding files of the same names that a removal led
// astray would delete.
bool makeInstalledVersion(const QString &base, QString *version, QString *outside)
{
    *version = base + QStringLiteral("/V1");
    *outside = base + QStringLiteral("/outside");
    return createTree(*version, kInstalled, "installed") && createTree(*outside, kInstalled, "outside")
        && createTree(*outside, {QStringLiteral("keep.txt"), QStringLiteral("App.exe"), QStringLiteral("b.js")}, "outside")
        && KdManifest::write(*version);
}

} // namespace

class TestKdRemoveDir : public QObject
{
    Q_OBJECT

private slots:
    void missingPathIsDone();
    void emptyDirectory();
    void treeWithHiddenEntries();
#ifdef Q_OS_UNIX
    // Wine, which runs the Windows tests, makes no symbolic links.
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
#endif
    void shortcutFileIsNotListed();
    void refusesEmptyPath();
#ifdef Q_OS_UNIX
    void refusesLinkedPath_data();
    void refusesLinkedPath();
#endif
    void refusesTheRootFolder();
    void failureStopsTheRemoval_data();
    void failureStopsTheRemoval();

    void removeInstalledKeepsWhatItDidNotInstall_data();
    void removeInstalledKeepsWhatItDidNotInstall();
    void refusedManifestRemovesNothing_data();
    void refusedManifestRemovesNothing();
    void withoutManifestNothingIsRemoved();
#ifdef Q_OS_UNIX
    void linksInTheTreeLeadNowhere_data();
    void linksInTheTreeLeadNowhere();
    void folderSwappedForALinkMidwayLeadsNowhere_data();
    void folderSwappedForALinkMidwayLeadsNowhere();
#ifdef Q_OS_LINUX
    void versionThatCannotBeRenamedIsRemovedInPlace();
#endif
#endif
};

void TestKdRemoveDir::missingPathIsDone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing"));
    LogCapture log;
    QVERIFY(KdRemoveDir::removeDir(path));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("KdRemoveDir::removeDir dir.exists() return true  ") + quoted(path)});
}

void TestKdRemoveDir::emptyDirectory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(path));
    LogCapture log;
    QVERIFY(KdRemoveDir::removeDir(path));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(log.lines().isEmpty());
}

void TestKdRemoveDir::treeWithHiddenEntries()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    QVERIFY(writeBytes(root + QStringLiteral("/.hidden"), "x"));
    QVERIFY(writeBytes(root + QStringLiteral("/.config/.secret"), "x"));
    QVERIFY(writeBytes(root + QStringLiteral("/a/b/c/d.txt"), "x"));
    QVERIFY(writeBytes(root + QStringLiteral("/a/.e"), "x"));
#ifdef Q_OS_UNIX
    // A file's own mode does not stop its removal here; a read-only file on
    // Windows does (failureStopsTheRemoval).
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/a/b/c/d.txt"), QFile::ReadOwner));
#endif
    QVERIFY(KdRemoveDir::removeDir(root));
    QVERIFY(!QFileInfo::exists(root));
}

#ifdef Q_OS_UNIX
void TestKdRemoveDir::linksAreNeverFollowed_data()
{
    QTest::addColumn<QString>("linkAt");   // below the tree
    QTest::addColumn<QString>("linkTo");   // below the outside directory, empty: the directory
    QTest::newRow("link to a directory outside") << "sub/outside-link" << "";
    QTest::newRow("link to a file outside") << "file-link" << "keep.txt";
    QTest::newRow("dangling link") << "sub/dangling" << "gone";
}

void TestKdRemoveDir::linksAreNeverFollowed()
{
    QFETCH(QString, linkAt);
    QFETCH(QString, linkTo);
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeBytes(outside + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(writeBytes(outside + QStringLiteral("/deep/keep2.txt"), "keep2"));
    const QString root = dir.filePath(QStringLiteral("tree"));
    QVERIFY(writeBytes(root + QStringLiteral("/sub/file.txt"), "x"));
    QVERIFY(writeBytes(root + QStringLiteral("/top.txt"), "x"));
    const QString link = root + QLatin1Char('/') + linkAt;
    const QString linkDir = QFileInfo(link).path();
    QVERIFY(writeBytes(linkDir + QStringLiteral("/sibling.txt"), "x"));
    QVERIFY(QFile::link(linkTo.isEmpty() ? outside : outside + QLatin1Char('/') + linkTo, link));

    LogCapture log;
    QVERIFY(!KdRemoveDir::removeDir(root));
    // The link's neighbours went; the link keeps its directory (and the
    // ones above it) in place.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(linkDir + QStringLiteral("/sibling.txt")));
    QVERIFY(log.contains(QStringLiteral(" temp_dir rmdir fail  ") + quoted(linkDir)));
    // The outside tree is intact.
    QCOMPARE(readBytes(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/deep/keep2.txt")));
}

#endif

void TestKdRemoveDir::shortcutFileIsNotListed()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    const QString shortcut = root + QStringLiteral("/Lumenhall") + KdShortcut::suffix();
    const QByteArray content("[Desktop Entry]\nType=Application\nName=Lumenhall\nExec=/bin/true\n");
    QVERIFY(writeBytes(shortcut, content));
    QVERIFY(writeBytes(root + QStringLiteral("/other.txt"), "x"));
    LogCapture log;
    QVERIFY(!KdRemoveDir::removeDir(root));
    QCOMPARE(readBytes(shortcut), content);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/other.txt")));
    QCOMPARE(log.lines(), QStringList{QStringLiteral(" temp_dir rmdir fail  ") + quoted(root)});
}

void TestKdRemoveDir::refusesEmptyPath()
{
    // An empty path names the current directory: never removed.
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("cwd-file")), "x"));
    const bool emptyResult = KdRemoveDir::removeDir(QString());
    QDir::setCurrent(cwd);
    QVERIFY(!emptyResult);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("cwd-file"))));

}

#ifdef Q_OS_UNIX
void TestKdRemoveDir::refusesLinkedPath_data()
{
    QTest::addColumn<QString>("suffix");   // written after the link's name
    QTest::newRow("bare name") << "";
    // "alias/" and "alias//" are resolved by the system as the target.
    QTest::newRow("trailing separator") << "/";
    QTest::newRow("two trailing separators") << "//";
    QTest::newRow("trailing dot component") << "/.";
}

void TestKdRemoveDir::refusesLinkedPath()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("target/inside.txt")), "x"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("alias"))));
    const bool removed = KdRemoveDir::removeDir(dir.filePath(QStringLiteral("alias")) + suffix);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("target/inside.txt"))));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("alias"))).isSymLink());
    QVERIFY(!removed);
}

#endif

#ifdef Q_OS_WIN
namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// A drive letter nothing uses ("X:"); empty when there is none.
QString freeDrive()
{
    for (char letter = 'Y'; letter >= 'D'; --letter) {
        const QString drive = QLatin1Char(letter) + QStringLiteral(":");
        if (GetDriveTypeW(wide(drive + QLatin1Char('\\'))) == DRIVE_NO_ROOT_DIR)
            return drive;
    }
    return QString();
}

} // namespace
#endif

void TestKdRemoveDir::refusesTheRootFolder()
{
    // Asking for a root must fail before anything is listed, however it is
    // written: "/", "//" and "/." too.
#ifdef Q_OS_WIN
    // Every drive's root, not only the system drive's. The refusal comes
    // before the drive is looked at: a letter no drive uses stands for one
    // (Wine, which runs these tests, gives a drive defined at run time no
    // files). "/" names the current drive's root: the system drive's here.
    const QString drive = freeDrive();
    QVERIFY(!drive.isEmpty());
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&cwd] { QDir::setCurrent(cwd); });
    const QStringList roots{QStringLiteral("/"), QStringLiteral("/."), QDir::rootPath(), drive + QLatin1Char('/'),
                            drive + QLatin1Char('\\'), drive + QStringLiteral("/.")};
#else
    const QStringList roots{QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("/.")};
#endif
    for (const QString &root : roots) {
        LogCapture log;
        QVERIFY(!KdRemoveDir::removeDir(root));
        QVERIFY2(log.countContaining(QStringLiteral("refusing the root folder")) == 1, qPrintable(root));
    }
#ifdef Q_OS_WIN
    QVERIFY(QFileInfo(dir.path()).isDir());
#else
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/self")));
#endif
}

void TestKdRemoveDir::failureStopsTheRemoval_data()
{
    QTest::addColumn<QString>("lockedDir"); // the directory holding the file that cannot go
    QTest::addColumn<QString>("hold");      // what keeps it
    // On Linux a file goes when its directory is writable, whatever its own
    // mode; a directory without write permission holds its files as a
    // read-only file, or a file another program holds open, does on Windows.
#ifdef Q_OS_WIN
    const QStringList holds{QStringLiteral("read-only file"), QStringLiteral("file held open")};
#else
    const QStringList holds{QStringLiteral("unwritable folder")};
#endif
    for (const QString &hold : holds) {
        QTest::newRow(qPrintable(hold + QStringLiteral(", at the top"))) << "" << hold;
        QTest::newRow(qPrintable(hold + QStringLiteral(", one level down"))) << "locked" << hold;
        QTest::newRow(qPrintable(hold + QStringLiteral(", deep in the tree"))) << "a/b/c/locked" << hold;
    }
}

void TestKdRemoveDir::failureStopsTheRemoval()
{
    // Root ignores modes, so on Linux the removal runs as nobody; on Windows
    // the file is held by this process while the helper removes.
    QFETCH(QString, lockedDir);
    QFETCH(QString, hold);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), kOpen));
    const QString root = dir.filePath(QStringLiteral("tree"));
    const QString locked = lockedDir.isEmpty() ? root : root + QLatin1Char('/') + lockedDir;
    const QString stuck = locked + QStringLiteral("/stuck.txt");
    QVERIFY(writeBytes(stuck, "x"));
    // A hidden file beside the locked directory goes first or later, never stops it.
    const QString hidden = root + QStringLiteral("/.hidden");
    if (locked != root)
        QVERIFY(writeBytes(hidden, "x"));
    QStringList chain; // directories from the top down to the locked one
    for (QString path = locked; path != root; path = QFileInfo(path).path())
        chain.prepend(path);
#ifdef Q_OS_WIN
    std::unique_ptr<HeldFile> held;
    if (hold == QLatin1String("file held open")) {
        held.reset(new HeldFile(stuck));
        QVERIFY(held->isHeld());
    } else {
        QVERIFY(QFile::setPermissions(stuck, QFile::ReadOwner | QFile::ReadUser));
    }
#else
    Q_UNUSED(hold)
    for (const QString &path : QStringList{root} + chain + QStringList{stuck})
        QVERIFY(giveToNobody(path));
    if (locked != root)
        QVERIFY(giveToNobody(hidden));
    QVERIFY(QFile::setPermissions(locked, kNoWrite));
#endif

    const HelperRun run = runHelper({QStringLiteral("remove"), root}, true);
#ifdef Q_OS_WIN
    held.reset();
    QFile::setPermissions(stuck, kOpen);
#else
    QFile::setPermissions(locked, kOpen);
#endif
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY(!run.ok);
    QVERIFY(QFileInfo::exists(stuck));
    if (locked != root)
        QVERIFY(!QFileInfo::exists(hidden));

    // The file's own line, then one line per directory on the way, innermost first.
    const int first = run.log.indexOf(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(quoted(stuck) + QStringLiteral(" removeDir remove fail:  "))
            + QStringLiteral("\".+\"$")));
    QVERIFY2(first >= 0, qPrintable(run.output));
    QStringList expected;
    for (int i = chain.size() - 1; i >= 0; --i)
        expected.append(QStringLiteral("remove dir fail  ") + quoted(chain.at(i)));
    QCOMPARE(run.log.mid(first + 1), expected);
}

void TestKdRemoveDir::removeInstalledKeepsWhatItDidNotInstall_data()
{
    QTest::addColumn<QStringList>("added");     // by the user, after the installation
    QTest::addColumn<QStringList>("kept");      // what the removal names
    QTest::newRow("nothing added") << QStringList() << QStringList();
    QTest::newRow("a file at the top") << QStringList{QStringLiteral("my-notes.txt")}
                                       << QStringList{QStringLiteral("my-notes.txt")};
    QTest::newRow("a folder of saves") << QStringList{QStringLiteral("saves/slot1.sav"), QStringLiteral("saves/deep/slot2.sav")}
                                       << QStringList{QStringLiteral("saves/")};
    QTest::newRow("files inside installed folders")
        << QStringList{QStringLiteral("Windows/notes.txt"), QStringLiteral("imports/sub/.hidden"),
                       QStringLiteral("imports/empty/mine/")}
        << QStringList{QStringLiteral("Windows/notes.txt"), QStringLiteral("imports/empty/mine/"),
                       QStringLiteral("imports/sub/.hidden")};
}

// Only what the manifest lists goes; the user's files and folders stay,
// named relative to the version folder, and the folder stays for them.
void TestKdRemoveDir::removeInstalledKeepsWhatItDidNotInstall()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    QString version;
    QString outside;
    QVERIFY(makeInstalledVersion(dir.path(), &version, &outside));
    QVERIFY(KdRemoveDir::hasManifest(version));
    QVERIFY(createTree(version, added, "user"));

    QStringList named{QStringLiteral("untouched")};
    QString error;
    QVERIFY2(KdRemoveDir::removeInstalled(version, &named, &error), qPrintable(error));
    QCOMPARE(named, kept);
    QCOMPARE(QFileInfo::exists(version), !kept.isEmpty());
    if (!kept.isEmpty()) {
        QStringList left = listTree(version);
        QStringList expected;
        for (const QString &entry : added) {
            const QStringList parts = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (int i = 1; i <= parts.size(); ++i)
                expected.append(parts.mid(0, i).join(QLatin1Char('/')) + (i < parts.size() || entry.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()));
        }
        expected.removeDuplicates();
        expected.sort();
        QCOMPARE(left, expected);
        for (const QString &entry : added) {
            if (!entry.endsWith(QLatin1Char('/')))
                QCOMPARE(readBytes(version + QLatin1Char('/') + entry), QByteArray("user"));
        }
    }
    QCOMPARE(readBytes(outside + QStringLiteral("/Windows/App.exe")), QByteArray("outside"));
}

void TestKdRemoveDir::refusedManifestRemovesNothing_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("said");
    const QByteArray header = KdManifest::header().toUtf8() + '\n';
    QTest::newRow("a path leaving the folder") << header + "uninstall.exe\n../outside/keep.txt\n" << "leaving the folder";
    QTest::newRow(".. inside a path") << header + "Windows/../../outside/App.exe\n" << "leaving the folder";
    QTest::newRow("an absolute path") << header + "uninstall.exe\n$OUTSIDE/keep.txt\n" << "an absolute path";
    QTest::newRow("an empty component") << header + "Windows//App.exe\n" << "an empty or";
    QTest::newRow("no header") << QByteArray("uninstall.exe\n") << "its first line is not";
    QTest::newRow("empty file") << QByteArray() << "its first line is not";
}

// A manifest is trusted whole or not at all: one bad line, and nothing goes,
// neither inside the folder nor outside it.
void TestKdRemoveDir::refusedManifestRemovesNothing()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString version;
    QString outside;
    QVERIFY(makeInstalledVersion(dir.path(), &version, &outside));
    manifest.replace("$OUTSIDE", outside.toUtf8());
    QVERIFY(writeBytes(version + QLatin1Char('/') + KdManifest::fileName(), manifest));
    const QStringList inside = listTree(version);
    const QStringList beside = listTree(outside);

    QString error;
    QVERIFY(!KdRemoveDir::removeInstalled(version, nullptr, &error));
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("nothing removed")), qPrintable(error));
    QCOMPARE(listTree(version), inside);
    QCOMPARE(listTree(outside), beside);
}

// An installation from before manifests: the caller must choose the whole
// folder's removal itself, removeInstalled() touches nothing.
void TestKdRemoveDir::withoutManifestNothingIsRemoved()
{
    QTemporaryDir dir;
    QString version;
    QString outside;
    QVERIFY(makeInstalledVersion(dir.path(), &version, &outside));
    QVERIFY(QFile::remove(version + QLatin1Char('/') + KdManifest::fileName()));
    QVERIFY(!KdRemoveDir::hasManifest(version));
    const QStringList inside = listTree(version);
    QString error;
    QVERIFY(!KdRemoveDir::removeInstalled(version, nullptr, &error));
    QVERIFY2(error.contains(KdManifest::fileName()), qPrintable(error));
    QCOMPARE(listTree(version), inside);
    QVERIFY(KdRemoveDir::removeDir(version));
    QVERIFY(!QFileInfo::exists(version));
}

#ifdef Q_OS_UNIX
void TestKdRemoveDir::linksInTheTreeLeadNowhere_data()
{
    QTest::addColumn<QString>("replaced");   // an installed entry, now a link to outside/<target>
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("link in place of an installed file") << "Windows/App.exe" << "App.exe"
                                                        << QStringList{QStringLiteral("Windows/App.exe")};
    QTest::newRow("link in place of an installed folder") << "imports" << "imports"
                                                          << QStringList{QStringLiteral("imports")};
    QTest::newRow("link in place of a deeper folder") << "imports/sub" << "imports/sub"
                                                      << QStringList{QStringLiteral("imports/sub")};
    QTest::newRow("the manifest is a link") << "install.manifest" << "keep.txt.manifest" << QStringList();
}

// A link where the manifest lists a file or folder is not what was
// installed: it stays, is named, and nothing behind it is touched.
void TestKdRemoveDir::linksInTheTreeLeadNowhere()
{
    QFETCH(QString, replaced);
    QFETCH(QString, target);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    QString version;
    QString outside;
    QVERIFY(makeInstalledVersion(dir.path(), &version, &outside));
    if (replaced == KdManifest::fileName())  // a manifest that would be valid, behind a link
        QVERIFY(QFile::copy(version + QLatin1Char('/') + replaced, outside + QLatin1Char('/') + target));
    const QString entry = version + QLatin1Char('/') + replaced;
    QVERIFY(QFileInfo(entry).isDir() ? QDir(entry).removeRecursively() : QFile::remove(entry));
    QVERIFY(QFile::link(outside + QLatin1Char('/') + target, entry));
    const QMap<QString, QByteArray> outsideBefore = treeFiles(outside);
    const QStringList insideBefore = listTree(version);

    QStringList named;
    QString error;
    const bool removed = KdRemoveDir::removeInstalled(version, &named, &error);
    QCOMPARE(treeFiles(outside), outsideBefore);
    QVERIFY(QFileInfo(entry).isSymLink());
    if (kept.isEmpty()) {
        // A manifest behind a link is no record of this folder.
        QVERIFY(!removed);
        QVERIFY2(error.contains(QStringLiteral("it is a link")), qPrintable(error));
        QCOMPARE(listTree(version), insideBefore);
        return;
    }
    QVERIFY2(removed, qPrintable(error));
    QCOMPARE(named, kept);
    for (const QString &installed : kInstalled) {
        if (!installed.startsWith(replaced) && !installed.endsWith(QLatin1Char('/')))
            QVERIFY2(!isPresent(version + QLatin1Char('/') + installed), qPrintable(installed));
    }
    QVERIFY(!isPresent(version + QLatin1Char('/') + KdManifest::fileName()));
}

void TestKdRemoveDir::folderSwappedForALinkMidwayLeadsNowhere_data()
{
    QTest::addColumn<QString>("swapped");   // relative to the base: a folder that keeps turning into a link
    QTest::newRow("a folder inside the version") << "V1/data";
    QTest::newRow("the version folder itself") << "V1";
}

// While the removal runs, another process keeps swapping a folder for a
// link to a tree with the same names: whatever moment the swap hits, no
// file behind the link is removed.
void TestKdRemoveDir::folderSwappedForALinkMidwayLeadsNowhere()
{
    QFETCH(QString, swapped);
    for (int round = 0; round < 12; ++round) {
        QTemporaryDir dir;
        const QString base = dir.path();
        QStringList files;
        for (int i = 0; i < 200; ++i)
            files.append(QStringLiteral("data/f%1").arg(i));
        QVERIFY(createTree(base + QStringLiteral("/V1"), files, "installed"));
        QVERIFY(KdManifest::write(base + QStringLiteral("/V1")));
        const QString lure = base + QStringLiteral("/lure");
        QVERIFY(createTree(swapped == QLatin1String("V1") ? lure : lure + QStringLiteral("/V1"), files, "lure"));
        const QString lureTarget = swapped == QLatin1String("V1") ? lure : lure + QLatin1Char('/') + swapped;
        QVERIFY(writeBytes(lureTarget + QLatin1Char('/') + KdManifest::fileName(),
                           readBytes(base + QStringLiteral("/V1/") + KdManifest::fileName())));
        const QMap<QString, QByteArray> lureBefore = treeFiles(lure);

        const QByteArray path = QFile::encodeName(base + QLatin1Char('/') + swapped);
        const QByteArray aside = path + ".real";
        const QByteArray target = QFile::encodeName(lureTarget);
        std::atomic<bool> stop(false);
        std::thread swapper([&] {
            while (!stop) {
                if (std::rename(path.constData(), aside.constData()) == 0) {
                    const bool linked = ::symlink(target.constData(), path.constData()) == 0;
                    std::this_thread::yield();
                    if (linked)
                        ::unlink(path.constData());
                    std::rename(aside.constData(), path.constData());
                }
                std::this_thread::yield();
            }
        });
        QStringList kept;
        QString error;
        KdRemoveDir::removeInstalled(base + QStringLiteral("/V1"), &kept, &error);
        stop = true;
        swapper.join();
        QCOMPARE(treeFiles(lure), lureBefore);
    }
}
#endif

#ifdef Q_OS_LINUX
// Windows refuses to rename a folder while a program holds a file inside
// open; a product folder with the sticky bit refuses it here, to another
// user than the version folder's owner, who may still change what is in it.
// The earlier version is then removed where it is: what was installed goes,
// the user's file stays there and is named.
void TestKdRemoveDir::versionThatCannotBeRenamedIsRemovedInPlace()
{
    if (!canRunAsNobody())
        QSKIP("needs root with setpriv to run the removal as nobody");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString product = base.filePath(QStringLiteral("Product"));
    const QString version = product + QStringLiteral("/V1");
    const QStringList installed = {QStringLiteral("App.exe"), QStringLiteral("lib/a.dll"), QStringLiteral("lib/")};
    QVERIFY(createTree(version, installed, "installed"));
    QVERIFY(KdManifest::write(version));
    QVERIFY(writeBytes(version + QStringLiteral("/notes.txt"), "mine"));
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString &folder : {base.path(), version, version + QStringLiteral("/lib")})
        QVERIFY(QFile::setPermissions(folder, all));
    QVERIFY(QFile::setPermissions(product, all));
    QCOMPARE(::chmod(QFile::encodeName(product).constData(), 01777), 0);

    const HelperRun run = runHelper({QStringLiteral("retire"), product, QStringLiteral("V1")}, true);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(!run.ok, "the version was renamed: the sticky product folder did not refuse it");
    QCOMPARE(QDir(version).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(readBytes(version + QStringLiteral("/notes.txt")), QByteArray("mine"));
    QVERIFY2(run.output.contains(QStringLiteral("KEPT ") + QDir::toNativeSeparators(version)), qPrintable(run.output));
    QVERIFY2(!run.output.contains(QStringLiteral("NOT REMOVED")), qPrintable(run.output));
}
#endif

QTEST_GUILESS_MAIN(TestKdRemoveDir)
#include "tst_kdremovedir.moc"
