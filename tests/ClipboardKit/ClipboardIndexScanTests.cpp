/*
 * Compares two readers of the clipboard index: ClipboardIndexScan, which may give no answer, and
 * the document reader in ClipboardStore. The first test writes sample entries with encode and
 * expects the scan to return them unchanged, in compact and indented form. The second feeds
 * hand-written JSON, states for each case whether the scan should answer, and where it does,
 * requires the document reader to give the same entries. A missing answer is not checked against
 * the document reader.
 */
#include "ClipboardKit/ClipboardArchiveError.h"
#include "ClipboardKit/ClipboardIndexScan.h"
#include "ClipboardKit/ClipboardStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QList<ClipboardEntry> sampleEntries()
{
    ClipboardEntry image;
    image.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    image.kind = ClipboardKind::image;
    // The file size of 2^40 + 1 has 13 digits, which the scan takes; the second test shows it
    // refusing 16.
    image.items = {
        ClipboardItem { { ClipboardRepresentation { QStringLiteral("public.png"), std::nullopt,
                              QUuid(QStringLiteral("{7d444840-9dc0-11d1-b245-5ffdce74fad2}")), 3'000'000 },
                            ClipboardRepresentation { QStringLiteral("public.utf8-plain-text"),
                                QByteArray("caf\xc3\xa9"), std::nullopt, 5 } },
            ClipboardFile { QByteArray("\x00\x01\xff", 3), QStringLiteral("/home/ada/Pictures/shot \"1\".png"),
                (qint64(1) << 40) + 1, QStringLiteral("image/png") } },
        ClipboardItem { {}, std::nullopt },
    };
    image.firstCopied = ClipboardDate { 791'234'567.123456789 };
    image.lastCopied = ClipboardDate { 791'234'999.000001 };
    // The writer puts the emoji out as plain UTF-8, which the scan reads. The same character as an
    // escaped surrogate pair makes it give up, as a case below shows.
    image.text = QStringLiteral("café \"quoted\"\n\t\\ / \U0001F600 \x7f");
    image.pixelWidth = 3840;
    image.pixelHeight = 2160;
    image.thumbnail = QUuid(QStringLiteral("{b5a0c3d2-0000-4000-8000-000000000001}"));
    image.contentHash = QString(64, QLatin1Char('f'));
    image.storedSize = 3'000'123;
    image.sourceBundleID = QStringLiteral("org.gnome.Loupe");
    image.isFromVantorelle = true;
    image.isSaved = true;
    image.recognizedText = QStringLiteral("Hello");

    ClipboardEntry text;
    text.id = QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    text.kind = ClipboardKind::richText;
    text.items = { ClipboardItem {
        { ClipboardRepresentation { QStringLiteral("public.rtf"), QByteArray(), std::nullopt, 0 } }, std::nullopt } };
    text.firstCopied = ClipboardDate { -0.5 };
    // Written with an exponent, which is allowed for a date although a pixelWidth of 1e3 is
    // refused.
    text.lastCopied = ClipboardDate { 1e300 };
    text.storedSize = -1;

    // Starts as a copy of text, so it shares its items, dates and negative stored size.
    ClipboardEntry files = text;
    files.id = QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    files.kind = ClipboardKind::files;
    files.text = QStringLiteral("a\nb");
    return { image, text, files };
}

QByteArray indexJson(const QList<ClipboardEntry>& entries, QJsonDocument::JsonFormat format)
{
    QJsonArray array;
    for (const ClipboardEntry& entry : entries)
        array.append(entry.encode());
    // The version is the literal 2, so the first test holds as long as
    // ClipboardStore::currentVersion is not below it.
    return QJsonDocument(QJsonObject { { QStringLiteral("entries"), array }, { QStringLiteral("version"), 2 } })
        .toJson(format);
}

/// What the document reader makes of `json`: the entries, or the error's description.
std::variant<QList<ClipboardEntry>, QString> documentReading(const QByteArray& json)
{
    try {
        return ClipboardStore::decodeIndexDocument(json);
    } catch (const ClipboardArchiveError& error) {
        return error.description();
    }
}

} // namespace

TEST(ClipboardIndexScan, ReadsWhatTheWriterWrites)
{
    const QList<ClipboardEntry> entries = sampleEntries();
    for (const auto format : { QJsonDocument::Compact, QJsonDocument::Indented }) {
        const auto scanned = ClipboardIndexScan::entries(indexJson(entries, format), ClipboardStore::currentVersion);
        ASSERT_TRUE(scanned);
        EXPECT_EQ(*scanned, entries);
    }
    // An index without entries gives an empty list, not a missing answer.
    const auto empty = ClipboardIndexScan::entries(indexJson({}, QJsonDocument::Compact), 2);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(ClipboardIndexScan, WhatItReadsTheDocumentReaderReadsAlike)
{
    // One entry's members, written out by hand so each case can bend one of them.
    const QByteArray id = R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
    // Neither this nor id begins or ends with a comma, so cases join them as they need. The
    // optional members are left out, which lets a case append pixelWidth or sourceBundleID without
    // repeating a name.
    const QByteArray rest = R"("kind":"text","items":[{"representations":[{"type":"public.utf8-plain-text",)"
                            R"("inline":"YQ==","size":1}]}],"firstCopied":790000000.25,"lastCopied":790000001,)"
                            R"("text":"a","contentHash":"00","storedSize":1,"isFromVantorelle":false,"isSaved":false)";
    // The entry argument is the inside of the entry's braces, and version is inserted as raw text.
    const auto index = [](const QByteArray& entry, const QByteArray& version = "2") {
        return R"({"entries":[{)" + entry + R"(}],"version":)" + version + "}";
    };
    struct Case {
        const char* what;
        QByteArray json;
        // False means the scan gives no answer, not that the JSON is invalid: an escaped surrogate
        // pair is valid JSON and still false.
        bool scanned;
    };
    // In the escapes case the escaped character is the letter e that completes a lower-case UUID.
    // The unknown kind is made by replacing text where items follows, which leaves the member
    // named text alone. Cutting 3 bytes removes the colon, the 2 and the closing brace, so the
    // input ends after the name version.
    const Case cases[] = {
        { "as written", index(id + "," + rest), true },
        { "members in another order", R"({"version":2,"entries":[{)" + rest + "," + id + "}]}", true },
        { "unknown members, nested", index(id + R"(,"later":{"a":[1,2.5e3,true,null,"\u00e9"]},)" + rest), true },
        { "null optional members", index(id + R"(,"thumbnail":null,"recognizedText":null,)" + rest), true },
        { "escapes", index(R"("id":"0f8fad5b-d9cb-469f-a165-70867728950\u0065",)" + rest), true },
        { "an older version", index(id + "," + rest, "1"), true },
        { "a newer version", index(id + "," + rest, "3"), false },
        { "no version", R"({"entries":[{)" + id + "," + rest + "}]}", false },
        { "a member twice", index(id + "," + id + "," + rest), false },
        { "a required member missing", index(rest), false },
        { "a required member null", index(R"("id":null,)" + rest), false },
        { "a surrogate pair", index(id + "," + rest + R"(,"sourceBundleID":"\ud83d\ude00")"), false },
        { "a lone surrogate", index(id + "," + rest + R"(,"sourceBundleID":"\ud83d")"), false },
        { "an integer with an exponent", index(id + "," + rest + R"(,"pixelWidth":1e3)"), false },
        { "a sixteen-digit integer", index(id + "," + rest + R"(,"pixelWidth":1234567890123456)"), false },
        { "a fraction where a whole number belongs", index(id + "," + rest + R"(,"pixelWidth":1.5)"), false },
        { "bad UTF-8", index(id + "," + rest + ",\"sourceBundleID\":\"\xc3\x28\""), false },
        { "an overlong form", index(id + "," + rest + ",\"sourceBundleID\":\"\xc0\xaf\""), false },
        { "a raw control character", index(id + "," + rest + ",\"sourceBundleID\":\"\t\""), false },
        { "not Base64", index(id + "," + rest).replace("YQ==", "YQ="), false },
        { "not a UUID", index(R"("id":"x",)" + rest), false },
        { "an unknown kind", index(id + "," + rest).replace("\"text\",\"items", "\"note\",\"items"), false },
        { "garbage after the document", index(id + "," + rest) + "x", false },
        { "a trailing comma", index(id + "," + rest + ","), false },
        { "deep nesting in an unknown member",
            index(id + ",\"deep\":" + QByteArray(100, '[') + QByteArray(100, ']') + "," + rest), false },
        { "an array at the top", "[" + index(id + "," + rest) + "]", false },
        { "cut short", index(id + "," + rest).chopped(3), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scanned = ClipboardIndexScan::entries(c.json, ClipboardStore::currentVersion);
        EXPECT_EQ(scanned.has_value(), c.scanned);
        if (scanned) {
            const auto read = documentReading(c.json);
            // The text after the assertion is evaluated only when it fails, so std::get<QString>
            // runs just where the variant does hold the error.
            ASSERT_TRUE(std::holds_alternative<QList<ClipboardEntry>>(read)) << std::get<QString>(read).toStdString();
            EXPECT_EQ(*scanned, std::get<QList<ClipboardEntry>>(read));
        }
    }
}
