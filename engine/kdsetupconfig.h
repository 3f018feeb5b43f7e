#pragma once

#include <QObject>
#include <QString>

class KdSetupConfigPrivate;

// Read-only view of the install configuration: one getter per setting of the
// first <execApp> element under the <config> root. The file is read once, in
// the constructor; a missing file, a parse error or a missing setting all
// read as empty strings.
class KdSetupConfig : public QObject
{
    Q_OBJECT

public:
    // Reads the configuration compiled into the resource bundle.
    explicit KdSetupConfig(QObject *parent = nullptr);
    // Reads the configuration from configPath instead (tests, tools).
    explicit KdSetupConfig(const QString &configPath, QObject *parent = nullptr);
    ~KdSetupConfig() override;

    QString DisplayName() const;
    QString DisplayVersion() const;
    QString Publisher() const;
    QString URLInfoAbout() const;
    QString appLauncher() const;
    QString appName() const;
    QString desktopLink() const;
    QString installDir() const;
    QString invokeRegedit() const;
    QString regeditDir() const;
    QString startDir() const;
    QString startLink() const;
    QString uninstall() const;

    static QString defaultConfigPath();

private:
    QString getValue(const QString &key) const;

    KdSetupConfigPrivate *d;
};
