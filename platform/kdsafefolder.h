#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// A folder held open from the moment open() succeeds, and the paths below it
// reached one component at a time without following a link. What happens to
// the folder's path afterwards (renamed, swapped for a link to another tree)
// does not change which tree the calls act on; a folder below it that is a
// link (on Windows any name-surrogate reparse point: symbolic link,
// junction) stops the walk instead of leading elsewhere.
//
// Relative paths use '/' between components; a component that is empty,
// "." or "..", or that the system would split further, is refused.
class KdSafeFolder
{
public:
    enum class Kind {
        Missing,   // nothing at the path
        File,      // a regular file
        Folder,    // a real folder
        Link,      // a link (or, on Windows, a reparse point naming another place)
        Other,     // a device, pipe, socket
        Blocked,   // a folder on the way is a link, no folder, or cannot be opened
    };

    KdSafeFolder();
    ~KdSafeFolder();
    KdSafeFolder(const KdSafeFolder &) = delete;
    KdSafeFolder &operator=(const KdSafeFolder &) = delete;

    // Opens `path`, which must be a real folder and no link itself.
    bool open(const QString &path, QString *error = nullptr);
    // Opens the folder at `relative` below `parent`, reached through the
    // parent's handle without following a link.
    bool open(const KdSafeFolder &parent, const QString &relative, QString *error = nullptr);
    bool isOpen() const;
    QString path() const;
    // Lets go of the folder; calls after this fail until it is opened again.
    void close();

    // What is at `relative`, the entry itself, never what a link names.
    Kind kind(const QString &relative) const;
    // Removes the regular file at `relative`; anything else there is refused.
    bool removeFile(const QString &relative, QString *error = nullptr);
    // Removes the folder at `relative` when it is empty. *notEmpty (when
    // given) tells that it failed because something is inside.
    bool removeEmptyFolder(const QString &relative, bool *notEmpty = nullptr, QString *error = nullptr);
    // The names in the folder at `relative` ("" is the folder itself),
    // unsorted; false when it cannot be listed.
    bool entries(const QString &relative, QStringList *names, QString *error = nullptr) const;
    // The regular file at `relative`, refused above maxBytes.
    bool readFile(const QString &relative, qint64 maxBytes, QByteArray *bytes, QString *error = nullptr) const;

    // Creates the folder at `relative`; fails when anything is there.
    bool makeFolder(const QString &relative, QString *error = nullptr);
    // Renames `from` to `to` (both below this folder); fails when anything
    // is at `to`, and never follows a link on the way or at either end.
    bool rename(const QString &from, const QString &to, QString *error = nullptr);
    // Swaps the two entries in one step. *unsupported (when given) tells
    // that the system or the file system has no such step; then nothing
    // changed and the caller takes another way.
    bool exchange(const QString &first, const QString &second, bool *unsupported = nullptr,
                  QString *error = nullptr);
    // Writes `bytes` to a fresh file beside `relative`, syncs it, and renames
    // it over `relative` (a link there is replaced, never followed). *diskFull
    // (when given) tells that the volume had no room left.
    bool writeFile(const QString &relative, const QByteArray &bytes, bool *diskFull = nullptr,
                   QString *error = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
