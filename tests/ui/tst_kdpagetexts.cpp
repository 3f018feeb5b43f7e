/*
 * Checks the texts of the installer pages in two ways: that each listed widget shows the expected
 * string in English and, with the catalogue loaded, in Chinese, and that the fonts in use have a
 * glyph for every character of the Chinese page. One table of page state, object name and both
 * strings feeds the two data-driven tests. The catalogue is loaded before the page is created, so
 * texts set during construction are already translated, and it is dropped after each row so that
 * English rows start untranslated.
 */
#include "kdtestwidgets.h"

#include "kdinitalpage.h"
#include "kdlicensepage.h"
#include "kdsetupfinishedpage.h"
#include "kdsetuppage.h"

#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>

#include <memory>

using namespace KdTest;

namespace {

// A page in one of its states, as the user sees it.
std::unique_ptr<QWidget> createPage(const QString &state)
{
    if (state == "welcome") {
        auto page = std::make_unique<KdInitalPage>();
        // 227376699 bytes are about 216.84 MiB and the table expects 216MB, so the page has to
        // round down; 41 GiB plus 5 bytes has to read 41GB.
        page->setSpace(227376699, 41LL * 1073741824 + 5);
        return page;
    }
    if (state == "licence")
        return std::make_unique<KdLicensePage>();
    if (state == "progress")
        return std::make_unique<KdSetUpPage>();
    // Every other state ends here: "success" passes true, anything else passes false.
    auto page = std::make_unique<KdSetUpFinishedPage>();
    page->setSetupResult(state == "success");
    return page;
}

// The licence page's button has no object name: it is its only button.
QWidget *findTextWidget(QWidget *page, const QString &name)
{
    if (name == "licenceButton")
        return page->findChild<QPushButton *>();
    // Null when the page has no child of that name; chineseGlyphsRender() checks for it before
    // using the widget.
    return page->findChild<QWidget *>(name);
}

struct TextRow
{
    const char *state;
    // Object name for findTextWidget(); "licenceButton" is an alias resolved there, not a real
    // object name.
    const char *object;
    const char *chinese;
    const char *english;
};

// Every text the user sees on the pages, per state.
const TextRow textRows[] = {
    {"welcome", "setUpNowBtn", "一键安装", "one key setup"},
    {"welcome", "protoAgreeLabel", "已阅读并同意", "agreed"},
    {"welcome", "protoEnterBtn", "《软件许可及服务协议》", "<Software licensing and service agreement>"},
    {"welcome", "customEnterBtn", "自定义安装", "custom setup >"},
    {"welcome", "installDirLable", "安装目录：", "TextLabel"},
    {"welcome", "needSpaceLabel", "需要空间:216MB", "need space:216MB"},
    {"welcome", "avaibleSpaceLabel", "可用空间:41GB", "availble space:41GB"},
    {"welcome", "backBtn", "返回", "back"},
    {"welcome", "setupBtn", "安装", "setup"},
    {"licence", "licenseTitle", "软件许可及服务协议", "Software licensing and service agreement"},
    {"licence", "licenceButton", "我知道了", "I known"},
    {"progress", "bigTextLabel", "Lumenhall", "Velmo live"},
    {"progress", "littleTextlabel", "更流畅，更轻巧，更稳定", "More fluent, dexterous, stable"},
    {"progress", "progressPercentLabel", "0%", "0%"},
    {"success", "setupTipLabel", "安装成功", "setup success"},
    {"success", "finisheBtn", "立即体验", "Immediate experience"},
    {"failure", "setupTipLabel", "安装失败", "setup fail"},
    {"failure", "finisheBtn", "关闭", "close"},
};

// Glyph index 0 is the font's "missing glyph" box.
QString missingGlyphs(const QString &text, const QFont &font)
{
    // Laying the text out goes through font fallback as painting does, so each glyph is judged in
    // the font that would draw it, not only in the one asked for.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    const auto runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        const auto indexes = run.glyphIndexes();
        for (int i = 0; i < indexes.size(); ++i) {
            // An entry such as "[0 in Some Font]" means the first glyph of a run in that family is
            // missing.
            if (indexes.at(i) == 0)
                missing += QStringLiteral("[%1 in %2]").arg(i).arg(run.rawFont().familyName());
        }
    }
    return missing;
}

} // namespace

class TstKdPageTexts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Destroying a QTranslator also removes it from the application.
        m_translator.reset();
        KD_VERIFY_NO_TOP_LEVEL_WIDGETS();
    }

    void visibleTexts_data();
    void visibleTexts();
    void chineseGlyphsRender_data();
    void chineseGlyphsRender();

private:
    void loadCatalogue();
    std::unique_ptr<QTranslator> m_translator;
};

void TstKdPageTexts::loadCatalogue()
{
    m_translator = std::make_unique<QTranslator>();
    QVERIFY(KdTest::loadCatalogue(m_translator.get()));
}

void TstKdPageTexts::visibleTexts_data()
{
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("expected");
    for (const TextRow &row : textRows) {
        // The state is part of the tag because setupTipLabel and finisheBtn occur under both
        // "success" and "failure".
        QTest::addRow("zh %s %s", row.state, row.object)
            << true << row.state << row.object << QString::fromUtf8(row.chinese);
        QTest::addRow("en %s %s", row.state, row.object) << false << row.state << row.object << row.english;
    }
}

void TstKdPageTexts::visibleTexts()
{
    QFETCH(bool, translated);
    QFETCH(QString, state);
    QFETCH(QString, object);
    QFETCH(QString, expected);
    if (translated)
        loadCatalogue();
    // A failed QVERIFY returns only from loadCatalogue(), so the caller has to ask whether the
    // test has already failed.
    if (QTest::currentTestFailed())
        return;

    auto page = createPage(state);
    QCOMPARE(shownText(findTextWidget(page.get(), object)), expected);
}

void TstKdPageTexts::chineseGlyphsRender_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("object");
    for (const TextRow &row : textRows)
        QTest::newRow(qPrintable(QString::fromLatin1("%1 %2").arg(row.state, row.object))) << row.state << row.object;
}

// The fonts the style sheets ask for are not on every system: what matters is
// that the fallback still draws every character.
void TstKdPageTexts::chineseGlyphsRender()
{
    QFETCH(QString, state);
    QFETCH(QString, object);
    loadCatalogue();
    if (QTest::currentTestFailed())
        return;
    auto page = createPage(state);
    // Showing the page applies the style sheets, so widget->font() below is the font they ask for.
    QVERIFY(showAndWait(page.get()));
    QWidget *widget = findTextWidget(page.get(), object);
    QVERIFY(widget);
    const QString text = shownText(widget);
    // An empty text has no missing glyphs and would pass without testing anything.
    QVERIFY(!text.isEmpty());

    // Comparing with an empty string makes a failure print the list of missing glyphs.
    QCOMPARE(missingGlyphs(text, widget->font()), QString());
}

QTEST_MAIN(TstKdPageTexts)
#include "tst_kdpagetexts.moc"
