// Thumbnails of the entries that can be on screen, loaded in the background.
#include "ClipboardKit/ClipboardHistory.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/ImageIO/ImageReader.h"

#include <QPointer>

#include <QCoroFuture>

#include <algorithm>

namespace {

/// Thumbnails are at most 256 pixels on a side; anything far larger in a thumbnail blob is not decoded.
constexpr qint64 maximumThumbnailPixels = 1024 * 1024;

} // namespace

void ClipboardHistory::refreshThumbnails()
{
    const qint64 menuCount = m_settings->settings().menuEntryCount;
    QSet<QUuid> wanted = m_shownInPanel;
    for (qsizetype i = 0; i < m_entries.size() && i < menuCount; ++i)
        wanted.insert(m_entries.at(i).id);

    QHash<QUuid, QImage> kept = m_thumbnails;
    kept.removeIf([&wanted](const auto& item) { return !wanted.contains(item.key()); });
    if (kept.size() != m_thumbnails.size())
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
