#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QWindow;

namespace Overlay {

/// Reports switches of the current virtual desktop (_NET_CURRENT_DESKTOP on the root window).
/// Uses an X connection of its own, so watching never disturbs the event mask Qt keeps on the root window.
class DesktopWatcher final : public QObject {
    Q_OBJECT
public:
    explicit DesktopWatcher(QObject* parent = nullptr);
    ~DesktopWatcher() override;

    /// The current desktop number, or none when the window manager does not publish one.
    std::optional<quint32> currentDesktop() const { return m_current; }

Q_SIGNALS:
    void currentDesktopChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::optional<quint32> m_current;
    void readEvents();
};

/// True when a compositing manager owns the _NET_WM_CM_S<n> selection of the default screen: only then do
/// translucent windows show what lies beneath them.
bool hasCompositor();

/// Grabs the keyboard for `window` on Qt's own X connection, so every key reaches the overlay even while the
/// window manager has given the focus elsewhere. A key still held by another client's grab makes the grab fail
/// for a moment; it is retried a few times. False when it never succeeded.
bool grabKeyboard(QWindow* window);
/// One attempt, without waiting: for callers that retry later themselves.
bool tryGrabKeyboard(QWindow* window);
void releaseKeyboard(QWindow* window);

/// Sends what Qt has queued on its X connection now, rather than when its event loop next gets to it.
void flushRequests();

} // namespace Overlay
