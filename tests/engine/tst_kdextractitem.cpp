/*
 * Runs KdExtractItem on archives made on the spot and checks what reaches the disk, what its
 * signals report and in which order. The usual path is to describe entries, write the zip, perhaps
 * damage bytes in it, hand it to extract() and compare the returned Outcome and the output tree
 * with the entries. chunkReports() models the progress a run should report. Tests that need a
 * file-size cap, a tiny file system or a user without rights start a helper process instead and
 * read its HelperRun. One large archive is written by hand, block by block, so that it need not be
 * held in memory.
 */
#include "kdtestarchives.h"
#include "kdtestenginehelper.h"
#include "kdtestfiles.h"
#include "kdtestlog.h"
#include "kdtestprivileges.h"
#include "kdextractitem.h"
#include "kdpath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <zlib.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace KdTest;

namespace {

using Progress = QPair<qulonglong, qulonglong>;

struct Outcome
{
    // A count rather than a flag: comparing it with 1 catches a run that never ended, which leaves
    // 0, as well as one that reports its end twice.
    int finishedCount = 0;
    bool ok = false;
    QString message;
    // The class sent with a failure, ahead of the message.
    KdFailure::Reason reason = KdFailure::Reason::None;
    // Cleared when sigFailed arrives after sigFinished. It also stays true when sigFailed does not
    // come at all, so the tests that read it compare `reason` as well.
    bool reasonBeforeMessage = true;
    QList<Progress> progress;
    // Stays true for a run without any report, so it says something only together with a check of
    // `progress`.
    bool progressInReceiverThread = true;
};

// Runs the worker in this thread, so its signals arrive directly, or on the
// pool with its signals reaching this thread; collects what it reports.
Outcome extract(const QString &zipFile, const QString &outPath, bool onPool = false)
{
    // On the heap because on the pool the worker is deleted by the pool. For a direct run
    // automatic deletion is switched off and this function deletes it.
    auto *item = new KdExtractItem;
    item->setAutoDelete(onPool);
    Outcome outcome;
    // The context object of the connections. It lives in this thread, so signals from a pool
    // thread are queued and the lambdas write `outcome` without a lock. Declared after `outcome`,
    // it is destroyed first, which cuts the connections before the captured references go away,
    // even when the wait below has timed out.
    QObject receiver;
    QObject::connect(item, &KdExtractItem::sigPercent, &receiver, [&](qulonglong done, qulonglong total) {
        outcome.progressInReceiverThread = outcome.progressInReceiverThread
                && QThread::currentThread() == receiver.thread();
        outcome.progress.append(Progress(done, total));
    });
    QObject::connect(item, &KdExtractItem::sigFailed, &receiver, [&](KdFailure::Reason reason) {
        outcome.reason = reason;
        outcome.reasonBeforeMessage = outcome.finishedCount == 0;
    });
    QObject::connect(item, &KdExtractItem::sigFinished, &receiver, [&](bool ok, const QString &message) {
        ++outcome.finishedCount;
        outcome.ok = ok;
        outcome.message = message;
    });
    item->setZipFile(zipFile);
    if (onPool) {
        bool destroyed = false;
        // The worker's signals are emitted before it is destroyed, and events for one receiver are
        // delivered in the order they were posted. Once this flag is set, the reports sent before
        // it have therefore been delivered too.
        QObject::connect(item, &QObject::destroyed, &receiver, [&destroyed] { destroyed = true; });
        item->start(QString(), outPath);
        // The pool deletes the worker once it is done; a hung run shows as
        // no outcome.
        const QDeadlineTimer deadline(120000);
        // qWait() runs the event loop, which is what delivers the queued signals. With a plain
        // sleep `destroyed` would stay false until the deadline.
        while (!destroyed && !deadline.hasExpired())
            QTest::qWait(10);
    } else {
        item->setOutPath(outPath);
        // Does the whole extraction before it returns, with the signals delivered during the call,
        // so the worker can be deleted right after it.
        item->run();
        delete item;
    }
    return outcome;
}

// Running counts for files of these sizes, one per 4096 bytes of each.
QList<qulonglong> chunkReports(const QList<int> &sizes, qulonglong start = 0)
{
    QList<qulonglong> reports;
    // `start` lets a caller continue from the count that earlier files have reached.
    qulonglong done = start;
    for (const int size : sizes) {
        // The count starts afresh for each file, so a short last chunk is not filled up from the
        // next file. For sizes 4097, 0 and 1 the reports are 4096, 4097 and 4098: the first file
        // gives two, the empty one does not enter the loop, the last gives one.
        for (int at = 0; at < size; at += 4096) {
            done += qulonglong(qMin(4096, size - at));
            reports.append(done);
        }
    }
    return reports;
}

// Drops the totals, so that the result can be compared directly with a list from chunkReports().
QList<qulonglong> doneCounts(const QList<Progress> &progress)
{
    QList<qulonglong> counts;
    for (const Progress &report : progress)
        counts.append(report.first);
    return counts;
}

// Every file and directory below root, relative, sorted.
QStringList treeOf(const QString &root)
{
    QStringList entries;
    // Hidden is needed for names such as app/.hidden, and System for links whose target is gone.
    // Links to directories are listed but not entered, since FollowSymlinks is not given. A root
    // that does not exist yields an empty list, which reads the same as an empty directory.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, and the tests compare with literal lists. The sort is by
    // character code, so capitals come first: "Windows" stands before "uninstall.exe".
    entries.sort();
    return entries;
}

// A raw deflate stream of two blocks whose second block has an invalid type:
// inflating yields `first`, then fails.
QByteArray deflateWithBrokenSecondBlock(const QByteArray &first, const QByteArray &second)
{
    z_stream stream{};
    // Negative window bits select a raw stream without zlib's header and checksum, which is the
    // form a zip entry holds.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound() covers a stream written in one pass with Z_FINISH. The flush in the middle
    // adds a few bytes of its own, and the extra 64 leave room for them.
    QByteArray out(int(deflateBound(&stream, uLong(first.size() + second.size()))) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const auto feed = [&stream](const QByteArray &data, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        return deflate(&stream, flush);
    };
    feed(first, Z_FULL_FLUSH); // ends byte-aligned: the next block starts here
    // total_out counts the bytes produced so far, so after the flush it is the index of the byte
    // in which the second block's header begins.
    const int boundary = int(stream.total_out);
    feed(second, Z_FINISH);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    // A block header sits in the lowest three bits: bit 0 marks the last block, bits 1 and 2 give
    // the type. The mask clears all three and 0x06 sets the type to 3, which deflate reserves, so
    // inflating stops with an error here. A byte 0xED becomes 0xE8 and then 0xEE; the five upper
    // bits keep their value.
    out[boundary] = char((quint8(out.at(boundary)) & ~0x07u) | 0x06u); // BFINAL 0, BTYPE 11
    return out;
}

// The content of a huge test file, one MiB block at a time: a few blocks
// of text repeated, each stamped with its number, so every byte can be
// checked without holding the file.
class HugeContent
{
public:
    static constexpr int BlockSize = 1024 * 1024;

    HugeContent()
    {
        // Five different blocks from fixed seeds, so that two HugeContent objects produce the same
        // bytes and the written file can be checked against the generator.
        for (quint32 i = 0; i < 5; ++i)
            m_blocks.append(sampleData(BlockSize, 1000 + i));
    }

    QByteArray block(int index) const
    {
        QByteArray data = m_blocks.at(index % m_blocks.size());
        // Overwrites the first eight bytes with the block's number. Block 7 is a copy of stored
        // block 2 that starts with 07 00 00 00 00 00 00 00, so it differs from block 2 and a
        // repeated or swapped block is noticed. data() detaches the copy, which leaves the stored
        // block as it was.
        qToLittleEndian(quint64(index), data.data());
        return data;
    }

private:
    QList<QByteArray> m_blocks;
};

void appendLe(QByteArray &out, quint64 value, int bytes)
{
    // Lowest byte first: 0x04034b50 in 4 bytes becomes 50 4B 03 04, the "PK" signature. Bits above
    // the requested width are dropped without notice, so the caller has to make sure the value
    // fits. `bytes` must not exceed 8, the width of the shifted value.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Writes an archive of one directory "big/", the file "big/huge.bin" of
// `blocks` MiB deflated as it is generated, and "big/after.txt". A
// non-zero `crcChange` spoils the huge entry's recorded CRC.
bool writeHugeZip(const QString &path, const HugeContent &content, int blocks, quint32 crcChange)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Sizes and offsets are 32 bits wide, as in the plain zip format without its 64-bit extension.
    // The archive and the huge file therefore have to stay below 4 GiB, which means fewer than
    // 4096 blocks.
    struct Record { QByteArray name; quint32 crc; quint32 packed; quint32 size; quint32 offset; quint16 method; quint32 attr; };
    QList<Record> records;
    // Flags to name length: the part local and central headers share.
    const auto appendCommon = [](QByteArray &out, const Record &r) {
        // Flags are zero, so no data descriptor follows an entry's data and the CRC and sizes have
        // to stand in the header itself. That is why the huge entry's header is written a second
        // time. The four zero bytes after the method are time and date.
        appendLe(out, 0, 2);
        appendLe(out, r.method, 2);
        appendLe(out, 0, 4);
        appendLe(out, r.crc, 4);
        appendLe(out, r.packed, 4);
        appendLe(out, r.size, 4);
        appendLe(out, quint64(r.name.size()), 2);
    };
    const auto writeLocal = [&file, &appendCommon](const Record &r) {
        QByteArray header;
        appendLe(header, 0x04034b50u, 4);
        appendLe(header, 20, 2);
        appendCommon(header, r);
        // The extra field has length 0, so an entry's data starts directly behind its name.
        appendLe(header, 0, 2);
        return file.write(header + r.name) == header.size() + r.name.size();
    };

    // The upper 16 bits of the attributes are a Unix mode: 0x41FF is a directory with 0777, and
    // 0x81B6 further down a regular file with 0666. The low byte 0x10 is the DOS directory bit.
    Record directory{"big/", 0, 0, 0, 0, 0, 0x41FF0010u};
    records.append(directory);
    if (!writeLocal(directory))
        return false;

    // The huge entry: header first with sizes unknown, patched once known.
    Record huge{"big/huge.bin", 0, 0, quint32(qint64(blocks) * HugeContent::BlockSize), quint32(file.pos()), 8,
                0x81B60000u};
    // The header's length depends on the name alone: 30 fixed bytes and 12 for "big/huge.bin". The
    // final version therefore covers exactly these 42 bytes and does not touch the data behind
    // them. CRC and packed size are still 0 here, while the unpacked size is known from the start.
    if (!writeLocal(huge))
        return false;
    const qint64 dataStart = file.pos();
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray out(1 << 20, '\0');
    uLong crc = crc32(0, Z_NULL, 0);
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b) {
        const QByteArray data = content.block(b);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        // Z_FINISH goes with the last block alone, since it closes the stream. `blocks` must be at
        // least 1, or the stream would never be closed.
        const int flush = b + 1 == blocks ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer means that deflate may hold more, so the call is
        // repeated with an empty buffer. Once room is left over, the block's input is used up and,
        // for the last block, the end of the stream is written.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            const qint64 produced = out.size() - qint64(stream.avail_out);
            // After a short write `ok` stays false and later writes are skipped; the outer loop
            // then ends after the current block.
            ok = ok && file.write(out.constData(), produced) == produced;
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The addition wraps at 32 bits, so a non-zero change always gives a CRC that differs from the
    // real one.
    huge.crc = quint32(crc) + crcChange;
    huge.packed = quint32(file.pos() - dataStart);
    const qint64 end = file.pos();
    // Goes back to the entry's header, writes it again with the final values and returns to the
    // end. Without the last seek the next entry would overwrite the start of the compressed data.
    if (!ok || !file.seek(huge.offset) || !writeLocal(huge) || !file.seek(end))
        return false;
    records.append(huge);

    const QByteArray afterData("after");
    Record after{"big/after.txt", quint32(crc32(0, reinterpret_cast<const Bytef *>(afterData.constData()), 5)), 5, 5,
                 quint32(file.pos()), 0, 0x81B60000u};
    if (!writeLocal(after) || file.write(afterData) != afterData.size())
        return false;
    records.append(after);

    QByteArray central;
    for (const Record &r : qAsConst(records)) {
        appendLe(central, 0x02014b50u, 4);
        appendLe(central, 20, 2);
        appendLe(central, 20, 2);
        appendCommon(central, r);
        // Six zero bytes: the lengths of the extra field and the comment, and the disk number. The
        // two after them are the internal attributes.
        appendLe(central, 0, 6);
        appendLe(central, 0, 2);
        appendLe(central, r.attr, 4);
        appendLe(central, r.offset, 4);
        central.append(r.name);
    }
    QByteArray endRecord;
    appendLe(endRecord, 0x06054b50u, 4);
    appendLe(endRecord, 0, 4);
    appendLe(endRecord, quint64(records.size()), 2);
    appendLe(endRecord, quint64(records.size()), 2);
    appendLe(endRecord, quint64(central.size()), 4);
    // The directory has not been written yet, so the current position is where it will start. It
    // has to be read before the write below.
    appendLe(endRecord, quint64(file.pos()), 4);
    appendLe(endRecord, 0, 2);
    return file.write(central + endRecord) == central.size() + endRecord.size();
}

#ifdef Q_OS_UNIX
mode_t currentUmask()
{
    // The mask can be read only by setting it, so it is set to 0 and put back at once. In between,
    // files created by other threads would get unmasked modes; the caller asks after the
    // extraction has returned.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
#endif

// The output directory as the worker completes it, with the engine's separator.
QString outPrefix(const QString &out)
{
    return KdPath::withTrailingSeparator(out, KdPath::nativeSeparator());
}

} // namespace

class TestKdExtractItem : public QObject
{
    Q_OBJECT

private slots:
    void unpacksDirectoriesBeforeFiles();
    void progressPerChunk_data();
    void progressPerChunk();
    void failingEntryStopsTheRun_data();
    void failingEntryStopsTheRun();
    void hugeEntry_data();
    void hugeEntry();
    void firstTopLevelFileIntoMissingDirectory();
    void directoryEntryCreatesTheOutputDirectory();
    void overwritesAnExistingInstallation();
    void missingArchiveLogsTwice();
    void emptyPaths_data();
    void emptyPaths();
    void totalIsTheSumOfEntrySizes();
    void corruptEntry_data();
    void corruptEntry();
    void unsafeEntryName_data();
    void unsafeEntryName();
#ifdef Q_OS_UNIX
    // Symbolic links (Wine makes none), a per-process file-size cap and a
    // private tiny file system: Linux only.
    void linkOnTheWay_data();
    void linkOnTheWay();
    void failedWriteEndsTheRun_data();
    void failedWriteEndsTheRun();
    void diskFullEndsTheRun();
#endif
    void unwritableTarget_data();
    void unwritableTarget();
    void poolRunDeliversSignalsQueuedInOrder();
    void poolRunWritesEveryEntryInOrder_data();
    void poolRunWritesEveryEntryInOrder();
    void failureLeavesLaterExistingFilesAlone_data();
    void failureLeavesLaterExistingFilesAlone();

private:
    // One directory for all tests, removed with the object. Archives and output directories are
    // kept apart by name alone, in several tests built from the row's tag, so a new test needs
    // names of its own or a temporary directory of its own.
    QTemporaryDir m_dir;
};

void TestKdExtractItem::unpacksDirectoriesBeforeFiles()
{
    const QString zip = m_dir.filePath(QStringLiteral("basic.zip"));
    const QByteArray tool = sampleData(10000, 1);
    const QByteArray readme = sampleData(5000, 2);
    // The attributes cover four cases by their upper 16 bits: 0x81FF is a file with mode 0777,
    // 0x81B6 one with 0666, 0x8124 one with 0444, and 0 carries no mode at all. The hidden file
    // also shows whether dot names are unpacked.
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::dir(QStringLiteral("app/bin/")),
                           ZipEntry::file(QStringLiteral("app/bin/tool"), tool, 0x81FF0000u),
                           ZipEntry::file(QStringLiteral("app/readme.txt"), readme, 0x81B60000u),
                           ZipEntry::file(QStringLiteral("app/.hidden"), "h", 0x0u),
                           ZipEntry::file(QStringLiteral("app/readonly.txt"), "r", 0x81240000u),
                           ZipEntry::file(QStringLiteral("uninstall.exe"), "u")}));
    const QString out = m_dir.filePath(QStringLiteral("basic-out"));

    LogCapture log;
    const Outcome outcome = extract(zip, out);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(outcome.message, QString());
    QCOMPARE(log.lines().first(), QStringLiteral("run  %1 %2").arg(quoted(zip), quoted(outPrefix(out))));

    const QStringList files{"app/.hidden", "app/bin/tool", "app/readme.txt", "app/readonly.txt", "uninstall.exe"};
    QCOMPARE(treeOf(out), QStringList({"app", "app/.hidden", "app/bin", "app/bin/tool",
                                       "app/readme.txt", "app/readonly.txt", "uninstall.exe"}));
    QCOMPARE(readBytes(out + QStringLiteral("/app/bin/tool")), tool);
    QCOMPARE(readBytes(out + QStringLiteral("/app/readme.txt")), readme);

    // The owner may always rewrite what was unpacked: the next update does.
    for (const QString &file : files)
        QVERIFY2(QFileInfo(out + QLatin1Char('/') + file).isWritable(), qPrintable(file));
    QVERIFY(QFileInfo(out + QStringLiteral("/app/bin")).isWritable());
#ifdef Q_OS_UNIX
    // Modes come from the entries, through the umask, never world-writable.
    const mode_t mask = currentUmask();
    // A failed stat gives 07777, which equals none of the modes expected below, so a missing file
    // fails the comparison.
    const auto modeOf = [](const QString &path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    // With the common umask 022, 0777 becomes 0755 here and 0666 becomes 0644 on the next line.
    // With umask 0 the results are 0775 and 0664, because the write bit for others is taken away
    // regardless of the mask.
    QCOMPARE(modeOf(out + QStringLiteral("/app/bin/tool")), mode_t(0777 & ~mask & ~S_IWOTH));
    QCOMPARE(modeOf(out + QStringLiteral("/app/readme.txt")), mode_t(0666 & ~mask & ~S_IWOTH));
    // An entry without a mode gets 0644 as its starting point. The 0444 entry checked next gains
    // the owner's write bit and so arrives at 0644 too, before the umask is applied.
    QCOMPARE(modeOf(out + QStringLiteral("/app/.hidden")), mode_t(0644 & ~mask));
    QCOMPARE(modeOf(out + QStringLiteral("/app/readonly.txt")), mode_t(0644 & ~mask));
#endif
}

void TestKdExtractItem::progressPerChunk_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("onPool");
    // Sizes around the chunk and around the pieces large entries are
    // written in, stored, deflated and zstd, with directories in between.
    const int piece = 256 * 1024;
    // The sizes sit one below, on and one above each limit. 3 * piece + 4100 is 790532 bytes,
    // which makes 193 full chunks and a last report of 4 bytes, so it crosses several pieces and
    // still ends with a short chunk.
    const QList<int> mixed{0, 1, 4095, 4096, 4097, piece - 1, piece, piece + 1, 3 * piece + 4100, 12288, 7};
    for (const bool onPool : {false, true}) {
        const QString where = QLatin1String(onPool ? ", on the pool" : ", run directly");
        QTest::newRow(qPrintable(QStringLiteral("one byte") + where)) << QList<int>{1} << onPool;
        QTest::newRow(qPrintable(QStringLiteral("zero-length file") + where)) << QList<int>{0} << onPool;
        QTest::newRow(qPrintable(QStringLiteral("exactly one chunk") + where)) << QList<int>{4096} << onPool;
        QTest::newRow(qPrintable(QStringLiteral("one chunk and a byte") + where)) << QList<int>{4097} << onPool;
        QTest::newRow(qPrintable(QStringLiteral("several files with an empty one") + where))
                << QList<int>{8192, 0, 1, 12289, 300} << onPool;
        QTest::newRow(qPrintable(QStringLiteral("around chunks and pieces") + where)) << mixed << onPool;
    }
}

void TestKdExtractItem::progressPerChunk()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, onPool);
    QList<ZipEntry> entries;
    qulonglong total = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // A directory precedes every fourth file, and i - i % 4 names the one a file belongs to:
        // file 6 lies in d4/ and is called d4/f6.
        if (i % 4 == 0)
            entries.append(ZipEntry::dir(QStringLiteral("d%1/").arg(i)));
        ZipEntry file = ZipEntry::file(QStringLiteral("d%1/f%2").arg(i - i % 4).arg(i),
                                       sampleData(sizes.at(i), quint32(i + 7)));
        // The packing method rotates with a period of three: index 1 is stored, 2 is zstd, 0 and 3
        // are deflated. As directories come every four files, the methods do not line up with
        // them.
        file.stored = i % 3 == 1;
        file.zstd = i % 3 == 2;
        entries.append(file);
        total += qulonglong(sizes.at(i));
    }
    // One report per 4096-byte chunk of each file, the running count
    // before it included, every one against the total.
    const QList<qulonglong> expected = chunkReports(sizes);

    // The row's tag, with blanks turned into hyphens, becomes part of the file names, so the rows
    // do not unpack over each other's output.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString zip = m_dir.filePath(QStringLiteral("chunks-%1.zip").arg(tag));
    QVERIFY(writeZip(zip, entries));
    const QString out = m_dir.filePath(QStringLiteral("chunks-%1").arg(tag));
    const Outcome outcome = extract(zip, out, onPool);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QVERIFY(outcome.progressInReceiverThread);
    QCOMPARE(doneCounts(outcome.progress), expected);
    for (const Progress &report : outcome.progress)
        QCOMPARE(report.second, total);
    // A row with nothing but an empty file has no reports, and last() must not be called on an
    // empty list.
    if (!expected.isEmpty())
        QCOMPARE(outcome.progress.last().first, total);
    for (const ZipEntry &entry : qAsConst(entries)) {
        if (!entry.directory)
            QVERIFY2(readBytes(out + QLatin1Char('/') + entry.name) == entry.data, qPrintable(entry.name));
    }
}

void TestKdExtractItem::failingEntryStopsTheRun_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("onPool");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reported"); // "none": nothing of the victim was reported or written;
                                           // "nothing": the run wrote nothing at all
    for (const bool onPool : {false, true}) {
        const QString where = QLatin1String(onPool ? ", on the pool" : ", run directly");
        // Found when the victim is inflated, before its file is opened.
        QTest::newRow(qPrintable(QStringLiteral("CRC mismatch") + where))
                << "crc" << onPool << "read file fail" << "none";
        QTest::newRow(qPrintable(QStringLiteral("data cut short") + where))
                << "cut" << onPool << "read file fail" << "none";
        QTest::newRow(qPrintable(QStringLiteral("zstd CRC mismatch") + where))
                << "crc-zstd" << onPool << "read file fail" << "none";
        QTest::newRow(qPrintable(QStringLiteral("zstd data cut short") + where))
                << "cut-zstd" << onPool << "read file fail" << "none";
        QTest::newRow(qPrintable(QStringLiteral("file cannot be created") + where))
                << "blocked" << onPool << "create file fail" << "none";
        // Found in the directory: nothing is written, not even what lies
        // before the victim.
        QTest::newRow(qPrintable(QStringLiteral("unsafe name") + where))
                << "unsafe" << onPool << "unsafe entry name" << "nothing";
        QTest::newRow(qPrintable(QStringLiteral("local header damaged") + where))
                << "local" << onPool << "read file fail" << "nothing";
        QTest::newRow(qPrintable(QStringLiteral("data beyond the directory") + where))
                << "beyond" << onPool << "read file fail" << "nothing";
        QTest::newRow(qPrintable(QStringLiteral("last directory record damaged") + where))
                << "record" << onPool << "zip file open fail" << "nothing";
    }
}

void TestKdExtractItem::failingEntryStopsTheRun()
{
    QFETCH(QString, damage);
    QFETCH(bool, onPool);
    QFETCH(QString, message);
    QFETCH(QString, reported);
    // Thirty files before the victim, thirty larger ones after it: by the
    // time the writer reaches the victim much of what follows could be
    // inflated already.
    QList<ZipEntry> entries{ZipEntry::dir(QStringLiteral("app/"))};
    QList<int> beforeSizes;
    for (int i = 0; i < 30; ++i) {
        // Gives uneven sizes below 90000, the same in each run: file 0 is empty, file 11 has 87109
        // bytes and file 12 has 95028 - 90000 = 5028.
        beforeSizes.append((i * 7919) % 90000);
        entries.append(ZipEntry::file(QStringLiteral("app/before%1").arg(i), sampleData(beforeSizes.last(), quint32(i + 1))));
    }
    // From inside the output directory, app/../../victim leads to a file next to that directory,
    // in m_dir. The check for "victim" after the run looks exactly there.
    const QString victimName = damage == QLatin1String("unsafe") ? QStringLiteral("app/../../victim")
                                                                 : QStringLiteral("app/victim");
    const QByteArray victimData = sampleData(100000, 99);
    entries.append(ZipEntry::file(victimName, victimData));
    // Removing the five characters of "-zstd" turns "crc-zstd" into "crc", so the damage steps
    // below serve both packing methods and differ in the entry's flag alone.
    if (damage.endsWith(QLatin1String("-zstd"))) {
        entries.last().zstd = true;
        damage.chop(5);
    }
    for (int i = 0; i < 30; ++i)
        entries.append(ZipEntry::file(QStringLiteral("app/after%1").arg(i), sampleData(300000, quint32(i + 200))));
    entries.append(ZipEntry::dir(QStringLiteral("app/later/")));

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString zip = m_dir.filePath(tag + QStringLiteral(".zip"));
    QVERIFY(writeZip(zip, entries));
    QByteArray bytes;
    QVERIFY(readFile(zip, &bytes));
    const int record = ZipRecords::centralRecord(bytes, victimName);
    // Local headers and data come before the central directory, so an offset that was really found
    // is greater than 0.
    QVERIFY(record > 0);
    // Inverting all bits guarantees a CRC that differs from the recorded one, whatever its value
    // was.
    if (damage == QLatin1String("crc"))
        ZipRecords::write32(bytes, record + ZipRecords::Crc, ~ZipRecords::read32(bytes, record + ZipRecords::Crc));
    // Halving the packed size in the central record makes the entry end in the middle of its
    // compressed data, while the bytes themselves remain intact.
    if (damage == QLatin1String("cut"))
        ZipRecords::write32(bytes, record + ZipRecords::CompressedSize,
                            ZipRecords::read32(bytes, record + ZipRecords::CompressedSize) / 2);
    // Replaces the first byte of the local header's signature. The central directory stays valid,
    // so the damage shows only when the two are compared.
    if (damage == QLatin1String("local"))
        bytes[ZipRecords::localHeader(bytes, victimName)] = 'X';
    // The size of the whole archive is taken as the packed size. As the entry's data starts well
    // after offset 0, it would have to end behind the end of the file.
    if (damage == QLatin1String("beyond"))
        ZipRecords::write32(bytes, record + ZipRecords::CompressedSize, quint32(bytes.size()));
    // Spoils the signature of the last entry's central record, so a reader that stopped at the
    // victim would not notice it.
    if (damage == QLatin1String("record"))
        bytes[ZipRecords::centralRecord(bytes, QStringLiteral("app/later/"))] = 'X';
    QVERIFY(writeBytes(zip, bytes));

    const QString out = m_dir.filePath(QStringLiteral("out-") + tag);
    // A directory at the victim's path prevents a file of that name from being opened for writing.
    if (damage == QLatin1String("blocked"))
        QVERIFY(QDir().mkpath(out + QStringLiteral("/app/victim")));

    const Outcome outcome = extract(zip, out, onPool);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, message);
    QVERIFY(outcome.progressInReceiverThread);
    // Placed before the early return, so that it holds for the rows in which nothing at all is
    // written, too.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("victim"))));

    if (reported == QLatin1String("nothing")) {
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(outcome.progress.isEmpty());
        return;
    }
    for (int i = 0; i < 30; ++i) {
        const QString before = out + QStringLiteral("/app/before%1").arg(i);
        // The index is shifted by one because entry 0 is the directory app/.
        QVERIFY2(readBytes(before) == entries.at(i + 1).data, qPrintable(before));
    }
    for (int i = 0; i < 30; ++i)
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/after%1").arg(i)));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/later")));

    const QList<qulonglong> progress = doneCounts(outcome.progress);
    const QList<qulonglong> beforeReports = chunkReports(beforeSizes);
    QCOMPARE(progress.mid(0, beforeReports.size()), beforeReports);
    // Equal in length as well: the victim adds no report, although its content may have been
    // inflated in full before the CRC was found to be wrong.
    QCOMPARE(progress, beforeReports);
    // In the "blocked" rows the test itself has put a directory at this path.
    if (damage != QLatin1String("blocked"))
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/victim")));
}

void TestKdExtractItem::hugeEntry_data()
{
    QTest::addColumn<int>("blocks"); // MiB
    QTest::addColumn<bool>("damaged");
    // Larger than any entry the worker inflates in memory: streamed through
    // in pieces, progress one report per 4096 bytes all the same.
    QTest::newRow("300 MB file") << 300 << false;
    // Streamed entries are checked at their end: the file was written, the
    // run still fails and nothing after it comes.
    QTest::newRow("40 MB file with a wrong CRC") << 40 << true;
}

void TestKdExtractItem::hugeEntry()
{
    QFETCH(int, blocks);
    QFETCH(bool, damaged);
    // A directory of its own, so the hundreds of megabytes are removed at the end of the row
    // rather than with the test object.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const HugeContent content;
    const QString zip = dir.filePath(QStringLiteral("huge.zip"));
    QVERIFY(writeHugeZip(zip, content, blocks, damaged ? 1 : 0));
    const QString out = dir.filePath(QStringLiteral("out"));

    const Outcome outcome = extract(zip, out, true);
    QCOMPARE(outcome.finishedCount, 1);
    const qulonglong size = qulonglong(blocks) * HugeContent::BlockSize;
    // Nothing is asserted here about huge.bin itself: the wrong CRC is noticed only at the end of
    // the stream, when its bytes are already on disk. What counts is that after.txt does not
    // follow.
    if (damaged) {
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, QStringLiteral("read file fail"));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/big/after.txt")));
        return;
    }
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QVERIFY(outcome.progressInReceiverThread);
    // The size is a multiple of 4096, so 300 MiB give 76800 reports, and after.txt brings them to
    // 76801.
    const qulonglong reports = size / 4096 + 1; // and the five bytes of after.txt
    QCOMPARE(qulonglong(outcome.progress.size()), reports);
    bool steady = true;
    // Report i has to be (i + 1) * 4096, except for the last one: 76801 * 4096 lies above the
    // total, so the minimum yields size + 5. The result is gathered in one flag so that the loop
    // does not run a test macro tens of thousands of times.
    for (int i = 0; i < outcome.progress.size(); ++i)
        steady = steady && outcome.progress.at(i).first == qMin(qulonglong(i + 1) * 4096, size + 5);
    QVERIFY(steady);

    QFile huge(out + QStringLiteral("/big/huge.bin"));
    QVERIFY(huge.open(QIODevice::ReadOnly));
    QCOMPARE(qulonglong(huge.size()), size);
    // Reads and compares one block at a time, so memory use stays small; on a mismatch the message
    // is the number of the block.
    for (int b = 0; b < blocks; ++b)
        QVERIFY2(huge.read(HugeContent::BlockSize) == content.block(b), qPrintable(QString::number(b)));
    QCOMPARE(readBytes(out + QStringLiteral("/big/after.txt")), QByteArray("after"));
}

void TestKdExtractItem::firstTopLevelFileIntoMissingDirectory()
{
    // The archive starts with a file at the top level, and no directory entry before it has made
    // the output directory. Opening the file therefore fails, and the directory entry that follows
    // is not reached, which is why the output directory still does not exist afterwards.
    const QString zip = m_dir.filePath(QStringLiteral("toplevel.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::file(QStringLiteral("uninstall.exe"), "u"),
                           ZipEntry::dir(QStringLiteral("Windows/")),
                           ZipEntry::file(QStringLiteral("Windows/a.exe"), "a")}));
    const QString out = m_dir.filePath(QStringLiteral("toplevel-missing"));

    LogCapture log;
    const Outcome outcome = extract(zip, out);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("create file fail"));
    QCOMPARE(log.countContaining(quoted(outPrefix(out) + QStringLiteral("uninstall.exe")) + QStringLiteral("   open fail ")), 1);
    QVERIFY(!QFileInfo::exists(out));
}

void TestKdExtractItem::directoryEntryCreatesTheOutputDirectory()
{
    const QString zip = m_dir.filePath(QStringLiteral("dirfirst.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("Windows/")),
                           ZipEntry::file(QStringLiteral("uninstall.exe"), "u")}));
    // None of the three levels exists. The entry Windows/ has to create them on the way to its own
    // directory, so that the top-level file after it finds a place.
    const QString out = m_dir.filePath(QStringLiteral("dirfirst/a/b"));
    const Outcome outcome = extract(zip, out);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(treeOf(out), QStringList({"Windows", "uninstall.exe"}));
}

void TestKdExtractItem::overwritesAnExistingInstallation()
{
    const QString out = m_dir.filePath(QStringLiteral("existing"));
    QVERIFY(QDir().mkpath(out + QStringLiteral("/app/keep")));
    // The old file is much longer than the new one, 20000 bytes against 300. If it were
    // overwritten without being cut, its tail would remain and the comparison would fail.
    QVERIFY(writeBytes(out + QStringLiteral("/app/readme.txt"), sampleData(20000, 9)));
    // A file the archive does not know, in a directory it lists: unpacking that directory entry
    // must leave its contents alone.
    QVERIFY(writeBytes(out + QStringLiteral("/app/keep/user.cfg"), "user"));

    const QString zip = m_dir.filePath(QStringLiteral("existing.zip"));
    const QByteArray readme = sampleData(300, 3);
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::dir(QStringLiteral("app/keep/")),
                           ZipEntry::file(QStringLiteral("app/readme.txt"), readme)}));
    const Outcome outcome = extract(zip, out);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(readBytes(out + QStringLiteral("/app/readme.txt")), readme);
    QCOMPARE(readBytes(out + QStringLiteral("/app/keep/user.cfg")), QByteArray("user"));
}

void TestKdExtractItem::missingArchiveLogsTwice()
{
    LogCapture log;
    const Outcome outcome = extract(m_dir.filePath(QStringLiteral("no-such.zip")),
                                    m_dir.filePath(QStringLiteral("never")));
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("zip file open fail"));
    // A run logs the line twice, whereas computeTotalUnzipSize() on a missing archive logs it
    // once, as totalIsTheSumOfEntrySizes() checks.
    QCOMPARE(log.count(QStringLiteral("archive open fail")), 2);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("never"))));
}

void TestKdExtractItem::emptyPaths_data()
{
    QTest::addColumn<bool>("withZip");
    QTest::addColumn<bool>("withOut");
    QTest::newRow("no archive") << false << true;
    QTest::newRow("no output directory") << true << false;
    QTest::newRow("neither") << false << false;
}

void TestKdExtractItem::emptyPaths()
{
    QFETCH(bool, withZip);
    QFETCH(bool, withOut);
    const QString zip = m_dir.filePath(QStringLiteral("empty-paths.zip"));
    // The archive is valid and exists in all rows, so the failure can come only from the paths
    // handed to the worker.
    QVERIFY(writeZip(zip, {ZipEntry::file(QStringLiteral("f"), "f")}));
    const QString out = m_dir.filePath(QStringLiteral("empty-paths"));

    const Outcome outcome = extract(withZip ? zip : QString(), withOut ? out : QString());
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("zip file or outpath is empty"));
    // The same reason applies to all three rows, including the one where just the archive's path
    // is empty.
    QCOMPARE(outcome.reason, KdFailure::Reason::CannotWrite);
    QVERIFY(!QFileInfo::exists(out));
}

void TestKdExtractItem::totalIsTheSumOfEntrySizes()
{
    const QString zip = m_dir.filePath(QStringLiteral("total.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("a/")),
                           ZipEntry::file(QStringLiteral("a/x"), sampleData(70000, 4)),
                           ZipEntry::file(QStringLiteral("a/y"), QByteArray()),
                           ZipEntry::file(QStringLiteral("z"), sampleData(123, 5))}));
    KdExtractItem item;
    item.setZipFile(zip);
    // 70000 + 0 + 123; the directory and the empty file add nothing. With an empty argument the
    // archive set through setZipFile() is used.
    QCOMPARE(item.computeTotalUnzipSize(QString()), qulonglong(70123));

    LogCapture log;
    // A path given here takes precedence over the archive set before. Failure is returned as 0,
    // which is also the sum for an archive of empty files, so the log line is what tells the two
    // apart.
    QCOMPARE(item.computeTotalUnzipSize(m_dir.filePath(QStringLiteral("gone.zip"))), qulonglong(0));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("archive open fail")});
}

void TestKdExtractItem::corruptEntry_data()
{
    QTest::addColumn<QString>("kind");
    // Damage that only the data shows: the entry is checked in memory before
    // its file is opened, so nothing of it is written or reported.
    // A stored entry whose bytes do not match its CRC.
    QTest::newRow("stored entry, CRC mismatch") << "stored";
    // Garbage in a deflate stream that still inflates: wrong bytes or too few.
    QTest::newRow("deflated entry, garbage inside") << "garbage";
    // The second deflate block is invalid: the first 40000 bytes inflate,
    // then inflating fails.
    QTest::newRow("deflated entry, fails part-way") << "broken-block";
}

void TestKdExtractItem::corruptEntry()
{
    QFETCH(QString, kind);
    const QString zip = m_dir.filePath(QStringLiteral("corrupt-%1.zip").arg(kind));
    const QString victimName = QStringLiteral("app/victim.bin");
    const QByteArray content = sampleData(400000, 11);
    ZipEntry victim = ZipEntry::file(victimName, content);
    // The other two kinds stay deflated. For "broken-block" the stream is supplied ready-made and
    // already damaged, so it needs no patching after the zip has been written.
    victim.stored = kind == QLatin1String("stored");
    if (kind == QLatin1String("broken-block"))
        victim.rawDeflate = deflateWithBrokenSecondBlock(content.left(40000), content.mid(40000));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")), victim,
                           ZipEntry::file(QStringLiteral("app/after.txt"), "after")}));

    if (kind != QLatin1String("broken-block")) {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const int data = ZipRecords::entryData(bytes, victimName);
        QVERIFY(data > 0);
        // A stored entry is hit at byte 200000, the middle of its 400000. For a deflated one, the
        // next local header marks the end and the spot lies half-way to it: with data at 100 and
        // the next header at 300100, 150050 - 50 gives 150000, so the garbage starts at 150100.
        const int at = data + (victim.stored ? 200000 : bytes.indexOf("PK\x03\x04", data) / 2 - data / 2);
        // Inverting stored bytes makes sure that all 64 of them change. In the deflate stream they
        // are overwritten with 0xFF. Length and offsets stay the same, so the zip's records still
        // match.
        for (int i = 0; i < 64; ++i)
            bytes[at + i] = victim.stored ? char(~bytes.at(at + i)) : char(0xFF);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
    }

    const QString out = m_dir.filePath(QStringLiteral("corrupt-out-%1").arg(kind));
    const Outcome outcome = extract(zip, out);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("read file fail"));
    QCOMPARE(outcome.reason, KdFailure::Reason::DamagedPackage);
    QVERIFY(outcome.reasonBeforeMessage);
    // Holds for "broken-block" too, although its first 40000 bytes inflate, which would be enough
    // for nine full chunks.
    QVERIFY(outcome.progress.isEmpty());
    QVERIFY(QFileInfo(out + QStringLiteral("/app")).isDir());
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/victim.bin")));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/after.txt")));
}

void TestKdExtractItem::unsafeEntryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("directory");
    QTest::newRow("parent") << "../escape.txt" << false;
    QTest::newRow("parent further down") << "app/../../escape.txt" << false;
    QTest::newRow("parent directory entry") << "../../escape/" << true;
    // The backslash and drive-letter rows run on all platforms, so such names have to be refused
    // even where the system would take them for ordinary file names.
    QTest::newRow("backslash parent") << "..\\escape.txt" << false;
    QTest::newRow("backslash parent further down") << "app\\..\\..\\escape.txt" << false;
    QTest::newRow("absolute") << QString() << false; // filled in with a path outside
    QTest::newRow("drive letter") << "C:/escape.txt" << false;
    QTest::newRow("drive-relative") << "c:escape.txt" << false;
    QTest::newRow("backslash root") << "\\escape.txt" << false;
}

void TestKdExtractItem::unsafeEntryName()
{
    QFETCH(QString, name);
    QFETCH(bool, directory);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Three levels deep, so that the relative names climb out of the output directory but stay
    // below root, where treeOf() would show them: ../escape.txt would end in a/b, and
    // ../../escape/ in a.
    const QString out = root.filePath(QStringLiteral("a/b/out"));
    QVERIFY(QDir().mkpath(out));
    if (name.isEmpty())
        name = root.filePath(QStringLiteral("escape.txt"));

    const QString zip = m_dir.filePath(QStringLiteral("unsafe.zip"));
    // The bad entry stands between good ones. That app/ok.txt is absent at the end as well shows
    // that the names are checked before the first entry is unpacked.
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::file(QStringLiteral("app/ok.txt"), "ok"),
                           directory ? ZipEntry::dir(name) : ZipEntry::file(name, "escaped"),
                           ZipEntry::file(QStringLiteral("app/after.txt"), "after")}));
    LogCapture log;
    const Outcome outcome = extract(zip, out);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("unsafe entry name"));
    QCOMPARE(log.countContaining(QStringLiteral("unsafe entry name  ") + quoted(name)), 1);
    // Found before the first byte: nothing is written anywhere.
    QCOMPARE(treeOf(root.path()), QStringList({"a", "a/b", "a/b/out"}));
}

#ifdef Q_OS_UNIX
void TestKdExtractItem::linkOnTheWay_data()
{
    QTest::addColumn<QString>("link");     // created inside the output directory
    QTest::addColumn<QString>("pointsTo"); // inside the outside directory
    QTest::addColumn<bool>("dirEntry");    // the archive lists "app/" first
    QTest::newRow("directory entry is a link") << "app" << "" << true;
    QTest::newRow("link further up") << "app" << "" << false;
    QTest::newRow("file entry is a link") << "app/lib/x.so" << "victim.so" << true;
}

void TestKdExtractItem::linkOnTheWay()
{
    QFETCH(QString, link);
    QFETCH(QString, pointsTo);
    QFETCH(bool, dirEntry);
    QTemporaryDir root;
    const QString out = root.filePath(QStringLiteral("out"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeBytes(outside + QStringLiteral("/victim.so"), "untouched"));
    // Creates the directories above the link but not the link itself: for app/lib/x.so that is
    // out/app/lib, for app it is out alone. The link could not be created if something already had
    // its name.
    QVERIFY(QDir().mkpath(QFileInfo(out + QLatin1Char('/') + link).path()));
    QVERIFY(QFile::link(pointsTo.isEmpty() ? outside : outside + QLatin1Char('/') + pointsTo,
                        out + QLatin1Char('/') + link));

    const QString zip = m_dir.filePath(QStringLiteral("links.zip"));
    QList<ZipEntry> entries;
    if (dirEntry)
        entries.append(ZipEntry::dir(QStringLiteral("app/")));
    entries.append(ZipEntry::file(QStringLiteral("app/lib/x.so"), "replaced"));
    // If app were followed as a link to the outside directory, this entry would land on
    // outside/victim.so. In the row where x.so itself is the link, the entry before it would do
    // so.
    entries.append(ZipEntry::file(QStringLiteral("app/victim.so"), "replaced"));
    QVERIFY(writeZip(zip, entries));

    const Outcome outcome = extract(zip, out);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("unsafe entry path"));
    // Two checks are needed: the listing shows that nothing was added outside, the content that
    // the existing file was not written through a link.
    QCOMPARE(treeOf(outside), QStringList{"victim.so"});
    QCOMPARE(readBytes(outside + QStringLiteral("/victim.so")), QByteArray("untouched"));
}

void TestKdExtractItem::failedWriteEndsTheRun_data()
{
    QTest::addColumn<int>("size");
    // Files are capped at 65536 bytes.
    QTest::newRow("a write fails") << 300000;
    // The last bytes wait in the file's buffer until it is flushed.
    QTest::newRow("the final flush fails") << 65536 + 100;
}

void TestKdExtractItem::failedWriteEndsTheRun()
{
    // A file-size cap on the helper process makes writes fail the way a full
    // disk does.
    QFETCH(int, size);
    const QString zip = m_dir.filePath(QStringLiteral("big-%1.zip").arg(size));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::file(QStringLiteral("app/small.txt"), sampleData(1000, 1)),
                           ZipEntry::file(QStringLiteral("app/big.bin"), sampleData(size, 2)),
                           ZipEntry::file(QStringLiteral("app/after.txt"), "after")}));
    const QString out = m_dir.filePath(QStringLiteral("capped-%1").arg(size));
    // The cap applies to a whole process. Set in this one, it would also hit the archives the test
    // itself writes, so the worker runs in a helper that receives the limit in bytes as its last
    // argument.
    const HelperRun run = runHelper({QStringLiteral("extract"), zip, out, QStringLiteral("65536")}, false);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY(!run.ok);
    QCOMPARE(run.message, QStringLiteral("write file fail"));
    // 1000 bytes are below the cap, so the file before the failing one has to be complete.
    // sampleData() gives the same bytes again for the same size and seed.
    QCOMPARE(readBytes(out + QStringLiteral("/app/small.txt")), sampleData(1000, 1));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/after.txt")));
}

void TestKdExtractItem::diskFullEndsTheRun()
{
    // A real file system of 512 KiB: the second file does not fit.
    const QString zip = m_dir.filePath(QStringLiteral("full.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::file(QStringLiteral("app/small.txt"), sampleData(1000, 1)),
                           ZipEntry::file(QStringLiteral("app/big.bin"), sampleData(2000000, 2)),
                           ZipEntry::file(QStringLiteral("app/after.txt"), "after")}));
    const QString out = m_dir.filePath(QStringLiteral("tiny"));
    // The directory has to exist before the helper starts, as the place where its small file
    // system is mounted.
    QVERIFY(QDir().mkpath(out));
    const HelperRun run = runHelperOnTinyFileSystem(out, 512, {QStringLiteral("extract"), zip, out});
    // Mounting needs rights that the machine may not grant. The row is then skipped, because a
    // failure would say nothing about the worker.
    if (run.output.contains(QLatin1String("NOMOUNT")) || run.output.contains(QLatin1String("unshare:")))
        QSKIP(qPrintable(QStringLiteral("no private file system can be mounted here: ") + run.output));
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY(!run.ok);
    QCOMPARE(run.message, QStringLiteral("disk full"));
    bool logged = false;
    // Both parts have to occur in one line, so that the failed write is tied to the file that did
    // not fit.
    for (const QString &line : run.log)
        logged = logged || (line.contains(QLatin1String("app/big.bin")) && line.contains(QLatin1String(" write fail ")));
    QVERIFY2(logged, qPrintable(run.output));
    // The mount was the helper's own: here the directory is as it was.
    QCOMPARE(treeOf(out), QStringList());
}

#endif

void TestKdExtractItem::unwritableTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("folder");  // the folder cannot be made, else the file cannot be written
    QTest::newRow("file where the folder must be") << "file for the folder" << true;
#ifdef Q_OS_UNIX
    QTest::newRow("directory not writable") << "unwritable folder" << true;
    // Wine, which runs the Windows tests as root, lets a read-only file be
    // written (it refuses only its deletion): a held file stands in there.
    QTest::newRow("read-only file in the way") << "read-only file" << false;
#else
    // What a running copy of the application does to its own files.
    QTest::newRow("file held open by another program") << "held file" << false;
#endif
}

// The helper runs the worker; on Linux as nobody, for whom modes count.
void TestKdExtractItem::unwritableTarget()
{
    QFETCH(QString, kind);
    QFETCH(bool, folder);
    QTemporaryDir root;
    // A temporary directory is open to its owner alone. Without read and search rights for others,
    // the helper running as nobody could reach neither the archive nor the output directory.
    QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString zip = root.filePath(QStringLiteral("payload.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("app/")),
                           ZipEntry::file(QStringLiteral("app/x.txt"), "new")}));
    const QString out = root.filePath(QStringLiteral("out"));
    const QString target = out + QStringLiteral("/app/x.txt");
    // For the unwritable folder this is the whole preparation: the directory stays with the user
    // running the test and is not passed to nobody.
    QVERIFY(QDir().mkpath(out));
    // A plain file now has the name the archive needs for its directory app/.
    if (kind == QLatin1String("file for the folder"))
        QVERIFY(writeBytes(out + QStringLiteral("/app"), "a file"));
    if (!folder)
        QVERIFY(writeBytes(target, "old"));
#ifdef Q_OS_UNIX
    if (kind == QLatin1String("read-only file")) {
        // The folders and the file are all given to nobody afterwards, so that the file's own
        // read-only mode is the one obstacle left.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(giveToNobody(out));
        QVERIFY(giveToNobody(out + QStringLiteral("/app")));
        QVERIFY(giveToNobody(target));
    }
#else
    // Declared outside the branch so that the file stays held while the helper runs; it is let go
    // when the test function ends.
    std::unique_ptr<HeldFile> held;
    if (kind == QLatin1String("held file")) {
        held.reset(new HeldFile(target));
        QVERIFY(held->isHeld());
    }
#endif

    const HelperRun run = runHelper({QStringLiteral("extract"), zip, out}, true);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY(!run.ok);
    QCOMPARE(run.message, QStringLiteral("create file fail"));
    if (folder) {
        // The directory could not be made: logged with the system's reason,
        // and the first file inside it fails.
        const QString prefix = QStringLiteral(" kdextractitem set  ") + quoted(outPrefix(out) + QStringLiteral("app/"))
                + QStringLiteral("  normal fail  ");
        bool logged = false;
        // The start of the line is fixed up to the folder's name; of the rest only a part is
        // looked for, because the system's reason differs between the rows.
        for (const QString &line : run.log)
            logged = logged || (line.startsWith(prefix) && line.contains(QLatin1String("cannot make the folder")));
        QVERIFY2(logged, qPrintable(run.output));
    }
    // In the folder rows the target was never there, for which readBytes() returns the text
    // "<missing>". In the others the old content must have survived the refused write.
    QCOMPARE(readBytes(target), folder ? QByteArray("<missing>") : QByteArray("old"));
}

void TestKdExtractItem::poolRunDeliversSignalsQueuedInOrder()
{
    const QString zip = m_dir.filePath(QStringLiteral("pool.zip"));
    QVERIFY(writeZip(zip, {ZipEntry::dir(QStringLiteral("p/")),
                           ZipEntry::file(QStringLiteral("p/a"), sampleData(50000, 1)),
                           ZipEntry::file(QStringLiteral("p/b"), sampleData(9000, 2))}));
    const QString out = m_dir.filePath(QStringLiteral("pool-out"));

    QStringList events;
    bool allInMainThread = true;
    qulonglong last = 0;
    bool increasing = true;
    QObject receiver;
    // No setAutoDelete() call here: the test relies on the worker's default, and the "destroyed"
    // event shows that the pool did delete it.
    auto *item = new KdExtractItem;
    const auto note = [&](const QString &event) {
        allInMainThread = allInMainThread && QThread::currentThread() == receiver.thread();
        events.append(event);
    };
    connect(item, &KdExtractItem::sigPercent, &receiver, [&](qulonglong done, qulonglong) {
        // Strictly greater, so a repeated count would fail as much as a falling one.
        increasing = increasing && done > last;
        last = done;
        note(QStringLiteral("percent"));
    });
    connect(item, &KdExtractItem::sigFinished, &receiver, [&](bool ok, const QString &message) {
        note(QStringLiteral("finished %1 %2").arg(ok).arg(message));
    });
    connect(item, &QObject::destroyed, &receiver, [&]() { note(QStringLiteral("destroyed")); });

    item->setZipFile(zip);
    item->start(QString(), out);
    // Processes events while it waits, which is what lets the queued signals arrive.
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("destroyed")), 60000);

    QVERIFY(allInMainThread);
    QVERIFY(increasing);
    QCOMPARE(last, qulonglong(59000));
    // 50000 bytes make 12 full chunks and a rest, hence 13 reports; 9000 bytes make 3. The last
    // two events are "finished" and "destroyed".
    QCOMPARE(events.size(), 13 + 3 + 2);
    // The blank after the 1 is part of the expected text: a successful run ends with an empty
    // message, which fills the second place of the pattern.
    QCOMPARE(events.mid(events.size() - 2), QStringList({"finished 1 ", "destroyed"}));
    QCOMPARE(events.count(QStringLiteral("percent")), 16);
}

// The pool runs with one writer or two, whatever the machine has.
void writerCounts()
{
    // The column goes into the table of whichever test is being prepared, so this has to be called
    // from a _data function.
    QTest::addColumn<int>("writers");
    QTest::newRow("one writer") << 1;
    QTest::newRow("two writers") << 2;
}

// Restores the machine's own writer count when a test is done.
struct WriterCount
{
    explicit WriterCount(int writers) { KdExtractItem::setWriterCountForTesting(writers); }
    // The setting is static and would otherwise carry over into later tests. As a destructor it
    // also runs when a QVERIFY leaves the test early.
    ~WriterCount() { KdExtractItem::setWriterCountForTesting(0); }
};

void TestKdExtractItem::poolRunWritesEveryEntryInOrder_data()
{
    writerCounts();
}

void TestKdExtractItem::poolRunWritesEveryEntryInOrder()
{
    QFETCH(int, writers);
    // Has to be a named object: a temporary would be destroyed at the end of the statement and
    // take the writer count back before the run.
    const WriterCount writerCount(writers);
    // Many folders, each followed by its files: on the pool the files are
    // shared by more than one writer, and every folder is a point where
    // they meet. Every entry must land, and the progress must read as if
    // one writer had gone through the archive.
    QList<ZipEntry> entries;
    QList<int> sizes;
    for (int folder = 0; folder < 60; ++folder) {
        const QString dir = QStringLiteral("app/d%1/").arg(folder);
        entries.append(ZipEntry::dir(dir));
        for (int file = 0; file < 4; ++file) {
            // Sizes run from 0 for the first file of folder 0 up to 59 * 37 + 3 * 9001 = 29186.
            // Files of one folder differ by about 9000 bytes, which lets writers finish at
            // different times.
            const int size = (folder * 37 + file * 9001) % 40000;
            sizes.append(size);
            entries.append(ZipEntry::file(dir + QStringLiteral("f%1").arg(file),
                                          sampleData(size, quint32(folder * 4 + file + 1))));
        }
    }
    const QString zip = m_dir.filePath(QStringLiteral("folders.zip"));
    QVERIFY(writeZip(zip, entries));
    const QList<qulonglong> expected = chunkReports(sizes);

    // How two writers interleave changes from run to run, so one pass proves little. Each round
    // unpacks into a fresh directory, where files from an earlier round cannot hide a missing one.
    for (int round = 0; round < 10; ++round) {
        const QString out = m_dir.filePath(QStringLiteral("folders-out-%1-%2").arg(writers).arg(round));
        const Outcome outcome = extract(zip, out, true);
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(outcome.reason, KdFailure::Reason::None);
        QVERIFY(outcome.progressInReceiverThread);
        QCOMPARE(doneCounts(outcome.progress), expected);
        int files = 0;
        for (const ZipEntry &entry : qAsConst(entries)) {
            const QString path = out + QLatin1Char('/') + entry.name;
            if (entry.directory) {
                QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
                continue;
            }
            ++files;
            QVERIFY2(readBytes(path) == entry.data, qPrintable(path));
        }
        // 60 folders and 240 files make 300 entries. The directory app has no entry of its own and
        // arises on the way, hence the additional 1.
        QCOMPARE(treeOf(out).size(), 1 + entries.size());
        QCOMPARE(files, sizes.size());
    }
}

void TestKdExtractItem::failureLeavesLaterExistingFilesAlone_data()
{
    writerCounts();
}

void TestKdExtractItem::failureLeavesLaterExistingFilesAlone()
{
    QFETCH(int, writers);
    const WriterCount writerCount(writers);
    // Over an existing installation a file after the failing entry is
    // never replaced, however far ahead a writer could be.
    QList<ZipEntry> entries{ZipEntry::dir(QStringLiteral("app/")),
                            ZipEntry::file(QStringLiteral("app/before"), sampleData(5000, 1)),
                            ZipEntry::file(QStringLiteral("app/victim"), sampleData(200000, 2))};
    for (int i = 0; i < 20; ++i)
        entries.append(ZipEntry::file(QStringLiteral("app/after%1").arg(i), sampleData(1000 + i, quint32(i + 10))));
    const QString zip = m_dir.filePath(QStringLiteral("existing-after-%1.zip").arg(writers));
    QVERIFY(writeZip(zip, entries));
    QByteArray bytes;
    QVERIFY(readFile(zip, &bytes));
    const int record = ZipRecords::centralRecord(bytes, QStringLiteral("app/victim"));
    QVERIFY(record > 0);
    // The victim's data stays intact and only its recorded CRC is inverted, so the fault appears
    // after all 200000 bytes have been inflated. That gives a second writer time to reach the
    // small files behind it.
    ZipRecords::write32(bytes, record + ZipRecords::Crc, ~ZipRecords::read32(bytes, record + ZipRecords::Crc));
    QVERIFY(writeBytes(zip, bytes));

    const QString out = m_dir.filePath(QStringLiteral("existing-after-%1").arg(writers));
    QVERIFY(QDir().mkpath(out + QStringLiteral("/app")));
    // Each old file contains its own number, so a file replaced by another one's old content would
    // be noticed as well.
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeBytes(out + QStringLiteral("/app/after%1").arg(i), QByteArray("old ") + QByteArray::number(i)));

    const Outcome outcome = extract(zip, out, true);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("read file fail"));
    QCOMPARE(outcome.reason, KdFailure::Reason::DamagedPackage);
    QVERIFY(outcome.reasonBeforeMessage);
    QCOMPARE(readBytes(out + QStringLiteral("/app/before")), entries.at(1).data);
    // The victim did not exist before the run, so its absence shows that its file was not opened
    // before the CRC had been checked.
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/app/victim")));
    for (int i = 0; i < 20; ++i)
        QCOMPARE(readBytes(out + QStringLiteral("/app/after%1").arg(i)), QByteArray("old ") + QByteArray::number(i));
    // The reports are 4096 and 5000, both from app/before. Nothing of the victim or of a later
    // file is counted, even if a writer had already taken one.
    QCOMPARE(doneCounts(outcome.progress), chunkReports({5000}));
}

// Sets up a QCoreApplication, which provides the event loop the pool runs need for their queued
// signals and requires no display.
QTEST_GUILESS_MAIN(TestKdExtractItem)
#include "tst_kdextractitem.moc"
