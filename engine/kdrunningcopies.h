#pragma once

#include <QString>

// Stopping the product's running programs before its files are replaced or
// removed: the installer and the uninstaller follow the same rules.
namespace KdRunningCopies {

// Stops, all at once, what KdSystem::processesToStop finds for the main
// program `appName` (a configured path; only its file name counts) and the
// product folder: each is asked to end, given a grace period, then killed.
// Every process and whether it ended is logged. Returns how many are still
// running.
int stop(const QString &appName, const QString &productFolder);

} // namespace KdRunningCopies
