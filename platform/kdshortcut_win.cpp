/*
 * Builds Windows .lnk shortcuts in memory through the shell's COM objects, writes them to disk and
 * reads them back to learn what they start. Creation runs from argument checks through COM to a
 * byte array, and only then touches the destination file. The folder functions choose between the
 * all-users places and the user's own by whether the process is elevated, and report the user's
 * folder as an earlier place when the two differ. The icon and URL scheme functions do no system
 * work here: they return fixed answers or just check their arguments.
 */
#include "kdshortcut.h"
#include "kdshortcut_p.h"

#include "kderror.h"
#include "kdsafefile.h"
#include "kdcom_p.h"
#include "kdpath.h"
#include "kdsystem.h"
#include "kdwin_p.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

namespace KdShortcut {

namespace {

using KdWin::ComRef;
using KdWin::ComScope;
using KdWin::nativePath;
using KdWin::wide;

// Equivalent to mode 0644. On Windows the write bits matter most, as they keep the link from being
// marked read-only.
const QFile::Permissions kLinkPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
    | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

// Returns true on failure, so calls can be chained with || and stop at the first one that fails.
// On failure it writes through error unchecked, so callers must pass a valid pointer; on success
// *error is left alone.
bool failed(HRESULT result, const char *step, QString *error)
{
    if (SUCCEEDED(result))
        return false;
    *error = QString::fromLatin1(step) + QStringLiteral(": ") + KdWin::errorText(DWORD(result));
    return true;
}

// The link's bytes as the shell writes them into a .lnk file.
bool linkBytes(IShellLinkW *link, QByteArray *bytes, QString *error)
{
    ComRef<IPersistStream> persist;
    ComRef<IStream> stream;
    // The TRUE given to CreateStreamOnHGlobal makes the stream own its memory block and free it on
    // its final release. Nothing here may free the block, and the bytes must be copied out while
    // the stream is still held.
    if (failed(link->QueryInterface(IID_IPersistStream, persist.out()), "IPersistStream", error)
        || failed(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream **>(stream.out())), "stream", error)
        || failed(persist->Save(stream.get(), TRUE), "save", error))
        return false;
    STATSTG status = {};
    HGLOBAL memory = nullptr;
    // The length comes from the stream, not from the memory block, because the block can be larger
    // than what was written and would add stray bytes to the file.
    if (failed(stream->Stat(&status, STATFLAG_NONAME), "stream size", error)
        || failed(GetHGlobalFromStream(stream.get(), &memory), "stream memory", error))
        return false;
    const void *data = GlobalLock(memory);
    if (!data) {
        *error = KdWin::errorText(GetLastError());
        return false;
    }
    *bytes = QByteArray(static_cast<const char *>(data), int(status.cbSize.QuadPart));
    GlobalUnlock(memory);
    return true;
}

// Fills a new shell link and serialises it with linkBytes, without touching the disk. *bytes is
// set only when every step succeeds; otherwise *error names the step that failed.
bool makeLink(const QString &target, const QString &name, const QString &icon, QByteArray *bytes, QString *error)
{
    // Declared before the interface reference so that it is destroyed after it: the link has to be
    // released while COM is still initialised.
    const ComScope com;
    if (!com.usable()) {
        *error = QStringLiteral("COM cannot be initialised");
        return false;
    }
    ComRef<IShellLinkW> link;
    // The program starts in its own folder: target "C:/Apps/Kd/kd.exe" gives "C:/Apps/Kd".
    const QString folder = QFileInfo(target).absolutePath();
    // Each step runs only if those before it succeeded. An empty icon skips SetIconLocation;
    // otherwise index 0 picks the first icon in the given file.
    return !failed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out()),
                   "ShellLink", error)
        && !failed(link->SetPath(wide(nativePath(target))), "path", error)
        && !failed(link->SetWorkingDirectory(wide(nativePath(folder))), "working folder", error)
        && !failed(link->SetDescription(wide(name)), "description", error)
        && (icon.isEmpty() || !failed(link->SetIconLocation(wide(nativePath(icon)), 0), "icon", error))
        && linkBytes(link.get(), bytes, error);
}

} // namespace

QString suffix()
{
    return QStringLiteral(".lnk");
}

bool isShortcutOrLink(const QFileInfo &info)
{
    // Qt 5 reports a .lnk file as a symbolic link and answers for its target:
    // the entry's own attributes decide here.
    const QString path = info.absoluteFilePath();
    if (KdSafeFile::isLink(path))
        return true;
    // The attributes are the entry's own, so a shortcut whose target is gone still counts, while a
    // folder named "x.lnk" or a missing entry does not.
    const DWORD attributes = GetFileAttributesW(wide(nativePath(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
        && info.fileName().endsWith(suffix(), Qt::CaseInsensitive);
}

bool create(const Entry &entry, const QString &linkPath, QString *error)
{
    const QString &target = entry.target;
    if (target.isEmpty() || linkPath.isEmpty())
        return KdError::fail(error, QStringLiteral("a shortcut needs a target and a link path (target \"%1\", link \"%2\")")
                                        .arg(target, linkPath));
    // The whole link is built before the destination is touched, so a COM failure leaves an
    // existing shortcut as it was. The local reason gives makeLink the valid pointer it needs.
    QByteArray bytes;
    QString reason;
    if (!makeLink(target, Detail::shownName(entry.name, linkPath, target), entry.icon, &bytes, &reason))
        return KdError::fail(error, QStringLiteral("cannot make the shell link %1: %2").arg(linkPath, reason));
    // Written as a whole beside the link and renamed over it: a link or
    // junction already at linkPath is replaced, never written through.
    return KdSafeFile::replace(linkPath, bytes, kLinkPermissions, error);
}

namespace {

// A shell folder with '/' separators; empty when the system has none.
QString shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer));
}

// An elevated installation is the machine's: its shortcuts go where every
// user sees them, since the account that elevated it need not be the
// person at the desktop.
QString placeFor(int commonCsidl, const QString &own)
{
    if (KdWin::isElevated()) {
        const QString common = shellFolder(commonCsidl);
        // Without a common folder, even an elevated process falls through to the user's own.
        if (!common.isEmpty())
            return common;
    }
    return own;
}

// Installations from before the all-users places put their shortcuts into
// the elevating account's own folders.
QStringList earlierPlace(const QString &own, const QString &current)
{
    // Not elevated, placeFor returns own itself, so both match and the list is empty. The same
    // happens when an elevated process finds no common folder. Only a real move to the all-users
    // place yields an entry.
    if (own.isEmpty() || KdPath::sameDirectory(own, current, QLatin1Char('\\')))
        return QStringList();
    return QStringList{own};
}

// The path a shell link file starts; empty when the file is none.
QString shellLinkTarget(const QString &linkPath)
{
    const ComScope com;
    if (!com.usable())
        return QString();
    ComRef<IShellLinkW> link;
    ComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out()))
        || FAILED(link->QueryInterface(IID_IPersistFile, file.out()))
        || FAILED(file->Load(wide(nativePath(linkPath)), STGM_READ)))
        return QString();
    // Long enough for any path the system takes.
    std::vector<wchar_t> buffer(32768);
    // GetPath answers S_FALSE, which is a success code, when the link holds no file path. Testing
    // with FAILED would let that case through, hence the comparison with S_OK.
    if (link->GetPath(buffer.data(), int(buffer.size()), nullptr, 0) != S_OK)
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data()));
}

bool isPlainFile(const QString &path)
{
    if (KdSafeFile::isLink(path))
        return false;
    const DWORD attributes = GetFileAttributesW(wide(nativePath(path)));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

QString desktopFolder()
{
    return placeFor(CSIDL_COMMON_DESKTOPDIRECTORY, KdSystem::desktopFolder());
}

QString menuFolder()
{
    return placeFor(CSIDL_COMMON_PROGRAMS, KdSystem::programsFolder());
}

QStringList earlierDesktopFolders()
{
    return earlierPlace(KdSystem::desktopFolder(), desktopFolder());
}

QStringList earlierMenuFolders()
{
    return earlierPlace(KdSystem::programsFolder(), menuFolder());
}

// Answers true only when the target could be read and lies in the folder; an unreadable link, a
// missing file or an empty argument gives false.
bool linkTargetsInside(const QString &link, const QString &folder)
{
    if (folder.isEmpty() || !isPlainFile(link))
        return false;
    const QString target = shellLinkTarget(link);
    // A relative target would be resolved against the current folder of this process, which says
    // nothing about where the link leads.
    if (target.isEmpty() || QDir::isRelativePath(target))
        return false;
    const QChar sep = QLatin1Char('\\');
    // Both sides are resolved and put in native form first, so that two spellings of one place
    // compare alike.
    return KdPath::isSameOrInside(nativePath(KdPath::resolved(target)), nativePath(KdPath::resolved(folder)), sep);
}

bool makeDesktopFolder(bool *made, QString *error)
{
    // Cleared before anything can return, so *made is true only if this call created the folder,
    // not when it already existed or creation failed.
    if (made)
        *made = false;
    const QString folder = desktopFolder();
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder))
        return KdError::fail(error, QStringLiteral("cannot create the desktop folder %1").arg(folder));
    if (made)
        *made = true;
    return true;
}

bool desktopSwitchedOff()
{
    return false;
}

// The second argument is ignored here: "Kd" becomes "Kd.lnk" whatever it holds.
QString menuLinkName(const QString &configuredName, const QString &)
{
    return configuredName + suffix();
}

QString menuSubfolder(const QString &configuredFolder)
{
    return configuredFolder;
}

// A shell link shows its target's own icon.
bool installIcon(const QString &, const QString &, QString *iconName, QString *)
{
    iconName->clear();
    return true;
}

bool removeIcon(const QString &, QString *)
{
    return true;
}

QStringList iconPaths(const QString &)
{
    return QStringList();
}

// Windows opens links of a scheme through its registry keys alone.
QString schemeHandlerPath(const QString &, const QString &)
{
    return QString();
}

// Success means only that the scheme, application id and launcher passed the checks; this function
// writes nothing to the registry.
bool registerSchemeHandler(const QString &appId, const QString &scheme, const QString &launcher, QString *error)
{
    if (!isSchemeName(scheme))
        return Detail::refuseScheme(scheme, error);
    if (!isApplicationId(appId))
        return Detail::refuseAppId(appId, error);
    if (launcher.isEmpty())
        return KdError::fail(error, QStringLiteral("no launcher to handle the scheme %1").arg(scheme));
    return true;
}

bool removeSchemeHandler(const QString &appId, const QString &scheme, QString *error)
{
    if (!isSchemeName(scheme))
        return Detail::refuseScheme(scheme, error);
    // An empty id is accepted here without a check, unlike in registerSchemeHandler, which passes
    // every id to isApplicationId.
    if (!appId.isEmpty() && !isApplicationId(appId))
        return Detail::refuseAppId(appId, error);
    return true;
}

} // namespace KdShortcut
