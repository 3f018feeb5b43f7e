/*
 * Checks how install paths are put together and taken apart, as plain strings with the separator
 * passed in, so Windows and Linux rules both run on either system. A chosen folder becomes a
 * version folder by adding a suffix of install directory and version, and the reverse functions
 * cut that suffix off again to find the base. The folders of a run are derived from the same
 * suffix, so a change to how it is built shows in several tests. Separate rows cover the mark that
 * identifies a work folder. Data rows carry the separator as a string, of which the first
 * character is used.
 */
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
    void workFolder_data();
    void workFolder();
    void baseOf_data();
    void baseOf();
    void baseOfEarlierVersion_data();
    void baseOfEarlierVersion();
    void installFolders_data();
    void installFolders();
};

// In normal mode the suffix is added to the path. In update mode the last component, the old
// version, is cut off first, giving tmpPath. If tmpPath ends with the install directory, only the
// new version is added; otherwise one more component is cut and the full suffix added.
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
    // installPath keeps the trailing separator as entered, while realPath must not get a doubled
    // one.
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
    // Repeated separators name the same folder as one.
    QTest::newRow("\\ update, two trailing backslashes")
            << bs << true << "C:\\Programs\\Vendor\\App\\V2.0.0\\\\" << "C:\\Programs\\Vendor\\App\\V2.0.0\\\\"
            << "C:\\Programs\\Vendor\\App\\V2.0.1" << "C:\\Programs\\Vendor\\App" << true;
    // The two leading backslashes name a network share and must survive in realPath and tmpPath,
    // where the doubled one further in becomes single. installPath keeps both.
    QTest::newRow("\\ update, UNC prefix kept")
            << bs << true << "\\\\srv\\share\\Vendor\\\\App\\V2.0.0" << "\\\\srv\\share\\Vendor\\\\App\\V2.0.0"
            << "\\\\srv\\share\\Vendor\\App\\V2.0.1" << "\\\\srv\\share\\Vendor\\App" << true;
    // Cutting Old gives D:\Tools, which does not end in Vendor\App. Tools is cut as well and the
    // full suffix goes below D:.
    QTest::newRow("\\ update, not below installDir")
            << bs << true << "D:\\Tools\\Old" << "D:\\Tools\\Old"
            << "D:\\Vendor\\App\\V2.0.1" << "D:\\Tools" << false;
    // Windows names the same folder in any letter case.
    QTest::newRow("\\ update, suffix compared ignoring case")
            << bs << true << "C:\\Programs\\vendor\\app\\V2.0.0" << "C:\\Programs\\vendor\\app\\V2.0.0"
            << "C:\\Programs\\vendor\\app\\V2.0.1" << "C:\\Programs\\vendor\\app" << true;
    // Cutting Old leaves C:, which has no separator to cut at, so no parent remains and the suffix
    // stands alone.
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
    // The last character belongs to the folder's name here, so a slash is still added after it.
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
    // /srv/vendor/app does not match Vendor/App, so app is cut and the full suffix is added below
    // /srv/vendor, leaving both spellings in the path.
    QTest::newRow("/ update, suffix compared case-sensitively")
            << sl << true << "/srv/vendor/app/V2.0.0" << "/srv/vendor/app/V2.0.0"
            << "/srv/vendor/Vendor/App/V2.0.1" << "/srv/vendor/app" << false;
    QTest::newRow("/ update, two trailing slashes")
            << sl << true << "/opt/Programs/Vendor/App/V2.0.0//" << "/opt/Programs/Vendor/App/V2.0.0//"
            << "/opt/Programs/Vendor/App/V2.0.1" << "/opt/Programs/Vendor/App" << true;
    QTest::newRow("/ update, doubled slashes inside")
            << sl << true << "/opt//Programs/Vendor//App/V2.0.0" << "/opt//Programs/Vendor//App/V2.0.0"
            << "/opt/Programs/Vendor/App/V2.0.1" << "/opt/Programs/Vendor/App" << true;
    // Nothing is left to build on: the result is relative, and the
    // controller refuses to unpack into it.
    QTest::newRow("/ update, directly below the root: relative")
            << sl << true << "/Old" << "/Old" << "Vendor/App/V2.0.1" << QString() << false;
    // With nothing to cut, tmpPath stays the whole name. For /Old above it is empty, because the
    // cut is made at the leading slash.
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

    // The install directory is passed with a slash for both separators; converting it is part of
    // what is tested.
    const KdInstallPath::Derivation derived = KdInstallPath::derive(
                path, update, QStringLiteral("Vendor/App"), QStringLiteral("V2.0.1"), sep.at(0));
    QCOMPARE(derived.installPath, installPath);
    QCOMPARE(derived.realPath, realPath);
    // Normal-mode rows hold only fillers for these values, so they are compared in update mode
    // alone.
    if (update) {
        QCOMPARE(derived.tmpPath, tmpPath);
        QCOMPARE(derived.endsWithSuffix, endsWithSuffix);
        // This suffix is the install directory without the version, unlike the result of
        // defaultSuffix().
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
    // The trailing slash is converted but not dropped, so a doubled separator stands before the
    // version. Callers that compare paths have to expect it.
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

// A work folder is known by its mark alone: what a mark must hold, and what
// makes one no mark of ours (then the folder is never treated as stale).
void TestKdInstallPath::workFolder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("original");
    QTest::addColumn<bool>("whole");

    using Kind = KdInstallPath::WorkMark::Kind;
    // The round trip uses a name with spaces, brackets and ".partial-12": it resembles a temporary
    // name but is a valid original.
    KdInstallPath::WorkMark removal;
    removal.kind = Kind::Removal;
    removal.original = QStringLiteral("V1 (old) .partial-12");
    removal.whole = true;
    QTest::newRow("written by the installer, read back") << removal.text() << true << int(Kind::Removal)
                                                         << removal.original << true;
    // The valid rows written by hand start with exactly this line, so changing the format in
    // text() and parse() together still fails here.
    const QByteArray header = "# kdsetup work folder 1\n";
    QTest::newRow("replaced") << header + "kind=replaced\noriginal=V2.0.1\nwhole=0\n" << true << int(Kind::Replaced)
                              << "V2.0.1" << false;
    QTest::newRow("discard, CRLF-free, no final line break") << header + "kind=discard\noriginal=V2\nwhole=0"
                                                             << true << int(Kind::Discard) << "V2" << false;
    // From here on the rows are refused; their kind, original and whole are fillers that
    // workFolder() does not compare.
    QTest::newRow("a user's text file") << QByteArray("my notes\n") << false << 0 << "" << false;
    QTest::newRow("empty") << QByteArray() << false << 0 << "" << false;
    // A kind that is not known makes the whole mark invalid instead of falling back to another
    // kind.
    QTest::newRow("unknown kind") << header + "kind=photos\noriginal=V2\nwhole=0\n" << false << 0 << "" << false;
    // The original must be a single folder name. A value such as ../home would point out of the
    // folder that holds the work folder.
    QTest::newRow("original a path") << header + "kind=removal\noriginal=../home\nwhole=0\n" << false << 0 << ""
                                     << false;
    QTest::newRow("original a nested path") << header + "kind=replaced\noriginal=a/b\nwhole=0\n" << false << 0 << ""
                                            << false;
    // A work folder cannot stand in for a version folder, so its name is refused as an original.
    QTest::newRow("original a work folder") << header + "kind=replaced\noriginal=.kdsetup-staging-1\nwhole=0\n"
                                            << false << 0 << "" << false;
    QTest::newRow("no original") << header + "kind=removal\noriginal=\nwhole=0\n" << false << 0 << "" << false;
}

void TestKdInstallPath::workFolder()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, kind);
    QFETCH(QString, original);
    QFETCH(bool, whole);
    KdInstallPath::WorkMark mark;
    // The return value is checked for all rows; what a refused text leaves in the mark is not
    // tested.
    QCOMPARE(KdInstallPath::WorkMark::parse(text, &mark), valid);
    if (!valid)
        return;
    QCOMPARE(int(mark.kind), kind);
    QCOMPARE(mark.original, original);
    QCOMPARE(mark.whole, whole);
    // Only names no user picks are work folder names; the lock file is none.
    QVERIFY(KdInstallPath::isWorkFolderName(KdInstallPath::workFolderName(QStringLiteral("staging"), QStringLiteral("x"))));
    // Similar to a temporary name, but without the form workFolderName() gives, so it must count
    // as the user's own.
    QVERIFY(!KdInstallPath::isWorkFolderName(QStringLiteral("photos.partial-2024")));
    QVERIFY(!KdInstallPath::isWorkFolderName(KdInstallPath::lockFileName()));
}

// The base is returned with its trailing separator, so base and suffix joined give realPath again:
// /srv/base/ and Vendor/App/V2.0.1. An empty result means that there is no base.
void TestKdInstallPath::baseOf_data()
{
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("realPath");
    QTest::addColumn<QString>("base");
    QTest::newRow("/ below a base") << "/" << "/srv/base/Vendor/App/V2.0.1" << "/srv/base/";
    // The text does end with the suffix, but the character before it is no separator, so
    // baseVendor is a different folder.
    QTest::newRow("/ suffix not at a component boundary") << "/" << "/srv/baseVendor/App/V2.0.1" << "";
    QTest::newRow("/ other version") << "/" << "/srv/base/Vendor/App/V2.0.0" << "";
    QTest::newRow("/ relative, the suffix alone") << "/" << "Vendor/App/V2.0.1" << "";
    QTest::newRow("\\ below a base") << "\\" << "C:\\base\\Vendor\\App\\V2.0.1" << "C:\\base\\";
    // The backslash matters here: C: alone would mean the current folder of that drive, not its
    // root.
    QTest::newRow("\\ below a drive") << "\\" << "C:\\Vendor\\App\\V2.0.1" << "C:\\";
    // The base comes back as written; its slashes are not converted, unlike in
    // baseOfEarlierVersion().
    QTest::newRow("\\ base written with a slash") << "\\" << "C:/base/Vendor\\App\\V2.0.1" << "C:/base/";
    QTest::newRow("\\ suffix not at a component boundary") << "\\" << "C:\\baseVendor\\App\\V2.0.1" << "";
    QTest::newRow("\\ suffix in the other letter case") << "\\" << "C:\\base\\vendor\\app\\V2.0.1" << "C:\\base\\";
    QTest::newRow("/ suffix in the other letter case") << "/" << "/srv/base/vendor/app/V2.0.1" << "";
}

void TestKdInstallPath::baseOf()
{
    QFETCH(QString, sep);
    QFETCH(QString, realPath);
    QFETCH(QString, base);
    const QString suffix = KdInstallPath::defaultSuffix(QStringLiteral("Vendor/App"), QStringLiteral("V2.0.1"), sep.at(0));
    QCOMPARE(KdInstallPath::baseOf(realPath, suffix, sep.at(0)), base);
}

// Where the wizard proposes to install when the uninstall entry records an
// earlier version folder (any version, with or without its separator).
void TestKdInstallPath::baseOfEarlierVersion_data()
{
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("base");
    QTest::newRow("\\ recorded with its separator") << "\\" << "D:\\Apps\\Vendor\\App\\V1.9.0\\" << "D:\\Apps\\";
    QTest::newRow("\\ recorded without") << "\\" << "D:\\Apps\\Vendor\\App\\V1.9.0" << "D:\\Apps\\";
    // Case is ignored for the comparison only; the base keeps the letters that were recorded.
    QTest::newRow("\\ other letter case") << "\\" << "d:\\apps\\VENDOR\\app\\v1" << "d:\\apps\\";
    QTest::newRow("\\ directly below a drive") << "\\" << "E:\\Vendor\\App\\V1" << "E:\\";
    QTest::newRow("\\ written with slashes") << "\\" << "D:/Apps/Vendor/App/V1/" << "D:\\Apps\\";
    QTest::newRow("\\ not below installDir") << "\\" << "D:\\Tools\\App\\V1" << "";
    QTest::newRow("\\ suffix not at a component boundary") << "\\" << "D:\\MyVendor\\App\\V1" << "";
    // Cutting the last component leaves D:\Apps\Vendor, which does not end with Vendor\App, so a
    // path without a version gives no base.
    QTest::newRow("\\ the product folder itself") << "\\" << "D:\\Apps\\Vendor\\App" << "";
    QTest::newRow("/ recorded with its separator") << "/" << "/opt/Vendor/App/V1.9.0/" << "/opt/";
    QTest::newRow("/ other letter case") << "/" << "/opt/vendor/app/V1.9.0" << "";
    // Vendor\App is one component on Linux, so it does not match the two components of the install
    // directory.
    QTest::newRow("/ backslash is a name character") << "/" << "/opt/Vendor\\App/V1" << "";
    QTest::newRow("/ relative") << "/" << "Vendor/App/V1" << "";
    QTest::newRow("/ empty") << "/" << "" << "";
}

void TestKdInstallPath::baseOfEarlierVersion()
{
    QFETCH(QString, sep);
    QFETCH(QString, recorded);
    QFETCH(QString, base);
    QCOMPARE(KdInstallPath::baseOfEarlierVersion(recorded, QStringLiteral("Vendor/App"), sep.at(0)), base);
}

// Every folder a run works on, from one derivation.
void TestKdInstallPath::installFolders_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("realPath");
    QTest::addColumn<bool>("updateMode");
    QTest::addColumn<QString>("sep");
    // version, product, base, belowBase, staging, replaced, removal
    QTest::addColumn<QStringList>("expected");

    const QString suffix = QStringLiteral("Velmo/Lumenhall/V2.0.1");
    // Staging and replaced folders lie beside the version folder, inside the product folder, and
    // carry the token passed in, here 42. Outside update mode the removal entry is the product
    // folder.
    QTest::newRow("wizard")
        << "/base" << "/base/" + suffix << false << "/"
        << QStringList{"/base/" + suffix, "/base/Velmo/Lumenhall", "/base/", suffix,
                       "/base/Velmo/Lumenhall/.kdsetup-staging-42", "/base/Velmo/Lumenhall/.kdsetup-replaced-42",
                       "/base/Velmo/Lumenhall"};
    // In update mode the removal entry is the chosen folder itself, so other versions beside it
    // are not named.
    QTest::newRow("update: the named folder goes")
        << "/base/Velmo/Lumenhall/V1.0" << "/base/" + suffix << true << "/"
        << QStringList{"/base/" + suffix, "/base/Velmo/Lumenhall", "/base/", suffix,
                       "/base/Velmo/Lumenhall/.kdsetup-staging-42", "/base/Velmo/Lumenhall/.kdsetup-replaced-42",
                       "/base/Velmo/Lumenhall/V1.0"};
    // Both trailing slashes are dropped first; otherwise the suffix would not be found at the end
    // of the path.
    QTest::newRow("trailing separators")
        << "/base" << "/base/" + suffix + "//" << false << "/"
        << QStringList{"/base/" + suffix, "/base/Velmo/Lumenhall", "/base/", suffix,
                       "/base/Velmo/Lumenhall/.kdsetup-staging-42", "/base/Velmo/Lumenhall/.kdsetup-replaced-42",
                       "/base/Velmo/Lumenhall"};
    // The path does not end with the suffix, so the product folder serves as the base and only the
    // version lies below it. This base has no trailing separator, unlike /base/ above, so joining
    // it with belowBase needs one added.
    QTest::newRow("without the default suffix: from the product folder")
        << "/opt/app/V1" << "/opt/app/V2.0.1" << true << "/"
        << QStringList{"/opt/app/V2.0.1", "/opt/app", "/opt/app", "V2.0.1", "/opt/app/.kdsetup-staging-42",
                       "/opt/app/.kdsetup-replaced-42", "/opt/app/V1"};
    QTest::newRow("windows")
        << "C:\\base" << "C:\\base\\Velmo\\Lumenhall\\V2.0.1" << false << "\\"
        << QStringList{"C:\\base\\Velmo\\Lumenhall\\V2.0.1", "C:\\base\\Velmo\\Lumenhall", "C:\\base\\",
                       "Velmo\\Lumenhall\\V2.0.1", "C:\\base\\Velmo\\Lumenhall\\.kdsetup-staging-42",
                       "C:\\base\\Velmo\\Lumenhall\\.kdsetup-replaced-42", "C:\\base\\Velmo\\Lumenhall"};
    // An empty version folder empties every derived path, even the removal folder, although a
    // folder was chosen.
    QTest::newRow("no version folder yet")
        << "/base" << "" << false << "/" << QStringList{"", "", "", "", "", "", ""};
}

void TestKdInstallPath::installFolders()
{
    QFETCH(QString, chosen);
    QFETCH(QString, realPath);
    QFETCH(bool, updateMode);
    QFETCH(QString, sep);
    QFETCH(QStringList, expected);
    const QChar separator = sep.at(0);
    const QString suffix = KdInstallPath::defaultSuffix(QStringLiteral("Velmo/Lumenhall"), QStringLiteral("V2.0.1"),
                                                        separator);
    // The suffix must be built with the same separator as the paths, or it would not match the end
    // of realPath.
    const KdInstallFolders folders = KdInstallFolders::derive(chosen, realPath, updateMode, suffix, QStringLiteral("42"), separator);
    QCOMPARE(folders.chosen, chosen);
    // The order must be that of the expected column. The extra parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    QCOMPARE((QStringList{folders.version, folders.product, folders.base, folders.belowBase, folders.staging,
                          folders.replaced, folders.removal}),
             expected);
}

QTEST_GUILESS_MAIN(TestKdInstallPath)
#include "tst_kdinstallpath.moc"
