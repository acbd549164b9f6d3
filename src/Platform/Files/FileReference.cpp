#include "Platform/Files/FileReference.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace Files {

namespace {

const QString kVersion = QStringLiteral("version");
const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");
const QString kSize = QStringLiteral("size");
const QString kModified = QStringLiteral("modified");
constexpr qint64 currentVersion = 1;

std::optional<struct stat> status(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::optional<QByteArray> FileReference::make(const QString& path)
{
    const auto info = status(path);
    if (!info)
        return std::nullopt;
    FileReference reference;
    reference.path = path;
    reference.device = quint64(info->st_dev);
    reference.inode = quint64(info->st_ino);
    reference.size = qint64(info->st_size);
    reference.modified = qint64(info->st_mtim.tv_sec) * 1'000'000'000 + qint64(info->st_mtim.tv_nsec);
    return reference.encode();
}

QByteArray FileReference::encode() const
{
    QJsonObject json;
    json.insert(kVersion, currentVersion);
    json.insert(kPath, path);
    json.insert(kDevice, qint64(device));
    json.insert(kInode, qint64(inode));
    json.insert(kSize, size);
    json.insert(kModified, modified);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<FileReference> FileReference::decode(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    if (json.value(kVersion).toInteger(0) != currentVersion || !json.value(kPath).isString())
        return std::nullopt;
    FileReference reference;
    reference.path = json.value(kPath).toString();
    reference.device = quint64(json.value(kDevice).toInteger());
    reference.inode = quint64(json.value(kInode).toInteger());
    reference.size = json.value(kSize).toInteger();
    reference.modified = json.value(kModified).toInteger();
    return reference;
}

std::optional<FileReference::Resolved> FileReference::resolve(const QByteArray& bookmark)
{
    const auto reference = decode(bookmark);
    if (!reference)
        return std::nullopt;
    const auto info = status(reference->path);
    if (!info)
        return std::nullopt;
    return Resolved { reference->path,
        quint64(info->st_dev) != reference->device || quint64(info->st_ino) != reference->inode };
}

FileResourceValues fileResourceValues(const QString& path)
{
    const auto info = status(path);
    if (!info)
        return {};
    FileResourceValues values;
    if (S_ISREG(info->st_mode))
        values.size = qint64(info->st_size);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.isValid())
        values.contentType = type.name();
    return values;
}

} // namespace Files
