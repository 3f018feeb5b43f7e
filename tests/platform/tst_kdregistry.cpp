/*
 * Exercises the KdRegistry store through its public calls and then looks at what was really
 * stored: the text of the hive files on Linux, the raw Win32 values on Windows. init gives every
 * test row an empty area of its own, area() and product() build key paths inside it, and comparing
 * registryState() before and after shows that a refused or failed call changed nothing. Where a
 * second process is needed, the executable starts itself again as a helper, which main hands to
 * registryHelper before any application object exists. The last tests cover the compatibility
 * marker, whose fixed key CompatKeyState puts back afterwards.
 */
#include "kdcompat.h"
#include "kdregistry.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdtestprocesses.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <QLockFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace KdTest;

// On Linux every test gets a registry of its own in a temporary folder. On
// Windows the registry is the system's: every test works below keys of its
// own (HKEY_CURRENT_USER\Software\kdsetup-test-<pid>-<random> and the like)
// that its cleanup deletes, and the one system key it needs, the
// compatibility key, is created only when missing and left as it was found.
namespace {

// A fixed path outside the area a test owns, so a test that creates or writes this key must hold a
// CompatKeyState while it does.
const QString kCompatKey = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
    "Compatibility Assistant\\Persisted");
// These names serve both as the first component of key paths and, on Linux, as the base names of
// the hive files, so their spelling must match the store's.
const QString kHkcu = QStringLiteral("HKEY_CURRENT_USER");
const QString kHklm = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kHkcr = QStringLiteral("HKEY_CLASSES_ROOT");

#ifdef Q_OS_LINUX
// The same key that product() yields on Linux, spelled out for the tests that check the file's
// text.
const QString kProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product");

// A hive file larger than this cannot be written by a limited helper.
const rlim_t kHelperFileLimit = 8192;

// A file that cannot be opened gives a marker text instead of nothing, so a comparison before and
// after also notices when a missing file appears as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file is closed when the function returns, so the store or a helper can read the complete
// content right afterwards. False means that it could not be opened or not all bytes were
// accepted.
bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
#endif

// Registry names compare without regard to case, so the lists are ordered the same way. This keeps
// the tests independent of the order in which the store reports its names.
QStringList sorted(QStringList list)
{
    list.sort(Qt::CaseInsensitive);
    return list;
}

// Every value and sub-key below the key, one line each, as the registry reports them.
QStringList dumpKey(const QString &keyPath)
{
    // A number 7 named Count becomes "<key>|Count=int:7" and the bytes 00 01 become
    // "QByteArray:0001". The type name is part of the line so that the string "7" and the number 7
    // differ, and bytes are written in hex because toString could lose those that are no valid
    // text.
    QStringList lines;
    for (const QString &name : sorted(KdRegistry::valueNames(keyPath))) {
        const QVariant data = KdRegistry::value(keyPath, name);
        lines.append(keyPath + QLatin1Char('|') + name + QLatin1Char('=') + QLatin1String(data.typeName())
                     + QLatin1Char(':') + (data.userType() == QMetaType::QByteArray ? QString::fromLatin1(data.toByteArray().toHex()) : data.toString()));
    }
    // The child's own path goes in before its content; without that line an empty sub-key would
    // leave no trace and its creation or loss would go unnoticed.
    for (const QString &child : sorted(KdRegistry::childKeys(keyPath)))
        lines += QStringList{keyPath + QLatin1Char('\\') + child} + dumpKey(keyPath + QLatin1Char('\\') + child);
    return lines;
}

// The executable's path as the compatibility marker names it.
QString markerValueName()
{
    // Must match the marker's spelling exactly: backslashes on Windows, the path unchanged on
    // Linux.
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

// The path text with {HKCU}, {HKLM} and {HKCR} replaced by the test's keys in those hives.
QString expanded(QString text, const QHash<QString, QString> &areas)
{
    // On Linux "{HKCU}\Lumenhall" becomes "HKEY_CURRENT_USER\Software\Lumenhall". The inserted
    // texts hold no braces themselves, so the unordered walk through the hash gives the same
    // result every time, and a text without placeholders comes back as it was.
    for (auto area = areas.constBegin(); area != areas.constEnd(); ++area)
        text.replace(QLatin1Char('{') + area.key() + QLatin1Char('}'), area.value());
    return text;
}

#ifdef Q_OS_WIN
// Raw access to the registry, to see what the store wrote and to plant what
// it has to read.
HKEY rawHive(const QString &hive)
{
    // Any name other than the two tested for means HKEY_CURRENT_USER, so callers should pass one
    // of the three hive constants.
    return hive == kHklm ? HKEY_LOCAL_MACHINE : hive == kHkcr ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
}

// Borrows the string's own buffer: wchar_t has 16 bits on Windows, like QString's units. The
// pointer is good only while the string lives unchanged; a temporary passed inside a call lasts
// until that call has returned.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// The type and data mean something only when result is ERROR_SUCCESS; otherwise result holds the
// error of the step that failed.
struct RawRead {
    LONG result = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    QByteArray data;
};

// Reads a value past the store, in the view the caller names (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
// The data is returned with any terminator that is stored, and an empty name reads the key's
// default value.
RawRead rawRead(const QString &hive, const QString &subKey, const QString &name, REGSAM view)
{
    RawRead read;
    HKEY key = nullptr;
    read.result = RegOpenKeyExW(rawHive(hive), wide(subKey), 0, KEY_QUERY_VALUE | view, &key);
    if (read.result != ERROR_SUCCESS)
        return read;
    // Two calls are needed: the first, without a buffer, only reports the size, and the second
    // fills the buffer. On the way in size tells the room available, on the way out the bytes
    // used.
    DWORD size = 0;
    read.result = RegQueryValueExW(key, wide(name), nullptr, &read.type, nullptr, &size);
    if (read.result == ERROR_SUCCESS) {
        read.data.resize(int(size));
        read.result = RegQueryValueExW(key, wide(name), nullptr, &read.type, reinterpret_cast<BYTE *>(read.data.data()), &size);
    }
    RegCloseKey(key);
    return read;
}

// Plants a value in the 32-bit view, creating the key and its missing parents. The bytes go in
// exactly as given, which lets a test store malformed strings and numbers of the wrong length.
LONG rawWrite(const QString &hive, const QString &subKey, const QString &name, DWORD type, const QByteArray &data)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(rawHive(hive), wide(subKey), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    // Windows counts a forgotten terminator in when the byte after the data
    // is zero: a non-zero byte there keeps the data exactly as given.
    const QByteArray buffer = data + QByteArray("\x7f\x7f", 2);
    // The length is that of data and not of buffer, so the two guard bytes are seen by the system
    // but never stored.
    result = RegSetValueExW(key, wide(name), 0, type, reinterpret_cast<const BYTE *>(buffer.constData()), DWORD(data.size()));
    RegCloseKey(key);
    return result;
}

// The data rows are built on Linux too, where the REG_ constants do not exist, so they carry type
// names as text and only the Windows code translates them. An unknown name gives REG_NONE.
DWORD typeNamed(const QString &name)
{
    static const QHash<QString, DWORD> types = {
        {QStringLiteral("REG_SZ"), REG_SZ}, {QStringLiteral("REG_EXPAND_SZ"), REG_EXPAND_SZ},
        {QStringLiteral("REG_MULTI_SZ"), REG_MULTI_SZ}, {QStringLiteral("REG_DWORD"), REG_DWORD},
        {QStringLiteral("REG_DWORD_BIG_ENDIAN"), REG_DWORD_BIG_ENDIAN}, {QStringLiteral("REG_QWORD"), REG_QWORD},
        {QStringLiteral("REG_BINARY"), REG_BINARY}, {QStringLiteral("REG_NONE"), REG_NONE}};
    return types.value(name, REG_NONE);
}

// Two bytes for each UTF-16 unit and no terminator; a caller that expects or wants one adds two
// zero bytes itself.
QByteArray utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}
#endif

// The compatibility key belongs to the system. On Windows a test creates it
// (and its missing parents) only when it is missing and deletes what it
// created afterwards; in a key that was there it puts the executable's value
// back as it was. Other programs under test may mark themselves in that key
// meanwhile, so on Windows the tests look only at their own value. On Linux
// each test has a registry of its own anyway.
class CompatKeyState
{
public:
    // Looks at the key before the test creates anything, so the object has to be declared ahead of
    // the first createKey. It only reads: what it finds missing stays missing.
    CompatKeyState()
    {
        QString path = kCompatKey;
        // Climbs from the full path towards the hive and overwrites the note at each missing
        // level, so the last one noted is the outermost. If CurrentVersion exists but
        // AppCompatFlags does not, the path ending in AppCompatFlags remains. A bare hive name has
        // no backslash and ends the loop, so a hive root is never noted for deletion.
        while (path.contains(QLatin1Char('\\')) && !KdRegistry::keyExists(path)) {
            m_outermostMissing = path;
            path = path.left(path.lastIndexOf(QLatin1Char('\\')));
        }
        // Invalid when the key or the value is missing, which the destructor takes as the sign
        // that there is nothing to write back.
        m_previous = KdRegistry::value(kCompatKey, markerValueName());
    }

    // Runs even when a failed check or a skip leaves the test early, because the object lives on
    // the test function's stack.
    ~CompatKeyState()
    {
        // The key was missing, so all below the outermost missing level came after the snapshot.
        // One deletion there removes the key together with the parents created on the way to it.
        if (!m_outermostMissing.isEmpty()) {
            KdRegistry::deleteKey(m_outermostMissing);
            return;
        }
#ifdef Q_OS_WIN
        if (m_previous.isValid()) {
            KdRegistry::setValueInExistingKey(kCompatKey, markerValueName(), m_previous);
            return;
        }
        // The key was there without a value for this executable. Deleting the key would take the
        // entries of other programs along, so just this one value is removed, directly through the
        // Win32 API and in the 32-bit view. The path loses "HKEY_CURRENT_USER" and its backslash,
        // 18 characters, because the API takes the hive separately.
        HKEY key = nullptr;
        const QString subKey = kCompatKey.mid(kHkcu.size() + 1);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(subKey), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, wide(markerValueName()));
            RegCloseKey(key);
        }
#endif
    }

    bool compatKeyWasMissing() const { return !m_outermostMissing.isEmpty(); }

private:
    QString m_outermostMissing;  // the outermost key of the compatibility key's path that did not exist
    QVariant m_previous;         // the executable's value in a key that existed
};

// --- helper process ---------------------------------------------------------

#ifdef Q_OS_LINUX
int setLimited(const QString &mode, const QString &key, const QString &name, int size)
{
    // Limits its own process and then stores a string that must be larger than the limit. In mode
    // "ignore" the store sees the failed write and can report it; in any other mode SIGXFSZ keeps
    // its default action and kills the process during the write. The limit cannot be taken back by
    // an ordinary user, so this belongs in a helper and never in the test process.
    const rlimit limit{kHelperFileLimit, kHelperFileLimit};
    // Its own exit code keeps a failed preparation apart from 1, which stands for a write that
    // failed as intended.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    if (mode == QLatin1String("ignore"))
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing us
    QString error;
    if (KdRegistry::setValue(key, name, QString(size, QLatin1Char('x')), &error))
        return 0;
    // The reason goes to stdout, where the parent process picks it up and compares it.
    QTextStream(stdout) << error;
    return 1;
}
#endif

// The second process of the tests. Exit code 0 means done, 1 that the store or the lock refused,
// and 2 an unknown command or a wrong number of arguments, so a mistyped call does not pass for a
// refused write.
int registryHelper(int argc, char **argv)
{
    // Taken straight from argv, since "mark" has to run while no QCoreApplication exists and
    // arguments() would not be available.
    const QString command = QString::fromUtf8(argv[2]);
    if (command == QLatin1String("mark"))  // before any QCoreApplication exists
        return markCompatibilityAssistantPersisted() ? 0 : 1;

    QCoreApplication app(argc, argv);
    // Leaves only the operands: the program path, the helper switch and the command are dropped.
    const QStringList args = app.arguments().mid(3);
    if (command == QLatin1String("set") && args.size() == 3) {
        QString error;
        if (KdRegistry::setValue(args.at(0), args.at(1), args.at(2), &error))
            return 0;
        QTextStream(stdout) << error;
        return 1;
    }
    // The operands are key, name prefix and count: prefix "w0-" and count 25 write w0-0 to w0-24,
    // each holding its own number. The &= does not stop at the first failure, so the remaining
    // values are still tried.
    if (command == QLatin1String("set-many") && args.size() == 3) {
        bool allWritten = true;
        for (int i = 0; i < args.at(2).toInt(); ++i)
            allWritten &= KdRegistry::setValue(args.at(0), args.at(1) + QString::number(i), QString::number(i));
        return allWritten ? 0 : 1;
    }
#ifdef Q_OS_LINUX
    if (command == QLatin1String("set-limited") && args.size() == 4)
        return setLimited(args.at(0), args.at(1), args.at(2), args.at(3).toInt());
    if (command == QLatin1String("hold-lock") && args.size() == 1) {
        // Holds the hive's lock until stdin closes.
        QLockFile lock(args.at(0));
        // Does not wait: if the lock is already taken the helper gives up with 1. Once taken, it
        // is released when the lock object goes at the return.
        if (!lock.tryLock(0))
            return 1;
        // endl also flushes. Without that the word could stay in the buffer, and the parent would
        // wait in vain for the sign that the lock is held.
        QTextStream(stdout) << "locked" << Qt::endl;
        QFile in;
        // readAll blocks until the parent closes its end of the pipe, which is how the parent
        // decides when the lock is released.
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
#endif
    return 2;
}


} // namespace

// Qt Test runs the private slots as tests in the order of their declaration, except init, cleanup
// and the _data functions, which it calls around them. The rows of a _data function are made
// before init has run for the first of them.
class TstKdRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    void replaceKeysReplacesWholeKeys();
    void replaceKeysRefusesBeforeChangingAnything_data();
    void replaceKeysRefusesBeforeChangingAnything();
#ifdef Q_OS_LINUX
    void hiveFileIsReadableText();
    void handEditedHiveIsRead();
    void unreadableLinesAreKeptBeforeARewrite_data();
    void unreadableLinesAreKeptBeforeARewrite();
    void oversizedHiveIsRefused();
    void manyKeysAreRead();
    void linksAreReplacedNotWrittenThrough_data();
    void linksAreReplacedNotWrittenThrough();
    void linkedHiveKeepsEveryEntry_data();
    void linkedHiveKeepsEveryEntry();
    void commentsSurviveRewrites();
    void heldLockFailsWithAReason();
#endif
#ifdef Q_OS_WIN
    void valuesLandInThe32BitView();
    void foreignValuesAreReadSafely_data();
    void foreignValuesAreReadSafely();
    void failedReplacementIsUndone();
#endif

    void anotherProcessSeesEveryWrite();
    void concurrentWritersLoseNothing();
#ifdef Q_OS_LINUX
    void failedWriteLeavesHiveIntact_data();
    void failedWriteLeavesHiveIntact();
#endif

    void markerNeedsAnExistingKey();
    void markerWritesDwordOneNamedAfterTheExecutable();
    void markerWorksBeforeTheApplicationObject();

private:
    // The key below which a test keeps its keys in the hive: on Linux the
    // hive's usual place (the registry is the test's own), on Windows a key
    // made for this test alone.
    QString area(const QString &hive) const;
    // Maps the placeholder names to this test's keys, for use with expanded().
    QHash<QString, QString> areas() const;
    QString product() const { return area(kHklm) + QStringLiteral("\\Vendor\\Product"); }
    // All the registry holds that a test may change: the hive files on
    // Linux, the test's keys on Windows.
    QByteArray registryState() const;
    // Nothing at all was stored.
    bool nothingStored() const;
#ifdef Q_OS_LINUX
    // Lies in the folder that init makes the configuration home, so the store's files and its lock
    // files stay inside the test's own temporary folder.
    QString registryDirectory() const { return m_config->path() + QStringLiteral("/installer-registry"); }

    // Holds the whole registry of one test; assigning a new folder in init deletes the old one
    // with all its hives.
    std::unique_ptr<QTemporaryDir> m_config;
#endif
    QString m_unique;  // a name no other test run uses
};

// HKEY_LOCAL_MACHINE gives "HKEY_LOCAL_MACHINE\Software" on Linux and the same with the unique
// name appended on Windows. HKEY_CLASSES_ROOT has no Software level and is used directly. On
// Windows cleanup deletes whatever this returns, so the unique name must never be empty there.
QString TstKdRegistry::area(const QString &hive) const
{
    const QString base = hive == kHkcr ? hive : hive + QStringLiteral("\\Software");
#ifdef Q_OS_WIN
    return base + QLatin1Char('\\') + m_unique;
#else
    return base;
#endif
}

QHash<QString, QString> TstKdRegistry::areas() const
{
    return {{QStringLiteral("HKCU"), area(kHkcu)}, {QStringLiteral("HKLM"), area(kHklm)},
            {QStringLiteral("HKCR"), area(kHkcr)}, {QStringLiteral("unique"), m_unique}};
}

// On Linux the hive names and the markers for missing files are always present, so the result is
// never empty there. On Windows an area that does not exist adds nothing, and nothingStored()
// relies on that.
QByteArray TstKdRegistry::registryState() const
{
    QByteArray state;
#ifdef Q_OS_LINUX
    for (const QString &hive : {kHkcu, kHklm, kHkcr})
        state += hive.toUtf8() + ":\n" + fileBytes(registryDirectory() + QLatin1Char('/') + hive + QStringLiteral(".ini"));
#else
    for (const QString &hive : {kHkcu, kHklm, kHkcr}) {
        if (KdRegistry::keyExists(area(hive)))
            state += (QStringList{area(hive)} + dumpKey(area(hive))).join(QLatin1Char('\n')).toUtf8() + '\n';
    }
#endif
    return state;
}

// Stricter on Linux than a look at the hive files: even a registry folder with nothing in it, or
// with just a lock file, counts as stored.
bool TstKdRegistry::nothingStored() const
{
#ifdef Q_OS_LINUX
    return !QFileInfo::exists(registryDirectory());
#else
    return registryState().isEmpty();
#endif
}

// Every test starts with an empty registry of its own.
void TstKdRegistry::init()
{
    // Pid 4242 and the random number 0x1a2b give "kdsetup-test-4242-00001a2b". The random part
    // keeps apart two rows of one process, and also a later process that gets the same pid.
    m_unique = QStringLiteral("kdsetup-test-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
#ifdef Q_OS_LINUX
    // A QTemporaryDir is open to its owner alone, hence the permissions set below. They are Qt
    // flags with one hex digit each for owner, user, group and others: 7755 lets everybody enter
    // and read, while only the owner may write.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Helpers running as nobody must reach it.
    QVERIFY(QFile::setPermissions(m_config->path(), QFile::Permissions(0x7755)));
    // Set before the test's first registry call, and inherited by every helper started later, so
    // both processes work on the same hive files.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    // Makes sure that the store follows the variable just set. When a check in init fails, Qt Test
    // does not run the test function, so no test writes to the registry of the user who runs it.
    QCOMPARE(KdRegistry::hiveFilePath(kProductKey), registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
#else
    // The system keeps its hives where it likes.
    QCOMPARE(KdRegistry::hiveFilePath(product()), QString());
    QVERIFY(nothingStored());
#endif
}

void TstKdRegistry::cleanup()
{
#ifdef Q_OS_WIN
    // Works for unused areas too, because deleting a missing key succeeds. Linux needs nothing
    // here, since its registry goes with the temporary folder.
    for (const QString &hive : {kHkcu, kHklm, kHkcr}) {
        QVERIFY(KdRegistry::deleteKey(area(hive)));
        QVERIFY(!KdRegistry::keyExists(area(hive)));
    }
#endif
}

// Runs each reading call, and the two changing calls that have nothing to act on, against a key
// that does not exist. Not even the registry folder may appear, so none of them may leave a lock
// file behind.
void TstKdRegistry::readingCreatesNothing()
{
    QVERIFY(!KdRegistry::keyExists(product()));
    // A missing key yields the caller's default, just as a missing value would.
    QCOMPARE(KdRegistry::value(product(), QStringLiteral("DisplayName"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    QVERIFY(KdRegistry::valueNames(product()).isEmpty());
    QVERIFY(KdRegistry::childKeys(product()).isEmpty());
    QVERIFY(!KdRegistry::setValueInExistingKey(product(), QStringLiteral("x"), 1));
    QVERIFY(KdRegistry::deleteKey(product()));  // a missing key is not an error

    QVERIFY2(nothingStored(), "a read created something");
}

void TstKdRegistry::setValueInExistingKeyNeverCreatesTheKey()
{
    // Writes only the parent key, so the hive exists and the one thing missing is the product key
    // itself. The refusal therefore cannot come from a missing hive file.
    QVERIFY(KdRegistry::setValue(area(kHklm) + QStringLiteral("\\Vendor"), QStringLiteral("a"), QStringLiteral("1")));
    const QByteArray before = registryState();

    QVERIFY(!KdRegistry::setValueInExistingKey(product(), QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QVERIFY(!KdRegistry::keyExists(product()));
    // Compares the content after the refused write with the one before it; on Linux this means the
    // very bytes of the files.
    QCOMPARE(registryState(), before);

    // Once the key exists, though empty, the same call that was refused above must succeed.
    QVERIFY(KdRegistry::createKey(product()));
    QVERIFY(KdRegistry::keyExists(product()));
    QVERIFY(KdRegistry::valueNames(product()).isEmpty());
    QVERIFY(KdRegistry::setValueInExistingKey(product(), QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QCOMPARE(KdRegistry::value(product(), QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
}

void TstKdRegistry::defaultValueIsNamedDot()
{
    // Written with a trailing backslash and read below without one: both spellings lead to the
    // same key.
    const QString protocol = area(kHkcr) + QStringLiteral("\\lumenhall\\");
    QVERIFY(KdRegistry::setValue(protocol, QStringLiteral("."), QStringLiteral("open Lumenhall.exe")));
    QVERIFY(KdRegistry::setValue(protocol, QStringLiteral("URL Protocol"), QString()));

    QCOMPARE(KdRegistry::value(area(kHkcr) + QStringLiteral("\\lumenhall"), QStringLiteral(".")).toString(),
             QStringLiteral("open Lumenhall.exe"));
    // The Win32 API's empty name addresses the same value.
    QCOMPARE(KdRegistry::value(protocol, QString()).toString(), QStringLiteral("open Lumenhall.exe"));
    // An empty string that was stored comes back as a valid variant, a value that does not exist
    // as an invalid one. Code that only looks at toString() cannot tell the two apart.
    const QVariant empty = KdRegistry::value(protocol, QStringLiteral("URL Protocol"));
    QVERIFY(empty.isValid());
    QCOMPARE(empty.toString(), QString());
    QCOMPARE(sorted(KdRegistry::valueNames(protocol)), (QStringList{QStringLiteral("."), QStringLiteral("URL Protocol")}));
#ifdef Q_OS_WIN
    // "." is the Win32 default value (the empty name), not a value named ".".
    const RawRead raw = rawRead(kHkcr, area(kHkcr).mid(kHkcr.size() + 1) + QStringLiteral("\\lumenhall"), QString(), KEY_WOW64_32KEY);
    QCOMPARE(raw.result, LONG(ERROR_SUCCESS));
    // The stored bytes include the string's two-byte terminator.
    QCOMPARE(raw.data, utf16Bytes(QStringLiteral("open Lumenhall.exe")) + QByteArray(2, '\0'));
#endif
}

void TstKdRegistry::hiveRootAlwaysExists()
{
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\");
    QVERIFY(KdRegistry::keyExists(root));
    // Creating a root reports success without doing anything; on Linux the registry folder must
    // not even appear.
    QVERIFY(KdRegistry::createKey(root));
#ifdef Q_OS_LINUX
    QVERIFY(!QFileInfo::exists(registryDirectory()));

    // The root counts as an existing key, so this call may write to it although no hive file
    // exists yet. In the file its values stand in a section with an empty name, and the root can
    // be addressed with or without the backslash.
    QVERIFY(KdRegistry::setValueInExistingKey(root, QStringLiteral("atRoot"), 7));
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("atRoot")), QVariant(7));
    QVERIFY(fileBytes(KdRegistry::hiveFilePath(root)).contains("\n[]\natRoot=dword:00000007\n"));
#else
    // The system's root lists its keys (the test writes nothing there).
    QVERIFY(sorted(KdRegistry::childKeys(root)).contains(QStringLiteral("Software"), Qt::CaseInsensitive));
    // A key written below Software must show up when the store lists the children of the real
    // system key.
    QVERIFY(KdRegistry::setValue(area(kHkcu), QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(KdRegistry::childKeys(QStringLiteral("HKEY_CURRENT_USER\\Software")).contains(m_unique));
#endif
}

void TstKdRegistry::deleteKeyRemovesSubKeysAndKeepsSiblings()
{
    const QString root = area(kHkcr) + QLatin1Char('\\');
    // Builds a key with a value, a sub-key three levels down, an empty sub-key and two keys that
    // must survive. The name "lumenhall2" begins with the deleted name, so deleting by plain text
    // prefix would take it too; "other\shell" repeats the name of a deleted sub-key under another
    // parent.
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
    // Exactly the two survivors are left, so no empty remainder of the deleted key is listed.
    QCOMPARE(sorted(KdRegistry::childKeys(root)), (QStringList{QStringLiteral("lumenhall2"), QStringLiteral("other")}));
}

void TstKdRegistry::deleteKeyNeverRemovesAHiveRoot_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("plain") << QStringLiteral("HKEY_LOCAL_MACHINE");
    QTest::newRow("trailing backslash") << QStringLiteral("HKEY_LOCAL_MACHINE\\");
    QTest::newRow("other case") << QStringLiteral("hkey_local_machine\\");
}

// Both ways to delete a key have to refuse a hive root, in each spelling. A value is stored first
// so that there is something to lose, and the snapshot shows it untouched.
void TstKdRegistry::deleteKeyNeverRemovesAHiveRoot()
{
    QFETCH(QString, keyPath);
    QVERIFY(KdRegistry::setValue(product(), QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QByteArray before = registryState();

    QVERIFY(!KdRegistry::deleteKey(keyPath));
    QVERIFY(!KdRegistry::replaceKeys({keyPath}, {}));

    QCOMPARE(registryState(), before);
    QCOMPARE(KdRegistry::value(product(), QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
}

void TstKdRegistry::invalidKeyPathsAreRefused_data()
{
    // {unique} is a name of this test alone: a path taken by mistake could
    // only touch the test's own keys.
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown hive") << QStringLiteral("HKEY_NOWHERE\\Software\\{unique}");
    QTest::newRow("hive named like a file path") << QStringLiteral("..\\..\\etc\\{unique}");
    QTest::newRow("slash is no key separator") << QStringLiteral("HKEY_CURRENT_USER/Software\\{unique}");
    // Two backslashes in a row leave an empty component between them. One at the end of a path is
    // accepted, as other tests show, but a root joined with an empty name ends in two, and taking
    // that for the root would delete every product's key at once.
    QTest::newRow("empty key component") << QStringLiteral("{HKCU}\\\\Vendor");
    QTest::newRow("uninstall root plus empty name") << QStringLiteral("{HKCR}\\\\");
}

void TstKdRegistry::invalidKeyPathsAreRefused()
{
    QFETCH(QString, keyPath);
    // The area is known only now: the rows were built before init chose the unique name.
    keyPath = expanded(keyPath, areas());
    // Every call that takes a path gets it, writing and reading alike, so no entry point can skip
    // the check on paths.
    QVERIFY(!KdRegistry::setValue(keyPath, QStringLiteral("a"), QStringLiteral("b")));
    QVERIFY(!KdRegistry::setValues(keyPath, {qMakePair(QStringLiteral("a"), QStringLiteral("b"))}));
    QVERIFY(!KdRegistry::setValueInExistingKey(keyPath, QStringLiteral("a"), 1));
    QVERIFY(!KdRegistry::createKey(keyPath));
    QVERIFY(!KdRegistry::deleteKey(keyPath));
    QVERIFY(!KdRegistry::keyExists(keyPath));
    QVERIFY(KdRegistry::hiveFilePath(keyPath).isEmpty());
    QVERIFY2(nothingStored(), "an invalid path wrote something");
}

void TstKdRegistry::namesRoundTrip_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("verbatimInFile");  // the names appear unescaped in an INI hive file

    // The literals are taken as UTF-8, which the Chinese rows need.
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("blank in value name") << s("Lumenhall") << s("URL Protocol") << s("") << true;
    QTest::newRow("linux path as value name") << s("Persisted") << s("/usr/bin/kdsetup") << s("1") << true;
    QTest::newRow("windows path as value name") << s("Persisted") << s("C:\\Program Files\\kdsetup.exe") << s("1") << true;
    QTest::newRow("chinese names") << s("流明厅") << s("显示 名称") << s("流明厅 2.0") << true;
    QTest::newRow("windows path data") << s("Uninstall") << s("UninstallString")
                                       << s("\"C:\\Program Files\\Vendor\\App\\uninst.exe\"") << true;
    // The hive file joins key names with slashes, so a slash inside a name must be written in
    // another way or it would read back as two nested keys.
    QTest::newRow("slash in key name") << s("text/html") << s("a") << s("b") << false;
    QTest::newRow("equals sign in value name") << s("Key") << s("a=b") << s("c=d") << false;
    // If the text were stored as it is and percent codes were decoded on reading, "%41" would come
    // back as "A".
    QTest::newRow("percent in names") << s("100%") << s("%41%") << s("%41") << false;
    QTest::newRow("brackets and comment marks") << s("[x]") << s(";not a comment") << s("#x") << false;
    // The reader drops blanks around names and unquoted values, as handEditedHiveIsRead shows, so
    // blanks that belong to a name need protection in the file.
    QTest::newRow("edge blanks") << s(" Key ") << s(" name ") << s("  padded  ") << false;
    QTest::newRow("control characters") << s("Key") << s("tab\there") << s("line1\nline2\r\x01") << false;
    // Without quotes this text in the file means the number 1. As a string it must come back as a
    // string, which the check of the variant's type makes sure of.
    QTest::newRow("typed-looking string") << s("Key") << s("Version") << s("dword:00000001") << true;
}

void TstKdRegistry::namesRoundTrip()
{
    QFETCH(QString, keyName);
    QFETCH(QString, valueName);
    QFETCH(QString, data);
    QFETCH(bool, verbatimInFile);

    const QString parent = area(kHkcu);
    const QString key = parent + QLatin1Char('\\') + keyName;
    // The neighbour is written afterwards on purpose. On Linux it makes the store read the odd
    // names back and write them again, so they have to survive a full round and not just the first
    // write.
    QVERIFY(KdRegistry::setValue(key, valueName, data));
    QVERIFY(KdRegistry::setValue(parent + QStringLiteral("\\Neighbour"), QStringLiteral("n"), QStringLiteral("v")));

    const QVariant read = KdRegistry::value(key, valueName);
    QCOMPARE(read.userType(), int(QMetaType::QString));
    QCOMPARE(read.toString(), data);
    QCOMPARE(KdRegistry::valueNames(key), QStringList{valueName});
    // The parent has exactly these two children and the key none below it; a name cut at a slash
    // or a bracket would show up here.
    QCOMPARE(sorted(KdRegistry::childKeys(parent)), sorted({keyName, QStringLiteral("Neighbour")}));
    QCOMPARE(KdRegistry::childKeys(key), QStringList());

#ifdef Q_OS_LINUX
    const QString text = QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(key)));
    // Only the rows with plain names promise how the file looks. For the others the escaped form
    // is left open and just the round trip counts.
    if (verbatimInFile) {
        QVERIFY2(text.contains(QLatin1Char('[') + QStringLiteral("Software/") + keyName + QLatin1Char(']')), qPrintable(text));
        QVERIFY2(text.contains(QLatin1Char('\n') + valueName + QLatin1Char('=')), qPrintable(text));
    }
#else
    Q_UNUSED(verbatimInFile)
    // Stored as the system spells it: a REG_SZ of the UTF-16 text and its terminator.
    const RawRead raw = rawRead(kHkcu, key.mid(kHkcu.size() + 1), valueName, KEY_WOW64_32KEY);
    QCOMPARE(raw.result, LONG(ERROR_SUCCESS));
    QCOMPARE(raw.type, DWORD(REG_SZ));
    QCOMPARE(raw.data, utf16Bytes(data) + QByteArray(2, '\0'));
#endif
}

void TstKdRegistry::namesCompareIgnoringCase()
{
    QVERIFY(KdRegistry::setValue(product(), QStringLiteral("DisplayName"), QStringLiteral("old")));
    // The whole path is in upper case, hive name included, and the reading below uses lower case
    // throughout.
    QVERIFY(KdRegistry::setValue(product().toUpper(), QStringLiteral("DISPLAYNAME"), QStringLiteral("new")));

    QCOMPARE(KdRegistry::value(product().toLower(), QStringLiteral("displayname")).toString(), QStringLiteral("new"));
    // Like Windows, the first spelling of a key or value is kept.
    QCOMPARE(KdRegistry::valueNames(product()), QStringList{QStringLiteral("DisplayName")});
    QCOMPARE(KdRegistry::childKeys(area(kHklm) + QStringLiteral("\\Vendor")), QStringList{QStringLiteral("Product")});
    QVERIFY(KdRegistry::keyExists(product().toLower() + QLatin1Char('\\')));
}

void TstKdRegistry::typedValues_data()
{
    // Written and read differ where the registry has fewer types than QVariant: an unsigned number
    // comes back as int, a bool as the string "true". Minus two is stored as fffffffe, its 32-bit
    // two's complement, and 1 shifted left by 40 fills the sixteen digits 0000010000000000.
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<QString>("inFile");        // how an INI hive file holds it
    QTest::addColumn<QString>("registryType");  // how the Windows registry holds it

    QTest::newRow("dword from uint") << QVariant(quint32(1)) << QVariant(1) << QStringLiteral("=dword:00000001") << QStringLiteral("REG_DWORD");
    QTest::newRow("dword from int") << QVariant(-2) << QVariant(-2) << QStringLiteral("=dword:fffffffe") << QStringLiteral("REG_DWORD");
    QTest::newRow("qword") << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40) << QStringLiteral("=qword:0000010000000000") << QStringLiteral("REG_QWORD");
    // The length is passed explicitly, because the first byte is zero and would otherwise end the
    // literal at once.
    QTest::newRow("binary") << QVariant(QByteArray("\x00\x01\xff", 3)) << QVariant(QByteArray("\x00\x01\xff", 3)) << QStringLiteral("=hex:00,01,ff") << QStringLiteral("REG_BINARY");
    QTest::newRow("string") << QVariant(QStringLiteral("1")) << QVariant(QStringLiteral("1")) << QStringLiteral("=\"1\"") << QStringLiteral("REG_SZ");
    QTest::newRow("bool as string, like QSettings") << QVariant(true) << QVariant(QStringLiteral("true")) << QStringLiteral("=\"true\"") << QStringLiteral("REG_SZ");
}

void TstKdRegistry::typedValues()
{
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    QFETCH(QString, inFile);
    QFETCH(QString, registryType);

    // "v" is written into the existing key, "w" in one replacement with a
    // string beside it: both calls store the same type.
    QVERIFY(KdRegistry::createKey(product()));
    QVERIFY(KdRegistry::setValueInExistingKey(product(), QStringLiteral("v"), written));
    // No type is provided for a list of strings, so the call must fail. The exact list of names at
    // the end of the test shows that it left no entry behind.
    QVERIFY(!KdRegistry::setValueInExistingKey(product(), QStringLiteral("list"), QStringList{QStringLiteral("a")}));
    QVERIFY(KdRegistry::replaceKeys({}, {{product(), QStringLiteral("s"), QStringLiteral("text")},
                                         {product(), QStringLiteral("w"), written}}));
    // The first write is fine by itself, the second cannot be stored. The call has to fail as a
    // whole, so "s" still reads "text" afterwards.
    QVERIFY(!KdRegistry::replaceKeys({}, {{product(), QStringLiteral("s"), QStringLiteral("changed")},
                                          {product(), QStringLiteral("list"), QStringList{QStringLiteral("a")}}}));

    for (const QString &name : {QStringLiteral("v"), QStringLiteral("w")}) {
        const QVariant back = KdRegistry::value(product(), name);
        // The types are compared separately because Qt 5 converts when it compares variants: the
        // number 1 and the string "1" count as equal.
        QCOMPARE(back.userType(), read.userType());
        QCOMPARE(back, read);
#ifdef Q_OS_LINUX
        Q_UNUSED(registryType)
        QVERIFY(QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(product()))).contains(QLatin1Char('\n') + name + inFile + QLatin1Char('\n')));
#else
        Q_UNUSED(inFile)
        const RawRead raw = rawRead(kHklm, product().mid(kHklm.size() + 1), name, KEY_WOW64_32KEY);
        QCOMPARE(raw.result, LONG(ERROR_SUCCESS));
        QCOMPARE(raw.type, typeNamed(registryType));
#endif
    }
    // The refused replacement changed nothing.
    QCOMPARE(KdRegistry::value(product(), QStringLiteral("s")).toString(), QStringLiteral("text"));
    QCOMPARE(sorted(KdRegistry::valueNames(product())),
             (QStringList{QStringLiteral("s"), QStringLiteral("v"), QStringLiteral("w")}));
}

// The earlier registration goes and the new one comes in one call: a
// removed key that is written again holds only the new values, a removed
// parent of a written key only the way down to it.
void TstKdRegistry::replaceKeysReplacesWholeKeys()
{
    const QString uninstall = area(kHklm) + QStringLiteral("\\Uninstall\\");
    const QString product = uninstall + QStringLiteral("Lumenhall");
    const QString legacy = uninstall + QStringLiteral("kdLive");
    // The starting point holds what has to vanish: a value the new registration does not repeat, a
    // sub-key, and an older product's key with both.
    QVERIFY(KdRegistry::setValues(product, {qMakePair(QStringLiteral("DisplayName"), QStringLiteral("old")),
                                            qMakePair(QStringLiteral("Stale"), QStringLiteral("x"))}));
    QVERIFY(KdRegistry::setValue(product + QStringLiteral("\\Sub"), QStringLiteral("s"), QStringLiteral("old")));
    QVERIFY(KdRegistry::setValue(legacy, QStringLiteral("desktopLink"), QStringLiteral("old.lnk")));
    QVERIFY(KdRegistry::setValue(legacy + QStringLiteral("\\Other"), QStringLiteral("o"), QStringLiteral("old")));
    QVERIFY(KdRegistry::setValue(uninstall + QStringLiteral("Neighbour"), QStringLiteral("n"), QStringLiteral("kept")));

    // The first path is in upper case and the last one does not exist: neither may make the call
    // fail. The product key is removed and written in the same call, so removal has to take effect
    // before the writes.
    QVERIFY(KdRegistry::replaceKeys({product.toUpper(), legacy, uninstall + QStringLiteral("Missing")},
                                    {{product, QStringLiteral("DisplayName"), QStringLiteral("new")},
                                     {product, QStringLiteral("Publisher"), QStringLiteral("velmo")},
                                     {legacy + QStringLiteral("\\Deep"), QStringLiteral("."), QStringLiteral("d")}}));

    // "Stale" and "Sub" are gone although the key exists again, so the key was really replaced and
    // the new values were not just added to the old ones.
    QCOMPARE(sorted(KdRegistry::valueNames(product)), (QStringList{QStringLiteral("DisplayName"), QStringLiteral("Publisher")}));
    QCOMPARE(KdRegistry::value(product, QStringLiteral("DisplayName")).toString(), QStringLiteral("new"));
    QCOMPARE(KdRegistry::childKeys(product), QStringList());
    // The older key is back only as the way to "Deep": it has that one child and none of its
    // former values.
    QCOMPARE(KdRegistry::valueNames(legacy), QStringList());
    QCOMPARE(KdRegistry::childKeys(legacy), QStringList{QStringLiteral("Deep")});
    QCOMPARE(KdRegistry::value(legacy + QStringLiteral("\\Deep"), QStringLiteral(".")).toString(), QStringLiteral("d"));
    QCOMPARE(KdRegistry::value(uninstall + QStringLiteral("Neighbour"), QStringLiteral("n")).toString(), QStringLiteral("kept"));
    QVERIFY(!KdRegistry::keyExists(uninstall + QStringLiteral("Missing")));

    // Removing alone, and nothing at all, are fine too.
    QVERIFY(KdRegistry::replaceKeys({legacy}, {}));
    QVERIFY(!KdRegistry::keyExists(legacy));
    QVERIFY(KdRegistry::replaceKeys({}, {}));
}

void TstKdRegistry::replaceKeysRefusesBeforeChangingAnything_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("writtenKeys");

    // Placeholders stand for the hives because the rows are built before init has chosen the
    // test's keys.
    const QString product = QStringLiteral("{HKLM}\\Uninstall\\Lumenhall");
    // One call may touch one hive only, whether by its writes or by its removals; the next row has
    // the other hive on the removing side.
    QTest::newRow("writes in two hives") << QStringList{product}
                                         << QStringList{product, QStringLiteral("{HKCU}\\Lumenhall")};
    QTest::newRow("removed key in another hive") << QStringList{QStringLiteral("{HKCU}\\Lumenhall")} << QStringList{product};
    QTest::newRow("a hive root among the removed") << QStringList{product, QStringLiteral("HKEY_LOCAL_MACHINE\\")}
                                                   << QStringList{product};
    // The valid path comes first in this row. A call that worked through its list without checking
    // it first would have changed DisplayName by the time it met the empty component.
    QTest::newRow("invalid written path") << QStringList{product} << QStringList{product, QStringLiteral("{HKLM}\\\\x")};
    QTest::newRow("invalid removed path") << QStringList{product + QStringLiteral("\\\\")} << QStringList{product};
}

void TstKdRegistry::replaceKeysRefusesBeforeChangingAnything()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, writtenKeys);
    const QString product = area(kHklm) + QStringLiteral("\\Uninstall\\Lumenhall");
    QVERIFY(KdRegistry::setValue(product, QStringLiteral("DisplayName"), QStringLiteral("old")));
    // Gives the rows that name the other hive something there that could be lost.
    QVERIFY(KdRegistry::setValue(area(kHkcu) + QStringLiteral("\\Lumenhall"), QStringLiteral("a"), QStringLiteral("old")));
    const QByteArray before = registryState();

    for (QString &key : removed)
        key = expanded(key, areas());
    QList<KdRegistry::Write> writes;
    for (const QString &key : qAsConst(writtenKeys))
        writes.append({expanded(key, areas()), QStringLiteral("DisplayName"), QStringLiteral("new")});
    // Mixes acceptable and unacceptable paths in one call, and the state afterwards must equal the
    // snapshot in all hives.
    QVERIFY(!KdRegistry::replaceKeys(removed, writes));

    QCOMPARE(registryState(), before);
}

#ifdef Q_OS_LINUX
void TstKdRegistry::hiveFileIsReadableText()
{
    // Shows the file format by example: the section is the key path without its hive, joined with
    // slashes, strings stand in quotes, and the default value is called ".". The hive itself
    // appears only in the file's name.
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
    // Hidden files are listed too, so this also proves that no lock or temporary file stays behind
    // after successful writes.
    QCOMPARE(QDir(registryDirectory()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("HKEY_CURRENT_USER.ini"), QStringLiteral("HKEY_LOCAL_MACHINE.ini")}));
}

void TstKdRegistry::handEditedHiveIsRead()
{
    QVERIFY(QDir().mkpath(registryDirectory()));
    QFile file(registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Brings together what a person may leave in the file: Windows line ends, comments of both
    // kinds, blanks around name and value, a string without quotes, a line that is no entry, and a
    // section that is opened twice.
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
    // The eight digits are hexadecimal: 0000000a reads as the number 10.
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("Count")), QVariant(10));
    // The names come in file order. The second block of the same section has joined the first, and
    // the line without a value is not listed.
    QCOMPARE(KdRegistry::valueNames(kProductKey),
             (QStringList{QStringLiteral("DisplayName"), QStringLiteral("Count"), QStringLiteral("Later")}));
    QCOMPARE(KdRegistry::childKeys(kProductKey), QStringList{QStringLiteral("Sub")});
}

void TstKdRegistry::unreadableLinesAreKeptBeforeARewrite_data()
{
    QTest::addColumn<QByteArray>("unreadable");  // the line between two readable keys
    QTest::newRow("line without a value") << QByteArray("InstallString \"C:\\Lumenhall\"\n");
    // In UTF-8 the byte e9 starts a sequence of three, but a blank follows, and ff never occurs at
    // all. The line has a name and a value, yet its text cannot be decoded and written back
    // unchanged.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("Note=\"caf\xe9 \xff\"\n");
}

// A rewrite would drop (or change) what the parser could not read: the file
// as it was is kept beside the hive first, once, and the log says where.
void TstKdRegistry::unreadableLinesAreKeptBeforeARewrite()
{
    QFETCH(QByteArray, unreadable);
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString hive = registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
    // The unreadable line stands between two good sections, so the entries after it have to be
    // found as well as those before.
    const QByteArray original = "[Software/Vendor/Product]\nDisplayName=\"Lumenhall\"\n" + unreadable
        + "[Software/Other]\nA=\"1\"\n";
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(original), qint64(original.size()));
    file.close();

    // Log capture has to begin before the write, since that is when the copy is made and
    // announced.
    LogCapture log;
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("Publisher"), QStringLiteral("velmo")));
    const QStringList backups = QDir(registryDirectory()).entryList({QStringLiteral("HKEY_LOCAL_MACHINE.ini.unreadable-*")});
    QCOMPARE(backups.size(), 1);
    const QString backup = registryDirectory() + QLatin1Char('/') + backups.first();
    // The copy holds the file as it was, byte for byte, with the line the rewrite could not carry
    // over.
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
    // Filler lines are added until the file is just past 4 MiB. The entry looked up below stands
    // at the very beginning, so getting the default shows that the file was refused as a whole and
    // not read up to a limit.
    while (big.size() <= 4 * 1024 * 1024)
        big += line;
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(big), qint64(big.size()));
    file.close();

    LogCapture log;
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("none")).toString(),
             QStringLiteral("none"));
    QVERIFY(!KdRegistry::setValue(kProductKey, QStringLiteral("Publisher"), QStringLiteral("velmo")));
    QVERIFY(!KdRegistry::keyExists(kProductKey));
    // A refused write must not replace the file with one that holds only the new value; the
    // content is compared byte for byte.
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
    // Both placeholders are filled with the same number, so every key names the value it must hold
    // and a mix-up between neighbours would show.
    for (int i = 0; i < keys; ++i)
        text += QStringLiteral("[Software/Many/Key%1]\nValue=\"%1\"\n").arg(i).toUtf8();
    QFile file(registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const QString many = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Many");
    QCOMPARE(KdRegistry::childKeys(many).size(), keys);
    // Asks for the last key with its name in upper case and the value's in lower case: ignoring
    // case has to work in a large hive too.
    QCOMPARE(KdRegistry::value(many + QStringLiteral("\\KEY19999"), QStringLiteral("value")).toString(), QStringLiteral("19999"));
    // Key5 is also the beginning of Key50, Key512 and many more. Exactly one key may go, which
    // leaves 19999.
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
// A hive behind a link is read through: every entry it leads to is kept in
// the file that replaces the link, and the log names the target left alone.
void TstKdRegistry::linksAreReplacedNotWrittenThrough()
{
    QFETCH(QString, linked);
    QFETCH(bool, dangling);
    QVERIFY(QDir().mkpath(registryDirectory()));
    // Lies outside the registry folder, like a file that has nothing to do with the store. Its
    // content is written in the hive format so that it can be told whether the store has read it.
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
    // The second argument is the name of the link, the first one where it leads. For a dangling
    // link the target was never created.
    QVERIFY(QFile::link(victim, link));

    LogCapture log;
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    QVERIFY(!QFileInfo(KdRegistry::hiveFilePath(kProductKey)).isSymLink());
    // Covers the lock as well: if a link stood in its place, the link itself must be gone after
    // the write.
    QVERIFY(!QFileInfo(link).isSymLink());
    if (dangling)
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(fileBytes(victim), precious);
    // Only the target of a linked hive is read as registry content. What a linked lock leads to
    // must not find its way into the store, so there the value is missing.
    const bool hiveLinkedToFile = !dangling && !linked.endsWith(QLatin1String(".lock"));
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Victim"), QStringLiteral("Secret")).toString(),
             hiveLinkedToFile ? QStringLiteral("kept") : QString());
    if (hiveLinkedToFile) {
        QVERIFY2(log.all().contains(QStringLiteral("was a link to \"%1\"").arg(victim)), qPrintable(log.all()));
        QVERIFY2(log.all().contains(QStringLiteral("\"%1\" is left as it was").arg(victim)), qPrintable(log.all()));
    }
}

// Another program's entries reach the store through a link in the hive's
// place: a rewrite (a deletion too) keeps every one of them; a link to what
// is no regular file is refused and changes nothing.
void TstKdRegistry::linkedHiveKeepsEveryEntry_data()
{
    QTest::addColumn<QString>("target");  // "file", "folder", "fifo"
    QTest::newRow("link to a file") << QStringLiteral("file");
    QTest::newRow("link to a folder") << QStringLiteral("folder");
    // Opening a pipe for reading blocks until somebody writes to it, so the store must look at
    // what the link leads to before it opens it, or this row would hang.
    QTest::newRow("link to a pipe") << QStringLiteral("fifo");
}

void TstKdRegistry::linkedHiveKeepsEveryEntry()
{
    QFETCH(QString, target);
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString real = m_config->path() + QStringLiteral("/shared-hive.ini");
    // Holds another vendor's key with a comment, an old entry of the product and a third key with
    // a number, so the checks can tell what was replaced from what had to be carried over.
    const QByteArray others("; kept by the other vendor\n[Software/Other/App]\nDisplayName=\"Other\"\n"
                            "[Software/Vendor/Product]\nStale=\"1\"\n[Software/Third]\nN=dword:00000007\n");
    if (target == QLatin1String("file"))
        QVERIFY(writeFileBytes(real, others));
    else if (target == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(real));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);
    const QString hive = KdRegistry::hiveFilePath(kProductKey);
    QVERIFY(QFile::link(real, hive));

    QString error;
    // Removing and writing the product's key in one call forces a full rewrite of a hive that is
    // reached through the link.
    const bool stored = KdRegistry::replaceKeys({kProductKey}, {{kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")}}, &error);
    // A folder or a pipe gives no entries to carry over. The call has to fail with a reason, and
    // the link must still be in place.
    if (target != QLatin1String("file")) {
        QVERIFY(!stored);
        QVERIFY2(error.contains(QLatin1String("no regular file")), qPrintable(error));
        QVERIFY(QFileInfo(hive).isSymLink());
        return;
    }
    QVERIFY2(stored, qPrintable(error));
    QVERIFY(!QFileInfo(hive).isSymLink());
    // The link's target keeps its old content; only the new file in the hive's place has the
    // change.
    QCOMPARE(fileBytes(real), others);
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Other\\App"), QStringLiteral("DisplayName")).toString(),
             QStringLiteral("Other"));
    QCOMPARE(KdRegistry::value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Third"), QStringLiteral("N")), QVariant(7));
    // The old "Stale" entry is gone, so the product key was replaced and not merged with what the
    // link led to.
    QCOMPARE(KdRegistry::valueNames(kProductKey), QStringList{QStringLiteral("DisplayName")});
    QVERIFY(fileBytes(hive).contains("; kept by the other vendor\n[Software/Other/App]\n"));
    // A deletion rewrites the file as well and must leave the other vendor's key in it.
    QVERIFY(KdRegistry::deleteKey(kProductKey));
    QVERIFY(KdRegistry::keyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Other\\App")));
}

// Comment lines stay where they were written, through rewrites that add,
// change and delete values, and the store's own header line is not doubled.
void TstKdRegistry::commentsSurviveRewrites()
{
    QVERIFY(QDir().mkpath(registryDirectory()));
    const QString hive = registryDirectory() + QStringLiteral("/HKEY_LOCAL_MACHINE.ini");
    // Has a comment in every place that matters: before the first section, above a value, indented
    // at the end of a section, and after the last entry.
    QVERIFY(writeFileBytes(hive, "# top of the file, before any section\n"
                                 "[Software/Vendor/Product]\n"
                                 "; why the name is spelled so\n"
                                 "DisplayName=\"Lumenhall\"\n"
                                 "Version=\"1\"\n"
                                 "  ; indented, before the next section\n"
                                 "[Software/Other]\n"
                                 "# about A\n"
                                 "A=\"1\"\n"
                                 "; the very end\n"));
    // Two rounds, because a rewrite has to cope with its own output: a header or comment that is
    // added again each time would show up only from the second write on. The name ends as
    // "Lumenhall 1".
    for (int round = 0; round < 2; ++round) {
        QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall %1").arg(round)));
        QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("Added"), QStringLiteral("x")));
    }
    // Adds a section that comes after all the others. The closing comment must still be the last
    // line and not end up in the middle.
    QVERIFY(KdRegistry::setValue(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Zed"), QStringLiteral("Z"), QStringLiteral("z")));
    const QString text = QString::fromUtf8(fileBytes(hive));
    QVERIFY2(text.contains(QStringLiteral("# top of the file, before any section\n[Software/Vendor/Product]\n"
                                          "; why the name is spelled so\nDisplayName=\"Lumenhall 1\"\nVersion=\"1\"\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("; indented, before the next section\n[Software/Other]\n# about A\nA=\"1\"\n")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("\n; the very end\n")), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("; Registry hive")), 1);
    QCOMPARE(text.count(QStringLiteral("the very end")), 1);
    // A deleted key takes its own comments with it, and only those.
    QVERIFY(KdRegistry::deleteKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Other")));
    // "# about A" belongs to the deleted key and goes with it. The closing comment stays, although
    // it was written right below that key's last value.
    const QString after = QString::fromUtf8(fileBytes(hive));
    QVERIFY(!after.contains(QLatin1String("about A")));
    QVERIFY(after.contains(QLatin1String("why the name is spelled so")));
    QVERIFY(after.contains(QLatin1String("; the very end")));
}

// Another process holds the lock: the write fails after a short wait with
// the reason in the log, and the hive is unchanged.
void TstKdRegistry::heldLockFailsWithAReason()
{
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QString hive = KdRegistry::hiveFilePath(kProductKey);
    const QByteArray before = fileBytes(hive);
    QProcess holder;
    // The helper takes the lock file next to the hive, the one the store itself uses when it
    // writes.
    startSelf(holder, {QStringLiteral("hold-lock"), hive + QStringLiteral(".lock")});
    // Waiting for the helper's word makes sure that the lock is held before the write is tried;
    // otherwise the write could win the race and succeed.
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    LogCapture log;
    QString error;
    QVERIFY(!KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("changed"), &error));
    // Closing the helper's stdin makes it return and release the lock. The result of the write is
    // already known, and the last write of this test needs the lock free.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY2(log.all().contains(QStringLiteral("cannot lock the hive")) && log.all().contains(QStringLiteral("another process holds the lock")),
             qPrintable(log.all()));
    // The caller gets the same reason as the log, beginning with the full path of the hive, so it
    // can be shown to the user as it is.
    QVERIFY2(error.startsWith(QStringLiteral("cannot lock the hive file ") + hive)
                 && error.contains(QStringLiteral("another process holds the lock")),
             qPrintable(error));
    QCOMPARE(fileBytes(hive), before);
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("after")));
}
#endif

#ifdef Q_OS_WIN
// The 64-bit build must keep its keys where the 32-bit installer does: in
// the 32-bit view, which a 64-bit program finds under WOW6432Node.
void TstKdRegistry::valuesLandInThe32BitView()
{
    // Names such as "x86_64" and "arm64" contain "64", "i386" does not. The processor is asked and
    // not the build, because a 32-bit program on a 64-bit system has both views too.
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (!arch.contains(QLatin1String("64")))
        QSKIP("a 32-bit Windows has one registry view only");
    const QString key = area(kHklm) + QStringLiteral("\\View");
    QVERIFY(KdRegistry::setValue(key, QStringLiteral("where"), QStringLiteral("32-bit view")));

    const QString subKey = key.mid(kHklm.size() + 1);
    const RawRead in32 = rawRead(kHklm, subKey, QStringLiteral("where"), KEY_WOW64_32KEY);
    QCOMPARE(in32.result, LONG(ERROR_SUCCESS));
    QCOMPARE(in32.data, utf16Bytes(QStringLiteral("32-bit view")) + QByteArray(2, '\0'));
    // The same path looked up in the 64-bit view must not exist; a store that used the program's
    // native view would fail here in a 64-bit build.
    QCOMPARE(rawRead(kHklm, subKey, QStringLiteral("where"), KEY_WOW64_64KEY).result, LONG(ERROR_FILE_NOT_FOUND));
    // The place where a 64-bit program such as the registry editor finds the key. It must lead to
    // the same bytes.
    const QString redirected = QStringLiteral("Software\\WOW6432Node\\") + m_unique + QStringLiteral("\\View");
    QCOMPARE(rawRead(kHklm, redirected, QStringLiteral("where"), KEY_WOW64_64KEY).data, in32.data);

    // Deleting goes through the same view.
    QVERIFY(KdRegistry::deleteKey(key));
    QCOMPARE(rawRead(kHklm, subKey, QStringLiteral("where"), KEY_WOW64_32KEY).result, LONG(ERROR_FILE_NOT_FOUND));
}

void TstKdRegistry::foreignValuesAreReadSafely_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariant>("read");

    // The rows spell out the raw bytes, so each one decides for itself whether a terminator is
    // present, missing or in the wrong place.
    const QByteArray abc = utf16Bytes(QStringLiteral("abc"));
    const QByteArray nul(2, '\0');
    const QString text = QStringLiteral("abc");
    QTest::newRow("string without terminator") << QStringLiteral("REG_SZ") << abc << QVariant(text);
    // Seven bytes: the last one is half a UTF-16 unit and is dropped. In the next row only such a
    // half is there, which leaves an empty string.
    QTest::newRow("odd byte count") << QStringLiteral("REG_SZ") << abc + 'x' << QVariant(text);
    QTest::newRow("one stray byte") << QStringLiteral("REG_SZ") << QByteArray("x") << QVariant(QString());
    QTest::newRow("no bytes") << QStringLiteral("REG_SZ") << QByteArray() << QVariant(QString());
    // The string ends at its first NUL, so the text behind it is not returned.
    QTest::newRow("NUL inside") << QStringLiteral("REG_SZ") << abc + nul + utf16Bytes(QStringLiteral("hidden")) + nul << QVariant(text);
    QTest::newRow("chinese text") << QStringLiteral("REG_SZ") << utf16Bytes(QStringLiteral("流明厅")) + nul << QVariant(QStringLiteral("流明厅"));
    QTest::newRow("expandable string stays unexpanded") << QStringLiteral("REG_EXPAND_SZ")
        << utf16Bytes(QStringLiteral("%TEMP%\\x")) + nul << QVariant(QStringLiteral("%TEMP%\\x"));
    QTest::newRow("multi-string") << QStringLiteral("REG_MULTI_SZ") << abc + nul + utf16Bytes(QStringLiteral("de")) + nul + nul
                                  << QVariant(QStringList{text, QStringLiteral("de")});
    // The last string has neither its own terminator nor the one that closes the list, and a stray
    // byte follows. Both strings must be found without reading beyond the data.
    QTest::newRow("multi-string without terminators") << QStringLiteral("REG_MULTI_SZ") << abc + nul + utf16Bytes(QStringLiteral("de")) + 'x'
                                                      << QVariant(QStringList{text, QStringLiteral("de")});
    // Little-endian bytes: 01 02 00 80 make 0x80000201, which as a signed int is negative.
    QTest::newRow("dword") << QStringLiteral("REG_DWORD") << QByteArray("\x01\x02\x00\x80", 4) << QVariant(int(0x80000201));
    // A number with the wrong length is not guessed at but returned as its raw bytes; the
    // nine-byte qword below is treated the same way.
    QTest::newRow("short dword") << QStringLiteral("REG_DWORD") << QByteArray("\x01\x02", 2) << QVariant(QByteArray("\x01\x02", 2));
    // With the highest byte first, 00 00 01 02 reads as 0x102, that is 258.
    QTest::newRow("big-endian dword") << QStringLiteral("REG_DWORD_BIG_ENDIAN") << QByteArray("\x00\x00\x01\x02", 4) << QVariant(0x102);
    QTest::newRow("qword") << QStringLiteral("REG_QWORD") << QByteArray("\x00\x00\x00\x00\x00\x01\x00\x00", 8) << QVariant(qlonglong(1) << 40);
    QTest::newRow("long qword") << QStringLiteral("REG_QWORD") << QByteArray(9, '\x01') << QVariant(QByteArray(9, '\x01'));
    QTest::newRow("no type") << QStringLiteral("REG_NONE") << QByteArray("\x00\xff", 2) << QVariant(QByteArray("\x00\xff", 2));
}

// Values written by other programs are untrusted: whatever their bytes,
// reading them stays inside the data and gives a sensible value.
void TstKdRegistry::foreignValuesAreReadSafely()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    QFETCH(QVariant, read);
    const QString subKey = area(kHkcu).mid(kHkcu.size() + 1) + QStringLiteral("\\Foreign");
    // Written past the store, which would never produce such data itself. The raw reading that
    // follows makes sure that the system did not repair the bytes, or the row would test nothing
    // special.
    QCOMPARE(rawWrite(kHkcu, subKey, QStringLiteral("v"), typeNamed(type), data), LONG(ERROR_SUCCESS));
    // The registry holds exactly these bytes, no terminator added.
    const RawRead stored = rawRead(kHkcu, subKey, QStringLiteral("v"), KEY_WOW64_32KEY);
    QCOMPARE(stored.type, typeNamed(type));
    QCOMPARE(stored.data, data);

    const QVariant back = KdRegistry::value(area(kHkcu) + QStringLiteral("\\Foreign"), QStringLiteral("v"));
    // Checked before the content, as comparing variants alone could accept a number where a string
    // is expected.
    QCOMPARE(back.userType(), read.userType());
    QCOMPARE(back, read);
}

// The system registry cannot change several keys in one step: when a write
// fails, the deletions and writes done so far are undone. A key name longer
// than the registry allows is a real failure there.
void TstKdRegistry::failedReplacementIsUndone()
{
    const QString uninstall = area(kHklm) + QStringLiteral("\\Uninstall\\");
    const QString product = uninstall + QStringLiteral("Lumenhall");
    const QString legacy = uninstall + QStringLiteral("kdLive");
    // One value of each stored kind, a sub-key two levels down and a second product: the undo has
    // to bring back deleted trees with their types, not just strings.
    QVERIFY(KdRegistry::setValue(product, QStringLiteral("DisplayName"), QStringLiteral("old")));
    QVERIFY(KdRegistry::setValueInExistingKey(product, QStringLiteral("Count"), 7));
    QVERIFY(KdRegistry::setValueInExistingKey(product, QStringLiteral("Size"), qlonglong(1) << 40));
    QVERIFY(KdRegistry::setValueInExistingKey(product, QStringLiteral("Blob"), QByteArray("\x00\x01", 2)));
    QVERIFY(KdRegistry::setValue(product + QStringLiteral("\\Sub\\Deeper"), QStringLiteral("."), QStringLiteral("deep")));
    QVERIFY(KdRegistry::setValue(legacy, QStringLiteral("desktopLink"), QStringLiteral("old.lnk")));
    QVERIFY(KdRegistry::setValue(uninstall + QStringLiteral("Neighbour"), QStringLiteral("n"), QStringLiteral("before")));
    const QByteArray before = registryState();
    // Key names may have at most 255 characters, so creating this one is refused by the system
    // itself and not by the store's check of paths.
    const QString tooLong(300, QLatin1Char('k'));
    QString error;
    QVERIFY(!KdRegistry::setValue(uninstall + tooLong, QStringLiteral("x"), QStringLiteral("y"), &error));
    // The value, the key and the system's text for the refusal.
    const QString refused = QStringLiteral("cannot write the value \"x\" in ") + uninstall + tooLong + QStringLiteral(": ");
    // The message has to go on after the colon, which means that the system's own explanation was
    // added.
    QVERIFY2(error.startsWith(refused) && error.size() > refused.size(), qPrintable(error));
    QCOMPARE(registryState(), before);

    LogCapture log;
    // The write that fails is the last of six, so the others are already done when the trouble
    // starts. They cover what an undo has to handle: a deleted key written anew, a changed value,
    // a value added to an existing key, and a new key with a new parent.
    QVERIFY(!KdRegistry::replaceKeys({product, legacy},
                                     {{product, QStringLiteral("DisplayName"), QStringLiteral("new")},
                                      {product + QStringLiteral("\\Sub"), QStringLiteral("fresh"), QStringLiteral("new")},
                                      {uninstall + QStringLiteral("Neighbour"), QStringLiteral("n"), QStringLiteral("after")},
                                      {uninstall + QStringLiteral("Neighbour"), QStringLiteral("added"), QStringLiteral("new")},
                                      {uninstall + QStringLiteral("New\\Deep"), QStringLiteral("n"), QStringLiteral("new")},
                                      {uninstall + tooLong, QStringLiteral("x"), QStringLiteral("y")}}));

    QVERIFY2(log.all().contains(QStringLiteral("undoing")), qPrintable(log.all()));
    // The two phrases would report a step that could not be taken back, so both must be missing
    // from the log.
    QVERIFY2(!log.all().contains(QStringLiteral("cannot undo")) && !log.all().contains(QStringLiteral("cannot restore")),
             qPrintable(log.all()));
    // Every key and value as it was, with its type.
    QCOMPARE(registryState(), before);
    QCOMPARE(KdRegistry::value(product, QStringLiteral("Count")), QVariant(7));
    QCOMPARE(KdRegistry::value(product, QStringLiteral("Size")), QVariant(qlonglong(1) << 40));
    QCOMPARE(KdRegistry::value(product, QStringLiteral("Blob")), QVariant(QByteArray("\x00\x01", 2)));
    QCOMPARE(KdRegistry::value(product + QStringLiteral("\\Sub\\Deeper"), QStringLiteral(".")).toString(), QStringLiteral("deep"));
    // The parent that was created only on the way to "Deep" must be gone as well.
    QVERIFY(!KdRegistry::keyExists(uninstall + QStringLiteral("New")));
}
#endif

void TstKdRegistry::anotherProcessSeesEveryWrite()
{
    // Looks at the key before the helper writes it. If the store kept an earlier answer in memory,
    // the reading after the helper's write would still find nothing.
    QVERIFY(!KdRegistry::keyExists(product()));

    const ProcessRun first = runSelf(
        {QStringLiteral("set"), product(), QStringLiteral("DisplayName"), QStringLiteral("written by the helper")});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(KdRegistry::value(product(), QStringLiteral("DisplayName")).toString(), QStringLiteral("written by the helper"));

    // Now the other direction: the helper has to see that the key was deleted here. If it brought
    // back what the first helper wrote, DisplayName would appear beside Publisher.
    QVERIFY(KdRegistry::deleteKey(product()));
    const ProcessRun second = runSelf(
        {QStringLiteral("set"), product(), QStringLiteral("Publisher"), QStringLiteral("again")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(KdRegistry::valueNames(product()), QStringList{QStringLiteral("Publisher")});
}

void TstKdRegistry::concurrentWritersLoseNothing()
{
    // Three writers with 25 values each make 75 different names, from w0-0 to w2-24, all in one
    // key. If two processes read the same state and both wrote it back, the later one would wipe
    // out the other's value and the count would fall short.
    const int writers = 3;
    const int valuesEach = 25;
    QProcess processes[writers];
    // All are started before the first one is waited for, so that their writes overlap.
    for (int i = 0; i < writers; ++i) {
        startSelf(processes[i], {QStringLiteral("set-many"), product(),
                                               QStringLiteral("w%1-").arg(i), QString::number(valuesEach)});
    }
    for (QProcess &process : processes) {
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Exit code 0 means that every single write reported success, so no writer gave up while
        // another one held the store.
        QCOMPARE(process.exitCode(), 0);
    }

    QCOMPARE(KdRegistry::valueNames(product()).size(), writers * valuesEach);
    for (int i = 0; i < writers; ++i) {
        // The last value of each writer is checked by content too: w2-24 must hold "24".
        QCOMPARE(KdRegistry::value(product(), QStringLiteral("w%1-%2").arg(i).arg(valuesEach - 1)).toString(),
                 QString::number(valuesEach - 1));
    }
}

#ifdef Q_OS_LINUX
void TstKdRegistry::failedWriteLeavesHiveIntact_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");  // what the writer's error says after naming the hive file
    // The first column picks the way to fail. "ignore" and "die" are handed to the helper as the
    // mode of setLimited, while "read-only" takes a different path with another user.
    QTest::newRow("write error (file size limit)") << QStringLiteral("ignore") << QStringLiteral("File too large");
    QTest::newRow("killed in the middle of the write") << QStringLiteral("die") << QString();
    QTest::newRow("read-only registry folder") << QStringLiteral("read-only")
                                               << QStringLiteral("no permission to create the lock file");
}

void TstKdRegistry::failedWriteLeavesHiveIntact()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);

    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("Lumenhall")));
    const QString hive = KdRegistry::hiveFilePath(kProductKey);
    const QByteArray before = fileBytes(hive);
    // The hive must fit within the limit as it is, so that the failure can only come from the
    // large value the helper adds.
    QVERIFY(rlim_t(before.size()) < kHelperFileLimit);

    ProcessRun result;
    if (failure == QLatin1String("read-only")) {
        // Root is not held back by a folder's permissions, so the writer has to be somebody else,
        // and only root can start it as such.
        if (!isElevated())
            QSKIP("needs root to run the writer as another user");
        result = runSelf({QStringLiteral("set"), kProductKey, QStringLiteral("DisplayName"),
                                        QStringLiteral("changed")}, true);
    } else {
        // Four times the limit is 32768 characters, far more than the helper may write to one
        // file.
        result = runSelf({QStringLiteral("set-limited"), failure, kProductKey,
                                        QStringLiteral("DisplayName"), QString::number(4 * kHelperFileLimit)});
    }
    QVERIFY(result.started);
    if (failure == QLatin1String("die")) {
        // Death by the signal is the expected result in this row: the process had no chance to
        // tidy up or to report anything.
        QVERIFY2(result.crashed, "the helper was expected to die of SIGXFSZ");
    } else {
        QVERIFY(!result.crashed);
        QCOMPARE(result.exitCode, 1);  // the write reported its failure
        // The hive file at fault and the system's reason, for the log.
        const QString error = QString::fromUtf8(result.out + result.err);
        QVERIFY2(error.contains(QStringLiteral("the hive file ") + hive) && error.contains(reason), qPrintable(error));
    }

    // Whichever way the writer failed, the hive must hold its old bytes: neither cut short nor
    // partly overwritten.
    QCOMPARE(fileBytes(hive), before);
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("Lumenhall"));
    // Whatever the failed writer left behind (a lock, a temporary file) does
    // not block the next one.
    QVERIFY(KdRegistry::setValue(kProductKey, QStringLiteral("DisplayName"), QStringLiteral("after")));
    QCOMPARE(KdRegistry::value(kProductKey, QStringLiteral("DisplayName")).toString(), QStringLiteral("after"));
}
#endif

void TstKdRegistry::markerNeedsAnExistingKey()
{
    // Declared before anything is created, so it records what was missing and removes the parent
    // key that this test makes later.
    const CompatKeyState state;
    // On Windows the key may belong to the system already and must not be deleted just to set up
    // this case.
    if (!state.compatKeyWasMissing())
        QSKIP("the compatibility key exists in this profile: the missing-key case needs a profile without it");
    const QByteArray before = registryState();
    QVERIFY(!markCompatibilityAssistantPersisted());
    // Checked on its own because on Windows registryState() covers only the test's areas, and this
    // key lies outside them.
    QVERIFY(!KdRegistry::keyExists(kCompatKey));
    QCOMPARE(registryState(), before);
#ifdef Q_OS_LINUX
    QVERIFY2(!QFileInfo::exists(registryDirectory()), "the marker created the registry");
#endif

    // The parent key alone is not enough, and it stays as it was.
    const QString parent = kCompatKey.left(kCompatKey.lastIndexOf(QLatin1Char('\\')));
    // All levels but the last now exist. The marker must still refuse, so it may not create even
    // the one missing key.
    QVERIFY(KdRegistry::createKey(parent));
    const QStringList parentBefore = dumpKey(parent);
    QVERIFY(!markCompatibilityAssistantPersisted());
    QCOMPARE(dumpKey(parent), parentBefore);
    QVERIFY(!KdRegistry::keyExists(kCompatKey));
}

void TstKdRegistry::markerWritesDwordOneNamedAfterTheExecutable()
{
    // Has to come before createKey, or the key would look as if it had been there all along and
    // would be left behind.
    const CompatKeyState state;
    QVERIFY(KdRegistry::createKey(kCompatKey));
    QVERIFY(markCompatibilityAssistantPersisted());

    const QString executable = markerValueName();
    QCOMPARE(KdRegistry::value(kCompatKey, executable), QVariant(1));
    // The value must carry the executable's name; an empty name would have ended up as the key's
    // default value.
    QVERIFY(!KdRegistry::value(kCompatKey, QStringLiteral(".")).isValid());
#ifdef Q_OS_LINUX
    // Only on Linux can the whole list be compared, since the registry there holds nothing but
    // this test's own entries.
    QCOMPARE(KdRegistry::valueNames(kCompatKey), QStringList{executable});
    const QString text = QString::fromUtf8(fileBytes(KdRegistry::hiveFilePath(kCompatKey)));
    QVERIFY2(text.contains(QLatin1Char('\n') + executable + QStringLiteral("=dword:00000001\n")), qPrintable(text));
#else
    const RawRead raw = rawRead(kHkcu, kCompatKey.mid(kHkcu.size() + 1), executable, KEY_WOW64_32KEY);
    QCOMPARE(raw.type, DWORD(REG_DWORD));
    // The number 1 in four little-endian bytes.
    QCOMPARE(raw.data, QByteArray("\x01\x00\x00\x00", 4));
#endif
}

void TstKdRegistry::markerWorksBeforeTheApplicationObject()
{
    const CompatKeyState state;
    QVERIFY(KdRegistry::createKey(kCompatKey));

    // The helper runs "mark" while it has no application object, so the marker has to find the
    // executable's path without one. It is the same program file, so the name must equal the one
    // this process works out with its application object.
    const ProcessRun result = runSelf({QStringLiteral("mark")});
    QCOMPARE(result.exitCode, 0);

    // Named after the executable, not written as the key's default value.
    QCOMPARE(KdRegistry::value(kCompatKey, markerValueName()), QVariant(1));
    QVERIFY(!KdRegistry::value(kCompatKey, QStringLiteral(".")).isValid());
#ifdef Q_OS_LINUX
    QCOMPARE(KdRegistry::valueNames(kCompatKey), QStringList{markerValueName()});
#endif
}

int main(int argc, char **argv)
{
    // Must stay ahead of the application object: the helper creates its own where it needs one,
    // and "mark" has to run with none at all.
    if (isHelperCall(argc, argv))
        return registryHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TstKdRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kdregistry.moc"
