// The binary resource kdpack appends to the stub, read back by Qt's own
// resource system: every path opens with its exact bytes, whatever the tree.

#include "kdinstallermaker.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

using Files = QMap<QString, QByteArray>; // resource path -> content

class TestInstallerMaker : public QObject
{
    Q_OBJECT

private slots:
    void resourceReadsBack_data();
    void resourceReadsBack();
    void unreadableItemIsRefused();
};

void TestInstallerMaker::resourceReadsBack_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<Files>("files");
    QTest::newRow("the installer's bundle")
        << "/bundle1" << Files{{"package.zip", QByteArray(100000, 'z')},
                               {"config/installConfig.xml", "<config/>"},
                               {"lisence/lisence.txt", u8"许可\r\n"}};
    Files many;
    // Enough siblings that lookup by name hash must find them in sorted order.
    for (int i = 0; i < 40; ++i)
        many.insert(QStringLiteral("dir/f%1.txt").arg(i * 37), QByteArray::number(i));
    many.insert(QStringLiteral("dir/sub/deeper/leaf.bin"), QByteArray("\0\1\2", 3));
    many.insert(QStringLiteral("dir/empty"), QByteArray());
    many.insert(QStringLiteral(u"维尔莫/名字.txt"), "wide names");
    many.insert(QStringLiteral("top"), "top level");
    QTest::newRow("many siblings, deep and wide names") << "/bundle2" << many;
}

void TestInstallerMaker::resourceReadsBack()
{
    QFETCH(QString, root);
    QFETCH(Files, files);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVector<KdInstallerMaker::Item> items;
    int n = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString source = dir.filePath(QString::number(n++));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), qint64(it.value().size()));
        items.append({it.key(), source});
    }

    // Kept alive: the resource system reads from it until unregistered.
    static QList<QByteArray> keep;
    QByteArray resource;
    QString error;
    QVERIFY2(KdInstallerMaker::writeResource(
                 items, [&resource](const char *data, qint64 size) { resource.append(data, int(size)); return true; },
                 &error),
             qPrintable(error));
    // kdpack pads before the resource by the size it expects.
    QCOMPARE(KdInstallerMaker::resourceSize(items, &error), qint64(resource.size()));
    keep.append(resource);
    // Items are stored for every locale, not only the C one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(keep.last().constData()), root));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(QLatin1Char(':') + root + QLatin1Char('/') + it.key());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QCOMPARE(file.readAll(), it.value());
        QCOMPARE(QResource(file.fileName()).compressionAlgorithm(), QResource::NoCompression);
    }
    QVERIFY(!QFile::exists(QLatin1Char(':') + root + QStringLiteral("/missing")));
    QVERIFY(QResource::unregisterResource(reinterpret_cast<const uchar *>(keep.last().constData()), root));
}

void TestInstallerMaker::unreadableItemIsRefused()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.zip"));
    QString error;
    bool wrote = false;
    QVERIFY(!KdInstallerMaker::writeResource({{QStringLiteral("package.zip"), missing}},
                                             [&wrote](const char *, qint64) { wrote = true; return true; }, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));
    QVERIFY(!wrote);
}

QTEST_GUILESS_MAIN(TestInstallerMaker)
#include "tst_installermaker.moc"
