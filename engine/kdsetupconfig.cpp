/*
 * Turns an XML file into one DOM element and answers the settings from it. The constructor calls
 * loadConfig(), which leaves either the found <execApp> element or a sentence saying why there is
 * none. The getters go through getValue(), which searches the element's children anew on each call
 * and returns raw text without judging it. checkUsable() is the separate step that judges: it
 * reads the same values through getValue() and holds them against the kRules table, stopping at
 * the first problem. A caller that skips it works with unchecked text.
 */
#include "kdsetupconfig.h"

#include "kdshortcut.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QRegularExpression>
#include <QVector>

// After loadConfig() exactly one of the two results is set: a non-null element, or a non-empty
// problem text. checkUsable() relies on this, since an empty text would read as success.
class KdSetupConfigPrivate
{
public:
    explicit KdSetupConfigPrivate(KdSetupConfig *q) : q_ptr(q) {}

    void loadConfig(const QString &path);

    KdSetupConfig *q_ptr;
    // Outlives the QDomDocument it came from, which is a local of loadConfig(): DOM nodes are
    // reference counted, so this handle keeps the element and its subtree.
    QDomElement m_nExecAppElement;
    // Why loading gave no element; empty once it was found.
    QString m_loadProblem;
};

void KdSetupConfigPrivate::loadConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "error:: open fail " << path;
        m_loadProblem = QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
        return;
    }

    QDomDocument document;
    QString parseError;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &parseError, &line, &column)) {
        qDebug() << "error::setContent fail";
        m_loadProblem = QStringLiteral("the file is not well-formed XML (line %1, column %2: %3)")
                .arg(line).arg(column).arg(parseError);
        file.close();
        return;
    }
    file.close();

    const QDomElement root = document.documentElement();
    // The comparison is case-sensitive, so <Config> is refused as well.
    if (root.tagName() != QLatin1String("config")) {
        qDebug() << "error::xml root tag name not config";
        m_loadProblem = QStringLiteral("the root element is <%1>, not <config>").arg(root.tagName());
        return;
    }

    // Only the first <execApp> counts; later ones are never looked at.
    const QDomNodeList children = root.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        if (!node.isElement())
            continue;
        if (node.nodeName() == QLatin1String("execApp")) {
            qDebug() << "find m_nExecAppElement";
            m_nExecAppElement = node.toElement();
            return;
        }
    }
    // Reached only when no direct child matched; an <execApp> nested deeper is not searched for.
    m_loadProblem = QStringLiteral("no <execApp> element under <config>");
}

namespace {

// Tab and line breaks count as control characters, so a value wrapped over several lines in the
// XML fails each rule built on this.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Both separators count on every system, so one configuration gets the same verdict wherever it is
// checked.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The value as a problem shows it: on one line, control characters spelled
// out, so the build prints one line per problem.
QString quotedValue(const QString &value)
{
    // A tab between a and b comes out as "a\x09b": two hexadecimal digits, padded with a zero.
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

using Rule = bool (*)(const QString &);

// One row of the check. The rule is called only for a value that is not blank; a blank one is
// decided by `required` alone.
struct ElementRule
{
    const char *element;
    Rule rule;
    bool required;
    const char *ruleText;
};

// These texts complete a sentence that begins with the element's name, which is why they start
// with "must be". Each describes a predicate below or in KdShortcut and has to change together
// with it.
const char kPlainNameText[] = "must be one plain name (not \".\" or \"..\", no '/', '\\' or control character)";
const char kRelativePathText[] = "must be a relative path of plain names (not absolute, no empty, \".\" or \"..\" component, no control character)";
const char kSingleLineText[] = "must be one line of text (no control character)";
const char kCategoriesText[] = "must be menu categories, each of ASCII letters, digits, '-' or '_' and followed by ';'";
const char kSwitchText[] = "must be one command-line switch ('-' or '/', then ASCII letters, digits, '-' or '_')";
const char kSchemeText[] = "must be a URL scheme (a letter, then letters, digits, '+', '-' or '.')";

// Order matters only for which problem is reported first: where the files go,
// then what is started, then the names of what is registered.
const ElementRule kRules[] = {
    {"installDir", &KdSetupConfig::isRelativePlainPath, true, kRelativePathText},
    {"DisplayVersion", &KdSetupConfig::isPlainName, true, kPlainNameText},
    {"appName", &KdSetupConfig::isRelativePlainPath, true, kRelativePathText},
    {"appLauncher", &KdSetupConfig::isRelativePlainPath, true, kRelativePathText},
    {"desktopLink", &KdSetupConfig::isPlainName, true, kPlainNameText},
    {"startLink", &KdSetupConfig::isPlainName, true, kPlainNameText},
    // Empty: the menu shortcut goes straight into the programs folder.
    {"startDir", &KdSetupConfig::isPlainName, false, kPlainNameText},
    {"regeditDir", &KdSetupConfig::isPlainName, true, kPlainNameText},
    // Empty: no URL protocol is registered.
    {"invokeRegedit", &KdShortcut::isSchemeName, false, kSchemeText},
    // The uninstall entry runs it; it must lie inside the version folder.
    {"uninstall", &KdSetupConfig::isRelativePlainPath, false, kRelativePathText},
    {"uninstallQuietSwitch", &KdSetupConfig::isSwitch, false, kSwitchText},
    // How the desktop shows the product; each has a default.
    {"appIcon", &KdSetupConfig::isRelativePlainPath, false, kRelativePathText},
    {"categories", &KdSetupConfig::isCategoryList, false, kCategoriesText},
    {"startupWMClass", &KdSetupConfig::isPlainName, false, kPlainNameText},
    {"comment", &KdSetupConfig::isSingleLine, false, kSingleLineText},
    {"chineseName", &KdSetupConfig::isPlainName, false, kPlainNameText},
};

} // namespace

// "--quiet" and "/S" pass; "-" alone is too short, and "/x=1" fails on the '='. Blanks and quotes
// are not in the allowed set, so the switch stays a single argument.
bool KdSetupConfig::isSwitch(const QString &text)
{
    if (text.size() < 2 || (text.at(0) != QLatin1Char('-') && text.at(0) != QLatin1Char('/')))
        return false;
    // The first character is left out because '/' is allowed only there: "/a/b" is refused.
    for (const QChar c : text.mid(1)) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!allowed)
            return false;
    }
    return true;
}

bool KdSetupConfig::isPlainName(const QString &name)
{
    // Trimming serves only the tests for blank and dot names, so " .. " is refused like "..". The
    // loops below look at the untrimmed name; otherwise a trailing line break would go unnoticed.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (isSeparator(c))
            return false;
    }
    return !hasControlCharacter(name);
}

bool KdSetupConfig::isRelativePlainPath(const QString &path)
{
    // "C:" would make the rest relative to a drive on Windows.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return false;
    // Empty parts are kept by the split and then fail isPlainName(). That is what refuses "/a"
    // (parts "" and "a"), "a//b", "a/" and the empty path, while "bin\app" gives "bin" and "app"
    // and passes.
    const QVector<QStringRef> parts = path.splitRef(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QStringRef &part : parts) {
        if (!isPlainName(part.toString()))
            return false;
    }
    return true;
}

// Empty text passes here; whether a setting may be empty is decided by the table in checkUsable().
bool KdSetupConfig::isSingleLine(const QString &text)
{
    return !hasControlCharacter(text);
}

bool KdSetupConfig::isCategoryList(const QString &text)
{
    // "Utility;Office;" matches; "Utility" lacks its ';', and the empty text has no category at
    // all. Static, so the pattern is set up once.
    static const QRegularExpression list(QStringLiteral("^([A-Za-z0-9_-]+;)+$"));
    return list.match(text).hasMatch();
}

// Collects at most one problem in `found`; an empty `found` at the end is the success result.
bool KdSetupConfig::checkUsable(QString *error) const
{
    QString found;
    if (d->m_nExecAppElement.isNull()) {
        found = d->m_loadProblem;
    } else {
        for (const ElementRule &rule : kRules) {
            const QString element = QLatin1String(rule.element);
            const QString value = getValue(element);
            // Only this test trims. The rule further down gets the value as the getters return it,
            // so blanks around a value are judged with it.
            if (value.trimmed().isEmpty()) {
                if (rule.required) {
                    found = QStringLiteral("<%1> is missing or empty").arg(element);
                    break;
                }
                continue;
            }
            if (!rule.rule(value)) {
                // All three texts go into one arg() call, which replaces the markers in a single
                // pass. With chained calls a "%2" inside the configured value could be taken for a
                // marker.
                found = QStringLiteral("<%1> %2: %3").arg(element, QLatin1String(rule.ruleText), quotedValue(value));
                break;
            }
        }
    }
    if (error)
        *error = found;
    return found.isEmpty();
}

KdSetupConfig::KdSetupConfig(QObject *parent)
    : KdSetupConfig(defaultConfigPath(), parent)
{
}

KdSetupConfig::KdSetupConfig(const QString &configPath, QObject *parent)
    : QObject(parent)
    , d(new KdSetupConfigPrivate(this))
{
    // A failed load does not stop construction: the object exists, its getters return empty
    // strings, and checkUsable() reports the reason.
    d->loadConfig(configPath);
}

// Defined here and not in the header because unique_ptr needs the complete KdSetupConfigPrivate to
// delete it, and the header only declares that class.
KdSetupConfig::~KdSetupConfig() = default;

QString KdSetupConfig::defaultConfigPath()
{
    // The ":/" prefix makes QFile read from the resources compiled into the program, not from the
    // disk.
    return QStringLiteral(":/config/installConfig.xml");
}

// Returns the same empty string for an absent element, an empty one and a failed load; callers
// cannot tell them apart. The key must match the element's spelling exactly, including case.
QString KdSetupConfig::getValue(const QString &key) const
{
    if (d->m_nExecAppElement.isNull())
        return QString();

    // The first element of that name wins; its text is taken verbatim.
    const QDomNodeList children = d->m_nExecAppElement.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        // text() also gathers the text of nested elements, so markup inside a setting does not cut
        // its value short.
        if (node.nodeName() == key)
            return node.toElement().text();
    }
    return QString();
}

// DisplayName, Publisher and URLInfoAbout have no row in kRules: checkUsable() succeeds even when
// they are missing. A new setting that ends up in a path or key needs a row there besides its
// getter.
QString KdSetupConfig::DisplayName() const { return getValue(QStringLiteral("DisplayName")); }
QString KdSetupConfig::DisplayVersion() const { return getValue(QStringLiteral("DisplayVersion")); }
QString KdSetupConfig::Publisher() const { return getValue(QStringLiteral("Publisher")); }
QString KdSetupConfig::URLInfoAbout() const { return getValue(QStringLiteral("URLInfoAbout")); }
QString KdSetupConfig::appLauncher() const { return getValue(QStringLiteral("appLauncher")); }
QString KdSetupConfig::appName() const { return getValue(QStringLiteral("appName")); }
QString KdSetupConfig::desktopLink() const { return getValue(QStringLiteral("desktopLink")); }
QString KdSetupConfig::installDir() const { return getValue(QStringLiteral("installDir")); }
QString KdSetupConfig::invokeRegedit() const { return getValue(QStringLiteral("invokeRegedit")); }
QString KdSetupConfig::regeditDir() const { return getValue(QStringLiteral("regeditDir")); }
QString KdSetupConfig::startDir() const { return getValue(QStringLiteral("startDir")); }
QString KdSetupConfig::startLink() const { return getValue(QStringLiteral("startLink")); }
// Returned untrimmed, as the others are; KdUninstaller::requestFor() trims it before matching it
// against the program's path.
QString KdSetupConfig::uninstall() const { return getValue(QStringLiteral("uninstall")); }
QString KdSetupConfig::appIcon() const { return getValue(QStringLiteral("appIcon")); }
QString KdSetupConfig::uninstallQuietSwitch() const { return getValue(QStringLiteral("uninstallQuietSwitch")); }
QString KdSetupConfig::categories() const { return getValue(QStringLiteral("categories")); }
QString KdSetupConfig::startupWMClass() const { return getValue(QStringLiteral("startupWMClass")); }
QString KdSetupConfig::comment() const { return getValue(QStringLiteral("comment")); }
QString KdSetupConfig::chineseName() const { return getValue(QStringLiteral("chineseName")); }
