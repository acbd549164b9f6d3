#pragma once

#include "Platform/Media/TimeRange.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// The file side of trimming: free names beside a video, a time range written to a new MP4 by copying samples
/// (never re-encoding), and a video replaced by its trimmed part, the whole one going to the Trash.
namespace VideoTrim {

/// What a replace did.
struct Replaced {
    enum class Case {
        /// The trimmed video stands at the whole video's URL; `url` is where the whole one lies in the Trash, when
        /// known.
        replaced,
        /// The trimmed video was saved under the new name `url`; the whole one did not give way.
        keptBoth,
    };
    Case kind = Case::replaced;
    std::optional<QUrl> url;

    static Replaced replaced(std::optional<QUrl> trashed) { return { Case::replaced, std::move(trashed) }; }
    static Replaced keptBoth(QUrl kept) { return { Case::keptBoth, std::move(kept) }; }

    friend bool operator==(const Replaced&, const Replaced&) = default;
};

/// Moves a file to the Trash; answers where it lies there (none when not known). Throws when it cannot.
using Trash = std::function<std::optional<QUrl>(const QUrl&)>;

/// The first free name of: base (plus a blank and `suffix` when given), then the same with " 2" … " 10000", each
/// with a full stop and `fileExtension`; when all are taken, the stem, a blank and a fresh upper-case UUID,
/// unchecked. Only asks whether paths exist.
QUrl uniqueURL(const QUrl& directory, const QString& base, const std::optional<QString>& suffix,
    const QString& fileExtension);
/// The same beside `source`, with its file name without extension as the base.
QUrl uniqueURL(const QUrl& source, const std::optional<QString>& suffix, const QString& fileExtension);

/// The hidden name a replace writes to first: ".<name>-<UUID>.<extension>" in the video's folder.
QUrl temporaryURL(const QUrl& video);

/// The blocking steps of export and replace, replaceable in tests.
struct Steps {
    /// Writes the range of the source to a new file (created exclusively); removes its partial output on failure.
    std::function<void(const QString& source, const Media::TimeRange& range, const QString& destination)> write;
    /// Renames without replacing (EEXIST when the target exists).
    std::function<void(const QString& from, const QString& to)> move;
    /// Puts a trashed video back at its place.
    std::function<void(const QString& trashed, const QString& original)> putBack;

    /// FFmpeg stream copy, no-replace renames, the freedesktop Trash.
    static Steps system();
};

/// Writes `range` of `source` to `destination` (no item may be there). Leaves the calling thread. Throws
/// RecordingError (the media layer's or file system's failure as `system`); a partial file is removed.
QCoro::Task<> exportRange(QUrl source, Media::TimeRange range, QUrl destination);
QCoro::Task<QUrl> exportedRange(QUrl source, Media::TimeRange range, QUrl destination);

/// Replaces `video` by its `range`: exported to the hidden name, the whole video trashed, the trimmed one renamed
/// into its place. When the Trash refuses, the trimmed part goes to `keptURL` (the next free name when that was
/// taken meanwhile) and both are kept. When the whole video went to the Trash and the trimmed one can go neither to
/// its place nor to `keptURL`, the whole video is put back from the Trash before the failure is reported, and the
/// trimmed one stays under its hidden name; nothing is deleted. Leaves the calling thread. Throws RecordingError.
QCoro::Task<Replaced> replace(QUrl video, Media::TimeRange range, QUrl keptURL, Trash trash);
/// The same, blocking, with the given steps.
Replaced replaceNow(const QUrl& video, const Media::TimeRange& range, const QUrl& keptURL, const Trash& trash,
    const Steps& steps);

/// Moves `file` to the freedesktop Trash and answers where it lies there. Throws Files::FileError.
std::optional<QUrl> moveToTrash(const QUrl& file);

} // namespace VideoTrim
