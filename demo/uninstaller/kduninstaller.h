#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// Removes the installation living in one version folder: exactly the files
// and folders its install.manifest lists, then what its uninstall key records
// (shortcuts, menu folder, URL protocol), and finally the uninstall key. A
// folder holding anything it did not install stays, and it says what it
// kept. It acts only for a folder that an uninstall key names as its
// InstallString.
class KdUninstaller
{
public:
    enum Result { Removed = 0, Refused = 1, Incomplete = 2 };

    KdUninstaller(const QString &installDir, QTextStream &out);

    // Every step is printed to the output stream.
    Result run();

    // What the installer unpacked, as the version folder's install.manifest
    // records it: a first line "# kdsetup manifest 1", then one path per line
    // relative to the version folder, '/' between components, folders with a
    // trailing '/', parents before children.
    struct Manifest
    {
        bool present = false;
        QStringList files;
        QStringList folders;
        QString problem;  // why the manifest is refused; empty when usable
    };
    static QString manifestName();
    static Manifest readManifest(const QString &versionFolder);

private:
    QStringList keysOfThisInstallation() const;
    bool isUnsafeFolder() const;
    bool removeInstalled(const Manifest &manifest);
    bool removeInstalledFile(const QString &relative);
    bool removeInstalledFolder(const QString &relative);
    bool resolvesInside(const QString &relative) const;
    void removeFolderWhenEmpty(const QString &path);
    // Keeps the entry unless filesRemoved and every recorded item went.
    bool removeRegistration(const QStringList &keys, bool filesRemoved);
    bool removeRecorded(const QString &key);
    bool removeFile(const QString &path, const QString &what);
    void removeMenuFolderWhenEmpty(const QString &path);
    bool removeProtocol(const QString &scheme);
    bool deleteKey(const QString &key);

    QString m_installDir;
    QString m_canonicalInstallDir;
    QTextStream &m_out;
};
