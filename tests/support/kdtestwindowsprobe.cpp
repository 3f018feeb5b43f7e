/*
 * Reads registry values, shell links, system folders and executable resources directly through
 * Win32 and hands them back as Qt types. The registry functions share splitKey() for parsing and
 * ask for the 32-bit view, so a test sees the same keys whatever its own bitness. Handles and COM
 * objects are released within the call that uses them, and results are copied out first. Failures
 * come back as empty or default results, without an error code.
 */
#include "kdtestwindowsprobe.h"

#include <QDir>
#include <QVector>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

namespace KdTest {
namespace WindowsProbe {

namespace {

// The pointer belongs to the string and is valid only while that string lives unchanged; a
// temporary lasts just to the end of the calling expression.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Splits "HKEY_...\sub\key" into its root and sub-key.
bool splitKey(const QString &keyPath, HKEY *root, QString *subKey)
{
    // "HKEY_CURRENT_USER\Software\App\" gives HKEY_CURRENT_USER and "Software\App"; a bare hive
    // name gives an empty sub-key. Hive names must be written in full and in capitals, so "HKCU"
    // is refused.
    const int slash = keyPath.indexOf(QLatin1Char('\\'));
    const QString hive = slash < 0 ? keyPath : keyPath.left(slash);
    *subKey = slash < 0 ? QString() : keyPath.mid(slash + 1);
    while (subKey->endsWith(QLatin1Char('\\')))
        subKey->chop(1);
    if (hive == QLatin1String("HKEY_LOCAL_MACHINE"))
        *root = HKEY_LOCAL_MACHINE;
    else if (hive == QLatin1String("HKEY_CURRENT_USER"))
        *root = HKEY_CURRENT_USER;
    else if (hive == QLatin1String("HKEY_CLASSES_ROOT"))
        *root = HKEY_CLASSES_ROOT;
    else
        return false;
    return true;
}

// The caller must close the returned key. Null stands for an unknown hive as well as for a key
// that is missing or may not be read.
HKEY openKey(const QString &keyPath)
{
    HKEY root = nullptr;
    QString subKey;
    if (!splitKey(keyPath, &root, &subKey))
        return nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(subKey), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}


#pragma pack(push, 2)
// Mirrors the bytes of an icon group entry, so field order and packing matter. Packed to 2 it
// takes 14 bytes; default alignment would pad it to 16, and a group with one icon, 6 + 14 = 20
// bytes, would fail the size check in executableResources().
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader
{
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// The first resource name of a type; a string name is copied, since the
// pointer the enumeration hands over is only valid during the call.
struct ResourceName
{
    // While this is false, id and text carry no result and name() must not be used.
    bool found = false;
    WORD id = 0;
    std::wstring text;
    LPCWSTR name() const { return text.empty() ? MAKEINTRESOURCEW(id) : text.c_str(); }
};

// out carries the address of a ResourceName. A name is either a small number packed into the
// pointer or a real string, and only the latter may be read as text.
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out)
{
    auto *first = reinterpret_cast<ResourceName *>(out);
    first->found = true;
    if (IS_INTRESOURCE(name))
        first->id = WORD(reinterpret_cast<ULONG_PTR>(name));
    else
        first->text = name;
    // Stops the enumeration after the first name. EnumResourceNamesW then reports FALSE as well,
    // so callers look at found and not at its return value.
    return FALSE;
}

} // namespace

QVariant registryValue(const QString &keyPath, const QString &name)
{
    HKEY key = openKey(keyPath);
    if (!key)
        return QVariant();
    // An empty value name is how the registry addresses a key's default value.
    const QString valueName = name == QLatin1String(".") ? QString() : name;
    DWORD type = 0;
    DWORD size = 0;
    QVariant result;
    if (RegQueryValueExW(key, wide(valueName), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The first query only fetched the size. Two zero bytes are added as spare room for a
        // terminator; if the value grows between the two queries, the second one fails and the
        // result stays invalid.
        QByteArray data(int(size) + 2, '\0');
        if (RegQueryValueExW(key, wide(valueName), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
            == ERROR_SUCCESS) {
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.constData()),
                                                       int(size / sizeof(wchar_t)));
                // The stored size usually counts the terminator: "ab" takes 6 bytes, read as 3
                // characters and cut to 2. Data stored without a terminator passes unchanged.
                while (text.endsWith(QChar(0)))
                    text.chop(1);
                result = text;
            } else if (type == REG_DWORD && size == 4) {
                DWORD value = 0;
                // Copied instead of cast, since a byte buffer promises no alignment for a DWORD.
                memcpy(&value, data.constData(), 4);
                result = uint(value);
            } else {
                // Other types, and a REG_DWORD of unexpected size, come back as raw bytes.
                result = data.left(int(size));
            }
        }
    }
    RegCloseKey(key);
    return result;
}

bool registryKeyExists(const QString &keyPath)
{
    HKEY key = openKey(keyPath);
    if (key)
        RegCloseKey(key);
    return key != nullptr;
}

bool deleteRegistryKey(const QString &keyPath)
{
    HKEY root = nullptr;
    QString subKey;
    // An empty sub-key is refused, or the call would go on to empty a whole hive.
    if (!splitKey(keyPath, &root, &subKey) || subKey.isEmpty())
        return false;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(root, wide(subKey), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
        return false;
    // With no sub-key given, this removes the contents but leaves the key itself, which
    // RegDeleteKeyExW deletes below. Its result can be ignored: that function refuses a key that
    // still has sub-keys, so a leftover shows up as false.
    RegDeleteTreeW(key, nullptr);
    // Closed first, because a deleted key lingers until its last handle is closed.
    RegCloseKey(key);
    const LONG deleted = RegDeleteKeyExW(root, wide(subKey), KEY_WOW64_32KEY, 0);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

LinkTarget shellLinkTarget(const QString &lnkPath)
{
    LinkTarget target;
    // Fails when the thread already uses COM in another mode; COM works all the same, but the call
    // must then not be balanced by CoUninitialize.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW *link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link)))) {
        IPersistFile *file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
            const QString native = QDir::toNativeSeparators(lnkPath);
            // The link is only loaded, not resolved, so the stored target is reported even if it
            // no longer exists.
            if (SUCCEEDED(file->Load(wide(native), STGM_READ))) {
                wchar_t buffer[MAX_PATH] = {};
                if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0)))
                    target.path = QDir::fromNativeSeparators(QString::fromWCharArray(buffer));
                wchar_t folder[MAX_PATH] = {};
                if (SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)))
                    target.workingDirectory = QDir::fromNativeSeparators(QString::fromWCharArray(folder));
            }
            file->Release();
        }
        // Both interfaces have to be released before COM is shut down below.
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return target;
}

QString shellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT asks for the present location, which may have been moved from the
    // default.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer));
}

QString programFiles32()
{
#ifdef _WIN64
    // In a 64-bit process CSIDL_PROGRAM_FILES would name the 64-bit folder; a 32-bit process gets
    // the right one from it.
    return shellFolder(CSIDL_PROGRAM_FILESX86);
#else
    return shellFolder(CSIDL_PROGRAM_FILES);
#endif
}

ExecutableResources executableResources(const QString &path)
{
    ExecutableResources found;
    // Mapped as data, so none of the executable's code runs and its architecture need not match
    // the test's.
    HMODULE module = LoadLibraryExW(wide(QDir::toNativeSeparators(path)), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return found;
    found.loaded = true;
    if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const DWORD size = SizeofResource(module, manifest);
        // QByteArray copies the bytes here, which is necessary because FreeLibrary() ends the
        // mapping they lie in.
        if (HGLOBAL data = LoadResource(module, manifest))
            found.manifest = QByteArray(static_cast<const char *>(LockResource(data)), int(size));
    }
    ResourceName groupName;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), firstName, reinterpret_cast<LONG_PTR>(&groupName));
    if (groupName.found) {
        if (HRSRC group = FindResourceW(module, groupName.name(), MAKEINTRESOURCEW(14))) {
            const DWORD size = SizeofResource(module, group);
            const auto *bytes = static_cast<const char *>(LockResource(LoadResource(module, group)));
            // Both size checks come before the copies, so a truncated resource leaves the icon
            // fields at 0.
            if (bytes && size >= sizeof(GroupIconHeader)) {
                GroupIconHeader header;
                memcpy(&header, bytes, sizeof(header));
                found.iconCount = header.count;
                if (header.count > 0 && size >= sizeof(GroupIconHeader) + sizeof(GroupIconEntry)) {
                    GroupIconEntry entry;
                    memcpy(&entry, bytes + sizeof(GroupIconHeader), sizeof(entry));
                    // The width is a single byte, and icon groups write 256 as 0; 48 stays 48.
                    // Only the first entry is read, whatever the count.
                    found.iconWidth = entry.width == 0 ? 256 : entry.width;
                    found.iconBitCount = entry.bitCount;
                }
            }
        }
    }
    ResourceName versionName;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(16), firstName, reinterpret_cast<LONG_PTR>(&versionName));
    found.hasVersion = versionName.found;
    FreeLibrary(module);
    return found;
}

} // namespace WindowsProbe
} // namespace KdTest
