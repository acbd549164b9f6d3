#pragma once

#include "CaptureKit/DisplayCapture.h"
#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/WindowPicker.h"
#include "OverlayKit/AreaSelection.h"
#include "OverlayKit/LoupeLayout.h"
#include "OverlayKit/OverlayHost.h"
#include "Platform/Async/Clock.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <map>
#include <optional>

/// The full-screen overlay on every display with which the user picks an area, a window or a display.
/// Ends exactly once, with a choice or with none, and tells why in `endReason`. GUI thread only.
class AreaSelectionOverlay final : public QObject {
    Q_OBJECT
public:
    enum class Mode { area, window, record };

    struct Selection {
        quint32 displayID = 0;
        /// Pixels of that display's image (top-left origin, whole numbers).
        QRectF pixelRect;
        /// The same area in global points.
        QRectF globalRect;
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    struct Choice {
        enum class Kind { area, window, display };
        Kind kind = Kind::area;
        Selection area;
        OnScreenWindow window;
        quint32 displayID = 0;

        static Choice ofArea(const Selection& selection) { return { Kind::area, selection, {}, 0 }; }
        static Choice ofWindow(const OnScreenWindow& window) { return { Kind::window, {}, window, 0 }; }
        static Choice ofDisplay(quint32 displayID) { return { Kind::display, {}, {}, displayID }; }
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    enum class EndReason { selected, escape, cancelled, resignedActive, spaceChanged, displaysChanged };
    /// "selected", "escape", … for log lines.
    static QString rawValue(EndReason reason);

    /// `pointer` in global points. `host` defaults to the real displays, panels and workspace.
    AreaSelectionOverlay(Mode mode, QString accessibilityLabel, std::optional<QString> accessibilityHelp,
        QPointF pointer, OverlayHost* host = nullptr);
    ~AreaSelectionOverlay() override;

    /// Called once with the instant the pointer display's first overlay frame reached the screen.
    std::function<void(Async::Instant)> onFirstFrame;
    /// When set before activation, an area choice leaves this app active.
    bool keepsFocusAfterAreaSelection = false;

    std::optional<EndReason> endReason() const { return m_endReason; }
    Mode mode() const { return m_mode; }
    const std::optional<Workspace::RunningApplication>& previousApp() const { return m_previousApp; }
    std::optional<quint32> pointerDisplayID() const { return m_pointerDisplayID; }

    /// Shows the frozen image of one display; once per display, the pointer's display first.
    void show(const DisplayCapture& capture);
    /// Shows a see-through overlay on every display and activates at once.
    void showLive(std::optional<WindowPicker> windows);
    /// Starts taking input.
    void activate(std::optional<WindowPicker> windows);
    /// Waits for the end; answers at once once ended. Every waiter gets the same choice.
    QCoro::Task<std::optional<Choice>> result();
    void cancel();

    /// Prepares a panel and view for every display ahead of the first overlay.
    static void prewarmPanels();

    // Read by tests.
    std::optional<quint32> activeID() const { return m_activeID; }
    const std::optional<AreaSelection>& selection() const { return m_selection; }
    const std::optional<OnScreenWindow>& hovered() const { return m_hovered; }
    bool isArmed() const { return m_isArmed; }
    bool hasEnded() const { return m_outcome.has_value(); }

Q_SIGNALS:
    /// Emitted once, at the end, after the panels are gone and the focus is back.
    void finished(std::optional<AreaSelectionOverlay::Choice> choice);

private:
    struct Screen {
        quint32 displayID = 0;
        QRectF frame;
        double scale = 1.0;
        qint64 pixelWidth = 0;
        qint64 pixelHeight = 0;
        std::optional<DisplayCapture> capture;
        OverlaySurface* surface = nullptr;
    };

    void attach(OverlaySurface* surface);
    void activateScreen(quint32 displayID, QPointF localPoint);
    void handle(quint32 displayID, const OverlayInput& input);
    void render();
    QPointF globalPoint(quint32 displayID, QPointF point) const;
    void returnChoice(quint32 displayID);
    void nudge(std::int64_t dx, std::int64_t dy, bool shift);
    void end(std::optional<Choice> choice, EndReason reason);
    void returnFocus();
    void hoverUpdate(QPointF global, bool thenRender);
    const Screen* screen(quint32 displayID) const;
    Screen* screen(quint32 displayID);

    OverlayHost* m_host;
    std::optional<EndReason> m_endReason;
    Mode m_mode;
    std::optional<Workspace::RunningApplication> m_previousApp;
    QPointF m_pointer;
    std::optional<quint32> m_pointerDisplayID;
    QString m_accessibilityLabel;
    std::optional<QString> m_accessibilityHelp;
    LoupeLayout m_loupe = LoupeLayout::standard();
    // In insertion order: the first one shown is the first entry.
    QList<Screen> m_screens;
    std::optional<quint32> m_activeID;
    std::optional<AreaSelection> m_selection;
    std::optional<WindowPicker> m_windows;
    std::optional<OnScreenWindow> m_hovered;
    bool m_isArmed = false;
    bool m_showsChrome = true;
    QList<QMetaObject::Connection> m_observers;
    OverlaySurface* m_frameWatched = nullptr;
    std::optional<std::optional<Choice>> m_outcome;
};

Q_DECLARE_METATYPE(std::optional<AreaSelectionOverlay::Choice>)
