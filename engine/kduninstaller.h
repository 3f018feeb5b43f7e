#pragma once

#include "kdfailure.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KdSetupConfig;
class KdUninstallerPrivate;

// Removes the installation living in one version folder, as its uninstaller:
// exactly the files and folders its install.manifest lists and then the
// folders left empty, the shortcuts, menu folder, URL protocol and icon its
// uninstall entry records, and that entry. Whatever the installation did not
// put there stays and is named (kept()), unless the caller asks for the rest
// of the version folder to go too; nothing outside the version folder is
// removed but the registration and the product's folders left empty.
//
// It acts only for a folder that an uninstall entry records as its
// InstallString with this uninstaller as its UninstallString (both compared
// as the file system resolves them), only with a manifest it accepts (a
// refused one removes nothing at all), and only while no installation of the
// product runs: it takes the installer's run lock, waiting up to 5 s. With
// the lock held it stops the product's running programs by the installer's
// rules. When something cannot be removed, the uninstall entry stays, so
// that the uninstaller can be run again; the uninstaller's own file goes
// last, after the entry, so that a run cut short can always be repeated.
class KdUninstaller
{
public:
    struct Request
    {
        QString versionFolder;  // the installation to remove
        QString program;        // the uninstaller, as the uninstall entry names it
        QString appName;        // the configured main program (its running copies are stopped)
        QString installDir;     // the configured installDir: the product's folders above the version folder
        bool removeAddedFiles = false;  // the rest of the version folder goes too
        // Called once per run, on the running thread, with the run's exit
        // code as soon as it is known: before the last step, the removal
        // of the uninstaller's own file (and the folders that held only
        // it), which the process waiting for this verdict may keep in use
        // until it has it. The step runs when the callback returns.
        std::function<void(int exitCode)> outcomeKnown;
    };

    // The request for the uninstaller `program`, which lies in its
    // installation where the configuration's <uninstall> says. False with
    // *error when the configuration names no uninstaller or `program` does
    // not end with that path.
    static bool requestFor(const KdSetupConfig &config, const QString &program, Request *request,
                           QString *error = nullptr);

    explicit KdUninstaller(const Request &request);
    ~KdUninstaller();

    KdUninstaller(const KdUninstaller &) = delete;
    KdUninstaller &operator=(const KdUninstaller &) = delete;

    // Every step, on the calling thread (a GUI runs it on another one). Every
    // step and its outcome is logged. True when everything installed and
    // registered is gone (kept() may still name the user's files).
    bool run();

    KdFailure::Cause failure() const;
    // Why the run failed, in English, with the path or key and the system's
    // reason; empty after success.
    QString error() const;
    // What stayed, as absolute paths (a folder with a trailing '/').
    QStringList kept() const;
    // KdFailure's exit code for the outcome.
    int exitCode() const;

private:
    std::unique_ptr<KdUninstallerPrivate> d;
};
