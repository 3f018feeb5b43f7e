// The run lock against real processes: another process holding it, the
// system releasing it when its holder dies, and paths it must refuse.
#include "kdrunlock.h"
#include "kdtestfiles.h"
#include "kdtestprocesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace KdTest;

namespace {

// "hold <path> <ready>": takes the lock, reports the result in <ready>, then
// sleeps until killed. "sleep <seconds>": just sleeps.
int runLockHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    if (args.value(0) == QLatin1String("hold")) {
        KdRunLock lock(args.value(1));
        const bool locked = lock.tryLock();
        QFile ready(args.value(2));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(locked ? "locked" : "not locked") < 0)
            return 1;
        ready.close();
        QThread::sleep(600);
        return 0;
    }
    if (args.value(0) == QLatin1String("sleep")) {
        QThread::sleep(args.value(1).toULong());
        return 0;
    }
    return 2;
}

} // namespace

class TestKdRunLock : public QObject
{
    Q_OBJECT

private slots:
    void secondHolderIsBusyUntilUnlock();
    void heldByAnotherProcessUntilItDies_data();
    void heldByAnotherProcessUntilItDies();
    void unusablePaths_data();
    void unusablePaths();
    void lockIsNotInherited();
    void processExists();
};

void TestKdRunLock::secondHolderIsBusyUntilUnlock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product.lock"));
    KdRunLock first(path);
    KdRunLock second(path);
    QVERIFY(first.tryLock());
    QVERIFY(first.isLocked());
    QString error;
    QVERIFY(!second.tryLock(&error));
    QVERIFY(second.isBusy());
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(!second.isLocked());
    // The holder's pid is in the file for whoever finds it busy.
    QCOMPARE(readBytes(path).trimmed().toLongLong(), QCoreApplication::applicationPid());

    first.unlock();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(second.tryLock());
    QVERIFY(!second.isBusy());
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!first.tryLock());
    QVERIFY(first.isBusy());
}

void TestKdRunLock::heldByAnotherProcessUntilItDies_data()
{
    QTest::addColumn<bool>("flockTool");  // held by flock(1) instead of another installer
    QTest::newRow("another installer") << false;
#ifndef Q_OS_WIN
    QTest::newRow("flock(1)") << true;
#endif
}

void TestKdRunLock::heldByAnotherProcessUntilItDies()
{
    QFETCH(bool, flockTool);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product.lock"));
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess holder;
    if (flockTool) {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (tool.isEmpty())
            QSKIP("needs flock(1)");
        // The shell keeps the locked descriptor and becomes the sleeping
        // process: the one process this test kills holds the lock.
        holder.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("exec 9>\"$0\"; \"$2\" --exclusive 9; echo locked > \"$1\"; exec sleep 60"),
                                            path, ready, tool});
    } else {
        startSelf(holder, {QStringLiteral("hold"), path, ready});
    }
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(ready).trimmed(), QByteArray("locked"), 5000);

    KdRunLock lock(path);
    QVERIFY(!lock.tryLock());
    QVERIFY(lock.isBusy());
    // Killed, not asked: the system drops its lock with the process.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(lock.tryLock());
}

void TestKdRunLock::unusablePaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder at the lock path") << "folder";
    QTest::newRow("a link at the lock path") << "link";
    QTest::newRow("missing parent folder") << "missing";
}

void TestKdRunLock::unusablePaths()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("product.lock"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("link")) {
        if (!makeSymbolicLink(target, path))
            QSKIP("this system cannot make symbolic links");
    } else {
        path = dir.filePath(QStringLiteral("gone/product.lock"));
    }

    KdRunLock lock(path);
    QString error;
    QVERIFY(!lock.tryLock(&error));
    QVERIFY(!lock.isBusy());
    // The lock file and the system's reason.
    QVERIFY2(error.startsWith(QStringLiteral("cannot lock ") + path + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.size() > QStringLiteral("cannot lock : ").size() + path.size(), qPrintable(error));
    QVERIFY(!lock.isLocked());
    // Nothing was created through the link.
    QVERIFY(!QFileInfo::exists(target));
    lock.unlock();
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo(path).isSymLink());
    if (kind == QLatin1String("folder"))
        QVERIFY(QFileInfo(path).isDir());
}

void TestKdRunLock::lockIsNotInherited()
{
    // A program started while the lock is held must not keep it after the
    // installer ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product.lock"));
    QProcess child;
    {
        KdRunLock lock(path);
        QVERIFY(lock.tryLock());
        startSelf(child, {QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(child.waitForStarted());
    }
    KdRunLock again(path);
    const bool locked = again.tryLock();
    child.kill();
    child.waitForFinished();
    QVERIFY(locked);
}

void TestKdRunLock::processExists()
{
    QVERIFY(KdRunLock::processExists(QCoreApplication::applicationPid()));
    QVERIFY(!KdRunLock::processExists(0));
    QVERIFY(!KdRunLock::processExists(-1));

    QProcess child;
    startSelf(child, {QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    QVERIFY(KdRunLock::processExists(pid));
    child.kill();
    QVERIFY(child.waitForFinished());
#ifdef Q_OS_WIN
    QVERIFY(!KdRunLock::processExists(pid));
    QVERIFY(!KdRunLock::processExists(qint64(1) << 33));  // beyond any process id
#else
    // Reaped now; and pid_max is at most 2^22: this one is free.
    QVERIFY(!KdRunLock::processExists(pid));
    QVERIFY(!KdRunLock::processExists(qint64(1) << 23));
#endif
}

int main(int argc, char **argv)
{
    if (isHelperCall(argc, argv))
        return runLockHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestKdRunLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdrunlock.moc"
