// The app's own writes to the pasteboard and copying entries back.
#include "ClipboardKit/ClipboardHistory.h"

#include "ClipboardKit/RtfText.h"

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
    for (const PasteboardData& data : restored.representations) {
        // The stored file URL gives way to the one just located, so the item doesn't carry two,
        // one of them possibly out of date.
        if (restored.fileURL && data.type == PasteboardType::fileURL)
            continue;
        representations.append({ data.type, data.data });
    }
    if (restored.fileURL)
        representations.append({ PasteboardType::fileURL, restored.fileURL->toEncoded() });
    return representations;
}

// Picks the best plain text there is: for text entries the stored plain text, then text drawn from
// RTF, then the entry's own text; for files their paths. With no result, copyBackJob() writes the
// entry's items unchanged.
std::optional<QString> plainTextVersion(const ClipboardEntry& entry, const QList<ClipboardRestoredItem>& restored)
{
    switch (entry.kind) {
    case ClipboardKind::text:
    case ClipboardKind::richText: {
        for (const auto& item : restored) {
            for (const PasteboardData& data : item.representations) {
                if (data.type != PasteboardType::plainText)
                    continue;
                // Stateless makes a sequence cut off at the end count as an error instead of being
                // held back for more input. A new decoder for each representation keeps one's
                // error from spoiling the next.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                // The conversion takes place on assignment to the QString, so hasError() has an
                // answer only after this line.
                const QString text = decoder.decode(data.data);
                if (!decoder.hasError())
                    return text;
            }
        }
        // A separate round over all items, so that plain text in a later item still wins over RTF
        // in an earlier one.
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
                paths.append(item.fileURL->toLocalFile());
        }
        if (paths.isEmpty())
            return std::nullopt;
        // One path per line, so two files give two lines with no line break after the last.
        return paths.join(QLatin1Char('\n'));
    }
    }
    return std::nullopt;
}

} // namespace

// The return value tells only whether the pasteboard took the write. Keeping it in the history is
// queued and not waited for, so a failure there doesn't show here.
bool ClipboardHistory::writeToPasteboard(const QList<PasteboardData>& representations)
{
    QList<Pasteboard::Representation> item;
    item.reserve(representations.size() + 1);
    for (const auto& representation : representations)
        item.append({ representation.type, representation.data });
    // The source mark goes to the pasteboard alone; the representations queued for keeping below
    // don't include it.
    item.append({ PasteboardType::source, m_ownBundleID.toUtf8() });

    m_pasteboard.clearContents();
    const bool accepted = m_pasteboard.writeItem(item);
    // Known by its count whether or not it was accepted, so that the poll never takes it for another app's copy.
    m_ownChangeCount = m_pasteboard.changeCount();
    if (!accepted)
        return false;

    if (isKeeping()) {
        QSet<QString> types;
        bool hasText = false;
        for (const auto& representation : representations) {
            types.insert(representation.type);
            hasText = hasText || (representation.type == PasteboardType::plainText && !representation.data.isEmpty());
        }
        // Without a kind for these types the write still stands on the pasteboard, but it gets no
        // entry.
        if (const std::optional<ClipboardKind> kind = PasteboardReader::kind(types, hasText)) {
            const ClipboardKind k = *kind;
            enqueue([this, k, representations] { return keepOwnWrite(k, representations); });
        }
    }
    return true;
}

QCoro::Task<> ClipboardHistory::keepOwnWrite(ClipboardKind kind, QList<PasteboardData> representations)
{
    // Asked again because the answer may have changed while the job waited in the queue.
    if (!isKeeping())
        co_return;
    // Not filtered by the reader's types or caps, nor by the excluded apps: the archive's own limits apply.
    PasteboardSnapshot snapshot { kind, { representations }, m_ownBundleID };
    auto keeping = keepSnapshot(std::move(snapshot), m_ownBundleID, true);
    co_await keeping;
}

QCoro::Task<ClipboardHistory::CopyResult> ClipboardHistory::copyBack(ClipboardEntry entry, bool asPlainText)
{
    // A queued job returns no value, so it reports through this shared result. It starts as
    // failed, which is what the caller sees if the job ends early.
    auto result = std::make_shared<CopyResult>(CopyResult::failed);
    const QUuid id = entry.id;
    QFuture<void> done = enqueue([this, id, asPlainText, result] { return copyBackJob(id, asPlainText, result); });
    co_await done;
    // Reads only the shared result and no member, so it holds even if the history went away during
    // the wait.
    co_return *result;
}

QCoro::Task<> ClipboardHistory::copyBackJob(QUuid id, bool asPlainText, std::shared_ptr<CopyResult> result)
{
    QPointer<ClipboardHistory> self(this);
    *result = CopyResult::failed;
    if (m_status.kind() != Status::Case::ready)
        co_return;
    const auto found = std::find_if(
        m_entries.cbegin(), m_entries.cend(), [&](const ClipboardEntry& entry) { return entry.id == id; });
    if (found == m_entries.cend())
        co_return;
    // The list's own copy, not the caller's: it may have moved or changed since the caller took it.
    const ClipboardEntry entry = *found;

    QList<ClipboardRestoredItem> restored;
    QString failure;
    bool failed = false;
    try {
        auto restoring = m_archive->restore(entry);
        restored = co_await restoring;
    } catch (...) {
        // Only noted here. Logging needs the history, which may have gone during the wait, so it
        // is put off until `self` has been checked.
        failed = true;
        failure = ClipboardArchive::describe(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed) {
        log(QStringLiteral("Clipboard: couldn't read an entry back: ") + failure);
        co_return;
    }

    QList<QList<Pasteboard::Representation>> items;
    // Items and their restored data are matched by position, and the shorter list sets the end so
    // that neither is read past its last element.
    const qsizetype pairs = std::min(entry.items.size(), restored.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        // Items whose file is gone are dropped one by one: an entry of three files with one
        // missing still copies two.
        if (auto item = makePasteboardItem(entry.items[i], restored[i]))
            items.append(std::move(*item));
    }
    if (items.isEmpty()) {
        log(QStringLiteral("Clipboard: an entry's files are gone"));
        *result = CopyResult::filesMissing;
        co_return;
    }
    if (asPlainText) {
        // The plain text replaces all items with a single one, so three files become one item of
        // three lines. An entry without a text version, such as an image, keeps its items.
        if (const auto text = plainTextVersion(entry, restored))
            items = { { { PasteboardType::plainText, text->toUtf8() } } };
    }

    // The pasteboard is first touched here, so the failures above leave what the user had on it in
    // place.
    m_pasteboard.clearContents();
    const bool accepted = m_pasteboard.writeItems(items);
    // Both counts are set before the result is looked at, so the change is also known as the app's
    // own when the write was refused.
    const qint64 changeCount = m_pasteboard.changeCount();
    m_ownChangeCount = changeCount;
    m_lastChangeCount = changeCount;
    if (!accepted)
        co_return;

    // Searched for a second time because the list may have changed while the archive was
    // restoring. If the entry is gone by now, the copy still counts, and only the move and the
    // save are left out.
    const auto again = std::find_if(
        m_entries.cbegin(), m_entries.cend(), [&](const ClipboardEntry& candidate) { return candidate.id == id; });
    if (again != m_entries.cend()) {
        moveToTop(again - m_entries.cbegin());
        auto saving = saveArchive();
        co_await saving;
        if (!self)
            co_return;
    }
    log(QStringLiteral("Clipboard: copied back (%1, %2 item(s)%3)")
            .arg(entry.kind.rawValue())
            .arg(items.size())
            .arg(asPlainText ? QStringLiteral(", as plain text") : QString()));
    *result = CopyResult::copied;
}
