#ifndef KDPACKER_H
#define KDPACKER_H

#include <QString>

class KdZipArchive;
class QIODevice;

// Writes and checks the payload archive the installer carries.
//
// The extraction side relies on a narrow ZIP dialect: every directory has its
// own stored, empty entry ending in "/" with the MS-DOS directory bit 0x10,
// listed before anything inside it; plain ASCII names with "/" only; no
// ZIP64; no encryption. pack() produces exactly that from a directory, with
// sorted entries and fixed timestamps so the same tree gives the same bytes;
// check() refuses any archive that strays from it, naming the first
// offending entry.
//
// Errors read "<file>: <entry>: <problem>" (or "<file>: <problem>" when no
// single entry is at fault); the command-line tool prefixes "kdpack: ".
class KdPacker
{
public:
    // Unix modes written into the high 16 bits of the external attributes.
    static constexpr quint32 DirectoryAttributes = 0x41ED0010u;  // drwxr-xr-x + MS-DOS directory bit
    static constexpr quint32 FileAttributes = 0x81A40000u;       // -rw-r--r--
    static constexpr quint32 ExecutableAttributes = 0x81ED0000u; // -rwxr-xr-x

    bool pack(const QString &sourceDir, const QString &zipPath);
    bool check(const QString &zipPath);
    bool check(QIODevice *device, const QString &displayName);

    QString errorString() const;

    // The reason an entry name breaks the contract, or an empty string.
    static QString nameProblem(const QByteArray &name);

private:
    bool checkWritten(const QString &partPath, const QString &zipPath);
    bool checkArchive(const KdZipArchive &archive, const QString &openProblem, const QString &displayName);
    bool fail(const QString &file, const QString &entry, const QString &problem);
    bool fail(const QString &file, const QString &problem);

    QString m_errorString;
};

#endif // KDPACKER_H
