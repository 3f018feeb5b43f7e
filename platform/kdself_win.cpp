#include "kdself.h"

#include <cstdlib>

#include <QDir>
#include <QVector>

#include <windows.h>

QString KdSelf::executableFile()
{
    // GetModuleFileNameW truncates silently: grow the buffer until the whole
    // path fits (long paths may exceed MAX_PATH).
    QVector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < DWORD(buffer.size()))
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.constData(), int(length)));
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
