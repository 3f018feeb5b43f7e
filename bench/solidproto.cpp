// kdbench_solid: a prototype of a solid payload, measured beside the
// per-entry archives: every file entry's data, in archive order, as one zstd
// frame with long-distance matching, the ZIP's central directory kept for
// the names, sizes and CRCs.
//
//   kdbench_solid pack <in.zip> <out.zst> <window log>
//   kdbench_solid extract <in.zip> <in.zst> <output directory> <window log>
//
// "pack" prints the frame's size and the seconds it took. "extract" checks
// the whole directory first, then decodes the frame in one pass on one
// thread and writes each entry as its bytes come, checking each file's CRC
// and size, stopping at the first mismatch; it prints the seconds and the
// peak resident memory. Not part of the installer: what the figures say is
// in docs/performance.md.

#include "kdziparchive.h"
#include "kdzipinflater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "kdbench_solid: %s\n", what);
    return 1;
}

bool readEntries(const QString &zip, KdZipArchive *archive, QVector<KdZipEntry> *entries)
{
    KdZipFinding finding;
    return archive->open(zip) && archive->checkForUnpacking(entries, &finding);
}

int pack(const QString &zip, const QString &out, int windowLog)
{
    KdZipArchive archive;
    QVector<KdZipEntry> entries;
    if (!readEntries(zip, &archive, &entries))
        return fail("archive refused");
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("output cannot be created");
    QElapsedTimer timer;
    timer.start();
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 19);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 2);
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    KdZipInflater inflater(0);
    const auto feed = [&](const char *data, size_t size, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer outBuffer{buffer.data(), buffer.size(), 0};
            const size_t left = ZSTD_compressStream2(cctx, &outBuffer, &in, mode);
            if (ZSTD_isError(left))
                return false;
            file.write(buffer.data(), qint64(outBuffer.pos));
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return true;
        }
    };
    for (const KdZipEntry &entry : qAsConst(entries)) {
        if (entry.isDirectory())
            continue;
        if (!inflater.begin(archive, entry))
            return fail("entry unreadable");
        while (!inflater.atEnd()) {
            const char *data = nullptr;
            qint64 size = 0;
            if (!inflater.next(&data, &size) || !feed(data, size_t(size), ZSTD_e_continue))
                return fail("entry unreadable or not compressed");
        }
    }
    if (!feed(nullptr, 0, ZSTD_e_end))
        return fail("frame cannot be ended");
    ZSTD_freeCCtx(cctx);
    std::printf("%lld bytes, %.1f s\n", file.size(), timer.nsecsElapsed() / 1e9);
    return 0;
}

int extract(const QString &zip, const QString &solid, const QString &outDir, int windowLog)
{
    QElapsedTimer timer;
    timer.start();
    KdZipArchive archive;
    QVector<KdZipEntry> entries;
    if (!readEntries(zip, &archive, &entries))
        return fail("archive refused");
    QFile in(solid);
    if (!in.open(QIODevice::ReadOnly))
        return fail("frame cannot be opened");
    const uchar *frame = in.map(0, in.size());
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, windowLog);
    ZSTD_inBuffer input{frame, size_t(in.size()), 0};
    std::vector<char> piece(1024 * 1024);
    const QString prefix = outDir + QLatin1Char('/');
    for (const KdZipEntry &entry : qAsConst(entries)) {
        if (entry.isDirectory()) {
            QDir().mkpath(prefix + entry.name);
            continue;
        }
        QFile out(prefix + entry.name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return fail("create file fail");
        quint32 left = entry.uncompressedSize;
        uLong crc = crc32(0, nullptr, 0);
        while (left > 0) {
            ZSTD_outBuffer output{piece.data(), qMin<size_t>(left, piece.size()), 0};
            const size_t before = input.pos;
            const size_t result = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(result) || (output.pos == 0 && input.pos == before))
                return fail("frame damaged or short");
            crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.data()), uInt(output.pos));
            out.write(piece.data(), qint64(output.pos));
            left -= quint32(output.pos);
        }
        if (quint32(crc) != entry.crc)
            return fail("CRC differs");
    }
    ZSTD_freeDCtx(dctx);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f s, peak RSS %.1f MiB\n", timer.nsecsElapsed() / 1e9, usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    if (args.size() == 4 && args.at(0) == QLatin1String("pack"))
        return pack(args.at(1), args.at(2), args.at(3).toInt());
    if (args.size() == 5 && args.at(0) == QLatin1String("extract"))
        return extract(args.at(1), args.at(2), args.at(3), args.at(4).toInt());
    std::fprintf(stderr, "usage: kdbench_solid pack <in.zip> <out.zst> <window log>\n"
                         "       kdbench_solid extract <in.zip> <in.zst> <output directory> <window log>\n");
    return 2;
}
