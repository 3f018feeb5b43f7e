#ifndef KDAPPENDEDBUNDLE_H
#define KDAPPENDEDBUNDLE_H

#include <QByteArray>
#include <QString>

// A bundle appended to the installer executable by "kdpack make".
//
// The file is laid out as
//
//   [the stub program][padding][a binary Qt resource][trailer, 32 bytes]
//
// The padding (0 to 7 zero bytes) makes the trailer end on an 8-byte
// boundary, where an Authenticode signer appends its certificate table
// without padding of its own.
//
// The trailer (little-endian) is the magic "KDSETUPB", the resource's file
// offset (8 bytes) and length (8 bytes), the CRC-32 of the resource (4 bytes)
// and the CRC-32 of the 28 trailer bytes before it (4 bytes). The resource
// holds ":/package.zip", ":/config/installConfig.xml" and
// ":/lisence/lisence.txt" (and the maker's images below ":/artwork/"); it is mapped, checked and registered with Qt's
// resource system before anything reads the bundle, so every ":/..." read
// works as with a compiled-in bundle.
class KdAppendedBundle
{
public:
    static constexpr int TrailerSize = 32;
    static const QByteArray &magic();

    // The trailer for a resource of `length` bytes at `offset` with CRC-32 `crc`.
    static QByteArray trailer(quint64 offset, quint64 length, quint32 crc);

    // Finds, checks and registers the bundle appended to `executable`. False,
    // with the reason in *error, when the trailer or the resource is damaged,
    // when a program that carries its own payload has a bundle appended, or
    // when the program ends up without a payload, configuration or licence.
    // An executable without a trailer keeps its compiled-in bundle.
    //
    // The uninstaller (kduninstall) carries a bundle too, written by the
    // same "kdpack make": the configuration and the maker's images, no
    // payload or licence. For it, `uninstaller` is true: only the
    // configuration is required, and a program without a bundle is refused
    // (it would not know its product).
    static bool registerAppended(const QString &executable, QString *error, bool uninstaller = false);

    // The path of the running program's own file, usable before the
    // application object exists.
    static QString ownExecutable();
};

#endif // KDAPPENDEDBUNDLE_H
