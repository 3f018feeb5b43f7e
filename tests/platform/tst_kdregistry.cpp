#include "kdcompat.h"
#include "kdregistry.h"
#include "kdtesthelper.h"

#include <QLockFile>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

const QString kCompatKey = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
    "Compatibility Assistant\\Persisted");
const QString kProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product");

// A hive file larger than this cannot be written by a limited helper.
const rlim_t kHelperFileLimit = 8192;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// --- helper process ---------------------------------------------------------

int setLimited(const QString &mode, const QString &key, const QString &name, int size)
{
    const rlimit limit{kHelperFileLimit, kHelperFileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    if (mode == QLatin1String("ignore"))
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing us
    return KdRegistry::setValue(key, name, QString(size, QLatin1Char('x'))) ? 0 : 1;
}

int registryHelper(int argc, char **argv)
{
    const QString command = QString::fromUtf8(argv[2]);
    if (command == QLatin1String("mark"))  // before any QCoreApplication exists
        return markCompatibilityAssistantPersisted() ? 0 : 1;

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(3);
    if (command == QLatin1String("set") && args.size() == 3)
        return KdRegistry::setValue(args.at(0), args.at(1), args.at(2)) ? 0 : 1;
    if (command == QLatin1String("set-many") && args.size() == 3) {
        bool allWritten = true;
        for (int i = 0; i < args.at(2).toInt(); ++i)
            allWritten &= KdRegistry::setValue(args.at(0), args.at(1) + QString::number(i), QString::number(i));
        return allWritten ? 0 : 1;
    }
    if (command == QLatin1String("set-limited") && args.size() == 4)
        return setLimited(args.at(0), args.at(1), args.at(2), args.at(3).toInt());
    if (command == QLatin1String("hold-lock") && args.size() == 1) {
        // Holds the hive's lock until stdin closes.
        QLockFile lock(args.at(0));
        if (!lock.tryLock(0))
            return 1;
        QTextStream(stdout) << "locked" << Qt::endl;
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
    return 2;
}

// Every message logged while it exists.
class LogLines
{
public:
    LogLines() { s_lines.clear(); m_previous = qInstallMessageHandler(&LogLines::handler); }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_lines.join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines.append(message); }
    static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList LogLines::s_lines;

} // namespace

class TstKdRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readingCreatesNothing();
    void setValueInExistingKeyNeverCreatesTheKey();
    void defaultValueIsNamedDot();
    void hiveRootAlwaysExists();
    void deleteKeyRemovesSubKeysAndKeepsSiblings();
    void deleteKeyNeverRemovesAHiveRoot_data();
    void deleteKeyNeverRemovesAHiveRoot();
    void invalidKeyPathsAreRefused_data();
    void invalidKeyPathsAreRefused();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void namesCompareIgnoringCase();
    void typedValues_data();
    void typedValues();
    void hiveFileIsReadableText();
    void handEditedHiveIsRead();
    void unreadableLinesAreKeptBeforeARewrite_data();
    void unreadableLinesAreKeptBeforeARewrite();
    void oversizedHiveIsRefused();
    void manyKeysAreRead();
    void linksAreReplacedNotWrittenThrough_data();
    void linksAreReplacedNotWrittenThrough();
    void heldLockFailsWithAReason();

    void anotherProcessSeesEveryWrite();
    void concurrentWritersLoseNothing();
    void failedWriteLeavesHiveIntact_data();
    void failedWriteLeavesHiveIntact();

    void markerNeedsAnExistingKey();
    void markerWritesDwordOneNamedAfterTheExecutable();
    void markerWorksBeforeTheApplicationObject();

private:
    QString registryDirectory() const { return m_config->path() + QStringLiteral("/installer-registry"); }

    std::unique_ptr<QTemporaryDir> m_config;
};

// Every test starts with an empty registry of its own.
void TstKdRegistry::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Helpers running as nobody must reach it.
    QVERIFY(QFile::setPermissions(m_config->path(), QFile::Permissions(0x7755)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    QCOMPARE(KdRegistry::hiveFilePath(kProductKey), registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
}

void TstKdRegistry::readingCreatesNothing()
{
    QVERIFY(!KdRegistry::keyExists(kProductKey));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    QVERIFY(KdRegistry::valueNames(kProductKey).isEmpty());
    QVERIFY(KdRegistry::childKeys(kProductKey).isEmpty());
    QVERIFY(!KdRegistry::setValueInExistingKey(kProductKey, QStringLiteral("x"), 1));
    QVERIFY(KdRegistry::deleteKey(kProductKey));  // a missing key is not an error

    QVERIFY2(!QFileInfo::exists(registryDirectory()), "a read created the registry folder");
}

void TstKdRegistry::setValueInExistingKeyNeverCreatesTheKey()
{
    QVERIFY(KdRegistry::setValue(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor"), QStringLiteral("a"), QStringLiteral("1")));
    const QByteArray before = fileBytes(KdRegistry::hiveFilePath(kProductKey));

    QVERIFY(!KdRegistry::setValueInExistingKey(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QVERIFY(!KdRegistry::keyExists(kProductKey));
    QCOMPARE(fileBytes(KdRegistry::hiveFilePath(kProductKey)), before);

    QVERIFY(KdRegistry::createKey(kProductKey));
    QVERIFY(KdRegistry::keyExists(kProductKey));
    QVERIFY(KdRegistry::valueNames(kProductKey).isEmpty());
    QVERIFY(KdRegistry::setValueInExistingKey(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
}

void TstKdRegistry::defaultValueIsNamedDot()
{
    const QString protocol = QStringLiteral("HKEY_CLASSES_ROOT\\lumenhall\\");
    QVERIFY(KdRegistry::setValue(protocol, QStringLiteral("."), QStringLiteral("open Lumenhall.exe")));
    QVERIFY(KdRegistry::setValue(protocol, QStringLiteral("URL Protocol"), QString()));

    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_CLASSES_ROOT\\lumenhall"), QStringLiteral(".")).toString(),
             QStringLiteral("open Lumenhall.exe"));
    // The Win32 API's empty name addresses the same value.
    QCOMPARE(KdRegistry::value(protocol, QString()).toString(), QStringLiteral("open Lumenhall.exe"));
    const QVariant empty = KdRegistry::value(protocol, QStringLiteral("URL Protocol"));
    QVERIFY(empty.isValid());
    QCOMPARE(empty.toString(), QString());
    QCOMPARE(KdRegistry::valueNames(protocol), (QStringList{QStringLiteral("."), QStringLiteral("URL Protocol")}));
}

void TstKdRegistry::hiveRootAlwaysExists()
{
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\");
    QVERIFY(KdRegistry::keyExists(root));
    QVERIFY(!QFileInfo::exists(registryDirectory()));

    QVERIFY(KdRegistry::setValueInExistingKey(root, QStringLiteral("atRoot"), 7));
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("atRoot")), QVariant(7));
    QVERIFY(fileBytes(KdRegistry::hiveFilePath(root)).contains("\n[]\natRoot=dword:00000007\n"));
}

void TstKdRegistry::deleteKeyRemovesSubKeysAndKeepsSiblings()
{
    const QString root = QStringLiteral("HKEY_CLASSES_ROOT\\");
    QVERIFY(KdRegistry::setValue(root + QStringLiteral("lumenhall"), QStringLiteral("."), QStringLiteral("open x")));
    QVERIFY(KdRegistry::setValue(root + QStringLiteral("lumenhall\\shell\\open\\command"), QStringLiteral("."), QStringLiteral("\"x\" \"%1\"")));
    QVERIFY(KdRegistry::createKey(root + QStringLiteral("lumenhall\\DefaultIcon")));
    QVERIFY(KdRegistry::setValue(root + QStringLiteral("lumenhall2"), QStringLiteral("."), QStringLiteral("sibling with a common prefix")));
    QVERIFY(KdRegistry::setValue(root + QStringLiteral("other\\shell"), QStringLiteral("."), QStringLiteral("kept")));

    QVERIFY(KdRegistry::deleteKey(root + QStringLiteral("LUMENHALL\\")));

    QVERIFY(!KdRegistry::keyExists(root + QStringLiteral("lumenhall")));
    QVERIFY(!KdRegistry::keyExists(root + QStringLiteral("lumenhall\\shell\\open\\command")));
    QVERIFY(!KdRegistry::keyExists(root + QStringLiteral("lumenhall\\DefaultIcon")));
    QCOMPARE(KdRegistry::value(root + QStringLiteral("lumenhall2"), QStringLiteral(".")).toString(),
             QStringLiteral("sibling with a common prefix"));
    QCOMPARE(KdRegistry::value(root + QStringLiteral("other\\shell"), QStringLiteral(".")).toString(), QStringLiteral("kept"));
    QCOMPARE(KdRegistry::childKeys(root), (QStringList{QStringLiteral("lumenhall2"), QStringLiteral("other")}));
}

void TstKdRegistry::deleteKeyNeverRemovesAHiveRoot_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("plain") << QStringLiteral("HKEY_LOCAL_MACHINE");
    QTest::newRow("trailing backslash") << QStringLiteral("HKEY_LOCAL_MACHINE\\");
    QTest::newRow("other case") << QStringLiteral("hkey_local_machine\\");
}

void TstKdRegistry::deleteKeyNeverRemovesAHiveRoot()
{
    QFETCH(QString, keyPath);
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QByteArray before = fileBytes(KdRegistry::hiveFilePath(kProductKey));

    QVERIFY(!KdRegistry::deleteKey(keyPath));

    QCOMPARE(fileBytes(KdRegistry::hiveFilePath(kProductKey)), before);
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
}

void TstKdRegistry::invalidKeyPathsAreRefused_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown hive") << QStringLiteral("HKEY_NOWHERE\\Software");
    QTest::newRow("hive named like a file path") << QStringLiteral("..\\..\\etc\\x");
    QTest::newRow("slash is no key separator") << QStringLiteral("HKEY_CURRENT_USER/Software");
    QTest::newRow("empty key component") << QStringLiteral("HKEY_CURRENT_USER\\Software\\\\Vendor");
    QTest::newRow("uninstall root plus empty name") << QStringLiteral("HKEY_CLASSES_ROOT\\\\");
}

void TstKdRegistry::invalidKeyPathsAreRefused()
{
    QFETCH(QString, keyPath);
    QVERIFY(!KdRegistry::setValue(keyPath, QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(!KdRegistry::createKey(keyPath));
    QVERIFY(!KdRegistry::deleteKey(keyPath));
    QVERIFY(!KdRegistry::keyExists(keyPath));
    QVERIFY(KdRegistry::hiveFilePath(keyPath).isEmpty());
    QVERIFY2(!QFileInfo::exists(registryDirectory()), "an invalid path wrote something");
}

void TstKdRegistry::namesRoundTrip_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("verbatimInFile");  // the names appear unescaped in the hive file

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("blank in value name") << s("Lumenhall") << s("URL Protocol") << s("") << true;
    QTest::newRow("linux path as value name") << s("Persisted") << s("/usr/bin/kdsetup") << s("1") << true;
    QTest::newRow("chinese names") << s("流明厅") << s("显示 名称") << s("流明厅 2.0") << true;
    QTest::newRow("windows path data") << s("Uninstall") << s("UninstallString")
                                       << s("\"C:\\Program Files\\Vendor\\App\\uninst.exe\"") << true;
    QTest::newRow("slash in key name") << s("text/html") << s("a") << s("b") << false;
    QTest::newRow("equals sign in value name") << s("Key") << s("a=b") << s("c=d") << false;
    QTest::newRow("percent in names") << s("100%") << s("%41%") << s("%41") << false;
    QTest::newRow("brackets and comment marks") << s("[x]") << s(";not a comment") << s("#x") << false;
    QTest::newRow("edge blanks") << s(" Key ") << s(" name ") << s("  padded  ") << false;
    QTest::newRow("control characters") << s("Key") << s("tab\there") << s("line1\nline2\r\x01") << false;
    QTest::newRow("typed-looking string") << s("Key") << s("Version") << s("dword:00000001") << true;
}

void TstKdRegistry::namesRoundTrip()
{
    QFETCH(QString, keyName);
    QFETCH(QString, valueName);
    QFETCH(QString, data);
    QFETCH(bool, verbatimInFile);

    const QString parent = QStringLiteral("HKEY_CURRENT_USER\\Software");
    const QString key = parent + QLatin1Char('\\') + keyName;
    QVERIFY(KdRegistry::setValue(key, valueName, data));
    QVERIFY(KdRegistry::setValue(parent + QStringLiteral("\\Neighbour"), QStringLiteral("n"), QStringLiteral("v")));

    const QVariant read = KdRegistry::value(key, valueName);
    QCOMPARE(read.userType(), int(QMetaType::QString));
    QCOMPARE(read.toString(), data);
    QCOMPARE(KdRegistry::valueNames(key), QStringList{valueName});
    QCOMPARE(KdRegistry::childKeys(parent), (QStringList{keyName, QStringLiteral("Neighbour")}));
    QCOMPARE(KdRegistry::childKeys(key), QStringList());

    const QString text = QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(key)));
    if (verbatimInFile) {
        QVERIFY2(text.contains(QLatin1Char('[') + QStringLiteral("Software/") + keyName + QLatin1Char(']')), qPrintable(text));
        QVERIFY2(text.contains(QLatin1Char('\n') + valueName + QLatin1Char('=')), qPrintable(text));
    }
}

void TstKdRegistry::namesCompareIgnoringCase()
{
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("old")));
    QVERIFY(KdRegistry::setValue(QStringLiteral("hkey_local_machine\\SOFTWARE\\vendor\\PRODUCT"),
                                 QStringLiteral("DISPLAYNAME"), QStringLiteral("new")));

    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("displayname")).toString(), QStringLiteral("new"));
    // Like Windows, the first spelling of a key or value is kept.
    QCOMPARE(KdRegistry::valueNames(kProductKey), QStringList{QStringLiteral("DisplayName")});
    QCOMPARE(KdRegistry::childKeys(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor")), QStringList{QStringLiteral("Product")});
    QVERIFY(KdRegistry::keyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\software\\VENDOR\\product\\")));
}

void TstKdRegistry::typedValues_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<QString>("inFile");

    QTest::newRow("dword from uint") << QVariant(quint32(1)) << QVariant(1) << QStringLiteral("=dword:00000001");
    QTest::newRow("dword from int") << QVariant(-2) << QVariant(-2) << QStringLiteral("=dword:fffffffe");
    QTest::newRow("qword") << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40) << QStringLiteral("=qword:0000010000000000");
    QTest::newRow("binary") << QVariant(QByteArray("\x00\x01\xff", 3)) << QVariant(QByteArray("\x00\x01\xff", 3)) << QStringLiteral("=hex:00,01,ff");
    QTest::newRow("string") << QVariant(QStringLiteral("1")) << QVariant(QStringLiteral("1")) << QStringLiteral("=\"1\"");
    QTest::newRow("bool as string, like QSettings") << QVariant(true) << QVariant(QStringLiteral("true")) << QStringLiteral("=\"true\"");
}

void TstKdRegistry::typedValues()
{
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    QFETCH(QString, inFile);

    QVERIFY(KdRegistry::createKey(kProductKey));
    QVERIFY(KdRegistry::setValueInExistingKey(kProductKey, QStringLiteral("v"), written));

    const QVariant back = KdRegistry::value(kProductKey, QStringLiteral("v"));
    QCOMPARE(back.userType(), read.userType());
    QCOMPARE(back, read);
    QVERIFY(QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(kProductKey))).contains(inFile));
}

void TstKdRegistry::hiveFileIsReadableText()
{
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QVERIFY(KdRegistry::setValue(kProductKey + QStringLiteral("\\Sub"), QStringLiteral("."), QStringLiteral("default")));
    QVERIFY(KdRegistry::createKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Empty")));
    QVERIFY(!KdRegistry::setValueInExistingKey(kProductKey, QStringLiteral("list"), QStringList{QStringLiteral("a")}));

    const QString text = QString::fromUtf8(fileBytes(registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini")));
    QVERIFY2(text.contains(QStringLiteral("\n[Software/Vendor/Product]\nDisplayName=\"Lumenhall\"\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n[Software/Vendor/Product/Sub]\n.=\"default\"\n")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("list")));
    // An empty key keeps its own section; hives live in separate files.
    QVERIFY(fileBytes(registryDirectory() + QStringLiteral("/HKEY_CURRENT_USER.ini")).contains("\n[Software/Empty]\n"));
    QCOMPARE(QDir(registryDirectory()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("HKEY_CURRENT_USER.ini"), QStringLiteral("HKEY_LOCAL_MACHINE.ini")}));
}

void TstKdRegistry::handEditedHiveIsRead()
{
    QVERIFY(QDir().mkpath(registryDirectory()));
    QFile file(registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("; edited by hand\r\n"
               "[Software/Vendor/Product]\r\n"
               "  DisplayName = plain words  \r\n"
               "Count=dword:0000000a\r\n"
               "# another comment\r\n"
               "a line without a value\r\n"
               "[Software/Vendor/Product/Sub]\r\n"
               "[Software/Vendor/Product]\r\n"
               "Later=\"back in the first section\"\r\n");
    file.close();

    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("plain words"));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("Count")), QVariant(10));
    QCOMPARE(KdRegistry::valueNames(kProductKey),
             (QStringList{QStringLiteral("DisplayName"), QStringLiteral("Count"), QStringLiteral("Later")}));
    QCOMPARE(KdRegistry::childKeys(kProductKey), QStringList{QStringLiteral("Sub")});
}

void TstKdRegistry::unreadableLinesAreKeptBeforeARewrite_data()
{
    QTest::addColumn<QByteArray>("unreadable");  // the line between two readable keys
    QTest::newRow("line without a value") << QByteArray("InstallString \"C:\\Lumenhall\"\n");
    QTest::newRow("bytes that are not UTF-8") << QByteArray("Note=\"caf\xe9 \xff\"\n");
}

// A rewrite would drop (or change) what the parser could not read: the file
// as it was is kept beside the hive first, once, and the log says where.
void TstKdRegistry::unreadableLinesAreKeptBeforeARewrite()
{
    QFETCH(QByteArray, unreadable);
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString hive = registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
    const QByteArray original = "[Software/Vendor/Product]\nDisplayName=\"Lumenhall\"\n" + unreadable
        + "[Software/Other]\nA=\"1\"\n";
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(original), qint64(original.size()));
    file.close();

    LogLines log;
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("Publisher"), QStringLiteral("velmo")));
    const QStringList backups = QDir(registryDirectory()).entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.unreadable-*")});
    QCOMPARE(backups.size(), 1);
    const QString backup = registryDirectory() + QLatin1Char('/') + backups.first();
    QCOMPARE(fileBytes(backup), original);
    QVERIFY2(log.all().contains(QStringLiteral("has 1 unreadable lines; kept the file as \"") + backup), qPrintable(log.all()));
    // What could be read survives the rewrite.
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Other"), QStringLiteral("A")).toString(),
             QStringLiteral("1"));

    // The rewritten file reads whole: no second copy.
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("Publisher"), QStringLiteral("again")));
    QCOMPARE(QDir(registryDirectory()).entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.unreadable-*")}).size(), 1);
}

// A hive far beyond what an installer writes is not read at all: reads give
// the default, writes fail and leave it as it is.
void TstKdRegistry::oversizedHiveIsRefused()
{
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString hive = registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
    QByteArray big("[Software/Vendor/Product]\nDisplayName=\"Lumenhall\"\n");
    const QByteArray line("Filler=\"0123456789012345678901234567890123456789012345678901234567890123456789\"\n");
    while (big.size() <= 4 * 1024 * 1024)
        big += line;
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(big), qint64(big.size()));
    file.close();

    LogLines log;
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    QVERIFY(!KdRegistry::setValue(kProductKey, QStringLiteral("Publisher"), QStringLiteral("velmo")));
    QVERIFY(!KdRegistry::keyExists(kProductKey));
    QCOMPARE(fileBytes(hive), big);
    QVERIFY2(log.all().contains(QStringLiteral("refusing the hive file")), qPrintable(log.all()));
}

// Thousands of sibling keys and values (a store near its size limit) read
// back whole.
void TstKdRegistry::manyKeysAreRead()
{
    QVERIFY(QDir().mkpath(registryDirectory()));
    QByteArray text;
    const int keys = 20000;
    for (int i = 0; i < keys; ++i)
        text += QStringLiteral("[Software/Many/Key%1]\nValue=\"%1\"\n").arg(i).toUtf8();
    QFile file(registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const QString many = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Many");
    QCOMPARE(KdRegistry::childKeys(many).size(), keys);
    QCOMPARE(KdRegistry::value(many + QStringLiteral("\\KEY19999"), QStringLiteral("value")).toString(), QStringLiteral("19999"));
    QVERIFY(KdRegistry::deleteKey(many + QStringLiteral("\\Key5")));
    QCOMPARE(KdRegistry::childKeys(many).size(), keys - 1);
    QCOMPARE(KdRegistry::value(many + QStringLiteral("\\Key6"), QStringLiteral("Value")).toString(), QStringLiteral("6"));
    QVERIFY(!KdRegistry::keyExists(many + QStringLiteral("\\Key5")));
}

void TstKdRegistry::linksAreReplacedNotWrittenThrough_data()
{
    QTest::addColumn<QString>("linked");  // the file a link stands in for
    QTest::addColumn<bool>("dangling");
    QTest::newRow("hive, link to a file") << QStringLiteral("HKEY_LOCAL_MACHINE.ini") << false;
    QTest::newRow("hive, dangling link") << QStringLiteral("HKEY_LOCAL_MACHINE.ini") << true;
    QTest::newRow("lock, link to a file") << QStringLiteral("HKEY_LOCAL_MACHINE.ini.lock") << false;
    QTest::newRow("lock, dangling link") << QStringLiteral("HKEY_LOCAL_MACHINE.ini.lock") << true;
}

// A link planted where the store keeps its hive or lock: writes replace the
// link, its target stays as it was (or is not created), the value is stored.
void TstKdRegistry::linksAreReplacedNotWrittenThrough()
{
    QFETCH(QString, linked);
    QFETCH(bool, dangling);
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString victim = m_config->path() + QStringLiteral("/victim.txt");
    const QByteArray precious("[Software/Victim]\nSecret=\"kept\"\n");
    if (!dangling) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(precious);
        file.close();
        QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner));
    }
    const QString link = registryDirectory() + QLatin1Char('/') + linked;
    QVERIFY(QFile::link(victim, link));

    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    QVERIFY(!QFileInfo(KdRegistry::hiveFilePath(kProductKey)).isSymLink());
    QVERIFY(!QFileInfo(link).isSymLink());
    if (dangling)
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(fileBytes(victim), precious);
    // A hive behind a link was never ours: nothing of it is read.
    QVERIFY(!KdRegistry::keyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Victim")));
}

// Another process holds the lock: the write fails after a short wait with
// the reason in the log, and the hive is unchanged.
void TstKdRegistry::heldLockFailsWithAReason()
{
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QString hive = KdRegistry::hiveFilePath(kProductKey);
    const QByteArray before = fileBytes(hive);
    QProcess holder;
    KdTestHelper::startSelf(holder, {QStringLiteral("hold-lock"), hive + QStringLiteral(".lock")});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    LogLines log;
    QVERIFY(!KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("changed")));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY2(log.all().contains(QStringLiteral("cannot lock the hive")) && log.all().contains(QStringLiteral("another process holds the lock")),
             qPrintable(log.all()));
    QCOMPARE(fileBytes(hive), before);
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("after")));
}

void TstKdRegistry::anotherProcessSeesEveryWrite()
{
    QVERIFY(!KdRegistry::keyExists(kProductKey));

    const KdTestHelper::Result first = KdTestHelper::runSelf(
        {QStringLiteral("set"), kProductKey, QStringLiteral("DisplayName"), QStringLiteral("written by the helper")});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("written by the helper"));

    QVERIFY(KdRegistry::deleteKey(kProductKey));
    const KdTestHelper::Result second = KdTestHelper::runSelf(
        {QStringLiteral("set"), kProductKey, QStringLiteral("Publisher"), QStringLiteral("again")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(KdRegistry::valueNames(kProductKey), QStringList{QStringLiteral("Publisher")});
}

void TstKdRegistry::concurrentWritersLoseNothing()
{
    const int writers = 3;
    const int valuesEach = 25;
    QProcess processes[writers];
    for (int i = 0; i < writers; ++i) {
        KdTestHelper::startSelf(processes[i], {QStringLiteral("set-many"), kProductKey,
                                               QStringLiteral("w%1-").arg(i), QString::number(valuesEach)});
    }
    for (QProcess &process : processes) {
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    QCOMPARE(KdRegistry::valueNames(kProductKey).size(), writers * valuesEach);
    for (int i = 0; i < writers; ++i) {
        QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("w%1-%2").arg(i).arg(valuesEach - 1)).toString(),
                 QString::number(valuesEach - 1));
    }
}

void TstKdRegistry::failedWriteLeavesHiveIntact_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("write error (file size limit)") << QStringLiteral("ignore");
    QTest::newRow("killed in the middle of the write") << QStringLiteral("die");
    QTest::newRow("read-only registry folder") << QStringLiteral("read-only");
}

void TstKdRegistry::failedWriteLeavesHiveIntact()
{
    QFETCH(QString, failure);

    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QString hive = KdRegistry::hiveFilePath(kProductKey);
    const QByteArray before = fileBytes(hive);
    QVERIFY(rlim_t(before.size()) < kHelperFileLimit);

    KdTestHelper::Result result;
    if (failure == QLatin1String("read-only")) {
        if (!KdTestHelper::isRoot())
            QSKIP("needs root to run the writer as another user");
        result = KdTestHelper::runSelf({QStringLiteral("set"), kProductKey, QStringLiteral("DisplayName"),
                                        QStringLiteral("changed")}, true);
    } else {
        result = KdTestHelper::runSelf({QStringLiteral("set-limited"), failure, kProductKey,
                                        QStringLiteral("DisplayName"), QString::number(4 * kHelperFileLimit)});
    }
    QVERIFY(result.started);
    if (failure == QLatin1String("die")) {
        QVERIFY2(result.crashed, "the helper was expected to die of SIGXFSZ");
    } else {
        QVERIFY(!result.crashed);
        QCOMPARE(result.exitCode, 1);  // the write reported its failure
    }

    QCOMPARE(fileBytes(hive), before);
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    // Whatever the failed writer left behind (a lock, a temporary file) does
    // not block the next one.
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("after")));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("after"));
}

void TstKdRegistry::markerNeedsAnExistingKey()
{
    QVERIFY(!markCompatibilityAssistantPersisted());
    QVERIFY2(!QFileInfo::exists(registryDirectory()), "the marker created the registry");

    // The parent key alone is not enough, and the hive stays as it was.
    const QString parent = kCompatKey.left(kCompatKey.lastIndexOf(QLatin1Char('\\')));
    QVERIFY(KdRegistry::createKey(parent));
    const QByteArray before = fileBytes(KdRegistry::hiveFilePath(parent));
    QVERIFY(!markCompatibilityAssistantPersisted());
    QCOMPARE(fileBytes(KdRegistry::hiveFilePath(parent)), before);
    QVERIFY(!KdRegistry::keyExists(kCompatKey));
}

void TstKdRegistry::markerWritesDwordOneNamedAfterTheExecutable()
{
    QVERIFY(KdRegistry::createKey(kCompatKey));
    QVERIFY(markCompatibilityAssistantPersisted());

    const QString executable = QCoreApplication::applicationFilePath();
    QCOMPARE(KdRegistry::valueNames(kCompatKey), QStringList{executable});
    QCOMPARE(KdRegistry::value(kCompatKey, executable), QVariant(1));
    const QString text = QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(kCompatKey)));
    QVERIFY2(text.contains(QLatin1Char('\n') + executable + QStringLiteral("=dword:00000001\n")), qPrintable(text));
}

void TstKdRegistry::markerWorksBeforeTheApplicationObject()
{
    QVERIFY(KdRegistry::createKey(kCompatKey));

    const KdTestHelper::Result result = KdTestHelper::runSelf({QStringLiteral("mark")});
    QCOMPARE(result.exitCode, 0);

    // Named after the executable, not written as the key's default value.
    QCOMPARE(KdRegistry::valueNames(kCompatKey), QStringList{QCoreApplication::applicationFilePath()});
    QCOMPARE(KdRegistry::value(kCompatKey, QCoreApplication::applicationFilePath()), QVariant(1));
}

int main(int argc, char **argv)
{
    if (KdTestHelper::isHelperCall(argc, argv))
        return registryHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TstKdRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdregistry.moc"
