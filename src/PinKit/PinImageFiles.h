#pragma once

#include "PinKit/PinStore.h"

#include <QImage>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <set>

/// The image files of the kept pins, shared by the board and the threads that write them.
///
/// Whether a written image takes its place is decided under the same lock as a pin's close and a change of keeping,
/// on the writing thread itself: a close never leaves a file behind for a write that ends later (even when nobody is
/// left to hear of the write's end, as at quit), and a write that ends late never removes the image of a pin that is
/// still open.
class PinImageFiles {
public:
    /// Writes a pin's image under a hidden name and returns that name (`PinStore::stageImage` unless given).
    using Stage = std::function<QString(const PinStore&, const QImage&, const QUuid&, double)>;

    PinImageFiles(PinStore store, bool keeping, Stage stage = {});

    /// A pin's image is wanted from now on; the returned ticket lets `write` tell its write from an older one.
    quint64 want(const QUuid& id);
    /// Writes the image of `id` on the calling thread. Nothing stays when the ticket is no longer the pin's own by
    /// the time the file is ready. Throws when the image could not be kept and is still wanted.
    void write(const QUuid& id, quint64 ticket, const QImage& image, double scale);
    /// The pin closed: its image goes now, or the moment a write of it that is under way ends.
    void forget(const QUuid& id);
    /// Keeping off deletes the folder with every image and the list; writes under way leave nothing.
    void setKeeping(bool keeping);
    bool isWanted(const QUuid& id) const;
    /// Whether the last write of a pin's image failed (a full disk, say) and none was asked for since: the list
    /// names no such pin, and the next save of the list tries its image again.
    bool hasFailed(const QUuid& id) const;
    /// The writes that have started and not yet ended.
    int writesUnderWay() const;

private:
    const PinStore m_store;
    const Stage m_stage;
    mutable std::mutex m_mutex;
    bool m_keeping;
    std::map<QUuid, quint64> m_wanted;
    std::set<QUuid> m_failed;
    quint64 m_nextTicket = 1;
    int m_underWay = 0;
};
