/*
 * Builds install configurations as XML bytes and fills a QTest table with them, pairing each with
 * the text a reader's problem must contain. The settings flow one way: usableSettings() gives the
 * base list, configWith() changes one element of it, and configXml() turns the result into the
 * document. A few rows bypass that path, because their fault lies in the XML itself and not in a
 * setting. Nothing is shared between calls, so each row is built afresh from the base list.
 */
#include "kdtestconfigs.h"

#include "kdtestfiles.h"

#include <QTest>

namespace KdTest {

// Setting texts are escaped but element names and `raw` are not, so `raw` can carry markup such as
// a comment and must bring its own indentation and line end. For example, the setting ("comment",
// "Lights; halls & more") becomes the line <comment>Lights; halls &amp; more</comment>, indented
// by two tabs and ended by "\r\n".
QByteArray configXml(const ConfigSettings &settings, const QString &raw)
{
    QString xml = QStringLiteral("<config>\r\n\t<execApp>\r\n") + raw;
    // The two-argument arg() fills both markers in one pass, so a "%1" inside a setting's text
    // would stay as it is.
    for (const auto &setting : settings)
        xml += QStringLiteral("\t\t<%1>%2</%1>\r\n").arg(setting.first, setting.second.toHtmlEscaped());
    xml += QStringLiteral("\t</execApp>\r\n</config>\r\n");
    return xml.toUtf8();
}

bool writeConfig(const QString &path, const ConfigSettings &settings)
{
    return writeBytes(path, configXml(settings));
}

namespace ConfigRules {

// The list order is the order in the file. addRows() depends on the URLInfoAbout text: its raw
// ampersand row replaces part of that address, and would silently hold a usable configuration if
// the address no longer matched. The startDir text is written as UTF-8 escapes, so the encoding of
// this source file has no effect on it.
ConfigSettings usableSettings()
{
    return {{QStringLiteral("appName"), QStringLiteral("Windows/KdCfgApp.exe")},
            {QStringLiteral("appLauncher"), QStringLiteral("Windows/KdCfgLauncher.exe")},
            {QStringLiteral("startDir"), QString::fromUtf8("\xe7\xbb\xb4\xe5\xb0\x94\xe8\x8e\xab")},
            {QStringLiteral("startLink"), QStringLiteral("Lumenhall")},
            {QStringLiteral("desktopLink"), QStringLiteral("Lumenhall")},
            {QStringLiteral("regeditDir"), QStringLiteral("Lumenhall")},
            {QStringLiteral("installDir"), QStringLiteral("Velmo/Lumenhall")},
            {QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")},
            {QStringLiteral("uninstall"), QStringLiteral("uninstall.exe")},
            {QStringLiteral("DisplayVersion"), QStringLiteral("V2.0.1")},
            {QStringLiteral("URLInfoAbout"), QStringLiteral("https://velmo.example/lumenhall")},
            {QStringLiteral("Publisher"), QStringLiteral("velmo")}};
}

// A replaced element keeps its place, and one the base list lacks goes to the end:
// "DisplayVersion" stays the tenth setting, while "invokeRegedit" becomes a thirteenth. An empty
// `element` matches nothing and gives the usable configuration unchanged, as does removing an
// element that is not there.
QByteArray configWith(const QString &element, const QString &text, bool remove, const QString &raw)
{
    ConfigSettings settings;
    bool seen = false;
    for (const auto &setting : usableSettings()) {
        if (setting.first != element) {
            settings.append(setting);
            continue;
        }
        seen = true;
        // An empty text still writes the element, as in <installDir></installDir>; only `remove`
        // leaves it out. The table tests both cases for DisplayVersion.
        if (!remove)
            settings.append({element, text});
    }
    // Without the test for an empty name, the call that asks for no change would append a nameless
    // element and break the XML.
    if (!seen && !element.isEmpty() && !remove)
        settings.append({element, text});
    return configXml(settings, raw);
}

// Call this from a test's data function, before fetching anything: QTest needs the columns
// declared before the first row, and each row streams its values in column order. With withUsable
// false the table holds refusals only.
void addRows(bool withUsable)
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("named");

    if (withUsable) {
        QTest::newRow("usable") << configWith(QString(), QString()) << QString();
        // An empty startDir is accepted, unlike an empty installDir, desktopLink or regeditDir,
        // which the table below expects to be refused.
        QTest::newRow("usable, no start-menu folder") << configWith(QStringLiteral("startDir"), QString()) << QString();
        QTest::newRow("usable, quiet uninstall switch")
            << configWith(QStringLiteral("uninstallQuietSwitch"), QStringLiteral("--quiet")) << QString();
        QTest::newRow("usable, Windows-style quiet switch")
            << configWith(QStringLiteral("uninstallQuietSwitch"), QStringLiteral("/S")) << QString();
        QTest::newRow("usable, URL scheme") << configWith(QStringLiteral("invokeRegedit"), QStringLiteral("lumen-hall+x.1"))
                                            << QString();
        // Two dots are refused only as a whole path component, so a longer name that contains them
        // must pass; the row "desktop link .." is the counterpart.
        QTest::newRow("usable, blanks and dots inside names")
            << configWith(QStringLiteral("desktopLink"), QStringLiteral("Lumenhall 2.0 ..beta")) << QString();
        // configWith() changes a single element, so this row appends its five optional ones to the
        // base list and calls configXml() itself.
        QTest::newRow("usable, desktop presentation")
            << configXml(usableSettings() + ConfigSettings{{QStringLiteral("appIcon"), QStringLiteral("config/product icon.png")},
                          {QStringLiteral("categories"), QStringLiteral("Development;X-Velmo_Tools;")},
                          {QStringLiteral("startupWMClass"), QStringLiteral("lumenhall.bin")},
                          {QStringLiteral("comment"), QStringLiteral("Lights; halls & more")},
                          {QStringLiteral("chineseName"), QString::fromUtf8("\xe6\xb5\x81\xe6\x98\x8e\xe5\x8e\x85")}},
                         QString())
            << QString();
    }

    // Each row spoils one element of an otherwise usable configuration, so a refusal can be put
    // down to that element alone. Add new cases here when naming the element is enough to
    // recognise the problem.
    const struct { const char *row; const char *element; const char *text; } bad[] = {
        {"version empty", "DisplayVersion", ""},
        {"version blank", "DisplayVersion", "  "},
        {"version .", "DisplayVersion", "."},
        {"version ..", "DisplayVersion", ".."},
        {"version with a folder", "DisplayVersion", "V2/0"},
        {"version with a backslash", "DisplayVersion", "V2\\0"},
        {"version absolute", "DisplayVersion", "/abs"},
        {"version with a line break", "DisplayVersion", "V2\n"},
        {"install folder .", "installDir", "."},
        {"install folder ..", "installDir", ".."},
        {"install folder absolute", "installDir", "/abs"},
        {"install folder with ..", "installDir", "a/../b"},
        {"install folder with an empty component", "installDir", "Velmo//Lumenhall"},
        {"install folder with a trailing separator", "installDir", "Velmo/"},
        {"install folder on a drive", "installDir", "C:Velmo"},
        {"install folder empty", "installDir", ""},
        {"main executable leaves the folder", "appName", "../x"},
        {"main executable absolute", "appName", "/usr/bin/x"},
        {"launcher with . component", "appLauncher", "Windows/./x.exe"},
        {"launcher backslash absolute", "appLauncher", "\\Windows\\x.exe"},
        {"desktop link ../x", "desktopLink", "../x"},
        {"desktop link ..", "desktopLink", ".."},
        {"desktop link empty", "desktopLink", ""},
        {"start link ../x", "startLink", "../x"},
        {"start link /abs", "startLink", "/abs"},
        {"start folder ../x", "startDir", "../x"},
        {"start folder .", "startDir", "."},
        {"registry key with a backslash", "regeditDir", "a\\b"},
        {"registry key empty", "regeditDir", ""},
        {"scheme with a backslash", "invokeRegedit", "a\\b"},
        {"scheme starting with a digit", "invokeRegedit", "1abc"},
        {"scheme with a blank", "invokeRegedit", "lumen hall"},
        {"scheme with a colon", "invokeRegedit", "lumen:"},
        {"uninstaller outside the version folder", "uninstall", "../../other/uninstall.exe"},
        {"uninstaller absolute", "uninstall", "/usr/bin/uninstall"},
        {"icon outside the bundle", "appIcon", "../icon.png"},
        {"icon absolute", "appIcon", "/usr/share/icon.png"},
        {"quiet switch adding a command", "uninstallQuietSwitch", "--quiet & del C:\\"},
        {"quiet switch with a quote", "uninstallQuietSwitch", "--quiet\" \"x"},
        {"quiet switch without its dash", "uninstallQuietSwitch", "quiet"},
        {"quiet switch a dash alone", "uninstallQuietSwitch", "-"},
        {"categories without a closing ;", "categories", "Utility"},
        {"categories adding a key", "categories", "Utility;\nExec=evil;"},
        {"categories with a blank", "categories", "Office Tools;"},
        {"window class with a line break", "startupWMClass", "W\nHidden=true"},
        {"comment with a line break", "comment", "a\nExec=evil"},
        {"Chinese name with a line break", "chineseName", "a\rb"},
    };
    // The element name yields both the input and the expectation: "scheme with a blank" adds
    // <invokeRegedit> with the text "lumen hall" and expects "<invokeRegedit>" in the problem.
    for (const auto &row : bad) {
        const QString element = QLatin1String(row.element);
        QTest::newRow(row.row) << configWith(element, QString::fromUtf8(row.text))
                               << QStringLiteral("<%1>").arg(element);
    }
    // These rows expect a whole phrase, since a missing element must be reported as missing and
    // not merely named.
    QTest::newRow("launcher missing") << configWith(QStringLiteral("appLauncher"), QString(), true)
                                      << QStringLiteral("<appLauncher> is missing or empty");
    QTest::newRow("version missing") << configWith(QStringLiteral("DisplayVersion"), QString(), true)
                                     << QStringLiteral("<DisplayVersion> is missing or empty");
    // A commented-out element does not stand in for the real one.
    QTest::newRow("empty version after a commented-out one")
        << configWith(QStringLiteral("DisplayVersion"), QString(), false,
                      QStringLiteral("\t\t<!-- <DisplayVersion>V1.0</DisplayVersion> -->\r\n"))
        << QStringLiteral("<DisplayVersion> is missing or empty");
    // The ampersand goes in after the XML is built, because configXml() would have escaped it.
    // Left raw, "&b=2" starts an entity reference that has no closing semicolon.
    QByteArray ampersand = configWith(QString(), QString());
    ampersand.replace("velmo.example/lumenhall", "velmo.example/?a=1&b=2");
    QTest::newRow("raw ampersand") << ampersand << QStringLiteral("not well-formed XML");
    // The execApp part is present here, so only the name of the root element can cause the
    // refusal.
    QTest::newRow("other root element")
        << QByteArray("<settings>\r\n\t<execApp><installDir>a</installDir></execApp>\r\n</settings>\r\n")
        << QStringLiteral("not <config>");
    QTest::newRow("no execApp") << QByteArray("<config><app/></config>") << QStringLiteral("<execApp>");
    // Empty bytes stand for an absent file, so this table cannot express a file that exists but is
    // empty.
    QTest::newRow("no file") << QByteArray() << QStringLiteral("cannot be opened");
}

} // namespace ConfigRules

} // namespace KdTest
