/*
 * Gives engine tests their common ground: captured log lines, files and ZIP archives built to
 * order, and a helper program run under chosen conditions. A typical path writes an archive and a
 * configuration, starts the helper through one of the run functions, and reads the outcome back
 * from the lines it prints. Log capture works in this process alone, through one global pointer to
 * the current capture, so captures must not overlap. File and archive builders report failure by
 * their return value, which the caller has to check.
 */
#include "enginetestsupport.h"

#include "kdpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace {
// Qt's message handler is a plain function without a context argument, so it finds the capture
// through this pointer. Null means messages are dropped.
LogCapture *g_capture = nullptr;
QMutex g_captureMutex;
}

LogCapture::LogCapture()
{
    QMutexLocker locker(&g_captureMutex);
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // The old handler comes back first, so new messages go there. A call already inside handler()
    // either finishes its append before the pointer is cleared or sees null afterwards; either way
    // it does not touch a destroyed object.
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&g_captureMutex);
    g_capture = nullptr;
}

// Can run on whichever thread logs. The global mutex is held to the end, which keeps the capture
// alive during the append. Lock order is global mutex, then the capture's own; the readers take
// only the latter, so they cannot deadlock with it.
void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    QMutexLocker locker(&g_captureMutex);
    if (!g_capture)
        return;
    // Warnings and worse still reach the test's output; debug lines are kept only in the capture.
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
    QMutexLocker lineLocker(&g_capture->m_mutex);
    g_capture->m_lines.append(message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

// Counts whole lines equal to the text, unlike countContaining(), which accepts it anywhere in a
// line and counts such a line once.
int LogCapture::count(const QString &text) const
{
    return lines().count(text);
}

int LogCapture::countContaining(const QString &text) const
{
    int n = 0;
    for (const QString &line : lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}

bool isPresent(const QString &path)
{
#ifdef Q_OS_WIN
    // The entry's own attributes: Qt 5 calls every name ending in ".lnk" a
    // link, and follows a shortcut to its target for exists().
    return GetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()))
        != INVALID_FILE_ATTRIBUTES;
#else
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, so the link itself is asked about
    // too.
    return info.exists() || info.isSymLink();
#endif
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // The marker keeps an unreadable file apart from an empty one when contents are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; otherwise those added before quotes would be doubled. The text a"b
    // becomes "a\"b" with its outer quotes.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

ZipEntry ZipEntry::dir(const QString &name)
{
    ZipEntry entry;
    entry.name = name;
    entry.directory = true;
    entry.stored = true;
    entry.externalAttr = 0x41FF0010u;
    return entry;
}

ZipEntry ZipEntry::file(const QString &name, const QByteArray &data, quint32 attr)
{
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    // An attribute of 0 selects the default, so a real zero has to be set on the returned entry.
    entry.externalAttr = attr ? attr : 0x81B60000u;
    return entry;
}

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.externalAttr = entry.externalAttr;
        QuaZipFile file(&zip);
        const int method = entry.stored ? 0 : Z_DEFLATED;
        const int level = entry.stored ? 0 : Z_DEFAULT_COMPRESSION;
        // Raw bytes are stored as given, without compression. The size and CRC still come from
        // entry.data, so a test can pair a hand-made stream with whatever data the headers should
        // describe.
        const bool raw = !entry.rawDeflate.isEmpty();
        const QByteArray &bytes = raw ? entry.rawDeflate : entry.data;
        info.uncompressedSize = ulong(entry.data.size());
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()),
                                          uInt(entry.data.size())));
        if (!file.open(QIODevice::WriteOnly, info, nullptr, crc, method, level, raw))
            return false;
        if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// The same size and seed give the same bytes, as text with many repeated words that compresses
// well. The last word may overshoot, hence the spare capacity and the final cut.
QByteArray sampleData(int size, quint32 seed)
{
    static const char *const words[] = {"lumen ", "hall ", "install ", "version ", "payload ",
                                        "archive ", "chunk ", "stream ", "\n", "0123 "};
    QRandomGenerator generator(seed);
    QByteArray data;
    data.reserve(size + 16);
    while (data.size() < size)
        data.append(words[generator.bounded(10)]);
    data.truncate(size);
    return data;
}

// Finds where an entry's stored bytes begin, so a test can alter them in place. A local header has
// 30 fixed bytes, then the name and the extra field: at offset 0, with "a.txt" and no extra field,
// the result is 35. The first match wins; -1 means none.
int entryDataOffset(const QByteArray &archive, const QString &name)
{
    const QByteArray signature("PK\x03\x04", 4);
    for (int at = archive.indexOf(signature); at >= 0; at = archive.indexOf(signature, at + 1)) {
        if (at + 30 > archive.size())
            break;
        const auto u16 = [&archive](int offset) {
            return int(quint8(archive.at(offset))) | (int(quint8(archive.at(offset + 1))) << 8);
        };
        const int nameLength = u16(at + 26);
        const int extraLength = u16(at + 28);
        // Comparing the name also passes over signature bytes that happen to occur inside an
        // entry's data.
        if (archive.mid(at + 30, nameLength) == name.toUtf8())
            return at + 30 + nameLength + extraLength;
    }
    return -1;
}

bool runningAsRoot()
{
#ifdef Q_OS_WIN
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
        && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
#else
    return ::geteuid() == 0;
#endif
}

// Returns the program followed by its arguments. Only root has rights to drop; for other users the
// command stays as it is.
QStringList asUnprivileged(const QString &program, const QStringList &args)
{
#ifdef Q_OS_UNIX
    if (runningAsRoot()) {
        return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                           QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                           QStringLiteral("--"), program} + args;
    }
#endif
    return QStringList{program} + args;
}

#ifdef Q_OS_UNIX
bool giveToNobody(const QString &path)
{
    // Without root, asUnprivileged() keeps the current user, so ownership need not change.
    if (!runningAsRoot())
        return true;
    const passwd *user = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    if (!user || !nogroup)
        return false;
    // lchown changes a symbolic link itself, not its target.
    return ::lchown(QFile::encodeName(path).constData(), user->pw_uid, nogroup->gr_gid) == 0;
}
#endif

QString nativePath(const QString &path)
{
    return KdPath::toSeparators(path, KdPath::nativeSeparator());
}

QString engineHelperPath()
{
    // Beside this program rather than by its build path: under Wine a
    // drive-less path would depend on the current folder's drive.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(KD_ENGINE_HELPER_NAME);
}

// Runs a copy so that the process's executable is the file at the given path. QFile::copy does not
// overwrite, so an existing file there makes this fail.
bool startSleepingCopy(QProcess &process, const QString &path, int seconds)
{
#ifdef Q_OS_WIN
    const QString program = engineHelperPath();
    const QStringList args{QStringLiteral("sleep"), QString::number(seconds)};
#else
    const QString program = QStringLiteral("/bin/sleep");
    const QStringList args{QString::number(seconds)};
#endif
    if (!QDir().mkpath(QFileInfo(path).path()) || !QFile::copy(program, path))
        return false;
    process.start(path, args);
    if (!process.waitForStarted())
        return false;
#ifdef Q_OS_WIN
    // Until the copy runs its own code the system may still name it otherwise.
    return process.waitForReadyRead(60000) && process.readLine().startsWith("ready");
#else
    return true;
#endif
}

#ifdef Q_OS_WIN
HeldFile::HeldFile(const QString &path)
    : m_handle(CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                           GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

HeldFile::~HeldFile()
{
    if (isHeld())
        CloseHandle(m_handle);
}

bool HeldFile::isHeld() const
{
    return m_handle != INVALID_HANDLE_VALUE;
}
#endif

namespace {

HelperRun runCommand(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    HelperRun run;
    // A failed start or a timeout returns the run with none of its fields filled in.
    if (!process.waitForFinished(120000))
        return run;
    // A Windows program's standard output ends its lines with "\r\n".
    run.output = QString::fromUtf8(process.readAll()).remove(QLatin1Char('\r'));
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("LOG ")))
            run.log.append(line.mid(4));
        if (line.startsWith(QLatin1String("RESULT "))) {
            run.finished = true;
            // "RESULT 0 disk full" has its flag at index 7 and its message from index 9: ok is
            // false, message is "disk full". Without such a line finished is not set, which tells
            // a helper that died early from one that reported failure.
            run.ok = line.mid(7, 1) == QLatin1String("1");
            run.message = line.mid(9);
        }
    }
    return run;
}

} // namespace

HelperRun runHelper(const QStringList &args, bool unprivileged)
{
    const QString helper = engineHelperPath();
    return runCommand(unprivileged ? asUnprivileged(helper, args) : QStringList{helper} + args);
}

#ifdef Q_OS_UNIX
HelperRun runHelperOnTinyFileSystem(const QString &mountPoint, int kib, const QStringList &args)
{
    // A private mount namespace: the file system is gone with the process
    // and nobody else ever sees it. Without root, a user namespace gives
    // the right to mount.
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1k kdtest \"$0\" || { echo NOMOUNT; exit 3; }; "
                                          "exec \"$@\"").arg(kib);
    QStringList command{QStringLiteral("unshare")};
    if (!runningAsRoot())
        command.append(QStringLiteral("-r"));
    command << QStringLiteral("-m") << QStringLiteral("sh") << QStringLiteral("-c") << script << mountPoint
            << engineHelperPath();
    return runCommand(command + args);
}
#endif

bool writeConfig(const QString &path, const QList<QPair<QString, QString>> &settings)
{
    QString xml = QStringLiteral("<config>\n<execApp>\n");
    // Values are escaped, tag names are not: "A&B" is written as A&amp;B. Passing both to one
    // arg() call keeps a "%1" inside a value from being replaced.
    for (const auto &setting : settings)
        xml += QStringLiteral("<%1>%2</%1>\n").arg(setting.first, setting.second.toHtmlEscaped());
    xml += QStringLiteral("</execApp>\n</config>\n");
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(xml.toUtf8()) > 0;
}
