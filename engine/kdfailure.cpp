/*
 * Turns a failure cause into its class and English message through one table, and a class into a
 * log name and a process exit code. message() and reasonOf() both look the cause up with rowOf(),
 * so the two answers come from the same row. name() and exitCode() switch on the class alone.
 * DiskFull, for example, gives "disk full" and NotEnoughSpace, which ends as exit code 10.
 */
#include "kdfailure.h"

namespace KdFailure {

namespace {

// The message is read as Latin-1, so keep its text within that character set.
struct CauseText
{
    Cause cause;
    Reason reason;
    const char *message;
};

// One row per cause: its class and its message.
const CauseText kCauses[] = {
    {Cause::None, Reason::None, ""},
    {Cause::NothingToUnpack, Reason::CannotWrite, "zip file or outpath is empty"},
    {Cause::ArchiveUnreadable, Reason::DamagedPackage, "zip file open fail"},
    {Cause::EntryUnreadable, Reason::DamagedPackage, "read file fail"},
    {Cause::UnsafeEntryName, Reason::DamagedPackage, "unsafe entry name"},
    {Cause::UnsafeEntryPath, Reason::DamagedPackage, "unsafe entry path"},
    {Cause::CannotCreateFile, Reason::CannotWrite, "create file fail"},
    {Cause::CannotWriteFile, Reason::CannotWrite, "write file fail"},
    {Cause::DiskFull, Reason::NotEnoughSpace, "disk full"},
    {Cause::ConfigurationUnusable, Reason::UnusableConfiguration, "configuration unusable"},
    {Cause::InstallFoldersUnusable, Reason::UnusableConfiguration, "install configuration unusable"},
    {Cause::InstallPathIsLink, Reason::CannotWrite, "install path is a link"},
    {Cause::CannotCreateInstallDir, Reason::CannotWrite, "create install dir fail"},
    {Cause::CannotLock, Reason::CannotWrite, "lock file fail"},
    {Cause::AnotherInstallRunning, Reason::AnotherInstallRunning, "another installation is running"},
    {Cause::CannotCreateStagingDir, Reason::CannotWrite, "create staging dir fail"},
    {Cause::CannotWriteManifest, Reason::CannotWrite, "write manifest fail"},
    {Cause::CannotRenameInstallDir, Reason::CannotWrite, "install dir rename fail"},
    {Cause::CannotRegister, Reason::CannotWrite, "register fail"},
    {Cause::UninstallRecordRefused, Reason::DamagedPackage, "the record of what was installed is refused"},
    {Cause::NotThisInstallation, Reason::UnusableConfiguration, "not an installation this uninstaller removes"},
    {Cause::CannotRemove, Reason::CannotWrite, "not everything installed could be removed"},
};

// Searches by value, so rows need not follow the order of the enum; only the None row has a fixed
// place, the first. The reference points into the static table and stays valid.
const CauseText &rowOf(Cause cause)
{
    for (const CauseText &row : kCauses) {
        if (row.cause == cause)
            return row;
    }
    // A cause without a row gets the None row: an empty message and a class that exitCode() turns
    // into 0, the code for success. Add a row with every new Cause.
    return kCauses[0];
}

} // namespace

QString message(Cause cause)
{
    return QString::fromLatin1(rowOf(cause).message);
}

Reason reasonOf(Cause cause)
{
    return rowOf(cause).reason;
}

QString name(Reason reason)
{
    // Without a default label, compilers can warn when a new Reason has no case. Other leaves the
    // switch and shares the final return with values outside the enum.
    switch (reason) {
    case Reason::None: return QStringLiteral("none");
    case Reason::NotEnoughSpace: return QStringLiteral("not enough space");
    case Reason::CannotWrite: return QStringLiteral("cannot write");
    case Reason::DamagedPackage: return QStringLiteral("damaged package");
    case Reason::AnotherInstallRunning: return QStringLiteral("another installation running");
    case Reason::UnusableConfiguration: return QStringLiteral("unusable configuration");
    case Reason::Other: break;
    }
    return QStringLiteral("other");
}

int exitCode(Reason reason)
{
    // Codes 1 to 3 are not returned here, as no Reason maps to them.
    switch (reason) {
    case Reason::None: return ExitCode::Success;
    case Reason::NotEnoughSpace: return ExitCode::NotEnoughSpace;
    case Reason::CannotWrite: return ExitCode::CannotWrite;
    case Reason::DamagedPackage: return ExitCode::DamagedPackage;
    case Reason::AnotherInstallRunning: return ExitCode::AnotherInstallRunning;
    case Reason::UnusableConfiguration: return ExitCode::UnusableConfiguration;
    case Reason::Other: break;
    }
    return ExitCode::Other;
}

} // namespace KdFailure
