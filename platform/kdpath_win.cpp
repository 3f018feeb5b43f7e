#include "kdpath.h"
#include "kdpath_p.h"

#include "kdwin_p.h"

#include <vector>

namespace KdPath {
namespace Detail {

namespace {

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
QString withoutVerbatimPrefix(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        return QStringLiteral("\\\\") + path.mid(8);
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path.mid(4);
    return path;
}

} // namespace

QString canonicalExisting(const QString &path)
{
    // No access asked: only the name is wanted. Folders need backup semantics to be opened.
    const KdWin::Handle entry(CreateFileW(KdWin::wide(KdWin::nativePath(path)), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry)
        return QString();
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = GetFinalPathNameByHandleW(entry.get(), buffer.data(), DWORD(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0)
            return QString();
        if (size < buffer.size())
            return QDir::fromNativeSeparators(withoutVerbatimPrefix(QString::fromWCharArray(buffer.data(), int(size))));
        buffer.resize(size);  // too small: size is what it needs, terminator included
    }
}

} // namespace Detail
} // namespace KdPath

QChar KdPath::nativeSeparator()
{
    return QLatin1Char('\\');
}
