/*
 * Records Qt log messages while a LogCapture exists and searches the recorded lines. The static
 * handler finds the object through g_capture, so only one capture may exist at a time. Messages
 * can come from any thread: the handler takes g_captureMutex before the object's own mutex.
 */
#include "kdtestlog.h"

#include <QMutexLocker>

namespace KdTest {

namespace {
LogCapture *g_capture = nullptr;
QMutex g_captureMutex;
}

LogCapture::LogCapture()
{
    QMutexLocker locker(&g_captureMutex);
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // Restoring the handler first diverts new messages; taking the lock then waits for a call
    // still writing to this object.
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&g_captureMutex);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker locker(&g_captureMutex);
        if (!g_capture)
            return;
        QMutexLocker lineLocker(&g_capture->m_mutex);
        g_capture->m_lines.append(message);
        previous = g_capture->m_previous;
    }
    // Called with both locks released. Debug messages are recorded but not passed on.
    if (type != QtDebugMsg && previous)
        previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

int LogCapture::count(const QString &text) const
{
    return lines().count(text);
}

int LogCapture::countContaining(const QString &text) const
{
    return countLines(lines(), text);
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first, or those added before quotes would be doubled.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

int indexOfLine(const QStringList &lines, const QString &text, int from)
{
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}

int countLines(const QStringList &lines, const QString &text)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

} // namespace KdTest
