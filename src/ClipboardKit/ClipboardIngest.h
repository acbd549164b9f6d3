#pragma once

#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/PasteboardSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

/// Why ingest kept nothing of a copy.
class ClipboardIngestSkip {
public:
    enum class Case {
        /// The stored size, after sealing, is over the limit.
        tooLarge,
        /// The key could not be had, a seal failed, or a blob could not be written.
        failed,
        /// A files copy none of whose items names a usable file.
        noFiles,
    };

    static ClipboardIngestSkip tooLarge(qint64 storedSize) { return ClipboardIngestSkip(Case::tooLarge, storedSize, {}); }
    static ClipboardIngestSkip failed(QString message) { return ClipboardIngestSkip(Case::failed, 0, std::move(message)); }
    static ClipboardIngestSkip noFiles() { return ClipboardIngestSkip(Case::noFiles, 0, {}); }

    Case kind() const { return m_case; }
    /// The stored size of tooLarge.
    qint64 storedSize() const { return m_storedSize; }
    /// The error's text of failed.
    const QString& message() const { return m_message; }

    friend bool operator==(const ClipboardIngestSkip&, const ClipboardIngestSkip&) = default;

private:
    ClipboardIngestSkip(Case c, qint64 storedSize, QString message)
        : m_case(c)
        , m_storedSize(storedSize)
        , m_message(std::move(message))
    {
    }

    Case m_case;
    qint64 m_storedSize;
    QString m_message;
};

/// What ingest made of a copy: a new entry (its blobs already on disk), the hash of an entry the caller holds, or
/// a skip.
class ClipboardIngest {
public:
    enum class Case { added, duplicate, skipped };

    static ClipboardIngest added(ClipboardEntry entry) { return ClipboardIngest(std::move(entry)); }
    static ClipboardIngest duplicate(QString contentHash) { return ClipboardIngest(std::move(contentHash)); }
    static ClipboardIngest skipped(ClipboardIngestSkip skip) { return ClipboardIngest(std::move(skip)); }

    Case kind() const { return Case(m_value.index()); }
    const ClipboardEntry& entry() const { return std::get<ClipboardEntry>(m_value); }
    const QString& contentHash() const { return std::get<QString>(m_value); }
    const ClipboardIngestSkip& skip() const { return std::get<ClipboardIngestSkip>(m_value); }

    friend bool operator==(const ClipboardIngest&, const ClipboardIngest&) = default;

private:
    template <typename T>
    explicit ClipboardIngest(T value)
        : m_value(std::move(value))
    {
    }

    std::variant<ClipboardEntry, QString, ClipboardIngestSkip> m_value;
};

/// One pasteboard item as ingest keeps it, before anything is sealed: its representations without the file URL,
/// and the file that URL names.
struct ClipboardKeptItem {
    QList<PasteboardData> representations;
    std::optional<ClipboardFile> file;
};

/// The pixel size an image states, and a PNG of it of at most 256 pixels on its longer side when one was made.
struct ClipboardThumbnail {
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    std::optional<QByteArray> png;
};

namespace ClipboardIngestRules {

/// Representations of at most this many bytes stay inline in the entry; longer ones go to blob files.
constexpr qsizetype inlineLimit = 8192;
/// The longer side of a thumbnail, at most.
constexpr int thumbnailSize = 256;
/// The entry's text is cut to this many user-perceived characters (not for files).
constexpr qsizetype textLength = 10000;
/// The most bytes one decoded image may take; a larger one keeps its pixel size and gets no thumbnail.
constexpr qint64 decodeAllocationLimit = qint64(256) << 20;

/// The item as kept: its first "public.file-url" made into a file, the other representations as they are.
ClipboardKeptItem keptItem(const QList<PasteboardData>& representations);
/// The file a "public.file-url" representation names; none when it is no local file or cannot be referenced.
std::optional<ClipboardFile> fileFromURL(const QByteArray& bytes);

/// SHA-256 over the kind, each item's representation types and bytes and its file path, as 64 lower-case hex digits.
QString contentHash(ClipboardKind kind, const QList<ClipboardKeptItem>& items);
/// The first readable image of the type order png, heic, jpeg, gif, tiff: its stated size and a thumbnail.
std::optional<ClipboardThumbnail> makeThumbnail(const QList<PasteboardData>& representations);
/// The entry's plain text: the file names of a files copy, else the first usable text flavour cut to 10,000
/// characters.
QString entryText(ClipboardKind kind, const QList<ClipboardKeptItem>& items);

/// The text of bytes that are valid UTF-8; none for anything else.
std::optional<QString> utf8Text(QByteArrayView bytes);
/// `html` with every tag ("<" up to the next ">") replaced by one space, in one pass.
QString htmlWithoutTags(const QString& html);
/// The first `count` user-perceived characters of `text`.
QString prefixCharacters(const QString& text, qsizetype count);
/// Whether `bytes` are UTF-8 (as QStringDecoder judges it); when they are, `hasNonSpace` tells whether any
/// character is not white space.
bool isValidUtf8(QByteArrayView bytes, bool* hasNonSpace = nullptr);
/// The first `count` user-perceived characters of valid UTF-8, decoding little more of it than what is kept.
QString utf8PrefixCharacters(QByteArrayView valid, qsizetype count);

} // namespace ClipboardIngestRules
