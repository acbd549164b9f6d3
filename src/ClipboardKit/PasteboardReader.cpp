/*
 * Judges one copy on a pasteboard and gathers the representations to keep, or gives the reason for
 * keeping none. read wraps readContents, which turns a copy down by change count and markers
 * before it loads any data. It then reads the writer's name and the plain text, lets kind decide
 * from the types and that text, and only after that collects bytes under a cap that depends on the
 * kind. The change count is compared at both ends, so that a snapshot belongs to the copy that was
 * asked for.
 */
#include "ClipboardKit/PasteboardReader.h"

#include "ClipboardKit/ClipboardIngest.h"
#include "CoreKit/ByteCount.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <algorithm>

QString PasteboardSkip::logText() const
{
    switch (m_case) {
    case Case::marked:
        return QStringLiteral("marked ") + m_markers.join(QStringLiteral(", "));
    case Case::tooLarge:
        return formatByteCount(m_bytes) + QStringLiteral(" before compression, over any limit");
    case Case::nothingKept:
        return QStringLiteral("no type the history keeps");
    case Case::empty:
        return QStringLiteral("blank text");
    case Case::changed:
        return QStringLiteral("changed while being read");
    case Case::timedOut:
        return QStringLiteral("timed out while being read");
    }
    return {};
}

namespace PasteboardReader {

// The order of the tests settles copies that offer several types. With html, png and non-blank
// text the answer is richText; without that text the image test wins and it is image; html alone
// is still richText.
std::optional<ClipboardKind> kind(const QSet<QString>& types, bool hasText)
{
    using namespace PasteboardType;
    const bool formatted = types.contains(rtf) || types.contains(html);
    if (types.contains(fileURL))
        return ClipboardKind::files;
    if (formatted && hasText)
        return ClipboardKind::richText;
    if (types.intersects(imageTypes()))
        return ClipboardKind::image;
    if (formatted)
        return ClipboardKind::richText;
    if (hasText)
        return ClipboardKind::text;
    if (types.contains(url))
        return ClipboardKind::text;
    return std::nullopt;
}

QString typesDescription(const PasteboardSnapshot& snapshot)
{
    QStringList types;
    for (const auto& item : snapshot.items) {
        for (const auto& representation : item)
            types.append(representation.type);
    }
    return QLatin1Char('[') + types.join(QStringLiteral(", ")) + QLatin1Char(']');
}

namespace {

/// The most one representation may hold: only an image may be as large as an image copy. Any other type past the
/// smaller cap makes the copy too large whatever its kind, so its read stops there instead of streaming on towards
/// the image cap.
qint64 representationLimit(const QString& type)
{
    return PasteboardType::imageTypes().contains(type) ? maximumImageBytes : maximumBytes;
}

/// Cut short, or more than the type may hold: never kept, whatever the copy's cap.
bool pastLimit(const Pasteboard::Fetched& data, qint64 limit)
{
    return data.isCut() || data.byteCount > limit;
}

PasteboardRead readContents(const Pasteboard::Pasteboard& pasteboard, qint64 changeCount)
{
    using namespace PasteboardType;
    if (pasteboard.changeCount() != changeCount)
        return PasteboardSkip::changed();
    const std::unique_ptr<Pasteboard::Contents> contents = pasteboard.openContents();
    const QList<QStringList> itemTypes = contents->itemTypes();
    QSet<QString> types;
    for (const auto& list : itemTypes)
        types.unite(QSet<QString>(list.begin(), list.end()));
    const QStringList ownTypes = contents->types();

    QStringList markers;
    for (const QString& marker : markerTypes()) {
        if (types.contains(marker) || ownTypes.contains(marker))
            markers.append(marker);
    }
    // A QSet iterates in no fixed order, while PasteboardSkip compares its markers in order;
    // sorting lets equal copies give equal skips.
    if (!markers.isEmpty()) {
        std::sort(markers.begin(), markers.end());
        return PasteboardSkip::marked(markers);
    }

    std::optional<QString> sourceBundleID;
    for (qsizetype i = 0; i < itemTypes.size(); ++i) {
        if (!itemTypes[i].contains(source))
            continue;
        // The first item whose source data arrives ends the search, even when the name is cut, not
        // UTF-8 or empty; the owning application is then used below.
        const auto data = contents->data(i, source, 1024);
        if (!data)
            continue;
        if (!data->isCut()) {
            const auto text = ClipboardIngestRules::utf8Text(data->bytes);
            if (text && !text->isEmpty())
                sourceBundleID = *text;
        }
        break;
    }
    // X11 copies rarely name their writer: the application owning the clipboard stands in for it.
    if (!sourceBundleID)
        sourceBundleID = contents->ownerApplication();

    bool hasText = false;
    for (qsizetype i = 0; i < itemTypes.size(); ++i) {
        if (!itemTypes[i].contains(plainText))
            continue;
        const qint64 limit = representationLimit(plainText);
        // One byte more than allowed is asked for, which tells a text of exactly 16,777,216 bytes,
        // still accepted, from a longer one.
        const auto data = contents->data(i, plainText, limit + 1);
        if (!data)
            continue;
        // A text past the limit skips the UTF-8 check, since a cut may fall inside a character. It
        // counts as text, so the copy goes on to the size check below instead of being called
        // blank.
        const bool tooLong = pastLimit(*data, limit);
        bool hasNonSpace = false;
        if (!tooLong && !ClipboardIngestRules::isValidUtf8(data->bytes, &hasNonSpace))
            continue;
        hasText = tooLong || hasNonSpace;
        break;
    }

    const std::optional<ClipboardKind> kind = PasteboardReader::kind(types, hasText);
    if (!kind)
        return types.contains(plainText) ? PasteboardSkip::empty() : PasteboardSkip::nothingKept();

    const qint64 cap = *kind == ClipboardKind::image ? maximumImageBytes : maximumBytes;
    // A files copy keeps its URLs and plain text only, so an image offered beside them is neither
    // loaded nor counted.
    static const QSet<QString> filesKept { fileURL, plainText };
    const QSet<QString>& kept = *kind == ClipboardKind::files ? filesKept : keptTypes();

    PasteboardSnapshot snapshot { *kind, {}, sourceBundleID };
    qint64 total = 0;
    for (qsizetype i = 0; i < itemTypes.size(); ++i) {
        QList<PasteboardData> representations;
        for (const QString& type : itemTypes[i]) {
            if (!kept.contains(type))
                continue;
            // The total runs over all items and never passes the cap here, so the rest is not
            // negative. After 200,000,000 bytes of an image copy, another image may hold
            // 68,435,456 and a text still 16,777,216.
            const qint64 limit = std::min(cap - total, representationLimit(type));
            const auto data = contents->data(i, type, limit + 1);
            if (!data)
                continue;
            total += data->byteCount;
            if (total > cap || pastLimit(*data, limit))
                return PasteboardSkip::tooLarge(total);
            representations.append({ type, data->bytes });
        }
        if (!representations.isEmpty())
            snapshot.items.append(representations);
    }

    // A change during the read discards everything gathered, as the bytes may no longer be those
    // of the copy with this count.
    if (pasteboard.changeCount() != changeCount)
        return PasteboardSkip::changed();
    // Types were offered, but no data came for the kept ones.
    if (snapshot.items.isEmpty())
        return PasteboardSkip::nothingKept();
    return snapshot;
}

} // namespace

// Both exceptions may leave readContents at whichever step loads data; they become skips here and
// the partial snapshot is dropped.
PasteboardRead read(const Pasteboard::Pasteboard& pasteboard, qint64 changeCount)
{
    try {
        return readContents(pasteboard, changeCount);
    } catch (const Pasteboard::ReadTimedOut&) {
        return PasteboardSkip::timedOut();
    } catch (const Pasteboard::ContentsChanged&) {
        return PasteboardSkip::changed();
    }
}

} // namespace PasteboardReader
