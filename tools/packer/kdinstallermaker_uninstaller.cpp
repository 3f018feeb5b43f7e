// The uninstaller a made installer carries: kduninstall with the product's
// configuration and artwork appended, written into the payload where the
// configuration's <uninstall> points, unless the maker's payload has its own.
#include "kdinstallermaker.h"

#include "kderror.h"
#include "kdmakerartwork.h"
#include "kdpacker.h"
#include "kdsetupconfig.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <zlib.h>

namespace {

// kduninstall's switch for a removal without a window.
const char kQuietSwitch[] = "--quiet";
// Host system 0 in a ZIP entry stands for MS-DOS, so the external attributes are read as DOS bits,
// such as the directory bit 0x10 that the payload check compares with the name.
const int kOsCodeMsDos = 0;
// Folder entries carry no data, so they are stored instead of compressed.
const int kMethodStored = 0;

// The entry names of an archive (as the payload's check accepted them).
bool entryNames(const QString &zipPath, QStringList *names, QString *error)
{
    // The names come back as the archive spells them, a folder's with its trailing "/";
    // addUninstaller relies on that to tell a folder from a file of the same name.
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return KdError::fail(error, QStringLiteral("%1: cannot be read (zip error %2)").arg(zipPath).arg(zip.getZipError()));
    *names = zip.getFileNameList();
    zip.close();
    return true;
}

bool containsName(const QStringList &names, const QString &name)
{
    // Case is ignored because "Bin/Uninstall.exe" and "bin/uninstall.exe" are one file on a
    // Windows target, and adding the second beside the first would make them collide there.
    return names.contains(name, Qt::CaseInsensitive);
}

QuaZipNewInfo newInfo(const QString &name, quint32 attributes)
{
    // The fixed time kdpack gives every entry.
    QuaZipNewInfo info(name);
    // 1 January 1980 is the earliest date a ZIP entry's DOS time field can hold. Being fixed, it
    // keeps the time of the run out of the archive.
    info.dateTime = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    info.externalAttr = attributes;
    return info;
}

// Appends `file` as `entry`, after an entry for each of its folders the
// archive lacks (a folder's entry comes before anything inside it).
bool appendEntry(const QString &zipPath, const QStringList &names, const QString &entry, const QString &file,
                 QString *error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return KdError::fail(error, QStringLiteral("%1: %2").arg(file, in.errorString()));
    // The whole program is held in memory, which also gives the length that the write below is
    // compared with.
    const QByteArray bytes = in.readAll();
    QuaZip zip(zipPath);
    // These settings shape the headers of the added entries, so they are made before anything is
    // written: no ZIP64 fields, which the payload rules refuse, and no data descriptors, so sizes
    // and CRC stand in the local header and not behind the data.
    zip.setOsCode(kOsCodeMsDos);
    zip.setZip64Enabled(false);
    zip.setUtf8Enabled(false);
    zip.setDataDescriptorWritingEnabled(false);
    if (!zip.open(QuaZip::mdAdd))
        return KdError::fail(error, QStringLiteral("%1: cannot be opened to add the uninstaller (zip error %2)")
                                        .arg(zipPath).arg(zip.getZipError()));
    // For "bin/tools/uninstall.exe" the loop leaves out the last part and builds "bin/", then
    // "bin/tools/". An entry without "/" needs no folder, and the loop does not run.
    const QStringList parts = entry.split(QLatin1Char('/'));
    bool written = true;
    QString folder;
    for (int i = 0; written && i + 1 < parts.size(); ++i) {
        folder += parts.at(i) + QLatin1Char('/');
        // `names` is the listing taken before anything was added. That is enough, since the folder
        // grows by one part in each round and so does not repeat.
        if (containsName(names, folder))
            continue;
        QuaZipFile out(&zip);
        written = out.open(QIODevice::WriteOnly, newInfo(folder, KdPacker::DirectoryAttributes), nullptr, 0,
                           kMethodStored, 0);
        // Closing completes the entry in the archive, so the zip error is asked for only
        // afterwards; an error from finishing the entry would be missed before that.
        out.close();
        written = written && out.getZipError() == ZIP_OK;
    }
    if (written) {
        QuaZipFile out(&zip);
        // A short write counts as a failure, as does an error that shows up only when the entry is
        // closed.
        written = out.open(QIODevice::WriteOnly, newInfo(entry, KdPacker::ExecutableAttributes), nullptr, 0,
                           Z_DEFLATED, Z_DEFAULT_COMPRESSION)
            && out.write(bytes) == bytes.size();
        out.close();
        written = written && out.getZipError() == ZIP_OK;
    }
    // Closing writes the central directory, without which the added entries cannot be found. Its
    // error is therefore checked as well, even when each entry went in without trouble.
    zip.close();
    if (!written || zip.getZipError() != ZIP_OK)
        return KdError::fail(error, QStringLiteral("%1: the uninstaller cannot be added").arg(zipPath));
    return true;
}

// A copy of the configuration whose first <execApp> has the quiet switch.
bool writeConfigWithQuietSwitch(const QString &configPath, const QString &outPath, QString *error)
{
    QFile in(configPath);
    QDomDocument document;
    if (!in.open(QIODevice::ReadOnly) || !document.setContent(&in))
        return KdError::fail(error, QStringLiteral("--config: %1: cannot be read again").arg(configPath));
    QDomElement app = document.documentElement().firstChildElement(QStringLiteral("execApp"));
    QDomElement quiet = app.firstChildElement(QStringLiteral("uninstallQuietSwitch"));
    if (quiet.isNull())
        quiet = app.appendChild(document.createElement(QStringLiteral("uninstallQuietSwitch"))).toElement();
    // An element that is already there, perhaps blank or holding a comment, is emptied first, so
    // that the switch ends up as its only content.
    while (quiet.hasChildNodes())
        quiet.removeChild(quiet.firstChild());
    quiet.appendChild(document.createTextNode(QLatin1String(kQuietSwitch)));
    QFile out(outPath);
    const QByteArray bytes = document.toByteArray(4);
    // Writes to a QFile are buffered, so without the flush a full disk could go unnoticed until
    // after success was reported.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
        return KdError::fail(error, QStringLiteral("%1: %2").arg(outPath, out.errorString()));
    return true;
}

} // namespace

// Three cases follow from the trimmed <uninstallQuietSwitch>. An empty one makes a changed copy
// with "--quiet", "--quiet" itself leaves the file alone, and anything else is refused, because
// the product would be registered with a switch its uninstaller does not take. `notes` must not be
// null here.
bool KdInstallerMaker::writeUninstaller(const Inputs &inputs, const QString &stubPath, const QVector<Item> &artwork,
                                        QTemporaryDir *scratch, QString *configPath, const QString &output,
                                        QString *error, QStringList *notes)
{
    const KdSetupConfig config(*configPath);
    const QString quiet = config.uninstallQuietSwitch().trimmed();
    if (!quiet.isEmpty() && quiet != QLatin1String(kQuietSwitch))
        return KdError::fail(error, QStringLiteral("--config: <uninstallQuietSwitch> is \"%1\", but kdsetup's "
                                                   "uninstaller takes %2 (or leave the element out)")
                                        .arg(quiet, QLatin1String(kQuietSwitch)));
    if (quiet.isEmpty()) {
        if (!scratch->isValid())
            return KdError::fail(error, QStringLiteral("cannot make a temporary folder: %1").arg(scratch->errorString()));
        // The copy lives in the caller's scratch folder, since *configPath still names it after
        // this method returns.
        const QString changed = scratch->filePath(QStringLiteral("installConfig.xml"));
        if (!writeConfigWithQuietSwitch(*configPath, changed, error))
            return false;
        *configPath = changed;
    }
    // The uninstaller's bundle holds just the configuration and the artwork, without a package, a
    // licence or an icon.
    QVector<Item> items{{QStringLiteral("config/installConfig.xml"), *configPath}};
    items += artwork;
    // Collected apart from `notes` so that each line can be prefixed; otherwise a remark on the
    // uninstaller's signature would read as one on the installer's.
    QStringList signing;
    if (!makeProgram(inputs, stubPath, QStringLiteral("--uninstaller-stub"), QStringLiteral("kduninstall"), items,
                     output, error, &signing))
        return false;
    for (const QString &note : qAsConst(signing))
        notes->append(QStringLiteral("uninstaller: ") + note);
    return true;
}

// Checks artwork, configuration and signing before writeUninstaller creates any output. Unlike
// addUninstaller it does not look for a stub beside another one: inputs.uninstallerStub is used as
// given.
bool KdInstallerMaker::makeUninstaller(const Inputs &inputs, QString *error, QStringList *notes)
{
    // Has to outlive writeUninstaller, which may put the changed configuration in it; the folder
    // is deleted on return.
    QTemporaryDir scratch;
    // Notes gather here, so the helpers need no null check and the caller's list stays as it was
    // when the run fails.
    QStringList said;
    QVector<Item> artwork;
    if (!inputs.artwork.isEmpty() && !KdMakerArtwork::collect(inputs.artwork, &artwork, &said, error))
        return false;
    QString config = QFileInfo(inputs.config).absoluteFilePath();
    QString problem;
    if (!QFileInfo(config).isFile())
        return KdError::fail(error, QStringLiteral("--config: %1: file does not exist").arg(inputs.config));
    if (!KdSetupConfig(config).checkUsable(&problem))
        return KdError::fail(error, QStringLiteral("--config: %1: %2").arg(config, problem));
    if (!checkSigning(inputs, inputs.uninstallerStub, error)
        || !writeUninstaller(inputs, inputs.uninstallerStub, artwork, &scratch, &config, inputs.output, error, &said))
        return false;
    if (notes)
        *notes = said;
    return true;
}

// The suffix follows the stub and not the system kdpack runs on: "kits/setup.exe" leads to
// "kits/kduninstall.exe" even on Linux, while "kits/setup" leads to "kits/kduninstall".
QString KdInstallerMaker::defaultUninstallerStub(const QString &stub)
{
    const QFileInfo info(stub);
    const QString suffix = info.fileName().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)
        ? QStringLiteral(".exe")
        : QString();
    return info.dir().filePath(QStringLiteral("kduninstall") + suffix);
}

bool KdInstallerMaker::addUninstaller(const Inputs &inputs, const QVector<Item> &artwork, QTemporaryDir *scratch,
                                      QString *payloadZip, QString *configPath, QString *error, QStringList *notes)
{
    const KdSetupConfig config(*configPath);
    const QString entry = config.uninstall().trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Having no uninstaller is allowed, so this is a success with a note, and payload and
    // configuration stay unchanged.
    if (entry.isEmpty()) {
        notes->append(QStringLiteral("the configuration names no uninstaller (<uninstall>): the installation "
                                     "offers none"));
        return true;
    }
    QStringList names;
    if (!entryNames(*payloadZip, &names, error))
        return false;
    if (containsName(names, entry + QLatin1Char('/')))
        return KdError::fail(error, QStringLiteral("--payload: %1 is a folder, but <uninstall> names the "
                                                   "uninstaller there").arg(entry));
    // The payload's own uninstaller wins even when a stub was given. The configuration is not
    // touched in that case, since only its maker knows which quiet switch that program takes.
    if (containsName(names, entry)) {
        notes->append(QStringLiteral("uninstaller: the payload's own %1").arg(entry));
        return true;
    }

    const QString stubPath = inputs.uninstallerStub.isEmpty() ? defaultUninstallerStub(inputs.stub)
                                                              : inputs.uninstallerStub;
    // Only the guessed path is tested here, to explain the ways out. A stub that was named
    // explicitly is left to the check in makeProgram.
    if (inputs.uninstallerStub.isEmpty() && !QFileInfo::exists(stubPath))
        return KdError::fail(error, QStringLiteral("the payload has no uninstaller at %1 (<uninstall>), and kdsetup's "
                                                   "uninstaller is not beside the stub (%2): give "
                                                   "--uninstaller-stub <kduninstall>, or put one into the payload")
                                        .arg(entry, stubPath));
    // The name in the scratch folder does not matter; in the archive the program gets the name in
    // `entry`.
    const QString program = scratch->filePath(QStringLiteral("uninstaller"));
    // This may point *configPath at a changed copy. The caller has to bundle that one, so that
    // installer and uninstaller carry the same quiet switch.
    if (!writeUninstaller(inputs, stubPath, artwork, scratch, configPath, program, error, notes))
        return false;

    // The maker's archive stays as it is: the uninstaller goes into a copy.
    const QString copy = scratch->filePath(QStringLiteral("package-with-uninstaller.zip"));
    if (!QFile::copy(*payloadZip, copy))
        return KdError::fail(error, QStringLiteral("%1: cannot be copied into %2").arg(*payloadZip, copy));
    // QFile::copy takes the permissions along, so the copy of a read-only archive could not be
    // opened for adding without this.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QString problem;
    if (!appendEntry(copy, names, entry, program, error))
        return false;
    // The path from <uninstall> has not met the archive's name rules yet, and the entries were
    // written by another library than the packer's own writer. *payloadZip changes only once the
    // copy has passed.
    if (!KdPacker::check(copy, &problem))
        return KdError::fail(error, QStringLiteral("the payload with the uninstaller breaks the archive rules: %1")
                                        .arg(problem));
    *payloadZip = copy;
    notes->append(QStringLiteral("uninstaller: kdsetup's (%1) written into the payload as %2, quiet switch %3")
                      .arg(QFileInfo(stubPath).absoluteFilePath(), entry, QLatin1String(kQuietSwitch)));
    return true;
}
