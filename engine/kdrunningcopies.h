#pragma once

#include <QString>

// Stopping the product's running programs before its files are replaced or
// removed: the installer and the uninstaller follow the same rules.
namespace KdRunningCopies {

// Stops, all at once, what KdSystem::processesToStop finds for the main
// program `appName` (a configured path; only its file name counts) and the
// product folder: each is asked to end, given a grace period, then killed.
// Every process and whether it ended is logged. Returns how many are still
// running. A process running `spared` (the uninstaller, whose first process
// waits for its copy's outcome) is left running.
int stop(const QString &appName, const QString &productFolder, const QString &spared = QString());

} // namespace KdRunningCopies
