#include "kdlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>

namespace {

const QString kLineTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ");
const QString kDebugTag = QStringLiteral("DBG ");
const QString kWarningTag = QStringLiteral("WRN ");
const QString kCriticalTag = QStringLiteral("CRT ");
const QString kFatalTag = QStringLiteral("FTL ");
const QString kInfoTag = QStringLiteral("INF ");

// Guards set-up and every write to the file, so lines never interleave.
QMutex logMutex;
// Owns the log file until the program exits. Declared after the texts above so
// it is destroyed before them, and it takes the handler down first: a message
// from another static destructor then goes to Qt's default output instead of
// a deleted file.
struct LogFileHolder
{
    ~LogFileHolder()
    {
        qInstallMessageHandler(nullptr);
        delete file;
        file = nullptr;
    }
    void reset(QFile *newFile)
    {
        delete file;
        file = newFile;
    }
    QFile *operator->() const { return file; }
    explicit operator bool() const { return file != nullptr; }

    QFile *file = nullptr;
};
LogFileHolder logFile;

const QString &levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return kDebugTag;
    case QtWarningMsg: return kWarningTag;
    case QtCriticalMsg: return kCriticalTag;
    case QtFatalMsg: return kFatalTag;
    case QtInfoMsg: return kInfoTag;
    }
    return kDebugTag;
}

bool goesToStandardOutput(QtMsgType type)
{
    return type == QtDebugMsg || type == QtInfoMsg;
}

} // namespace

void initLog(const QString &subDir)
{
    QMutexLocker locker(&logMutex);
    if (!logFile) {
        const QString uuid = QUuid::createUuid().toString();
        const QString startTime =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh_mm_ss.zzz"));
        const QString dirText = QStringLiteral("%1/%2/logs")
                                    .arg(QStandardPaths::writableLocation(
                                             QStandardPaths::AppLocalDataLocation),
                                         subDir);
        const QString fileText =
            QDir::cleanPath(QStringLiteral("%1/%2.%3.utf8.log").arg(dirText, startTime, uuid));
        QDir().mkpath(QDir::cleanPath(dirText));

        logFile.reset(new QFile(fileText));
        if (!logFile->open(QIODevice::WriteOnly)) {
            // Emitted before the handler is installed: Qt's default output.
            qWarning("Failed to open the log file:");
            qWarning("    %s", qPrintable(fileText));
            return;
        }
        qInfo("The log file is ready:");
        qInfo("    %s", qPrintable(fileText));
    }
    qInstallMessageHandler(logMessageOutput);
}

void logMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const QString line = QDateTime::currentDateTime().toString(kLineTimeFormat) + levelTag(type)
                         + QString::fromUtf8(context.category) + QStringLiteral(": ") + msg;

    // C stdio rather than iostreams: the static Windows build would carry
    // the whole iostream and locale machinery (about 0.8 MB) for these lines.
    std::FILE *console = goesToStandardOutput(type) ? stdout : stderr;
    std::fputs(line.toLocal8Bit().constData(), console);
    std::fputc('\n', console);
    std::fflush(console);

    QMutexLocker locker(&logMutex);
    if (logFile && logFile->isOpen()) {
        logFile->write(line.toUtf8());
        logFile->write("\n", 1);
        logFile->flush();
    }
}

QString currentLogFilePath()
{
    QMutexLocker locker(&logMutex);
    return (logFile && logFile->isOpen()) ? logFile->fileName() : QString();
}
