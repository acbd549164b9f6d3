/*
 * Tests how a pasteboard snapshot becomes a clipboard entry, both through an ArchiveFixture with
 * files on disk and through ClipboardIngestRules functions called directly. The helpers build
 * input, such as a PNG that is little more than a header, and read back results, such as blob
 * sizes and thumbnail pixels. The tests then cover inline and blob storage, size limits,
 * duplicates, file references, the text taken from a copy, images, and writes that fail halfway.
 * FileSizeLimit affects the whole process, so it must be destroyed before later writes are
 * expected to work.
 */
#include "ClipboardKit/ClipboardSettings.h"
#include "ClipboardTestSupport.h"
#include "FileFaults.h"
#include "Platform/ImageIO/HeifCodec.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace ClipboardTest;
using ClipboardIngestRules::entryText;

namespace {

PasteboardData plain(const QByteArray& bytes)
{
    return { PasteboardType::plainText, bytes };
}

// Reports a wrong outcome as a failure and then returns an empty entry, so that entry() is not
// called on a skip or a duplicate.
ClipboardEntry addedEntry(const ClipboardIngest& ingest)
{
    EXPECT_EQ(ingest.kind(), ClipboardIngest::Case::added);
    return ingest.kind() == ClipboardIngest::Case::added ? ingest.entry() : ClipboardEntry {};
}

qint64 blobSize(const ArchiveFixture& f, const QUuid& id)
{
    return QFileInfo(f.store.blobURL(id)).size();
}

/// PNG bytes whose header states `width` × `height` and whose data is a few bytes: nothing a decoder may trust.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The CRC-32 that PNG uses, one bit at a time. 0u - (c & 1u) is all ones when the low bit is
    // set and zero otherwise, which applies the polynomial without a branch.
    auto crc = [](const QByteArray& data) {
        quint32 c = 0xffffffffu;
        for (char byte : data) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray out(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        // The check covers the type and the data but not the length, while the length counts the
        // data alone.
        const QByteArray body = QByteArray(type) + data;
        QByteArray check(4, Qt::Uninitialized);
        qToBigEndian<quint32>(crc(body), check.data());
        return out + body + check;
    };
    // Width and height take the first eight bytes, big-endian. Byte 8 is the bit depth and byte 9
    // the colour type, where 6 is RGB with alpha; the rest stay zero.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", {});
}

// QRect's bottom() and right() lie inside the rectangle, hence the <= in both loops. The area must
// be within the image and not empty, as its size is the divisor.
double meanGray(const QImage& image, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

/// Ends a file-size limit that a test set, whatever way the test leaves.
struct FileSizeLimit {
    // Ignoring SIGXFSZ turns an oversized write into an EFBIG error; by default the signal ends
    // the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The hard limit stays unlimited, so the destructor can raise the soft one again without
        // privileges.
        const rlimit limit { bytes, RLIM_INFINITY };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal's default action comes back; in the other order a
    // write in between could end the process.
    ~FileSizeLimit()
    {
        const rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};

// The entry must have a thumbnail, since the optional is dereferenced. A null image means there
// was no data or it did not decode as PNG.
QImage thumbnailOf(ArchiveFixture& f, const ClipboardEntry& entry)
{
    const auto png = Async::waitFor(f.archive->thumbnailData(*entry.thumbnail));
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

} // namespace

TEST(ClipboardIngest, SmallDataStaysInlineAndLargerDataGoesToACompressedBlob)
{
    ArchiveFixture f;
    f.open();
    // 8192 bytes is the largest size kept inline; one more byte goes to a blob.
    const QByteArray inlineText(8192, 'i');
    const ClipboardEntry small = addedEntry(f.ingest(snapshot(ClipboardKind::text, { { plain(inlineText) } })));
    EXPECT_EQ(small.items[0].representations[0],
        (ClipboardRepresentation { PasteboardType::plainText, inlineText, std::nullopt, 8192 }));
    EXPECT_EQ(small.storedSize, 8192);
    EXPECT_TRUE(f.blobNames().isEmpty());

    const QByteArray blobText(8193, 'b');
    const ClipboardEntry large = addedEntry(f.ingest(snapshot(ClipboardKind::text, { { plain(blobText) } })));
    const ClipboardRepresentation& stored = large.items[0].representations[0];
    ASSERT_TRUE(stored.blob);
    EXPECT_FALSE(stored.inlineData);
    // The representation remembers the original 8193 bytes, although the blob of one repeated
    // letter takes less than 1000.
    EXPECT_EQ(stored.size, 8193);
    EXPECT_EQ(large.storedSize, blobSize(f, *stored.blob));
    EXPECT_LT(large.storedSize, 1000);

    // Every field of a new entry.
    EXPECT_EQ(large.kind, ClipboardKind::text);
    EXPECT_EQ(large.firstCopied, ClipboardDate { 5000 });
    EXPECT_EQ(large.lastCopied, ClipboardDate { 5000 });
    EXPECT_EQ(large.text, QString::fromLatin1(blobText));
    EXPECT_EQ(large.sourceBundleID, QStringLiteral("org.example.Editor"));
    EXPECT_FALSE(large.isFromVantorelle || large.isSaved || large.recognizedText || large.thumbnail || large.pixelWidth);
    EXPECT_EQ(large.contentHash.size(), 64);
    EXPECT_NE(large.id, small.id);
    EXPECT_EQ(f.restore(large)[0].representations, QList<PasteboardData>({ plain(blobText) }));
}

TEST(ClipboardIngest, TheLimitAppliesToTheSealedSize)
{
    ArchiveFixture f;
    f.open();
    // Text that compresses well is kept although its bytes pass the limit.
    const QByteArray repetitive = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40000);
    // 45 bytes repeated 40,000 times make 1,800,000. The assertion guards the premise: with a
    // limit above that, the next check would show nothing.
    ASSERT_GT(repetitive.size(), ClipboardSettings::maximumTextBytes);
    const ClipboardEntry kept = addedEntry(f.ingest(snapshot(ClipboardKind::text, { { plain(repetitive) } })));
    EXPECT_LT(kept.storedSize, ClipboardSettings::maximumTextBytes);

    // Text that does not, is refused with its sealed size, and nothing stays on disk.
    const QStringList blobsBefore = f.blobNames();
    // Random bytes do not compress, so a text of exactly the limit ends up 30 bytes over it once
    // sealed.
    const QByteArray noise = randomBytes(ClipboardSettings::maximumTextBytes, 3);
    EXPECT_EQ(f.ingest(snapshot(ClipboardKind::text, { { plain(noise) } })),
        ClipboardIngest::skipped(ClipboardIngestSkip::tooLarge(ClipboardSettings::maximumTextBytes + 30)));
    EXPECT_EQ(f.blobNames(), blobsBefore);

    // With an image type among the representations, the larger limit applies to the whole copy.
    const ClipboardIngest withImage = f.ingest(snapshot(ClipboardKind::text,
        { { plain(noise), { PasteboardType::tiff, QByteArray("not really a TIFF") } } }));
    // The type alone raises the limit, as these bytes are no picture. The 17 bytes of the TIFF
    // stay inline and are added to the sealed noise.
    EXPECT_EQ(addedEntry(withImage).storedSize, ClipboardSettings::maximumTextBytes + 30 + 17);
}

TEST(ClipboardIngest, Repeats)
{
    ArchiveFixture f;
    const PasteboardSnapshot copy = snapshot(ClipboardKind::text, { { plain("same words") } });
    const ClipboardEntry first = addedEntry(f.ingest(copy));
    // The duplicate is recognised by its hash before the key provider is asked again, which the
    // unchanged count shows.
    const int keyCalls = f.provider->calls;
    EXPECT_EQ(f.ingest(copy, { first.contentHash }), ClipboardIngest::duplicate(first.contentHash));
    EXPECT_EQ(f.provider->calls, keyCalls);

    // The hash is fed the kind, a marker for the item, then a representation's type and bytes,
    // with an eight-byte big-endian length before each field. The known input at the end is
    // 8+4+8+4+8+22+8+1 = 63 bytes. Its final a stands in a literal of its own, as a hex escape
    // directly before it would take it in as a digit.
    auto hash = [](ClipboardKind kind, QList<PasteboardData> representations, std::optional<QString> path = {}) {
        std::optional<ClipboardFile> file;
        if (path)
            file = ClipboardFile { QByteArray("ref"), *path, {}, {} };
        return ClipboardIngestRules::contentHash(kind, { ClipboardKeptItem { std::move(representations), file } });
    };
    const PasteboardData a = plain("a");
    const PasteboardData b { PasteboardType::url, "a" };
    EXPECT_NE(hash(ClipboardKind::text, { a }), hash(ClipboardKind::text, { b }));
    EXPECT_NE(hash(ClipboardKind::text, { a, b }), hash(ClipboardKind::text, { b, a }));
    EXPECT_NE(hash(ClipboardKind::text, { a }), hash(ClipboardKind::richText, { a }));
    EXPECT_NE(hash(ClipboardKind::files, {}, QStringLiteral("/a")), hash(ClipboardKind::files, {}, QStringLiteral("/b")));
    // Fields are length-prefixed: moving bytes from one field to the next changes the hash.
    EXPECT_NE(hash(ClipboardKind::text, { { QStringLiteral("ab"), "c" } }), hash(ClipboardKind::text, { { QStringLiteral("a"), "bc" } }));
    // The digest of known input, fed as length-prefixed fields: "text", "item", type, bytes.
    EXPECT_EQ(hash(ClipboardKind::text, { a }),
        QString::fromLatin1(Crypto::Sha256::hash(QByteArray("\0\0\0\0\0\0\0\x04text\0\0\0\0\0\0\0\x04item"
                                                            "\0\0\0\0\0\0\0\x16public.utf8-plain-text\0\0\0\0\0\0\0\x01"
                                                            "a",
                                                     8 + 4 + 8 + 4 + 8 + 22 + 8 + 1))
                                .toHex()));
}

TEST(ClipboardIngest, FilesAreKeptAsReferences)
{
    ArchiveFixture f;
    const QString first = f.dir.path() + "/Report 2024.pdf";
    const QString folder = f.dir.path() + "/Photos";
    writeFile(first, "pdf");
    QDir().mkpath(folder);
    auto item = [](const QString& url) {
        return QList<PasteboardData> { { PasteboardType::fileURL, url.toUtf8() }, plain("name") };
    };
    // The first URL is percent-encoded for the space in its name, the second ends with a slash,
    // and the third is not a local file.
    const ClipboardEntry entry = addedEntry(f.ingest(snapshot(ClipboardKind::files,
        { item(QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded)),
            item(QUrl::fromLocalFile(folder + "/").toString()), item(QStringLiteral("https://example.org/x")) })));
    ASSERT_EQ(entry.items.size(), 2);
    EXPECT_EQ(entry.items[0].file->path, first);
    EXPECT_EQ(entry.items[0].file->size, 3);
    EXPECT_EQ(entry.items[0].file->contentType, QStringLiteral("application/pdf"));
    EXPECT_EQ(entry.items[1].file->path, folder);
    EXPECT_FALSE(entry.items[1].file->size);
    for (const ClipboardItem& kept : entry.items)
        EXPECT_EQ(kept.representations.size(), 1) << "no public.file-url representation";
    EXPECT_EQ(entry.text, QStringLiteral("Report 2024.pdf\nPhotos"));
    // The 8 is the four-byte text "name" kept for two items. The bookmarks count, but the
    // referenced file's 3 bytes do not.
    EXPECT_EQ(entry.storedSize, 8 + entry.items[0].file->bookmark.size() + entry.items[1].file->bookmark.size());

    EXPECT_EQ(f.ingest(snapshot(ClipboardKind::files,
                  { item(QStringLiteral("https://example.org/x")), item(QStringLiteral("file:///no/such/file")),
                      item(QStringLiteral("\xff")) })),
        ClipboardIngest::skipped(ClipboardIngestSkip::noFiles()));
}

TEST(ClipboardIngest, TheEntrysText)
{
    const QString twelveThousand = QString(12000, QLatin1Char('x'));
    QString families;
    for (int i = 0; i < 10001; ++i)
        families += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // One family is a single character but eight code units: three emoji of two units and two
    // joiners. Dropping 8 units leaves 10,000 of the 10,001.
    const QString tenThousandFamilies = families.left(families.size() - 8);

    // A flavour gives way when it is blank, not UTF-8 or not RTF at all. RTF that parses but holds
    // no text ends the search, so the HTML after it is not used. In HTML a tag turns into a space,
    // which gives bold one before it and two after.
    const struct {
        const char* name;
        QList<PasteboardData> representations;
        QString text;
    } cases[] = {
        { "plain text before RTF", { plain("plain"), { PasteboardType::rtf, R"({\rtf1 formatted})" } },
            QStringLiteral("plain") },
        { "blank plain text gives way", { plain(" \n\t "), { PasteboardType::rtf, R"({\rtf1 formatted})" } },
            QStringLiteral("formatted") },
        { "plain text is used untrimmed", { plain("  padded \n") }, QStringLiteral("  padded \n") },
        { "text that is not UTF-8 gives way", { plain("\xc3\x28"), { PasteboardType::url, "https://a.example/" } },
            QStringLiteral("https://a.example/") },
        { "RTF that is empty", { { PasteboardType::rtf, R"({\rtf1\ansi{\fonttbl\f0 Arial;}})" }, { PasteboardType::html, "<p>x</p>" } },
            QString() },
        { "RTF that is not RTF", { { PasteboardType::rtf, "plain words" }, { PasteboardType::html, "<b>bold</b> second" } },
            QStringLiteral(" bold  second") },
        { "HTML with a tag left open", { { PasteboardType::html, "a<br>b < c" } }, QStringLiteral("a b < c") },
        { "no text flavour", { { PasteboardType::png, "png" } }, QString() },
        { "cut to 10,000 characters", { plain(twelveThousand.toUtf8()) }, twelveThousand.left(10000) },
        { "characters, not code units", { plain(families.toUtf8()) }, tenThousandFamilies },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entryText(ClipboardKind::richText, { ClipboardKeptItem { c.representations, std::nullopt } }), c.text);
    }

    // The file names of a files copy are never cut.
    QList<ClipboardKeptItem> files;
    QStringList names;
    // With at least 10 characters a name, the list passes 20,000, twice the cut shown above.
    for (int i = 0; i < 2000; ++i) {
        names.append(QStringLiteral("file-%1.txt").arg(i));
        files.append({ {}, ClipboardFile { {}, QStringLiteral("/home/ada/") + names.last(), {}, {} } });
    }
    EXPECT_EQ(entryText(ClipboardKind::files, files), names.join(QLatin1Char('\n')));
}

TEST(ClipboardIngest, LongTextsAreJudgedAndCutWithoutDecodingThemWhole)
{
    // The quick UTF-8 check must judge as Qt's decoder does, and a cut of the bytes must equal the cut of the text.
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid;
        // Compared for valid input alone; a no-break space counts as a space here.
        bool hasNonSpace;
    } cases[] = {
        { "ASCII after blanks", QByteArray(40, ' ') + "x" + QByteArray(40, 'y'), true, true },
        { "blanks only, a no-break space among them", " \t\n\xc2\xa0 ", true, false },
        { "four-byte characters", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true, true },
        { "an overlong slash", "ab\xc0\xaf", false, false },
        { "an overlong three-byte form", "\xe0\x80\xaf", false, false },
        { "a surrogate", "\xed\xa0\x80", false, false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false, false },
        { "a character cut short at the end", QByteArray(20, 'a') + "\xe2\x82", false, false },
        { "a stray continuation byte after eight ASCII bytes", "abcdefgh\x80", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool hasNonSpace = false;
        EXPECT_EQ(ClipboardIngestRules::isValidUtf8(c.bytes, &hasNonSpace), c.valid);
        EXPECT_EQ(ClipboardIngestRules::utf8Text(c.bytes).has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(hasNonSpace, c.hasNonSpace);
        }
    }

    // Characters of many code units lying across the first part looked at: the cut still ends between characters.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    for (int lead : { 0, 1, 7, 15, 16, 17, 30 }) {
        SCOPED_TRACE(lead);
        QString text = QString(lead, QLatin1Char('x'));
        for (int i = 0; i < 40; ++i)
            text += family;
        // Sixteen characters are lead letters of one unit, then families of eight. With lead 15
        // that is 15 + 8 = 23 units; with lead 0 it is 128.
        const QString expected = text.left(lead >= 16 ? 16 : lead + (16 - lead) * family.size());
        EXPECT_EQ(ClipboardIngestRules::prefixCharacters(text, 16), expected);
        EXPECT_EQ(ClipboardIngestRules::utf8PrefixCharacters(text.toUtf8(), 16), expected);
    }
    // The sixteenth character seems to end where the part looked at ends, but goes on with more accents.
    const QString accents = QStringLiteral("e") + QString(20, QChar(0x0301));
    // Fourteen letters, the family and the accented e make sixteen characters, 14 + 8 + 21 = 43
    // units. The e and its 20 combining accents are one character and must not be split.
    const QString text = QString(14, QLatin1Char('x')) + family + accents + QStringLiteral("tail");
    EXPECT_EQ(ClipboardIngestRules::prefixCharacters(text, 16), text.left(14 + family.size() + accents.size()));
    EXPECT_EQ(
        ClipboardIngestRules::utf8PrefixCharacters(text.toUtf8(), 16), text.left(14 + family.size() + accents.size()));
}

TEST(ClipboardIngest, Images)
{
    ArchiveFixture f;
    f.open();
    const QByteArray png = imageFile(600, 400, "png");
    const ClipboardEntry image = addedEntry(f.ingest(snapshot(ClipboardKind::image, { { { PasteboardType::png, png } } })));
    EXPECT_EQ(image.pixelWidth, 600);
    EXPECT_EQ(image.pixelHeight, 400);
    ASSERT_TRUE(image.thumbnail);
    // A PNG is sealed as it is, without a second compression; so is the thumbnail.
    const qint64 blob = blobSize(f, *image.items[0].representations[0].blob);
    EXPECT_EQ(blob, png.size() + 30);
    EXPECT_EQ(image.storedSize, blob + blobSize(f, *image.thumbnail));
    const QImage thumbnail = thumbnailOf(f, image);
    // The longer side becomes 256, so 600 × 400 gives a height of 400 × 256 / 600, about 171.
    EXPECT_EQ(thumbnail.width(), 256);
    EXPECT_NEAR(thumbnail.height(), 171, 1);
    EXPECT_TRUE(image.hasImageData());

    // The size the file states, and an upright thumbnail: the bright corner turns with the picture.
    const QByteArray rotated = jpegWithExifOrientation(imageFile(300, 200, "jpeg", 9), 6);
    // Orientation 6 asks for a quarter turn clockwise when shown. The stated size stays 300 × 200,
    // while the thumbnail stands upright with the bright corner at the top right.
    const ClipboardEntry photo
        = addedEntry(f.ingest(snapshot(ClipboardKind::image, { { { PasteboardType::jpeg, rotated } } })));
    EXPECT_EQ(photo.pixelWidth, 300);
    EXPECT_EQ(photo.pixelHeight, 200);
    const QImage upright = thumbnailOf(f, photo);
    EXPECT_EQ(upright.height(), 256);
    EXPECT_NEAR(upright.width(), 171, 1);
    EXPECT_GT(meanGray(upright, QRect(upright.width() - 30, 5, 20, 20)), 220);
    EXPECT_LT(meanGray(upright, QRect(5, 5, 20, 20)), 180);

    // The copy is kept even when nothing decodes. A size can come from the header alone: 40000 ×
    // 40000 is recorded, but at four bytes a pixel it would take 6.4 GB, and no thumbnail is made.
    // In the third case the PNG is chosen though the TIFF comes first, and the TIFF does not step
    // in for the thumbnail.
    const struct {
        const char* name;
        QList<PasteboardData> representations;
        std::optional<QSize> pixelSize;
        bool thumbnail;
    } cases[] = {
        { "bytes no decoder reads", { { PasteboardType::png, "garbage" } }, std::nullopt, false },
        { "a header that promises too much", { { PasteboardType::png, pngHeaderOnly(40000, 40000) } },
            QSize(40000, 40000), false },
        { "a PNG that does not decode, then a TIFF", { { PasteboardType::tiff, imageFile(20, 10, "tiff") },
            { PasteboardType::png, pngHeaderOnly(50, 50) } }, QSize(50, 50), false },
        { "a GIF", { { PasteboardType::gif, QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9"
                                                       "\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                                                       "D\x01\x00;", 43) } },
            QSize(1, 1), true },
        { "a HEIC", { { PasteboardType::heic, ImageIO::writeHeic(QImage::fromData(imageFile(64, 48, "png")), {}).value_or("") } },
            QSize(64, 48), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardEntry entry = addedEntry(f.ingest(snapshot(ClipboardKind::image, { c.representations })));
        EXPECT_EQ(entry.pixelWidth.has_value(), c.pixelSize.has_value());
        if (c.pixelSize) {
            EXPECT_EQ(QSize(int(*entry.pixelWidth), int(*entry.pixelHeight)), *c.pixelSize);
        }
        EXPECT_EQ(entry.thumbnail.has_value(), c.thumbnail);
    }
}

TEST(ClipboardIngest, AFailedBlobWriteLeavesNoBlob)
{
    // Three blobs; the second write fails, from a disk that fills up or from the process's file-size limit.
    const QList<PasteboardData> three { plain(randomBytes(20000, 1)), { PasteboardType::rtf, randomBytes(300000, 2) },
        { PasteboardType::html, randomBytes(20000, 3) } };
    // Random bytes keep their size, so of 20,000, 300,000 and 20,000 bytes just the middle one
    // passes the 100,000 limit of the second case.
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(ArchiveFixture&)> limit;
        const char* error;
    } cases[] = {
        { "disk full",
            [](ArchiveFixture& f) {
                FileFaults::failWrites({ f.store.folder, ENOSPC, 1 });
                // A shared_ptr runs its deleter even for a null pointer, so this clears the write
                // failures when the guard goes; a unique_ptr would not.
                return std::shared_ptr<void>(nullptr, [](void*) { FileFaults::clear(); });
            },
            "No space left on device" },
        { "file too large", [](ArchiveFixture&) { return std::make_shared<FileSizeLimit>(100'000); },
            "File too large" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture f;
        f.open();
        // 9000 bytes are over the inline size, so the entry saved beforehand has a blob of its own
        // that must survive.
        const QByteArray storedBytes = randomBytes(9000, 4);
        const QList<ClipboardEntry> stored
            = { addedEntry(f.ingest(snapshot(ClipboardKind::text, { { plain(storedBytes) } }))) };
        f.save(stored);
        const QStringList blobsBefore = f.blobNames();
        QList<ClipboardEntry> grown = stored;
        // 150,000 random bytes become 200,000 Base64 characters, which no compression brings under
        // 100,000 bytes, so saving this list fails in the second case too.
        grown.prepend(textEntry(QString::fromLatin1(randomBytes(150000, 5).toBase64())));
        {
            // Lives until the end of this block, so the relaunch and the later save run without
            // the limit.
            const auto limit = c.limit(f);
            const ClipboardIngest ingest = f.ingest(snapshot(ClipboardKind::text, { three }));
            ASSERT_EQ(ingest.kind(), ClipboardIngest::Case::skipped);
            EXPECT_EQ(ingest.skip().kind(), ClipboardIngestSkip::Case::failed);
            EXPECT_TRUE(ingest.skip().message().endsWith(QLatin1String(c.error))) << ingest.skip().message().toStdString();
            // The first blob had been written before the second failed; it has to be gone again.
            EXPECT_EQ(f.blobNames(), blobsBefore);
            EXPECT_TRUE(thrownBy([&] { f.save(grown); }));
        }
        f.relaunch();
        // The failed save must leave the earlier index readable, so the reopened archive shows the
        // old entries.
        EXPECT_EQ(f.open().entries, stored);
        EXPECT_EQ(f.restore(stored[0])[0].representations[0].data, storedBytes);
        f.save(grown);
        f.relaunch();
        EXPECT_EQ(f.open().entries, grown);
    }
}
