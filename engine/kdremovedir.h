#pragma once

#include <QString>

// Recursive directory removal that stops at the first entry it cannot delete
// and never follows a symbolic link or a shortcut.
class KdRemoveDir
{
public:
    // True when the directory no longer exists afterwards (also when it did
    // not exist); false when something could not be deleted.
    static bool removeDir(const QString &path);

    KdRemoveDir() = delete;
};
