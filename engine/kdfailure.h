#pragma once

#include <QMetaType>
#include <QString>

// Why an installation failed, in classes the user can act on, and every way a
// run can fail. The log and sigSetupFinished keep the engine's English
// messages; the result page shows a translated sentence for the class. Both
// are given here once, per cause: nothing is read back from a message.
namespace KdFailure {

enum class Reason {
    None,                   // no failure
    NotEnoughSpace,         // the disk filled up (or too little space to begin)
    CannotWrite,            // a file, folder or registration could not be written
    DamagedPackage,         // the payload archive is unreadable or inconsistent
    AnotherInstallRunning,  // another installer of this product holds the lock
    UnusableConfiguration,  // the install configuration breaks the rules
    Other                   // anything else
};

// Every failure the extraction worker and the controller report.
enum class Cause {
    None,
    // The extraction worker.
    NothingToUnpack,          // no archive or no output folder
    ArchiveUnreadable,        // the central directory cannot be read or fails its checks
    EntryUnreadable,          // an entry's records or data fail their checks
    UnsafeEntryName,          // an entry name that could land outside the folder
    UnsafeEntryPath,          // an entry that would be written through a link
    CannotCreateFile,
    CannotWriteFile,
    DiskFull,
    // The controller.
    ConfigurationUnusable,    // the configuration breaks the rules
    InstallFoldersUnusable,   // no product folder or no plain version name
    InstallPathIsLink,
    CannotCreateInstallDir,
    CannotLock,
    AnotherInstallRunning,
    CannotCreateStagingDir,
    CannotWriteManifest,
    CannotRenameInstallDir,
    CannotRegister,
    // The uninstaller.
    UninstallRecordRefused,   // install.manifest missing, unreadable or refused: nothing removed
    NotThisInstallation,      // no uninstall entry names this folder and uninstaller, or no usable folder
    CannotRemove              // something installed or registered could not be removed
};

// The English message of a cause (empty for None): the text the log and the
// controller's signals carry.
QString message(Cause cause);

// The class of a cause.
Reason reasonOf(Cause cause);

// Stores cause in *out (when given) and returns false, like KdError::fail.
inline bool fail(Cause *out, Cause cause)
{
    if (out)
        *out = cause;
    return false;
}

// A stable English name of the class, for the log and tests.
QString name(Reason reason);

// The installer's exit codes, one per way a run ends (the README lists
// them): scripts and deployment tools tell the outcomes apart by these.
namespace ExitCode {
constexpr int Success = 0;
constexpr int BundleRefused = 1;      // the appended bundle is damaged or unreadable
constexpr int FolderUndecodable = 2;  // the folder argument does not decode in the locale
constexpr int UsageRefused = 3;       // an unknown option, or a silent run given two folders
constexpr int NotEnoughSpace = 10;
constexpr int CannotWrite = 11;
constexpr int DamagedPackage = 12;
constexpr int AnotherInstallRunning = 13;
constexpr int UnusableConfiguration = 14;
constexpr int Other = 15;
} // namespace ExitCode

// The exit code of a run that ended with `reason` (Success for None).
int exitCode(Reason reason);

} // namespace KdFailure

// The worker's failure class crosses threads alongside its message.
Q_DECLARE_METATYPE(KdFailure::Reason)
