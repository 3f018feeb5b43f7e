#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdremovedir.h"
#include "kdshortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace KdTest;

namespace {

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kNoWrite = QFile::ReadOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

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

QTEST_GUILESS_MAIN(TestKdRemoveDir)
#include "tst_kdremovedir.moc"
