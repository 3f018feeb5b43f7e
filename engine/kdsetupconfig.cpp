#include "kdsetupconfig.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

class KdSetupConfigPrivate
{
public:
    explicit KdSetupConfigPrivate(KdSetupConfig *q) : q_ptr(q) {}

    void loadConfig(const QString &path);

    KdSetupConfig *q_ptr;
    QDomElement m_nExecAppElement;
};

void KdSetupConfigPrivate::loadConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "error:: open fail " << path;
        return;
    }

    QDomDocument document;
    if (!document.setContent(&file)) {
        qDebug() << "error::setContent fail";
        file.close();
        return;
    }
    file.close();

    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("config")) {
        qDebug() << "error::xml root tag name not config";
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
}

KdSetupConfig::KdSetupConfig(QObject *parent)
    : KdSetupConfig(defaultConfigPath(), parent)
{
}

KdSetupConfig::KdSetupConfig(const QString &configPath, QObject *parent)
    : QObject(parent)
    , d(new KdSetupConfigPrivate(this))
{
    d->loadConfig(configPath);
}

KdSetupConfig::~KdSetupConfig()
{
    delete d;
}

QString KdSetupConfig::defaultConfigPath()
{
    return QStringLiteral(":/config/installConfig.xml");
}

QString KdSetupConfig::getValue(const QString &key) const
{
    if (d->m_nExecAppElement.isNull())
        return QString();

    // The first element of that name wins; its text is taken verbatim.
    const QDomNodeList children = d->m_nExecAppElement.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        if (node.nodeName() == key)
            return node.toElement().text();
    }
    return QString();
}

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
QString KdSetupConfig::uninstall() const { return getValue(QStringLiteral("uninstall")); }
