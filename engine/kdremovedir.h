#pragma once

#include <QString>
#include <QStringList>

// Removing folders without ever following a symbolic link or a shortcut:
// a whole tree, or only what an installation put into its version folder.
class KdSafeFolder;

class KdRemoveDir
{
public:
    // The whole tree. Recursive directory removal that stops at the first
    // entry it cannot delete. True when the directory no longer exists
    // afterwards (also when it did not exist); false when something could
    // not be deleted, with *error (when given) naming the first entry that
    // stayed and why. The steps are logged as well.
    static bool removeDir(const QString &path, QString *error = nullptr);

    // Whether the version folder has an install.manifest (whatever it is,
    // a link or an unreadable file included): then removeInstalled() is the
    // removal that keeps the user's files, and removeDir() would not.
    static bool hasManifest(const QString &versionFolder);

    // Only what the version folder's install.manifest lists: the files, then
    // the folders left empty (deepest first), then the manifest, then the
    // version folder when nothing is left in it. Everything else stays and
    // is named in *kept (paths relative to the folder, a folder with a
    // trailing '/', an unlisted folder once without its contents): files
    // the user added, and a link or other entry found where the manifest
    // lists a file or folder. Paths are walked from the folder as it was
    // opened at the start, one component at a time, and never through a
    // link: a folder swapped for a link meanwhile cannot lead a removal
    // elsewhere.
    //
    // False, with *error (when given) saying why, when there is no manifest,
    // it cannot be read, or it is refused as a whole (no header, a path that
    // is absolute or leaves the folder): then nothing is removed. False as
    // well when a listed file or folder could not be removed: the others
    // are removed, the manifest stays so that the removal can be run again,
    // and *error names the first that stayed.
    //
    // `spared`, when given, is a listed file (relative) that the caller
    // removes itself, last (a program still running from it): it is left in
    // place and counts as neither kept nor failed; while it is there the
    // manifest and the folders holding it stay, so that a second call after
    // it is gone finishes the removal.
    static bool removeInstalled(const QString &versionFolder, QStringList *kept = nullptr, QString *error = nullptr,
                                const QString &spared = QString());
    // The same for the folder `name` below an open folder, reached through
    // its handle. The mark of an installer's work folder counts as neither
    // installed nor kept: while it is there the folder itself stays, for the
    // caller to finish.
    // *notRemoved (when given) lists the installed files that stayed
    // because they could not be removed (in use, no right), relative.
    static bool removeInstalled(KdSafeFolder &parent, const QString &name, QStringList *kept = nullptr,
                                QString *error = nullptr, QStringList *notRemoved = nullptr);

    KdRemoveDir() = delete;
};
