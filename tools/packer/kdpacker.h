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
namespace KdPacker {

// Unix modes written into the high 16 bits of the external attributes.
constexpr quint32 DirectoryAttributes = 0x41ED0010u;  // drwxr-xr-x + MS-DOS directory bit
constexpr quint32 FileAttributes = 0x81A40000u;       // -rw-r--r--
constexpr quint32 ExecutableAttributes = 0x81ED0000u; // -rwxr-xr-x

// How file entries are compressed: deflate (method 8, zlib's default level),
// read by every ZIP tool; or zstd (method 93, level 19), smaller, read by the
// installer and newer tools, and kdpack's default.
enum class Method { Deflate, Zstd };
// "deflate" or "zstd"; false for any other name.
bool methodNamed(const QString &name, Method *method);

// False with *error set (kderror.h) when the archive cannot be written or
// breaks the contract.
// Without a method: deflate.
bool pack(const QString &sourceDir, const QString &zipPath, QString *error = nullptr);
bool pack(const QString &sourceDir, const QString &zipPath, Method method, QString *error = nullptr);
bool check(const QString &zipPath, QString *error = nullptr);
bool check(QIODevice *device, const QString &displayName, QString *error = nullptr);

// Archives written by many tools (Python's zipfile among them) list no
// entries for directories. When that is all that keeps `zipPath` from the
// contract, writes a copy to `outPath` with a stored, empty entry for each
// missing directory just before the first entry inside it (the other entries
// copied as they are stored) and sets *added to their number; with no
// directory missing nothing is written and *added is 0. False with *error
// when the archive breaks any other rule or the copy cannot be written.
bool addDirectories(const QString &zipPath, const QString &outPath, int *added, QString *error = nullptr);

// Writes a copy of `zipPath` to `outPath` with every file entry unpacked,
// checked against its CRC and size, and compressed again by `method`
// (missing directory entries added as addDirectories() does). False with
// *error when the archive breaks a rule, an entry is damaged or the copy
// cannot be written.
bool repack(const QString &zipPath, const QString &outPath, Method method, QString *error = nullptr);

// The reason an entry name breaks the contract, or an empty string.
QString nameProblem(const QByteArray &name);

} // namespace KdPacker

#endif // KDPACKER_H
