#ifndef KDINSTALLERMAKER_H
#define KDINSTALLERMAKER_H

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QTemporaryDir;

// Makes a finished installer without a compiler: a copy of the stub program
// followed by a binary Qt resource (rcc's binary format, version 2, every
// item stored uncompressed) holding ":/package.zip",
// ":/config/installConfig.xml", ":/lisence/lisence.txt" and, when an icon is
// given, ":/config/appIcon.png" (the product's icon on the desktop), and the trailer
// described in kdappendedbundle.h.
//
// The inputs pass the same checks as in the build: the payload the archive
// rules of KdPacker (a directory is packed first), the configuration the
// installer's own rules (KdSetupConfig::checkUsable), the licence must be a
// non-empty UTF-8 text, the icon a PNG image. The output appears complete or not at all (written
// beside it, then renamed) and is executable.
//
// A Windows stub that carries an Authenticode signature loses it first (the
// certificate table cut off, the security directory entry zeroed): the
// appended bundle would break it anyway. The trailer ends on an 8-byte
// boundary (padding goes before the resource), so a signer appends its
// table right after it and the installer finds the bundle without guessing.
// Given a PKCS#12 file, the made installer is signed as the last step by
// osslsigncode (SHA-256, optionally timestamped); only PE stubs are signed.
class KdInstallerMaker
{
public:
    struct Inputs
    {
        QString stub;
        QString payload; // a directory, or a .zip
        QString config;
        QString license;
        QString output;
        QString icon;    // a PNG image; optional
        QString signPkcs12;       // certificate and key; empty: not signed
        QString signPasswordFile; // the PKCS#12 file's password; optional
        QString timestampUrl;     // an RFC 3161 time-stamp server; optional
        QString method;           // "zstd" or "deflate"; empty: a folder gets zstd, a .zip is kept as stored
    };

    // False with *error set (kderror.h) when an input is refused or the
    // installer cannot be written or signed. *notes gets what the maker
    // should know about a success (a stub's signature removed, the signing).
    static bool make(const Inputs &inputs, QString *error = nullptr, QStringList *notes = nullptr);

    // One item of the resource: its path below ":/" and the file holding it.
    struct Item
    {
        QString resourcePath;
        QString sourceFile;
    };
    using Sink = std::function<bool(const char *data, qint64 size)>;
    // Hands the binary resource of `items` to `write` piece by piece (a file
    // is never read whole); false with *error when a file cannot be read,
    // is too big for the format, or `write` fails.
    static bool writeResource(const QVector<Item> &items, const Sink &write, QString *error);

    // The size in bytes writeResource hands out for `items`; -1 with *error
    // as writeResource would fail on their sizes.
    static qint64 resourceSize(const QVector<Item> &items, QString *error);

private:
    struct Stub;
    static bool readStub(const QString &path, Stub *stub, QString *problem);
    static bool checkInputs(const Inputs &inputs, Stub *stub, QString *payloadZip, QTemporaryDir *scratch,
                            QString *error);
    static bool checkSigning(const Inputs &inputs, const Stub &stub, QString *error);
    static bool writeInstaller(const Inputs &inputs, const Stub &stub, const QString &payloadZip, QString *error,
                               QStringList *notes);
};

#endif // KDINSTALLERMAKER_H
