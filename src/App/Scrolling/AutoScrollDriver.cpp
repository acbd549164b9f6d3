/*
 * Scrolls the window under a capture area by posting wheel notches while the pointer stays parked
 * over it. `start()` picks the window, parks the pointer, begins monitoring and spawns `run()`,
 * which carries out the actions the `AutoScroller` returns. Captured frames come in separately
 * through `frameProcessed()`, and the scroller's verdict on them is polled between steps. User
 * input seen by `handle()`, failed checks in `run()` and `step()`, and the scroller's own endings
 * all lead to `stop()`, which takes effect once and cannot be undone. The code at the end
 * implements the pointer and window access on X11.
 */
#include "App/Scrolling/AutoScrollDriver.h"

#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/Screen/WindowList.h"

#include <QPointer>

#include <cmath>

using namespace std::chrono_literals;

// MARK: - Stop reasons

QString AutoScrollDriver::rawValue(Stop stop)
{
    // These texts appear in the log and are also matched by `fromRawValue()`, so they must stay
    // distinct, and a new reason has to be added to the list there as well.
    switch (stop) {
    case Stop::movedPointer:
        return QStringLiteral("the pointer moved");
    case Stop::scrolledByHand:
        return QStringLiteral("a scroll by hand");
    case Stop::endOfPage:
        return QStringLiteral("the end of the page");
    case Stop::doesNotScroll:
        return QStringLiteral("nothing moved");
    case Stop::lost:
        return QStringLiteral("lost the page");
    case Stop::noWindow:
        return QStringLiteral("no window under the area");
    case Stop::captureEnded:
        return QStringLiteral("the capture ending");
    }
    return {};
}

std::optional<AutoScrollDriver::Stop> AutoScrollDriver::fromRawValue(const QString& text)
{
    for (Stop stop : { Stop::movedPointer, Stop::scrolledByHand, Stop::endOfPage, Stop::doesNotScroll, Stop::lost,
             Stop::noWindow, Stop::captureEnded })
        if (rawValue(stop) == text)
            return stop;
    return std::nullopt;
}

// MARK: - Geometry

QPointF AutoScrollDriver::parkingPoint(const QRectF& area, const std::optional<QRectF>& avoiding)
{
    // With an area from y 100 to 700 the centre is at 400. If the rectangle to avoid covers it and
    // begins at 380, the point moves up to 368; if it begins at 110, the limit of 4 points inside
    // the area gives 104 instead of 98.
    QPointF point = area.center();
    if (avoiding && avoiding->contains(point))
        point.setY(std::max(area.top() + 4, avoiding->top() - 12));
    return point;
}

// MARK: - Driver

AutoScrollDriver::AutoScrollDriver(ScrollingArea area, QSet<quint32> ownWindowsKept, std::optional<QRectF> avoiding,
    AutoScroller scroller, bool scrolledBefore, AutoScrollInput& input, Async::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_area(std::move(area))
    , m_ownWindowsKept(std::move(ownWindowsKept))
    , m_avoiding(avoiding)
    , m_scroller(std::move(scroller))
    , m_scrolledBefore(scrolledBefore)
    , m_input(input)
    , m_clock(clock)
    , m_started(clock.now())
    , m_settledAt(clock.now())
{
}

AutoScrollDriver::~AutoScrollDriver()
{
    // Ends a sleep that `run()` may still be in; the coroutine then finds its guarded pointer null
    // and returns without touching the driver.
    m_token.cancel();
    if (m_running)
        m_input.stopMonitoring();
}

Async::Duration AutoScrollDriver::elapsed() const
{
    return m_clock.now() - m_started;
}

void AutoScrollDriver::warpToParked()
{
    m_input.warp(m_parked);
    // Until this moment `handle()` ignores moves and clicks, so that events caused by the warp
    // itself are not taken for the user's hand. Wheel events are not covered by it.
    m_settledAt = m_clock.now() + 400ms;
}

void AutoScrollDriver::start()
{
    // A driver runs once: after any stop, even one before scrolling began, another call does
    // nothing.
    if (m_running || m_stopped)
        return;
    const QRectF rect = m_area.pointRect();
    const QPointF centre = parkingPoint(rect, m_avoiding);
    const std::optional<quint32> window = m_input.windowUnder(centre, m_ownWindowsKept);
    if (!window) {
        // Calls `onStop` from within `start()`, so the callbacks must be set before this is
        // called.
        stop(Stop::noWindow);
        return;
    }
    m_window = window;
    // The right edge, 6 points inside the area, is used only if the same window lies there;
    // otherwise the pointer parks at the centre. `run()` falls back to the centre later if nothing
    // moves at the edge.
    const QPointF edge(rect.right() - 6, centre.y());
    if (m_input.windowUnder(edge, m_ownWindowsKept) == window) {
        m_atEdge = true;
        m_parked = edge;
    } else {
        m_parked = centre;
    }
    warpToParked();
    if (log)
        log(QStringLiteral("Scrolling capture: auto-scroll started, pointer parked at %1 (%2, %3), window %4, one "
                           "notch first, then steps of at most half the part that scrolls")
                .arg(m_atEdge ? QStringLiteral("the right edge") : QStringLiteral("the centre"))
                .arg(qint64(m_parked.x()))
                .arg(qint64(m_parked.y()))
                .arg(*window));
    QPointer<AutoScrollDriver> self(this);
    m_input.startMonitoring([self](const Input::PointerEvent& event) {
        if (self)
            self->handle(event);
    });
    m_started = m_clock.now();
    // Set before `run()` is spawned: `stop()` ends the monitoring and `frameProcessed()` accepts
    // frames only while this is true.
    m_running = true;
    Async::spawn(Log::app(), QStringLiteral("Scrolling by itself"), run());
}

// Sleeps and tells whether the flow may go on. False means stopped, cancelled or destroyed, so a
// caller must return without touching a member. The guarded pointer and the token are locals of
// the coroutine and can still be read once the driver is gone.
QCoro::Task<bool> AutoScrollDriver::pause(Async::Duration duration)
{
    QPointer<AutoScrollDriver> self(this);
    const Async::CancellationToken token = m_token;
    try {
        auto sleeping = m_clock.sleep(duration, token);
        co_await sleeping;
    } catch (...) {
    }
    co_return self && !self->m_stopped && !token.isCancelled();
}

QCoro::Task<> AutoScrollDriver::run()
{
    QPointer<AutoScrollDriver> self(this);
    auto settling = pause(400ms);
    if (!co_await settling)
        co_return;
    // The tolerance is wide here because the hand may still be moving after the click: a drift of
    // 25 points is undone by the second warp below, one of 41 stops the run. From then on the
    // limit is 3 points.
    if (const std::optional<double> distance = distanceFromParked(); distance && *distance > 40) {
        stop(Stop::movedPointer, QStringLiteral("after the click, ") + pointerText());
        co_return;
    }
    warpToParked();
    std::optional<AutoScroller::Action> action = m_scroller.start();
    while (self && !m_stopped && !m_token.isCancelled() && action) {
        switch (action->kind) {
        case AutoScroller::Action::Kind::scroll: {
            // Announces movement before the first notch; the opposite call follows at most once
            // per step, 250 ms after the step was sent.
            if (onExpectStill)
                onExpectStill(false);
            auto stepping = step(action->notches);
            if (!co_await stepping || !self)
                co_return;
            // Times given to the scroller are all measured by `elapsed()`, here, in `tick()` and
            // in `frameProcessed()`, so they can be compared.
            m_scroller.stepSent(elapsed());
            const Async::Duration deadline = elapsed() + 250ms;
            bool stillTold = false;
            action.reset();
            // Waits for the scroller to decide. Frames reach it through `frameProcessed()` while
            // this coroutine sleeps, and each round asks again about 15 ms later.
            while (!action) {
                auto polling = pause(15ms);
                if (!co_await polling)
                    co_return;
                if (const std::optional<double> distance = distanceFromParked(); distance && *distance > 3) {
                    stop(Stop::movedPointer, QStringLiteral("while waiting, ") + pointerText());
                    co_return;
                }
                if (!stillTold && elapsed() >= deadline) {
                    stillTold = true;
                    if (onExpectStill)
                        onExpectStill(true);
                }
                action = m_scroller.tick(elapsed());
                if (action && onSettled)
                    onSettled();
                // The callbacks above may have stopped or destroyed the driver, so this is checked
                // before the next action is read.
                if (!self || m_stopped || m_token.isCancelled())
                    co_return;
            }
            break;
        }
        case AutoScroller::Action::Kind::endOfPage:
            stop(Stop::endOfPage);
            co_return;
        case AutoScroller::Action::Kind::lost:
            stop(Stop::lost);
            co_return;
        case AutoScroller::Action::Kind::doesNotScroll:
            // The right edge gets one second chance at the centre, keeping the same height, and
            // the scroller starts afresh. A run that began at the centre, or has already moved
            // there, ends here.
            if (m_atEdge && !m_triedCentre) {
                m_triedCentre = true;
                m_atEdge = false;
                m_parked = QPointF(m_area.pointRect().center().x(), m_parked.y());
                warpToParked();
                if (log)
                    log(QStringLiteral("Scrolling capture: auto-scroll moved nothing at the right edge, trying the centre"));
                action = m_scroller.start();
                break;
            }
            // If the page had scrolled before this driver took over, no movement means that its
            // end is reached, not that it cannot scroll.
            stop(m_scrolledBefore ? Stop::endOfPage : Stop::doesNotScroll);
            co_return;
        }
    }
}

// Sends the notches one by one, 33 ms apart, and checks the pointer and the window before each, so
// an interruption leaves the rest unsent. The sign gives the direction: 3 posts three forward, -2
// two backward, 0 posts none and still returns true.
QCoro::Task<bool> AutoScrollDriver::step(int notches)
{
    QPointer<AutoScrollDriver> self(this);
    for (int i = 0; i < std::abs(notches); ++i) {
        if (!self || m_stopped || m_token.isCancelled())
            co_return false;
        if (const std::optional<double> distance = distanceFromParked(); distance && *distance > 3) {
            stop(Stop::movedPointer, QStringLiteral("before an event, ") + pointerText());
            co_return false;
        }
        // Our scrolling goes to the window we parked over, or nowhere.
        if (m_input.windowUnder(m_parked, m_ownWindowsKept) != m_window) {
            stop(Stop::movedPointer, QStringLiteral("the window under the pointer changed"));
            co_return false;
        }
        m_input.postNotch(notches > 0);
        auto waiting = pause(33ms);
        if (!co_await waiting)
            co_return false;
    }
    co_return self && !m_stopped;
}

// None when the pointer cannot be read; the callers treat that as not moved. The limit of 3 points
// they use also absorbs the rounding to whole pixels in the warp.
std::optional<double> AutoScrollDriver::distanceFromParked()
{
    const std::optional<QPointF> pointer = m_input.pointer();
    if (!pointer)
        return std::nullopt;
    return std::hypot(pointer->x() - m_parked.x(), pointer->y() - m_parked.y());
}

QString AutoScrollDriver::pointerText()
{
    const std::optional<QPointF> pointer = m_input.pointer();
    const QPointF at = pointer.value_or(QPointF());
    const double distance = pointer ? std::hypot(at.x() - m_parked.x(), at.y() - m_parked.y()) : 0;
    return QStringLiteral("pointer at (%1, %2), %3 pt away")
        .arg(qint64(at.x()))
        .arg(qint64(at.y()))
        .arg(std::lround(distance));
}

void AutoScrollDriver::handle(const Input::PointerEvent& event)
{
    if (m_stopped)
        return;
    // Checked before the settling time, so a scroll by hand stops the run even right after a warp,
    // while the driver's own notches pass.
    if (event.kind == Input::PointerEvent::Kind::wheel) {
        if (event.own)
            return;
        stop(Stop::scrolledByHand, QStringLiteral("source %1").arg(event.sourceProcessID.value_or(-1)));
        return;
    }
    if (m_clock.now() < m_settledAt)
        return;
    if (event.kind == Input::PointerEvent::Kind::leftDown || event.kind == Input::PointerEvent::Kind::rightDown) {
        stop(Stop::movedPointer, QStringLiteral("a click"));
        return;
    }
    // Small jitter is allowed: 2 points across and 2 down make 2.8 and pass, 3 across and 1 down
    // make 3.2 and stop.
    if (const std::optional<double> distance = distanceFromParked(); distance && *distance > 3)
        stop(Stop::movedPointer, QStringLiteral("a move (event 5), ") + pointerText());
}

void AutoScrollDriver::stop(Stop reason, const std::optional<QString>& detail)
{
    if (m_stopped)
        return;
    // Set before any callback, so that the first reason wins and a nested call returns at once.
    m_stopped = reason;
    if (log) {
        QString line = QStringLiteral("Scrolling capture: auto-scroll stopped by ") + rawValue(reason);
        if (detail)
            line += QStringLiteral(" (") + *detail + QLatin1Char(')');
        line += QStringLiteral(" after %1 step(s), %2 moved, waited for the page %3 time(s)")
                    .arg(m_scroller.steps())
                    .arg(m_scroller.stepsThatMoved())
                    .arg(m_scroller.waits());
        if (m_scroller.waits() >= 1)
            line += QStringLiteral(", at most ") + formatMilliseconds(m_scroller.longestWait());
        log(line);
    }
    // Wakes a `pause()` that is still sleeping, which then returns false and lets `run()` end.
    m_token.cancel();
    if (m_running)
        m_input.stopMonitoring();
    if (onStop) {
        // Called through a copy because the callback may destroy the driver, and `onStop` with it;
        // nothing after the call may touch a member.
        auto told = onStop;
        told(reason);
    }
}

void AutoScrollDriver::frameProcessed(const ScrollingCapture::Progress& progress)
{
    if (!m_running || m_stopped)
        return;
    // The sizes are updated before `observe()`, so that the frame is judged with its own values; a
    // missing one keeps the last known. The height is divided by the area's scale: 1600 at scale 2
    // becomes 800.
    if (progress.regionHeight)
        m_scroller.regionHeight = *progress.regionHeight / m_area.scale;
    if (progress.notchPixels)
        m_scroller.notchPixels = progress.notchPixels;
    m_scroller.observe(AutoScroller::Frame::fromOutcome(progress.outcome, progress.change), elapsed());
}

// MARK: - The X display

namespace {

class SystemAutoScrollInput final : public AutoScrollInput {
public:
    explicit SystemAutoScrollInput(qint32 ownProcessID)
        : m_ownProcessID(ownProcessID)
        , m_pointer(Input::makeX11PointerControl())
    {
    }

    std::optional<QPointF> pointer() override
    {
        const std::optional<QPoint> native = m_pointer->location();
        if (!native)
            return std::nullopt;
        return mapping().toGlobal(QPointF(*native));
    }

    void warp(const QPointF& point) override { m_pointer->warp(mapping().toNative(point).toPoint()); }

    bool postNotch(bool forward) override { return m_pointer->postNotch(forward); }

    std::optional<quint32> windowUnder(const QPointF& point, const QSet<quint32>& kept) override
    {
        // Read anew on each call, which lets `step()` notice a window that changed between two
        // notches.
        QList<Screen::WindowEntry> windows;
        try {
            windows = source().windowList();
        } catch (...) {
            // A failed listing looks like no window: `start()` then gives up, and `step()` stops
            // because the result differs from the parked window.
            return std::nullopt;
        }
        const Screen::DesktopMapping& map = mapping();
        for (const Screen::WindowEntry& window : std::as_const(windows)) {
            if (window.id == 0 || window.nativeFrame.isEmpty())
                continue;
            if (!map.toGlobal(window.nativeFrame).contains(point))
                continue;
            // The app's own windows are looked through, except the kept ones, which count as
            // windows to scroll.
            if (window.processID == m_ownProcessID && !kept.contains(window.id))
                continue;
            if (window.alpha <= 0)
                continue;
            // Docks, notifications, menus and tooltips are not what the user scrolls.
            if (window.layer > Screen::WindowLayer::floating)
                continue;
            // The first match wins, so the order of the list decides between overlapping windows.
            return window.id;
        }
        return std::nullopt;
    }

    void startMonitoring(std::function<void(const Input::PointerEvent&)> handler) override
    {
        m_pointer->startMonitoring(std::move(handler));
    }

    void stopMonitoring() override { m_pointer->stopMonitoring(); }

private:
    Screen::ScreenSource& source()
    {
        if (!m_source)
            m_source = Screen::makeX11ScreenSource();
        return *m_source;
    }

    const Screen::DesktopMapping& mapping()
    {
        // Built on first use and then kept, so that parking, warping and measuring share one
        // coordinate mapping. If the displays cannot be read, it is made from an empty list.
        if (!m_mapping) {
            Screen::ShareableContent content;
            try {
                content = source().shareableContent(false);
            } catch (...) {
            }
            m_mapping = Screen::DesktopMapping::from(content.displays, Screen::ScreenCoordinates::pointPixelScale());
        }
        return *m_mapping;
    }

    qint32 m_ownProcessID;
    std::unique_ptr<Input::PointerControl> m_pointer;
    std::unique_ptr<Screen::ScreenSource> m_source;
    std::optional<Screen::DesktopMapping> m_mapping;
};

} // namespace

std::unique_ptr<AutoScrollInput> AutoScrollInput::system(qint32 ownProcessID)
{
    return std::make_unique<SystemAutoScrollInput>(ownProcessID);
}
