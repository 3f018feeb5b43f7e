#pragma once

#include <QString>

// Recursive directory removal that stops at the first entry it cannot delete
// and never follows a symbolic link or a shortcut.
class KdRemoveDir
{
public:
    // True when the directory no longer exists afterwards (also when it did
    // not exist); false when something could not be deleted, with *error
    // (when given) naming the first entry that stayed and why. The steps
    // are logged as well.
    static bool removeDir(const QString &path, QString *error = nullptr);

    KdRemoveDir() = delete;
};
