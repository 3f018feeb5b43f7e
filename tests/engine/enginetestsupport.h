#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QProcess;

// Collects the text of every message logged while it exists, from any thread.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    int count(const QString &text) const;        // lines equal to text
    int countContaining(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Something is at the path: a file, a folder, a link (even a dangling one) or
// a shortcut file. (Qt 5 answers exists() for a Windows shortcut by its target.)
bool isPresent(const QString &path);

// Whole file contents; "<missing>" when it cannot be read.
QByteArray readBytes(const QString &path);
// Writes data, creating missing parent directories.
bool writeBytes(const QString &path, const QByteArray &data);

// Quoted the way the debug stream writes a QString value.
QString quoted(const QString &text);

struct ZipEntry
{
    QString name;
    QByteArray data;
    bool directory = false;
    bool stored = false;       // method 0 instead of deflate
    quint32 externalAttr = 0;  // 0: 0x41FF0010 for directories, 0x81B60000 for files
    QByteArray rawDeflate;     // when set: stored as this deflate stream, data gives size and CRC

    static ZipEntry dir(const QString &name);
    static ZipEntry file(const QString &name, const QByteArray &data, quint32 attr = 0);
};

// Writes a ZIP archive with QuaZip; entries keep the given order.
bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Deterministic, compressible but not trivial content.
QByteArray sampleData(int size, quint32 seed = 1);

// Offset of the entry's data inside the archive bytes (from its local header).
int entryDataOffset(const QByteArray &archive, const QString &name);

// A command line that runs program with args as nobody when the tests run as
// root (permission checks do not apply to root); as itself otherwise. Windows
// has no second account to switch to: there it always runs as itself.
QStringList asUnprivileged(const QString &program, const QStringList &args);
// Full rights: root on Linux, an elevated administrator on Windows.
bool runningAsRoot();

// Writes an install configuration with the given settings (element, text).
bool writeConfig(const QString &path, const QList<QPair<QString, QString>> &settings);

// The path with every '/' turned into the separator the engine builds paths
// with on this system, as the engine writes the paths it builds.
QString nativePath(const QString &path);

// The engine helper program (kdengine_test_helper) beside this test program.
QString engineHelperPath();

// Outcome of one run of the engine helper program.
struct HelperRun
{
    bool finished = false;  // the helper ran and printed a result
    bool ok = false;
    QString message;
    QStringList log;
    QString output;         // everything it printed, for failure messages
};

// Runs the helper with args, as nobody when unprivileged is set.
HelperRun runHelper(const QStringList &args, bool unprivileged);

// Starts a copy of a program that sleeps for `seconds` at `path` (made with
// its folders): /bin/sleep on Linux, the engine helper on Windows, where the
// copy says when it runs. False when it could not be copied or started.
bool startSleepingCopy(QProcess &process, const QString &path, int seconds);

#ifdef Q_OS_UNIX
// Runs the helper with args in a mount namespace of its own, where a file
// system of `kib` KiB is mounted on the existing directory `mountPoint`.
// The output holds "NOMOUNT" when the system does not allow that.
HelperRun runHelperOnTinyFileSystem(const QString &mountPoint, int kib, const QStringList &args);

// Gives nobody the path (chown) so that it can be changed by it.
bool giveToNobody(const QString &path);
#endif

#ifdef Q_OS_WIN
// Opens the file the way a running program holds its own files: no other
// open may write or delete it until the holder is destroyed.
class HeldFile
{
public:
    explicit HeldFile(const QString &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool isHeld() const;

private:
    void *m_handle;
};
#endif
