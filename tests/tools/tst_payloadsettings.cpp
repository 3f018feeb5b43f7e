// The configure-time checks of the three installer inputs (payload,
// configuration, licence), run the way the configure step runs them: in
// CMake, here through "cmake -P". What the configuration says is checked
// at build time by kdconfigcheck (tst_configcheck).

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

using namespace KdTest;

namespace {

// Used twice: as the accepted "config" row, and in unreadableLicenceStops as a probe of whether
// nobody can read the source tree.
const QString ShippedConfig = QStringLiteral(KD_TEST_SOURCE_DIR "/resources/config/installConfig.xml");

// The exit code and everything said, whitespace simplified (CMake wraps long messages).
QPair<int, QString> runCheck(const QString &mode, const QString &input, bool asNobody = false)
{
    // The -D definitions have to come before -P: CMake gives a script just the variables defined
    // ahead of it on the command line.
    const QStringList command{QStringLiteral(KD_CMAKE_COMMAND),
                              QStringLiteral("-DKD_PAYLOAD_CMAKE=" KD_TEST_SOURCE_DIR "/cmake/KdPayload.cmake"),
                              QStringLiteral("-DMODE=") + mode, QStringLiteral("-DINPUT=") + input, QStringLiteral("-P"),
                              QStringLiteral(KD_TEST_SOURCE_DIR "/tests/tools/check_payload_settings.cmake")};
    // The bool parameter hides the helper of the same name, hence the KdTest:: qualification in
    // spite of the using directive.
    const ProcessRun run = runProcess(asNobody ? KdTest::asNobody(command) : command);
    // Both streams are joined, so a caller can look for "kind=zip" or an error text without
    // knowing which stream carries it.
    return {run.exitCode, QString::fromUtf8(run.out + run.err).simplified()};
}

} // namespace

class TestPayloadSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputChecked_data();
    void inputChecked();
    void unreadableLicenceStops();

private:
    // The inputs shared by the rows of inputChecked: filled once in initTestCase, deleted with the
    // test object.
    QTemporaryDir m_dir;
};

void TestPayloadSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    // "folder" serves two rows: refused as a configuration, accepted as a payload.
    QVERIFY(QDir(d).mkpath(QStringLiteral("folder/app")));
    QVERIFY(writeBytes(d + QStringLiteral("/folder/app/a.txt"), "a"));
    QVERIFY(writeBytes(d + QStringLiteral("/empty.txt"), QByteArray()));
    QVERIFY(writeBytes(d + QStringLiteral("/notes.txt"), "notes"));
    // Two bytes are no complete archive, so the zip rows pass on less than a valid zip.
    QVERIFY(writeBytes(d + QStringLiteral("/app.zip"), "PK"));
    // Where file names ignore case this rewrites app.zip with the same bytes, and both zip rows
    // still hold.
    QVERIFY(writeBytes(d + QStringLiteral("/APP.ZIP"), "PK"));
}

void TestPayloadSettings::inputChecked_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("input");     // relative to the fixture folder unless absolute
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");   // "@" stands for the input's absolute path

    QTest::newRow("shipped config") << "config" << ShippedConfig << true << QString();
    QTest::newRow("config missing") << "config" << "nothing.xml" << false
                                    << "INSTALLER_CONFIG: @: file does not exist";
    QTest::newRow("config is a folder") << "config" << "folder" << false
                                        << "INSTALLER_CONFIG: @: is a directory, not a file";
    QTest::newRow("config empty") << "config" << "empty.txt" << false << "INSTALLER_CONFIG: @: file is empty";
    QTest::newRow("licence") << "licence" << "notes.txt" << true << QString();
    QTest::newRow("licence missing") << "licence" << "lisence.txt" << false
                                     << "INSTALLER_LICENSE: @: file does not exist";
    QTest::newRow("licence empty") << "licence" << "empty.txt" << false << "INSTALLER_LICENSE: @: file is empty";
    // The input stays empty all the way to -DINPUT=, which is how an unset payload is expressed.
    QTest::newRow("payload unset") << "payload" << "" << true << "kind=demo";
    QTest::newRow("payload folder") << "payload" << "folder" << true << "kind=directory";
    QTest::newRow("payload zip") << "payload" << "app.zip" << true << "kind=zip";
    QTest::newRow("payload zip, upper case") << "payload" << "APP.ZIP" << true << "kind=zip";
    // The suffix of a missing payload picks the wording: "gone" gives "does not exist", "gone.zip"
    // gives "file does not exist". As the path and colon come directly before it, neither expected
    // text matches the other's output.
    QTest::newRow("payload missing") << "payload" << "gone" << false << "INSTALLER_PAYLOAD: @: does not exist";
    QTest::newRow("payload zip missing") << "payload" << "gone.zip" << false
                                         << "INSTALLER_PAYLOAD: @: file does not exist";
    QTest::newRow("payload of another kind") << "payload" << "notes.txt" << false
                                             << "INSTALLER_PAYLOAD: @: neither a directory nor a .zip file";
}

void TestPayloadSettings::inputChecked()
{
    QFETCH(QString, mode);
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    // An empty input must not go through filePath(), which would turn it into the fixture folder
    // itself and make "payload unset" a directory payload.
    const QString path = input.isEmpty() || QDir::isAbsolutePath(input) ? input : m_dir.filePath(input);
    const auto outcome = runCheck(mode, path);
    // Any non-zero code counts as a refusal here; each refused row also has a message, so a run
    // that fails for another reason is still caught below.
    QVERIFY2(accepted ? outcome.first == 0 : outcome.first != 0, qPrintable(outcome.second));
    if (!message.isEmpty()) {
        const QString expected = QString(message).replace(QLatin1Char('@'), path);
        QVERIFY2(outcome.second.contains(expected), qPrintable(outcome.second));
    }
}

// Root reads everything, so the unreadable case runs the check as nobody.
void TestPayloadSettings::unreadableLicenceStops()
{
    if (!canRunAsNobody())
        QSKIP("needs root and setpriv to drop privileges");
    // Without this probe, a script that nobody cannot read would fail the run below for a reason
    // unrelated to the licence.
    if (runCheck(QStringLiteral("config"), ShippedConfig, true).first != 0)
        QSKIP("nobody cannot read this source tree");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QTemporaryDir creates its folder for the owner alone. Others need to enter it, or the
    // licence could not even be found and the message would differ.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    const QString licence = dir.filePath(QStringLiteral("lisence.txt"));
    QVERIFY(writeBytes(licence, "secret"));
    // With the folder open and the file limited to its owner, reading is the one step that fails.
    QVERIFY(QFile::setPermissions(licence, QFile::ReadOwner | QFile::WriteOwner));

    const auto outcome = runCheck(QStringLiteral("licence"), licence, true);
    QVERIFY2(outcome.first > 0, qPrintable(outcome.second));
    QVERIFY2(outcome.second.contains(QStringLiteral("INSTALLER_LICENSE: ") + licence + QStringLiteral(": file cannot be read")),
             qPrintable(outcome.second));
}

QTEST_GUILESS_MAIN(TestPayloadSettings)
#include "tst_payloadsettings.moc"
