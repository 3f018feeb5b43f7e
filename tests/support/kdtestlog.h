#pragma once

// The log as tests read it: every message logged while a capture exists,
// and finding lines in it.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace KdTest {

// Collects the text of every message logged while it exists, from any
// thread. Messages other than debug ones still reach the handler installed
// before it (Qt Test's: shown in the test's output, and counted by
// QTest::ignoreMessage()). One capture at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    QString all() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &text) const;  // lines equal to text
    int countContaining(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Quoted the way the debug stream writes a QString value.
QString quoted(const QString &text);

// Index of the first line containing `text` at or after `from`; -1 when none.
int indexOfLine(const QStringList &lines, const QString &text, int from = 0);
// How many lines contain `text`.
int countLines(const QStringList &lines, const QString &text);

} // namespace KdTest
