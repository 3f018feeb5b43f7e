// The manifest of an installed version folder, written from a real tree and
// read back.
#include "kdtestfiles.h"
#include "kdtestprivileges.h"
#include "kdtestsandbox.h"
#include "kdmanifest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace KdTest;

class TestKdManifest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheTree_data();
    void writesTheTree();
    void refusesWhatItCannotList_data();
    void refusesWhatItCannotList();
    void readRefusesOtherFiles_data();
    void readRefusesOtherFiles();
#ifdef Q_OS_LINUX
    void fullDiskFailsTheManifest();
#endif
};

void TestKdManifest::writesTheTree_data()
{
    QTest::addColumn<QStringList>("files");     // created with content
    QTest::addColumn<QStringList>("folders");   // created empty
    QTest::addColumn<QStringList>("expected");  // the manifest's lines after the header

    QTest::newRow("nested folders, parents first")
        << QStringList{"Windows/Lumenhall.exe", "Windows/plugins/a.dll", "uninstall.exe"}
        << QStringList{}
        << QStringList{"Windows/", "Windows/Lumenhall.exe", "Windows/plugins/", "Windows/plugins/a.dll",
                       "uninstall.exe"};
    // '-' sorts before '/': "a-b" must not come between "a/" and its files.
    QTest::newRow("names sorting around the separator")
        << QStringList{"a/x.txt", "a-b/y.txt", "a.txt"}
        << QStringList{}
        << QStringList{"a-b/", "a-b/y.txt", "a.txt", "a/", "a/x.txt"};
    QTest::newRow("hidden entries and empty folders")
        << QStringList{".config/.secret", "data/.keep"}
        << QStringList{"empty", "data/empty too"}
        << QStringList{".config/", ".config/.secret", "data/", "data/.keep", "data/empty too/", "empty/"};
    QTest::newRow("names outside ASCII")
        << QStringList{QString::fromUtf8("维尔莫/说明.txt")}
        << QStringList{}
        << QStringList{QString::fromUtf8("维尔莫/"), QString::fromUtf8("维尔莫/说明.txt")};
    QTest::newRow("empty version folder") << QStringList{} << QStringList{} << QStringList{};
#ifdef Q_OS_UNIX
    // "name->target": a link, listed as itself and never followed (a link to
    // a folder outside would otherwise list that folder's contents). Wine,
    // which runs the Windows tests, makes no symbolic links.
    QTest::newRow("links are listed, not followed")
        << QStringList{"bin/app", "bin/current->..", "lib->/nonexistent/lib"}
        << QStringList{}
        << QStringList{"bin/", "bin/app", "bin/current", "lib"};
#endif
}

void TestKdManifest::writesTheTree()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    for (const QString &file : files) {
        const int arrow = file.indexOf(QLatin1String("->"));
        if (arrow < 0)
            QVERIFY(writeBytes(dir.filePath(file), "x"));
        else
            QVERIFY(QFile::link(file.mid(arrow + 2), dir.filePath(file.left(arrow))));
    }
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(dir.filePath(folder)));

    QString error;
    QVERIFY2(KdManifest::write(dir.path(), &error), qPrintable(error));
    const QString manifest = dir.filePath(KdManifest::fileName());
    QByteArray bytes = readBytes(manifest);
    QVERIFY(bytes.startsWith("# kdsetup manifest 1\n"));
    QVERIFY(bytes.endsWith('\n'));
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    lines.removeLast();
    QCOMPARE(lines.mid(1), expected);

    // Every parent is listed before its children.
    for (int i = 0; i < expected.size(); ++i) {
        const QString entry = expected.at(i).endsWith(QLatin1Char('/')) ? expected.at(i).chopped(1) : expected.at(i);
        const int slash = entry.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            QVERIFY2(expected.indexOf(entry.left(slash + 1)) < i, qPrintable(entry));
    }

    QStringList read;
    QVERIFY2(KdManifest::read(manifest, &read, &error), qPrintable(error));
    QCOMPARE(read, expected);

    // Written again over itself, it still does not list itself.
    QVERIFY(KdManifest::write(dir.path(), &error));
    QCOMPARE(readBytes(manifest), bytes);
}

void TestKdManifest::refusesWhatItCannotList_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing";
#ifdef Q_OS_UNIX
    // Windows allows no line break in a file name.
    QTest::newRow("name with a line break") << "newline";
#endif
}

void TestKdManifest::refusesWhatItCannotList()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString folder = dir.path();
    if (kind == QLatin1String("missing"))
        folder = dir.filePath(QStringLiteral("gone"));
    else
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("two\nlines.txt")), "x"));
    QString error;
    QVERIFY(!KdManifest::write(folder, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + KdManifest::fileName()));
}

void TestKdManifest::readRefusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("other header") << QByteArray("# kdsetup manifest 2\na.txt\n");
    QTest::newRow("no header") << QByteArray("a.txt\n");
}

void TestKdManifest::readRefusesOtherFiles()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(KdManifest::fileName());
    QVERIFY(writeBytes(path, content));
    QStringList entries{QStringLiteral("untouched")};
    QString error;
    QVERIFY(!KdManifest::read(path, &entries, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(entries, QStringList{QStringLiteral("untouched")});
    QVERIFY(!KdManifest::read(dir.filePath(QStringLiteral("gone")), &entries, &error));
}

#ifdef Q_OS_LINUX
// The disk fills up exactly when the manifest is written: the write fails
// with the reason, and no manifest (not even an empty one) takes its name.
void TestKdManifest::fullDiskFailsTheManifest()
{
    if (!isElevated())
        QSKIP("mounting a small file system needs root");
    QTemporaryDir dir;
    const QString version = dir.filePath(QStringLiteral("V1"));
    TmpfsMount mount(version, QStringLiteral("size=128k"));
    QVERIFY(mount.isMounted());
    // Empty files take no room on tmpfs; their long names make a manifest
    // of several pages.
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeBytes(version + QStringLiteral("/file-%1-").arg(i) + QString(120, QLatin1Char('n')), QByteArray()));
    QFile filler(version + QStringLiteral("/filler.bin"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    QString error;
    QVERIFY(!KdManifest::write(version, &error));
    QVERIFY2(error.contains(QLatin1String("No space left")), qPrintable(error));
    const QStringList left = QDir(version).entryList({QStringLiteral("*manifest*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));

    // With room again the same tree gets its whole manifest.
    QVERIFY(filler.remove());
    QVERIFY2(KdManifest::write(version, &error), qPrintable(error));
    QStringList entries;
    QVERIFY(KdManifest::read(version + QLatin1Char('/') + KdManifest::fileName(), &entries, &error));
    QCOMPARE(entries.size(), 200);
}
#endif

QTEST_GUILESS_MAIN(TestKdManifest)
#include "tst_kdmanifest.moc"
