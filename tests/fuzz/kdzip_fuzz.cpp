// libFuzzer entry point: any bytes as an archive, through everything the
// installer does with a payload before and while unpacking it: the end
// record, the directory walk, the check before unpacking, the name rules,
// and inflating and checking every entry that can be found, both in one
// piece and streamed.
#include "kdziparchive.h"
#include "kdzipinflater.h"
#include "kdzipnames.h"

#include <cstddef>
#include <cstdint>

namespace {

// Small enough that entries of a few kilobytes take the streamed way too.
const qint64 kWholeEntryLimit = 16 * 1024;

void inflateEntry(const KdZipArchive &archive, const KdZipEntry &entry, KdZipInflater &inflater)
{
    QString problem;
    if (!inflater.begin(archive, entry, &problem))
        return;
    quint32 sum = 0;
    qint64 total = 0;
    while (!inflater.atEnd()) {
        const char *data = nullptr;
        qint64 size = 0;
        if (!inflater.next(&data, &size, &problem))
            return;
        // Touch every byte handed over, so a piece that points outside its
        // buffer shows under the address sanitizer.
        for (qint64 i = 0; i < size; ++i)
            sum += uchar(data[i]);
        total += size;
    }
    if (total != qint64(entry.uncompressedSize))
        __builtin_trap(); // a whole entry that does not match its record
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    KdZipArchive archive;
    if (!archive.openData(reinterpret_cast<const char *>(bytes), qint64(size)))
        return 0;
    archive.totalUncompressedSize();
    QVector<KdZipEntry> checked;
    KdZipFinding finding;
    archive.checkForUnpacking(&checked, &finding);

    KdZipInflater whole;
    KdZipInflater streamed(kWholeEntryLimit);
    QVector<KdZipEntry> entries;
    archive.readDirectory(&entries);
    for (const KdZipEntry &entry : qAsConst(entries)) {
        KdZipNames::payloadProblem(entry.rawName);
        KdZipNames::unsafeProblem(entry.name);
        inflateEntry(archive, entry, entry.uncompressedSize > kWholeEntryLimit ? streamed : whole);
    }
    return 0;
}
