#include "PinKit/PinStore.h"

#include "Platform/Files/FileMoves.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/PngWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString listName = QStringLiteral("pins.json");

QJsonObject recordObject(const PinRecord& record)
{
    QJsonObject object;
    if (record.fileURL)
        object.insert(QStringLiteral("fileURL"), record.fileURL->toString(QUrl::FullyEncoded));
    object.insert(QStringLiteral("frame"),
        QJsonArray { QJsonArray { record.frame.x(), record.frame.y() },
            QJsonArray { record.frame.width(), record.frame.height() } });
    object.insert(QStringLiteral("id"), PinStore::imageName(record.id).chopped(4));
    object.insert(QStringLiteral("isLocked"), record.isLocked);
    object.insert(QStringLiteral("isTransparent"), record.isTransparent);
    object.insert(QStringLiteral("opacity"), record.opacity);
    object.insert(QStringLiteral("scale"), record.scale);
    object.insert(QStringLiteral("zoom"), record.zoom);
    return object;
}

std::optional<QPointF> pair(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
        return std::nullopt;
    return QPointF(array[0].toDouble(), array[1].toDouble());
}

std::optional<PinRecord> decodeRecord(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonArray frame = object.value(QStringLiteral("frame")).toArray();
    if (frame.size() != 2)
        return std::nullopt;
    const auto origin = pair(frame[0]);
    const auto size = pair(frame[1]);
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!origin || !size || !id.isString())
        return std::nullopt;
    PinRecord record;
    record.id = QUuid::fromString(id.toString());
    if (record.id.isNull())
        return std::nullopt;
    record.frame = QRectF(origin->x(), origin->y(), size->x(), size->y());
    for (const auto& [key, target] : { std::pair { "isLocked", &record.isLocked },
             std::pair { "isTransparent", &record.isTransparent } }) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isBool())
            return std::nullopt;
        *target = v.toBool();
    }
    for (const auto& [key, target] : { std::pair { "opacity", &record.opacity }, std::pair { "scale", &record.scale },
             std::pair { "zoom", &record.zoom } }) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isDouble())
            return std::nullopt;
        *target = v.toDouble();
    }
    // A zoom or scale far out of range would reopen the pin as a speck or a giant: the nearest valid value is used.
    record.zoom = std::isfinite(record.zoom) ? std::clamp(record.zoom, PinStore::minimumZoom, PinStore::maximumZoom) : 1;
    if (!std::isfinite(record.scale))
        record.scale = 1;
    record.scale = std::min(record.scale, PinStore::maximumScale);
    const QJsonValue file = object.value(QStringLiteral("fileURL"));
    if (file.isString()) {
        const QUrl url(file.toString(), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        record.fileURL = url;
    } else if (!file.isUndefined() && !file.isNull()) {
        return std::nullopt;
    }
    return record;
}

/// A bitmap whose memory the kernel backs with huge pages where it allows: decoding a large pin then takes a few
/// page faults instead of one for every 4 KB, which costs more than the decoding itself on a busy virtual machine.
QImage hugePageImage(const QSize& size, QImage::Format format)
{
    if (!size.isValid() || format == QImage::Format_Invalid)
        return {};
    const qsizetype rowBytes = ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    const size_t bytes = size_t(rowBytes) * size_t(size.height());
    constexpr size_t hugePage = size_t(2) << 20;
    if (bytes < hugePage)
        return QImage(size, format);
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, rounded);
    if (!memory)
        return QImage(size, format);
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(memory), size.width(), size.height(), rowBytes, format, [](void* p) { std::free(p); }, memory);
}

/// The pin whose image a hidden file of `stageImage` was to become, when `name` is exactly such a file's name.
std::optional<QUuid> stagedImageOwner(const QString& name)
{
    static const QRegularExpression staged(QStringLiteral("^\\.([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-"
                                                          "F]{12})\\.png\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                          "[0-9a-f]{4}-[0-9a-f]{12}\\.tmp$"));
    const QRegularExpressionMatch match = staged.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return QUuid::fromString(match.captured(1));
}

/// A pin's decoded image, or why it could not be had; `missing` when no file is there.
struct ReadImage {
    std::optional<QImage> image;
    bool missing = false;
    QString reason;
};

ReadImage readImage(const QString& path)
{
    // A folder, a pipe or a link loop in the image's place is skipped like a missing file.
    QByteArray bytes;
    try {
        bytes = Files::readRegularFile(path, qint64(1) << 31);
    } catch (const Files::FileError& error) {
        if (error.code() == ENOENT)
            return { std::nullopt, true, QString() };
        return { std::nullopt, false, error.description() };
    }
    // The size is read from the PNG's header chunk itself, before the decoder is given anything: a bitmap beyond the
    // limit is never allocated.
    static const QByteArray signature("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    if (bytes.size() < 24 || !bytes.startsWith(signature))
        return { std::nullopt, false, QStringLiteral("damaged: not a PNG file") };
    const quint32 width = qFromBigEndian<quint32>(bytes.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes.constData() + 20);
    if (qint64(width) * qint64(height) > PinStore::maximumPixels)
        return { std::nullopt, false, QStringLiteral("too large: %1\u00d7%2 pixels").arg(width).arg(height) };
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size != QSize(int(width), int(height)))
        return { std::nullopt, false, QStringLiteral("damaged: %1").arg(reader.errorString()) };
    QImage image = hugePageImage(size, reader.imageFormat());
    // The PNG reader decodes into a bitmap of the right size and format as it stands.
    if (!reader.read(&image) || image.isNull())
        return { std::nullopt, false, QStringLiteral("damaged: %1").arg(reader.errorString()) };
    return { std::move(image), false, QString() };
}

} // namespace

QString PinStore::imageName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
}

QString PinStore::listPath() const
{
    return QDir(folder).filePath(listName);
}

QString PinStore::imagePath(const QUuid& id) const
{
    return QDir(folder).filePath(imageName(id));
}

QByteArray PinStore::encode(const List& list)
{
    QJsonArray pins;
    for (const PinRecord& record : list.pins)
        pins.append(recordObject(record));
    // QJsonObject keeps its keys sorted, which is the order the list promises.
    const QJsonObject root { { QStringLiteral("pins"), pins }, { QStringLiteral("version"), list.version } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<PinStore::List> PinStore::decode(const QByteArray& bytes, int* damaged)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue pins = root.value(QStringLiteral("pins"));
    // Version is an integer: a fraction or a number beyond int is a damaged list.
    if (!version.isDouble() || !pins.isArray() || version.toDouble() != double(version.toInt()))
        return std::nullopt;
    List list;
    list.version = version.toInt();
    int bad = 0;
    for (const QJsonValue& value : pins.toArray()) {
        if (auto record = decodeRecord(value))
            list.pins.push_back(*record);
        else
            ++bad;
    }
    if (damaged)
        *damaged = bad;
    return list;
}

void PinStore::write(const std::vector<PinRecord>& records) const
{
    Files::makeDirectories(folder);
    Files::atomicReplace(listPath(), encode(List { 1, records }));
}

void PinStore::writeImage(const QImage& image, const QUuid& id, double scale) const
{
    commitImage(stageImage(image, id, scale), id);
    syncFolder();
}

QString PinStore::stageImage(const QImage& image, const QUuid& id, double scale) const
{
    ImageIO::ImageProperties properties;
    properties.dotsPerInch = scale * 72;
    const auto bytes = image.isNull() ? std::nullopt : ImageIO::writePng(image, properties);
    if (!bytes)
        throw PinStoreError(PinStoreError::Kind::encodingFailed);
    Files::makeDirectories(folder);
    const QString staged = QDir(folder).filePath(QLatin1Char('.') + imageName(id) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp"));
    int fd = Files::openExclusive(staged);
    try {
        Files::writeAll(fd, bytes->constData(), size_t(bytes->size()), staged);
        if (::fsync(fd) != 0)
            throw Files::FileError(QStringLiteral("fsync"), staged, errno);
        // The descriptor is gone whatever close says: never closed twice.
        Files::closeChecked(std::exchange(fd, -1), staged);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        QFile::remove(staged);
        throw;
    }
    return staged;
}

void PinStore::commitImage(const QString& staged, const QUuid& id) const
{
    const QString target = imagePath(id);
    if (::rename(Files::encodeName(staged).constData(), Files::encodeName(target).constData()) != 0) {
        const int error = errno;
        QFile::remove(staged);
        throw Files::FileError(QStringLiteral("rename"), target, error);
    }
}

void PinStore::syncFolder() const
{
    const int fd = ::open(Files::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void PinStore::deleteImage(const QUuid& id) const
{
    QFile::remove(imagePath(id));
}

void PinStore::deleteAll() const
{
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        // Only the link goes: its target is not ours.
        QFile::remove(folder);
        return;
    }
    QDir(folder).removeRecursively();
}

PinStore::Loaded PinStore::load(const QDateTime& now, const std::function<bool(const QUuid&)>& inUse,
    size_t maximumOpened, const std::function<bool()>& stopped) const
{
    Loaded loaded;
    const QDir dir(folder);
    if (!dir.exists())
        return loaded;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return loaded;

    std::optional<List> list;
    bool listMissing = false;
    try {
        list = decode(Files::readRegularFile(listPath(), qint64(64) << 20), &loaded.damagedRecords);
    } catch (const Files::FileError& error) {
        listMissing = error.code() == ENOENT;
    }
    if (list && list->version > 1)
        return loaded;
    loaded.listUnreadable = !list && !listMissing;
    std::vector<PinRecord> records = list ? list->pins : std::vector<PinRecord> {};
    if (records.size() > maximumOpened) {
        loaded.heldBack.assign(records.begin() + std::ptrdiff_t(maximumOpened), records.end());
        records.resize(maximumOpened);
    }

    // A run that ended mid-write leaves its hidden file behind; it never became a pin's image. The writes of pins
    // opened meanwhile are still under way and keep theirs.
    for (const QString& name : entries) {
        const auto owner = stagedImageOwner(name);
        if (owner && !(inUse && inUse(*owner)))
            QFile::remove(dir.filePath(name));
    }

    QSet<QString> keep;
    for (const PinRecord& record : records)
        keep.insert(imageName(record.id));
    for (const PinRecord& record : loaded.heldBack)
        keep.insert(imageName(record.id));
    QStringList unnamed;
    for (const QString& name : entries) {
        if (!name.endsWith(QStringLiteral(".png")) || keep.contains(name))
            continue;
        if (inUse && inUse(QUuid::fromString(name.chopped(4))))
            continue; // a pin opened while the list was read: its image is newer than the list
        unnamed.append(name);
    }

    if (loaded.listUnreadable || loaded.damagedRecords > 0) {
        // Set aside rather than delete: the images of a list we could not read are likely the user's pins.
        const QString aside = dir.filePath(
            QStringLiteral("Unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        try {
            Files::makeDirectories(aside);
            Files::moveNoReplace(listPath(), QDir(aside).filePath(listName));
            for (const QString& name : unnamed)
                Files::moveNoReplace(dir.filePath(name), QDir(aside).filePath(name));
            loaded.setAsideFolder = aside;
        } catch (const Files::FileError&) {
            // What could not be moved stays where it was; nothing is deleted.
            loaded.setAsideFolder = aside;
        }
    } else {
        for (const QString& name : unnamed)
            QFile::remove(dir.filePath(name));
    }

    // The images decode side by side: a restart with many large pins waits about as long as for the largest few.
    std::vector<ReadImage> images(records.size());
    std::atomic<size_t> next { 0 };
    const auto decode = [&] {
        for (size_t i = next++; i < records.size() && !(stopped && stopped()); i = next++)
            images[i] = readImage(imagePath(records[i].id));
    };
    const size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < std::min(cores, records.size()); ++i)
        helpers.emplace_back(decode);
    decode();
    for (std::thread& helper : helpers)
        helper.join();
    // Images left unread are neither pins nor unreadable: nobody waits for them any more.
    if (stopped && stopped())
        return loaded;
    std::vector<PinRecord> unreadable;
    for (size_t i = 0; i < records.size(); ++i) {
        if (images[i].image)
            loaded.pins.emplace_back(records[i], std::move(*images[i].image));
        else if (!images[i].missing) {
            loaded.unreadableImages.emplace_back(records[i].id, images[i].reason);
            unreadable.push_back(records[i]);
        }
    }
    if (!unreadable.empty()) {
        // The pin can't be shown, but its image is the user's: it goes aside with its record, never deleted.
        const QString aside = loaded.setAsideFolder.value_or(dir.filePath(
            QStringLiteral("Unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        try {
            Files::makeDirectories(aside);
            // A list set aside already holds these records.
            if (!QFileInfo::exists(QDir(aside).filePath(listName)))
                Files::createExclusive(QDir(aside).filePath(listName), encode(List { 1, unreadable }));
            for (const PinRecord& record : unreadable)
                Files::moveNoReplace(imagePath(record.id), QDir(aside).filePath(imageName(record.id)));
        } catch (const Files::FileError&) {
            // What could not be moved stays where it was; nothing is deleted.
        }
        loaded.setAsideFolder = aside;
    }
    return loaded;
}
