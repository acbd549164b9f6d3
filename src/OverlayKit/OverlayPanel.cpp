#include "OverlayKit/OverlayPanel.h"

#include "Platform/Overlay/OverlayX11.h"

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QScreen>
#include <QWindow>

OverlayPanel::OverlayPanel(quint32 displayID, const LoupeLayout& loupe, const QRect& geometry, QScreen* screen)
    : QWidget(nullptr,
          Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
              | Qt::NoDropShadowWindowHint)
    , m_view(new SelectionView(displayID, loupe, geometry.size(), this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusProxy(m_view);
    if (screen)
        setScreen(screen);
    setGeometry(geometry);
    winId(); // the native window exists before the first capture, so showing only maps it
    m_keyboardRetry.setInterval(50);
    connect(&m_keyboardRetry, &QTimer::timeout, this, [this]() {
        if (!isVisible() || Overlay::tryGrabKeyboard(windowHandle()))
            m_keyboardRetry.stop();
    });
}

void OverlayPanel::applyLook(bool live)
{
    m_live = live;
    // Only a live panel needs an ARGB window; an opaque one paints its frozen image about twice as fast. The visual
    // is fixed when the native window is made, so a panel changing looks gets a new native window.
    if (testAttribute(Qt::WA_TranslucentBackground) == live)
        return;
    unpark();
    const bool created = testAttribute(Qt::WA_WState_Created);
    if (created)
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, live);
    if (created)
        winId();
}

void OverlayPanel::warmUp()
{
    if (isVisible())
        return;
    m_view->warmUpDrawing();
    // The bridge to the accessibility bus (when one is up) starts at the first accessible change, and the view's
    // accessible interface is made at the first question: both now, as the first overlay names its panels.
    if (QAccessible::isActive())
        (void)QAccessible::queryAccessibleInterface(m_view);
    // The crosshair is read from the cursor theme when a window first shows it; the panel carries it as well as
    // its view, so its first showing finds it loaded instead of loading the arrow and then the crosshair.
    setCursor(Qt::CrossCursor);
    // The buffer the first frame is painted into (shared memory of the panel's size): made and written once now,
    // since the first writes into fresh memory are what holds up the first showing most.
    if (QBackingStore* store = backingStore()) {
        store->resize(size());
        const QRegion whole(rect());
        store->beginPaint(whole);
        if (QPaintDevice* device = store->paintDevice(); device && device->devType() == QInternal::Image)
            static_cast<QImage*>(device)->fill(Qt::black);
        store->endPaint();
    }
    showOnceAway();
}

void OverlayPanel::showOnceAway()
{
    // The first showing of a window of a display's size has the X server set up its side while the user waits:
    // the window's own picture (where windows are redirected) and its first read of the shared memory the frames
    // come through. Rehearsed here, outside every display, so nobody sees it. Where the server draws the panel
    // there (its picture is kept), the panel stays, parked: the next overlay draws into it where it waits and moves
    // it in, and the server neither makes a new picture nor waits for a first frame. A panel that never gets a
    // frame there (nothing redirected, so nothing exposed) is taken back after a while.
    if (waitForOpenMenus(&OverlayPanel::showOnceAway))
        return;
    auto settle = [this](bool drawn) {
        if (!m_showingAway)
            return;
        m_showingAway = false;
        m_view->watchNextFrame(nullptr);
        if (drawn) {
            m_keptAway = true;
            m_parked = true;
            return;
        }
        hide();
        setGeometry(m_home);
    };
    m_showingAway = true;
    m_view->watchNextFrame([settle](Async::Instant) { settle(true); });
    showAway();
    QTimer::singleShot(2000, this, [settle] { settle(false); });
}

void OverlayPanel::park()
{
    if (isVisible() || waitForOpenMenus(&OverlayPanel::park))
        return;
    m_parked = true;
    showAway();
}

bool OverlayPanel::waitForOpenMenus(void (OverlayPanel::*again)())
{
    // Qt closes the application's open menus whenever another window shows: a menu opened from the tray icon (just
    // after the launch, or as an overlay ends) would flash and go. The panel shows away once no menu is open.
    if (!QApplication::activePopupWidget())
        return false;
    QTimer::singleShot(250, this, [this, again] {
        if (!isVisible())
            (this->*again)();
    });
    return true;
}

void OverlayPanel::showAway()
{
    m_home = geometry();
    setGeometry(QRect(QPoint(-m_home.width() - 256, -m_home.height() - 256), m_home.size()));
    QWidget::show();
}

void OverlayPanel::unpark()
{
    if (!m_parked && !m_showingAway)
        return;
    m_parked = false;
    m_showingAway = false;
    m_view->watchNextFrame(nullptr);
    hide();
    setGeometry(m_home);
}

void OverlayPanel::setHome(const QRect& geometry)
{
    if (m_parked && geometry.size() == m_home.size()) {
        m_home = geometry;
        return;
    }
    unpark();
    if (this->geometry() != geometry)
        setGeometry(geometry);
}

void OverlayPanel::resizeEvent(QResizeEvent*)
{
    m_view->setGeometry(rect());
}

void OverlayPanel::show(const DisplayCapture& capture, QSizeF size)
{
    m_view->show(capture, size);
}

void OverlayPanel::showLive(QSizeF size, double scale)
{
    m_view->showLive(size, scale);
}

void OverlayPanel::update(const std::optional<AreaSelection>& selection, const std::optional<QRectF>& highlight,
    bool dimsAll, bool showsLoupe, bool showsReadout, bool showsChrome)
{
    m_view->update(selection, highlight, dimsAll, showsLoupe, showsReadout, showsChrome);
}

void OverlayPanel::setOnInput(std::function<void(quint32, const OverlayInput&)> onInput)
{
    m_view->onInput = std::move(onInput);
}

void OverlayPanel::setAccessibility(const QString& label, const std::optional<QString>& help)
{
    m_view->setAccessibleName(label);
    m_view->setAccessibleDescription(help.value_or(QString()));
}

void OverlayPanel::orderFront()
{
    if (m_parked) {
        // Drawn where it waits, then raised and moved in: the display gets the finished frame at once.
        const quint64 painted = m_view->frameCount();
        m_view->repaint();
        if (m_view->frameCount() != painted) {
            m_parked = false;
            raise();
            setGeometry(m_home);
            Overlay::flushRequests();
            return;
        }
        // Its picture was gone meanwhile: shown afresh.
        unpark();
    }
    QWidget::show();
    raise();
    m_view->repaint();
}

void OverlayPanel::orderOut()
{
    m_keyboardRetry.stop();
    Overlay::releaseKeyboard(windowHandle());
    // Unmapped even where it could wait parked: the keyboard focus goes back to where it was only when the window
    // that holds it is unmapped. Mapped again outside every display right after, where it takes no focus.
    hide();
    if (testAttribute(Qt::WA_DeleteOnClose)) {
        deleteLater();
        return;
    }
    if (m_keptAway)
        park();
}

void OverlayPanel::clearContents()
{
    m_view->clearContents();
}

void OverlayPanel::makeKey()
{
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
    if (!Overlay::grabKeyboard(windowHandle()))
        m_keyboardRetry.start();
}

void OverlayPanel::watchFirstFrame(std::function<void(Async::Instant)> handler)
{
    m_view->watchNextFrame(std::move(handler));
}

void OverlayPanel::stopWatchingFrames()
{
    m_view->watchNextFrame(nullptr);
}
