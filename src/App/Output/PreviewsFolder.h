#pragma once

#include "Platform/Async/Clock.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace Files {
class Descriptor;
}

/// The private folder of the temporary files behind unsaved preview cards:
/// $XDG_RUNTIME_DIR/com.zelvix.vantorelle/Previews, one folder per card named by a new UUID.
/// Unlike a shared temporary folder it is the user's alone: the folder, the app's folder and the runtime folder
/// above it are checked (real folders, owned by this user, 0700) before each use, and when they are not, the
/// previews folder is off for the rest of the run (said once in the log). Nothing outside it is ever removed by it:
/// removals never follow a symbolic link.
class PreviewsFolder {
public:
    static constexpr Async::Duration removalDelay = std::chrono::seconds(300);

    explicit PreviewsFolder(
        QString directory = defaultDirectory(), Async::Clock& clock = Async::ContinuousClock::shared());

    static QString defaultDirectory();
    const QString& directory() const { return m_directory; }

    /// Makes the previews folder (when missing) and a new UUID folder in it, both 0700; returns the new folder's
    /// path. Throws Files::FileError, also when the folder is off for this run.
    QString makeFolder() const;

    /// Schedules the removal of `temporaryFile`'s folder 300 s from now, only when that folder lies directly in
    /// the previews folder. Returns whether a removal was scheduled.
    bool discard(const QUrl& temporaryFile) const;

    /// Removes the previews folder with everything in it; errors are logged, never thrown.
    void removeAll() const;

    /// False once the folders failed their check in this run.
    bool isAvailable() const;

private:
    struct State;

    /// The checked previews folder. Throws Files::FileError; a failed check turns the folder off for the run.
    Files::Descriptor open(bool create) const;

    QString m_directory;
    Async::Clock& m_clock;
    std::shared_ptr<State> m_state;
};
