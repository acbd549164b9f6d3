/*
 * Checks how ClipboardEntry becomes JSON and is read back: the members it writes, the errors it
 * reports, its equality and the values derived from its items. Two builders supply the data, and
 * minimalEntry is fullEntry with five optional fields cleared. Where the written form matters, the
 * JSON goes through bytes in reparsed, so decode meets what a parser makes of the text.
 * entryDecodeError turns a thrown error into a string that the table of failures can compare.
 */
#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/PasteboardSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>


namespace {

ClipboardEntry fullEntry()
{
    ClipboardEntry entry;
    entry.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    entry.kind = ClipboardKind::image;
    // The bookmark states its length of 3 because its first byte is zero, which would otherwise
    // end the string at once. The inline text counts 5 bytes, since é takes two in UTF-8.
    entry.items = {
        ClipboardItem { { ClipboardRepresentation { QStringLiteral("public.png"), std::nullopt,
                              QUuid(QStringLiteral("{7d444840-9dc0-11d1-b245-5ffdce74fad2}")), 3'000'000 },
                            ClipboardRepresentation { QStringLiteral("public.utf8-plain-text"), QByteArray("caf\xc3\xa9"),
                                std::nullopt, 5 } },
            ClipboardFile { QByteArray("\x00\x01\xff", 3), QStringLiteral("/home/ada/Pictures/shot.png"),
                (qint64(1) << 60) + 1, QStringLiteral("image/png") } },
        ClipboardItem { {}, std::nullopt },
    };
    entry.firstCopied = ClipboardDate { 791'234'567.123456789 };
    entry.lastCopied = ClipboardDate { 791'234'999.000001 };
    entry.text = QStringLiteral("café \"quoted\"\n\U0001F600");
    entry.pixelWidth = 3840;
    entry.pixelHeight = 2160;
    entry.thumbnail = QUuid(QStringLiteral("{b5a0c3d2-0000-4000-8000-000000000001}"));
    entry.contentHash = QString(64, QLatin1Char('f'));
    entry.storedSize = 3'000'123;
    entry.sourceBundleID = QStringLiteral("org.gnome.Loupe");
    entry.isFromVantorelle = true;
    entry.isSaved = true;
    entry.recognizedText = QStringLiteral("Hello");
    return entry;
}

ClipboardEntry minimalEntry()
{
    ClipboardEntry entry = fullEntry();
    entry.pixelWidth.reset();
    entry.pixelHeight.reset();
    entry.thumbnail.reset();
    entry.sourceBundleID.reset();
    entry.recognizedText.reset();
    return entry;
}

// Writing and parsing again drops what a QJsonObject holds in memory but JSON text cannot carry,
// such as the C++ type a number was inserted with.
QJsonObject reparsed(const QJsonObject& json)
{
    return QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object();
}

// An empty result means decode accepted the JSON; it compares unequal to the expected description,
// so a case that wrongly decodes fails.
std::optional<QString> entryDecodeError(const QJsonObject& json)
{
    try {
        ClipboardEntry::decode(json);
    } catch (const ClipboardDecodingError& error) {
        return error.description();
    }
    return std::nullopt;
}

} // namespace

TEST(ClipboardEntry, WritesItsFieldsAndReadsThemBackEqual)
{
    for (const ClipboardEntry& entry : { fullEntry(), minimalEntry() }) {
        const QJsonObject json = reparsed(entry.encode());
        EXPECT_EQ(ClipboardEntry::decode(json), entry);
    }

    const QJsonObject full = fullEntry().encode();
    // UUIDs are written in upper case without braces, unlike QUuid's own toString.
    EXPECT_EQ(full.value(QLatin1String("id")).toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(full.value(QLatin1String("kind")).toString(), "image");
    EXPECT_EQ(full.value(QLatin1String("thumbnail")).toString(), "B5A0C3D2-0000-4000-8000-000000000001");
    const QJsonObject item = full.value(QLatin1String("items")).toArray().at(0).toObject();
    // The bytes 00 01 FF give AAH/, so the zero byte survives and the standard Base64 alphabet is
    // used, not the URL-safe one.
    EXPECT_EQ(item.value(QLatin1String("file")).toObject().value(QLatin1String("bookmark")).toString(), "AAH/");
    const QJsonArray representations = item.value(QLatin1String("representations")).toArray();
    // A blob-backed representation has no inline member. keys() returns sorted names, so this says
    // nothing about the order of writing.
    EXPECT_EQ(representations.at(0).toObject().keys(), QStringList({ "blob", "size", "type" }));
    EXPECT_EQ(representations.at(1).toObject().value(QLatin1String("inline")).toString(), "Y2Fmw6k=");

    // Absent optional fields leave their keys out; they are never written as null.
    const QStringList minimalKeys = minimalEntry().encode().keys();
    for (const char* key : { "pixelWidth", "pixelHeight", "thumbnail", "sourceBundleID", "recognizedText" })
        EXPECT_FALSE(minimalKeys.contains(QLatin1String(key))) << key;
    // The entry's 15 fields less the 5 cleared ones; a new required field raises this count.
    EXPECT_EQ(minimalKeys.size(), 10);
}

TEST(ClipboardEntry, NumbersKeepTheirFormInTheText)
{
    const QByteArray text = QJsonDocument(fullEntry().encode()).toJson(QJsonDocument::Compact);
    // Integers without a fraction, even beyond a double's exact range; dates exactly as they were.
    EXPECT_TRUE(text.contains("\"size\":1152921504606846977")) << text.constData();
    EXPECT_TRUE(text.contains("\"storedSize\":3000123"));
    // The comma proves that no fraction or further digit follows. It is there because QJsonObject
    // sorts its keys and recognizedText comes after pixelWidth.
    EXPECT_TRUE(text.contains("\"pixelWidth\":3840,"));
    const ClipboardEntry back = ClipboardEntry::decode(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(back.firstCopied.secondsSinceReferenceDate, 791'234'567.123456789);
    // Doubles at 2^60 lie 256 apart, so a size that passed through one would lose its final 1.
    EXPECT_EQ(back.items.at(0).file->size, (qint64(1) << 60) + 1);

    // A date that happens to be whole, and one written by another writer as an integer, read back too.
    QJsonObject json = fullEntry().encode();
    json.insert(QLatin1String("lastCopied"), 791'234'999);
    EXPECT_EQ(ClipboardEntry::decode(reparsed(json)).lastCopied, ClipboardDate { 791'234'999 });
}

TEST(ClipboardEntry, ReadingFailsOnTheFirstProblem)
{
    const QJsonObject valid = minimalEntry().encode();
    // Copies the valid object and changes one member, so a case gives decode a single thing to
    // refuse. An undefined value removes the key, while null is inserted as a JSON null.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject json = valid;
        if (value.isUndefined())
            json.remove(QLatin1String(key));
        else
            json.insert(QLatin1String(key), value);
        return json;
    };
    // Qt's JSON containers hand out copies, so the altered representation has to be put back at
    // each level: its array, its item, the items, the entry. Leave out one step and the entry
    // would still decode.
    QJsonObject badRepresentation = valid;
    {
        QJsonArray items = valid.value(QLatin1String("items")).toArray();
        QJsonObject item = items.at(0).toObject();
        QJsonArray representations = item.value(QLatin1String("representations")).toArray();
        QJsonObject representation = representations.at(1).toObject();
        representation.insert(QLatin1String("inline"), QStringLiteral("not base64!"));
        representations.replace(1, representation);
        item.insert(QLatin1String("representations"), representations);
        items.replace(0, item);
        badRepresentation.insert(QLatin1String("items"), items);
    }

    // A description is the path to the member, with array positions in brackets, then a colon and
    // the reason. Null in a required member counts as missing, and kinds match by exact case, so
    // Text is refused. Whole strings are compared, so rewording a decoder message means changing
    // it here.
    const struct {
        const char* name;
        QJsonObject json;
        const char* description;
    } failures[] = {
        { "no isSaved", with("isSaved", QJsonValue::Undefined), "isSaved: the required member is missing" },
        { "no isFromVantorelle", with("isFromVantorelle", QJsonValue::Undefined),
            "isFromVantorelle: the required member is missing" },
        { "a null required member", with("text", QJsonValue::Null), "text: the required member is missing" },
        { "a kind in another case", with("kind", QStringLiteral("Text")), "kind: the text is not one of the kinds" },
        { "a kind that is none", with("kind", QStringLiteral("url")), "kind: the text is not one of the kinds" },
        { "a wrong type", with("isSaved", QStringLiteral("false")), "isSaved: expected a boolean but found a string" },
        { "a fraction for an integer", with("storedSize", 12.5), "storedSize: the number is not a 64-bit integer" },
        { "an id that is no UUID", with("id", QStringLiteral("0F8FAD5B-D9CB-469F-A165")),
            "id: the text is not a UUID" },
        { "a thumbnail that is no UUID", with("thumbnail", 7), "thumbnail: expected a string but found a number" },
        { "bytes that are no Base64", badRepresentation,
            "items[0].representations[1].inline: the text is not Base64" },
        { "items that are no list", with("items", QJsonObject()), "items: expected an array but found an object" },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        EXPECT_EQ(entryDecodeError(reparsed(failure.json)), QString::fromUtf8(failure.description));
    }

    // Optional members that are null read as absent; members of other names are ignored.
    const QJsonObject tolerated = with("thumbnail", QJsonValue::Null);
    QJsonObject extra = tolerated;
    extra.insert(QLatin1String("colour"), QStringLiteral("blue"));
    EXPECT_EQ(ClipboardEntry::decode(reparsed(extra)), minimalEntry());
    EXPECT_EQ(ClipboardEntry::decode(reparsed(with("kind", QStringLiteral("richText")))).kind, ClipboardKind::richText);

    // A representation with neither inline data nor a blob reads as one with neither.
    const ClipboardRepresentation neither = ClipboardRepresentation::decode(
        QJsonObject { { QLatin1String("type"), QStringLiteral("public.rtf") }, { QLatin1String("size"), 3 } });
    EXPECT_FALSE(neither.inlineData);
    EXPECT_FALSE(neither.blob);
}

TEST(ClipboardEntry, EqualityLooksAtEveryField)
{
    ClipboardEntry later = fullEntry();
    later.lastCopied = later.lastCopied + 1;
    EXPECT_NE(later, fullEntry());
    ClipboardEntry recognized = minimalEntry();
    // QString() gives the optional a value, an empty text, which must differ from holding none.
    recognized.recognizedText = QString();
    EXPECT_NE(recognized, minimalEntry());

    // Empty data and no data are separate states, and the last check needs the inline member to be
    // written even with no bytes in it.
    const ClipboardRepresentation emptyInline { QStringLiteral("public.rtf"), QByteArray(), std::nullopt, 0 };
    const ClipboardRepresentation noInline { QStringLiteral("public.rtf"), std::nullopt, std::nullopt, 0 };
    EXPECT_NE(emptyInline, noInline);
    EXPECT_EQ(ClipboardRepresentation::decode(reparsed(emptyInline.encode())), emptyInline);
}

TEST(ClipboardEntry, DerivedValues)
{
    // Trailing slashes are dropped before the last component is taken, so /home/ada// gives ada;
    // slashes alone give one slash.
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        { "/home/ada/notes.txt", "notes.txt" },
        { "/home/ada/Projects/", "Projects" },
        { "/home/ada//", "ada" },
        { "///", "/" },
        { "", "" },
        { "relative", "relative" },
    };
    for (const auto& n : names)
        EXPECT_EQ((ClipboardFile { {}, QString::fromUtf8(n.path), {}, {} }.name()), QString::fromUtf8(n.name)) << n.path;

    // Entries built here have no thumbnail and hold their byte inline, so blobIDs finds nothing
    // until a test adds something.
    auto withTypes = [](const QStringList& types) {
        ClipboardEntry entry = minimalEntry();
        entry.items.clear();
        ClipboardItem item;
        for (const QString& type : types)
            item.representations.append({ type, QByteArray("x"), std::nullopt, 1 });
        entry.items.append(item);
        return entry;
    };
    EXPECT_TRUE(withTypes({ QStringLiteral("public.utf8-plain-text"), QStringLiteral("public.tiff") }).hasImageData());
    // Identifiers have to match exactly: public.gif and image/png are near misses, while
    // com.compuserve.gif counts.
    EXPECT_FALSE(withTypes({ QStringLiteral("public.gif"), QStringLiteral("image/png") }).hasImageData());
    EXPECT_TRUE(withTypes({ QStringLiteral("com.compuserve.gif") }).hasImageData());
    ClipboardEntry noItems = minimalEntry();
    noItems.items.clear();
    EXPECT_FALSE(noItems.hasImageData());

    const ClipboardEntry full = fullEntry();
    // Item blobs come before the thumbnail, and the list comparison makes that order part of the
    // check.
    EXPECT_EQ(full.blobIDs(), QList<QUuid>({ *full.items[0].representations[0].blob, *full.thumbnail }));
    ClipboardEntry inlineOnly = withTypes({ QStringLiteral("public.png") });
    inlineOnly.thumbnail = QUuid::createUuid();
    EXPECT_EQ(inlineOnly.blobIDs(), QList<QUuid>({ *inlineOnly.thumbnail }));
    EXPECT_TRUE(withTypes({}).blobIDs().isEmpty());
}

TEST(ClipboardEntry, KindsAndImageTypes)
{
    QStringList raw;
    for (ClipboardKind kind : ClipboardKind::allCases()) {
        raw.append(kind.rawValue());
        EXPECT_EQ(ClipboardKind::fromRawValue(kind.rawValue()), kind);
    }
    EXPECT_EQ(raw, QStringList({ "text", "richText", "image", "files" }));
    EXPECT_FALSE(ClipboardKind::fromRawValue(QStringLiteral("Files")));

    // One more than the compressed set below, which leaves out TIFF although hasImageData accepts
    // it above.
    EXPECT_EQ(PasteboardType::imageTypes().size(), 5);
    EXPECT_EQ(PasteboardType::compressedImageTypes(),
        QSet<QString>({ "public.png", "public.jpeg", "public.heic", "com.compuserve.gif" }));
}
