#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

/// The thin two-colour frame just outside an area being recorded or scrolled, so the user sees what is captured
/// without the frame ever entering the capture: gold from 3 to 2 points outside the area, navy from 2 to 1, the
/// last point and the area itself left open. A frameless window on top on every desktop that never takes the
/// focus and lets every click through; shaped to its ring, so it needs no compositor. Shown at once, never moved,
/// never reused: its owner orders it out and drops it. GUI thread.
class RecordingFramePanel {
public:
    /// `area` in global display space (points, origin at the top-left of the main display).
    explicit RecordingFramePanel(const QRectF& area);
    ~RecordingFramePanel();
    RecordingFramePanel(const RecordingFramePanel&) = delete;
    RecordingFramePanel& operator=(const RecordingFramePanel&) = delete;

    /// Points grown on each side of the area.
    static constexpr double margin = 3;

    void orderOut();
    /// The window; null once it is gone.
    QWidget* panel() const { return m_panel; }

    class FrameView : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

private:
    QPointer<FrameView> m_panel;
};
