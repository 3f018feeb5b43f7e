#pragma once

#include <QString>

// Why an installation failed, in classes the user can act on. The log keeps
// the engine's English messages; the result page shows a translated sentence
// for the class.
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

// The class of a failure message the extraction worker reports.
Reason fromWorkerMessage(const QString &message);

// A stable English name of the class, for the log and tests.
QString name(Reason reason);

} // namespace KdFailure
