#pragma once

#include "Platform/Async/Clock.h"

#include <QString>
#include <QUrl>

/// The private folder of the temporary files behind unsaved preview cards:
/// $XDG_RUNTIME_DIR/com.zelvix.vantorelle/Previews, one folder per card named by a new UUID.
/// Unlike a shared temporary folder it is the user's alone (0700, owner checked), and nothing outside it is
/// ever removed by it.
class PreviewsFolder {
public:
    static constexpr Async::Duration removalDelay = std::chrono::seconds(300);

    explicit PreviewsFolder(
        QString directory = defaultDirectory(), Async::Clock& clock = Async::ContinuousClock::shared());

    static QString defaultDirectory();
    const QString& directory() const { return m_directory; }

    /// Makes the previews folder (when missing) and a new UUID folder in it, both 0700 and checked to be real
    /// folders owned by this user; returns the new folder's path. Throws Files::FileError.
    QString makeFolder() const;

    /// Schedules the removal of `temporaryFile`'s folder 300 s from now, only when that folder lies directly in
    /// the previews folder. Returns whether a removal was scheduled.
    bool discard(const QUrl& temporaryFile) const;

    /// Removes the previews folder with everything in it; errors are ignored.
    void removeAll() const;

private:
    QString m_directory;
    Async::Clock& m_clock;
};
