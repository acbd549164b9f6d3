/*
 * Turns the representations of a pasteboard item into what is kept of it. keptItem takes the file
 * URL out into a ClipboardFile and leaves the other representations; contentHash and entryText
 * work on lists of such items, while makeThumbnail needs only representations. The functions share
 * no mutable state, and input they can't use gives an absent or empty result.
 */
#include "ClipboardKit/ClipboardIngest.h"

#include "ClipboardKit/RtfText.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReference.h"
#include "Platform/ImageIO/ImageSource.h"

#include <QBuffer>
#include <QImageWriter>
#include <QUrl>
#include <QtEndian>

namespace ClipboardIngestRules {

namespace {

/// The order in which a thumbnail looks for an image.
const QList<QString>& thumbnailTypeOrder()
{
    static const QList<QString> order { PasteboardType::png, PasteboardType::heic, PasteboardType::jpeg,
        PasteboardType::gif, PasteboardType::tiff };
    return order;
}

// Among duplicates of a type the first wins. The pointer leads into the list, so it holds only
// while the list lives unchanged.
const PasteboardData* firstOfType(const QList<PasteboardData>& representations, const QString& type)
{
    for (const PasteboardData& representation : representations) {
        if (representation.type == type)
            return &representation;
    }
    return nullptr;
}

/// The first representation of `type` when it is UTF-8 and not blank; its text is used as it is, untrimmed.
const PasteboardData* plainSource(const QList<PasteboardData>& representations, const QString& type)
{
    const PasteboardData* found = firstOfType(representations, type);
    bool hasNonSpace = false;
    // hasNonSpace is set only for valid bytes, so it is tested last. Empty data is valid but
    // counts as blank.
    if (!found || !isValidUtf8(found->data, &hasNonSpace) || !hasNonSpace)
        return nullptr;
    return found;
}

// The length goes in front so that field borders count: without it the fields "ab", "c" and "a",
// "bc" would hash alike. "item" goes in as seven zero bytes, a 4, then its four letters.
void feed(Crypto::Sha256& hash, QByteArrayView field)
{
    char length[8];
    qToBigEndian<quint64>(quint64(field.size()), length);
    hash.update(QByteArrayView(length, 8));
    hash.update(field);
}

std::optional<QByteArray> pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}

} // namespace

std::optional<ClipboardFile> fileFromURL(const QByteArray& bytes)
{
    const auto text = utf8Text(bytes);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = Files::localPath(url);
    // A folder's address ends in a slash; its path does not.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QByteArray bookmark;
    try {
        // A FileError only means that there is no file: keptItem can still keep the item's other
        // representations.
        bookmark = Files::FileReference::make(path, Files::MountTable::current()).encoded();
    } catch (const Files::FileError&) {
        return std::nullopt;
    }
    const Files::FileResourceValues values = Files::fileResourceValues(path);
    return ClipboardFile { std::move(bookmark), path, values.size, values.contentType };
}

ClipboardKeptItem keptItem(const QList<PasteboardData>& representations)
{
    ClipboardKeptItem item;
    if (const PasteboardData* url = firstOfType(representations, PasteboardType::fileURL))
        item.file = fileFromURL(url->data);
    for (const PasteboardData& representation : representations) {
        // File URLs stay out even when fileFromURL gave none or when there are several, of which
        // only the first was looked at.
        if (representation.type != PasteboardType::fileURL)
            item.representations.append(representation);
    }
    return item;
}

// The digest depends on the order of the items and of their representations. Changing what is fed,
// or in which sequence, changes the hash of the same content, so it would no longer match one made
// before.
QString contentHash(ClipboardKind kind, const QList<ClipboardKeptItem>& items)
{
    Crypto::Sha256 hash;
    feed(hash, kind.rawValue().toUtf8());
    for (const ClipboardKeptItem& item : items) {
        // Keeps one item with two representations apart from two items with one each.
        feed(hash, "item");
        for (const PasteboardData& representation : item.representations) {
            feed(hash, representation.type.toUtf8());
            feed(hash, representation.data);
        }
        // Of the file only the path counts: another size or bookmark leaves the hash as it was.
        if (item.file)
            feed(hash, QByteArrayLiteral("file:") + item.file->path.toUtf8());
    }
    return QString::fromLatin1(hash.finalize().toHex());
}

std::optional<ClipboardThumbnail> makeThumbnail(const QList<PasteboardData>& representations)
{
    for (const QString& type : thumbnailTypeOrder()) {
        const PasteboardData* found = firstOfType(representations, type);
        if (!found)
            continue;
        const auto size = ImageIO::statedPixelSize(found->data);
        if (!size)
            continue;
        // A type with a readable size settles the result: if decoding or encoding then fails, the
        // size is returned without a PNG and no later type is tried.
        ClipboardThumbnail result { size->width(), size->height(), std::nullopt };
        if (const auto image = ImageIO::thumbnail(found->data, thumbnailSize, decodeAllocationLimit))
            result.png = pngOf(*image);
        return result;
    }
    return std::nullopt;
}

QString entryText(ClipboardKind kind, const QList<ClipboardKeptItem>& items)
{
    if (kind == ClipboardKind::files) {
        QStringList names;
        for (const ClipboardKeptItem& item : items) {
            if (item.file)
                names.append(item.file->name());
        }
        return names.join(QLatin1Char('\n'));
    }
    // With all items in one list the type outranks the item: plain text in the second item beats
    // RTF in the first.
    QList<PasteboardData> all;
    for (const ClipboardKeptItem& item : items)
        all.append(item.representations);

    // Plain text and addresses may be long: only what is kept of them is decoded.
    for (const QString& type : { PasteboardType::plainText, PasteboardType::url }) {
        if (const PasteboardData* source = plainSource(all, type))
            return utf8PrefixCharacters(source->data, textLength);
    }
    std::optional<QString> text;
    if (const PasteboardData* rtf = firstOfType(all, PasteboardType::rtf))
        text = RtfText::plainText(rtf->data);
    // HTML is used only when RTF is missing or gives none; RTF that yields an empty text ends the
    // search.
    if (!text) {
        if (const PasteboardData* html = plainSource(all, PasteboardType::html))
            text = htmlWithoutTags(QString::fromUtf8(html->data));
    }
    return text ? prefixCharacters(*text, textLength) : QString();
}

} // namespace ClipboardIngestRules
