#pragma once

#include "kdinstallpath.h"
#include "kdsafefolder.h"

#include <QString>
#include <QStringList>

// The folders of one product folder (version folders and the installer's
// work folders), changed only through a handle to the product folder opened
// without following a link: a folder swapped for a link meanwhile cannot
// redirect a create, rename or removal. Names are single names in the
// product folder.
//
// An earlier version is removed in steps a kill may interrupt anywhere: it
// is marked, renamed to a work name in one step (from then on it never looks
// like an installation), what its manifest lists is removed, and what the
// user added goes back (into the version that replaced it where nothing
// installed has that path, else under the version's own name). recoverAll()
// finishes whatever a run that died left, from the marks alone. Where the
// system refuses the rename (Windows, while a program holds a file inside
// open), what can go is removed in place. Installed files still in use go
// at the next restart where the system can do that.
class KdProductFolder
{
public:
    bool open(const QString &path, QString *error = nullptr);
    // Lets go of the product folder (on Windows a held folder cannot be
    // removed).
    void close();
    // `relative` below the product folder, in the system's separators.
    QString absolute(const QString &relative) const;
    bool isOpen() const { return m_folder.isOpen(); }
    QString path() const { return m_folder.path(); }
    KdSafeFolder &folder() { return m_folder; }

    bool mark(const QString &name, const KdInstallPath::WorkMark &mark, bool *diskFull = nullptr);
    void unmark(const QString &name);
    bool readMark(const QString &name, KdInstallPath::WorkMark *mark) const;
    // Whether `name` is a folder holding a complete installation (a manifest
    // whose every entry is there).
    bool isCompleteInstallation(const QString &name) const;

    // Removes the earlier version `name`: only what its manifest lists (the
    // whole folder when it has none). What stays is added to *kept (paths
    // below the product folder, where it is now). False when the version
    // could not be renamed out of service; then it was removed in place as
    // far as it could be.
    bool retire(const QString &name, QStringList *kept);
    // Finishes the marked work folder `name`: one being unpacked or thrown
    // away goes whole, an earlier copy of a version goes back when its name
    // is free, a version being removed is removed (as retire()).
    void finish(const QString &name, QStringList *kept);
    // finish() for every marked work folder; unmarked folders stay whatever
    // their names, and a mark left in a version folder goes.
    void recoverAll(QStringList *kept);
    // The whole tree `name` (a work folder of this run), its mark last.
    bool removeWorkTree(const QString &name);

    // Installed files of earlier versions that a program kept in use (or
    // that could not be removed for another reason), since the last call:
    // those the system removes at its next restart, and those it does not.
    // Absolute paths, in the system's separators.
    QStringList takeRemovedAtRestart();
    QStringList takeNotRemoved();

private:
    void finishRemoval(const QString &name, const KdInstallPath::WorkMark &mark, QStringList *kept);
    void removeInPlace(const QString &name, const KdInstallPath::WorkMark &mark, QStringList *kept);
    QString settleKept(const QString &name, const QString &original, const QStringList &entries,
                       const QStringList &inUse, QStringList *kept);
    void leaveForRestart(const QString &name, const QStringList &inUse);
    bool removeTree(const QString &relative);
    void removeEmptyFolders(const QString &relative);
    bool makeParents(const QString &relative);
    QString freeName(const QString &wanted) const;

    KdSafeFolder m_folder;
    QStringList m_removedAtRestart;
    QStringList m_notRemoved;
};
