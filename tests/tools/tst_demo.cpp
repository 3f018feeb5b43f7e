// The staged demo product: its layout as the demo configuration names it,
// and its programs running on this system.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "kdtestprocesses.h"

using namespace KdTest;

namespace {

// The folder comes from a build macro. The tests run the staged main program where it lies, but
// start the launcher only from a copy.
const QString PayloadDir = QStringLiteral(KD_DEMO_PAYLOAD_DIR);

QStringList entriesOf(const QString &dir)
{
    // Hidden entries are listed so that a stray dot file fails the exact comparisons too. The name
    // sort is case-sensitive, which puts "Windows" before "imports".
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers must expect something non-empty for
    // a missing file to fail the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A launcher copied beside a stand-in main program that records where and
// with what it was started, so the test controls the child it starts.
class LauncherFixture
{
public:
    // Must succeed before launch() or the path getters are used, since the paths are filled in
    // here. With false, the launcher stands alone in its folder.
    bool setUp(bool withMainProgram)
    {
        if (!m_dir.isValid())
            return false;
        m_windows = m_dir.filePath(QStringLiteral("Windows"));
        m_launcher = m_windows + QStringLiteral("/LumenhallLauncher.exe");
        m_marker = m_dir.filePath(QStringLiteral("started.txt"));
        // The folder has to exist first, because QFile::copy() does not create it.
        if (!QDir().mkpath(m_windows)
            || !QFile::copy(PayloadDir + QStringLiteral("/Windows/LumenhallLauncher.exe"), m_launcher))
            return false;
        if (!withMainProgram)
            return true;
        QFile program(mainProgram());
        // The script writes its note under a temporary name and renames it, so a test that polls
        // for the marker never reads half a line. The owner's execute bit is needed for the script
        // to be started at all.
        return program.open(QIODevice::WriteOnly)
               && program.write("#!/bin/sh\necho \"$(pwd -P)|$*\" > \"$MARKER.tmp\" && mv \"$MARKER.tmp\" \"$MARKER\"\n") > 0
               && program.setPermissions(program.permissions() | QFile::ExeOwner);
    }

    ProcessRun launch(const QStringList &args) const
    {
        // The child keeps the system environment, but its data folder moves into the temporary
        // one, where log() looks. MARKER reaches the script through the launcher's own
        // environment.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("MARKER"), m_marker);
        return runProcess(QStringList{m_launcher} + args, environment);
    }

    QString mainProgram() const { return m_windows + QStringLiteral("/Lumenhall.exe"); }
    QString windowsDir() const { return m_windows; }
    QString marker() const { return m_marker; }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString log() const { return dataHome() + QStringLiteral("/Lumenhall/launcher.log"); }

private:
    // Removes the launcher, the script, the marker and the log when the fixture goes out of scope.
    QTemporaryDir m_dir;
    QString m_windows;
    QString m_launcher;
    QString m_marker;
};

} // namespace

// Checks the staged tree by exact listing and file by file, then runs its programs. The launcher
// tests each build their own LauncherFixture, so no log or marker carries over from one to the
// other.
class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void stagedLayout();
    void stagedFile_data();
    void stagedFile();
    void mainProgramPrintsVersion();
    void launcherStartsMainProgramAndLogs();
    void launcherFailsWithoutMainProgram();
};

void TestDemo::stagedLayout()
{
    QCOMPARE(entriesOf(PayloadDir),
             QStringList({QStringLiteral("Windows"), QStringLiteral("imports"), QStringLiteral("uninstall.exe")}));
    QCOMPARE(entriesOf(PayloadDir + QStringLiteral("/Windows")),
             QStringList({QStringLiteral("Lumenhall.exe"), QStringLiteral("LumenhallLauncher.exe")}));
}

void TestDemo::stagedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("uninstaller") << "uninstall.exe" << true;
    QTest::newRow("main program") << "Windows/Lumenhall.exe" << true;
    QTest::newRow("launcher") << "Windows/LumenhallLauncher.exe" << true;
    QTest::newRow("theme module") << "imports/Lumenhall/Theme/qmldir" << false;
    QTest::newRow("theme") << "imports/Lumenhall/Theme/Theme.qml" << false;
    QTest::newRow("script") << "imports/Lumenhall/Theme/palette.js" << false;
    QTest::newRow("binary asset") << "imports/Lumenhall/Theme/images/mark.png" << false;
    QTest::newRow("controls module") << "imports/Lumenhall/Controls/qmldir" << false;
    QTest::newRow("control") << "imports/Lumenhall/Controls/PrimaryButton.qml" << false;
}

void TestDemo::stagedFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(PayloadDir + QLatin1Char('/') + path);
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    // Compared both ways: a QML file with an execute bit fails just as a program without one does.
    QCOMPARE(info.isExecutable(), executable);
}

void TestDemo::mainProgramPrintsVersion()
{
    const ProcessRun run =
        runProcess({PayloadDir + QStringLiteral("/Windows/Lumenhall.exe"), QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("Lumenhall V2.0.1\n"));
}

void TestDemo::launcherStartsMainProgramAndLogs()
{
    LauncherFixture fixture;
    QVERIFY(fixture.setUp(true));
    const QString program = QFileInfo(fixture.mainProgram()).canonicalFilePath();
    // The path is escaped because its dots would otherwise match any character, and the end anchor
    // refuses trailing text.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ launched ")
                                  + QRegularExpression::escape(program) + QLatin1Char('$'));

    // The second round shows that the log is appended to: it must hold one line after the first
    // launch and two after the second.
    for (int launches = 1; launches <= 2; ++launches) {
        // Without this the second round could pass on the note left by the first.
        QFile::remove(fixture.marker());
        const QString argument = QStringLiteral("lumenhall://open/%1").arg(launches);
        const ProcessRun run = fixture.launch({argument});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        // The program runs detached: wait for the note it leaves.
        QTRY_VERIFY(QFileInfo::exists(fixture.marker()));
        // The script prints its folder with links resolved, so the expected folder is made
        // canonical as well.
        QCOMPARE(QString::fromUtf8(readAll(fixture.marker())).trimmed(),
                 QFileInfo(fixture.windowsDir()).canonicalFilePath() + QLatin1Char('|') + argument);

        const QStringList lines = QString::fromUtf8(readAll(fixture.log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), launches);
        QVERIFY2(line.match(lines.last()).hasMatch(), qPrintable(lines.last()));
    }
}

void TestDemo::launcherFailsWithoutMainProgram()
{
    LauncherFixture fixture;
    QVERIFY(fixture.setUp(false));
    const ProcessRun run = fixture.launch({});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("LumenhallLauncher: cannot start ") + QFileInfo(fixture.windowsDir()).canonicalFilePath()
                 + QStringLiteral("/Lumenhall.exe\n"));
    // A failed start must not leave a "launched" line, nor even an empty log.
    QVERIFY(!QFileInfo::exists(fixture.log()));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
