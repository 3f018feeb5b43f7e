// Starting the installed application: as the person at the desktop, never
// with the installer's full rights, and without anything the installer holds.

#include "kdlaunch.h"
#include "kdtestfiles.h"
#include "kdtestprivileges.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What the started shell saw, one "key=value" a line, written when it is
// done (renamed into place, so a half-written report is never read).
QMap<QString, QString> waitForReport(const QString &path, int timeoutMs = 10000)
{
    // Polls every 20 ms until the file appears or the time is up. The path is read after a timeout
    // too, so a missing report is not told apart here; the caller checks for an empty map.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    QMap<QString, QString> report;
    for (const QByteArray &line : KdTest::readBytes(path).split('\n')) {
        const int eq = line.indexOf('=');
        // Splits at the first '=', so a value may contain further ones. The empty piece after the
        // last newline and a line without a key give eq of -1 or 0 and are left out.
        if (eq > 0)
            report.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return report;
}

// The report path arrives as $1, because the argument before it becomes $0. $$ stays the pid of
// the started shell even inside the pipeline, so ls lists that shell's descriptors and not its
// own; tr joins them with spaces to keep the value on one line.
const char kReportScript[] =
    "out=\"$1\"; {"
    " echo uid=$(id -u); echo gid=$(id -g); echo groups=$(id -G); echo pwd=$(pwd); echo home=$HOME;"
    " echo user=$USER; echo sudo=$(env | grep -c '^SUDO_');"
    " echo fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ');"
    " } > \"$out.part\" && mv \"$out.part\" \"$out\"";

// Restores an environment variable at the end of a test function.
class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(const char *name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a bare pointer and used again in the destructor, so the name must outlive the guard;
    // string literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

// No single run covers all rows: the direct start needs a plain user, the others need root, and
// the rows that do not fit are skipped.
class tst_KdLaunch : public QObject
{
    Q_OBJECT

private slots:
    void startsAsTheRightUser_data();
    void startsAsTheRightUser();
    void failuresNameTheCause_data();
    void failuresNameTheCause();
};

void tst_KdLaunch::startsAsTheRightUser_data()
{
    QTest::addColumn<bool>("needsRoot");
    // An empty name means that neither SUDO_UID nor PKEXEC_UID is set for the row.
    QTest::addColumn<QByteArray>("invokingVariable");
    QTest::addColumn<QByteArray>("invokingUid");
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("uid");

    const QString own = QString::number(::getuid());
    QTest::newRow("plain user: direct") << false << QByteArray() << QByteArray() << int(KdLaunch::Route::Direct)
                                        << own;
    // 65534 has to be the account whose group, home and name the test function compares later:
    // group 65534, /nonexistent and nobody.
    QTest::newRow("root through sudo: the invoking user")
        << true << QByteArray("SUDO_UID") << QByteArray("65534") << int(KdLaunch::Route::DesktopUser)
        << QStringLiteral("65534");
    QTest::newRow("root through pkexec: the invoking user")
        << true << QByteArray("PKEXEC_UID") << QByteArray("65534") << int(KdLaunch::Route::DesktopUser)
        << QStringLiteral("65534");
    QTest::newRow("root login: no one to hand over to") << true << QByteArray() << QByteArray()
                                                         << int(KdLaunch::Route::Fallback) << QStringLiteral("0");
    QTest::newRow("root, SUDO_UID=0: stays root") << true << QByteArray("SUDO_UID") << QByteArray("0")
                                                   << int(KdLaunch::Route::Fallback) << QStringLiteral("0");
    // A parser that stops at the first non-digit would read 65534 here and start as that user; the
    // whole text must be a number, or the start falls back to root.
    QTest::newRow("root, SUDO_UID garbage") << true << QByteArray("SUDO_UID") << QByteArray("65534x")
                                            << int(KdLaunch::Route::Fallback) << QStringLiteral("0");
}

void tst_KdLaunch::startsAsTheRightUser()
{
    QFETCH(bool, needsRoot);
    QFETCH(QByteArray, invokingVariable);
    QFETCH(QByteArray, invokingUid);
    QFETCH(int, route);
    QFETCH(QString, uid);
    if (needsRoot != (::geteuid() == 0))
        QSKIP(needsRoot ? "needs root" : "runs as a plain user only");

    // Must be created before the variables are changed. A failing QVERIFY or QCOMPARE returns from
    // the function at once, and the destructors still put the old values back for the next row.
    const EnvironmentGuard sudoUid("SUDO_UID"), pkexecUid("PKEXEC_UID"), sudoUser("SUDO_USER");
    qunsetenv("SUDO_UID");
    qunsetenv("PKEXEC_UID");
    // Gives the started program a SUDO_ variable to lose even in the pkexec row, where SUDO_UID is
    // not set; without it the sudo count of 0 would prove nothing there.
    qputenv("SUDO_USER", "someone");
    if (!invokingVariable.isEmpty())
        qputenv(invokingVariable.constData(), invokingUid);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Anyone may write the report and enter the working folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    // The space in the name shows that the folder is passed on whole and not split into words.
    const QString work = dir.filePath(QStringLiteral("work folder"));
    QVERIFY(QDir().mkpath(work));
    // The hexadecimal digits stand for owner, user, group and other, 7 being read, write and
    // enter. QTemporaryDir makes its folder for the owner alone, so the other user could not get
    // to the report without this.
    QVERIFY(QFile::setPermissions(work, QFileDevice::Permissions(0x7777)));
    const QString report = dir.filePath(QStringLiteral("report"));

    // A descriptor the installer holds without close-on-exec, as a lock may be.
    const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral("held"))).constData(),
                            O_RDWR | O_CREAT, 0600);
    QVERIFY(held >= 0);

    KdLaunch::Start start;
    QString error;
    // The descriptor stays open across this call, so the new process could inherit it, and is
    // closed straight after; its number is still needed for the check below.
    const bool started = KdLaunch::startAsDesktopUser(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(kReportScript), QStringLiteral("sh"), report},
        work, &start, &error);
    ::close(held);
    QVERIFY2(started, qPrintable(error));
    QCOMPARE(int(start.route), route);
    // Compares two truth values: a reason has to be given for the fallback route and must be
    // absent for the others.
    QCOMPARE(start.fallbackReason.isEmpty(), start.route != KdLaunch::Route::Fallback);

    const QMap<QString, QString> seen = waitForReport(report);
    QVERIFY2(!seen.isEmpty(), "the started program wrote no report");
    QCOMPARE(seen.value(QStringLiteral("uid")), uid);
    QCOMPARE(seen.value(QStringLiteral("pwd")), work);
    // Only the standard three and the one ls itself opens: nothing inherited.
    QVERIFY2(!seen.value(QStringLiteral("fds")).split(QLatin1Char(' ')).contains(QString::number(held)),
             qPrintable(seen.value(QStringLiteral("fds"))));
    if (start.route == KdLaunch::Route::DesktopUser) {
        QCOMPARE(seen.value(QStringLiteral("gid")), QStringLiteral("65534"));
        // Root's own group must be gone from the supplementary groups as well. The list is split
        // first so that "0" matches a whole entry and not the end of "1000".
        QVERIFY2(!seen.value(QStringLiteral("groups")).split(QLatin1Char(' ')).contains(QStringLiteral("0")),
                 qPrintable(seen.value(QStringLiteral("groups"))));
        QCOMPARE(seen.value(QStringLiteral("home")), QStringLiteral("/nonexistent"));
        QCOMPARE(seen.value(QStringLiteral("user")), QStringLiteral("nobody"));
        QCOMPARE(seen.value(QStringLiteral("sudo")), QStringLiteral("0"));
    }
}

void tst_KdLaunch::failuresNameTheCause_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDir");
    // Just the start of the message; whatever follows it may differ between systems.
    QTest::addColumn<QString>("expected");

    QTest::newRow("no such program") << QStringLiteral("/nonexistent/app") << QDir::tempPath()
                                     << QStringLiteral("/nonexistent/app: cannot be run");
    // The file exists but has no execute permission, which stops even root from running it.
    QTest::newRow("not a program") << QStringLiteral("/etc/passwd") << QDir::tempPath()
                                   << QStringLiteral("/etc/passwd: cannot be run");
    // The program itself is fine here, so the folder alone can cause the failure, and the message
    // still has to begin with the program.
    QTest::newRow("no such working folder") << QStringLiteral("/bin/true") << QStringLiteral("/nonexistent/dir")
                                            << QStringLiteral("/bin/true: cannot enter the working folder");
}

void tst_KdLaunch::failuresNameTheCause()
{
    QFETCH(QString, program);
    QFETCH(QString, workingDir);
    QFETCH(QString, expected);
    QString error;
    QVERIFY(!KdLaunch::startAsDesktopUser(program, {}, workingDir, nullptr, &error));
    QVERIFY2(error.startsWith(expected), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_KdLaunch)
#include "tst_kdlaunch.moc"
