/*
 * Lets tests drive a pin controller without real windows. Setters store what they are given in
 * public fields that tests read directly, while setFrame() also calls the controller back on the
 * same stack, so its reaction is over before the call returns.
 */
#pragma once

#include "PinKit/PinController.h"
#include "PinKit/PinPanels.h"

#include <map>

/// Pin windows kept as plain values: frames, visibility and the mouse flag, reporting moves and resizes back the way
/// real windows do.
class FakePinPanels final : public PinPanels {
public:
    explicit FakePinPanels(QRectF frame)
        : m_frame(frame)
    {
    }
    ~FakePinPanels() override
    {
        // The flag belongs to the test and must outlive this object.
        if (destroyed)
            *destroyed = true;
    }

    /// Set when the windows are destroyed.
    bool* destroyed = nullptr;
    // Not owned. While it is null, frame changes are stored but reported to nobody.
    PinController* controller = nullptr;
    double opacity = 1;
    bool ignoresMouse = false;
    bool onScreen = false;
    QString label;
    std::map<Satellite, QPointF> shown;
    std::optional<QPointF> pointer;
    /// The screen's available area; none by default.
    QRectF visible;

    void setController(PinController* pin) override { controller = pin; }
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& frame) override
    {
        const bool moved = frame.topLeft() != m_frame.topLeft();
        const bool resized = frame.size() != m_frame.size();
        // Stored after the comparisons, which need the old frame, and before the callbacks, so
        // that a controller asking for frame() gets the new one.
        m_frame = frame;
        if (controller && moved)
            controller->windowDidMove();
        // Tested again, since handling the move may have cleared the controller.
        if (controller && resized)
            controller->windowDidResize();
    }
    void setOpacity(double value) override { opacity = value; }
    void setIgnoresMouse(bool ignores) override { ignoresMouse = ignores; }
    void orderFront() override { onScreen = true; }
    void orderOut(bool) override { onScreen = false; }
    bool isVisible(Satellite satellite) const override { return shown.count(satellite) > 0; }
    QSizeF size(Satellite satellite) const override
    {
        // Width follows the text at 8 points a character: "not kept" gives 64 × 20.
        return satellite == Satellite::label ? QSizeF(label.size() * 8.0, 20) : QSizeF(32, 32);
    }
    void place(Satellite satellite, QPointF origin) override { shown[satellite] = origin; }
    void hide(Satellite satellite) override { shown.erase(satellite); }
    void setLabel(const QString& text) override { label = text; }
    QRectF visibleFrame() const override { return visible; }
    std::optional<quint32> displayID() const override { return 7; }
    std::optional<QPointF> pointerLocation() const override { return pointer; }

private:
    QRectF m_frame;
};
