#include "kdinstallermaker.h"

#include "kderror.h"

#include "kdappendedbundle.h"
#include "kdpacker.h"
#include "kdsetupconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include <zlib.h>

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr quint32 kFormatVersion = 2;
constexpr int kHeaderSize = 20;   // "qres", version, tree, data and names offsets
constexpr int kNodeSize = 22;     // format 2: 14 bytes plus an 8-byte timestamp
constexpr quint16 kDirectoryFlag = 0x02;
constexpr quint16 kLanguageC = 1; // QLocale::C: the item serves every locale

// The hash the resource system looks children up by (sorted by it).
quint32 nameHash(const QString &name)
{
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
    int item = -1; // index into the items; -1 for a directory
    QVector<int> children;
    quint32 nameOffset = 0;
};

// The resource's directory tree, breadth first as the format wants it:
// every directory's children are consecutive, sorted by name hash.
class ResourceTree
{
public:
    explicit ResourceTree(const QVector<KdInstallerMaker::Item> &items)
    {
        m_nodes.append(Node());
        for (int i = 0; i < items.size(); ++i)
            add(items.at(i).resourcePath.split(QLatin1Char('/'), Qt::SkipEmptyParts), i);
        orderBreadthFirst();
    }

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
        QByteArray out;
        for (int index : m_order) {
            const Node &node = m_nodes.at(index);
            append32(out, node.nameOffset);
            if (node.item < 0) {
                append16(out, kDirectoryFlag);
                append32(out, quint32(node.children.size()));
                append32(out, node.children.isEmpty() ? 0 : quint32(m_position.value(node.children.first())));
            } else {
                append16(out, 0);
                append16(out, 0); // any country
                append16(out, kLanguageC);
                append32(out, dataOffsets.at(node.item));
            }
            append64(out, 0); // no timestamps: the same inputs give the same bytes
        }
        return out;
    }

private:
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
                m_nodes.append(node);
                found = m_nodes.size() - 1;
                m_nodes[parent].children.append(found);
            }
            parent = found;
        }
    }

    void orderBreadthFirst()
    {
        m_order = {0};
        for (int i = 0; i < m_order.size(); ++i) {
            Node &node = m_nodes[m_order.at(i)];
            std::stable_sort(node.children.begin(), node.children.end(), [this](int a, int b) {
                return nameHash(m_nodes.at(a).name) < nameHash(m_nodes.at(b).name);
            });
            for (int child : qAsConst(node.children))
                m_order.append(child);
        }
        for (int i = 0; i < m_order.size(); ++i)
            m_position.insert(m_order.at(i), i);
    }

    QVector<Node> m_nodes;
    QVector<int> m_order;
    QHash<int, int> m_position;
};

bool copyFile(const QString &path, const KdInstallerMaker::Sink &write, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), kChunk);
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        if (got == 0)
            return true;
        if (!write(buffer.constData(), got)) {
            *error = QStringLiteral("cannot write the installer");
            return false;
        }
    }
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
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0) {
        *problem = QStringLiteral("not UTF-8 text");
        return false;
    }
    return true;
}

// A second bundle after a first would never be found.
bool hasTrailer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= KdAppendedBundle::TrailerSize
        || !file.seek(file.size() - KdAppendedBundle::TrailerSize))
        return false;
    return file.read(KdAppendedBundle::TrailerSize).startsWith(KdAppendedBundle::magic());
}

} // namespace

bool KdInstallerMaker::writeResource(const QVector<Item> &items, const Sink &write, QString *error)
{
    // Data section: each item as a 4-byte length and its bytes.
    QVector<quint32> dataOffsets;
    quint64 dataSize = 0;
    for (const Item &item : items) {
        const QFileInfo info(item.sourceFile);
        if (!info.isFile() || !info.isReadable()) {
            *error = QStringLiteral("%1: not a readable file").arg(item.sourceFile);
            return false;
        }
        dataOffsets.append(quint32(dataSize));
        dataSize += 4 + quint64(info.size());
        if (dataSize > 0xffffffffu) {
            *error = QStringLiteral("%1: too big for the installer's bundle (4 GB in all)").arg(item.sourceFile);
            return false;
        }
    }
    ResourceTree tree(items);
    const QByteArray names = tree.names();
    const QByteArray structure = tree.structure(dataOffsets);

    const quint32 dataOffset = kHeaderSize;
    const quint64 namesOffset = dataOffset + dataSize;
    const quint64 treeOffset = namesOffset + quint64(names.size());
    if (treeOffset + quint64(structure.size()) > 0xffffffffu) {
        *error = QStringLiteral("the bundle is too big (4 GB in all)");
        return false;
    }
    QByteArray header("qres");
    append32(header, kFormatVersion);
    append32(header, quint32(treeOffset));
    append32(header, dataOffset);
    append32(header, quint32(namesOffset));
    Q_ASSERT(header.size() == kHeaderSize && structure.size() == kNodeSize * (structure.size() / kNodeSize));
    if (!write(header.constData(), header.size())) {
        *error = QStringLiteral("cannot write the installer");
        return false;
    }
    for (const Item &item : items) {
        QByteArray length;
        append32(length, quint32(QFileInfo(item.sourceFile).size()));
        if (!write(length.constData(), length.size())) {
            *error = QStringLiteral("cannot write the installer");
            return false;
        }
        if (!copyFile(item.sourceFile, write, error))
            return false;
    }
    if (!write(names.constData(), names.size()) || !write(structure.constData(), structure.size())) {
        *error = QStringLiteral("cannot write the installer");
        return false;
    }
    return true;
}

bool KdInstallerMaker::make(const Inputs &inputs, QString *error)
{
    QTemporaryDir scratch;
    QString payloadZip;
    if (!checkInputs(inputs, &payloadZip, &scratch, error))
        return false;
    return writeInstaller(inputs, payloadZip, error);
}

namespace {

// A PNG file with a header naming a size: what the installer can scale into
// the desktop's icon theme. The image data is the installer's to decode.
bool isPngImage(const QString &path, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    // Signature, IHDR length and type, width, height (big-endian).
    const QByteArray head = file.read(24);
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (head.size() < 24 || !head.startsWith(signature) || head.mid(12, 4) != "IHDR") {
        *problem = QStringLiteral("not a PNG image");
        return false;
    }
    if (qFromBigEndian<quint32>(head.constData() + 16) == 0 || qFromBigEndian<quint32>(head.constData() + 20) == 0) {
        *problem = QStringLiteral("a PNG image without a size");
        return false;
    }
    return true;
}

} // namespace

bool KdInstallerMaker::checkInputs(const Inputs &inputs, QString *payloadZip, QTemporaryDir *scratch,
                                   QString *error)
{
    const QFileInfo stub(inputs.stub);
    if (!stub.isFile() || !stub.isReadable() || stub.size() == 0)
        return KdError::fail(error, QStringLiteral("--stub: %1: not a readable program").arg(inputs.stub));
    if (hasTrailer(inputs.stub))
        return KdError::fail(error, QStringLiteral("--stub: %1: already a made installer; use kdsetup-stub").arg(inputs.stub));

    QString packProblem;
    const QFileInfo payload(inputs.payload);
    if (payload.isDir()) {
        if (!scratch->isValid())
            return KdError::fail(error, QStringLiteral("cannot make a temporary folder: %1").arg(scratch->errorString()));
        *payloadZip = scratch->filePath(QStringLiteral("package.zip"));
        if (!KdPacker::pack(payload.absoluteFilePath(), *payloadZip, &packProblem))
            return KdError::fail(error, QStringLiteral("--payload: %1").arg(packProblem));
    } else if (payload.isFile()) {
        // An archive without directory entries gets them in the bundled copy.
        const QString completed = scratch->filePath(QStringLiteral("package.zip"));
        int added = 0;
        if (!KdPacker::addDirectories(payload.absoluteFilePath(), completed, &added, &packProblem))
            return KdError::fail(error, QStringLiteral("--payload: %1").arg(packProblem));
        *payloadZip = added > 0 ? completed : payload.absoluteFilePath();
    } else {
        return KdError::fail(error, QStringLiteral("--payload: %1: neither a directory nor a .zip file").arg(inputs.payload));
    }

    const QString configPath = QFileInfo(inputs.config).absoluteFilePath();
    if (!QFileInfo(configPath).isFile())
        return KdError::fail(error, QStringLiteral("--config: %1: file does not exist").arg(inputs.config));
    QString problem;
    const KdSetupConfig config(configPath);
    if (!config.checkUsable(&problem))
        return KdError::fail(error, QStringLiteral("--config: %1: %2").arg(configPath, problem));

    if (!isUtf8Text(inputs.license, &problem))
        return KdError::fail(error, QStringLiteral("--license: %1: %2").arg(inputs.license, problem));
    if (!inputs.icon.isEmpty() && !isPngImage(inputs.icon, &problem))
        return KdError::fail(error, QStringLiteral("--icon: %1: %2").arg(inputs.icon, problem));
    return true;
}

bool KdInstallerMaker::writeInstaller(const Inputs &inputs, const QString &payloadZip, QString *error)
{
    const QFileInfo target(inputs.output);
    // Beside the output, so the final rename stays on one file system.
    QTemporaryFile out(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(inputs.output, out.errorString()));

    QString reason;
    const auto writeOut = [&out](const char *data, qint64 size) { return out.write(data, size) == size; };
    if (!copyFile(inputs.stub, writeOut, &reason))
        return KdError::fail(error, reason);
    // The resource starts on an 8-byte boundary.
    const QByteArray padding(int((8 - out.pos() % 8) % 8), '\0');
    if (!writeOut(padding.constData(), padding.size()))
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(inputs.output, out.errorString()));

    const quint64 offset = quint64(out.pos());
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto writeResourceOut = [&](const char *data, qint64 size) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
        return writeOut(data, size);
    };
    QVector<Item> items{
        {QStringLiteral("package.zip"), payloadZip},
        {QStringLiteral("config/installConfig.xml"), inputs.config},
        {QStringLiteral("lisence/lisence.txt"), inputs.license},
    };
    if (!inputs.icon.isEmpty())
        items.append({QStringLiteral("config/appIcon.png"), inputs.icon});
    if (!writeResource(items, writeResourceOut, &reason))
        return KdError::fail(error, reason);
    const QByteArray trailer = KdAppendedBundle::trailer(offset, quint64(out.pos()) - offset, quint32(crc));
    if (!writeOut(trailer.constData(), trailer.size()) || !out.flush())
        return KdError::fail(error, QStringLiteral("-o: %1: %2").arg(inputs.output, out.errorString()));

    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!out.setPermissions(executable))
        return KdError::fail(error, QStringLiteral("-o: %1: cannot make it executable").arg(inputs.output));
    // On disk before the rename, so a crash leaves the old installer or the new one.
    if (::fsync(out.handle()) != 0)
        return KdError::fail(error, QStringLiteral("-o: %1: cannot be written").arg(inputs.output));
    out.close();
    // rename() replaces an existing installer in one step.
    if (std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return KdError::fail(error, QStringLiteral("-o: %1: cannot be written").arg(inputs.output));
    out.setAutoRemove(false);
    return true;
}
