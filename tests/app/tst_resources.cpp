// The compiled-in resource bundle: every path the installer opens, the
// images' sizes and format, the byte format of the configuration and the
// licence, the payload archive's rules and the translation catalogue.

#include "kdpacker.h"
#include "kdtestarchives.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QResource>
#include <QTextCodec>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// Reads the resources through their ":/" paths and holds them against fixed expectations. The
// helpers work on raw bytes, because line ends, byte order marks and PNG row filters are lost once
// Qt has decoded the data. execAppSettings() serves both the configuration's test and the
// payload's, so that the programs named in the one must exist in the other. This function returns
// an empty array for a file that cannot be opened as well as for an empty one.
QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The decoder does not fail on malformed bytes but replaces them, so the count it keeps in the
// state is what gives them away. An empty array is valid.
bool isValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

// Every "\n" preceded by "\r", and no "\r" on its own.
bool hasOnlyCrLf(const QByteArray &bytes)
{
    // The tests for the first and last position come before the neighbour is read, which keeps the
    // index in range. "a\r\nb" passes, "a\nb" fails the first check and "a\r" the second; text
    // without line breaks passes.
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\n' && (i == 0 || bytes.at(i - 1) != '\r'))
            return false;
        if (bytes.at(i) == '\r' && (i + 1 == bytes.size() || bytes.at(i + 1) != '\n'))
            return false;
    }
    return true;
}

// The text of each child element of <execApp>.
QHash<QString, QString> execAppSettings(const QByteArray &xml)
{
    // Stays empty if the root element is not <config> or holds no <execApp>. When a name occurs
    // twice, the later text replaces the earlier.
    QHash<QString, QString> settings;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("config"))
        return settings;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("execApp")) {
            // Without this the loop would go on to the children of the other section instead of
            // its next sibling.
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            // Copied before the text is read, since readElementText() moves the reader on to the
            // end tag and name() refers to the current position.
            const QString name = reader.name().toString();
            settings.insert(name, reader.readElementText());
        }
        // Only the first <execApp> is read.
        break;
    }
    return settings;
}

// The filter byte that opens each row of an 8-bit RGBA PNG's pixel data,
// or nothing when the data does not inflate to exactly the image's rows.
QByteArray pngRowFilters(const QByteArray &png, const QSize &size)
{
    QByteArray compressed;
    // Chunks follow the 8-byte signature, each made of length, type, data and checksum: 12 bytes
    // besides the data. The condition makes sure that length and type can be read.
    for (int at = 8; at + 12 <= png.size();) {
        // The length is stored high byte first. The casts to quint8 stop bytes from 0x80 up from
        // being sign-extended. For an IHDR chunk 00 00 00 0D gives 13, so the next chunk starts at
        // 8 + 12 + 13 = 33.
        const QByteArray lengthBytes = png.mid(at, 4);
        const auto length = int(quint32(quint8(lengthBytes[0])) << 24 | quint32(quint8(lengthBytes[1])) << 16
                                | quint32(quint8(lengthBytes[2])) << 8 | quint32(quint8(lengthBytes[3])));
        // A PNG may spread one zlib stream over several IDAT chunks; joined in file order they
        // form the whole stream again.
        if (png.mid(at + 4, 4) == "IDAT")
            compressed += png.mid(at + 8, length);
        at += 12 + length;
    }
    // One filter byte plus four bytes per pixel: a 16 by 16 image has rows of 65 bytes and 1040
    // bytes in all.
    const int rowBytes = 1 + 4 * size.width();
    const int expected = rowBytes * size.height();
    // qUncompress() wants the inflated size in front of the zlib stream.
    QByteArray framed(4, '\0');
    // High byte first, so 1040 becomes 00 00 04 10.
    for (int i = 0; i < 4; ++i)
        framed[i] = char(quint32(expected) >> (24 - 8 * i));
    const QByteArray rows = qUncompress(framed + compressed);
    // This also covers data that does not inflate at all, for which qUncompress() returns an empty
    // array.
    if (rows.size() != expected)
        return QByteArray();
    QByteArray filters;
    for (int offset = 0; offset < rows.size(); offset += rowBytes)
        filters += rows.at(offset);
    return filters;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void pathOpensUncompressed_data();
    void pathOpensUncompressed();
    void imageHasSizeAndAlpha_data();
    void imageHasSizeAndAlpha();
    void installConfigFormat();
    void installConfigSetting_data();
    void installConfigSetting();
    void licenceFormat();
    void payloadMeetsArchiveRules();
    void payloadSizesMatchContents();
    void payloadCarriesConfiguredPrograms_data();
    void payloadCarriesConfiguredPrograms();
    void catalogueTranslates_data();
    void catalogueTranslates();
    void qtCatalogueTranslatesCompressed();
};

void TestResources::pathOpensUncompressed_data()
{
    QTest::addColumn<QString>("path");
    // Qt's own catalogue is not listed here, because it is stored compressed and has a test of its
    // own at the end.
    const char *paths[] = {
        ":/package.zip", ":/config/installConfig.xml", ":/lisence/lisence.txt", ":/translation/setup_zh.qm",
        ":/icon/bg.png", ":/icon/close-button.png", ":/icon/close-button-disabled.png",
        ":/icon/minimize-button.png", ":/icon/logo-normal.png", ":/icon/logo-small.png", ":/icon/protocol.png",
        ":/icon/protocol-right.png", ":/icon/right-arrow.png", ":/icon/right-arrow-click.png", ":/icon/file.png",
        ":/icon/file-selected.png", ":/icon/setup-progress.png", ":/icon/setup-success.png",
        ":/icon/setup-fail.png", ":/icon/warning.png"};
    for (const char *path : paths)
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestResources::pathOpensUncompressed()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 0);
    // A resource shorter than 16 bytes must still be readable to its end.
    QCOMPARE(file.read(16).size(), qMin<qint64>(16, file.size()));
    const QResource resource(path);
    QVERIFY(resource.isValid());
    // A compressed resource would have to be inflated before it could be read.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

void TestResources::imageHasSizeAndAlpha_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // These are the images' exact pixel sizes. pngRowFilters() computes the row length from them
    // too, so a replaced image of another size needs its row changed here.
    QTest::newRow("bg") << ":/icon/bg.png" << QSize(600, 450);
    QTest::newRow("close-button") << ":/icon/close-button.png" << QSize(16, 16);
    QTest::newRow("close-button-disabled") << ":/icon/close-button-disabled.png" << QSize(16, 16);
    QTest::newRow("minimize-button") << ":/icon/minimize-button.png" << QSize(18, 2);
    QTest::newRow("logo-normal") << ":/icon/logo-normal.png" << QSize(367, 78);
    QTest::newRow("logo-small") << ":/icon/logo-small.png" << QSize(138, 28);
    QTest::newRow("protocol") << ":/icon/protocol.png" << QSize(16, 16);
    QTest::newRow("protocol-right") << ":/icon/protocol-right.png" << QSize(16, 16);
    QTest::newRow("right-arrow") << ":/icon/right-arrow.png" << QSize(6, 11);
    QTest::newRow("right-arrow-click") << ":/icon/right-arrow-click.png" << QSize(6, 11);
    QTest::newRow("file") << ":/icon/file.png" << QSize(20, 18);
    QTest::newRow("file-selected") << ":/icon/file-selected.png" << QSize(20, 18);
    QTest::newRow("setup-progress") << ":/icon/setup-progress.png" << QSize(251, 177);
    QTest::newRow("setup-success") << ":/icon/setup-success.png" << QSize(73, 73);
    QTest::newRow("setup-fail") << ":/icon/setup-fail.png" << QSize(73, 72);
    QTest::newRow("warning") << ":/icon/warning.png" << QSize(16, 16);
}

void TestResources::imageHasSizeAndAlpha()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());

    // PNG header: IHDR bit depth 8, colour type 6 (truecolour with alpha).
    const QByteArray png = resourceBytes(path);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    // The signature takes bytes 0 to 7 and the chunk length 8 to 11, so the type is at 12; width
    // and height fill 16 to 23, which puts bit depth at 24 and colour type at 25. These checks
    // come before pngRowFilters(), which assumes four bytes per pixel.
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(int(png.at(24)), 8);
    QCOMPARE(int(png.at(25)), 6);

    // The images are decoded at every start: rows stored plain or as the
    // difference to the row above decode fastest (no Sub, Average or Paeth).
    const QByteArray filters = pngRowFilters(png, size);
    // An empty result, meaning data that did not inflate to the expected size, fails here rather
    // than passing a loop without rows.
    QCOMPARE(filters.size(), size.height());
    // 0 is a row stored plain, 2 the difference to the row above.
    for (int row = 0; row < filters.size(); ++row)
        QVERIFY2(filters.at(row) == 0 || filters.at(row) == 2, qPrintable(QStringLiteral("row %1 filter %2").arg(row).arg(int(filters.at(row)))));
}

void TestResources::installConfigFormat()
{
    const QByteArray xml = resourceBytes(QStringLiteral(":/config/installConfig.xml"));
    QVERIFY(!xml.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!xml.contains("<?xml"));
    QVERIFY(isValidUtf8(xml));
    QVERIFY(hasOnlyCrLf(xml));
    // The indentation is part of the format: one tab before <execApp>, two before its children,
    // and no run of spaces anywhere.
    QVERIFY(xml.contains("\r\n\t<execApp>"));
    QVERIFY(xml.contains("\r\n\t\t<appName>"));
    QVERIFY(!xml.contains("  "));
}

void TestResources::installConfigSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::newRow("appName") << "appName" << "Windows/Lumenhall.exe";
    QTest::newRow("appLauncher") << "appLauncher" << "Windows/LumenhallLauncher.exe";
    QTest::newRow("startDir") << "startDir" << QStringLiteral("维尔莫");
    QTest::newRow("startLink") << "startLink" << "Lumenhall";
    QTest::newRow("desktopLink") << "desktopLink" << "Lumenhall";
    QTest::newRow("regeditDir") << "regeditDir" << "Lumenhall";
    QTest::newRow("installDir") << "installDir" << "Velmo/Lumenhall";
    QTest::newRow("DisplayName") << "DisplayName" << "Lumenhall";
    QTest::newRow("uninstall") << "uninstall" << "uninstall.exe";
    QTest::newRow("DisplayVersion") << "DisplayVersion" << "V2.0.1";
    QTest::newRow("URLInfoAbout") << "URLInfoAbout" << "https://www.velmo.example/lumenhall";
    QTest::newRow("Publisher") << "Publisher" << "velmo";
    // A null string marks a setting that must be missing, unlike an empty one, which would mean an
    // element without text.
    QTest::newRow("invokeRegedit absent") << "invokeRegedit" << QString();
}

void TestResources::installConfigSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    const QHash<QString, QString> settings = execAppSettings(resourceBytes(QStringLiteral(":/config/installConfig.xml")));
    // The twelve rows that have a value. A setting added to the configuration has to be added here
    // as a row and to this count.
    QCOMPARE(settings.size(), 12);
    QCOMPARE(settings.contains(setting), !value.isNull());
    QCOMPARE(settings.value(setting), value);
}

void TestResources::licenceFormat()
{
    const QByteArray text = resourceBytes(QStringLiteral(":/lisence/lisence.txt"));
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(isValidUtf8(text));
    QVERIFY(hasOnlyCrLf(text));
    QVERIFY(text.endsWith("\r\n"));
    // A lower bound, so that the wording may change while a licence cut down to a few lines is
    // still noticed.
    QVERIFY(text.count("\r\n") >= 30);
    QVERIFY(QString::fromUtf8(text).contains(QStringLiteral("软件许可及服务协议")));
}

void TestResources::payloadMeetsArchiveRules()
{
    QFile payload(QStringLiteral(":/package.zip"));
    QVERIFY(payload.open(QIODevice::ReadOnly));
    QString error;
    // check() gets the device already open; its explanation becomes the failure message.
    QVERIFY2(KdPacker::check(&payload, payload.fileName(), &error), qPrintable(error));
}

// The installer's size estimate adds up the headers' sizes; they must match
// what unpacking really yields.
void TestResources::payloadSizesMatchContents()
{
    QuaZip zip(QStringLiteral(":/package.zip"));
    QVERIFY(zip.open(QuaZip::mdUnzip));
    // Sums what the archive's directory claims, without unpacking anything.
    quint64 declared = 0;
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64())
        declared += info.uncompressedSize;
    zip.close();

    // Every file unpacked, zstd entries (the build's default) included: an
    // entry that cannot be unpacked is missing from the map.
    quint64 unpacked = 0;
    // The map is keyed by name, so two entries of the same name would count once and make the
    // totals differ as well.
    const QMap<QString, QByteArray> files = KdTest::zipFiles(QStringLiteral(":/package.zip"));
    for (const QByteArray &data : files)
        unpacked += quint64(data.size());
    // Without this an archive with no contents would pass, as 0 equals 0.
    QVERIFY(declared > 0);
    QCOMPARE(unpacked, declared);
}

void TestResources::payloadCarriesConfiguredPrograms_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("appName") << "appName";
    QTest::newRow("appLauncher") << "appLauncher";
    QTest::newRow("uninstall") << "uninstall";
}

void TestResources::payloadCarriesConfiguredPrograms()
{
    QFETCH(QString, setting);
    // The name comes from the configuration and not from a literal, so changing it there without
    // changing the payload fails here.
    const QString entryName =
        execAppSettings(resourceBytes(QStringLiteral(":/config/installConfig.xml"))).value(setting);
    // A missing setting yields an empty name, which is caught before the archive is searched for
    // it.
    QVERIFY(!entryName.isEmpty());
    QuaZip zip(QStringLiteral(":/package.zip"));
    QVERIFY(zip.open(QuaZip::mdUnzip));
    // Upper and lower case must agree too: an entry that differs from the configured name only in
    // case does not count.
    QVERIFY2(zip.setCurrentFile(entryName, QuaZip::csSensitive), qPrintable(entryName));
    QuaZipFileInfo64 info;
    QVERIFY(zip.getCurrentFileInfo(&info));
    QVERIFY(info.uncompressedSize > 0);
    // 0x10 is the DOS attribute of a folder; the entry has to be a file.
    QCOMPARE(info.externalAttr & 0x10u, 0u);
}

void TestResources::catalogueTranslates_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    // The source texts are lookup keys and must match the catalogue to the letter, odd spellings
    // included. Correcting one only here would make the lookup fall back to the source text.
    QTest::newRow("MainWindow") << "MainWindow" << "Setuping..." << QStringLiteral("安装中...");
    QTest::newRow("KdInitCustomActionItem") << "KdInitCustomActionItem" << "availble space:%1"
                                            << QStringLiteral("可用空间:%1");
    QTest::newRow("KdInitDefaultActionItem") << "KdInitDefaultActionItem"
                                             << "<Software licensing and service agreement>"
                                             << QStringLiteral("《软件许可及服务协议》");
    QTest::newRow("KdLicensePage") << "KdLicensePage" << "I known" << QStringLiteral("我知道了");
    QTest::newRow("KdSetUpFinishedPage") << "KdSetUpFinishedPage" << "Immediate experience"
                                         << QStringLiteral("立即体验");
    QTest::newRow("KdSetUpPage") << "KdSetUpPage" << "Velmo live" << "Lumenhall";
    // Untranslated and unknown messages fall back to the source text.
    QTest::newRow("Form, custom panel") << "KdInitCustomActionItem" << "Form" << "Form";
    QTest::newRow("Form, default panel") << "KdInitDefaultActionItem" << "Form" << "Form";
    QTest::newRow("context without entries") << "KdInitalPage" << "TextLabel" << "TextLabel";
    // Messages are looked up by context and source together, so an entry for the same text in a
    // different context must not be used.
    QTest::newRow("source in another context") << "KdSetUpPage" << "close" << "close";
}

void TestResources::catalogueTranslates()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, shown);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translation/setup_zh.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The temporary byte arrays live until the end of this statement, long enough for the call
    // that uses their pointers.
    const QString text = QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData());
    // Removed before the comparison, because a failing QCOMPARE returns at once and the next row
    // must start without this translator.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(text, shown);
}

// Qt's own catalogue (the file dialog's and the standard buttons' texts) is
// the one item stored compressed, and must read as before.
void TestResources::qtCatalogueTranslatesCompressed()
{
    const QString path = QStringLiteral(":/translation/qtbase_zh_CN.qm");
    QCOMPARE(QResource(path).compressionAlgorithm(), QResource::ZlibCompression);
    QTranslator translator;
    QVERIFY(translator.load(path));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Contexts and source texts are Qt's own, for a standard button and for the file dialog.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    const QString folder = QCoreApplication::translate("QFileDialog", "Find Directory");
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(cancel, QStringLiteral("取消"));
    // The exact wording is left open here: the text only has to differ from the source and not be
    // empty.
    QVERIFY2(folder != QLatin1String("Find Directory") && !folder.isEmpty(), qPrintable(folder));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
