// The history's two background duties for its views: thumbnails of the entries that can be on screen, and one
// pass that reads the text in every image entry, newest first, so the search finds images by their words.
#include "ClipboardKit/ClipboardHistory.h"

#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/ClipboardSearch.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageReader.h"
#include "Platform/ImageIO/ImageSource.h"

#include <QElapsedTimer>
#include <QPointer>

#include <QCoroFuture>

#include <algorithm>

namespace {

/// The longest recognized text kept, in characters (grapheme clusters).
constexpr qsizetype maximumRecognizedCharacters = 10000;

/// Thumbnails are at most 256 pixels on a side; anything far larger in a thumbnail blob is not decoded.
constexpr qint64 maximumThumbnailPixels = 1024 * 1024;

QString sizeText(std::optional<qint64> width, std::optional<qint64> height)
{
    return QStringLiteral("%1 × %2").arg(width.value_or(0)).arg(height.value_or(0));
}

} // namespace

void ClipboardHistory::refreshThumbnails()
{
    const qint64 menuCount = m_settings->settings().menuEntryCount;
    QSet<QUuid> wanted = m_shownInPanel;
    for (qsizetype i = 0; i < m_entries.size() && i < menuCount; ++i)
        wanted.insert(m_entries.at(i).id);

    QHash<QUuid, QImage> kept = m_thumbnails;
    kept.removeIf([&wanted](const auto& item) { return !wanted.contains(item.key()); });
    setThumbnails(std::move(kept));

    for (const ClipboardEntry& entry : std::as_const(m_entries))
        if (entry.thumbnail && wanted.contains(entry.id) && !m_thumbnails.contains(entry.id))
            Async::spawn(Log::app(), QStringLiteral("Loading a thumbnail"),
                loadThumbnail(QPointer<ClipboardHistory>(this), entry.id, *entry.thumbnail));
}

QCoro::Task<> ClipboardHistory::loadThumbnail(QPointer<ClipboardHistory> self, QUuid id, QUuid blob)
{
    if (!self || self->m_thumbnails.contains(id))
        co_return;
    // A missing file, a seal that does not open or bytes that are no image end the load without a word: the entry
    // stays without a thumbnail until a later refresh tries again.
    std::optional<QByteArray> bytes;
    try {
        auto reading = self->m_archive->thumbnailData(blob);
        bytes = co_await reading;
    } catch (...) {
        co_return;
    }
    if (!bytes || !self)
        co_return;
    auto decoding = Async::onWorker([bytes = std::move(*bytes)]() { return ImageIO::readImage(bytes, maximumThumbnailPixels); });
    const std::optional<QImage> image = co_await decoding;
    if (!image || image->isNull() || !self)
        co_return;
    const bool stillThere = std::any_of(
        self->m_entries.cbegin(), self->m_entries.cend(), [&id](const ClipboardEntry& e) { return e.id == id; });
    if (!stillThere || self->m_thumbnails.contains(id))
        co_return;
    QHash<QUuid, QImage> thumbnails = self->m_thumbnails;
    thumbnails.insert(id, *image);
    self->setThumbnails(std::move(thumbnails));
}

void ClipboardHistory::markShown(const QList<ClipboardEntry>& entries)
{
    bool added = false;
    for (const ClipboardEntry& entry : entries)
        if (entry.thumbnail && !m_shownInPanel.contains(entry.id)) {
            m_shownInPanel.insert(entry.id);
            added = true;
        }
    if (added)
        refreshThumbnails();
}

void ClipboardHistory::panelClosed()
{
    m_shownInPanel.clear();
    refreshThumbnails();
}

void ClipboardHistory::startReading()
{
    if (m_reading || !m_imageReader || m_status.kind() != Status::Case::ready)
        return;
    ++m_readingGeneration;
    m_reading = Async::CancellationToken();
    Async::spawn(Log::app(), QStringLiteral("Reading the text in images"),
        readingPass(QPointer<ClipboardHistory>(this), m_imageReader, m_readingGeneration, *m_reading));
}

void ClipboardHistory::cancelReading()
{
    if (m_reading)
        m_reading->cancel();
    m_reading.reset();
}

QCoro::Task<> ClipboardHistory::readingPass(QPointer<ClipboardHistory> self,
    std::shared_ptr<ClipboardImageReading> reader, quint64 generation, Async::CancellationToken token)
{
    while (!token.isCancelled() && self && self->m_status.kind() == Status::Case::ready) {
        // Looked for afresh each time: an image kept meanwhile is read before older ones still waiting.
        const auto next = std::find_if(self->m_entries.cbegin(), self->m_entries.cend(),
            [](const ClipboardEntry& e) { return e.kind == ClipboardKind::image && !e.recognizedText; });
        if (next == self->m_entries.cend())
            break;
        auto reading = readImageText(self, reader, *next, token);
        co_await reading;
    }
    // A newer pass started since owns `reading` now.
    if (self && self->m_readingGeneration == generation)
        self->m_reading.reset();
}

QCoro::Task<> ClipboardHistory::readImageText(QPointer<ClipboardHistory> self,
    std::shared_ptr<ClipboardImageReading> reader, ClipboardEntry entry, Async::CancellationToken token)
{
    std::optional<qint64> width = entry.pixelWidth;
    std::optional<qint64> height = entry.pixelHeight;
    const qint64 maximumPixels = self->maximumReadPixels;
    const auto tooLarge = [&] { return width.value_or(0) * height.value_or(0) > maximumPixels; };
    if (tooLarge()) {
        auto storing = storeRecognizedText(self, entry.id, QString(),
            QStringLiteral("Clipboard: an image too large to read (%1), its text isn't searched")
                .arg(sizeText(width, height)));
        co_await storing;
        co_return;
    }

    QElapsedTimer clock;
    clock.start();
    std::optional<QByteArray> bytes;
    try {
        auto fetching = self->m_archive->imageData(entry);
        bytes = co_await fetching;
    } catch (...) {
        bytes.reset();
    }
    if (token.isCancelled() || !self)
        co_return;

    QString text;
    bool unreadable = !bytes;
    if (bytes) {
        // The size the bytes themselves declare is what a decode would build: it is held to the cap before any
        // decode, whatever the entry says, and it stands in for sizes the entry lacks.
        const std::optional<QSize> stated = ImageIO::statedPixelSize(*bytes);
        if (stated) {
            if (!width || !height) {
                width = stated->width();
                height = stated->height();
            }
            if (tooLarge() || qint64(stated->width()) * stated->height() > maximumPixels) {
                auto storing = storeRecognizedText(self, entry.id, QString(),
                    QStringLiteral("Clipboard: an image too large to read (%1), its text isn't searched")
                        .arg(sizeText(width, height)));
                co_await storing;
                co_return;
            }
            auto recognizing = reader->recognizeText(std::move(*bytes));
            const std::optional<QString> result = co_await recognizing;
            if (token.isCancelled() || !self)
                co_return;
            text = ClipboardIngestRules::prefixCharacters(result.value_or(QString()), maximumRecognizedCharacters);
        }
        // Bytes without a readable header are no image: the reader would find nothing in them.
    }
    const qint64 elapsed = clock.nsecsElapsed();
    auto storing = storeRecognizedText(self, entry.id, text,
        QStringLiteral("Clipboard: read the text in an image (%1), %2 character(s), in %3%4")
            .arg(sizeText(width, height))
            .arg(ClipboardSearchIndex::characterCount(text))
            .arg(formatMilliseconds(Duration(elapsed)),
                unreadable ? QStringLiteral("; its image couldn't be read") : QString()));
    co_await storing;
}

QCoro::Task<> ClipboardHistory::storeRecognizedText(
    QPointer<ClipboardHistory> self, QUuid id, QString text, QString logLine)
{
    if (!self)
        co_return;
    auto done = self->enqueue([self, id, text = std::move(text), logLine = std::move(logLine)]() {
        return storeRecognizedTextJob(self, id, text, logLine);
    });
    co_await done;
}

QCoro::Task<> ClipboardHistory::storeRecognizedTextJob(
    QPointer<ClipboardHistory> self, QUuid id, QString text, QString logLine)
{
    if (!self || self->m_status.kind() != Status::Case::ready)
        co_return;
    QList<ClipboardEntry> entries = self->m_entries;
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&id](const ClipboardEntry& e) { return e.id == id; });
    if (found == entries.end())
        co_return;
    found->recognizedText = std::move(text);
    self->setEntries(std::move(entries));
    auto saving = self->saveArchive();
    co_await saving;
    if (self)
        self->log(logLine);
}
