/*
 * Picks the entries to delete by age, then by count, then by space, and returns their ids without
 * deleting anything. Each pass skips what an earlier one marked, and saved entries are never
 * marked. The order of the list matters: the count keeps entries from the front, the space limit
 * gives them up from the back.
 */
#include "ClipboardKit/ClipboardLimits.h"

ClipboardLimits::ClipboardLimits(const ClipboardSettings& settings)
    : maximumEntries(settings.maximumEntries)
    , maximumAge(settings.retention.maximumAge())
    , quota(settings.limitsSpace ? std::optional<qint64>(settings.quota.bytes()) : std::nullopt)
{
}

QSet<QUuid> ClipboardLimits::entriesToDelete(const QList<ClipboardEntry>& entries, ClipboardDate now) const
{
    QSet<QUuid> marked;

    if (maximumAge) {
        for (const ClipboardEntry& entry : entries) {
            if (!entry.isSaved && now - entry.lastCopied > *maximumAge)
                marked.insert(entry.id);
        }
    }

    const qint64 keep = std::max<qint64>(maximumEntries, 0);
    qint64 kept = 0;
    // Saved entries take no place: with a maximum of 2 and A, saved S, B, C, only C is marked.
    for (const ClipboardEntry& entry : entries) {
        if (entry.isSaved || marked.contains(entry.id))
            continue;
        if (kept < keep)
            ++kept;
        else
            marked.insert(entry.id);
    }

    if (quota) {
        qint64 total = 0;
        QList<const ClipboardEntry*> images;
        QList<const ClipboardEntry*> others;
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (marked.contains(it->id))
                continue;
            // Saved entries count towards the total though they can't be marked, so it may stay
            // above the quota.
            total += it->storedSize;
            if (!it->isSaved)
                (it->hasImageData() ? images : others).append(&*it);
        }
        for (const QList<const ClipboardEntry*>* group : { &images, &others }) {
            for (const ClipboardEntry* candidate : *group) {
                // With a quota of 100, a total of 130 and images of 20 and 25 from the back, both
                // go, leaving 85, and the others stay.
                if (total <= *quota)
                    return marked;
                marked.insert(candidate->id);
                total -= candidate->storedSize;
            }
        }
    }
    return marked;
}
