// The run lock against real processes: another process holding it, the
// kernel releasing it when its holder dies, and paths it must refuse.
#include "kdrunlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestKdRunLock : public QObject
{
    Q_OBJECT

private slots:
    void secondHolderIsBusyUntilUnlock();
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
    QCOMPARE(first.tryLock(), KdRunLock::Result::Locked);
    QVERIFY(first.isLocked());
    QCOMPARE(second.tryLock(), KdRunLock::Result::Busy);
    QVERIFY(!second.isLocked());
    // The holder's pid is in the file for whoever finds it busy.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed().toLongLong(), QCoreApplication::applicationPid());
    file.close();

    first.unlock();
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(second.tryLock(), KdRunLock::Result::Locked);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(first.tryLock(), KdRunLock::Result::Busy);
}

void TestKdRunLock::heldByAnotherProcessUntilItDies()
{
    const QString flockTool = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flockTool.isEmpty())
        QSKIP("needs flock(1)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product.lock"));
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess holder;
    // The shell keeps the locked descriptor and becomes the sleeping
    // process: the one process this test kills holds the lock.
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                        QStringLiteral("exec 9>\"$0\"; \"$2\" --exclusive 9; touch \"$1\"; exec sleep 60"),
                                        path, ready, flockTool});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 10000);

    KdRunLock lock(path);
    QCOMPARE(lock.tryLock(), KdRunLock::Result::Busy);
    // Killed, not asked: the kernel drops its lock with the process.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(lock.tryLock(), KdRunLock::Result::Locked);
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
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else
        path = dir.filePath(QStringLiteral("gone/product.lock"));

    KdRunLock lock(path);
    QString error;
    QCOMPARE(lock.tryLock(&error), KdRunLock::Result::Error);
    QVERIFY(!error.isEmpty());
    QVERIFY(!lock.isLocked());
    // Nothing was created through the link.
    QVERIFY(!QFileInfo::exists(target));
    lock.unlock();
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo(path).isSymLink());
}

void TestKdRunLock::lockIsNotInherited()
{
    // A program started while the lock is held must not keep it after the
    // installer ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product.lock"));
    qint64 childPid = 0;
    {
        KdRunLock lock(path);
        QCOMPARE(lock.tryLock(), KdRunLock::Result::Locked);
        QVERIFY(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("30")}, QString(), &childPid));
    }
    KdRunLock again(path);
    const KdRunLock::Result result = again.tryLock();
    QProcess::execute(QStringLiteral("kill"), {QString::number(childPid)});
    QCOMPARE(result, KdRunLock::Result::Locked);
}

void TestKdRunLock::processExists()
{
    QVERIFY(KdRunLock::processExists(QCoreApplication::applicationPid()));
    QVERIFY(!KdRunLock::processExists(0));
    QVERIFY(!KdRunLock::processExists(-1));
    // pid_max is at most 2^22: this one is free.
    QVERIFY(!KdRunLock::processExists(qint64(1) << 23));
}

QTEST_GUILESS_MAIN(TestKdRunLock)
#include "tst_kdrunlock.moc"
