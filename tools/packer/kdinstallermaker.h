#ifndef KDINSTALLERMAKER_H
#define KDINSTALLERMAKER_H

#include <QString>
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
    };

    // False with *error set (kderror.h) when an input is refused or the
    // installer cannot be written.
    static bool make(const Inputs &inputs, QString *error = nullptr);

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

private:
    static bool checkInputs(const Inputs &inputs, QString *payloadZip, QTemporaryDir *scratch, QString *error);
    static bool writeInstaller(const Inputs &inputs, const QString &payloadZip, QString *error);
};

#endif // KDINSTALLERMAKER_H
