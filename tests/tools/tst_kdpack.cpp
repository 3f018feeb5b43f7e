// The kdpack command line as the build runs it: exit codes, and exactly one
// "kdpack: <file>: <entry>: <problem>" line on stderr when it refuses.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "kdtestarchives.h"
#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

using namespace KdTest;

namespace {

// The flag hides the helper of the same name, which is why the call below is qualified with its
// namespace.
ProcessRun runKdpack(const QStringList &args, bool asNobody = false)
{
    const QStringList command = QStringList{QStringLiteral(KDPACK_PATH)} + args;
    return runProcess(asNobody ? KdTest::asNobody(command) : command);
}

// A real writer's archive with the directory entry after its file.
bool writeMisorderedArchive(const QString &path)
{
    // Entries are written in list order, so "a/x.txt" precedes "a/", which is the fault the check
    // has to report.
    return writeZip(path, {ZipEntry::file(QStringLiteral("a/x.txt"), "x", 0x81A40000u),
                           ZipEntry::dir(QStringLiteral("a/"), 0x41ED0010u)});
}

// Temporary folders are created for their owner alone; these permissions let another user enter
// and list them.
const QFile::Permissions Open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

// Each test starts the real program through runKdpack() and judges it by exit code, stderr and the
// files left behind: 0 for success, 1 for a refused tree or archive, 2 for a wrong command line. A
// run that never started gives -1, so it cannot pass for any of these.
class TestKdpack : public QObject
{
    Q_OBJECT

private slots:
    void usage_data();
    void usage();
    void packThenCheck();
    void refusedWithOneLine_data();
    void refusedWithOneLine();
    void unreadableEntryRefused_data();
    void unreadableEntryRefused();
};

void TestKdpack::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("one argument") << QStringList{QStringLiteral("dir")};
    QTest::newRow("three arguments") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The two paths are present, so the method name is the only thing wrong with this command
    // line.
    QTest::newRow("unknown method") << QStringList{QStringLiteral("--method"), QStringLiteral("xz"),
                                                   QStringLiteral("a"), QStringLiteral("b")};
}

void TestKdpack::usage()
{
    QFETCH(QStringList, args);
    const ProcessRun run = runKdpack(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("usage: kdpack [--method zstd|deflate] <directory> <out.zip>"), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestKdpack::packThenCheck()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("src/Windows/app.exe")), "app"));
    const QString zipPath = dir.filePath(QStringLiteral("package.zip"));

    ProcessRun run = runKdpack({dir.filePath(QStringLiteral("src")), zipPath});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QVERIFY(QFileInfo(zipPath).size() > 0);

    run = runKdpack({QStringLiteral("--check"), zipPath});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());

    const QString zstdPath = dir.filePath(QStringLiteral("package-zstd.zip"));
    run = runKdpack({QStringLiteral("--method"), QStringLiteral("zstd"), dir.filePath(QStringLiteral("src")), zstdPath});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // The two archives are compressed differently, so their unpacked files are compared and not
    // their bytes.
    QCOMPARE(zipFiles(zstdPath), zipFiles(zipPath));
    run = runKdpack({QStringLiteral("--check"), zstdPath});
    QCOMPARE(run.exitCode, 0);
}

void TestKdpack::refusedWithOneLine_data()
{
    // The fixture name selects what refusedWithOneLine() prepares. "missing" has no branch there:
    // the default arguments then name an archive that was not written.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("message"); // "@" stands for the temporary folder
    QTest::newRow("misordered archive") << "misordered"
                                        << "kdpack: @/bad.zip: a/x.txt: comes before its directory \"a/\"";
    QTest::newRow("missing archive") << "missing"
                                     << "kdpack: @/bad.zip: cannot be opened: No such file or directory";
    QTest::newRow("link in the tree")
        << "link" << "kdpack: @/src: lib/current: symbolic link (not packed; put the file or directory itself there)";
    QTest::newRow("missing tree") << "no-tree" << "kdpack: @/src: does not exist";
}

void TestKdpack::refusedWithOneLine()
{
    QFETCH(QString, fixture);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath(QStringLiteral("bad.zip"));
    const QString source = dir.filePath(QStringLiteral("src"));
    // Default for the rows that check an archive; the rows that pack a tree replace it below.
    QStringList args = {QStringLiteral("--check"), zipPath};
    if (fixture == QLatin1String("misordered")) {
        QVERIFY(writeMisorderedArchive(zipPath));
    } else if (fixture == QLatin1String("link")) {
        QVERIFY(writeBytes(source + QStringLiteral("/lib/v1/a.so"), "a"));
        // The target is relative to the link's own folder, so it resolves to lib/v1. The link is
        // refused for being a link, not for dangling.
        QVERIFY(QFile::link(QStringLiteral("v1"), source + QStringLiteral("/lib/current")));
        args = QStringList{source, zipPath};
    } else if (fixture == QLatin1String("no-tree")) {
        args = QStringList{source, zipPath};
    }

    const ProcessRun run = runKdpack(args);
    QCOMPARE(run.exitCode, 1);
    // Comparing the whole of stderr, with its single newline, is what proves that exactly one line
    // was written.
    QCOMPARE(QString::fromUtf8(run.err), QString(message).replace(QLatin1Char('@'), dir.path()) + QLatin1Char('\n'));
    // Only a packing run has zipPath as its output; in the misordered row the archive is the input
    // and does exist.
    if (args.first() == source)
        QVERIFY(!QFileInfo::exists(zipPath));
}

void TestKdpack::unreadableEntryRefused_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");
    // The folder row ends in a slash because the message names directories that way; the test
    // strips it to get the path on disk.
    QTest::newRow("unreadable file") << "secret.txt" << "cannot be read: Permission denied";
    QTest::newRow("unreadable folder") << "private/" << "directory cannot be read";
}

// Root reads everything, so these run kdpack as nobody.
void TestKdpack::unreadableEntryRefused()
{
    QFETCH(QString, entry);
    QFETCH(QString, problem);
    if (!canRunAsNobody())
        QSKIP("needs root and setpriv to drop privileges");
    // Run without arguments, kdpack exits with 2. Another code means that nobody could not start
    // it here, which says nothing about unreadable entries, so the test is skipped.
    if (runKdpack({}, true).exitCode != 2)
        QSKIP("nobody cannot run kdpack from this build folder");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), Open));
    const QString source = dir.filePath(QStringLiteral("src"));
    QVERIFY(writeBytes(source + QStringLiteral("/a.txt"), "a"));
    QVERIFY(writeBytes(source + QStringLiteral("/secret.txt"), "s"));
    QVERIFY(writeBytes(source + QStringLiteral("/private/s.txt"), "s"));
    QVERIFY(QFile::setPermissions(source, Open));
    // For "private/" this gives src/private, for "secret.txt" src/secret.txt.
    const QString locked = source + QLatin1Char('/') + QString(entry).remove(QLatin1Char('/'));
    // Only the owner keeps access, and kdpack runs as another user.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    const QString outDir = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(outDir));
    // Nobody must be able to write here, or the run would fail on its output before the entry
    // mattered.
    QVERIFY(QFile::setPermissions(outDir, Open | QFile::WriteGroup | QFile::WriteOther));
    const QString zipPath = outDir + QStringLiteral("/package.zip");

    const ProcessRun run = runKdpack({source, zipPath}, true);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("kdpack: %1: %2: %3\n").arg(source, entry, problem));
    QVERIFY(!QFileInfo::exists(zipPath));
    // The partial file has to be gone as well as the finished one.
    QVERIFY(!QFileInfo::exists(zipPath + QStringLiteral(".part")));
}

QTEST_GUILESS_MAIN(TestKdpack)
#include "tst_kdpack.moc"
