// Pause, preview, delete and clear.
#include "ClipboardKit/ClipboardHistory.h"

#include "ClipboardKit/ClipboardWatcher.h"

#include "CoreKit/Log.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileReference.h"

#include <QFileInfo>
#include <QPointer>

#include <mutex>

// Both kinds of pause end up as one stored end time: the present plus the duration, or the distant
// future when no duration is given.
void ClipboardHistory::pause(std::optional<std::chrono::seconds> duration)
{
    const ClipboardDate until = duration ? now() + double(duration->count()) : ClipboardDate::distantFuture();
    m_settings->modify([&](ClipboardSettings& settings) { settings.pausedUntil = until; });
    // The minutes come from an integer division, so a pause of 90 seconds is logged as 1 min and
    // one of 45 seconds as 0 min.
    log(duration ? QStringLiteral("Clipboard: paused for %1 min").arg(duration->count() / 60)
                 : QStringLiteral("Clipboard: paused until resumed"));
}

void ClipboardHistory::resume()
{
    m_settings->modify([](ClipboardSettings& settings) { settings.pausedUntil.reset(); });
    // Whatever was copied before this moment, also since the poll last looked, is never read.
    m_watcher->markSeen(m_pasteboard.changeCount());
    log(QStringLiteral("Clipboard: resumed"));
}

std::optional<QUrl> ClipboardHistory::locateFile(const ClipboardFile& file)
{
    // The stored path is tried first. The bookmark is decoded only when that path is empty or
    // nothing exists there, which lets a file that has moved still be found.
    if (!file.path.isEmpty() && Files::exists(file.path))
        return Files::fileUrl(file.path);
    if (const auto reference = Files::FileReference::decode(file.bookmark)) {
        const auto resolved = reference->resolve();
        if (resolved.path && Files::exists(*resolved.path))
            return Files::fileUrl(*resolved.path);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ClipboardPreviewContent>> ClipboardHistory::preview(ClipboardEntry entry)
{
    switch (entry.kind) {
    case ClipboardKind::text:
    case ClipboardKind::richText: {
        std::optional<QString> text;
        try {
            auto reading = m_archive->richTextString(entry);
            text = co_await reading;
        } catch (...) {
            // A failed read is treated like an absent text, so the preview falls back to the text
            // held in the entry itself.
            text.reset();
        }
        co_return ClipboardPreviewContent::text(text.value_or(entry.text));
    }
    case ClipboardKind::image: {
        std::optional<QByteArray> bytes;
        try {
            auto reading = m_archive->imageData(entry);
            bytes = co_await reading;
        } catch (...) {
            bytes.reset();
        }
        // Unlike text, an image has nothing in the entry to fall back on: a failed read and
        // missing data both mean no preview.
        if (!bytes)
            co_return std::nullopt;
        co_return ClipboardPreviewContent::image(std::move(*bytes));
    }
    case ClipboardKind::files: {
        QList<QUrl> urls;
        for (const ClipboardItem& item : std::as_const(entry.items)) {
            if (!item.file)
                continue;
            // A file that can't be located is left out, so the preview may list fewer files than
            // the entry has, or none at all.
            if (const auto url = locateFile(*item.file))
                urls.append(*url);
        }
        co_return ClipboardPreviewContent::files(std::move(urls));
    }
    }
    co_return std::nullopt;
}

// One file that can be located is enough: with two of three files gone the answer is still true.
// An entry without file items also counts as existing, since it has nothing to lose.
bool ClipboardHistory::filesExist(const ClipboardEntry& entry) const
{
    bool hasFiles = false;
    for (const ClipboardItem& item : entry.items) {
        if (!item.file)
            continue;
        hasFiles = true;
        if (locateFile(*item.file))
            return true;
    }
    return !hasFiles;
}

void ClipboardHistory::deleteEntry(const ClipboardEntry& entry)
{
    // The job gets the id alone and looks the entry up when it runs, because the list may have
    // changed by then.
    const QUuid id = entry.id;
    enqueue([this, id] { return deleteJob(id); });
}

QCoro::Task<> ClipboardHistory::deleteJob(QUuid id)
{
    QPointer<ClipboardHistory> self(this);
    const auto found = std::find_if(
        m_entries.cbegin(), m_entries.cend(), [&](const ClipboardEntry& entry) { return entry.id == id; });
    if (found == m_entries.cend())
        co_return;
    // Taken before setEntries() replaces the list, since `found` points into the old one and can't
    // be used afterwards.
    const QList<QUuid> blobs = found->blobIDs();
    QList<ClipboardEntry> entries = m_entries;
    entries.removeAt(found - m_entries.cbegin());
    setEntries(std::move(entries));
    if (m_thumbnails.contains(id)) {
        QHash<QUuid, QImage> thumbnails = m_thumbnails;
        thumbnails.remove(id);
        setThumbnails(std::move(thumbnails));
    }
    auto removing = m_archive->removeBlobs(blobs);
    co_await removing;
    // The history may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    auto saving = saveArchive();
    co_await saving;
    // A deletion moves later entries up, and one of them may now be among the first ones the menu
    // shows and need its thumbnail.
    if (self)
        refreshThumbnails();
}

void ClipboardHistory::clear()
{
    // Cancelled before the erase is queued: a reading still under way finds its token cancelled
    // after its next wait and drops its text instead of storing it.
    m_textPass->cancel();
    enqueue([this] { return eraseJob(QStringLiteral("cleared")); });
}
