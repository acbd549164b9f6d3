#pragma once

#include "OverlayKit/OverlayHost.h"
#include "OverlayKit/SelectionView.h"

#include <QTimer>
#include <QWidget>

/// The frameless, stay-on-top window that covers one display, above every other window and outside the window
/// manager's control; its whole content is a SelectionView.
class OverlayPanel final : public QWidget, public OverlaySurface {
    Q_OBJECT
public:
    /// `geometry` in Qt's virtual desktop coordinates.
    OverlayPanel(quint32 displayID, const LoupeLayout& loupe, const QRect& geometry, QScreen* screen);

    SelectionView* view() const { return m_view; }
    /// Frozen: opaque black under the image; live: clear, so the screen shows through.
    void applyLook(bool live);
    bool isLive() const { return m_live; }
    /// Whether the panel is shown only for its rehearsal outside every display, serving no overlay.
    bool isShowingAway() const { return m_showingAway; }
    /// Whether the panel waits shown outside every display for the next overlay, which then only moves it in.
    bool isParked() const { return m_parked; }
    /// Whether the panel serves no overlay: hidden, rehearsing or parked.
    bool isIdle() const { return !isVisible() || m_showingAway || m_parked; }
    /// Where the panel shows next, in Qt's virtual desktop coordinates.
    void setHome(const QRect& geometry);
    /// Loads ahead what the first showing would otherwise wait for: the fonts, shapes and cursor it draws, its
    /// backing store at the panel's size and a first showing of its own outside every display. Does nothing while
    /// the panel is shown.
    void warmUp();

    quint32 displayID() const override { return m_view->displayID; }
    void show(const DisplayCapture& capture, QSizeF size) override;
    void showLive(QSizeF size, double scale) override;
    void update(const std::optional<AreaSelection>& selection, const std::optional<QRectF>& highlight, bool dimsAll,
        bool showsLoupe, bool showsReadout, bool showsChrome) override;
    void setOnInput(std::function<void(quint32, const OverlayInput&)> onInput) override;
    void setAccessibility(const QString& label, const std::optional<QString>& help) override;
    void orderFront() override;
    void orderOut() override;
    void clearContents() override;
    void makeKey() override;
    void watchFirstFrame(std::function<void(Async::Instant)> handler) override;
    void stopWatchingFrames() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SelectionView* m_view;
    bool m_live = false;
    // The shortcut that opened the overlay keeps the keyboard grabbed by its own X client for as long as its keys
    // are held; the overlay takes the keyboard once they are let go, however long that is.
    QTimer m_keyboardRetry;
    bool m_showingAway = false;
    bool m_parked = false;
    // The rehearsal got a frame outside every display, so the panel can wait there and take the next overlay's frame
    // before it moves in; where the server keeps windows' pictures, that frame shows the moment it does.
    bool m_keptAway = false;
    QRect m_home;

    void showOnceAway();
    void park();
    void unpark();
    /// Shows the panel outside every display, keeping where it belongs in `m_home`.
    void showAway();
    /// True when a menu is open: `again` is then called once none is (unless the panel has shown meanwhile).
    bool waitForOpenMenus(void (OverlayPanel::*again)());
};
