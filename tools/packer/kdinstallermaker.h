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
// given, ":/config/appIcon.png" (the product's icon on the desktop), the
// maker's images below ":/artwork/" (KdMakerArtwork), and the trailer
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
        QString artwork;          // a folder of the maker's images (KdMakerArtwork); optional
        QString uninstallerStub;  // kduninstall; empty: the one beside the stub
        QString method;           // "zstd" or "deflate"; empty: a folder gets zstd, a .zip is kept as stored
    };

    // False with *error set (kderror.h) when an input is refused or the
    // installer cannot be written or signed. *notes gets what the maker
    // should know about a success (a stub's signature removed, the signing).
    static bool make(const Inputs &inputs, QString *error = nullptr, QStringList *notes = nullptr);

    // Makes only the uninstaller: `uninstallerStub` (kduninstall) with the
    // configuration (given its quiet switch) and `artwork` appended, written
    // to `output` and signed as asked. The other inputs are not used.
    static bool makeUninstaller(const Inputs &inputs, QString *error = nullptr, QStringList *notes = nullptr);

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
    // A readable stub without a bundle; errors name `option`, and `plain`
    // as the program to use instead.
    static bool checkStub(const QString &path, const QString &option, const QString &plain, Stub *stub,
                          QString *error);
    static bool checkInputs(const Inputs &inputs, Stub *stub, QString *payloadZip, QTemporaryDir *scratch,
                            QString *error);
    static bool checkSigning(const Inputs &inputs, const Stub &stub, QString *error);
    // The same for the stub at `stubPath`.
    static bool checkSigning(const Inputs &inputs, const QString &stubPath, QString *error);
    // Writes `stubPath` (read as `stub`) followed by a bundle of `items` to
    // `output`, signed as `inputs` ask.
    static bool writeProgram(const Inputs &inputs, const QString &stubPath, const Stub &stub,
                             const QVector<Item> &items, const QString &output, QString *error, QStringList *notes);
    // checkStub, then writeProgram.
    static bool makeProgram(const Inputs &inputs, const QString &stubPath, const QString &option,
                            const QString &plain, const QVector<Item> &items, const QString &output, QString *error,
                            QStringList *notes);
    // When the configuration names an uninstaller the payload does not
    // carry, writes kduninstall with the configuration and `artwork` into a
    // copy of the payload at that path (*payloadZip then names the copy),
    // and gives the configuration its quiet switch (*configPath then names
    // the changed copy). Says in *notes which uninstaller the installation
    // offers.
    static bool addUninstaller(const Inputs &inputs, const QVector<Item> &artwork, QTemporaryDir *scratch,
                               QString *payloadZip, QString *configPath, QString *error, QStringList *notes);
    // kduninstall with the configuration and `artwork` to `output`; a
    // configuration without the quiet switch is given it (*configPath then
    // names the changed copy in `scratch`).
    static bool writeUninstaller(const Inputs &inputs, const QString &stubPath, const QVector<Item> &artwork,
                                 QTemporaryDir *scratch, QString *configPath, const QString &output, QString *error,
                                 QStringList *notes);
    // Where kduninstall is looked for when no --uninstaller-stub is given.
    static QString defaultUninstallerStub(const QString &stub);
};

#endif // KDINSTALLERMAKER_H
