#include "ClipboardKit/ClipboardEntry.h"

#include "ClipboardKit/ClipboardJson.h"
#include "ClipboardKit/PasteboardSnapshot.h"

using ClipboardJson::Path;

namespace {

namespace Key {
// Member names of the JSON form: the field names.
constexpr const char* type = "type";
constexpr const char* inlineData = "inline";
constexpr const char* blob = "blob";
constexpr const char* size = "size";
constexpr const char* bookmark = "bookmark";
constexpr const char* path = "path";
constexpr const char* contentType = "contentType";
constexpr const char* representations = "representations";
constexpr const char* file = "file";
constexpr const char* id = "id";
constexpr const char* kind = "kind";
constexpr const char* items = "items";
constexpr const char* firstCopied = "firstCopied";
constexpr const char* lastCopied = "lastCopied";
constexpr const char* text = "text";
constexpr const char* pixelWidth = "pixelWidth";
constexpr const char* pixelHeight = "pixelHeight";
constexpr const char* thumbnail = "thumbnail";
constexpr const char* contentHash = "contentHash";
constexpr const char* storedSize = "storedSize";
constexpr const char* sourceBundleID = "sourceBundleID";
constexpr const char* isFromVantorelle = "isFromVantorelle";
constexpr const char* isSaved = "isSaved";
constexpr const char* recognizedText = "recognizedText";
} // namespace Key

QLatin1StringView key(const char* name)
{
    return QLatin1StringView(name);
}

template <typename T, typename Read>
std::optional<T> optionalMember(const QJsonObject& json, const char* name, const Path& path, Read read)
{
    if (const auto value = ClipboardJson::optional(json, name))
        return read(*value, path.member(name));
    return std::nullopt;
}

template <typename T, typename Decode> QList<T> list(const QJsonValue& value, const Path& path, Decode decode)
{
    const QJsonArray array = ClipboardJson::array(value, path);
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(decode(array.at(i), path.element(i)));
    return result;
}

template <typename T> QJsonArray encodedList(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.encode());
    return array;
}

} // namespace

QString ClipboardKind::rawValue() const
{
    switch (m_value) {
    case text:
        return QStringLiteral("text");
    case richText:
        return QStringLiteral("richText");
    case image:
        return QStringLiteral("image");
    case files:
        return QStringLiteral("files");
    }
    return QStringLiteral("text");
}

std::optional<ClipboardKind> ClipboardKind::fromRawValue(const QString& raw)
{
    for (ClipboardKind kind : allCases()) {
        if (kind.rawValue() == raw)
            return kind;
    }
    return std::nullopt;
}

QJsonObject ClipboardRepresentation::encode() const
{
    QJsonObject json;
    json.insert(key(Key::type), type);
    if (inlineData)
        json.insert(key(Key::inlineData), ClipboardJson::bytesValue(*inlineData));
    if (blob)
        json.insert(key(Key::blob), ClipboardJson::uuidText(*blob));
    json.insert(key(Key::size), size);
    return json;
}

ClipboardRepresentation ClipboardRepresentation::decode(const QJsonObject& json)
{
    return decode(json, Path {});
}

ClipboardRepresentation ClipboardRepresentation::decode(const QJsonValue& value, const Path& path)
{
    const QJsonObject json = ClipboardJson::object(value, path);
    ClipboardRepresentation result;
    result.type = ClipboardJson::string(ClipboardJson::required(json, Key::type, path), path.member(Key::type));
    result.inlineData = optionalMember<QByteArray>(json, Key::inlineData, path, ClipboardJson::bytes);
    result.blob = optionalMember<QUuid>(json, Key::blob, path, ClipboardJson::uuid);
    result.size = ClipboardJson::integer(ClipboardJson::required(json, Key::size, path), path.member(Key::size));
    return result;
}

QString ClipboardFile::name() const
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QJsonObject ClipboardFile::encode() const
{
    QJsonObject json;
    json.insert(key(Key::bookmark), ClipboardJson::bytesValue(bookmark));
    json.insert(key(Key::path), path);
    if (size)
        json.insert(key(Key::size), *size);
    if (contentType)
        json.insert(key(Key::contentType), *contentType);
    return json;
}

ClipboardFile ClipboardFile::decode(const QJsonObject& json)
{
    return decode(json, Path {});
}

ClipboardFile ClipboardFile::decode(const QJsonValue& value, const Path& path)
{
    const QJsonObject json = ClipboardJson::object(value, path);
    ClipboardFile result;
    result.bookmark
        = ClipboardJson::bytes(ClipboardJson::required(json, Key::bookmark, path), path.member(Key::bookmark));
    result.path = ClipboardJson::string(ClipboardJson::required(json, Key::path, path), path.member(Key::path));
    result.size = optionalMember<qint64>(json, Key::size, path, ClipboardJson::integer);
    result.contentType = optionalMember<QString>(json, Key::contentType, path, ClipboardJson::string);
    return result;
}

QJsonObject ClipboardItem::encode() const
{
    QJsonObject json;
    json.insert(key(Key::representations), encodedList(representations));
    if (file)
        json.insert(key(Key::file), file->encode());
    return json;
}

ClipboardItem ClipboardItem::decode(const QJsonObject& json)
{
    return decode(json, Path {});
}

ClipboardItem ClipboardItem::decode(const QJsonValue& value, const Path& path)
{
    const QJsonObject json = ClipboardJson::object(value, path);
    ClipboardItem result;
    const Path representationsPath = path.member(Key::representations);
    result.representations = list<ClipboardRepresentation>(
        ClipboardJson::required(json, Key::representations, path), representationsPath,
        [](const QJsonValue& v, const Path& p) { return ClipboardRepresentation::decode(v, p); });
    result.file = optionalMember<ClipboardFile>(
        json, Key::file, path, [](const QJsonValue& v, const Path& p) { return ClipboardFile::decode(v, p); });
    return result;
}

bool ClipboardEntry::hasImageData() const
{
    const QSet<QString>& imageTypes = PasteboardType::imageTypes();
    for (const ClipboardItem& item : items) {
        for (const ClipboardRepresentation& representation : item.representations) {
            if (imageTypes.contains(representation.type))
                return true;
        }
    }
    return false;
}

QList<QUuid> ClipboardEntry::blobIDs() const
{
    QList<QUuid> ids;
    for (const ClipboardItem& item : items) {
        for (const ClipboardRepresentation& representation : item.representations) {
            if (representation.blob)
                ids.append(*representation.blob);
        }
    }
    if (thumbnail)
        ids.append(*thumbnail);
    return ids;
}

QJsonObject ClipboardEntry::encode() const
{
    QJsonObject json;
    json.insert(key(Key::id), ClipboardJson::uuidText(id));
    json.insert(key(Key::kind), kind.rawValue());
    json.insert(key(Key::items), encodedList(items));
    json.insert(key(Key::firstCopied), ClipboardJson::dateValue(firstCopied));
    json.insert(key(Key::lastCopied), ClipboardJson::dateValue(lastCopied));
    json.insert(key(Key::text), text);
    if (pixelWidth)
        json.insert(key(Key::pixelWidth), *pixelWidth);
    if (pixelHeight)
        json.insert(key(Key::pixelHeight), *pixelHeight);
    if (thumbnail)
        json.insert(key(Key::thumbnail), ClipboardJson::uuidText(*thumbnail));
    json.insert(key(Key::contentHash), contentHash);
    json.insert(key(Key::storedSize), storedSize);
    if (sourceBundleID)
        json.insert(key(Key::sourceBundleID), *sourceBundleID);
    json.insert(key(Key::isFromVantorelle), isFromVantorelle);
    json.insert(key(Key::isSaved), isSaved);
    if (recognizedText)
        json.insert(key(Key::recognizedText), *recognizedText);
    return json;
}

ClipboardEntry ClipboardEntry::decode(const QJsonObject& json)
{
    return decode(json, Path {});
}

ClipboardEntry ClipboardEntry::decode(const QJsonValue& value, const Path& path)
{
    using namespace ClipboardJson;
    const QJsonObject json = object(value, path);
    auto member = [&](const char* name) { return required(json, name, path); };
    ClipboardEntry result;
    result.id = uuid(member(Key::id), path.member(Key::id));
    const Path kindPath = path.member(Key::kind);
    const auto kind = ClipboardKind::fromRawValue(string(member(Key::kind), kindPath));
    if (!kind)
        fail(kindPath, QStringLiteral("the text is not one of the kinds"));
    result.kind = *kind;
    result.items = list<ClipboardItem>(member(Key::items), path.member(Key::items),
        [](const QJsonValue& v, const Path& p) { return ClipboardItem::decode(v, p); });
    result.firstCopied = date(member(Key::firstCopied), path.member(Key::firstCopied));
    result.lastCopied = date(member(Key::lastCopied), path.member(Key::lastCopied));
    result.text = string(member(Key::text), path.member(Key::text));
    result.pixelWidth = optionalMember<qint64>(json, Key::pixelWidth, path, integer);
    result.pixelHeight = optionalMember<qint64>(json, Key::pixelHeight, path, integer);
    result.thumbnail = optionalMember<QUuid>(json, Key::thumbnail, path, uuid);
    result.contentHash = string(member(Key::contentHash), path.member(Key::contentHash));
    result.storedSize = integer(member(Key::storedSize), path.member(Key::storedSize));
    result.sourceBundleID = optionalMember<QString>(json, Key::sourceBundleID, path, string);
    result.isFromVantorelle = boolean(member(Key::isFromVantorelle), path.member(Key::isFromVantorelle));
    result.isSaved = boolean(member(Key::isSaved), path.member(Key::isSaved));
    result.recognizedText = optionalMember<QString>(json, Key::recognizedText, path, string);
    return result;
}
