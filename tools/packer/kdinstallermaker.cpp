/*
 * Makes an installer by appending a binary Qt resource and a trailer to a stub program. Input
 * checks run first and give the stub's usable length and a payload zip; artwork, uninstaller,
 * configuration, licence and icon then join the payload in one list of items. That list is laid
 * out as a resource, since its header holds the offsets of the sections behind it, and is then
 * streamed through a sink that also computes a checksum. The result grows in a temporary file
 * beside the output, is signed if asked, synced and renamed into place. Methods report failure
 * through their return value and a message, and the output path is not touched before the final
 * rename.
 */
#include "kdinstallermaker.h"

#include "kderror.h"

#include "kdappendedbundle.h"
#include "kdmakerartwork.h"
#include "kdpeimage.h"
#include "kdpacker.h"
#include "kdsetupconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include <zlib.h>

namespace {

// 1,048,576 bytes, the most that copyFile() holds in memory at a time, however large the payload
// is.
constexpr qint64 kChunk = 1 << 20;
// Ten minutes, 600,000 ms, for the signer to finish once it has started.
constexpr int kSignerTimeoutMs = 10 * 60 * 1000;
constexpr quint32 kFormatVersion = 2;
constexpr int kHeaderSize = 20;   // "qres", version, tree, data and names offsets
constexpr int kNodeSize = 22;     // format 2: 14 bytes plus an 8-byte timestamp
constexpr quint16 kDirectoryFlag = 0x02;
constexpr quint16 kLanguageC = 1; // QLocale::C: the item serves every locale

// The hash the resource system looks children up by (sorted by it).
quint32 nameHash(const QString &name)
{
    // Each step shifts in four bits and folds bits 28 to 31 back into bits 5 to 8 before clearing
    // them, so the value stays below 2^28. For "ab": 97, then 97 * 16 + 98 = 1650. The arithmetic
    // must match Qt's own, or lookups in the finished resource miss their entries.
    quint32 h = 0;
    for (const QChar c : name) {
        h = (h << 4) + c.unicode();
        h ^= (h & 0xf0000000u) >> 23;
        h &= 0x0fffffffu;
    }
    return h;
}

void append16(QByteArray &out, quint16 v)
{
    char b[2];
    // The resource format is big-endian, so the bytes are swapped explicitly rather than copied as
    // the host holds them.
    qToBigEndian(v, b);
    out.append(b, 2);
}

void append32(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void append64(QByteArray &out, quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

struct Node
{
    QString name;
    // Also the index into the data offsets that structure() receives.
    int item = -1; // index into the items; -1 for a directory
    // Indices into m_nodes in order of insertion, until orderBreadthFirst() sorts them by name
    // hash.
    QVector<int> children;
    // Set by names() and read by structure(); it stays 0 for the root, which has no entry in the
    // names section.
    quint32 nameOffset = 0;
};

// The resource's directory tree, breadth first as the format wants it:
// every directory's children are consecutive, sorted by name hash.
class ResourceTree
{
public:
    explicit ResourceTree(const QVector<KdInstallerMaker::Item> &items)
    {
        // The root directory, without a name, is node 0; add() starts each walk there.
        m_nodes.append(Node());
        // Empty parts are dropped, so a leading or doubled slash makes no nameless directory.
        for (int i = 0; i < items.size(); ++i)
            add(items.at(i).resourcePath.split(QLatin1Char('/'), Qt::SkipEmptyParts), i);
        // Must wait until the last item is added: sorting needs complete lists of children, and
        // positions are final only then.
        orderBreadthFirst();
    }

    // Builds the names section and records in each node where its name begins, which is why it is
    // not const and has to run before structure(). An entry is a 2-byte length, the 4-byte hash
    // and 2 bytes per UTF-16 unit: "package.zip" takes 2 + 4 + 22 = 28 bytes. A name used in two
    // directories is stored twice.
    QByteArray names()
    {
        QByteArray out;
        for (int index : qAsConst(m_order)) {
            Node &node = m_nodes[index];
            if (index == 0)
                continue;
            node.nameOffset = quint32(out.size());
            append16(out, quint16(node.name.size()));
            append32(out, nameHash(node.name));
            for (const QChar c : qAsConst(node.name))
                append16(out, c.unicode());
        }
        return out;
    }

    // Call after names(). `dataOffsets` is indexed like the items.
    QByteArray structure(const QVector<quint32> &dataOffsets) const
    {
        // One record per node in breadth-first order, so a record's position times kNodeSize is
        // its place in the section. Both kinds fill 14 bytes before the timestamp: a directory 4 +
        // 2 + 4 + 4, a file 4 + 2 + 2 + 2 + 4.
        QByteArray out;
        for (int index : m_order) {
            const Node &node = m_nodes.at(index);
            append32(out, node.nameOffset);
            if (node.item < 0) {
                append16(out, kDirectoryFlag);
                append32(out, quint32(node.children.size()));
                // The first child's position in the written order, not its index in m_nodes. With
                // the count before it this describes all the children, because they are
                // consecutive. An empty directory gets 0.
                append32(out, node.children.isEmpty() ? 0 : quint32(m_position.value(node.children.first())));
            } else {
                append16(out, 0);
                append16(out, 0); // any country
                append16(out, kLanguageC);
                // Counted from the start of the data section, not of the resource; it points at
                // the item's 4-byte length.
                append32(out, dataOffsets.at(node.item));
            }
            append64(out, 0); // no timestamps: the same inputs give the same bytes
        }
        return out;
    }

private:
    // Walks down from the root, reusing the nodes that exist and creating the others.
    // "config/appIcon.png" after "config/installConfig.xml" finds the "config" directory and adds
    // one leaf. When an item's whole path is already present no node is added, so the first item
    // keeps the name.
    void add(const QStringList &parts, int item)
    {
        int parent = 0;
        for (int i = 0; i < parts.size(); ++i) {
            const bool leaf = i == parts.size() - 1;
            int found = -1;
            for (int child : qAsConst(m_nodes[parent].children)) {
                if (m_nodes.at(child).name == parts.at(i))
                    found = child;
            }
            if (found < 0) {
                Node node;
                node.name = parts.at(i);
                node.item = leaf ? item : -1;
                // Appending may move the nodes in memory, so the walk keeps indices and looks the
                // parent up again instead of holding a reference.
                m_nodes.append(node);
                found = m_nodes.size() - 1;
                m_nodes[parent].children.append(found);
            }
            parent = found;
        }
    }

    void orderBreadthFirst()
    {
        // The list is its own queue: the loop appends the children of the node it is at and ends
        // when no directory is left to expand. The reference to the node stays valid, because
        // m_nodes does not grow here.
        m_order = {0};
        for (int i = 0; i < m_order.size(); ++i) {
            Node &node = m_nodes[m_order.at(i)];
            // Sorting by hash lets the resource system search the children by halves. The stable
            // sort keeps names with equal hashes in insertion order, so equal inputs give equal
            // bytes.
            std::stable_sort(node.children.begin(), node.children.end(), [this](int a, int b) {
                return nameHash(m_nodes.at(a).name) < nameHash(m_nodes.at(b).name);
            });
            for (int child : qAsConst(node.children))
                m_order.append(child);
        }
        // The inverse of m_order. With package.zip, config/installConfig.xml and
        // lisence/lisence.txt, the node for "lisence" has index 4, but its position is one of 1 to
        // 3, beside the root's other children.
        for (int i = 0; i < m_order.size(); ++i)
            m_position.insert(m_order.at(i), i);
    }

    QVector<Node> m_nodes;
    QVector<int> m_order;
    QHash<int, int> m_position;
};

// Copies the first `length` bytes of `path` (all of it when negative).
bool copyFile(const QString &path, const KdInstallerMaker::Sink &write, QString *error, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    // A negative length means the size at this moment. A file that has grown past a given length
    // is cut there, and a length of 0 succeeds without reading.
    for (qint64 left = length < 0 ? file.size() : length; left > 0;) {
        const qint64 got = file.read(buffer.data(), qMin(kChunk, left));
        // Reading nothing while bytes are still due is an error as well: carrying on would loop
        // forever, and stopping quietly would shift everything written behind this file.
        if (got <= 0) {
            *error = QStringLiteral("%1: %2").arg(path, got < 0 ? file.errorString()
                                                                 : QStringLiteral("became shorter while being read"));
            return false;
        }
        left -= got;
        if (!write(buffer.constData(), got)) {
            *error = QStringLiteral("cannot write the installer");
            return false;
        }
    }
    return true;
}

bool isUtf8Text(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        *problem = QStringLiteral("file is empty");
        return false;
    }
    QTextCodec::ConverterState state;
    // The decoded text is thrown away; the converter state is what counts the bytes that are not
    // valid UTF-8.
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0) {
        *problem = QStringLiteral("not UTF-8 text");
        return false;
    }
    return true;
}

} // namespace

// What of the stub goes into the installer: all of it, or for a signed
// Windows stub everything before its certificate table.
struct KdInstallerMaker::Stub
{
    bool isPeImage = false;
    // Bytes to copy from the start of the stub: up to the certificate table if there is one, else
    // the whole file.
    qint64 length = 0;
    qint64 securityEntry = -1; // where the signature is recorded; -1: unsigned
};

// `problem` must be empty on entry, since the result is read from it: certificateTable() returning
// false is an error if it left a message, and otherwise just means that there is no table to cut
// off.
bool KdInstallerMaker::readStub(const QString &path, Stub *stub, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    stub->isPeImage = KdPeImage::isImage(&file);
    stub->length = file.size();
    KdPeImage::CertificateTable table;
    if (KdPeImage::certificateTable(&file, &table, problem)) {
        // The table has to reach exactly to the end of the file. The copy stops where the table
        // starts, so data behind it would be dropped without notice.
        if (table.offset + table.size != quint64(file.size())) {
            *problem = QStringLiteral("data follows the certificate table: not a signature as signers leave it");
            return false;
        }
        stub->length = qint64(table.offset);
        stub->securityEntry = table.entryOffset;
    }
    return problem->isEmpty();
}

namespace {

// Empty when the program is not in the PATH; checkSigning() relies on that to report it before
// work begins.
QString osslsigncode()
{
    return QStandardPaths::findExecutable(QStringLiteral("osslsigncode"));
}

// Signs `in` into `out` (which must not exist) with an argument list, never a
// shell, and the password read from its file, never on a command line.
bool sign(const KdInstallerMaker::Inputs &inputs, const QString &in, const QString &out, QString *error)
{
    QStringList args{QStringLiteral("sign"), QStringLiteral("-pkcs12"), inputs.signPkcs12};
    if (!inputs.signPasswordFile.isEmpty())
        args << QStringLiteral("-readpass") << inputs.signPasswordFile;
    args << QStringLiteral("-h") << QStringLiteral("sha256");
    if (!inputs.timestampUrl.isEmpty())
        args << QStringLiteral("-ts") << inputs.timestampUrl;
    args << QStringLiteral("-in") << in << QStringLiteral("-out") << out;
    QProcess signer;
    signer.start(osslsigncode(), args);
    // A time-stamp server may be slow; a signer that hangs is stopped.
    const bool finished = signer.waitForStarted() && signer.waitForFinished(kSignerTimeoutMs);
    // Does nothing harmful when the signer failed to start; after a timeout it ends the process,
    // so that it does not go on writing `out`.
    if (!finished)
        signer.kill();
    const QByteArray said = signer.readAllStandardError() + signer.readAllStandardOutput();
    // The exit code alone is not enough: the file must exist too, because the caller goes on to
    // rename it into place.
    if (finished && signer.exitStatus() == QProcess::NormalExit && signer.exitCode() == 0
        && QFileInfo(out).isFile())
        return true;
    QStringList lines = QString::fromLocal8Bit(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    // A bare "Failed" line says nothing about the cause. Lines are trimmed first so that the
    // comparison is exact. If nothing else was printed, the list ends up empty and the message
    // falls back to the exit code.
    lines.removeAll(QStringLiteral("Failed"));
    const QString reason = !finished ? (signer.error() == QProcess::FailedToStart ? signer.errorString()
                                                                                  : QStringLiteral("did not finish"))
                                     : lines.join(QStringLiteral(" / "));
    *error = QStringLiteral("signing failed: osslsigncode: %1").arg(reason.isEmpty() ? QStringLiteral("exit code %1").arg(signer.exitCode()) : reason);
    return false;
}

// A second bundle after a first would never be found, signed or not.
bool hasTrailer(const QString &path, qint64 dataEnd)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Tests whether a trailer ends at `end`, by its magic at the beginning of the last TrailerSize
    // bytes. The comparison with TrailerSize keeps the seek from going negative.
    const auto endsWithTrailer = [&file](qint64 end) {
        return end > KdAppendedBundle::TrailerSize && file.seek(end - KdAppendedBundle::TrailerSize)
            && file.read(KdAppendedBundle::TrailerSize).startsWith(KdAppendedBundle::magic());
    };
    KdPeImage::CertificateTable table;
    // Just the offset is filled in: the search starts from where the stub's own data ends, which
    // in a signed stub is the start of the certificate table.
    table.offset = quint64(dataEnd);
    return KdPeImage::signedDataEnd(table, endsWithTrailer) >= 0;
}

} // namespace

namespace {

// Everything of a binary resource but the items' bytes.
struct ResourceLayout
{
    QByteArray header;
    // Sizes as found during layout. writeResource() writes these and copies exactly as many bytes,
    // so that the offsets hold even if a file grows meanwhile.
    QVector<quint32> itemSizes;
    QByteArray names;
    QByteArray structure;
    // Of the whole resource: header, data, names and tree.
    quint64 size = 0;
};

// Works from file sizes without reading any contents. Items of 100 and 50 bytes get data offsets 0
// and 104, the data section takes 104 + 54 = 158 bytes, and the names begin at 20 + 158 = 178.
bool layoutResource(const QVector<KdInstallerMaker::Item> &items, ResourceLayout *layout, QString *error)
{
    // Data section: each item as a 4-byte length and its bytes.
    QVector<quint32> dataOffsets;
    quint64 dataSize = 0;
    for (const KdInstallerMaker::Item &item : items) {
        const QFileInfo info(item.sourceFile);
        if (!info.isFile() || !info.isReadable()) {
            *error = QStringLiteral("%1: not a readable file").arg(item.sourceFile);
            return false;
        }
        dataOffsets.append(quint32(dataSize));
        layout->itemSizes.append(quint32(info.size()));
        dataSize += 4 + quint64(info.size());
        // Offsets in the format are 32 bits wide. The sum is kept in 64 bits, so an excess shows
        // here, and the narrowed values appended above are dropped with the failed layout.
        if (dataSize > 0xffffffffu) {
            *error = QStringLiteral("%1: too big for the installer's bundle (4 GB in all)").arg(item.sourceFile);
            return false;
        }
    }
    ResourceTree tree(items);
    // names() before structure(): the tree records contain the name offsets that names() assigns.
    layout->names = tree.names();
    layout->structure = tree.structure(dataOffsets);

    const quint32 dataOffset = kHeaderSize;
    const quint64 namesOffset = dataOffset + dataSize;
    const quint64 treeOffset = namesOffset + quint64(layout->names.size());
    layout->size = treeOffset + quint64(layout->structure.size());
    // The data may just fit while header, names and tree push the total over the limit, hence a
    // second check.
    if (layout->size > 0xffffffffu) {
        *error = QStringLiteral("the bundle is too big (4 GB in all)");
        return false;
    }
    layout->header = QByteArray("qres");
    append32(layout->header, kFormatVersion);
    append32(layout->header, quint32(treeOffset));
    append32(layout->header, dataOffset);
    append32(layout->header, quint32(namesOffset));
    // Guards the hand-written record layouts: a field added to or missing from one of them breaks
    // the fixed sizes that readers count on.
    Q_ASSERT(layout->header.size() == kHeaderSize
             && layout->structure.size() == kNodeSize * (layout->structure.size() / kNodeSize));
    return true;
}

} // namespace

// Lets writeProgram() know the length before the first byte is written, which it needs for the
// padding. Returns -1 with a message when an item is unreadable or the total is too big.
qint64 KdInstallerMaker::resourceSize(const QVector<Item> &items, QString *error)
{
    ResourceLayout layout;
    return layoutResource(items, &layout, error) ? qint64(layout.size) : -1;
}

// Emits the sections in the order the header's offsets assume: header, data, names, tree. The sink
// receives each byte once and in sequence, so it can checksum as it goes.
bool KdInstallerMaker::writeResource(const QVector<Item> &items, const Sink &write, QString *error)
{
    ResourceLayout layout;
    if (!layoutResource(items, &layout, error))
        return false;
    if (!write(layout.header.constData(), layout.header.size())) {
        *error = QStringLiteral("cannot write the installer");
        return false;
    }
    for (int i = 0; i < items.size(); ++i) {
        QByteArray length;
        // The 4 bytes that layoutResource() adds to each item's size.
        append32(length, layout.itemSizes.at(i));
        if (!write(length.constData(), length.size())) {
            *error = QStringLiteral("cannot write the installer");
            return false;
        }
        // A file that changed size since would break the offsets.
        if (!copyFile(items.at(i).sourceFile, write, error, layout.itemSizes.at(i)))
            return false;
    }
    if (!write(layout.names.constData(), layout.names.size())
        || !write(layout.structure.constData(), layout.structure.size())) {
        *error = QStringLiteral("cannot write the installer");
        return false;
    }
    return true;
}

bool KdInstallerMaker::make(const Inputs &inputs, QString *error, QStringList *notes)
{
    // Has to live until writeProgram() returns, since the payload zip may lie in it; it is deleted
    // with its contents on return.
    QTemporaryDir scratch;
    QString payloadZip;
    Stub stub;
    if (!checkInputs(inputs, &stub, &payloadZip, &scratch, error))
        return false;
    QStringList said;
    QVector<Item> artwork;
    if (!inputs.artwork.isEmpty() && !KdMakerArtwork::collect(inputs.artwork, &artwork, &said, error))
        return false;
    QString config = QFileInfo(inputs.config).absoluteFilePath();
    // Receives the payload and configuration paths as pointers, so the list of items is put
    // together after this call, from whatever the paths are by then.
    if (!addUninstaller(inputs, artwork, &scratch, &payloadZip, &config, error, &said))
        return false;
    QVector<Item> items{
        {QStringLiteral("package.zip"), payloadZip},
        {QStringLiteral("config/installConfig.xml"), config},
        {QStringLiteral("lisence/lisence.txt"), inputs.license},
    };
    if (!inputs.icon.isEmpty())
        items.append({QStringLiteral("config/appIcon.png"), inputs.icon});
    items += artwork;
    if (!writeProgram(inputs, inputs.stub, stub, items, inputs.output, error, &said))
        return false;
    // Filled in on success alone; a null pointer means that the caller does not want the notes.
    if (notes)
        *notes = said;
    return true;
}

namespace {

// A PNG file with a header naming a size: what the installer can scale into
// the desktop's icon theme. The image data is the installer's to decode.
bool isPngImage(const QString &path, QString *problem)
{
    // The size is required by pngSize() but not used here; what counts is whether it can be read.
    int width = 0;
    int height = 0;
    return KdMakerArtwork::pngSize(path, &width, &height, problem);
}

} // namespace

// `option` is the command-line option that messages blame and `plain` the program they suggest
// instead. On success `stub` is ready for writeProgram().
bool KdInstallerMaker::checkStub(const QString &path, const QString &option, const QString &plain, Stub *stub,
                                 QString *error)
{
    const QFileInfo stubFile(path);
    if (!stubFile.isFile() || !stubFile.isReadable() || stubFile.size() == 0)
        return KdError::fail(error, QStringLiteral("%1: %2: not a readable program").arg(option, path));
    QString stubProblem;
    if (!readStub(path, stub, &stubProblem))
        return KdError::fail(error, QStringLiteral("%1: %2: %3").arg(option, path, stubProblem));
    // Comes after readStub(), because the search for a trailer needs the length without the
    // certificate table.
    if (hasTrailer(path, stub->length))
        return KdError::fail(error, QStringLiteral("%1: %2: already a made installer or uninstaller; use %3").arg(option, path, plain));
    return true;
}

// Makes a program from another stub than the one in `inputs`, which supplies just the signing
// settings here. It does not call checkSigning(), so a caller should have done that before.
bool KdInstallerMaker::makeProgram(const Inputs &inputs, const QString &stubPath, const QString &option,
                                   const QString &plain, const QVector<Item> &items, const QString &output,
                                   QString *error, QStringList *notes)
{
    Stub stub;
    return checkStub(stubPath, option, plain, &stub, error)
        && writeProgram(inputs, stubPath, stub, items, output, error, notes);
}

bool KdInstallerMaker::checkInputs(const Inputs &inputs, Stub *stub, QString *payloadZip, QTemporaryDir *scratch,
                                   QString *error)
{
    if (!checkStub(inputs.stub, QStringLiteral("--stub"), QStringLiteral("kdsetup-stub"), stub, error))
        return false;
    // Done before the payload is packed, so a missing key file or signer is reported without that
    // wait.
    if (!checkSigning(inputs, *stub, error))
        return false;

    // zstd unless told otherwise: about a sixth smaller than deflate on real
    // application folders, and unpacked as fast (docs/performance.md).
    KdPacker::Method method = KdPacker::Method::Zstd;
    // With no method named, a folder is packed with zstd, while a ready-made archive keeps its
    // compression and is at most completed with directory entries.
    if (!inputs.method.isEmpty() && !KdPacker::methodNamed(inputs.method, &method))
        return KdError::fail(error, QStringLiteral("--method: %1: neither deflate nor zstd").arg(inputs.method));
    QString packProblem;
    const QFileInfo payload(inputs.payload);
    if (payload.isDir()) {
        if (!scratch->isValid())
            return KdError::fail(error, QStringLiteral("cannot make a temporary folder: %1").arg(scratch->errorString()));
        *payloadZip = scratch->filePath(QStringLiteral("package.zip"));
        if (!KdPacker::pack(payload.absoluteFilePath(), *payloadZip, method, &packProblem))
            return KdError::fail(error, QStringLiteral("--payload: %1").arg(packProblem));
    } else if (payload.isFile()) {
        // An archive without directory entries gets them in the bundled copy;
        // with a method, its files are compressed again by it.
        const QString completed = scratch->filePath(QStringLiteral("package.zip"));
        int added = 0;
        const bool copied = inputs.method.isEmpty()
                ? KdPacker::addDirectories(payload.absoluteFilePath(), completed, &added, &packProblem)
                : KdPacker::repack(payload.absoluteFilePath(), completed, method, &packProblem);
        if (!copied)
            return KdError::fail(error, QStringLiteral("--payload: %1").arg(packProblem));
        *payloadZip = added > 0 || !inputs.method.isEmpty() ? completed : payload.absoluteFilePath();
    } else {
        // A path that does not exist ends up here too.
        return KdError::fail(error, QStringLiteral("--payload: %1: neither a directory nor a .zip file").arg(inputs.payload));
    }

    const QString configPath = QFileInfo(inputs.config).absoluteFilePath();
    if (!QFileInfo(configPath).isFile())
        return KdError::fail(error, QStringLiteral("--config: %1: file does not exist").arg(inputs.config));
    QString problem;
    const KdSetupConfig config(configPath);
    // The same check that kdconfigcheck runs, so both reach the same verdict on a file.
    if (!config.checkUsable(&problem))
        return KdError::fail(error, QStringLiteral("--config: %1: %2").arg(configPath, problem));

    if (!isUtf8Text(inputs.license, &problem))
        return KdError::fail(error, QStringLiteral("--license: %1: %2").arg(inputs.license, problem));
    if (!inputs.icon.isEmpty() && !isPngImage(inputs.icon, &problem))
        return KdError::fail(error, QStringLiteral("--icon: %1: %2").arg(inputs.icon, problem));
    return true;
}

// For a stub known by its path. It tests the file type and the signing inputs, but does not look
// for a bundle already appended; checkStub() does that.
bool KdInstallerMaker::checkSigning(const Inputs &inputs, const QString &stubPath, QString *error)
{
    Stub stub;
    QString problem;
    if (!readStub(stubPath, &stub, &problem))
        return KdError::fail(error, QStringLiteral("--uninstaller-stub: %1: %2").arg(stubPath, problem));
    return checkSigning(inputs, stub, error);
}

bool KdInstallerMaker::checkSigning(const Inputs &inputs, const Stub &stub, QString *error)
{
    // Without a key nothing is signed, so a password file or timestamp URL given alone is refused
    // rather than silently ignored.
    if (inputs.signPkcs12.isEmpty()) {
        if (!inputs.signPasswordFile.isEmpty() || !inputs.timestampUrl.isEmpty())
            return KdError::fail(error, QStringLiteral("--sign-password-file and --timestamp-url need --sign-pkcs12"));
        return true;
    }
    if (!stub.isPeImage)
        return KdError::fail(error, QStringLiteral("--sign-pkcs12: %1 is no Windows program; only Windows installers "
                                                   "are signed")
                                        .arg(inputs.stub));
    for (const QString &file : {inputs.signPkcs12, inputs.signPasswordFile}) {
        const QFileInfo info(file);
        // The password file is optional, so an empty path is skipped.
        if (!file.isEmpty() && (!info.isFile() || !info.isReadable()))
            return KdError::fail(error, QStringLiteral("%1: %2: not a readable file")
                                            .arg(file == inputs.signPkcs12 ? QStringLiteral("--sign-pkcs12")
                                                                           : QStringLiteral("--sign-password-file"),
                                                 file));
    }
    // Strict parsing, and then a host and one of two schemes are required: "https:" fails for want
    // of a host, and an ftp address for its scheme.
    const QUrl url(inputs.timestampUrl, QUrl::StrictMode);
    if (!inputs.timestampUrl.isEmpty()
        && (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))))
        return KdError::fail(error, QStringLiteral("--timestamp-url: %1: not an http or https URL").arg(inputs.timestampUrl));
    if (osslsigncode().isEmpty())
        return KdError::fail(error, QStringLiteral("--sign-pkcs12: osslsigncode is not installed (Debian package "
                                                   "osslsigncode)"));
    return true;
}

namespace {

// Replaces the stub's security directory entry, copied into `out`, by zeros:
// its certificate table has been left behind.
bool forgetSignature(QFileDevice *out, qint64 entry)
{
    // The position is restored afterwards, because the caller goes on appending at the end of the
    // file. The entry is 8 bytes, the table's 4-byte offset and 4-byte size, and zeros there mean
    // unsigned.
    const qint64 end = out->pos();
    const QByteArray zeros(8, '\0');
    return out->seek(entry) && out->write(zeros) == zeros.size() && out->seek(end);
}

// Syncs `path` to the disk and makes it executable, so that the rename that
// follows leaves the old installer or the complete new one.
bool finish(const QString &path, QString *reason)
{
    QFile file(path);
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Opening for reading and writing does not truncate, so the finished contents stay. The mode
    // is rwxr-xr-x, set explicitly because a temporary file starts out private to its owner.
    if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(executable)) {
        *reason = file.errorString();
        return false;
    }
    // Covers what was written through other handles as well, provided their buffers have been
    // flushed; writeProgram() closes its file first.
    if (::fsync(file.handle()) != 0) {
        *reason = QStringLiteral("cannot be written");
        return false;
    }
    return true;
}

} // namespace

// `stub` must come from readStub() for the same `stubPath`, and `notes` must not be null here. On
// failure an existing file at `output` stays as it was, and the temporary files are removed.
bool KdInstallerMaker::writeProgram(const Inputs &inputs, const QString &stubPath, const Stub &stub,
                                    const QVector<Item> &items, const QString &output, QString *error,
                                    QStringList *notes)
{
    const QFileInfo target(output);
    // Beside the output, so the final rename stays on one file system.
    QTemporaryFile out(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(output, out.errorString()));

    QString reason;
    const qint64 resourceBytes = resourceSize(items, &reason);
    if (resourceBytes < 0)
        return KdError::fail(error, reason);

    // A short write counts as a failure, so a full disk does not go unnoticed.
    const auto writeOut = [&out](const char *data, qint64 size) { return out.write(data, size) == size; };
    if (!copyFile(stubPath, writeOut, &reason, stub.length))
        return KdError::fail(error, reason);
    if (stub.securityEntry >= 0) {
        // Possible only once the stub is copied: the entry lies inside those bytes, at the same
        // offset as in the stub.
        if (!forgetSignature(&out, stub.securityEntry))
            return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(output, out.errorString()));
        notes->append(QStringLiteral("the stub's Authenticode signature was removed (it cannot cover the appended "
                                     "bundle)%1")
                          .arg(inputs.signPkcs12.isEmpty() ? QStringLiteral(": sign the made installer, "
                                                                            "e.g. with --sign-pkcs12")
                                                           : QString()));
    }
    // The trailer ends on an 8-byte boundary: a signer appends its
    // certificate table right there, without padding of its own.
    const qint64 trailerEnd = out.pos() + resourceBytes + KdAppendedBundle::TrailerSize;
    // If the trailer would end 5 bytes past a multiple of 8, 3 zeros are added. The outer
    // remainder turns 8 into 0 when it is already aligned.
    const QByteArray padding(int((8 - trailerEnd % 8) % 8), '\0');
    if (!writeOut(padding.constData(), padding.size()))
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(output, out.errorString()));

    // Taken after the padding: the trailer records where the resource itself begins, counted from
    // the start of the file.
    const quint64 offset = quint64(out.pos());
    // Zlib's initial value. The checksum runs over the resource alone, not over stub, padding or
    // trailer.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto writeResourceOut = [&](const char *data, qint64 size) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
        return writeOut(data, size);
    };
    if (!writeResource(items, writeResourceOut, &reason))
        return KdError::fail(error, reason);
    // The length is what was really written, not the size worked out beforehand.
    const QByteArray trailer = KdAppendedBundle::trailer(offset, quint64(out.pos()) - offset, quint32(crc));
    if (!writeOut(trailer.constData(), trailer.size()) || !out.flush())
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(output, out.errorString()));
    Q_ASSERT(out.pos() % 8 == 0);
    out.close();

    // osslsigncode writes a new file beside the unsigned one (it refuses to
    // overwrite); the unsigned one goes with `out`.
    QString made = out.fileName();
    const QString signedFile = made + QStringLiteral(".signed");
    // Runs on each way out, so a half-written signed file does not stay behind. After a successful
    // rename the name is gone and there is nothing to remove.
    const auto removeSigned = qScopeGuard([&signedFile] { QFile::remove(signedFile); });
    if (!inputs.signPkcs12.isEmpty()) {
        if (!sign(inputs, made, signedFile, &reason))
            return KdError::fail(error, reason);
        made = signedFile;
        notes->append(QStringLiteral("signed with %1 (SHA-256%2)")
                          .arg(inputs.signPkcs12,
                               inputs.timestampUrl.isEmpty()
                                   ? QStringLiteral(", no timestamp")
                                   : QStringLiteral(", timestamped by %1").arg(inputs.timestampUrl)));
    }
    // Before the rename, because afterwards a crash could leave the output name pointing at
    // incomplete data.
    if (!finish(made, &reason))
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(output, reason));
    // rename() replaces an existing installer in one step.
    if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return KdError::fail(error, QStringLiteral("-o: %1: cannot be written").arg(output));
    // Unsigned, the temporary file has itself become the installer, so its automatic removal is
    // switched off. Signed, it is a leftover and is deleted with `out`.
    if (made == out.fileName())
        out.setAutoRemove(false);
    return true;
}
