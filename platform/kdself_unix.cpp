/*
 * Answers questions about the running program straight from the kernel and the C library, keeping
 * no state between calls. The helpers for removing the program do no work here: moving aside
 * succeeds with an empty path, while starting a copy reports failure.
 */
#include "kdself.h"

#include <QFile>
#include <QTextCodec>

#include <csignal>
#include <unistd.h>

QString KdSelf::executableFile()
{
    // The kernel's link to the running image: it opens the right file even
    // after the executable was renamed or replaced on disk.
    return QStringLiteral("/proc/self/exe");
}

void KdSelf::killNow()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

void KdSelf::stopNow()
{
    ::raise(SIGSTOP);
}

QList<KdSelf::Argument> KdSelf::arguments(int argc, char *argv[])
{
    QList<Argument> out;
    QTextCodec *codec = QTextCodec::codecForLocale();
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QTextCodec::ConverterState state;
        Argument argument;
        argument.text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
        // The converter state catches malformed and cut-off sequences, and encoding the text again
        // catches bytes that decode without complaint but to a different name. In a UTF-8 locale,
        // a lone 0xE9 as the last byte fails this check.
        argument.decoded = state.invalidChars == 0 && state.remainingChars == 0
            && codec->fromUnicode(argument.text) == bytes;
        if (!argument.decoded)
            argument.text.clear();
        out.append(argument);
    }
    return out;
}

void KdSelf::showStartFailure(const QString &, const QString &)
{
}

bool KdSelf::moveAsideWhileRunning(const QString &, QString *movedTo, QString *)
{
    movedTo->clear();
    return true;
}

bool KdSelf::mustLeaveOwnFolderToRemoveIt()
{
    return false;
}

bool KdSelf::startTemporaryCopy(const QStringList &, TemporaryCopy *, QString *error)
{
    if (error)
        *error = QStringLiteral("not needed on this system: a running program's file can be removed");
    return false;
}
