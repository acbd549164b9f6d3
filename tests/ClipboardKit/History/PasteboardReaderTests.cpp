/*
 * Checks how PasteboardReader::read turns a copy on a fake pasteboard into a snapshot or a skip
 * with its reason. The table and size tests go through readCopy, which places a copy and reads it
 * at once. The change test calls read itself, because it needs a change count that is stale or
 * goes stale midway. The fake records the types asked for, so tests can also check what was left
 * unread.
 */
#include "ClipboardKit/PasteboardReader.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

using Pasteboard::FakeCopy;
using Pasteboard::FakePasteboard;
using Pasteboard::Representation;

namespace {

const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
const QString transient = QStringLiteral("org.nspasteboard.TransientType");
const QString onePassword = QStringLiteral("com.agilebits.onepassword");

Representation rep(const QString& type, const QByteArray& bytes)
{
    return { type, bytes };
}

// The count is taken after the copy, so the read starts with a matching one. The caller owns the
// pasteboard and can look at its requested types afterwards.
PasteboardRead readCopy(FakePasteboard& pasteboard, FakeCopy copy)
{
    pasteboard.copy(std::move(copy));
    return PasteboardReader::read(pasteboard, pasteboard.changeCount());
}

struct ReadCase {
    const char* name;
    FakeCopy copy;
    PasteboardRead expected;
};

} // namespace

TEST(PasteboardReader, ReadsEachCopyIntoTheSnapshotOrSkipItsContentCalls)
{
    using namespace PasteboardType;
    // This local hides PasteboardType::png, which is why the cases below write that type with its
    // qualifier.
    const QByteArray png = "\x89PNG-bytes";
    const QByteArray fileA = "file:///tmp/a.txt";
    // A FakeCopy lists its items, then the pasteboard's own types, the owner's name and whether
    // the owner never answers. The mix decides the kind: HTML with text and an image is richText,
    // HTML with an image but no text is image. The source marker is left out of the snapshot but
    // names the writer ahead of the owner: "org.example.Editor" wins over "owner". An empty one on
    // the first item leaves "owner.app", and the second item's does not count.
    const QList<ReadCase> cases {
        { "concealed beside text", FakeCopy { { { rep(plainText, "pw"), rep(concealed, "") } } },
            PasteboardSkip::marked({ concealed }) },
        { "marker in the pasteboard's own types only", FakeCopy { { { rep(plainText, "pw") } }, { concealed } },
            PasteboardSkip::marked({ concealed }) },
        { "two markers, sorted", FakeCopy { { { rep(transient, ""), rep(plainText, "x"), rep(onePassword, "") } } },
            PasteboardSkip::marked({ onePassword, transient }) },
        { "blank text", FakeCopy { { { rep(plainText, " \n\t \r\n") } } }, PasteboardSkip::empty() },
        { "text kept untrimmed", FakeCopy { { { rep(plainText, " a ") } } },
            PasteboardSnapshot { ClipboardKind::text, { { { plainText, " a " } } }, std::nullopt } },
        { "a bare link", FakeCopy { { { rep(url, "https://x.org"), rep(urlName, "X") } } },
            PasteboardSnapshot {
                ClipboardKind::text, { { { url, "https://x.org" }, { urlName, "X" } } }, std::nullopt } },
        { "html with text and an image",
            FakeCopy { { { rep(html, "<b>hi</b>"), rep(plainText, "hi"), rep(PasteboardType::png, png) } } },
            PasteboardSnapshot { ClipboardKind::richText,
                { { { html, "<b>hi</b>" }, { plainText, "hi" }, { PasteboardType::png, png } } }, std::nullopt } },
        { "html and an image without text", FakeCopy { { { rep(html, "<img>"), rep(PasteboardType::png, png) } } },
            PasteboardSnapshot {
                ClipboardKind::image, { { { html, "<img>" }, { PasteboardType::png, png } } }, std::nullopt } },
        { "files keep their URL and text only",
            FakeCopy { { { rep(fileURL, fileA), rep(plainText, "a.txt"), rep(tiff, "II*") },
                { rep(fileURL, "file:///tmp/b") }, { rep(fileURL, "file:///tmp/c") } } },
            PasteboardSnapshot { ClipboardKind::files,
                { { { fileURL, fileA }, { plainText, "a.txt" } }, { { fileURL, "file:///tmp/b" } },
                    { { fileURL, "file:///tmp/c" } } },
                std::nullopt } },
        { "only unknown types", FakeCopy { { { rep(QStringLiteral("com.example.private"), "x") } } },
            PasteboardSkip::nothingKept() },
        { "no items", FakeCopy {}, PasteboardSkip::nothingKept() },
        { "an owner that never answers", FakeCopy { { { rep(plainText, "x") } }, {}, {}, true },
            PasteboardSkip::timedOut() },
        { "writer named by the source marker",
            FakeCopy { { { rep(plainText, "x"), rep(source, "org.example.Editor") } }, {}, QStringLiteral("owner") },
            PasteboardSnapshot { ClipboardKind::text, { { { plainText, "x" } } }, QStringLiteral("org.example.Editor") } },
        { "an empty source on the first item leaves the owner's name",
            FakeCopy { { { rep(plainText, "x"), rep(source, "") }, { rep(source, "org.example.Second") } }, {},
                QStringLiteral("owner.app") },
            PasteboardSnapshot { ClipboardKind::text, { { { plainText, "x" } } }, QStringLiteral("owner.app") } },
        { "a source that is no UTF-8", FakeCopy { { { rep(plainText, "x"), rep(source, "\xff\xfe") } } },
            PasteboardSnapshot { ClipboardKind::text, { { { plainText, "x" } } }, std::nullopt } },
        { "text that is no UTF-8 decides no kind", FakeCopy { { { rep(plainText, "\xc3\x28") } } },
            PasteboardSkip::empty() },
    };
    for (const auto& c : cases) {
        FakePasteboard pasteboard;
        EXPECT_EQ(readCopy(pasteboard, c.copy), c.expected) << c.name;
        // std::get throws on the other alternative, so the skip is tested for first. The
        // pasteboard is new for each case, so an empty list means this read asked for no data.
        if (std::holds_alternative<PasteboardSkip>(c.expected)
            && std::get<PasteboardSkip>(c.expected).kind() == PasteboardSkip::Case::marked) {
            EXPECT_TRUE(pasteboard.requestedTypes().isEmpty()) << c.name << ": a marked copy is not read";
        }
    }
}

TEST(PasteboardReader, CountsBytesAgainstTheCapOfTheKindAndStopsAtTheFirstCrossing)
{
    using namespace PasteboardType;
    const qint64 cap = PasteboardReader::maximumBytes;
    FakePasteboard pasteboard;
    EXPECT_TRUE(std::holds_alternative<PasteboardSnapshot>(
        readCopy(pasteboard, { { { rep(plainText, QByteArray(cap, 'a')) } } })));
    EXPECT_EQ(readCopy(pasteboard, { { { rep(plainText, QByteArray(cap + 1, 'a')) } } }),
        PasteboardRead(PasteboardSkip::tooLarge(cap + 1)));

    FakePasteboard formatted;
    const PasteboardRead read = readCopy(formatted,
        { { { rep(plainText, QByteArray(10'000'000, 'a')), rep(rtf, QByteArray(10'000'000, '{')),
            rep(html, "<p>") } } });
    // Text and RTF together make 10,000,000 + 10,000,000 bytes. The sum is what counts, and it
    // lacks the 3 bytes of HTML because reading stopped before them.
    EXPECT_EQ(read, PasteboardRead(PasteboardSkip::tooLarge(20'000'000)));
    EXPECT_FALSE(formatted.requestedTypes().contains(html)) << "nothing is read past the cap";

    // Beside an image, text is still held to the text cap: only an image may be as large as an image copy.
    FakePasteboard withImage;
    // The 4 bytes of the PNG are part of the reported size, though the text alone already breaks
    // its cap.
    EXPECT_EQ(readCopy(withImage, { { { rep(png, "\x89PNG"), rep(plainText, QByteArray(cap + 1, 'a')) } } }),
        PasteboardRead(PasteboardSkip::tooLarge(4 + cap + 1)));
}

TEST(PasteboardReader, AChangeBeforeOrWhileReadingIsReportedAsChanged)
{
    FakePasteboard pasteboard;
    pasteboard.copy({ { { rep(PasteboardType::plainText, "first") } } });
    const qint64 seen = pasteboard.changeCount();
    pasteboard.copy({ { { rep(PasteboardType::plainText, "second") } } });
    // The count in seen belongs to the first copy, so the second text must not be returned for it.
    EXPECT_EQ(PasteboardReader::read(pasteboard, seen), PasteboardRead(PasteboardSkip::changed()));

    pasteboard.onData = [&](const QString&) {
        pasteboard.onData = nullptr;
        pasteboard.copy({ { { rep(PasteboardType::plainText, "third") } } });
    };
    // The count is current when the call starts, so only the copy made by the hook during the data
    // request can lead to this result.
    EXPECT_EQ(PasteboardReader::read(pasteboard, pasteboard.changeCount()), PasteboardRead(PasteboardSkip::changed()));
}

TEST(PasteboardReader, LogTextsNameEachReason)
{
    EXPECT_EQ(PasteboardSkip::marked({ QStringLiteral("a"), QStringLiteral("b") }).logText(), "marked a, b");
    // Megabytes are decimal: 20,000,000 / 1,000,000 = 20, where units of 1,048,576 would give
    // about 19.
    EXPECT_EQ(PasteboardSkip::tooLarge(20'000'000).logText(), "20 MB before compression, over any limit");
    EXPECT_EQ(PasteboardSkip::timedOut().logText(), "timed out while being read");
    // Types are listed item by item, with no item boundaries and no merging of repeats, so two
    // files show public.file-url twice.
    EXPECT_EQ(PasteboardReader::typesDescription(PasteboardSnapshot { ClipboardKind::files,
                  { { { PasteboardType::fileURL, "u" }, { PasteboardType::plainText, "t" } },
                      { { PasteboardType::fileURL, "v" } } },
                  std::nullopt }),
        "[public.file-url, public.utf8-plain-text, public.file-url]");
}
