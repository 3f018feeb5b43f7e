/*
 * Locates, moves and copies the running executable with Win32 calls, using Qt for paths and for
 * starting processes. No state is kept between calls. Both ways out of the program's folder pick a
 * fresh UUID name in the temporary folder and then ask for deletion at the next restart. The
 * result of that request is ignored, so success means only that the move or the start worked.
 */
#include "kdself.h"

#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QProcess>
#include <QVector>

#include <windows.h>
#include <shellapi.h>

QString KdSelf::executableFile()
{
    // GetModuleFileNameW truncates silently: grow the buffer until the whole
    // path fits (long paths may exceed MAX_PATH).
    QVector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        // A truncated path returns the buffer's size, so only a strictly smaller length proves
        // that it fitted. With 260 elements, 259 characters are accepted and 260 lead to another
        // round with 520.
        if (length < DWORD(buffer.size()))
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.constData(), int(length)));
        // Doubling from 260 first reaches this limit at 33280; a path that does not fit there
        // either gives an empty string.
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

void KdSelf::killNow()
{
    TerminateProcess(GetCurrentProcess(), 137);
    ::_exit(137);
}

void KdSelf::stopNow()
{
}

QList<KdSelf::Argument> KdSelf::arguments(int, char *[])
{
    // The C runtime's argv went through the ANSI code page: a character it
    // lacks arrives as '?'. The wide command line has every character.
    QList<Argument> out;
    int count = 0;
    // The array and its strings are one block, freed once after the loop has copied each text. A
    // failure gives an empty list, the same as no arguments.
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return out;
    for (int i = 1; i < count; ++i) {
        Argument argument;
        argument.text = QString::fromWCharArray(wide[i]);
        out.append(argument);
    }
    LocalFree(wide);
    return out;
}

void KdSelf::showStartFailure(const QString &title, const QString &text)
{
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()),
                reinterpret_cast<const wchar_t *>(title.utf16()), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool KdSelf::moveAsideWhileRunning(const QString &file, QString *movedTo, QString *error)
{
    const QString target = QDir::temp().filePath(QStringLiteral("kduninstall-%1-%2")
                                                     .arg(QUuid::createUuid().toString(QUuid::Id128),
                                                          QFileInfo(file).fileName()));
    const std::wstring from = QDir::toNativeSeparators(file).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // No MOVEFILE_COPY_ALLOWED: a copy would leave the running file where it is.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // Read before any string is built, since later calls may overwrite the error code.
        const DWORD code = GetLastError();
        if (error)
            *error = QStringLiteral("%1 cannot be moved out of its folder while it runs (Windows error %2)")
                         .arg(QDir::toNativeSeparators(file))
                         .arg(code);
        // *movedTo is left as it was on failure.
        return false;
    }
    *movedTo = target;
    // Needs administrator rights; the temporary folder is cleaned up anyway.
    MoveFileExW(to.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}

bool KdSelf::mustLeaveOwnFolderToRemoveIt()
{
    return true;
}

// `started` must not be null and is filled only on success. The copy is registered for deletion
// before its folder, because restart operations run in the order requested and a folder must be
// empty to go.
bool KdSelf::startTemporaryCopy(const QStringList &arguments, TemporaryCopy *started, QString *error)
{
    const QString self = executableFile();
    const QString folder = QDir::temp().filePath(QStringLiteral("kduninstall-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    const QString copy = folder + QLatin1Char('/') + QFileInfo(self).fileName();
    if (self.isEmpty() || !QDir().mkpath(folder) || !QFile::copy(self, copy)) {
        if (error)
            *error = QStringLiteral("cannot copy %1 into %2").arg(QDir::toNativeSeparators(self), QDir::toNativeSeparators(folder));
        return false;
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(copy, arguments, folder, &pid)) {
        // The file goes first, since rmdir removes only an empty folder.
        QFile::remove(copy);
        QDir().rmdir(folder);
        if (error)
            *error = QStringLiteral("cannot start %1").arg(QDir::toNativeSeparators(copy));
        return false;
    }
    // Needs administrator rights; the temporary folder is cleaned up anyway.
    for (const QString &path : {copy, folder})
        MoveFileExW(QDir::toNativeSeparators(path).toStdWString().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    started->pid = pid;
    started->folder = folder;
    return true;
}
