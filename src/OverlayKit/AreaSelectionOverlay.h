#pragma once

#include "OverlayKit/AreaSelection.h"
#include "OverlayKit/LoupeLayout.h"
#include "OverlayKit/OverlayHost.h"
#include "OverlayKit/SelectionOverlay.h"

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
class AreaSelectionOverlay final : public QObject, public SelectionOverlay {
    Q_OBJECT
public:
    /// `pointer` in global points. `host` defaults to the real displays, panels and workspace.
    AreaSelectionOverlay(Mode mode, QString accessibilityLabel, std::optional<QString> accessibilityHelp,
        QPointF pointer, OverlayHost* host = nullptr);
    ~AreaSelectionOverlay() override;

    void setOnFirstFrame(std::function<void(Async::Instant)> handler) override { m_onFirstFrame = std::move(handler); }
    void setKeepsFocusAfterAreaSelection(bool keeps) override { m_keepsFocusAfterAreaSelection = keeps; }

    std::optional<EndReason> endReason() const override { return m_endReason; }
    Mode mode() const { return m_mode; }
    std::optional<Workspace::RunningApplication> previousApp() const override { return m_previousApp; }
    std::optional<quint32> pointerDisplayID() const { return m_pointerDisplayID; }

    void show(const DisplayCapture& capture) override;
    /// Shows a see-through overlay on every display and activates at once.
    void showLive(std::optional<WindowPicker> windows) override;
    void activate(std::optional<WindowPicker> windows) override;
    QCoro::Task<std::optional<Choice>> result() override;
    void cancel() override;
    void setCancelShortcut(std::optional<Input::Shortcut> shortcut) override { m_cancelShortcut = shortcut; }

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
    std::function<void(Async::Instant)> m_onFirstFrame;
    bool m_keepsFocusAfterAreaSelection = false;
    std::optional<Input::Shortcut> m_cancelShortcut;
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

/// The real overlays of the capture flow.
class AreaSelectionOverlays final : public AreaSelecting {
public:
    std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode, const QString& accessibilityLabel,
        const std::optional<QString>& accessibilityHelp, QPointF pointer) override;
    void prewarmPanels() override { AreaSelectionOverlay::prewarmPanels(); }
};

Q_DECLARE_METATYPE(std::optional<AreaSelectionOverlay::Choice>)
