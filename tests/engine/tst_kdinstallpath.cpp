#include "kdinstallpath.h"

#include <QtTest>

class TestKdInstallPath : public QObject
{
    Q_OBJECT

private slots:
    void derive_data();
    void derive();
    void defaultSuffix_data();
    void defaultSuffix();
};

void TestKdInstallPath::derive_data()
{
    QTest::addColumn<QString>("sep");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("installPath");
    QTest::addColumn<QString>("realPath");
    QTest::addColumn<QString>("tmpPath");
    QTest::addColumn<bool>("endsWithSuffix");

    const QString bs = QStringLiteral("\\");
    const QString sl = QStringLiteral("/");

    // Windows separator.
    QTest::newRow("\\ normal, slashes")
            << bs << false << "D:/Programs" << "D:\\Programs"
            << "D:\\Programs\\Vendor\\App\\V2.0.1" << QString() << false;
    QTest::newRow("\\ normal, trailing backslash")
            << bs << false << "D:\\Programs\\" << "D:\\Programs\\"
            << "D:\\Programs\\Vendor\\App\\V2.0.1" << QString() << false;
    QTest::newRow("\\ update, trailing backslash")
            << bs << true << "C:\\Programs\\Vendor\\App\\V2.0.0\\" << "C:\\Programs\\Vendor\\App\\V2.0.0\\"
            << "C:\\Programs\\Vendor\\App\\V2.0.1" << "C:\\Programs\\Vendor\\App" << true;
    QTest::newRow("\\ update, no trailing backslash")
            << bs << true << "C:\\Programs\\Vendor\\App\\V2.0.0" << "C:\\Programs\\Vendor\\App\\V2.0.0"
            << "C:\\Programs\\Vendor\\App\\V2.0.1" << "C:\\Programs\\Vendor\\App" << true;
    QTest::newRow("\\ update, slashes")
            << bs << true << "C:/Programs/Vendor/App/V2.0.0" << "C:\\Programs\\Vendor\\App\\V2.0.0"
            << "C:\\Programs\\Vendor\\App\\V2.0.1" << "C:\\Programs\\Vendor\\App" << true;
    QTest::newRow("\\ update, not below installDir")
            << bs << true << "D:\\Tools\\Old" << "D:\\Tools\\Old"
            << "D:\\Vendor\\App\\V2.0.1" << "D:\\Tools" << false;
    QTest::newRow("\\ update, suffix compared case-sensitively")
            << bs << true << "C:\\Programs\\vendor\\app\\V2.0.0" << "C:\\Programs\\vendor\\app\\V2.0.0"
            << "C:\\Programs\\vendor\\Vendor\\App\\V2.0.1" << "C:\\Programs\\vendor\\app" << false;
    QTest::newRow("\\ update, directly below the drive: relative")
            << bs << true << "C:\\Old\\" << "C:\\Old\\" << "Vendor\\App\\V2.0.1" << "C:" << false;
    QTest::newRow("\\ update, no separator at all: relative")
            << bs << true << "Old" << "Old" << "Vendor\\App\\V2.0.1" << "Old" << false;

    // The same cases with the Linux separator; a backslash is a name character.
    QTest::newRow("/ normal")
            << sl << false << "/srv/Programs" << "/srv/Programs"
            << "/srv/Programs/Vendor/App/V2.0.1" << QString() << false;
    QTest::newRow("/ normal, trailing slash")
            << sl << false << "/srv/Programs/" << "/srv/Programs/"
            << "/srv/Programs/Vendor/App/V2.0.1" << QString() << false;
    QTest::newRow("/ normal, backslash kept")
            << sl << false << "/srv/Pro\\grams\\" << "/srv/Pro\\grams\\"
            << "/srv/Pro\\grams\\/Vendor/App/V2.0.1" << QString() << false;
    QTest::newRow("/ update, trailing slash")
            << sl << true << "/opt/Programs/Vendor/App/V2.0.0/" << "/opt/Programs/Vendor/App/V2.0.0/"
            << "/opt/Programs/Vendor/App/V2.0.1" << "/opt/Programs/Vendor/App" << true;
    QTest::newRow("/ update, no trailing slash")
            << sl << true << "/opt/Programs/Vendor/App/V2.0.0" << "/opt/Programs/Vendor/App/V2.0.0"
            << "/opt/Programs/Vendor/App/V2.0.1" << "/opt/Programs/Vendor/App" << true;
    QTest::newRow("/ update, not below installDir")
            << sl << true << "/srv/Tools/Old" << "/srv/Tools/Old"
            << "/srv/Vendor/App/V2.0.1" << "/srv/Tools" << false;
    // Nothing is left to build on: the result is relative, and the
    // controller refuses to unpack into it.
    QTest::newRow("/ update, directly below the root: relative")
            << sl << true << "/Old" << "/Old" << "Vendor/App/V2.0.1" << QString() << false;
    QTest::newRow("/ update, no separator at all: relative")
            << sl << true << "Old" << "Old" << "Vendor/App/V2.0.1" << "Old" << false;
}

void TestKdInstallPath::derive()
{
    QFETCH(QString, sep);
    QFETCH(bool, update);
    QFETCH(QString, path);
    QFETCH(QString, installPath);
    QFETCH(QString, realPath);
    QFETCH(QString, tmpPath);
    QFETCH(bool, endsWithSuffix);

    const KdInstallPath::Derivation derived = KdInstallPath::derive(
                path, update, QStringLiteral("Vendor/App"), QStringLiteral("V2.0.1"), sep.at(0));
    QCOMPARE(derived.installPath, installPath);
    QCOMPARE(derived.realPath, realPath);
    if (update) {
        QCOMPARE(derived.tmpPath, tmpPath);
        QCOMPARE(derived.endsWithSuffix, endsWithSuffix);
        QCOMPARE(derived.suffix, sep == QLatin1String("/") ? QStringLiteral("Vendor/App")
                                                           : QStringLiteral("Vendor\\App"));
    }
}

void TestKdInstallPath::defaultSuffix_data()
{
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("\\") << "\\" << "Vendor/App" << "Vendor\\App\\V2.0.1";
    QTest::newRow("\\ mixed") << "\\" << "Vendor\\App/" << "Vendor\\App\\\\V2.0.1";
    QTest::newRow("/") << "/" << "Vendor/App" << "Vendor/App/V2.0.1";
    QTest::newRow("/ backslash is a name character") << "/" << "Vendor\\App" << "Vendor\\App/V2.0.1";
}

void TestKdInstallPath::defaultSuffix()
{
    QFETCH(QString, sep);
    QFETCH(QString, installDir);
    QFETCH(QString, suffix);
    QCOMPARE(KdInstallPath::defaultSuffix(installDir, QStringLiteral("V2.0.1"), sep.at(0)), suffix);
}

QTEST_GUILESS_MAIN(TestKdInstallPath)
#include "tst_kdinstallpath.moc"
