#pragma once

#include "Platform/Media/MediaTime.h"

#include <QWidget>

#include <functional>

/// What a trim window plays its video in: the player with its item, and the view that shows it with its trim bar.
/// The trim bar has two handles that set where playback starts and ends (the reverse and forward end times) and
/// its OK and Cancel buttons. GUI thread.
class TrimPlayer : public QWidget {
    Q_OBJECT
public:
    enum class Status { unknown, readyToPlay, failed };

    using QWidget::QWidget;

    /// Whether the item is ready to play, failed, or not known yet.
    virtual Status status() const = 0;
    /// Whether the trim bar can be shown now: the video decodes, is longer than zero and no trim bar is up.
    virtual bool canBeginTrimming() const = 0;
    virtual void pause() = 0;
    /// Shows the trim bar; `completion` gets true for OK and false for Cancel once the user ends it.
    virtual void beginTrimming(std::function<void(bool ok)> completion) = 0;
    /// Where playback starts and ends as the trim bar left them; invalid while not set.
    virtual Media::MediaTime reverseEndTime() const = 0;
    virtual Media::MediaTime forwardEndTime() const = 0;
    /// Whether a video is loaded (false once released).
    virtual bool hasItem() const = 0;
    /// Lets the video file go.
    virtual void releaseItem() = 0;

Q_SIGNALS:
    /// The status or the answer of canBeginTrimming may have changed.
    void readinessChanged();
};
