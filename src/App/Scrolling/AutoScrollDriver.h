#pragma once

#include "Platform/Async/Cancellation.h"
#include "Platform/Async/Clock.h"
#include "Platform/Input/PointerControl.h"
#include "ScrollingKit/AutoScroller.h"
#include "ScrollingKit/ScrollingArea.h"
#include "ScrollingKit/ScrollingCapture.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

/// What the automatic scrolling does to the desktop, in global display space (points, top-left origin): the
/// pointer, wheel notches, the window under a point and the pointer events of every program.
class AutoScrollInput {
public:
    virtual ~AutoScrollInput() = default;
    virtual std::optional<QPointF> pointer() = 0;
    virtual void warp(const QPointF& point) = 0;
    /// One wheel notch, forward (the content moves up) or back; false when it could not be posted.
    virtual bool postNotch(bool forward) = 0;
    /// The frontmost window whose frame holds `point`, passing over our own windows (but those in `kept`),
    /// invisible ones, docks, notifications and the like.
    virtual std::optional<quint32> windowUnder(const QPointF& point, const QSet<quint32>& kept) = 0;
    virtual void startMonitoring(std::function<void(const Input::PointerEvent&)> handler) = 0;
    virtual void stopMonitoring() = 0;

    /// The X display's pointer and window list; `ownProcessID` names our windows.
    static std::unique_ptr<AutoScrollInput> system(qint32 ownProcessID);
};

/// The acting half of "Scroll for Me": parks the pointer over the area, posts the notches its AutoScroller asks for
/// (33 ms apart), and stops at once when the user touches the pointer or the wheel, or when the window under
/// the parked pointer is no longer the one it started on (so that no other program gets our scrolling). Stops
/// once, with its reason. GUI thread.
class AutoScrollDriver : public QObject {
    Q_OBJECT
public:
    enum class Stop { movedPointer, scrolledByHand, endOfPage, doesNotScroll, lost, noWindow, captureEnded };
    /// The words the stop line shows.
    static QString rawValue(Stop stop);
    static std::optional<Stop> fromRawValue(const QString& text);

    AutoScrollDriver(ScrollingArea area, QSet<quint32> ownWindowsKept, std::optional<QRectF> avoiding,
        AutoScroller scroller, bool scrolledBefore, AutoScrollInput& input, Async::Clock& clock,
        QObject* parent = nullptr);
    ~AutoScrollDriver() override;

    std::function<void(Stop)> onStop;
    std::function<void()> onSettled;
    std::function<void(bool)> onExpectStill;
    std::function<void(const QString&)> log;

    void start();
    void stop(Stop reason, const std::optional<QString>& detail = std::nullopt);
    void frameProcessed(const ScrollingCapture::Progress& progress);
    /// An event of the pointer monitors.
    void handle(const Input::PointerEvent& event);

    /// Running: started, its loop not yet ended and no stop reason.
    bool isRunning() const { return m_running && !m_stopped; }
    const std::optional<Stop>& stopped() const { return m_stopped; }
    const AutoScroller& scroller() const { return m_scroller; }
    const QPointF& parked() const { return m_parked; }
    bool atEdge() const { return m_atEdge; }

    /// Where the pointer is parked: the centre, moved above `avoiding` when it covers it.
    static QPointF parkingPoint(const QRectF& area, const std::optional<QRectF>& avoiding);

private:
    QCoro::Task<> run();
    QCoro::Task<bool> step(int notches);
    QCoro::Task<bool> pause(Async::Duration duration);
    void warpToParked();
    QString pointerText();
    std::optional<double> distanceFromParked();
    Async::Duration elapsed() const;

    ScrollingArea m_area;
    QSet<quint32> m_ownWindowsKept;
    std::optional<QRectF> m_avoiding;
    AutoScroller m_scroller;
    bool m_scrolledBefore;
    AutoScrollInput& m_input;
    Async::Clock& m_clock;
    Async::Instant m_started;
    Async::Instant m_settledAt;
    Async::CancellationToken m_token;
    bool m_running = false;
    QPointF m_parked;
    std::optional<quint32> m_window;
    bool m_atEdge = false;
    bool m_triedCentre = false;
    std::optional<Stop> m_stopped;
};
