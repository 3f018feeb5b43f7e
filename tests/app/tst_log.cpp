// The log handler and its file, observed from child processes of this test
// program: the logging state is process-wide, so each scenario gets a fresh
// process with its own data folder.
#include "kdlog.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace KdTest;

namespace {

// Runs each scenario on one side of a process boundary and judges it from the other. main() either
// plays the child, passing its scenario name to runChild(), or runs the tests, which start this
// same executable again through runScenario() and get back a ChildRun. The data folder put in
// XDG_DATA_HOME links the two sides: the child logs below it, and the parent collects the files
// from there afterwards. Messages and expectations live apart, so a change in runChild() needs its
// match in the tests; this constant is shared by both sides.
const int kThreadLines = 400;

// The scenarios a child process runs after initLog().
int runChild(const QString &scenario)
{
    initLog();
    // lineLayoutAndFileName() expects these messages in exactly this order, and two other tests
    // search the output for single ones.
    if (scenario == QLatin1String("plain")) {
        qDebug() << "load trans fail";
        // QDebug puts a QString in quotes and doubles its backslashes, so the path is logged as
        // "C:\\Program Files\\x", followed by a bare true.
        qDebug() << "input dir changed" << QStringLiteral("C:\\Program Files\\x") << true;
        qDebug("%s", "");
        // One message with a line break inside: it must give two lines in the file, the second
        // without a prefix of its own.
        qDebug("%s", "first\nsecond");
        qWarning("warned");
        qDebug() << QString::fromUtf8("安装中...");
    } else if (scenario == QLatin1String("threads")) {
        // Each message is the thread's letter, a running number and 200 copies of the letter, long
        // enough that bytes mixed in from the other thread break the pattern the test matches.
        auto logMany = [](char tag) {
            for (int i = 0; i < kThreadLines; ++i)
                qDebug("%c %04d %s", tag, i, QByteArray(200, tag).constData());
        };
        // The lambda refers to the local logMany, and a QThread must not be deleted while it runs,
        // so wait() has to come before both the delete and the end of this block.
        QThread *other = QThread::create([&] { logMany('b'); });
        other->start();
        logMany('a');
        other->wait();
        delete other;
    } else if (scenario == QLatin1String("second-init")) {
        qDebug("one");
        // The first call was made at the top of runChild(); this one comes between two messages,
        // so a switch to another file would separate them.
        initLog();
        qDebug("two");
    }
    // An unknown scenario name also ends here with exit code 0, having only set up the log.
    return 0;
}

struct ChildRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Paths of the files directly in the log folder; empty when there is no such folder.
    QStringList logFiles;
};

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void lineLayoutAndFileName();
    void consoleStreamsByLevel();
    void threadsNeverInterleave();
    void secondInitWritesNoSecondFile();
    void unopenableLogFile_data();
    void unopenableLogFile();

private:
    ChildRun runScenario(const QString &scenario, const QString &dataHome, bool asNobody = false);
    static QString logDirIn(const QString &dataHome);
};

// main() sets no application name, so Qt falls back on the executable's name. The middle folder
// must agree with that, or the tests would look for logs in the wrong place.
QString TestLog::logDirIn(const QString &dataHome)
{
    return dataHome + QStringLiteral("/tst_log/logs");
}

// Runs one scenario in a child process and gathers what it left behind. The child inherits the
// whole environment except for the data folder, which is replaced.
ChildRun TestLog::runScenario(const QString &scenario, const QString &dataHome, bool asNobody)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // Program, switch and scenario make argc 3 in the child, with the scenario at argv[2], as
    // main() reads them.
    const QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--helper"), scenario};
    // The parameter hides the function of the same name, hence the explicit KdTest:: here.
    const ProcessRun process = runProcess(asNobody ? KdTest::asNobody(command) : command, env);

    ChildRun run;
    run.exitCode = process.exitCode;
    run.out = process.out;
    run.err = process.err;
    QDirIterator it(logDirIn(dataHome), QDir::Files);
    while (it.hasNext())
        run.logFiles << it.next();
    return run;
}

void TestLog::lineLayoutAndFileName()
{
    QTemporaryDir dataHome;
    const ChildRun run = runScenario(QStringLiteral("plain"), dataHome.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.logFiles.size(), 1);

    const QString name = QFileInfo(run.logFiles.first()).fileName();
    // Date and time with underscores in place of colons, which Windows forbids in file names, then
    // milliseconds and a braced UUID in lower-case hex digits.
    QVERIFY2(QRegularExpression(QStringLiteral(
                 "^\\d{4}-\\d\\d-\\d\\d \\d\\d_\\d\\d_\\d\\d\\.\\d{3}\\."
                 "\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}\\.utf8\\.log$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));

    QFile file(run.logFiles.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.endsWith('\n'));

    const QString prefix = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    // The newline that ends the file yields one more, empty element, which the last pattern stands
    // for: six messages, seven lines, eight elements.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Eight backslashes in the source are four in the pattern, which match the two that the log
    // line holds for each one in the path.
    const QStringList expected = {
        prefix + QStringLiteral("DBG default: load trans fail$"),
        prefix + QStringLiteral("DBG default: input dir changed \"C:\\\\\\\\Program Files\\\\\\\\x\" true$"),
        prefix + QStringLiteral("DBG default: $"),
        prefix + QStringLiteral("DBG default: first$"),
        QStringLiteral("^second$"),
        prefix + QStringLiteral("WRN default: warned$"),
        prefix + QString::fromUtf8("DBG default: \"安装中...\"$"),
        QStringLiteral("^$"),
    };
    // Comparing the sizes first keeps expected.at(i) in range, as a failed QCOMPARE leaves the
    // function.
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(expected.at(i)).match(lines.at(i)).hasMatch(),
                 qPrintable(QStringLiteral("line %1: %2").arg(i).arg(lines.at(i))));
}

// Debug messages must reach standard output only and warnings standard error only, so each text is
// looked for in one stream and ruled out in the other.
void TestLog::consoleStreamsByLevel()
{
    QTemporaryDir dataHome;
    const ChildRun run = runScenario(QStringLiteral("plain"), dataHome.path());
    QVERIFY(run.out.contains(" DBG default: load trans fail\n"));
    QVERIFY(!run.out.contains("warned"));
    QVERIFY(run.err.contains(" WRN default: warned\n"));
    QVERIFY(!run.err.contains("load trans fail"));
    // The set-up's own notice goes to Qt's default output, not through the handler.
    QVERIFY(run.err.contains("The log file is ready:"));
    QVERIFY(!run.out.contains("The log file is ready:"));
    QVERIFY(!run.err.contains("default: The log file is ready:"));
}

void TestLog::threadsNeverInterleave()
{
    QTemporaryDir dataHome;
    const ChildRun run = runScenario(QStringLiteral("threads"), dataHome.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.logFiles.size(), 1);
    QFile file(run.logFiles.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');

    // The first two fields are date and time. The pattern lets the letter at the front differ from
    // the repeated one, so the loop compares these two as well.
    const QRegularExpression whole(QStringLiteral(
        "^\\S+ \\S+ DBG default: ([ab]) (\\d{4}) (a{200}|b{200})$"));
    // The number expected next from thread a and from thread b. A lost, repeated or reordered line
    // breaks the sequence, and the totals after the loop reveal lines missing at the end.
    int nextIndex[2] = {0, 0};
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const auto match = whole.match(QString::fromLatin1(line));
        QVERIFY2(match.hasMatch(), line.constData());
        const int who = match.captured(1) == QLatin1String("a") ? 0 : 1;
        QCOMPARE(match.captured(3).at(0), match.captured(1).at(0));
        // Each thread's lines arrive whole and in its own order.
        QCOMPARE(match.captured(2).toInt(), nextIndex[who]++);
    }
    QCOMPARE(nextIndex[0], kThreadLines);
    QCOMPARE(nextIndex[1], kThreadLines);
}

void TestLog::secondInitWritesNoSecondFile()
{
    QTemporaryDir dataHome;
    const ChildRun run = runScenario(QStringLiteral("second-init"), dataHome.path());
    QCOMPARE(run.logFiles.size(), 1);
    QFile file(run.logFiles.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("DBG default: one\n"));
    QVERIFY(bytes.contains("DBG default: two\n"));
}

void TestLog::unopenableLogFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("logs is a file") << QStringLiteral("file-in-the-way");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
}

void TestLog::unopenableLogFile()
{
    QFETCH(QString, how);
    QTemporaryDir dataHome;
    // Creates only the parent, so that the name "logs" is still free for either a file or a
    // folder.
    QVERIFY(QDir().mkpath(dataHome.path() + QStringLiteral("/tst_log")));
    bool asNobody = false;
    if (how == QLatin1String("file-in-the-way")) {
        // Opening for writing creates a plain file where the log folder belongs.
        QFile blocker(logDirIn(dataHome.path()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // Root writes anywhere: run the child as an unprivileged user.
        if (!canRunAsNobody())
            QSKIP("needs root and setpriv to drop privileges");
        QVERIFY(QDir().mkpath(logDirIn(dataHome.path())));
        // QTemporaryDir gives access to its owner alone. Others need read and execute rights here
        // to reach the log folder at all, so that the missing write right on that folder is what
        // stops the child.
        QFile::setPermissions(dataHome.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther);
        asNobody = true;
        QVERIFY(QFile::setPermissions(logDirIn(dataHome.path()),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
    }

    const ChildRun run = runScenario(QStringLiteral("plain"), dataHome.path(), asNobody);
    // A log file that cannot be opened must not end the program.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.logFiles.isEmpty());
    QVERIFY2(run.err.contains("Failed to open the log file:"), run.err.constData());
    // Without the handler the messages keep Qt's default format.
    QVERIFY(run.err.contains("load trans fail"));
    QVERIFY(!run.out.contains("DBG default:"));
    QVERIFY(!run.err.contains("DBG default:"));
}

int main(int argc, char *argv[])
{
    // The count is tested first, so argv[2] exists when it is read. The application object is
    // created before either role starts: runScenario() needs it for applicationFilePath().
    if (argc == 3 && isHelperCall(argc, argv)) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
