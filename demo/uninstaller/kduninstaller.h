#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// Removes the installation living in one version folder: what its uninstall
// key records (shortcuts, menu folder, URL protocol), the folder itself, the
// product folder around it when nothing else is left there, and finally the
// uninstall key. It acts only for a folder that an uninstall key names as
// its InstallString.
class KdUninstaller
{
public:
    enum Result { Removed = 0, Refused = 1, Incomplete = 2 };

    KdUninstaller(const QString &installDir, QTextStream &out);

    // Every step is printed to the output stream.
    Result run();

private:
    QStringList keysOfThisInstallation() const;
    bool isUnsafeFolder() const;
    bool removeRecorded(const QString &key);
    bool removeFile(const QString &path, const QString &what);
    void removeMenuFolderWhenEmpty(const QString &path);
    bool removeProtocol(const QString &scheme);
    bool removeInstallFolder();
    bool deleteKey(const QString &key);

    QString m_installDir;
    QTextStream &m_out;
};
