/*
 * Goes through the history's image entries that have no recognized text yet, one at a time from
 * the top of the list, and stores the text found in them. start() spawns run(), which picks an
 * entry and waits while readImageText() fetches its bytes, checks their size and has them read.
 * The result goes back through the history's queue, to be set in the list and saved. A stored
 * text, even an empty one, marks an image as done, and this is what moves the loop on.
 * Cancellation or destruction can come during a wait, so the coroutines hold a QPointer and a
 * token and check them afterwards.
 */
#include "ClipboardKit/ClipboardImageTextPass.h"

#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/ClipboardSearch.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageSource.h"

#include <QCoroFuture>
#include <QElapsedTimer>

#include <algorithm>

namespace {

/// The longest recognized text kept, in characters (grapheme clusters).
constexpr qsizetype maximumRecognizedCharacters = 10000;

// An unknown side is printed as 0.
QString sizeText(std::optional<qint64> width, std::optional<qint64> height)
{
    return QStringLiteral("%1 × %2").arg(width.value_or(0)).arg(height.value_or(0));
}

QString tooLargeLine(std::optional<qint64> width, std::optional<qint64> height)
{
    return QStringLiteral("Clipboard: an image too large to read (%1), its text isn't searched")
        .arg(sizeText(width, height));
}

} // namespace

// Only a reference is kept, so the history must outlive the pass.
ClipboardImageTextPass::ClipboardImageTextPass(ClipboardHistory& history)
    : m_history(history)
{
}

void ClipboardImageTextPass::start()
{
    // Calling this again during a pass has no effect, so it can follow every image that is kept.
    if (m_running || !m_reader || m_history.status().kind() != ClipboardHistory::Status::Case::ready)
        return;
    ++m_generation;
    m_running = Async::CancellationToken();
    Async::spawn(Log::app(), QStringLiteral("Reading the text in images"),
        run(QPointer<ClipboardImageTextPass>(this), m_reader, m_generation, *m_running));
}

void ClipboardImageTextPass::cancel()
{
    if (m_running)
        m_running->cancel();
    // Let go at once, so start() can begin a new pass without waiting for the old one to notice
    // its cancelled token. An image dropped midway has no text yet and is found again by the next
    // pass.
    m_running.reset();
}

QCoro::Task<> ClipboardImageTextPass::run(QPointer<ClipboardImageTextPass> self,
    std::shared_ptr<ClipboardImageReading> reader, quint64 generation, Async::CancellationToken token)
{
    while (!token.isCancelled() && self && self->m_history.status().kind() == ClipboardHistory::Status::Case::ready) {
        // Fetched anew in each round and not used after the wait, as the list may be replaced
        // meanwhile; readImageText() gets its own copy of the entry.
        const QList<ClipboardEntry>& entries = self->m_history.entries();
        // Looked for afresh each time: an image kept meanwhile is read before older ones still waiting.
        const auto next = std::find_if(entries.cbegin(), entries.cend(),
            [](const ClipboardEntry& e) { return e.kind == ClipboardKind::image && !e.recognizedText; });
        if (next == entries.cend())
            break;
        auto reading = readImageText(self, reader, *next, token);
        co_await reading;
    }
    // A newer pass started since owns `m_running` now.
    if (self && self->m_generation == generation)
        self->m_running.reset();
}

// `self` must be alive on entry, since it is used before any check; run() has just tested it.
QCoro::Task<> ClipboardImageTextPass::readImageText(QPointer<ClipboardImageTextPass> self,
    std::shared_ptr<ClipboardImageReading> reader, ClipboardEntry entry, Async::CancellationToken token)
{
    std::optional<qint64> width = entry.pixelWidth;
    std::optional<qint64> height = entry.pixelHeight;
    const qint64 maximumPixels = self->m_history.maximumReadPixels;
    // A missing side counts as 0 and passes, which leaves the decision to the size stated in the
    // bytes. The sizes are captured by reference, so the later call sees the values filled in by
    // then.
    const auto tooLarge = [&] { return width.value_or(0) * height.value_or(0) > maximumPixels; };
    if (tooLarge()) {
        // The empty text marks the image as done; without it run() would pick the same one again
        // forever.
        auto storing = storeRecognizedText(self, entry.id, QString(), tooLargeLine(width, height));
        co_await storing;
        co_return;
    }

    QElapsedTimer clock;
    clock.start();
    std::optional<QByteArray> bytes;
    try {
        auto fetching = self->m_history.archive().imageData(entry);
        bytes = co_await fetching;
    } catch (...) {
        // A failed fetch is not retried: it goes on below without bytes, stores an empty text and
        // is mentioned in the log line.
        bytes.reset();
    }
    if (token.isCancelled() || !self)
        co_return;

    QString text;
    bool unreadable = !bytes;
    if (bytes) {
        // The size the bytes themselves declare is what a decode would build: it is held to the cap before any
        // decode, whatever the entry says, and it stands in for sizes the entry lacks.
        auto sizing = Async::onWorker([header = *bytes]() { return ImageIO::statedPixelSize(header); });
        const std::optional<QSize> stated = co_await sizing;
        if (token.isCancelled() || !self)
            co_return;
        if (stated) {
            // Both sides are replaced even if only one is missing, so they never mix two sources:
            // an entry with width 800 and no height, whose bytes state 640 × 480, becomes 640 ×
            // 480.
            if (!width || !height) {
                width = stated->width();
                height = stated->height();
            }
            // The entry's size and the stated one must both fit. The product is formed in 64 bits,
            // since 50000 × 50000 is 2.5 billion and would overflow a 32-bit int.
            if (tooLarge() || qint64(stated->width()) * stated->height() > maximumPixels) {
                auto storing = storeRecognizedText(self, entry.id, QString(), tooLargeLine(width, height));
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

QCoro::Task<> ClipboardImageTextPass::storeRecognizedText(
    QPointer<ClipboardImageTextPass> self, QUuid id, QString text, QString logLine)
{
    if (!self)
        co_return;
    auto done = self->m_history.enqueue([self, id, text = std::move(text), logLine = std::move(logLine)]() {
        return storeRecognizedTextJob(self, id, text, logLine);
    });
    // run() searches the list again right after this, so the text has to be in place before it
    // goes on.
    co_await done;
}

QCoro::Task<> ClipboardImageTextPass::storeRecognizedTextJob(
    QPointer<ClipboardImageTextPass> self, QUuid id, QString text, QString logLine)
{
    if (!self || self->m_history.status().kind() != ClipboardHistory::Status::Case::ready)
        co_return;
    QList<ClipboardEntry> entries = self->m_history.entries();
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&id](const ClipboardEntry& e) { return e.id == id; });
    // The entry was deleted while its image was being read: the text is dropped and nothing is
    // saved or logged.
    if (found == entries.end())
        co_return;
    found->recognizedText = std::move(text);
    self->m_history.setEntries(std::move(entries));
    auto saving = self->m_history.saveArchive();
    co_await saving;
    if (self)
        self->m_history.log(logLine);
}
