#pragma once

#include "CaptureKit/CaptureFileNamer.h"
#include "CaptureKit/ImageFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace Files {
class StagedFile;
}

/// Writes encoded images into a folder under the first free capture name, never over an existing file.
struct CaptureFileWriter {
    CaptureFileNamer namer;

    /// The most names tried for one second and extension.
    static constexpr int attemptLimit = 1000;

    /// Creates `folder` when needed, then creates the file exclusively under the name for `date` with counters
    /// 1 to 1000 and returns its URL. Runs on a worker thread. Throws Files::FileError: the folder's error as it is,
    /// the first failure other than an existing name at once, or EEXIST when all 1,000 names are taken.
    /// A write that fails after creating its file leaves no file behind.
    /// The arguments are copied before the first suspension, so temporaries are fine.
    QCoro::Task<QUrl> write(
        const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const;

    /// The same work on the calling thread (what `write` runs in the background).
    QUrl writeNow(const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const;

    /// Where a file for `date` is first meant to go in `folder` (the name with counter 1), the folder made when
    /// needed: a file staged there waits beside its place. Throws as `writeNow` does for the folder.
    QString firstPathNow(ImageFormat format, const QDateTime& date, const QUrl& folder) const;
    /// Moves `staged` into `folder` under the first free name for `date`, as `writeNow` names files, and gives its
    /// path. Throws as `writeNow` does.
    QString placeNow(Files::StagedFile& staged, ImageFormat format, const QDateTime& date, const QUrl& folder) const;

    friend bool operator==(const CaptureFileWriter&, const CaptureFileWriter&) = default;

private:
    /// Tries `take` on each name for `date` until one is not taken; gives that path.
    QString firstFree(ImageFormat format, const QDateTime& date, const QUrl& folder,
        const std::function<void(const QString&)>& take) const;
};
