// "kdpack make" and Authenticode: the bundle laid out so a signer appends its
// certificate table right after the trailer, a stub's own signature removed,
// the made installer signed through the real osslsigncode with a certificate
// made by openssl, and every signing failure leaving no output.

#include "kdappendedbundle.h"
#include "kdpeimage.h"

#include "kdtestconfigs.h"
#include "kdtestfiles.h"
#include "kdtestprocesses.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace KdTest;

namespace {

// Runs kdpack as a child process and judges it by its exit code, its messages and the bytes of the
// file it writes. Qt Test calls initTestCase first; it fills one temporary directory with inputs
// that the later tests look up by fixed names. makeArgs gives the tests a common command line, to
// which the signing tests append their options. The results are then taken apart with
// bundleEndingAt, which reads the trailer, and tableOf, which reads the certificate table. When
// the Windows stub, osslsigncode or openssl is absent, the two signing tests skip, while the
// alignment test still runs on filler bytes.
const QString kKdpack = QStringLiteral(KDPACK_PATH);
// A small Windows program built by the cross compiler; empty without one.
const QString kPeStub = QStringLiteral(KD_PE_STUB);

struct Bundle
{
    bool found = false;
    // Offset and length are copied from the trailer as they stand, the offset counting from the
    // start of the file. They are filled in even when they don't fit the trailer's position.
    quint64 offset = 0;
    quint64 length = 0;
    // Stays false too when the resource doesn't end exactly at the trailer, so this one flag
    // covers both the layout and the checksum.
    bool crcMatches = false;
};

// The trailer that ends at `end` in `bytes`, read back by hand, with the
// resource's checksum recomputed.
Bundle bundleEndingAt(const QByteArray &bytes, qint64 end)
{
    // The defaults are the answer for input too short to hold a trailer, an end beyond the data,
    // or a missing magic: found stays false and the numbers stay zero.
    Bundle bundle;
    if (end < KdAppendedBundle::TrailerSize || end > bytes.size())
        return bundle;
    const QByteArray trailer = bytes.mid(int(end) - KdAppendedBundle::TrailerSize, KdAppendedBundle::TrailerSize);
    if (!trailer.startsWith(KdAppendedBundle::magic()))
        return bundle;
    const auto *raw = reinterpret_cast<const uchar *>(trailer.constData());
    bundle.found = true;
    // Integers in the trailer are little-endian: the 64-bit offset at byte 8, the 64-bit length at
    // byte 16 and the 32-bit checksum at byte 24.
    bundle.offset = qFromLittleEndian<quint64>(raw + 8);
    bundle.length = qFromLittleEndian<quint64>(raw + 16);
    // The resource has to stop where the trailer begins. With offset 4100 and length 1000, the
    // trailer must start at byte 5100, so end must be 5100 plus TrailerSize; otherwise no checksum
    // is computed.
    if (bundle.offset + bundle.length + KdAppendedBundle::TrailerSize == quint64(end)) {
        // The inner call with Z_NULL yields zlib's starting value, and the outer one runs it over
        // the resource alone, without padding or trailer.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0),
                                reinterpret_cast<const Bytef *>(bytes.constData()) + bundle.offset, uInt(bundle.length));
        bundle.crcMatches = quint32(crc) == qFromLittleEndian<quint32>(raw + 24);
    }
    return bundle;
}

// Wraps the bytes in a read-only buffer, since the parser reads from a device. The parser's result
// goes to signedFile and its message to error; callers need both to tell an unsigned file from one
// that couldn't be parsed.
KdPeImage::CertificateTable tableOf(const QByteArray &bytes, bool *signedFile, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    KdPeImage::CertificateTable table;
    *signedFile = KdPeImage::certificateTable(&buffer, &table, error);
    return table;
}

// The child gets this process's environment unless a caller passes another, as the row without
// osslsigncode does to change PATH.
ProcessRun run(const QStringList &command, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return runProcess(command, environment, 120000);
}

// Joins both streams for failure messages, standard output first, so a tool's complaint shows up
// whichever stream it used.
QString said(const ProcessRun &run)
{
    return QString::fromLocal8Bit(run.out + run.err);
}

} // namespace

class TestKdpackSigning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trailerEndsOnEightBytes_data();
    void trailerEndsOnEightBytes();
    void madeInstallerIsSigned_data();
    void madeInstallerIsSigned();
    void signingFailureLeavesNoOutput_data();
    void signingFailureLeavesNoOutput();

private:
    // Builds a path inside the shared directory without creating or checking anything, so it also
    // serves for files that are meant to be missing.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QStringList makeArgs(const QString &stub, const QString &output) const;
    bool makeCertificate(const QString &name, const QByteArray &password);
    QString signingToolsMissing() const;

    // Shared by all tests of the run and deleted with its contents when the test object goes away.
    // Output names must therefore differ between rows.
    QTemporaryDir m_dir;
    // Both tool paths are empty when the program isn't on PATH; signingToolsMissing relies on
    // that.
    QString m_osslsigncode;
    QString m_openssl;
};

// A failed check here keeps the other tests from running. Missing signing tools are no failure:
// the function returns early, without certificates or a signed stub, and the alignment test can go
// on.
void TestKdpackSigning::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeBytes(path(QStringLiteral("app/Windows/KdCfgApp.exe")), "main program"));
    QVERIFY(writeBytes(path(QStringLiteral("app/Windows/KdCfgLauncher.exe")), "launcher"));
    // The maker's own uninstaller: kdpack keeps it.
    QVERIFY(writeBytes(path(QStringLiteral("app/uninstall.exe")), "uninstaller"));
    QVERIFY(writeBytes(path(QStringLiteral("installConfig.xml")), configXml(ConfigRules::usableSettings())));
    QVERIFY(writeBytes(path(QStringLiteral("licence.txt")), QStringLiteral("许可协议\r\n").toUtf8()));
    // The lookups have to come before the call to signingToolsMissing, which reads these two
    // members.
    m_osslsigncode = QStandardPaths::findExecutable(QStringLiteral("osslsigncode"));
    m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!signingToolsMissing().isEmpty())
        return;
    // The maker's certificate, its PKCS#12 file protected by a password file
    // (with the newline an editor leaves); another one that signed the stub.
    QVERIFY(makeCertificate(QStringLiteral("maker"), "maker secret\n"));
    QVERIFY(makeCertificate(QStringLiteral("vendor"), "vendor secret"));
    // The signed copy goes to a new file, so kPeStub stays unsigned for the rows that need it that
    // way.
    const ProcessRun signStub = run({m_osslsigncode, QStringLiteral("sign"), QStringLiteral("-pkcs12"),
                                     path(QStringLiteral("vendor.p12")), QStringLiteral("-readpass"),
                                     path(QStringLiteral("vendor.pass")), QStringLiteral("-h"), QStringLiteral("sha256"),
                                     QStringLiteral("-in"), kPeStub, QStringLiteral("-out"),
                                     path(QStringLiteral("signed-stub.exe"))});
    QVERIFY2(signStub.exitCode == 0, qPrintable(said(signStub)));
}

// Returns the reason to skip, or an empty string when the stub and both tools are there.
QString TestKdpackSigning::signingToolsMissing() const
{
    if (kPeStub.isEmpty())
        return QStringLiteral("no x86_64-w64-mingw32-gcc to build a Windows program with");
    if (m_osslsigncode.isEmpty() || m_openssl.isEmpty())
        return QStringLiteral("osslsigncode or openssl is not installed (scripts/deps.sh windows)");
    return QString();
}

// Leaves four files named after the certificate: .pass, .key, .pem and .p12. The certificate is
// self-signed, so its .pem can later serve as the CA file when a signature is verified.
bool TestKdpackSigning::makeCertificate(const QString &name, const QByteArray &password)
{
    const QString key = path(name + QStringLiteral(".key")), cert = path(name + QStringLiteral(".pem"));
    const QString pass = path(name + QStringLiteral(".pass"));
    if (!writeBytes(pass, password))
        return false;
    // -nodes leaves the key file unencrypted, so the pkcs12 step can read it without asking for a
    // password.
    const ProcessRun req = run({m_openssl, QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                                QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=Kdpack Test %1").arg(name)});
    // With the file: prefix openssl takes the first line of the file as the password, so the
    // maker's trailing newline doesn't become part of it.
    const ProcessRun p12 = run({m_openssl, QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                                key, QStringLiteral("-in"), cert, QStringLiteral("-out"),
                                path(name + QStringLiteral(".p12")), QStringLiteral("-passout"),
                                QStringLiteral("file:") + pass});
    // The export runs even if the first command failed; the warning carries the output of both, so
    // the first cause is still visible.
    if (req.exitCode != 0 || p12.exitCode != 0)
        qWarning("%s", qPrintable(said(req) + said(p12)));
    return req.exitCode == 0 && p12.exitCode == 0;
}

// The first element is the program itself. Signing options can be added behind the output name, as
// both signing tests do.
QStringList TestKdpackSigning::makeArgs(const QString &stub, const QString &output) const
{
    return {kKdpack,
            QStringLiteral("make"),
            QStringLiteral("--stub"),
            stub,
            QStringLiteral("--payload"),
            path(QStringLiteral("app")),
            QStringLiteral("--config"),
            path(QStringLiteral("installConfig.xml")),
            QStringLiteral("--license"),
            path(QStringLiteral("licence.txt")),
            QStringLiteral("-o"),
            output};
}

void TestKdpackSigning::trailerEndsOnEightBytes_data()
{
    QTest::addColumn<int>("stubSize");
    // Eight lengths in a row, 4096 to 4103, give each remainder modulo 8 once, so whatever the
    // resource's length, both no padding and seven bytes of it occur.
    for (int size = 4096; size < 4104; ++size)
        QTest::addRow("stub of %d bytes", size) << size;
}

void TestKdpackSigning::trailerEndsOnEightBytes()
{
    // Whatever the stub's length, the padding goes before the resource and
    // the trailer's bookkeeping covers it exactly.
    QFETCH(int, stubSize);
    const QString stub = path(QStringLiteral("stub-%1").arg(stubSize));
    // Plain filler instead of a Windows program: without signing options kdpack is expected to
    // accept such a stub.
    const QByteArray stubBytes(stubSize, 'S');
    QVERIFY(writeBytes(stub, stubBytes));
    const QString output = path(QStringLiteral("aligned-%1").arg(stubSize));
    const ProcessRun made = run(makeArgs(stub, output));
    QVERIFY2(made.exitCode == 0, qPrintable(said(made)));
    // Nothing said but which uninstaller the installation offers.
    QCOMPARE(made.out, QByteArray("kdpack: uninstaller: the payload's own uninstall.exe\n"));

    const QByteArray bytes = readBytes(output);
    // Certificate tables in a PE file start on an eight-byte boundary. A file that already ends on
    // one needs no filler between the trailer and the table.
    QCOMPARE(bytes.size() % 8, 0);
    const Bundle bundle = bundleEndingAt(bytes, bytes.size());
    QVERIFY(bundle.found);
    QVERIFY(bundle.crcMatches);
    // At most seven bytes of padding are allowed: for a stub of 4097 bytes the resource may start
    // anywhere from 4097 to 4104.
    QVERIFY(bundle.offset >= quint64(stubSize) && bundle.offset < quint64(stubSize) + 8);
    QCOMPARE(bytes.left(stubSize), stubBytes);
    // The gap must hold zeros only. When no padding was needed, both sides are empty and compare
    // equal.
    QCOMPARE(bytes.mid(stubSize, int(bundle.offset) - stubSize), QByteArray(int(bundle.offset) - stubSize, '\0'));
    // A binary Qt resource begins with these four letters, so the offset has to point at the
    // resource itself and not into the padding.
    QVERIFY(bytes.mid(int(bundle.offset)).startsWith("qres"));
}

void TestKdpackSigning::madeInstallerIsSigned_data()
{
    QTest::addColumn<bool>("stubSigned");
    QTest::addColumn<bool>("signedByKdpack"); // false: signed afterwards, as with signtool
    QTest::newRow("unsigned stub, kdpack signs") << false << true;
    QTest::newRow("signed stub, kdpack signs") << true << true;
    QTest::newRow("signed stub, the maker signs later") << true << false;
}

void TestKdpackSigning::madeInstallerIsSigned()
{
    QFETCH(bool, stubSigned);
    QFETCH(bool, signedByKdpack);
    if (!signingToolsMissing().isEmpty())
        QSKIP(qPrintable(signingToolsMissing()));
    const QString stub = stubSigned ? path(QStringLiteral("signed-stub.exe")) : kPeStub;
    // The row's name keeps the outputs apart in the shared directory: "signed stub, kdpack signs"
    // becomes "Setup-signed_stub,_kdpack_signs.exe".
    const QString output = path(QStringLiteral("Setup-%1.exe").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QStringList args = makeArgs(stub, output);
    if (signedByKdpack)
        args << QStringLiteral("--sign-pkcs12") << path(QStringLiteral("maker.p12")) << QStringLiteral("--sign-password-file")
             << path(QStringLiteral("maker.pass"));
    const ProcessRun made = run(args);
    QVERIFY2(made.exitCode == 0, qPrintable(said(made)));
    const QString out = QString::fromLocal8Bit(made.out);
    QCOMPARE(out.contains(QStringLiteral("signature was removed")), stubSigned);
    // The advice to sign is expected only where a signature was taken away and none put in its
    // place, which is the third row.
    QCOMPARE(out.contains(QStringLiteral("sign the made installer")), stubSigned && !signedByKdpack);
    QCOMPARE(out.contains(QStringLiteral("signed with")), signedByKdpack);

    if (!signedByKdpack) {
        // Unsigned as made: no table, nothing left of the stub's.
        bool signedFile = true;
        QString error;
        // signedFile starts out true, so the check below passes only if the parser really reports
        // no table.
        tableOf(readBytes(output), &signedFile, &error);
        QVERIFY(!signedFile);
        // An empty error shows that the file was parsed and has no table, rather than that parsing
        // failed.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString later = output + QStringLiteral(".signed");
        const ProcessRun sign = run({m_osslsigncode, QStringLiteral("sign"), QStringLiteral("-pkcs12"),
                                     path(QStringLiteral("maker.p12")), QStringLiteral("-readpass"),
                                     path(QStringLiteral("maker.pass")), QStringLiteral("-h"), QStringLiteral("sha256"),
                                     QStringLiteral("-in"), output, QStringLiteral("-out"), later});
        QVERIFY2(sign.exitCode == 0, qPrintable(said(sign)));
        // The old file has to go first because QFile::rename doesn't overwrite. Afterwards the
        // signed file bears the name the checks below use for all rows.
        QVERIFY(QFile::remove(output) && QFile::rename(later, output));
    }

    // Only the maker's signature, valid over everything before the table.
    const ProcessRun verify = run({m_osslsigncode, QStringLiteral("verify"), QStringLiteral("-CAfile"),
                                   path(QStringLiteral("maker.pem")), QStringLiteral("-in"), output});
    QVERIFY2(verify.exitCode == 0, qPrintable(said(verify)));
    if (stubSigned) {
        // With the vendor's certificate as the CA file, verification must fail; a success would
        // mean that the stub's old signature still counts.
        const ProcessRun vendor = run({m_osslsigncode, QStringLiteral("verify"), QStringLiteral("-CAfile"),
                                       path(QStringLiteral("vendor.pem")), QStringLiteral("-in"), output});
        QVERIFY2(vendor.exitCode != 0, qPrintable(said(vendor)));
    }

    // The signer needed no padding: the trailer ends where the table starts.
    const QByteArray bytes = readBytes(output);
    bool signedFile = false;
    QString error;
    const KdPeImage::CertificateTable table = tableOf(bytes, &signedFile, &error);
    QVERIFY2(signedFile, qPrintable(error));
    // The table must run to the last byte, so nothing follows the signature.
    QCOMPARE(table.offset + table.size, quint64(bytes.size()));
    // The table's start is passed as the trailer's end. Even one byte of filler between them would
    // shift the slice, and the magic would not be found.
    const Bundle bundle = bundleEndingAt(bytes, qint64(table.offset));
    QVERIFY(bundle.found);
    QVERIFY(bundle.crcMatches);

    // Before the bundle: the stub's program without its signature (the
    // security entry was zeroed; the signer rewrote it and the checksum).
    const QByteArray stubBytes = readBytes(stub);
    bool stubHasTable = false;
    const KdPeImage::CertificateTable stubTable = tableOf(stubBytes, &stubHasTable, &error);
    QCOMPARE(stubHasTable, stubSigned);
    // A signed stub counts only up to its certificate table, which is the part kdpack cuts off; an
    // unsigned one counts whole.
    const int programSize = stubSigned ? int(stubTable.offset) : stubBytes.size();
    QVERIFY(bundle.offset >= quint64(programSize) && bundle.offset < quint64(programSize) + 8);
    QByteArray expected = stubBytes.left(programSize);
    QByteArray actual = bytes.left(programSize);
    // A 64-bit program (PE32+): the optional header's CheckSum lies 64 bytes
    // into it, the security entry 112 + 4 * 8.
    const int checksum = int(table.entryOffset) - (112 + 4 * 8) + 64;
    // Both images are masked at the same places, taken from the output's table, because the stub's
    // headers keep their position. Each replacement is as long as what it replaces, so later
    // offsets stay right.
    for (QByteArray *image : {&expected, &actual}) {
        image->replace(int(table.entryOffset), 8, QByteArray(8, '\0'));
        // With an entryOffset of 296, the optional header starts at 296 - 144 = 152 and the
        // checksum lies at 152 + 64 = 216.
        image->replace(checksum, 4, QByteArray(4, '\0'));
    }
    QVERIFY(expected == actual);
}

void TestKdpackSigning::signingFailureLeavesNoOutput_data()
{
    QTest::addColumn<QStringList>("extra");      // {stub}: replaces the PE stub; else arguments
    QTest::addColumn<bool>("withoutSigner");     // osslsigncode not on PATH
    QTest::addColumn<QStringList>("named");      // what the one error line names
    // A leading @ marks a file in the shared directory; the test body replaces it with the full
    // path and passes other arguments unchanged.
    const QString p12 = QStringLiteral("@maker.p12"), pass = QStringLiteral("@maker.pass");
    QTest::newRow("wrong password") << QStringList{QStringLiteral("--sign-pkcs12"), p12, QStringLiteral("--sign-password-file"), QStringLiteral("@wrong.pass")}
                                    << false << QStringList{QStringLiteral("osslsigncode"), QStringLiteral("password")};
    QTest::newRow("not a PKCS#12 file") << QStringList{QStringLiteral("--sign-pkcs12"), QStringLiteral("@licence.txt")}
                                        << false << QStringList{QStringLiteral("signing failed: osslsigncode:")};
    // The address is on the local machine, so the row needs no outside network; it counts on
    // nothing listening at that port.
    QTest::newRow("time-stamp server unreachable")
        << QStringList{QStringLiteral("--sign-pkcs12"), p12, QStringLiteral("--sign-password-file"), pass,
                       QStringLiteral("--timestamp-url"), QStringLiteral("http://127.0.0.1:9/")}
        << false << QStringList{QStringLiteral("osslsigncode"), QStringLiteral("127.0.0.1:9")};
    QTest::newRow("osslsigncode missing") << QStringList{QStringLiteral("--sign-pkcs12"), p12} << true
                                          << QStringList{QStringLiteral("osslsigncode is not installed")};
    // No step creates gone.p12. The error has to name both the option and the file.
    QTest::newRow("certificate file missing") << QStringList{QStringLiteral("--sign-pkcs12"), QStringLiteral("@gone.p12")}
                                              << false << QStringList{QStringLiteral("--sign-pkcs12"), QStringLiteral("gone.p12")};
    QTest::newRow("not a Windows stub") << QStringList{QStringLiteral("{stub}"), QStringLiteral("--sign-pkcs12"), p12}
                                        << false << QStringList{QStringLiteral("no Windows program")};
    QTest::newRow("password without certificate") << QStringList{QStringLiteral("--sign-password-file"), pass}
                                                   << false << QStringList{QStringLiteral("need --sign-pkcs12")};
    QTest::newRow("time-stamp URL not http")
        << QStringList{QStringLiteral("--sign-pkcs12"), p12, QStringLiteral("--timestamp-url"), QStringLiteral("file:///tmp/ts")}
        << false << QStringList{QStringLiteral("--timestamp-url")};
}

// Each row must end with exit code 1, a single line on standard error and an empty output
// directory. The missing-tools check covers all rows, including those that fail before any
// signing.
void TestKdpackSigning::signingFailureLeavesNoOutput()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, withoutSigner);
    QFETCH(QStringList, named);
    if (!signingToolsMissing().isEmpty())
        QSKIP(qPrintable(signingToolsMissing()));
    QVERIFY(writeBytes(path(QStringLiteral("wrong.pass")), "not the password\n"));

    // A fresh directory for each row holds nothing but what kdpack leaves there, so the final
    // listing can demand that it be empty.
    QTemporaryDir outDir;
    QVERIFY(outDir.isValid());
    const QString output = outDir.filePath(QStringLiteral("Setup.exe"));
    // A stub that is a Linux program: this test itself.
    const bool linuxStub = extra.removeAll(QStringLiteral("{stub}")) > 0;
    // removeAll has already taken the {stub} marker out of extra, so it selects the stub here and
    // never reaches kdpack as an argument.
    QStringList args = makeArgs(linuxStub ? QCoreApplication::applicationFilePath() : kPeStub, output);
    for (const QString &arg : qAsConst(extra))
        args << (arg.startsWith(QLatin1Char('@')) ? path(arg.mid(1)) : arg);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH now names only the still empty output directory, so a search for osslsigncode finds
    // nothing. This changes the child's environment, not that of the test.
    if (withoutSigner)
        environment.insert(QStringLiteral("PATH"), outDir.path());

    const ProcessRun made = run(args, environment);
    QCOMPARE(made.exitCode, 1);
    // Skipping empty parts drops the piece after the final newline; otherwise a single line would
    // count as two.
    const QStringList lines = QString::fromLocal8Bit(made.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1 && lines.first().startsWith(QStringLiteral("kdpack: ")), made.err.constData());
    // All the listed parts must occur in that one line, in any order and regardless of case.
    for (const QString &part : qAsConst(named))
        QVERIFY2(lines.first().contains(part, Qt::CaseInsensitive), qPrintable(lines.first()));
    // Neither the installer nor anything written on the way to it.
    QCOMPARE(QDir(outDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Creates a QCoreApplication without needing a display; applicationFilePath, used for the Linux
// stub, depends on that object.
QTEST_GUILESS_MAIN(TestKdpackSigning)
#include "tst_kdpacksigning.moc"
