/*
 * Checks the path helpers, first as pure text work and then against real folders and links. The
 * text functions take the separator as an argument, so the Windows and the Unix rules are both
 * tested on whatever system runs the tests. Each "_data" slot fills a table, and the slot of the
 * same name runs once per row and fetches the columns by name, so column names and types must
 * agree between the two. Only the file system test touches the disk, and it builds a new tree for
 * every row.
 */
#include "kdpath.h"
#include "kdtestfiles.h"

#ifdef Q_OS_WIN
#include "kdshortcut.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace KdTest;

using TextFunction = std::function<QString(const QString &, QChar)>;

namespace {

// Passing this one selects the Windows rules, where a slash separates too; passing the other
// selects the Unix rules, where a backslash is an ordinary name character. Row names start with
// the separator they use.
const QChar bs = QLatin1Char('\\');
const QChar sl = QLatin1Char('/');

// Lets a table row name its function as text. A function added here can be tested by new rows
// alone, as long as it takes a path and a separator and returns a path.
QMap<QString, TextFunction> textFunctions()
{
    return {
        {QStringLiteral("toSeparators"), KdPath::toSeparators},
        {QStringLiteral("withTrailingSeparator"), KdPath::withTrailingSeparator},
        {QStringLiteral("withoutTrailingSeparator"), KdPath::withoutTrailingSeparator},
        {QStringLiteral("withoutTrailingSeparators"), KdPath::withoutTrailingSeparators},
        {QStringLiteral("cutLastComponent"), KdPath::cutLastComponent},
        {QStringLiteral("keepUpToLastSeparator"), KdPath::keepUpToLastSeparator},
        {QStringLiteral("fileName"), KdPath::fileName},
        {QStringLiteral("lexicallyNormal"), KdPath::lexicallyNormal},
        {QStringLiteral("commandLineFolder"), KdPath::commandLineFolder},
    };
}

} // namespace

class TstKdPath : public QObject
{
    Q_OBJECT

private slots:
    void textFunction_data();
    void textFunction();
    void endsWithSeparator_data();
    void endsWithSeparator();
    void sameDirectory_data();
    void sameDirectory();
    void isSameOrInside_data();
    void isSameOrInside();
    void fileSystemView_data();
    void fileSystemView();
};

void TstKdPath::textFunction_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Keeps the values in the order of the columns added above; QTest matches them by position.
    auto row = [](const char *name, const char *function, QChar sep, const QString &input, const QString &expected) {
        QTest::newRow(name) << QString::fromLatin1(function) << sep << input << expected;
    };
    const auto s = [](const char *text) { return QString::fromUtf8(text); };

    row("to \\: slashes turned", "toSeparators", bs, s("D:/Programs/Vendor"), s("D:\\Programs\\Vendor"));
    row("to /: backslash stays a name character", "toSeparators", sl, s("/opt/a\\b/c"), s("/opt/a\\b/c"));

    row("\\: appended", "withTrailingSeparator", bs, s("D:\\Programs"), s("D:\\Programs\\"));
    row("\\: already there", "withTrailingSeparator", bs, s("D:\\Programs\\"), s("D:\\Programs\\"));
    // With a backslash as separator the closing slash is enough, and it is not turned into a
    // backslash either.
    row("\\: a slash counts", "withTrailingSeparator", bs, s("D:/Programs/"), s("D:/Programs/"));
    row("/: appended", "withTrailingSeparator", sl, s("/opt"), s("/opt/"));
    row("/: already there", "withTrailingSeparator", sl, s("/opt/"), s("/opt/"));
    row("/: a backslash does not count", "withTrailingSeparator", sl, s("/opt/a\\"), s("/opt/a\\/"));

    row("\\: one dropped", "withoutTrailingSeparator", bs, s("C:\\Programs\\V2.0.0\\"), s("C:\\Programs\\V2.0.0"));
    // Tells this function from the plural one below: of two closing backslashes one remains, where
    // the plural form removes the whole run.
    row("\\: only one dropped", "withoutTrailingSeparator", bs, s("C:\\a\\\\"), s("C:\\a\\"));
    row("\\: none there", "withoutTrailingSeparator", bs, s("C:\\Programs\\V2.0.0"), s("C:\\Programs\\V2.0.0"));
    row("/: one dropped", "withoutTrailingSeparator", sl, s("/opt/x/"), s("/opt/x"));
    row("/: a backslash is kept", "withoutTrailingSeparator", sl, s("/opt/x\\"), s("/opt/x\\"));

    row("\\: all dropped", "withoutTrailingSeparators", bs, s("C:\\a\\/\\"), s("C:\\a"));
    row("/: all dropped", "withoutTrailingSeparators", sl, s("/opt/V2.0.0//"), s("/opt/V2.0.0"));
    // Dropping every separator would leave an empty path, which no longer means the root, so one
    // is kept.
    row("/: the root stays", "withoutTrailingSeparators", sl, s("///"), s("/"));
    row("/: a backslash is a name", "withoutTrailingSeparators", sl, s("/opt/x\\/"), s("/opt/x\\"));

    row("\\: version cut", "cutLastComponent", bs, s("C:\\Programs\\Vendor\\App\\V2.0.0"), s("C:\\Programs\\Vendor\\App"));
    // The two cutting functions differ without a separator: this one returns "Old" unchanged,
    // keepUpToLastSeparator returns nothing.
    row("\\: no separator keeps all", "cutLastComponent", bs, s("Old"), s("Old"));
    row("/: version cut", "cutLastComponent", sl, s("/opt/Vendor/App/V2.0.0"), s("/opt/Vendor/App"));
    row("/: backslash inside the last name", "cutLastComponent", sl, s("/opt/a\\b"), s("/opt"));
    // The separator goes together with the name, so a folder directly below the root gives an
    // empty text and not "/". Callers must be ready for that.
    row("/: below the root", "cutLastComponent", sl, s("/x"), s(""));

    // Here the separator itself is kept, so a name can be appended directly to the result.
    row("\\: up to the separator", "keepUpToLastSeparator", bs, s("D:\\Tools\\Old"), s("D:\\Tools\\"));
    row("\\: no separator gives empty", "keepUpToLastSeparator", bs, s("Old"), s(""));
    row("/: backslash is no separator", "keepUpToLastSeparator", sl, s("/opt/a\\b"), s("/opt/"));

    row("\\: after a slash", "fileName", bs, s("Lumenhall/bin/Lumenhall.exe"), s("Lumenhall.exe"));
    row("\\: after a backslash", "fileName", bs, s("bin\\Lumenhall.exe"), s("Lumenhall.exe"));
    row("\\: whole name", "fileName", bs, s("Lumenhall.exe"), s("Lumenhall.exe"));
    // The same input gives just the last part under the Windows rules two rows up; here it is a
    // single name holding a backslash.
    row("/: backslash is part of the name", "fileName", sl, s("bin\\Lumenhall.exe"), s("bin\\Lumenhall.exe"));
    row("/: after a slash", "fileName", sl, s("/opt/bin/Lumenhall.exe"), s("Lumenhall.exe"));

    row("\\: separators, dots and trailing", "lexicallyNormal", bs, s("C:/Programs/./Vendor//App/"), s("C:\\Programs\\Vendor\\App"));
    row("\\: parent folded", "lexicallyNormal", bs, s("C:\\a\\b\\..\\c"), s("C:\\a\\c"));
    row("\\: never above the drive", "lexicallyNormal", bs, s("C:\\..\\..\\x"), s("C:\\x"));
    // The two leading backslashes must survive although doubled separators are merged elsewhere.
    // The share counts as an ordinary component, so ".." removes it and leaves the server.
    row("\\: UNC prefix kept", "lexicallyNormal", bs, s("\\\\server\\share\\..\\x"), s("\\\\server\\x"));
    row("/: never above the root", "lexicallyNormal", sl, s("/../opt"), s("/opt"));
    row("/: root stays root", "lexicallyNormal", sl, s("/"), s("/"));
    // The first ".." cancels "a"; the second has nothing left to cancel and stays, giving "../b".
    // A relative path may climb, unlike one that starts at the root.
    row("/: relative climbs", "lexicallyNormal", sl, s("a/../../b"), s("../b"));
    // A path that folds away completely becomes "." so that it still names a folder, while an
    // input that was empty from the start stays empty.
    row("/: relative folds away", "lexicallyNormal", sl, s("a/.."), s("."));
    row("/: empty stays empty", "lexicallyNormal", sl, s(""), s(""));
    row("/: backslash-dot-dot is a name", "lexicallyNormal", sl, s("/opt/a\\..\\b"), s("/opt/a\\..\\b"));

    // "C:\Program Files\Velmo\" as the C runtime hands it over.
    row("\\: quote of a closing \\\" dropped", "commandLineFolder", bs, s("C:\\Program Files\\Velmo\""),
        s("C:\\Program Files\\Velmo"));
    // Two quotes at the end show that the removal is not repeated: one of them is left.
    row("\\: only one quote dropped", "commandLineFolder", bs, s("C:\\a\"\""), s("C:\\a\""));
    row("\\: plain folder kept", "commandLineFolder", bs, s("C:\\Program Files\\Velmo"), s("C:\\Program Files\\Velmo"));
    row("/: a quote is a name character", "commandLineFolder", sl, s("/opt/velmo\""), s("/opt/velmo\""));
}

void TstKdPath::textFunction()
{
    QFETCH(QString, function);
    QFETCH(QChar, sep);
    QFETCH(QString, input);
    QFETCH(QString, expected);

    // A name missing from the map yields an empty std::function, and calling that would throw. The
    // check that follows turns a mistyped row into a failure showing the name.
    const TextFunction apply = textFunctions().value(function);
    QVERIFY2(apply, qPrintable(function));
    QCOMPARE(apply(input, sep), expected);
}

void TstKdPath::endsWithSeparator_data()
{
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("path");
    // The first flag expects the given separator itself, the second any character that separates
    // under its rules. They part ways for "C:/a/" with a backslash: false and true.
    QTest::addColumn<bool>("endsWithSep");
    QTest::addColumn<bool>("endsWithAny");

    QTest::newRow("\\: backslash") << bs << QStringLiteral("C:\\a\\") << true << true;
    QTest::newRow("\\: slash") << bs << QStringLiteral("C:/a/") << false << true;
    QTest::newRow("\\: none") << bs << QStringLiteral("C:\\a") << false << false;
    QTest::newRow("/: slash") << sl << QStringLiteral("/opt/") << true << true;
    QTest::newRow("/: backslash is a name character") << sl << QStringLiteral("/opt\\") << false << false;
    // There is no last character to look at, so both must answer false.
    QTest::newRow("/: empty") << sl << QString() << false << false;
}

void TstKdPath::endsWithSeparator()
{
    QFETCH(QChar, sep);
    QFETCH(QString, path);
    QFETCH(bool, endsWithSep);
    QFETCH(bool, endsWithAny);

    QCOMPARE(KdPath::endsWithSeparator(path, sep), endsWithSep);
    QCOMPARE(KdPath::endsWithAnySeparator(path, sep), endsWithAny);
}

void TstKdPath::sameDirectory_data()
{
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    // Three differences at once: letter case, the kind of separator and the closing one. None of
    // them makes another folder under the Windows rules.
    QTest::newRow("\\: case, slashes and trailing separator")
        << bs << QStringLiteral("C:\\Programs\\Vendor\\App\\V2.0.1\\") << QStringLiteral("c:/programs/vendor/app/v2.0.1") << true;
    QTest::newRow("\\: other version")
        << bs << QStringLiteral("C:\\Programs\\Vendor\\App\\V2.0.0") << QStringLiteral("C:\\Programs\\Vendor\\App\\V2.0.1") << false;
    // Here the bare drive and its root count as the same folder, so the closing separator is
    // ignored even directly after the colon.
    QTest::newRow("\\: drive with and without separator") << bs << QStringLiteral("C:\\") << QStringLiteral("C:") << true;
    QTest::newRow("\\: parent folded") << bs << QStringLiteral("C:\\A\\B\\..\\") << QStringLiteral("c:\\a") << true;
    QTest::newRow("\\: version names differing in case") << bs << QStringLiteral("V2.0.1") << QStringLiteral("v2.0.1") << true;
    QTest::newRow("/: trailing separator") << sl << QStringLiteral("/opt/Vendor/App/V2.0.1/") << QStringLiteral("/opt/Vendor/App/V2.0.1") << true;
    QTest::newRow("/: case matters") << sl << QStringLiteral("/opt/Vendor/App/V2.0.1/") << QStringLiteral("/opt/vendor/app/v2.0.1") << false;
    QTest::newRow("/: version names differing in case") << sl << QStringLiteral("V2.0.1") << QStringLiteral("v2.0.1") << false;
    QTest::newRow("/: backslash is not a separator") << sl << QStringLiteral("/opt/a\\") << QStringLiteral("/opt/a") << false;
    QTest::newRow("/: parent folded") << sl << QStringLiteral("/opt/app/..") << QStringLiteral("/opt") << true;
    // Stripping closing separators without sparing the root would turn "/" into an empty text and
    // make these two equal.
    QTest::newRow("/: the root is not the empty path") << sl << QStringLiteral("/") << QString() << false;
}

void TstKdPath::sameDirectory()
{
    QFETCH(QChar, sep);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);

    QCOMPARE(KdPath::sameDirectory(a, b, sep), same);
    // The answer must not depend on the order, so every row is also run with the two paths
    // exchanged.
    QCOMPARE(KdPath::sameDirectory(b, a, sep), same);
}

void TstKdPath::isSameOrInside_data()
{
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<bool>("inside");

    QTest::newRow("\\: version folder in product folder")
        << bs << QStringLiteral("C:\\P\\Vendor\\App\\V2.0.1") << QStringLiteral("C:\\P\\Vendor\\App\\") << true;
    QTest::newRow("\\: same folder") << bs << QStringLiteral("C:\\P\\App") << QStringLiteral("c:/p/app/") << true;
    // "App2" begins with the text "App", but the next character is no separator. A plain prefix
    // comparison would wrongly find it inside.
    QTest::newRow("\\: name prefix is not containment")
        << bs << QStringLiteral("C:\\P\\Vendor\\App2") << QStringLiteral("C:\\P\\Vendor\\App") << false;
    QTest::newRow("\\: case ignored") << bs << QStringLiteral("c:\\p\\VENDOR\\app\\v2") << QStringLiteral("C:/P/Vendor") << true;
    QTest::newRow("\\: outer is below inner") << bs << QStringLiteral("C:\\P") << QStringLiteral("C:\\P\\Vendor") << false;
    // The outer path already ends in a separator here; adding a second one before comparing would
    // make nothing match below a drive.
    QTest::newRow("\\: drive root") << bs << QStringLiteral("C:\\P") << QStringLiteral("C:\\") << true;
    QTest::newRow("/: case respected") << sl << QStringLiteral("/opt/VENDOR/app") << QStringLiteral("/opt/Vendor") << false;
    // The outer path has to be folded first: "/opt/V/App/V1/.." becomes "/opt/V/App", which does
    // hold the inner one. As raw text the two do not match.
    QTest::newRow("/: outer climbing back above the new folder")
        << sl << QStringLiteral("/opt/V/App/V1/Vendor/App/V2") << QStringLiteral("/opt/V/App/V1/..") << true;
    // The reverse case: the text starts with the outer folder, yet it folds to "/opt/etc", which
    // lies beside it.
    QTest::newRow("/: inner climbing out") << sl << QStringLiteral("/opt/app/../etc") << QStringLiteral("/opt/app") << false;
    QTest::newRow("/: the root holds everything") << sl << QStringLiteral("/opt/x") << QStringLiteral("/") << true;
    // An empty outer path must not act as a prefix of everything.
    QTest::newRow("/: empty outer holds nothing") << sl << QStringLiteral("/opt/x") << QString() << false;
    QTest::newRow("/: backslash is not a separator") << sl << QStringLiteral("/opt/a\\b") << QStringLiteral("/opt/a") << false;
}

void TstKdPath::isSameOrInside()
{
    QFETCH(QChar, sep);
    QFETCH(QString, inner);
    QFETCH(QString, outer);
    QFETCH(bool, inside);

    QCOMPARE(KdPath::isSameOrInside(inner, outer, sep), inside);
}

// Paths in a real tree: "real/product/V1" is a folder, "alias" a link to
// "real", "real/product/cur" a link to "V1", "dangling" a link to nowhere; on
// Windows "real/shortcut.lnk" is a shell link to "real/product".
void TstKdPath::fileSystemView_data()
{
    QTest::addColumn<QString>("path");        // below the tree
    QTest::addColumn<QString>("resolved");    // below the tree's canonical path
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<QString>("firstLink");   // below the tree; empty: none on the way

    QTest::newRow("plain folder") << "real/product/V1" << "real/product/V1" << false << "";
    QTest::newRow("plain folder, trailing separators") << "real/product/V1//" << "real/product/V1" << false << "";
    // The link lies on the way and not at the end, so the path itself is no link although its
    // first component is one.
    QTest::newRow("through an alias") << "alias/product/V1" << "real/product/V1" << false << "alias";
    QTest::newRow("link to a sibling") << "real/product/cur" << "real/product/V1" << true << "real/product/cur";
    // A closing separator or "/." makes the system follow the link and look at its target. The
    // answer must still be about the link, so these endings have to be removed before asking.
    QTest::newRow("link with a trailing separator") << "real/product/cur/" << "real/product/V1" << true << "real/product/cur";
    QTest::newRow("link with a dot") << "real/product/cur/." << "real/product/V1" << true << "real/product/cur";
    // Nothing exists at "V2", but the alias before it is still resolved and the missing rest is
    // appended as it is.
    QTest::newRow("missing below an alias") << "alias/product/V2/x" << "real/product/V2/x" << false << "alias";
    // "V2" does not exist, so the system could not walk through it; the ".." has to be folded as
    // text.
    QTest::newRow("missing with dot-dot") << "real/product/V2/../V3" << "real/product/V3" << false << "";
    // With no target to resolve to, the path keeps the link's own name, while it still counts as a
    // link.
    QTest::newRow("dangling link") << "dangling" << "dangling" << true << "dangling";
#ifdef Q_OS_WIN
    QTest::newRow("letter case as the file system stores it") << "REAL/Product/v1" << "real/product/V1" << false << "";
    QTest::newRow("native separators") << "real\\product\\V1\\" << "real/product/V1" << false << "";
    // A shell link is an ordinary file to the file system, so it is neither followed nor reported
    // as a link.
    QTest::newRow("a shortcut file is a file") << "real/shortcut.lnk" << "real/shortcut.lnk" << false << "";
    QTest::newRow("missing below a shortcut file") << "real/shortcut.lnk/V1" << "real/shortcut.lnk/V1" << false << "";
#endif
}

void TstKdPath::fileSystemView()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    QFETCH(bool, isLink);
    QFETCH(QString, firstLink);

    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/real/product/V1")));
    // The chain stops at the first link that cannot be made, so false may leave some of them in
    // place.
    const bool linksMade = makeSymbolicLink(root + QStringLiteral("/real"), root + QStringLiteral("/alias"))
        && makeSymbolicLink(root + QStringLiteral("/real/product/V1"), root + QStringLiteral("/real/product/cur"))
        && makeSymbolicLink(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling"));
    // Rows that neither are links nor pass one can still run without them, so just the others are
    // skipped.
    if (!linksMade && (isLink || !firstLink.isEmpty()))
        QSKIP("this system cannot make symbolic links");
#ifdef Q_OS_WIN
    QVERIFY(KdShortcut::create(root + QStringLiteral("/real/product"), root + QStringLiteral("/real/shortcut.lnk")));
    const Qt::CaseSensitivity rootCase = Qt::CaseInsensitive;  // the temporary folder's own spelling may vary
#else
    const Qt::CaseSensitivity rootCase = Qt::CaseSensitive;
#endif
    // The temporary folder may itself lie behind a link, which resolving removes. Results are
    // therefore compared with the canonical root and not with the path QTemporaryDir gave.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();

    const QString result = KdPath::resolved(root + sl + path);
    // Has to come before the cut below, which removes as many characters as the root and one
    // separator have without looking at them. For the root "/tmp/t" it drops 7 and leaves
    // "real/product/V1".
    QVERIFY2(result.startsWith(canonicalRoot + sl, rootCase), qPrintable(result));
    QCOMPARE(result.mid(canonicalRoot.size() + 1), resolved);
    QCOMPARE(KdPath::isLink(root + sl + path), isLink);
    // The first link on the way down from the tree's root, if any.
    const QChar sep = KdPath::nativeSeparator();
    const QString link = KdPath::firstLinkBelow(root, path, sep);
    // The link comes back below the root as it was passed in, not the canonical one, and with
    // native separators, so the expected text is built the same way. A row without a link expects
    // an empty text.
    QCOMPARE(link, firstLink.isEmpty() ? QString() : root + sep + KdPath::toSeparators(firstLink, sep));
    // The base itself is not examined.
    if (linksMade)
        QCOMPARE(KdPath::firstLinkBelow(root + QStringLiteral("/alias"), QStringLiteral("product/V1"), sep), QString());
}

// Runs without a graphical display, since nothing here needs more than a core application. The moc
// output is included below because the test class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TstKdPath)
#include "tst_kdpath.moc"
