#include "kdfonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

// The installer draws "Microsoft YaHei" with an installed stand-in where the
// Windows font is missing, and uses it as its default font.
class TstKdFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultFontIsTheWindowsOne();
    void styleSheetFontsReachTheStandIn_data();
    void styleSheetFontsReachTheStandIn();
    void chineseAndLatinTextShareOneFont();
    void charactersTheStandInLacksStillShow();

private:
    static QStringList runFamilies(const QString &text, const QFont &font);
    bool m_yaHeiInstalled = false;
};

// The fonts a layout of `text` draws with, each named by its file's family
// (a run of the aliased family reports the name it was asked for).
QStringList TstKdFonts::runFamilies(const QString &text, const QFont &font)
{
    const QByteArray standInNames = QRawFont::fromFont(QFont(KdFonts::yaHeiFamily())).fontTable("name");
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) // the font's "missing glyph" box
                return {QStringLiteral("missing glyph in ") + run.rawFont().familyName()};
        }
        const bool standIn = !standInNames.isEmpty() && run.rawFont().fontTable("name") == standInNames;
        families << (standIn ? KdFonts::yaHeiFamily() : run.rawFont().familyName()).toLower();
    }
    families.removeDuplicates();
    return families;
}

void TstKdFonts::initTestCase()
{
    m_yaHeiInstalled = QFontDatabase().families().contains(QStringLiteral("Microsoft YaHei"));
    // Before any text is laid out, as the installer does.
    KdFonts::substituteWindowsFonts();
    if (KdFonts::yaHeiFamily().isEmpty())
        QSKIP("neither Microsoft YaHei nor a stand-in is installed");
    if (m_yaHeiInstalled)
        QCOMPARE(KdFonts::yaHeiFamily(), QStringLiteral("Microsoft YaHei"));
    else
        QVERIFY2(KdFonts::yaHeiStandIns().contains(KdFonts::yaHeiFamily()), qPrintable(KdFonts::yaHeiFamily()));
}

// Widgets without a font of their own (the licence text's size, the folder
// dialog) get the Windows default: the same family at 9 pt / 96 dpi.
void TstKdFonts::defaultFontIsTheWindowsOne()
{
    QCOMPARE(QApplication::font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(QApplication::font().pixelSize(), KdFonts::defaultPixelSize);

    QLineEdit edit;
    const QFontInfo info(edit.font());
    QCOMPARE(info.family(), KdFonts::yaHeiFamily());
    QCOMPARE(info.pixelSize(), KdFonts::defaultPixelSize);
}

void TstKdFonts::styleSheetFontsReachTheStandIn_data()
{
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<int>("pixels");
    // The forms' own spellings, quotes and blanks included.
    QTest::newRow("12px") << QStringLiteral("font: 12px \"Microsoft YaHei\";") << 12;
    QTest::newRow("14px two blanks") << QStringLiteral("font:  14px \"Microsoft YaHei\"; color:#0d152d") << 14;
    QTest::newRow("16px") << QStringLiteral("border:none;\nfont: 16px \"Microsoft YaHei\";") << 16;
    QTest::newRow("22px") << QStringLiteral("font: 22px \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);") << 22;
    QTest::newRow("38px two blanks") << QStringLiteral("font: 38px  \"Microsoft YaHei\";\ncolor: rgb(255, 255, 255);") << 38;
    QTest::newRow("40px no blank") << QStringLiteral("font:40px \"Microsoft YaHei\";\ncolor:\"#ffffff\"") << 40;
    QTest::newRow("family only") << QStringLiteral("background-color:#ffffff;font: \"Microsoft YaHei\";")
                                 << KdFonts::defaultPixelSize;
}

void TstKdFonts::styleSheetFontsReachTheStandIn()
{
    QFETCH(QString, styleSheet);
    QFETCH(int, pixels);
    QLabel label(QString::fromUtf8("一键安装"));
    label.setStyleSheet(styleSheet);
    label.ensurePolished();
    const QFontInfo info(label.font());
    QCOMPARE(info.family(), KdFonts::yaHeiFamily());
    QCOMPARE(info.pixelSize(), pixels);
}

// A label in "Microsoft YaHei" draws its Chinese and its Latin characters
// with one installed font, as the Windows font does, instead of a Latin font
// with a Chinese fallback.
void TstKdFonts::chineseAndLatinTextShareOneFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(22);
    QCOMPARE(runFamilies(QString::fromUtf8("一键安装 Lumenhall 2.0"), font),
             QStringList{KdFonts::yaHeiFamily().toLower()});
}

// Font merging stays on: a folder name in a script the stand-in does not
// cover (Arabic here) is drawn from another installed font, not as boxes.
void TstKdFonts::charactersTheStandInLacksStillShow()
{
    const QString arabic = QString::fromUtf8("ب");
    if (QRawFont::fromFont(QFont(KdFonts::yaHeiFamily())).supportsCharacter(arabic.at(0)))
        QSKIP("the font drawn for Microsoft YaHei covers Arabic itself");
    bool covered = false;
    const QStringList families = QFontDatabase().families(QFontDatabase::Arabic);
    for (const QString &family : families)
        covered = covered || QRawFont::fromFont(QFont(family)).supportsCharacter(arabic.at(0));
    if (!covered)
        QSKIP("no installed font covers Arabic");

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(16);
    const QStringList used = runFamilies(QString::fromUtf8("安装 ") + arabic, font);
    QCOMPARE(used.size(), 2);
    QVERIFY2(used.contains(KdFonts::yaHeiFamily().toLower()), qPrintable(used.join(QLatin1Char(','))));
}

QTEST_MAIN(TstKdFonts)
#include "tst_kdfonts.moc"
