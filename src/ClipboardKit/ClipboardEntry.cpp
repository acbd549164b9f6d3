/*
 * Converts history entries and their parts to JSON and back, and answers a few questions about
 * them. Writing builds Qt JSON objects, while reading works on CBOR values; the decode overloads
 * that take a JSON object convert it and pass it on with an empty path. Reading descends from
 * entry to items to representations and files, extending the path at each level so that an error
 * can name its place. An optional field without a value is left out when written and comes back
 * without one, so the two directions of a type must be changed together.
 */
#include "ClipboardKit/ClipboardEntry.h"

#include "ClipboardKit/ClipboardJson.h"
#include "ClipboardKit/PasteboardSnapshot.h"

using ClipboardJson::Path;

namespace {

namespace Key {
// Member names of the JSON form: the field names.
constexpr const char* type = "type";
// The one name here that differs from its constant, as inline is a C++ keyword.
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

// In the order the index writes them (sorted), so that reading walks each list once.
enum RepresentationMember { rBlob, rInline, rSize, rType };
// The enumerators above are positions in this list, so both must keep the same order. A name
// inserted in one place alone would make the later members read each other's values.
const ClipboardJson::Fields<4> representationFields({ Key::blob, Key::inlineData, Key::size, Key::type });
enum FileMember { fBookmark, fContentType, fPath, fSize };
const ClipboardJson::Fields<4> fileFields({ Key::bookmark, Key::contentType, Key::path, Key::size });
enum ItemMember { iFile, iRepresentations };
const ClipboardJson::Fields<2> itemFields({ Key::file, Key::representations });
// Sorted by JSON name and not by meaning, which is why eID stands between eFirstCopied and
// eIsFromVantorelle.
enum EntryMember {
    eContentHash,
    eFirstCopied,
    eID,
    eIsFromVantorelle,
    eIsSaved,
    eItems,
    eKind,
    eLastCopied,
    ePixelHeight,
    ePixelWidth,
    eRecognizedText,
    eSourceBundleID,
    eStoredSize,
    eText,
    eThumbnail,
};
// A new member needs its name here, an enumerator at the same position above, and a count raised
// by one.
const ClipboardJson::Fields<15> entryFields({ Key::contentHash, Key::firstCopied, Key::id, Key::isFromVantorelle,
    Key::isSaved, Key::items, Key::kind, Key::lastCopied, Key::pixelHeight, Key::pixelWidth, Key::recognizedText,
    Key::sourceBundleID, Key::storedSize, Key::text, Key::thumbnail });

QLatin1StringView key(const char* name)
{
    return QLatin1StringView(name);
}

// The value readers, to hand to the member helpers below.
constexpr auto asString = [](const auto& v, const Path& p) { return ClipboardJson::string(v, p); };
constexpr auto asBytes = [](const auto& v, const Path& p) { return ClipboardJson::bytes(v, p); };
constexpr auto asUUID = [](const auto& v, const Path& p) { return ClipboardJson::uuid(v, p); };
constexpr auto asInteger = [](const auto& v, const Path& p) { return ClipboardJson::integer(v, p); };
constexpr auto asDate = [](const auto& v, const Path& p) { return ClipboardJson::date(v, p); };
constexpr auto asBoolean = [](const auto& v, const Path& p) { return ClipboardJson::boolean(v, p); };

// Reads a member that may be missing. The call to required in the return type only names the type
// and is not evaluated, so a missing member does not fail there. A value that is present goes to
// read even if its type is wrong, so a bad value is not mistaken for a missing one.
template <size_t N, typename Read>
auto optionalMember(const ClipboardJson::Members<N>& members, size_t i, Read read)
    -> std::optional<decltype(read(members.required(i), members.at(i)))>
{
    if (const QCborValueConstRef* value = members.optional(i))
        return read(*value, members.at(i));
    return std::nullopt;
}

// The path is passed along with the value so that the reader can say which member it rejected.
template <size_t N, typename Read> auto requiredMember(const ClipboardJson::Members<N>& members, size_t i, Read read)
{
    return read(members.required(i), members.at(i));
}

// Reads an array element by element, keeping its order. T appears only in the result, so callers
// must name it. An exception from one element abandons the whole list, and its path carries that
// element's index.
template <typename T, typename V, typename Decode> QList<T> list(const V& value, const Path& path, Decode decode)
{
    const QCborArray array = ClipboardJson::array(value, path);
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(decode(array.at(i), path.element(i)));
    return result;
}

// Works for any type with an encode method. An empty list gives an empty array, so the member is
// still written.
template <typename T> QJsonArray encodedList(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.encode());
    return array;
}

/// A kind from its raw value, without making a text for each case.
std::optional<ClipboardKind> kindFromText(const QCborValueConstRef& value)
{
    // Built on the first call and reused for later entries. The texts repeat those of rawValue and
    // must match them, or a kind that encode writes could not be read back.
    static const std::array<std::pair<QCborValue, ClipboardKind>, 4> kinds { {
        { QCborValue(QLatin1StringView("text")), ClipboardKind::text },
        { QCborValue(QLatin1StringView("richText")), ClipboardKind::richText },
        { QCborValue(QLatin1StringView("image")), ClipboardKind::image },
        { QCborValue(QLatin1StringView("files")), ClipboardKind::files },
    } };
    for (const auto& [raw, kind] : kinds) {
        if (value == raw)
            return kind;
    }
    // A value that is not text equals none of the four and ends here too; ClipboardEntry::decode
    // tells the two situations apart.
    return std::nullopt;
}

} // namespace

// These texts are what the archive holds, so changing one would make entries already written with
// it unreadable.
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
    // Reached only for a value outside the enum, since the four cases return above.
    return QStringLiteral("text");
}

// Compares against rawValue instead of a second table, so the two directions cannot drift apart.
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
    // Tests for presence, not length: empty inline data is still written, which keeps it distinct
    // from having none.
    if (inlineData)
        json.insert(key(Key::inlineData), ClipboardJson::bytesValue(*inlineData));
    if (blob)
        json.insert(key(Key::blob), ClipboardJson::uuidText(*blob));
    json.insert(key(Key::size), size);
    return json;
}

// Starts with an empty path, so error positions are relative to this object and not to a whole
// index.
ClipboardRepresentation ClipboardRepresentation::decode(const QJsonObject& json)
{
    return decode(QCborMap::fromJsonObject(json), Path {});
}

ClipboardRepresentation ClipboardRepresentation::decode(const QCborValue& value, const Path& path)
{
    using namespace ClipboardJson;
    // Type and size are required, while inline data and blob may each be absent.
    const auto members = representationFields.read(value, path);
    ClipboardRepresentation result;
    result.type = requiredMember(members, rType, asString);
    result.inlineData = optionalMember(members, rInline, asBytes);
    result.blob = optionalMember(members, rBlob, asUUID);
    result.size = requiredMember(members, rSize, asInteger);
    return result;
}

// Cuts trailing slashes, then takes what follows the last remaining slash. For "/a/b//" end goes
// from 6 to 4, the slash is found at 2, and one character from position 3 gives "b".
QString ClipboardFile::name() const
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    // Nothing is left either because the path was empty or because it was all slashes; the two get
    // different names.
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // The search starts at end - 1 so that it does not find the trailing slashes again. Without
    // any slash it gives -1, and the formula below then yields the whole text: "notes" is read
    // from 0 with length 5.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QJsonObject ClipboardFile::encode() const
{
    QJsonObject json;
    json.insert(key(Key::bookmark), ClipboardJson::bytesValue(bookmark));
    json.insert(key(Key::path), path);
    // An unknown size is left out instead of written as 0, so that it stays distinct from an empty
    // file.
    if (size)
        json.insert(key(Key::size), *size);
    if (contentType)
        json.insert(key(Key::contentType), *contentType);
    return json;
}

ClipboardFile ClipboardFile::decode(const QJsonObject& json)
{
    return decode(QCborMap::fromJsonObject(json), Path {});
}

ClipboardFile ClipboardFile::decode(const QCborValue& value, const Path& path)
{
    using namespace ClipboardJson;
    const auto members = fileFields.read(value, path);
    ClipboardFile result;
    result.bookmark = requiredMember(members, fBookmark, asBytes);
    result.path = requiredMember(members, fPath, asString);
    result.size = optionalMember(members, fSize, asInteger);
    result.contentType = optionalMember(members, fContentType, asString);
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
    return decode(QCborMap::fromJsonObject(json), Path {});
}

ClipboardItem ClipboardItem::decode(const QCborValue& value, const Path& path)
{
    const auto members = itemFields.read(value, path);
    ClipboardItem result;
    // The member itself is required, but its array may be empty, as for a file item with no other
    // kept flavours.
    result.representations
        = list<ClipboardRepresentation>(members.required(iRepresentations), members.at(iRepresentations),
            [](const QCborValue& v, const Path& p) { return ClipboardRepresentation::decode(v, p); });
    // The member arrives as a reference into its container, so it is made into the QCborValue that
    // ClipboardFile::decode takes.
    result.file = optionalMember(members, iFile,
        [](const QCborValueConstRef& v, const Path& p) { return ClipboardFile::decode(QCborValue(v), p); });
    return result;
}

// Goes by the declared types alone and does not look at the data. It uses the same set as
// ingestNow does when choosing the size limit, so an entry of another kind that carries an image
// flavour counts as well.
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

// Inline representations add nothing, and an id held twice is listed twice. The order is the one
// in which ingestNow writes the blobs.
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
    // QJsonObject keeps its members sorted by key, so the order of the insertions below does not
    // affect the output.
    QJsonObject json;
    json.insert(key(Key::id), ClipboardJson::uuidText(id));
    json.insert(key(Key::kind), kind.rawValue());
    json.insert(key(Key::items), encodedList(items));
    json.insert(key(Key::firstCopied), ClipboardJson::dateValue(firstCopied));
    json.insert(key(Key::lastCopied), ClipboardJson::dateValue(lastCopied));
    json.insert(key(Key::text), text);
    // The dimensions and the thumbnail are tested separately, because an entry can have the first
    // without the second.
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
    // Both flags are written even when false, because decode requires them.
    json.insert(key(Key::isFromVantorelle), isFromVantorelle);
    json.insert(key(Key::isSaved), isSaved);
    if (recognizedText)
        json.insert(key(Key::recognizedText), *recognizedText);
    return json;
}

ClipboardEntry ClipboardEntry::decode(const QJsonObject& json)
{
    return decode(QCborMap::fromJsonObject(json), Path {});
}

// Stops at the first problem by throwing, so a partly filled entry is not returned. A missing
// optional member is no problem and leaves its field without a value.
ClipboardEntry ClipboardEntry::decode(const QCborValue& value, const Path& path)
{
    using namespace ClipboardJson;
    const auto members = entryFields.read(value, path);
    ClipboardEntry result;
    // Members are checked in the order of the fields, so the first problem reported is the same whatever order
    // the document holds them in.
    result.id = requiredMember(members, eID, asUUID);
    // Matched directly against the stored value, which avoids making a QString for the kind of
    // every entry read.
    const auto kind = kindFromText(members.required(eKind));
    if (!kind) {
        // Called for its failure only, with the result discarded. A number as kind is rejected
        // here for its type, while an unknown text such as "audio" passes and gets the more exact
        // message below.
        ClipboardJson::string(members.required(eKind), members.at(eKind));
        fail(members.at(eKind), QStringLiteral("the text is not one of the kinds"));
    }
    result.kind = *kind;
    // The path of the list is handed down, so a problem deep inside reads like
    // "items[0].representations[1].size" after the entry's own position.
    result.items = list<ClipboardItem>(members.required(eItems), members.at(eItems),
        [](const QCborValue& v, const Path& p) { return ClipboardItem::decode(v, p); });
    result.firstCopied = requiredMember(members, eFirstCopied, asDate);
    result.lastCopied = requiredMember(members, eLastCopied, asDate);
    result.text = requiredMember(members, eText, asString);
    result.pixelWidth = optionalMember(members, ePixelWidth, asInteger);
    result.pixelHeight = optionalMember(members, ePixelHeight, asInteger);
    result.thumbnail = optionalMember(members, eThumbnail, asUUID);
    result.contentHash = requiredMember(members, eContentHash, asString);
    result.storedSize = requiredMember(members, eStoredSize, asInteger);
    result.sourceBundleID = optionalMember(members, eSourceBundleID, asString);
    result.isFromVantorelle = requiredMember(members, eIsFromVantorelle, asBoolean);
    result.isSaved = requiredMember(members, eIsSaved, asBoolean);
    // Absent means that no recognized text is stored, which stays distinct from an empty text.
    result.recognizedText = optionalMember(members, eRecognizedText, asString);
    return result;
}
