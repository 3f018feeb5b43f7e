#ifndef KDPEIMAGE_H
#define KDPEIMAGE_H

#include <QString>
#include <QtGlobal>

class QIODevice;

// The one part of a Windows executable's (PE) headers an appended bundle
// must know: where the certificate table lies. Authenticode signing
// (signtool, osslsigncode) appends that table at the very end of the file,
// after the bundle, padded to 8 bytes, and records it in the security entry
// of the optional header's data directory.
namespace KdPeImage {

struct CertificateTable
{
    quint64 offset = 0; // file offset of the table
    quint64 size = 0;
    qint64 entryOffset = -1; // file offset of the data directory's security entry
};

// Whether `file` (open for reading) starts like a PE image: a DOS header
// naming a PE signature. Says nothing about the rest of its headers.
bool isImage(QIODevice *file);

// Reads the headers of `file` (open for reading). True with *table when the
// file is a PE image that carries a certificate table; false with *error
// empty when it is no PE image or an unsigned one; false with *error set when
// its headers are damaged, or the table does not end the file as a signer
// leaves it.
bool certificateTable(QIODevice *file, CertificateTable *table, QString *error = nullptr);

// Where the signed data ends: the table's offset, less the zero bytes a
// signer pads with to align it (at most 7). `endsWith` says whether the data
// may end at a given offset (an appended trailer is there); the first offset,
// counting down from the table, for which it answers true wins. -1 when none.
template <typename Check>
qint64 signedDataEnd(const CertificateTable &table, Check endsWith)
{
    for (quint64 pad = 0; pad < 8 && pad <= table.offset; ++pad) {
        if (endsWith(qint64(table.offset - pad)))
            return qint64(table.offset - pad);
    }
    return -1;
}

} // namespace KdPeImage

#endif // KDPEIMAGE_H
