/*
 * Steers a test run from environment variables when KD_TEST_SEAMS is defined. Without it at() does
 * nothing and exchangeRefused() is false. A call to at() tries the delay, then the stop, then the
 * kill, so one step can go through all three.
 */
#include "kdtestkill.h"

#ifdef KD_TEST_SEAMS
#include "kdself.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#endif

namespace KdTestKill {

void at(const char *step)
{
#ifdef KD_TEST_SEAMS
    // Read at every step: a test in the same process sets it when it needs it.
    const QString delayAt = qEnvironmentVariable("KD_TEST_DELAY_AT");
    const int delayColon = delayAt.indexOf(QLatin1Char(':'));
    if (delayColon > 0 && delayAt.left(delayColon) == QLatin1String(step)) {
        qDebug() << "delayed for a test at " << step;
        QThread::msleep(delayAt.mid(delayColon + 1).toULong());
    }
    // Read once, at the first call in the process, unlike the delay: changing it later has no
    // effect.
    static const QString stopAt = qEnvironmentVariable("KD_TEST_STOP_AT");
    if (!stopAt.isEmpty() && stopAt == QLatin1String(step)) {
        qDebug() << "stopped for a test at " << step;
        KdSelf::stopNow();
    }
    static const QString wanted = qEnvironmentVariable("KD_TEST_KILL_AT");
    if (wanted.isEmpty())
        return;
    const QString name = QString::fromLatin1(step);
    const int colon = wanted.indexOf(QLatin1Char(':'));
    if ((colon < 0 ? wanted : wanted.left(colon)) != name)
        return;
    static QMutex mutex;
    static QHash<QString, int> reached;
    QMutexLocker locker(&mutex);
    const int count = ++reached[name];
    // With "step:3" the first two visits return here and the third goes on; without a colon the
    // first visit does.
    if (colon >= 0 && wanted.mid(colon + 1).toInt() != count)
        return;
    qDebug() << "killed for a test at " << step << count;
    KdSelf::killNow();
#else
    (void)step;
#endif
}

bool exchangeRefused()
{
#ifdef KD_TEST_SEAMS
    // Only presence counts: a value of "0" refuses the exchange too.
    return qEnvironmentVariableIsSet("KD_TEST_NO_EXCHANGE");
#else
    return false;
#endif
}

} // namespace KdTestKill
