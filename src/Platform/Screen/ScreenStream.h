#pragma once

#include "Platform/Media/MediaTime.h"
#include "Platform/Screen/ScreenError.h"
#include "Platform/Screen/ScreenFrame.h"

#include <QRectF>
#include <QSet>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace Screen {

/// What a stream's picture leaves out: the windows of some processes, but for some of their windows.
struct ContentFilter {
    /// The display recorded (a display identifier of Monitor).
    quint32 displayID = 0;
    /// Processes whose windows stay out of the picture.
    QSet<qint32> excludedProcesses;
    /// Windows of those processes that stay in it all the same.
    QSet<quint32> exceptedWindows;

    friend bool operator==(const ContentFilter&, const ContentFilter&) = default;
};

/// How a stream delivers its pictures.
struct StreamConfiguration {
    /// The size of the video the frames are for. X11 streams hand on the source pixels as they are; the encoder
    /// scales them to this size as it converts them anyway.
    QSize size;
    /// The area recorded, in the display's points.
    QRectF sourceRect;
    /// Pixels per point of the display.
    double scale = 1;
    /// The shortest time between two frames.
    Media::MediaTime minimumFrameInterval = Media::MediaTime(1, 60);
    ScreenFrame::PixelFormat pixelFormat = ScreenFrame::PixelFormat::bgra32;
    /// The colour space of the pixels; the screen's own pixels are taken as sRGB.
    QString colorSpaceName = QStringLiteral("sRGB");
    bool showsCursor = true;
    bool showMouseClicks = true;
    /// How many frames can be on their way at once; when all are held, a frame is skipped.
    int queueDepth = 8;
    /// How long the area must have been left alone after a change before its frame is taken; zero takes it at the
    /// beat. A repaint drawn in several steps then comes whole, not half drawn.
    Media::MediaTime quietPeriod = Media::MediaTime::zero();
    /// The longest a change waits for the area to rest: an area that never rests (an animation) still gets a frame
    /// this long after its first unshown change.
    Media::MediaTime longestQuietWait = Media::MediaTime(1, 10);
    /// Once the area has been left alone this long after a frame, one sample of status `idle`, without pixels, says
    /// that it rests (with the wheel notches turned since that frame); zero never says so.
    Media::MediaTime restAfter = Media::MediaTime::zero();

    friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};

/// How complete a frame is.
enum class FrameStatus { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

/// One frame of a stream. Its pixels live in memory the stream lends out (a shared-memory segment the X server
/// wrote into): `frame.data` does not own them, `storage` keeps them valid. Keep the whole sample (or its
/// storage) as long as the pixels are used; the stream takes the memory back once nobody holds it.
struct ScreenSample {
    ScreenFrame frame;
    std::shared_ptr<const void> storage;
    /// On the host clock (Media::hostTimeNow).
    Media::MediaTime presentationTime;
    FrameStatus status = FrameStatus::complete;
    /// Pictures the area showed since the previous frame that no frame holds: changes that a later one covered
    /// before a frame was grabbed, at most one for each beat that went by without a frame (the stream fell behind,
    /// or every buffer was still held downstream).
    int undeliveredBefore = 0;
    /// Wheel notches turned anywhere on the desktop since the previous frame (and before this one was taken),
    /// forward (the content moving up) positive.
    int wheelNotches = 0;
};

/// Receives a stream's frames, on the stream's own thread.
class ScreenStreamOutput {
public:
    virtual ~ScreenStreamOutput() = default;
    virtual void streamDidOutputScreen(const ScreenSample& sample) = 0;
    /// The stream stopped on its own (its display went away, the display connection broke). Nothing more comes.
    virtual void streamDidStop(const ScreenError& error) = 0;
};

/// A stream of frames of one display area, on a thread of its own. A frame comes on a fixed beat (the frame
/// interval) but only when something in the area changed.
class ScreenStream {
public:
    virtual ~ScreenStream() = default;
    /// Starts capture; throws ScreenError (`noDisplay` when the filter's display is not there). Waits until the
    /// stream runs, so call it off the GUI thread.
    virtual void startCapture() = 0;
    /// Changes what the picture leaves out. `completion` comes on any thread, with the error when the filter
    /// could not be taken.
    virtual void updateContentFilter(
        const ContentFilter& filter, std::function<void(std::optional<ScreenError>)> completion)
        = 0;
    /// Stops; once it returns the output hears nothing more. Waits for the stream's thread.
    virtual void stopCapture() = 0;
};

/// A stream of the X display in $DISPLAY with its own connection: shared-memory grabs, frames only when XDamage or
/// the pointer says something changed, the pointer drawn from XFixes, presses from XInput2 drawn as rings, the
/// excluded windows replaced by what the windows below them show (XComposite). `output` must outlive the stream.
std::unique_ptr<ScreenStream> makeX11ScreenStream(
    const ContentFilter& filter, const StreamConfiguration& configuration, ScreenStreamOutput* output);

/// Readies, on a thread of its own, the memory of the next stream's first frame for the largest display in
/// $DISPLAY, so that a stream started within a few seconds grabs its first frame at once: laying out a fresh
/// segment on both sides takes long on a busy machine. Call it when the user begins to choose what to record.
void prepareStreamMemory();

/// Whether the display in $DISPLAY has what painting our windows over with the windows below takes (Composite and
/// Render); false when it cannot be reached.
bool canLeaveOutOwnWindows();

} // namespace Screen
