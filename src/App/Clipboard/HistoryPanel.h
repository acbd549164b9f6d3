#pragma once

#include <QWidget>

#include <functional>

class QKeyEvent;

/// The floating clipboard history window: a frameless, always-on-top tool window on every desktop that takes the
/// keyboard, resized at its edges and moved by its header. Every key press meant for any of its widgets goes to
/// `onKey` first; Escape alone does nothing here (the controller decides what it means).
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    HistoryPanel(int contentWidth, int contentHeight, QWidget* parent = nullptr);
    ~HistoryPanel() override;

    /// True when the key press was consumed and goes no further.
    std::function<bool(QKeyEvent*)> onKey;
    /// After the panel stopped being the active window.
    std::function<void()> onResignKey;
    /// After the user moved or resized the panel.
    std::function<void()> onFrameChange;
    /// After the panel drew its background, at every frame; its widgets draw next, within the same frame.
    std::function<void()> onPainted;

    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 260;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// The window edges under `pos` (in the panel's coordinates) that a press there resizes.
    Qt::Edges edgesAt(const QPoint& pos) const;
};

/// The preview beside the history panel: frameless, always on top, never activated and never given the focus, so
/// the history panel keeps the keyboard while it shows.
class HistoryPreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPreviewPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
