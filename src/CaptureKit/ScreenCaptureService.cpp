/*
 * Takes still images of displays and windows in coroutines that pass their work on the screen
 * source to one serial worker. A capture reads the window list, derives from it the coordinate
 * mapping and the windows to leave out, and then grabs. With nothing to leave out it grabs
 * plainly; otherwise the source paints the area without those windows, or they are hidden, the
 * screen gets time to redraw, and they are restored with the grab. The own windows are read
 * outside the worker, and failures of the capturing calls leave as CaptureError.
 */
#include "CaptureKit/ScreenCaptureService.h"

#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/ScreenGeometry.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QWindow>

#include <mutex>
#include <type_traits>
#include <variant>

namespace {

QList<quint32> visibleTopLevelWindows()
{
    QList<quint32> ids;
    // With no application object, or one without a GUI, the cast gives null and the list stays
    // empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ids;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // handle() first: winId() would create a native window for one that has none. A window outside every
        // display covers nothing a capture shows.
        if (window->handle() && window->isVisible()
            && Screen::ScreenCoordinates::isOnAnyDisplay(window->frameGeometry()))
            ids.append(quint32(window->winId()));
    }
    return ids;
}

} // namespace

ScreenCaptureService::ScreenCaptureService(qint32 ownProcessID, WindowLevels levels)
    : ScreenCaptureService(ownProcessID, levels, Screen::makeX11ScreenSource(), Async::ContinuousClock::shared(),
        visibleTopLevelWindows, Screen::ScreenCoordinates::pointPixelScale())
{
}

// A scale of zero or less becomes 1.0, since the scale goes into the mapping and into every
// capture returned.
ScreenCaptureService::ScreenCaptureService(qint32 ownProcessID, WindowLevels levels,
    std::unique_ptr<Screen::ScreenSource> source, Async::Clock& clock, OwnWindows ownWindows, double pointPixelScale)
    : ownProcessID(ownProcessID)
    , levels(levels)
    , m_source(std::move(source))
    , m_clock(clock)
    , m_ownWindows(std::move(ownWindows))
    , m_scale(pointPixelScale > 0 ? pointPixelScale : 1.0)
    , m_executor(QStringLiteral("ScreenCaptureService"))
{
}

ScreenCaptureService::~ScreenCaptureService()
{
    // Jobs on the worker capture `this` and use m_source, so the queue is drained before any
    // member is destroyed.
    m_executor.drain();
}

// Built from the displays of the same content the caller works with, so monitor rectangles and
// converted coordinates belong to one reading of the screen.
Screen::DesktopMapping ScreenCaptureService::mappingFor(const Screen::ShareableContent& content) const
{
    return Screen::DesktopMapping::from(content.displays, m_scale);
}

QCoro::Task<Screen::ShareableContent> ScreenCaptureService::shareableContent(bool frames)
{
    auto task = m_executor.run([this, frames] { return m_source->shareableContent(frames); });
    co_return co_await task;
}

void ScreenCaptureService::noteUnavailableOptions(const CaptureOptions& options) const
{
    // Stays silent unless a desktop option was asked for, so the one notice is not used up by
    // captures it does not concern.
    if (!options.hideDesktopIcons && !options.hideDesktopWidgets)
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        Log::capture().notice(QStringLiteral(
            "Desktop icons and widgets belong to the desktop's own window on X11 and cannot be left out of a capture"));
    });
}

// Works in two passes: the policy judges the listed windows, then the own windows it did not catch
// are added. It touches neither the screen nor Qt's windows, so it may run on the worker or
// outside it, provided `ownWindows` was read beforehand.
QList<quint32> ScreenCaptureService::excludedWindows(const Screen::ShareableContent& content,
    const CaptureOptions& options, const QList<quint32>& ownWindows) const
{
    const WindowExclusionPolicy policy { options, ownProcessID, levels };
    QList<quint32> excluded;
    for (const Screen::WindowEntry& window : content.windows) {
        const WindowInfo info { window.id, window.layer, window.ownerClass, window.processID };
        if (policy.excludes(info))
            excluded.append(window.id);
    }
    for (quint32 own : ownWindows) {
        // The second test keeps ids unique. With 7 excluded by the policy and own windows 7 and 9,
        // only 9 is added; if 9 is in includedOwnWindows, nothing is.
        if (!options.includedOwnWindows.contains(own) && !excluded.contains(own))
            excluded.append(own);
    }
    return excluded;
}

// Reads the screen source directly, so it has to run inside a job of m_executor, as both callers
// arrange. It fetches its own window list, which can be newer than the one `shareable` was
// collected from.
WindowPicker ScreenCaptureService::makeWindowPicker(const QSet<quint32>& shareable,
    const QSet<quint32>& includedOwnWindows, const Screen::DesktopMapping& mapping)
{
    QList<OnScreenWindow> candidates;
    for (const Screen::WindowEntry& entry : m_source->windowList()) {
        // Each entry goes through the dictionary form so that fromDictionary() applies its checks;
        // an entry it refuses is no candidate.
        if (auto window = OnScreenWindow::fromDictionary(Screen::windowDictionary(entry, mapping)))
            candidates.append(*window);
    }
    return WindowPicker(candidates, shareable, ownProcessID, includedOwnWindows, levels);
}

// Ends in one of three ways: the image painted without the hidden windows, a plain grab when there
// was nothing to take off, or grabHidden() when windows are now off the screen and must come back.
QCoro::Task<QImage> ScreenCaptureService::grabWithout(QRect nativeRect, QList<quint32> hidden)
{
    QList<quint32> taken;
    if (!hidden.isEmpty()) {
        // Painted from what lies below where the server can, else taken off the screen and put back.
        auto hiding = m_executor.run([this, hidden, nativeRect] {
            // Holds either the finished image or the list of what hide() took off. Trying both in
            // one job keeps other work on the worker from slipping in between.
            std::variant<QImage, QList<quint32>> result;
            if (std::optional<QImage> image = m_source->grabWithout(nativeRect, hidden))
                result = std::move(*image);
            else
                result = m_source->hide(hidden, nativeRect);
            return result;
        });
        std::variant<QImage, QList<quint32>> hidingResult = co_await hiding;
        if (QImage* image = std::get_if<QImage>(&hidingResult))
            co_return std::move(*image);
        taken = std::get<QList<quint32>>(std::move(hidingResult));
    }
    // Empty when `hidden` was empty or when hide() took nothing off. Neither case leaves anything
    // to restore, so the redraw wait is skipped.
    if (taken.isEmpty()) {
        auto grabbing = m_executor.run([this, nativeRect] { return m_source->grab(nativeRect); });
        co_return co_await grabbing;
    }
    auto grabbing = grabHidden(nativeRect, std::move(taken));
    co_return co_await grabbing;
}

// From here on this coroutine is responsible for putting `taken` back. It does so on both ways
// out: in a job of its own when the wait is interrupted, otherwise at the end of the grab job.
QCoro::Task<QImage> ScreenCaptureService::grabHidden(QRect nativeRect, QList<quint32> taken)
{
    // C++ does not allow co_await inside a catch block, so the exception is kept here and the
    // restoring job is awaited after the block.
    std::exception_ptr interrupted;
    try {
        // The wait is a sleep in the coroutine and not a job, so the worker stays free for other
        // captures meanwhile.
        auto settling = m_clock.sleep(redrawAllowance);
        co_await settling;
    } catch (...) {
        interrupted = std::current_exception();
    }
    if (interrupted) {
        auto restoring = m_executor.run([this, taken] { m_source->restore(taken); });
        co_await restoring;
        // Rethrown only after the windows are back, so the caller learns of the interruption with
        // the screen already restored.
        std::rethrow_exception(interrupted);
    }
    // Restored in the same job as the grab, whatever the grab does, so a failed grab never leaves a window hidden.
    auto grabbing = m_executor.run([this, nativeRect, taken] {
        // The destructor runs after the return value has been made, so the grab is complete before
        // the windows reappear, and it also runs when grab() throws.
        struct Restore {
            Screen::ScreenSource* source;
            const QList<quint32>& frames;
            ~Restore() { source->restore(frames); }
        } restore { m_source.get(), taken };
        return m_source->grab(nativeRect);
    });
    co_return co_await grabbing;
}

// Captures one display for snapshot(), which has already fetched the content. The mapping is
// passed in so that all displays of a snapshot share one coordinate space.
QCoro::Task<DisplayCapture> ScreenCaptureService::captureDisplayImage(Screen::Monitor display,
    QList<quint32> excluded, Screen::DesktopMapping mapping)
{
    auto grabbing = grabWithout(display.nativeRect, excluded);
    QImage image = co_await grabbing;
    co_return DisplayCapture { display.displayID, mapping.toGlobal(display.nativeRect), m_scale, std::move(image) };
}

QCoro::Task<DisplayCapture> ScreenCaptureService::captureDisplay(QPointF point, CaptureOptions options)
{
    try {
        noteUnavailableOptions(options);
        // Read before the first co_await, while still on the caller's thread, because the provider
        // must run on the GUI thread and the job below runs on the worker.
        const QList<quint32> own = m_ownWindows ? m_ownWindows() : QList<quint32>();
        struct Taken {
            Screen::Monitor display;
            Screen::DesktopMapping mapping;
            QList<quint32> hidden; // frames taken off the screen, still to be put back
            QImage image; // the grab, when nothing had to be taken off first
        };
        // Everything up to the grab in one worker job: when none of the windows to leave out covers the display,
        // the image comes back with the window list, without a second trip to the worker.
        auto preparing = m_executor.run([this, point, options = std::move(options), own] {
            // Display images need the owners of the windows, not their frames.
            const Screen::ShareableContent content = m_source->shareableContent(false);
            const Screen::DesktopMapping mapping = mappingFor(content);
            QList<QRectF> frames;
            frames.reserve(content.displays.size());
            for (const Screen::Monitor& display : content.displays)
                frames.append(mapping.toGlobal(display.nativeRect));
            // Falls back to the nearest display, so it gives none only when there are no displays
            // at all.
            const auto index = ScreenGeometry::displayIndex(frames, point);
            if (!index)
                throw CaptureError::noDisplays();
            Taken taken { content.displays[*index], mapping, {}, {} };
            const QList<quint32> excluded = excludedWindows(content, options, own);
            if (!excluded.isEmpty()) {
                // The same choice as in grabWithout(), repeated here so that it fits in the job
                // that read the window list.
                if (std::optional<QImage> image = m_source->grabWithout(taken.display.nativeRect, excluded)) {
                    taken.image = std::move(*image);
                    return taken;
                }
                taken.hidden = m_source->hide(excluded, taken.display.nativeRect);
            }
            // Nothing was excluded, or hide() took nothing off, so the screen can be grabbed at
            // once. Otherwise the image stays null and `hidden` tells the coroutine to finish the
            // work.
            if (taken.hidden.isEmpty())
                taken.image = m_source->grab(taken.display.nativeRect);
            return taken;
        });
        Taken taken = co_await preparing;
        // The redraw wait cannot be part of the job above without blocking the worker, so this
        // path makes the second trip.
        if (!taken.hidden.isEmpty()) {
            auto grabbing = grabHidden(taken.display.nativeRect, std::move(taken.hidden));
            taken.image = co_await grabbing;
        }
        co_return DisplayCapture { taken.display.displayID, taken.mapping.toGlobal(taken.display.nativeRect), m_scale,
            std::move(taken.image) };
    } catch (...) {
        // A CaptureError thrown inside the job arrives here as well, so callers have a single
        // error type to handle.
        throw CaptureError::from(std::current_exception());
    }
}

// Fetches the window list once, captures the pointer's display and hands it over, then collects
// the pickable windows, then captures the remaining displays. Without a pointer no display goes
// first: all of them are taken in list order after the windows.
QCoro::Task<ScreenSnapshot> ScreenCaptureService::snapshot(CaptureOptions options, std::optional<QPointF> pointer,
    DisplayCallback onDisplay)
{
    try {
        noteUnavailableOptions(options);
        const QList<quint32> own = m_ownWindows ? m_ownWindows() : QList<quint32>();
        // Display images need the owners of the windows, not their frames.
        auto fetching = shareableContent(false);
        const Screen::ShareableContent content = co_await fetching;
        if (content.displays.isEmpty())
            throw CaptureError::noDisplays();
        const Screen::DesktopMapping mapping = mappingFor(content);
        const QList<quint32> excluded = excludedWindows(content, options, own);

        QList<Screen::Monitor> remaining = content.displays;
        ScreenSnapshot result;
        if (pointer) {
            QList<QRectF> frames;
            for (const Screen::Monitor& display : remaining)
                frames.append(mapping.toGlobal(display.nativeRect));
            // `frames` follows the order of `remaining`, so the index fits both. A pointer outside
            // every display selects the nearest one.
            if (const auto index = ScreenGeometry::displayIndex(frames, *pointer)) {
                // Taken out of the list, so the loop further down does not capture this display a
                // second time.
                const Screen::Monitor display = remaining.takeAt(*index);
                auto capturing = captureDisplayImage(display, excluded, mapping);
                result.displays.append(co_await capturing);
                if (onDisplay) {
                    auto handing = onDisplay(result.displays.last());
                    // Awaited before anything else is captured, so whatever the callback shows is
                    // already there when the own windows are read again below.
                    co_await handing;
                }
            }
        }

        QSet<quint32> shareable;
        for (const Screen::WindowEntry& window : content.windows)
            shareable.insert(window.id);
        const QSet<quint32> included = options.includedOwnWindows;
        // One worker serves the screen, so the other displays follow one another; their order is the order in
        // which they finished, as with parallel captures.
        auto picking
            = m_executor.run([this, shareable, included, mapping] { return makeWindowPicker(shareable, included, mapping); });
        result.windows = co_await picking;
        for (const Screen::Monitor& display : remaining) {
            // What the callback just showed (the overlay on the pointer's display) is ours too: leave it out
            // where it would cover this display.
            QList<quint32> hidden = excluded;
            // Read again for each display, since every callback may open more windows. If 5 was
            // excluded at the start and the callback opened 9, the next display is grabbed without
            // 5 and 9.
            for (quint32 window : m_ownWindows ? m_ownWindows() : QList<quint32>()) {
                if (!included.contains(window) && !hidden.contains(window))
                    hidden.append(window);
            }
            auto capturing = captureDisplayImage(display, hidden, mapping);
            result.displays.append(co_await capturing);
            if (onDisplay) {
                auto handing = onDisplay(result.displays.last());
                co_await handing;
            }
        }
        co_return result;
    } catch (...) {
        throw CaptureError::from(std::current_exception());
    }
}

// Cuts the window's rectangle out of the screen. `includeShadow` only triggers the notice; the
// image is the same either way.
QCoro::Task<WindowCapture> ScreenCaptureService::captureWindow(quint32 id, bool includeShadow)
{
    try {
        if (includeShadow) {
            static std::once_flag once;
            std::call_once(once, [] {
                Log::capture().notice(QStringLiteral(
                    "Window shadows are drawn by a compositor; without one, windows are captured without a shadow"));
            });
        }
        const QList<quint32> own = m_ownWindows ? m_ownWindows() : QList<quint32>();
        auto fetching = shareableContent();
        const Screen::ShareableContent content = co_await fetching;
        // Points into `content`, which is const and lives in the coroutine's frame, so it stays
        // valid across the co_await below.
        const Screen::WindowEntry* target = nullptr;
        for (const Screen::WindowEntry& window : content.windows) {
            if (window.id == id) {
                target = &window;
                break;
            }
        }
        if (!target)
            throw CaptureError::windowUnavailable();
        const Screen::DesktopMapping mapping = mappingFor(content);
        // The window is cut out of the screen as it shows, so whatever of ours covers it goes for the moment.
        CaptureOptions options;
        // The target may be one of the app's own windows; listing it as included keeps it from
        // being hidden from its own capture.
        options.includedOwnWindows.insert(id);
        QRect area;
        // Collects the parts that lie on a display into one bounding rectangle. On a single
        // display starting at x = 0, a window at x = -100 with a width of 400 leaves 300 pixels
        // from x = 0.
        for (const Screen::Monitor& display : content.displays)
            area |= display.nativeRect.intersected(target->nativeFrame);
        // The window lies outside every display, so there are no pixels to cut out.
        if (area.isEmpty())
            throw CaptureError::windowUnavailable();
        const QRect frame = target->nativeFrame.intersected(area);
        auto grabbing = grabWithout(frame, excludedWindows(content, options, own));
        QImage image = co_await grabbing;
        // A null image counts as a window that could not be captured, so a returned WindowCapture
        // always holds a picture.
        if (image.isNull())
            throw CaptureError::windowUnavailable();
        co_return WindowCapture { id, mapping.toGlobal(frame), m_scale, std::move(image) };
    } catch (...) {
        throw CaptureError::from(std::current_exception());
    }
}

// Does the window half of snapshot() without grabbing an image. The ids are collected here and the
// filtering runs on the worker, where the source may be read.
QCoro::Task<WindowPicker> ScreenCaptureService::windowPicker(CaptureOptions options)
{
    try {
        auto fetching = shareableContent();
        const Screen::ShareableContent content = co_await fetching;
        QSet<quint32> shareable;
        for (const Screen::WindowEntry& window : content.windows)
            shareable.insert(window.id);
        const Screen::DesktopMapping mapping = mappingFor(content);
        const QSet<quint32> included = options.includedOwnWindows;
        auto picking
            = m_executor.run([this, shareable, included, mapping] { return makeWindowPicker(shareable, included, mapping); });
        co_return co_await picking;
    } catch (...) {
        throw CaptureError::from(std::current_exception());
    }
}

// Errors are logged and not passed on, so a failed prewarm costs only the head start. Without a
// main monitor it ends without a log entry.
QCoro::Task<> ScreenCaptureService::prewarm()
{
    const Async::Instant start = m_clock.now();
    try {
        auto fetching = shareableContent();
        const Screen::ShareableContent content = co_await fetching;
        const auto main = Screen::mainMonitor(content.displays);
        if (!main)
            co_return;
        // The whole display, not a corner: the first capture's cost is the shared segment of the display's size
        // (made, attached, first written by the server and first read here), which is kept for the captures that
        // follow.
        const QRect whole = main->nativeRect;
        auto grabbing = m_executor.run([this, whole] { m_source->prepareGrab(whole); });
        co_await grabbing;
        Log::capture().info(QStringLiteral("Prewarm done in %1").arg(formatMilliseconds(m_clock.now() - start)));
    } catch (...) {
        Log::capture().error(
            QStringLiteral("Prewarm failed: %1").arg(CaptureError::from(std::current_exception()).description()));
    }
}
