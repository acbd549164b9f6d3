#pragma once

#include "CaptureKit/CaptureFileNamer.h"
#include "Platform/Media/MovieProbe.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <functional>

/// Where recordings live while they are made, and how they reach the capture folder: a temporary file under a
/// random name in the app's own recordings folder, moved into the capture folder under a dated name when it is
/// finished; at the next launch, what an earlier run left behind is moved (when it plays) or deleted (when it
/// certainly does not). A recorder holds an exclusive flock on its file while it writes; such a file is never
/// touched. A plain value: copy it freely, also to other threads.
struct RecordingFiles {
    /// A leftover that was neither kept nor deleted, and why, in plain words for the log.
    struct LeftBehind {
        QString name;
        QString reason;

        friend bool operator==(const LeftBehind&, const LeftBehind&) = default;
    };

    /// What the leftover walk did.
    struct Leftovers {
        /// The new places of the recordings moved into the capture folder.
        QList<QUrl> kept;
        /// Recordings that did not play, removed (also counted when the removal failed).
        int deleted = 0;
        /// Recordings that could not be judged or moved; they wait for the next launch.
        QList<LeftBehind> left;
    };

    /// The recordings folder (a local folder URL).
    QUrl folder;
    CaptureFileNamer namer;
    /// How a leftover, already open and locked, is judged. The movie probe; tests stand a failing reader in.
    std::function<Media::MovieProbe(int fd)> examine = [](int fd) { return Media::probeMovie(fd); };

    /// A new name for a recording in the recordings folder (created private, 0700, when missing): a random
    /// upper-case UUID and ".mp4". Throws Files::FileError when the folder cannot be made.
    QUrl makeTemporaryFile() const;

    /// Moves `file` into `captureFolder` (created when missing) under the dated name for `date`, the first of
    /// "(2)" … "(1000)" that is free; never replaces a file. Throws Files::FileError (EEXIST once all 1000 names
    /// are taken; the file then stays where it was).
    QCoro::Task<QUrl> moveIntoCaptureFolder(QUrl file, QDateTime date, QUrl captureFolder) const;
    QUrl moveIntoCaptureFolderNow(const QUrl& file, const QDateTime& date, const QUrl& captureFolder) const;

    /// Deals with the ".mp4" files of the recordings folder (exact, case-sensitive extension; hidden files and
    /// everything else stay as they are): a playable one moves into `captureFolder` under its creation date, one
    /// read whole and found without video or with a duration of zero is deleted. What cannot be judged (a symbolic
    /// link, never followed; anything but a regular file; a file a recorder holds locked; a read error) or a move
    /// that fails stays, listed in `left`. Never throws.
    QCoro::Task<Leftovers> recoverLeftovers(QUrl captureFolder) const;
    Leftovers recoverLeftoversNow(const QUrl& captureFolder) const;

    /// A video track and a duration above zero. Runs off the GUI thread.
    static QCoro::Task<bool> isPlayable(QUrl file);
};
