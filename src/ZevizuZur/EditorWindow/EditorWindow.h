#pragma once

#include <QMainWindow>

#include <functional>

class QKeyEvent;

/// The editor's top-level window. Its owner answers its keys before any menu shortcut or view sees them, and
/// decides whether a close request may close it.
class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(QWidget* parent = nullptr);
    ~EditorWindow() override;

    /// Answers whether a key press was the window's own; absent until the owner sets it.
    std::function<bool(QKeyEvent&)> keyHandler;
    /// Asked on every close request (the title bar, the window manager, Ctrl+W); a false answer keeps the window.
    std::function<bool()> shouldClose;
    /// Told once the window has closed.
    std::function<void()> willClose;

    /// Closes the window without asking `shouldClose`.
    void closeWithoutAsking();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// A key the window took on its shortcut override: its press must not reach the focused view as well.
    int m_swallowKey = 0;
    bool m_closingWithoutAsking = false;
    bool m_closed = false;
};
