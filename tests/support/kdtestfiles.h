#pragma once

// Files and folders as tests set them up and read them back.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace KdTest {

// Whole file contents; "<missing>" when it cannot be read.
QByteArray readBytes(const QString &path);
// Whole file contents into *bytes; false when it cannot be read.
bool readFile(const QString &path, QByteArray *bytes);
// Writes data (replacing any earlier contents), creating missing parent folders.
bool writeBytes(const QString &path, const QByteArray &data);

// Something is at the path: a file, a folder, a link (even a dangling one) or
// a shortcut file. (Qt 5 answers exists() for a Windows shortcut by its target.)
bool isPresent(const QString &path);

// A file with data, or a symbolic link to linkTarget when that is given
// (Linux only); parent folders made.
bool createEntry(const QString &path, const QString &linkTarget, const QByteArray &data);
// Builds entries below root: "a/b.txt" a file (parents made), "a/" a
// folder, "a/l->b" a symbolic link at a/l to root/b (Linux only).
bool createTree(const QString &root, const QStringList &entries, const QByteArray &data = QByteArrayLiteral("old"));
// Every entry below root in the same notation, sorted; symbolic links are
// listed, never followed (a shortcut file is a file).
QStringList listTree(const QString &root);
// Relative path -> bytes, for every file below a folder (links read as their target).
QMap<QString, QByteArray> treeFiles(const QString &dir);

// Makes `link` a symbolic link to `target` as the system knows them (on
// Windows an NTFS symbolic link, not a .lnk shortcut). False when this system
// cannot make one: Wine 8 reports success without making any.
bool makeSymbolicLink(const QString &target, const QString &link);
// True when `path` itself is a symbolic link (on Windows a reparse point; a
// .lnk shortcut, which Qt 5 calls a link there, is not one).
bool isSymbolicLink(const QString &path);

// What desktop-file-validate says against a desktop entry, errors and
// warnings alike; empty when it has nothing to say (or why it did not run).
QString desktopEntryComplaints(const QString &path);
// Whether gio keeps metadata (such as the trusted mark) on this machine: it
// needs gvfs. Probes with a scratch file it writes.
bool gioKeepsMetadata(const QString &scratchFile);

#ifdef Q_OS_WIN
// Opens the file the way a running program holds its own files: no other
// open may write or delete it until the holder is destroyed.
class HeldFile
{
public:
    explicit HeldFile(const QString &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool isHeld() const;

private:
    void *m_handle;
};
#endif

} // namespace KdTest
