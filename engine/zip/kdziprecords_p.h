#pragma once

#include <QtGlobal>

// The signatures of the ZIP records both the reader and the writer handle
// (PKWARE APPNOTE).
namespace KdZipRecords {

const quint32 kLocalHeaderSignature = 0x04034b50u;
const quint32 kCentralHeaderSignature = 0x02014b50u;
const quint32 kEndRecordSignature = 0x06054b50u;

} // namespace KdZipRecords
