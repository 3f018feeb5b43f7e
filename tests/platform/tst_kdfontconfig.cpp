/*
 * Checks which rule files are kept when fontconfig is loaded without its family tables, and what
 * the loaded configuration then does. Some tests pass plain file names to the filter; others write
 * a small configuration into a temporary folder, load it and ask fontconfig to expand a family
 * name. The current configuration belongs to the whole process, so a successful load in one test
 * is still in force in the next. Tests of a refused load therefore compare the current pointer
 * before and after, and expect no particular configuration.
 */
#include "kdfontconfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fontconfig/fontconfig.h>

// The installer loads the system font configuration without its family
// tables; everything else in it must still apply.
class TstKdFontConfig : public QObject
{
    Q_OBJECT

private slots:
    void keptConfFiles_data();
    void keptConfFiles();
    void keptConfFilesInFontconfigOrder();
    void loadsEverythingButTheFamilyTables();
    void refusalLeavesFontconfigAlone_data();
    void refusalLeavesFontconfigAlone();
    void environmentChoiceIsKept();
    void systemConfigurationStillFindsTheFonts();

private:
    // A fonts.conf in the system's shape with one rule file per kind.
    struct Fixture
    {
        // Exists as soon as the fixture is constructed, so its path can go into the fonts.conf
        // text before makeFixture() runs. The folder is deleted with the fixture.
        QTemporaryDir dir;
        QString configFile;
        // True only if every folder and file was written; tests that rely on the rules check it
        // first.
        bool ok = false;
    };
    static void makeFixture(Fixture &fixture, const QByteArray &fontsConf);
    static QByteArray standardFontsConf(const QString &root);
};

namespace {

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Wraps one rule in a complete document, so that each file in conf.d parses by itself.
QByteArray ruleFile(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n" + body
           + "\n</fontconfig>\n";
}

// What fontconfig makes of a request for `family` under `config`.
struct Substituted
{
    QStringList families;
    // This default and the one below differ from what the fixture's rules set, false and 123, so a
    // rule that was not applied shows in the result.
    bool antialias = true;
    double dpi = 0;
};

// Runs only the substitution step, without matching a font, so the result depends on the rules and
// not on which fonts are installed. A null config would mean the current one.
Substituted substitute(FcConfig *config, const char *family)
{
    Substituted result;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcChar8 *name = nullptr;
    // A pattern holds an ordered list of families, and the index runs until fontconfig reports no
    // further match. The strings belong to the pattern, so they are copied before it is destroyed.
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        result.families.append(QString::fromUtf8(reinterpret_cast<const char *>(name)));
    // FcBool is an integer type, so the value is read into a local and not straight into the bool
    // field.
    FcBool antialias = FcTrue;
    if (FcPatternGetBool(pattern, FC_ANTIALIAS, 0, &antialias) == FcResultMatch)
        result.antialias = antialias;
    // Leaves dpi at 0 when no rule has set it.
    FcPatternGetDouble(pattern, FC_DPI, 0, &result.dpi);
    FcPatternDestroy(pattern);
    return result;
}

QStringList fontDirs(FcConfig *config)
{
    QStringList dirs;
    FcStrList *list = FcConfigGetFontDirs(config);
    // The strings belong to the list and are copied before FcStrListDone() frees it.
    while (FcChar8 *dir = FcStrListNext(list))
        dirs.append(QString::fromUtf8(reinterpret_cast<const char *>(dir)));
    FcStrListDone(list);
    return dirs;
}

} // namespace

// The cache folder lies under the same root, so caches for the fixture's fonts go away with it and
// stay out of the user's own cache.
QByteArray TstKdFontConfig::standardFontsConf(const QString &root)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
           "\t<dir>" + root.toUtf8() + "/fonts</dir>\n"
           "\t<include ignore_missing=\"yes\">" + root.toUtf8() + "/conf.d</include>\n"
           "\t<cachedir>" + root.toUtf8() + "/cache</cachedir>\n"
           "</fontconfig>\n";
}

void TstKdFontConfig::makeFixture(Fixture &fixture, const QByteArray &fontsConf)
{
    const QString root = fixture.dir.path();
    const QDir dir(root);
    fixture.configFile = dir.filePath(QStringLiteral("fonts.conf"));
    // One rule file of each kind: rendering and the administrator's file are
    // kept, a family table and a generic-family table are left out.
    const QVector<QPair<QString, QByteArray>> ruleFiles{
        {QStringLiteral("10-render.conf"),
         "<match target=\"pattern\"><edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit></match>"},
        {QStringLiteral("45-family.conf"),
         "<alias><family>Kd Alias</family><prefer><family>Kd Target</family></prefer></alias>"},
        {QStringLiteral("51-local.conf"),
         "<match target=\"pattern\"><edit name=\"dpi\" mode=\"assign\"><double>123</double></edit></match>"},
        {QStringLiteral("65-generic.conf"),
         "<alias><family>Kd Alias</family><prefer><family>Kd Generic</family></prefer></alias>"},
    };
    fixture.ok = fixture.dir.isValid() && dir.mkpath(QStringLiteral("conf.d")) && dir.mkpath(QStringLiteral("fonts"))
                 && writeFile(fixture.configFile, fontsConf)
                 && writeFile(dir.filePath(QStringLiteral("conf.d/README")), "not a configuration file\n");
    // Earlier failures stick: once ok is false, the remaining files are skipped.
    for (const auto &rule : ruleFiles)
        fixture.ok = fixture.ok && writeFile(dir.filePath(QStringLiteral("conf.d/") + rule.first), ruleFile(rule.second));
}

void TstKdFontConfig::keptConfFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    // The rows probe the edges of the numbers left out: 25 is kept and 30 dropped, 49 dropped and
    // 50 and 51 kept, 60 and 69 dropped and 70 kept.
    QTest::newRow("folder list") << "05-reset-dirs-sample.conf" << true;
    QTest::newRow("antialias") << "10-yes-antialias.conf" << true;
    QTest::newRow("per-font rendering") << "25-wqy-zenhei.conf" << true;
    QTest::newRow("metric aliases") << "30-metric-aliases.conf" << false;
    QTest::newRow("non-latin families") << "40-nonlatin.conf" << false;
    QTest::newRow("latin families") << "45-latin.conf" << false;
    QTest::newRow("sans-serif default") << "49-sansserif.conf" << false;
    QTest::newRow("user file") << "50-user.conf" << true;
    QTest::newRow("local file") << "51-local.conf" << true;
    QTest::newRow("generic preferences") << "60-latin.conf" << false;
    QTest::newRow("last generic table") << "69-unifont.conf" << false;
    QTest::newRow("font selection") << "70-no-bitmaps.conf" << true;
    QTest::newRow("synthesis") << "90-synthetic.conf" << true;
    // A single digit counts as it stands: 3 is not taken for 30, which would be dropped.
    QTest::newRow("one digit") << "3-local.conf" << true;
    QTest::newRow("no number") << "local.conf" << false;
    QTest::newRow("not .conf") << "10-yes-antialias.conf.dpkg-old" << false;
    QTest::newRow("readme") << "README" << false;
    QTest::newRow("no name") << "1.conf" << true;
    QTest::newRow("only the suffix") << ".conf" << false;
}

void TstKdFontConfig::keptConfFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    QCOMPARE(KdFontConfig::keptConfFiles({name}), kept ? QStringList{name} : QStringList());
}

// The order is that of the bytes in the names, not of the numbers or the alphabet: "9-last.conf"
// comes after "51-local.conf" because '9' is greater than '5', and "10-Hinting.conf" comes before
// "10-antialias.conf" because capitals sort before small letters. Order matters because later
// rules act on what earlier ones have set.
void TstKdFontConfig::keptConfFilesInFontconfigOrder()
{
    const QStringList names{QStringLiteral("9-last.conf"), QStringLiteral("51-local.conf"),
                            QStringLiteral("10-Hinting.conf"), QStringLiteral("10-antialias.conf"),
                            QStringLiteral("05-dirs.conf")};
    QCOMPARE(KdFontConfig::keptConfFiles(names),
             (QStringList{QStringLiteral("05-dirs.conf"), QStringLiteral("10-Hinting.conf"),
                          QStringLiteral("10-antialias.conf"), QStringLiteral("51-local.conf"),
                          QStringLiteral("9-last.conf")}));
}

void TstKdFontConfig::loadsEverythingButTheFamilyTables()
{
    Fixture fixture;
    makeFixture(fixture, standardFontsConf(fixture.dir.path()));
    QVERIFY(fixture.ok);

    // Loaded whole, the fixture's family tables do apply.
    FcConfig *whole = FcConfigCreate();
    QVERIFY(FcConfigParseAndLoad(whole, reinterpret_cast<const FcChar8 *>(QFile::encodeName(fixture.configFile).constData()),
                                 FcTrue));
    // This is the control: without it, a fixture whose alias rules never worked would pass the
    // checks below. The configuration is passed explicitly and never made current.
    const Substituted all = substitute(whole, "Kd Alias");
    FcConfigDestroy(whole);
    QVERIFY(all.families.contains(QStringLiteral("Kd Target")));
    QVERIFY(all.families.contains(QStringLiteral("Kd Generic")));

    QVERIFY(KdFontConfig::loadWithoutFamilyTables(fixture.configFile));
    FcConfig *current = FcConfigGetCurrent();
    const Substituted narrowed = substitute(current, "Kd Alias");
    // Only the requested name is left, so neither 45-family.conf nor 65-generic.conf was read,
    // while antialias and dpi show that 10-render.conf and 51-local.conf were.
    QCOMPARE(narrowed.families, QStringList{QStringLiteral("Kd Alias")});
    QCOMPARE(narrowed.antialias, false);
    QCOMPARE(narrowed.dpi, 123.0);
    QVERIFY(fontDirs(current).contains(QDir(fixture.dir.path()).filePath(QStringLiteral("fonts"))));
}

void TstKdFontConfig::refusalLeavesFontconfigAlone_data()
{
    QTest::addColumn<QByteArray>("fontsConf");
    QTest::addColumn<bool>("writeIt");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("no conf.d include")
        << QByteArray("<?xml version=\"1.0\"?>\n<fontconfig>\n\t<dir>/usr/share/fonts</dir>\n</fontconfig>\n") << true;
    // Has the include line but ends inside an open dir element, so it is not well-formed XML.
    QTest::newRow("broken XML")
        << QByteArray("<?xml version=\"1.0\"?>\n<fontconfig>\n\t<include ignore_missing=\"yes\">conf.d</include>\n<dir>")
        << true;
}

void TstKdFontConfig::refusalLeavesFontconfigAlone()
{
    QFETCH(QByteArray, fontsConf);
    QFETCH(bool, writeIt);
    Fixture fixture;
    makeFixture(fixture, fontsConf);
    QVERIFY(fixture.dir.isValid());
    if (!writeIt)
        QVERIFY(QFile::remove(fixture.configFile));

    // The first call in a process loads the default configuration, so it has to come before the
    // attempt for the pointers to be comparable.
    FcConfig *before = FcConfigGetCurrent();
    QVERIFY(!KdFontConfig::loadWithoutFamilyTables(fixture.configFile));
    QCOMPARE(FcConfigGetCurrent(), before);
}

void TstKdFontConfig::environmentChoiceIsKept()
{
    Fixture fixture;
    makeFixture(fixture, standardFontsConf(fixture.dir.path()));
    QVERIFY(fixture.ok);
    FcConfig *before = FcConfigGetCurrent();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(fixture.configFile));
    // The result is stored and checked only after the variable is removed: a failing QVERIFY
    // returns at once and would leave the variable set for the next test, pointing into a deleted
    // folder.
    const bool loaded = KdFontConfig::loadWithoutFamilyTables();
    qunsetenv("FONTCONFIG_FILE");
    QVERIFY(!loaded);
    QCOMPARE(FcConfigGetCurrent(), before);
}

void TstKdFontConfig::systemConfigurationStillFindsTheFonts()
{
    // Gives a separate configuration with the full system rules for comparison, without making it
    // current. The family names are copied out before it is destroyed.
    FcConfig *whole = FcInitLoadConfigAndFonts();
    QVERIFY(whole);
    const QStringList wholeSansSerif = substitute(whole, "sans-serif").families;
    FcConfigDestroy(whole);
    if (!KdFontConfig::loadWithoutFamilyTables())
        QSKIP("this system's font configuration has no conf.d include");
    FcConfig *current = FcConfigGetCurrent();
    // The generic family no longer expands into the distribution's list.
    const QStringList sansSerif = substitute(current, "sans-serif").families;
    QVERIFY2(sansSerif.size() < wholeSansSerif.size(),
             qPrintable(sansSerif.join(QLatin1Char(',')) + QLatin1String(" / ") + wholeSansSerif.join(QLatin1Char(','))));

    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("WenQuanYi Zen Hei"));
    // Names the properties each listed font should carry; the list ends with a null pointer.
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet *fonts = FcFontList(current, pattern, objects);
    // The count is saved first so that everything can be freed before the check, which returns
    // from the test when it fails.
    const int found = fonts ? fonts->nfont : 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    QVERIFY2(found > 0, "the installer's stand-in font is not listed");
}

QTEST_GUILESS_MAIN(TstKdFontConfig)
#include "tst_kdfontconfig.moc"
