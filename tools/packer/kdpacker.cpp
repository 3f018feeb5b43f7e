/*
 * Packs a directory tree into a ZIP archive with strict rules, checks such archives, and copies
 * them with missing directory entries added or their files compressed anew. Packing collects the
 * tree, sorts it, writes a temporary archive through one reused encoder, reads it back with the
 * same checks that foreign archives get, and only then renames it. Copying first checks the source
 * with missing directories tolerated, then writes each of them just before the first entry that
 * needs it, and checks the result without that tolerance. Helpers report a Finding or a problem
 * text, which the public functions turn into a message naming the file.
 */
#include "kdpacker.h"

#include "kderror.h"

#include "kdziparchive.h"
#include "kdzipinflater.h"
#include "kdzipnames.h"
#include "kdzipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>

#include <zlib.h>
#include <zstd.h>

#include <functional>
#include <memory>

namespace {

// In a ZIP header a 32-bit size with all bits set means that the real value is in a ZIP64 record,
// so a plain size has to stay below this.
constexpr quint32 Max32 = 0xFFFFFFFFu;
// The same holds for the 16-bit entry count: 65535 is the ZIP64 mark, which leaves 65534 as the
// largest count.
constexpr quint16 Max16 = 0xFFFFu;
constexpr quint16 MethodStored = KdZipArchive::MethodStored;
constexpr quint16 MethodDeflate = KdZipArchive::MethodDeflated;
// Files are read in pieces of this size, which keeps memory use flat and each piece well within
// the 32-bit lengths zlib takes.
constexpr qint64 CopyChunk = 1024 * 1024;
// zstd's highest level without its "ultra" windows: an 8 MiB window at most,
// well inside what the installer's decoder accepts.
constexpr int ZstdLevel = 19;

QString quoted(const QByteArray &name)
{
    return QLatin1Char('"') + QString::fromUtf8(name) + QLatin1Char('"');
}

QString entryText(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

// "a/b/c.txt" -> "a/b/", "a/b/" -> "a/", "a" -> "".
QByteArray parentDirectory(const QByteArray &name)
{
    // A trailing "/" is skipped so that a directory does not become its own parent: for "a/b/" the
    // search starts at index 2 and finds the "/" at index 1, giving "a/". The name "/" alone would
    // yield itself, so names pass payloadProblem before they get here.
    const int from = name.endsWith('/') ? name.size() - 2 : name.size() - 1;
    const int cut = name.lastIndexOf('/', from);
    return cut < 0 ? QByteArray() : name.left(cut + 1);
}

// The outcome of a step: an empty `problem` means success. `entry` stays empty when the archive as
// a whole is at fault.
struct Finding
{
    QString entry;
    QString problem;
    bool inSource = false; // the tree being packed is at fault, not the archive being written
};

// What the payload dialect asks of an entry beyond being readable.
QString dialectProblem(const KdZipEntry &entry)
{
    // An extractor may recognise a directory by the trailing "/" or by the DOS bit, so both must
    // agree, in either direction.
    const bool directoryName = entry.rawName.endsWith('/');
    if (directoryName && !entry.isDirectory())
        return QStringLiteral("directory without the MS-DOS directory bit 0x10");
    if (!directoryName && entry.isDirectory())
        return QStringLiteral("MS-DOS directory bit 0x10 on a name without a trailing \"/\"");
    if (directoryName && entry.uncompressedSize != 0)
        return QStringLiteral("directory entry with data");
    return QString();
}

QString orderProblem(const KdZipEntry &entry, const QSet<QByteArray> &seenDirectories,
                     const QSet<QByteArray> &seenNames, const QSet<QByteArray> &allNames)
{
    // The seen sets hold only what came before this entry, while allNames covers the whole
    // archive; that is how the two messages below differ. "a/b.txt" followed by "a/" comes before
    // its directory, and without any "a/" the directory has no entry.
    if (seenNames.contains(entry.rawName))
        return QStringLiteral("duplicate entry");
    const QByteArray parent = parentDirectory(entry.rawName);
    if (parent.isEmpty() || seenDirectories.contains(parent))
        return QString();
    if (allNames.contains(parent))
        return QStringLiteral("comes before its directory %1").arg(quoted(parent));
    return QStringLiteral("its directory %1 has no entry of its own").arg(quoted(parent));
}

// The directories above `name` that have no entry of their own, outermost
// first, leaving out those already in `present` (which grows by them).
QVector<QByteArray> missingParents(const QByteArray &name, const QSet<QByteArray> &allNames,
                                   QSet<QByteArray> *present)
{
    QVector<QByteArray> missing;
    // A name the contract refuses implies no directories (and "/x" none that end).
    if (!KdZipNames::payloadProblem(name).isEmpty())
        return missing;
    // The walk goes from the innermost directory outwards and may stop at the first one present.
    // One in `present` was added along with its parents, and one in allNames gets its own parents
    // when its entry is handled. With neither there, "a/b/c.txt" yields "a/" and "a/b/", after
    // which "a/d.txt" yields nothing.
    for (QByteArray parent = parentDirectory(name); !parent.isEmpty(); parent = parentDirectory(parent)) {
        if (allNames.contains(parent) || present->contains(parent))
            break;
        // Prepending reverses the walk, so that a parent is written before its child.
        missing.prepend(parent);
    }
    for (const QByteArray &directory : qAsConst(missing))
        present->insert(directory);
    return missing;
}

// With `missingDirectoriesAllowed`, a directory without an entry of its own
// counts as present (addDirectories() then gives it one); every other rule holds.
bool checkEntries(const KdZipArchive &archive, const QVector<KdZipEntry> &entries, Finding *finding,
                  bool missingDirectoriesAllowed = false)
{
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    QSet<QByteArray> seenNames;
    QSet<QByteArray> seenDirectories;
    QSet<QByteArray> added;
    for (const KdZipEntry &entry : entries) {
        if (missingDirectoriesAllowed) {
            // Implied directories must obey the name rules themselves. They count as seen before
            // the entry's order is judged, just as writeCopy writes them directly before that
            // entry.
            for (const QByteArray &directory : missingParents(entry.rawName, allNames, &added)) {
                QString problem = KdZipNames::payloadProblem(directory);
                if (!problem.isEmpty()) {
                    *finding = {entryText(directory), problem};
                    return false;
                }
                seenDirectories.insert(directory);
            }
        }
        // The name is judged first because orderProblem takes it apart and needs one that was
        // accepted. Each later check runs only while no problem is known, so the first one found
        // is the one reported.
        QString problem = KdZipNames::payloadProblem(entry.rawName);
        if (problem.isEmpty())
            problem = archive.entryProblem(entry);
        if (problem.isEmpty())
            problem = dialectProblem(entry);
        if (problem.isEmpty())
            problem = orderProblem(entry, seenDirectories, seenNames, allNames);
        if (!problem.isEmpty()) {
            *finding = {entryText(entry.rawName), problem};
            return false;
        }
        // Recorded only after the checks; done earlier, each entry would be found to be a
        // duplicate of itself.
        seenNames.insert(entry.rawName);
        if (entry.rawName.endsWith('/'))
            seenDirectories.insert(entry.rawName);
    }
    return true;
}

// One entry of the archive being written, in the order it is written.
struct PackEntry
{
    // Relative to the packed directory, in UTF-8 with "/" between parts, and ending in "/" for a
    // directory.
    QByteArray name;
    // Where the data is read from; empty for the directories writeCopy makes up, which have no
    // source.
    QString path;
    bool directory = false;
    bool executable = false;
};

// Walks the tree without following links; anything but plain files and
// directories is refused, since its meaning would change on the target.
bool collectTree(const QString &dirPath, const QByteArray &prefix, QVector<PackEntry> *entries, Finding *finding)
{
    const QDir dir(dirPath);
    if (!dir.isReadable()) {
        *finding = {entryText(prefix), QStringLiteral("directory cannot be read")};
        return false;
    }
    // Hidden and System make the listing include dot files, broken links and special files, so
    // that these are packed or refused and not silently dropped. Sorting is left to pack().
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &info : infos) {
        PackEntry entry;
        entry.path = info.filePath();
        // isDir() follows links, so a link to a directory has to be ruled out here; otherwise the
        // walk could leave the tree or run in a circle.
        entry.directory = info.isDir() && !info.isSymLink();
        entry.name = prefix + info.fileName().toUtf8() + (entry.directory ? "/" : "");
        entry.executable = info.permission(QFile::ExeOwner);
        QString problem = KdPacker::nameProblem(entry.name);
        if (problem.isEmpty() && info.isSymLink())
            problem = QStringLiteral("symbolic link (not packed; put the file or directory itself there)");
        if (problem.isEmpty() && !entry.directory && !info.isFile())
            problem = QStringLiteral("neither a regular file nor a directory");
        // A file of exactly 4294967295 bytes is refused as well, since that size is the ZIP64
        // mark.
        if (problem.isEmpty() && info.size() >= qint64(Max32))
            problem = QStringLiteral("larger than 4 GiB (ZIP64 is not allowed)");
        if (!problem.isEmpty()) {
            *finding = {entryText(entry.name), problem};
            return false;
        }
        entries->append(entry);
        if (entry.directory && !collectTree(entry.path, entry.name, entries, finding))
            return false;
    }
    return true;
}

quint32 attributesOf(const PackEntry &entry)
{
    // Directories are sorted out first because they normally have the owner's execute permission
    // too, and would otherwise get the attributes of a program.
    if (entry.directory)
        return KdPacker::DirectoryAttributes;
    return entry.executable ? KdPacker::ExecutableAttributes : KdPacker::FileAttributes;
}

// The flag decides whom pack() names in its message: the source directory for a file that cannot
// be read, the archive for a failure in writing.
Finding sourceProblem(const PackEntry &entry, const QString &problem)
{
    return {entryText(entry.name), problem, true};
}

Finding archiveProblem(const PackEntry &entry, const QString &problem)
{
    return {entryText(entry.name), problem, false};
}

// Compresses one entry's data as it comes, in pieces, into `sink`.
class EntryEncoder
{
public:
    using Sink = std::function<bool(const char *data, qint64 size)>;

    // Nothing is allocated for the codec yet. begin() sets it up for the first entry and reuses it
    // for later ones; each entry is one begin(), then add() calls of which exactly the final one
    // has `last` set, then crc().
    explicit EntryEncoder(KdPacker::Method method)
        : m_method(method)
    {
    }
    ~EntryEncoder()
    {
        // deflateEnd needs a stream that was initialised, hence the flag, whereas ZSTD_freeCCtx
        // accepts null.
        if (m_deflateReady)
            deflateEnd(&m_deflate);
        ZSTD_freeCCtx(m_zstd);
    }
    // A copy would share the codec states, and both destructors would free them.
    EntryEncoder(const EntryEncoder &) = delete;
    EntryEncoder &operator=(const EntryEncoder &) = delete;

    quint16 zipMethod() const
    {
        return m_method == KdPacker::Method::Zstd ? KdZipArchive::MethodZstd : MethodDeflate;
    }

    // Starts an entry of `size` bytes (the zstd frame records it).
    bool begin(qint64 size, QString *problem)
    {
        // With a null buffer crc32 returns its starting value, so no checksum carries over from
        // the previous entry.
        m_crc = crc32(0, nullptr, 0);
        if (m_method == KdPacker::Method::Zstd) {
            if (!m_zstd && !(m_zstd = ZSTD_createCCtx()))
                return KdError::fail(problem, QStringLiteral("zstd encoder cannot be set up"));
            // This clears the parameters along with the session, which is why level, checksum flag
            // and size are set again for each entry.
            ZSTD_CCtx_reset(m_zstd, ZSTD_reset_session_and_parameters);
            // The frame's own checksum is off since the ZIP entry already has a CRC-32. The
            // pledged size is binding: zstd reports an error if the data added up to the end has
            // another length.
            if (ZSTD_isError(ZSTD_CCtx_setParameter(m_zstd, ZSTD_c_compressionLevel, ZstdLevel))
                || ZSTD_isError(ZSTD_CCtx_setParameter(m_zstd, ZSTD_c_checksumFlag, 0))
                || ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(m_zstd, quint64(size))))
                return KdError::fail(problem, QStringLiteral("zstd encoder cannot be set up"));
            return true;
        }
        // deflateReset keeps the level and window and only starts a new stream, which saves the
        // allocation for each further file.
        if (m_deflateReady)
            return deflateReset(&m_deflate) == Z_OK
                    || KdError::fail(problem, QStringLiteral("deflate encoder cannot be set up"));
        // Raw deflate at zlib's default level, as ZIP writers store it.
        if (deflateInit2(&m_deflate, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return KdError::fail(problem, QStringLiteral("deflate encoder cannot be set up"));
        // Set only after a successful setup, so the destructor does not end a stream that never
        // began.
        m_deflateReady = true;
        return true;
    }

    // Compresses `data`; with `last`, ends the entry's compressed data.
    bool add(const char *data, qint64 size, bool last, const Sink &sink, QString *problem)
    {
        // The CRC covers the uncompressed bytes, as ZIP requires, and is therefore updated before
        // compression. The length is cut to 32 bits, so a piece must be smaller than 4 GiB.
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(data), uInt(size));
        return m_method == KdPacker::Method::Zstd ? addZstd(data, size, last, sink, problem)
                                                 : addDeflate(data, size, last, sink, problem);
    }

    quint32 crc() const { return quint32(m_crc); }

private:
    bool addZstd(const char *data, qint64 size, bool last, const Sink &sink, QString *problem)
    {
        ZSTD_inBuffer in{data, size_t(size), 0};
        const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            // The output buffer starts afresh in each round, while `in` keeps its position, so a
            // piece that does not fit is continued where it stopped.
            ZSTD_outBuffer out{m_out, sizeof m_out, 0};
            const size_t left = ZSTD_compressStream2(m_zstd, &out, &in, mode);
            if (ZSTD_isError(left))
                return KdError::fail(problem, QString::fromLatin1(ZSTD_getErrorName(left)));
            // No message is set here, because the sinks used in this file write their reason into
            // the same problem text.
            if (out.pos > 0 && !sink(m_out, qint64(out.pos)))
                return false;
            // A middle piece is done once its input is consumed, even if zstd still holds back
            // output. The last one is done only when nothing is left to flush; stopping at
            // consumed input would cut off the end of the frame.
            if (last ? left == 0 : in.pos == in.size)
                return true;
        }
    }

    bool addDeflate(const char *data, qint64 size, bool last, const Sink &sink, QString *problem)
    {
        // zlib's next_in is not const in its default declaration; the input is only read.
        m_deflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_deflate.avail_in = uInt(size);
        for (;;) {
            m_deflate.next_out = reinterpret_cast<Bytef *>(m_out);
            m_deflate.avail_out = sizeof m_out;
            const int result = deflate(&m_deflate, last ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is no failure here: it only says that this call could make no progress,
            // and the conditions below decide whether to go on.
            if (result == Z_STREAM_ERROR)
                return KdError::fail(problem, QStringLiteral("deflate failed"));
            const qint64 produced = qint64(sizeof m_out) - m_deflate.avail_out;
            if (produced > 0 && !sink(m_out, produced))
                return false;
            // Used-up input alone does not suffice for a middle piece: a completely filled output
            // buffer may mean that more output is waiting, so another round is made.
            if (last ? result == Z_STREAM_END : m_deflate.avail_in == 0 && m_deflate.avail_out != 0)
                return true;
        }
    }

    const KdPacker::Method m_method;
    ZSTD_CCtx *m_zstd = nullptr;
    z_stream m_deflate{};
    bool m_deflateReady = false;
    uLong m_crc = 0;
    // The compressed output passes through this buffer before it reaches the sink. It lies inside
    // the object, which makes the encoder too large to put on the stack lightly.
    char m_out[256 * 1024];
};

Finding writeDirectory(KdZipWriter *zip, const PackEntry &entry)
{
    QString problem;
    // An entry without data has the size 0, and the CRC-32 of no bytes is 0 as well.
    if (!zip->beginEntry(entry.name, MethodStored, attributesOf(entry), &problem)
        || !zip->endEntry(0, 0, &problem))
        return archiveProblem(entry, problem);
    return Finding();
}

Finding writeFile(KdZipWriter *zip, EntryEncoder *encoder, const PackEntry &entry)
{
    QFile in(entry.path);
    if (!in.open(QIODevice::ReadOnly))
        return sourceProblem(entry, QStringLiteral("cannot be read: %1").arg(in.errorString()));
    // The size is taken once and binds the rest: the encoder pledges it, the loop reads no further
    // if the file grows, and a file that shrinks is reported as shorter.
    const qint64 size = in.size();
    QString problem;
    if (!encoder->begin(size, &problem) || !zip->beginEntry(entry.name, encoder->zipMethod(), attributesOf(entry), &problem))
        return archiveProblem(entry, problem);
    // The sink shares `problem` with the encoder call, so the writer's reason survives the way
    // back through add().
    const auto sink = [&](const char *data, qint64 length) { return zip->addData(data, length, &problem); };
    qint64 done = 0;
    // The body must run once even for an empty file, whose compressed data still needs an end: the
    // chunk is empty, 0 == 0 sets `last`, and the stream is closed. A file of 2.5 MiB takes three
    // rounds, with `last` set in the third.
    do {
        const QByteArray chunk = in.read(qMin(CopyChunk, size - done));
        if (chunk.isEmpty() && done < size)
            return sourceProblem(entry, QStringLiteral("cannot be read: %1").arg(
                    in.error() != QFileDevice::NoError ? in.errorString() : QStringLiteral("it became shorter")));
        done += chunk.size();
        if (!encoder->add(chunk.constData(), chunk.size(), done == size, sink, &problem))
            return archiveProblem(entry, QStringLiteral("cannot be written: %1").arg(problem));
    } while (done < size);
    if (!zip->endEntry(encoder->crc(), quint32(size), &problem))
        return archiveProblem(entry, problem);
    return Finding();
}

bool writeArchive(const QString &zipPath, const QVector<PackEntry> &entries, KdPacker::Method method,
                  Finding *finding)
{
    KdZipWriter zip;
    QString problem;
    if (!zip.open(zipPath, &problem)) {
        *finding = {QString(), problem};
        return false;
    }
    // One encoder serves all files, so its codec state is set up once; it is on the heap because
    // of its 256 KiB buffer.
    const auto encoder = std::make_unique<EntryEncoder>(method);
    for (const PackEntry &entry : entries) {
        *finding = entry.directory ? writeDirectory(&zip, entry) : writeFile(&zip, encoder.get(), entry);
        if (!finding->problem.isEmpty())
            return false;
    }
    if (!zip.finish(&problem)) {
        *finding = {QString(), problem};
        return false;
    }
    return true;
}

bool isInside(const QString &path, const QString &dir)
{
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    // The archive may not exist yet, and canonicalFilePath() is empty for a missing file, so its
    // folder is resolved instead. Links are resolved on both sides, so a linked path to the same
    // place is recognised.
    const QString absolutePath = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + QLatin1Char('/');
    // The added "/" makes the comparison end at a whole name: "/data/app2/" does not count as
    // inside "/data/app", but "/data/app/" does.
    return !canonicalDir.isEmpty() && absolutePath.startsWith(canonicalDir + QLatin1Char('/'));
}

// "<file>: <problem>" and "<file>: <entry>: <problem>".
bool fail(QString *error, const QString &file, const QString &problem)
{
    return KdError::fail(error, file + QStringLiteral(": ") + problem);
}

bool fail(QString *error, const QString &file, const QString &entry, const QString &problem)
{
    return fail(error, file, entry + QStringLiteral(": ") + problem);
}

// `openProblem`: what opening the archive reported, empty when it opened.
bool checkArchive(const KdZipArchive &archive, const QString &openProblem, const QString &displayName,
                  QString *error, bool missingDirectoriesAllowed = false)
{
    if (!openProblem.isEmpty())
        return fail(error, displayName, openProblem);
    // Reported separately because an archive with no entries would pass the checks below without a
    // single one being applied.
    if (archive.entryCount() == 0)
        return fail(error, displayName, QStringLiteral("archive is empty"));
    QVector<KdZipEntry> entries;
    QString problem;
    if (!archive.readDirectory(&entries, &problem))
        return fail(error, displayName, problem);
    Finding finding;
    if (!checkEntries(archive, entries, &finding, missingDirectoriesAllowed))
        return fail(error, displayName, finding.entry, finding.problem);
    return true;
}

// Copies `entry` of `archive` into `out`: as it is stored, or, given an
// encoder, unpacked (and so checked) and compressed again by it.
bool copyEntry(const KdZipArchive &archive, const KdZipEntry &entry, KdZipWriter *out, EntryEncoder *encoder,
               QString *problem)
{
    // Here the compressed bytes go over unchanged together with their method, CRC and sizes.
    // Directories take this way even when repacking, as they have no data to compress.
    if (!encoder || entry.isDirectory()) {
        const char *data = archive.entryData(entry, problem);
        return data && out->beginEntry(entry.rawName, entry.method, entry.externalAttr, problem)
                && out->addData(data, entry.compressedSize, problem)
                && out->endEntry(entry.crc, entry.uncompressedSize, problem);
    }
    KdZipInflater inflater(0);
    if (!inflater.begin(archive, entry, problem) || !encoder->begin(entry.uncompressedSize, problem)
        || !out->beginEntry(entry.rawName, encoder->zipMethod(), entry.externalAttr, problem))
        return false;
    const auto sink = [&](const char *data, qint64 length) { return out->addData(data, length, problem); };
    while (!inflater.atEnd()) {
        const char *data = nullptr;
        qint64 size = 0;
        // next() runs before atEnd() is asked, so the piece that exhausts the entry is the one
        // passed on as the last, which ends the compressed stream.
        if (!inflater.next(&data, &size, problem) || !encoder->add(data, size, inflater.atEnd(), sink, problem))
            return false;
    }
    // The CRC is the one computed from the unpacked data during this copy, not the one the source
    // states.
    return out->endEntry(encoder->crc(), entry.uncompressedSize, problem);
}

// Writes `entries` of `archive` into `outPath`, each missing directory as a
// stored, empty entry of its own just before the first entry inside it;
// with a method, every file compressed again by it.
bool writeCopy(const KdZipArchive &archive, const QVector<KdZipEntry> &entries, const QString &outPath,
               const KdPacker::Method *method, QString *error)
{
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    KdZipWriter out;
    QString problem;
    if (!out.open(outPath, &problem))
        return fail(error, outPath, problem);
    // Stays null without a method, which tells copyEntry to take the data as it is stored.
    std::unique_ptr<EntryEncoder> encoder;
    if (method)
        encoder = std::make_unique<EntryEncoder>(*method);
    // Shared by the whole loop, so a missing directory is written once, before the first entry
    // below it, and later entries find it present.
    QSet<QByteArray> added;
    for (const KdZipEntry &entry : entries) {
        for (const QByteArray &directory : missingParents(entry.rawName, allNames, &added)) {
            PackEntry made;
            made.name = directory;
            made.directory = true;
            const Finding finding = writeDirectory(&out, made);
            if (!finding.problem.isEmpty())
                return fail(error, outPath, finding.entry, finding.problem);
        }
        if (!copyEntry(archive, entry, &out, encoder.get(), &problem))
            return fail(error, outPath, entryText(entry.rawName), problem);
    }
    if (!out.finish(&problem))
        return fail(error, outPath, problem);
    return true;
}

// Reads back what pack() wrote; errors name the final archive.
bool checkWritten(const QString &partPath, const QString &zipPath, QString *error)
{
    KdZipArchive archive;
    QString problem;
    // The outcome is judged by `problem` alone, which checkArchive tests first. The message names
    // zipPath, because the caller does not know the temporary file.
    archive.open(partPath, &problem);
    return checkArchive(archive, problem, zipPath, error);
}

// addDirectories() and repack(): the copy is written when a directory entry
// is missing or `method` asks for one, then read back against every rule.
bool copyArchive(const QString &zipPath, const QString &outPath, const KdPacker::Method *method, int *added,
                 QString *error)
{
    KdZipArchive archive;
    QString problem;
    archive.open(zipPath, &problem);
    // Only the lack of directory entries is tolerated here; any other broken rule ends the run
    // before outPath is created.
    if (!checkArchive(archive, problem, zipPath, error, true))
        return false;
    QVector<KdZipEntry> entries;
    if (!archive.readDirectory(&entries, &problem))
        return fail(error, zipPath, problem);
    QSet<QByteArray> allNames;
    for (const KdZipEntry &entry : entries)
        allNames.insert(entry.rawName);
    QSet<QByteArray> missing;
    // The returned lists are not needed: `missing` collects the directories across the entries, so
    // "a/b/c.txt" and "a/d.txt" without any directory entry count two, "a/" and "a/b/".
    for (const KdZipEntry &entry : entries)
        missingParents(entry.rawName, allNames, &missing);
    *added = missing.size();
    // Nothing has to change, so outPath is not written. The caller learns this from *added being 0
    // and goes on with zipPath.
    if (missing.isEmpty() && !method)
        return true;
    // The added directories count towards the limit too: 65000 entries with 600 missing
    // directories are refused.
    if (missing.size() + entries.size() >= Max16)
        return fail(error, zipPath, QStringLiteral("more than 65534 entries with its directories (ZIP64 is not allowed)"));
    if (!writeCopy(archive, entries, outPath, method, error)) {
        // A half-written copy is removed, so outPath must not be the same file as zipPath.
        QFile::remove(outPath);
        return false;
    }
    // The copy meets every rule, the directories' included.
    if (!checkWritten(outPath, zipPath, error)) {
        QFile::remove(outPath);
        return false;
    }
    return true;
}

} // namespace

namespace KdPacker {

QString nameProblem(const QByteArray &name)
{
    return KdZipNames::payloadProblem(name);
}

bool methodNamed(const QString &name, Method *method)
{
    // The names are compared with their case, and *method keeps its value when the name is
    // unknown.
    if (name == QLatin1String("deflate"))
        *method = Method::Deflate;
    else if (name == QLatin1String("zstd"))
        *method = Method::Zstd;
    else
        return false;
    return true;
}

bool pack(const QString &sourceDir, const QString &zipPath, QString *error)
{
    return pack(sourceDir, zipPath, Method::Deflate, error);
}

bool pack(const QString &sourceDir, const QString &zipPath, Method method, QString *error)
{
    const QFileInfo source(sourceDir);
    if (!source.isDir())
        return fail(error, sourceDir, source.exists() ? QStringLiteral("not a directory") : QStringLiteral("does not exist"));
    if (!QDir(sourceDir).isReadable())
        return fail(error, sourceDir, QStringLiteral("directory cannot be read"));
    // An archive left in the tree by an earlier run would otherwise be packed into the new one.
    if (isInside(zipPath, sourceDir))
        return fail(error, zipPath, QStringLiteral("lies inside the directory being packed"));

    QVector<PackEntry> entries;
    Finding finding;
    if (!collectTree(sourceDir, QByteArray(), &entries, &finding))
        return fail(error, sourceDir, finding.entry, finding.problem);
    if (entries.isEmpty())
        return fail(error, sourceDir, QStringLiteral("directory is empty"));
    if (entries.size() >= Max16)
        return fail(error, sourceDir, QStringLiteral("more than 65534 entries (ZIP64 is not allowed)"));
    // Byte order puts "a/" before "a/b" (a prefix sorts first), so every
    // directory precedes its contents.
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry &a, const PackEntry &b) { return a.name < b.name; });

    // Written under a temporary name, checked, then moved into place, so a
    // failed run never leaves a plausible-looking archive behind.
    const QString partPath = zipPath + QStringLiteral(".part");
    if (!writeArchive(partPath, entries, method, &finding)) {
        QFile::remove(partPath);
        // An unreadable source file is blamed on the directory being packed, a failed write on the
        // archive under its final name.
        const QString file = finding.inSource ? sourceDir : zipPath;
        return finding.entry.isEmpty() ? fail(error, file, finding.problem) : fail(error, file, finding.entry, finding.problem);
    }
    if (!checkWritten(partPath, zipPath, error)) {
        QFile::remove(partPath);
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the old archive has to go first. That
    // happens only after the new one has been written and checked.
    if (QFileInfo::exists(zipPath) && !QFile::remove(zipPath)) {
        QFile::remove(partPath);
        return fail(error, zipPath, QStringLiteral("cannot be replaced"));
    }
    if (!QFile::rename(partPath, zipPath)) {
        QFile::remove(partPath);
        return fail(error, zipPath, QStringLiteral("cannot be written"));
    }
    return true;
}

bool check(const QString &zipPath, QString *error)
{
    return checkWritten(zipPath, zipPath, error);
}

bool addDirectories(const QString &zipPath, const QString &outPath, int *added, QString *error)
{
    // Without a method the files keep their compressed bytes, and outPath is written only if a
    // directory entry is missing.
    return copyArchive(zipPath, outPath, nullptr, added, error);
}

bool repack(const QString &zipPath, const QString &outPath, Method method, QString *error)
{
    // The count is not passed on. Since a method is given, copyArchive does not return early, and
    // after a success outPath exists.
    int added = 0;
    return copyArchive(zipPath, outPath, &method, &added, error);
}

bool check(QIODevice *device, const QString &displayName, QString *error)
{
    // The check rewinds the device and compares its size, neither of which works on a sequential
    // device such as a pipe.
    if (!device->isOpen() || !device->isReadable() || device->isSequential())
        return fail(error, displayName, QStringLiteral("not an open, seekable file"));
    if (!device->seek(0))
        return fail(error, displayName, QStringLiteral("cannot be read"));
    const QByteArray bytes = device->readAll();
    // readAll() has no way to report an error, so a failed read is recognised by its length.
    if (bytes.size() != device->size())
        return fail(error, displayName, QStringLiteral("cannot be read"));
    KdZipArchive archive;
    QString problem;
    // The archive gets only a pointer to the data, so `bytes` has to stay alive and unchanged
    // until checkArchive is done.
    archive.openData(bytes.constData(), bytes.size(), &problem);
    return checkArchive(archive, problem, displayName, error);
}

} // namespace KdPacker
