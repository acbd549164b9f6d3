/*
 * Puts content on the pasteboard for the app, either given representations or a history entry that
 * is copied back. Both ways clear the pasteboard, write, and then mark the resulting change count
 * with the watcher, so that the poll does not take the write for a new copy. Given representations
 * are then kept as an entry through the history's queue; a copied-back entry is restored from the
 * archive first and moved to the top of the list afterwards.
 */
#include "ClipboardKit/ClipboardWriter.h"

#include "ClipboardKit/ClipboardWatcher.h"
#include "ClipboardKit/PasteboardReader.h"
#include "ClipboardKit/RtfText.h"
#include "Platform/Files/FileNames.h"

#include <QCoroFuture>
#include <QPointer>
#include <QStringDecoder>

namespace {

/// The pasteboard item for one entry item: its stored representations, then the file where it is now. None for
/// an item whose file is gone.
std::optional<QList<Pasteboard::Representation>> makePasteboardItem(
    const ClipboardItem& item, const ClipboardRestoredItem& restored)
{
    if (item.file && !restored.fileURL)
        return std::nullopt;
    QList<Pasteboard::Representation> representations;
    // The stored file URL is dropped when the file's present place is known, and that place is
    // appended below. Keeping both would offer two URLs, one of them perhaps outdated.
    for (const PasteboardData& data : restored.representations) {
        if (restored.fileURL && data.type == PasteboardType::fileURL)
            continue;
        representations.append({ data.type, data.data });
    }
    if (restored.fileURL)
        representations.append({ PasteboardType::fileURL, restored.fileURL->toEncoded() });
    return representations;
}

// For text, the sources are tried in order over all items: plain text that is valid UTF-8, then
// RTF that can be read, then the entry's own text. Plain text in the second item thus wins over
// RTF in the first. Files give their paths, one per line. An image gives nothing, and the caller
// then keeps the full items.
std::optional<QString> plainTextVersion(const ClipboardEntry& entry, const QList<ClipboardRestoredItem>& restored)
{
    switch (entry.kind) {
    case ClipboardKind::text:
    case ClipboardKind::richText: {
        for (const auto& item : restored) {
            for (const PasteboardData& data : item.representations) {
                if (data.type != PasteboardType::plainText)
                    continue;
                // Stateless makes an incomplete sequence at the end of the data an error instead
                // of something held for a next call, so text cut inside a character is passed
                // over.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString text = decoder.decode(data.data);
                if (!decoder.hasError())
                    return text;
            }
        }
        for (const auto& item : restored) {
            for (const PasteboardData& data : item.representations) {
                if (data.type != PasteboardType::rtf)
                    continue;
                if (const auto text = RtfText::plainText(data.data))
                    return text;
            }
        }
        if (!entry.text.isEmpty())
            return entry.text;
        return std::nullopt;
    }
    case ClipboardKind::image:
        return std::nullopt;
    case ClipboardKind::files: {
        QStringList paths;
        for (const auto& item : restored) {
            if (item.fileURL)
                paths.append(Files::localPath(*item.fileURL));
        }
        if (paths.isEmpty())
            return std::nullopt;
        return paths.join(QLatin1Char('\n'));
    }
    }
    return std::nullopt;
}

} // namespace

ClipboardWriter::ClipboardWriter(
    ClipboardHistory& history, ClipboardWatcher& watcher, Pasteboard::Pasteboard& pasteboard)
    : m_history(history)
    , m_watcher(watcher)
    , m_pasteboard(pasteboard)
{
}

bool ClipboardWriter::writeToPasteboard(const QList<PasteboardData>& representations)
{
    QList<Pasteboard::Representation> item;
    item.reserve(representations.size() + 1);
    for (const auto& representation : representations)
        item.append({ representation.type, representation.data });
    // Added only to what goes out: the history gets `representations` without it, and the source
    // separately.
    item.append({ PasteboardType::source, m_history.ownBundleID().toUtf8() });

    m_pasteboard.clearContents();
    // The change count is read after the write, because clearing and writing may both change it; a
    // count taken earlier would not match what the poll finds.
    const bool accepted = m_pasteboard.writeItem(item);
    // Known by its count whether or not it was accepted, so that the poll never takes it for another app's copy.
    m_watcher.markOwnWrite(m_pasteboard.changeCount());
    if (!accepted)
        return false;

    // The poll passes over this write, so its entry has to be made here. Content without a
    // recognized kind makes no entry, but the write still counts as done.
    if (m_history.isKeeping()) {
        QSet<QString> types;
        bool hasText = false;
        for (const auto& representation : representations) {
            types.insert(representation.type);
            hasText = hasText || (representation.type == PasteboardType::plainText && !representation.data.isEmpty());
        }
        if (const std::optional<ClipboardKind> kind = PasteboardReader::kind(types, hasText)) {
            const ClipboardKind k = *kind;
            // Captured by value, since the job may run after the caller's list is gone.
            m_history.enqueue([this, k, representations] { return keepOwnWrite(k, representations); });
        }
    }
    return true;
}

QCoro::Task<> ClipboardWriter::keepOwnWrite(ClipboardKind kind, QList<PasteboardData> representations)
{
    // Asked again because keeping may have stopped while the job waited its turn.
    if (!m_history.isKeeping())
        co_return;
    // Not filtered by the reader's types or caps, nor by the excluded apps: the archive's own limits apply.
    PasteboardSnapshot snapshot { kind, { representations }, m_history.ownBundleID() };
    auto keeping = m_history.keepSnapshot(std::move(snapshot), m_history.ownBundleID(), true);
    co_await keeping;
}

// Only the id goes into the job, which looks the entry up when its turn comes. The result is
// shared, so the job can still write it if this coroutine is gone by then.
QCoro::Task<ClipboardHistory::CopyResult> ClipboardWriter::copyBack(ClipboardEntry entry, bool asPlainText)
{
    auto result = std::make_shared<ClipboardHistory::CopyResult>(ClipboardHistory::CopyResult::failed);
    const QUuid id = entry.id;
    QFuture<void> done
        = m_history.enqueue([this, id, asPlainText, result] { return copyBackJob(id, asPlainText, result); });
    co_await done;
    co_return *result;
}

// Restores the entry, builds its pasteboard items, writes them and moves the entry to the top. The
// result starts as failed and changes only where the files are gone or the copy is complete, so
// the other early returns need not set it.
QCoro::Task<> ClipboardWriter::copyBackJob(
    QUuid id, bool asPlainText, std::shared_ptr<ClipboardHistory::CopyResult> result)
{
    QPointer<ClipboardWriter> self(this);
    *result = ClipboardHistory::CopyResult::failed;
    if (m_history.status().kind() != ClipboardHistory::Status::Case::ready)
        co_return;
    const QList<ClipboardEntry>& entries = m_history.entries();
    const auto found
        = std::find_if(entries.cbegin(), entries.cend(), [&](const ClipboardEntry& entry) { return entry.id == id; });
    if (found == entries.cend())
        co_return;
    // The list's own copy, not the caller's: it may have moved or changed since the caller took it.
    const ClipboardEntry entry = *found;

    QList<ClipboardRestoredItem> restored;
    QString failure;
    bool failed = false;
    try {
        auto restoring = m_history.archive().restore(entry);
        // The list may change during this wait, which is why the entry was copied out of it and
        // `found` is not used again.
        restored = co_await restoring;
    } catch (...) {
        // Only noted here: the log belongs to the history, which is reached through `this`, so
        // `self` has to be tested first.
        failed = true;
        failure = ClipboardArchive::describe(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed) {
        m_history.log(QStringLiteral("Clipboard: couldn't read an entry back: ") + failure);
        co_return;
    }

    QList<QList<Pasteboard::Representation>> items;
    // The shorter list sets the count, so neither is read past its end.
    const qsizetype pairs = std::min(entry.items.size(), restored.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        // An item whose file is gone is left out and the others still go: three files with one
        // missing give two items. Only when none is left is the copy given up.
        if (auto item = makePasteboardItem(entry.items[i], restored[i]))
            items.append(std::move(*item));
    }
    if (items.isEmpty()) {
        m_history.log(QStringLiteral("Clipboard: an entry's files are gone"));
        *result = ClipboardHistory::CopyResult::filesMissing;
        co_return;
    }
    // Comes after the test for missing files, so those are reported for a plain-text copy too.
    // Without a plain version the full items stay.
    if (asPlainText) {
        if (const auto text = plainTextVersion(entry, restored))
            items = { { { PasteboardType::plainText, text->toUtf8() } } };
    }

    m_pasteboard.clearContents();
    const bool accepted = m_pasteboard.writeItems(items);
    const qint64 changeCount = m_pasteboard.changeCount();
    m_watcher.markOwnWrite(changeCount);
    // Marked as seen too, so the next poll finds no change at all and returns at its first
    // comparison.
    m_watcher.markSeen(changeCount);
    if (!accepted)
        co_return;

    // Searched again because the list may have changed during the restore. An entry removed
    // meanwhile is not moved, but the copy still succeeds.
    const QList<ClipboardEntry>& latest = m_history.entries();
    const auto again = std::find_if(
        latest.cbegin(), latest.cend(), [&](const ClipboardEntry& candidate) { return candidate.id == id; });
    if (again != latest.cend()) {
        // Moved before the save, so that the new order is what gets stored.
        m_history.moveToTop(again - latest.cbegin());
        auto saving = m_history.saveArchive();
        co_await saving;
        if (!self)
            co_return;
    }
    m_history.log(QStringLiteral("Clipboard: copied back (%1, %2 item(s)%3)")
                      .arg(entry.kind.rawValue())
                      .arg(items.size())
                      .arg(asPlainText ? QStringLiteral(", as plain text") : QString()));
    *result = ClipboardHistory::CopyResult::copied;
}
