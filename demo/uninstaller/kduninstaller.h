#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class KdRunLock;

// Removes the installation living in one version folder: exactly the files
// and folders its install.manifest lists, then what its uninstall key records
// (shortcuts, menu folder, URL protocol), and finally the uninstall key. A
// folder holding anything it did not install stays, and it says what it
// kept. It acts only for a folder that an uninstall key names as its
// InstallString and itself as its UninstallString, and only while no
// installation of the product runs (it takes the installer's run lock).
class KdUninstaller
{
public:
    enum Result { Removed = 0, Refused = 1, Incomplete = 2, Busy = 3 };

    // `program` is the uninstaller itself: the uninstall entry it removes
    // names it as its UninstallString.
    KdUninstaller(const QString &installDir, const QString &program, QTextStream &out);

    // Every step is printed to the output stream.
    Result run();


private:
    // Waits a few seconds for a running installation of the product; Busy
    // when it goes on.
    Result takeRunLock(KdRunLock &lock);
    Result uninstall();
    bool findKeysOfThisInstallation(QStringList *keys);
    bool isUnsafeFolder() const;
    bool removeInstalled();
    void removeFolderWhenEmpty(const QString &path);
    // Keeps the entry unless filesRemoved and every recorded item went.
    bool removeRegistration(const QStringList &keys, bool filesRemoved);
    bool removeRecorded(const QString &key);
    bool removeFile(const QString &path, const QString &what);
    void removeMenuFolderWhenEmpty(const QString &path);
    bool removeProtocol(const QString &desktopId, const QString &scheme);
    bool deleteKey(const QString &key);

    QString m_installDir;
    QString m_program;
    QTextStream &m_out;
};
