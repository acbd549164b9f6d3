#include "PinKit/Views/PinWindows.h"

#include "CoreKit/Log.h"
#include "CoreKit/SymbolImages.h"
#include "PinKit/PinController.h"
#include "PinKit/PinPanels.h"
#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Panels/ServerBackground.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QCursor>
#include <QFuture>
#include <QtConcurrent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace {

using Satellite = PinPanels::Satellite;

QRect toQt(const QRectF& screenFrame)
{
    return Screen::ScreenCoordinates::fromScreenSpace(screenFrame).toRect();
}

QRectF fromQt(const QRect& qtRect)
{
    return Screen::ScreenCoordinates::toScreenSpace(QRectF(qtRect));
}

void makeFloating(QWindow* window, Qt::WindowFlags more = {})
{
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::NoDropShadowWindowHint | more);
    window->create();
    Panels::prepareFloatingWindow(window);
}

/// The pin itself: the image scaled to the window, once per size. On X11 the scaled image is handed to the X server
/// as the window's background, which the server repaints from by itself: the window keeps no buffer of its own and
/// nothing is copied into one at each paint.
class PinImageView final : public QRasterWindow {
public:
    explicit PinImageView(QImage image)
        : m_image(std::move(image))
    {
        makeFloating(this);
        setTitle(QStringLiteral("Vantorelle Pin"));
    }

    /// Starts scaling the image for the window's present size on a worker thread, so that pins made together (as
    /// at a restore) scale side by side before they are shown.
    void prepareScaled()
    {
        const QSize pixels = devicePixels();
        if (pixels.isEmpty())
            return;
        if (Panels::sharedBackgroundsAvailable()) {
            m_preparedBackground = QtConcurrent::run([image = m_image, pixels] { return drawShared(image, pixels); });
            return;
        }
        if (pixels == m_image.size())
            return;
        m_prepared = QtConcurrent::run(
            [image = m_image, pixels] { return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
    }

    /// Gives the window its background for `pixels` before it shows at that size; waits only for this pin's own
    /// scaling when its worker has not finished it yet.
    void prepareBackground(QSize pixels)
    {
        if (pixels.isEmpty() || m_serverRefused || !Panels::sharedBackgroundsAvailable())
            return;
        std::shared_ptr<Panels::SharedPixels> shared;
        if (m_preparedBackground.isValid()) {
            shared = m_preparedBackground.result();
            m_preparedBackground = {};
        }
        if (m_serverDrawn && pixels == m_backgroundSize)
            return;
        if (!shared || shared->size() != pixels)
            shared = drawShared(m_image, pixels);
        if (shared && Panels::setSharedBackground(this, *shared)) {
            m_serverDrawn = true;
            m_backgroundSize = pixels;
            return;
        }
        // The server would not take it: the window paints itself from now on.
        m_serverRefused = true;
        m_serverDrawn = false;
        Panels::clearBackground(this);
        if (isExposed())
            requestUpdate();
    }

    QSize devicePixels() const { return size() * devicePixelRatio(); }

    /// Records a frame the pin itself asked for: the server reports it back later, and that report is no move or
    /// resize of the user's or the window manager's.
    void expect(const QRect& frame)
    {
        m_expected.push_back(frame);
        if (m_expected.size() > 8)
            m_expected.pop_front();
    }

    QPointer<QObject> guard;
    PinController* controller = nullptr;
    bool reportsGeometry = true;

protected:
    void exposeEvent(QExposeEvent* event) override
    {
        // The window manager's frame, if any, exists by the first exposure; it may carry an opacity of its own.
        if (!m_exposed && isExposed()) {
            m_exposed = true;
            if (opacity() < 1)
                Panels::setFrameOpacity(this, opacity());
        }
        // The server has painted the background already.
        if (!m_serverDrawn)
            QRasterWindow::exposeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_serverDrawn)
            return;
        const QSize pixels = devicePixels();
        if (m_prepared.isValid()) {
            // Waits only for this pin's own scaling, when its worker has not finished it yet.
            QImage prepared = m_prepared.result();
            m_prepared = {};
            if (prepared.size() == pixels)
                m_scaled = std::move(prepared);
        }
        const QImage& shown = pixels == m_image.size() ? m_image : m_scaled;
        if (&shown == &m_scaled && m_scaled.size() != pixels)
            m_scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(0, 0), size()), shown);
    }
    void moveEvent(QMoveEvent* event) override
    {
        QRasterWindow::moveEvent(event);
        if (controller && reportsGeometry) {
            if (isEcho())
                controller->layoutChrome();
            else
                controller->windowDidMove();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QRasterWindow::resizeEvent(event);
        // A size set by someone else than the pin's own frame (which prepares it first). Checked once the events
        // on their way are in: the server reports each of our own quick resizes too, late.
        if (m_serverDrawn && devicePixels() != m_backgroundSize && !m_resizeCheckPending) {
            m_resizeCheckPending = true;
            QTimer::singleShot(0, this, [this] {
                m_resizeCheckPending = false;
                if (m_serverDrawn)
                    prepareBackground(devicePixels());
            });
        }
        if (controller && reportsGeometry) {
            if (isEcho())
                controller->layoutChrome();
            else
                controller->windowDidResize();
        }
    }
    bool event(QEvent* event) override
    {
        if (controller && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            controller->setPointerInPin(event->type() == QEvent::Enter);
        // Exposures of a shown window come as paint events; the server has repainted from the background, and a
        // flush of the window's own (empty) buffer would cover it.
        if (m_serverDrawn && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest))
            return true;
        return QRasterWindow::event(event);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (!controller)
            return;
        PinController::ScrollEvent scroll;
        const bool precise = !event->pixelDelta().isNull();
        scroll.precise = precise;
        // Qt's angle delta is 120 per notch; a notch is one step of the wheel.
        scroll.deltaY = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
        scroll.momentum = event->phase() == Qt::ScrollMomentum;
        scroll.location = Screen::ScreenCoordinates::toScreenSpace(event->globalPosition());
        controller->scroll(scroll);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!controller)
            return;
        if (event->button() == Qt::RightButton) {
            showMenu(event->globalPosition().toPoint());
            return;
        }
        if (event->button() == Qt::LeftButton && !controller->isLocked()) {
            if (!startSystemMove()) {
                m_dragFrom = event->globalPosition().toPoint() - position();
                m_dragging = true;
            }
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging && controller && !controller->isLocked())
            setPosition(event->globalPosition().toPoint() - m_dragFrom);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    /// Whether the window's present frame is one the pin asked for. The frames asked for before it are settled.
    bool isEcho()
    {
        const auto it = std::find(m_expected.begin(), m_expected.end(), geometry());
        if (it == m_expected.end())
            return false;
        m_expected.erase(m_expected.begin(), it);
        return true;
    }

    void showMenu(QPoint at)
    {
        const std::vector<PinController::MenuItem> items = controller->makeMenu();
        QMenu menu;
        std::map<QAction*, PinController::MenuItem> chosen;
        PinWindows::fillMenu(menu, items, chosen);
        QAction* picked = menu.exec(at);
        if (picked && controller && chosen.count(picked))
            controller->choose(chosen[picked]);
    }

    /// The image in shared pixels of the server's, drawn as the window would paint it.
    static std::shared_ptr<Panels::SharedPixels> drawShared(const QImage& image, QSize pixels)
    {
        auto shared = std::make_shared<Panels::SharedPixels>(pixels);
        if (shared->isNull())
            return nullptr;
        QImage target = shared->image();
        QPainter painter(&target);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (image.size() == pixels)
            painter.drawImage(QPoint(0, 0), image);
        else
            painter.drawImage(QPoint(0, 0), image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return shared;
    }

    QImage m_image;
    QImage m_scaled;
    QFuture<QImage> m_prepared;
    QFuture<std::shared_ptr<Panels::SharedPixels>> m_preparedBackground;
    QSize m_backgroundSize;
    bool m_serverDrawn = false;
    bool m_serverRefused = false;
    bool m_exposed = false;
    bool m_resizeCheckPending = false;
    QPoint m_dragFrom;
    bool m_dragging = false;
    std::deque<QRect> m_expected;
};

/// A small window above the pin: the close button, the resume button or the label.
class ChromeView final : public QRasterWindow {
public:
    ChromeView(Satellite kind)
        : kind(kind)
    {
        // The label lies over the pin's middle and lets every click through to it. Left to the window manager, it
        // would sit in a frame of the manager's that catches those clicks itself.
        makeFloating(this,
            kind == Satellite::label ? Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput
                                     : Qt::WindowFlags());
        resize(kind == Satellite::label ? QSize(10, 10) : QSize(32, 32));
    }

    const Satellite kind;
    PinController* controller = nullptr;
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(30, 30, 30));
        painter.setPen(Qt::white);
        if (kind == Satellite::label) {
            painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, text);
            return;
        }
        painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter,
            kind == Satellite::close ? QStringLiteral("✕") : QStringLiteral("☝"));
    }
    bool event(QEvent* event) override
    {
        if (controller && kind == Satellite::close
            && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            controller->setPointerInClose(event->type() == QEvent::Enter);
        return QRasterWindow::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!controller || event->button() != Qt::LeftButton)
            return;
        if (kind == Satellite::close)
            controller->closeClicked();
        else if (kind == Satellite::resume)
            controller->resumeClicked();
    }
};

class QtPinPanels final : public PinPanels {
public:
    QtPinPanels(const PinContent& content, const QRectF& frame)
        : m_view(content.image)
    {
        m_view.reportsGeometry = false;
        m_view.expect(toQt(frame));
        m_view.setGeometry(toQt(frame));
        m_view.reportsGeometry = true;
        m_view.prepareScaled();
    }

    void setController(PinController* controller) override
    {
        m_controller = controller;
        m_view.controller = controller;
        for (auto& [kind, view] : m_chrome)
            view->controller = controller;
    }
    QRectF frame() const override { return fromQt(m_view.geometry()); }
    void setFrame(const QRectF& frame) override
    {
        const QRect geometry = toQt(frame);
        m_view.prepareBackground(geometry.size() * m_view.devicePixelRatio());
        m_view.expect(geometry);
        m_view.setGeometry(geometry);
    }
    void setOpacity(double opacity) override
    {
        m_view.setOpacity(opacity);
        if (m_view.isVisible()) // else at its first exposure
            Panels::setFrameOpacity(&m_view, opacity);
        // Without a compositor the window stays opaque; the value is still kept for when one runs.
        static bool told = false;
        if (opacity < 1 && !told && !Panels::compositorActive()) {
            told = true;
            Log::app().info(QStringLiteral(
                "Pins: no compositor runs, so a pin's opacity shows only once one does; the value is kept"));
        }
    }
    void setIgnoresMouse(bool ignores) override
    {
        m_view.setFlag(Qt::WindowTransparentForInput, ignores);
        Panels::setPassesClicks(&m_view, ignores);
    }
    void orderFront() override
    {
        m_view.prepareBackground(m_view.devicePixels());
        m_view.show();
        raiseChrome();
    }
    void orderOut(bool) override
    {
        m_view.hide();
        for (auto& [kind, view] : m_chrome)
            view->hide();
    }
    bool isVisible(Satellite satellite) const override
    {
        const auto it = m_chrome.find(satellite);
        return it != m_chrome.end() && it->second->isVisible();
    }
    QSizeF size(Satellite satellite) const override { return QSizeF(chrome(satellite).size()); }
    void place(Satellite satellite, QPointF origin) override
    {
        ChromeView& view = chrome(satellite);
        const QRectF screenFrame(origin, QSizeF(view.size()));
        view.setPosition(toQt(screenFrame).topLeft());
        if (!view.isVisible())
            view.show();
        view.raise();
    }
    void hide(Satellite satellite) override
    {
        if (const auto it = m_chrome.find(satellite); it != m_chrome.end())
            it->second->hide();
    }
    void setLabel(const QString& text) override
    {
        ChromeView& label = chrome(Satellite::label);
        label.text = text;
        const QFontMetrics metrics(QGuiApplication::font());
        label.resize(metrics.horizontalAdvance(text) + 24, metrics.height() + 12);
        label.requestUpdate();
        label.update();
    }
    QRectF visibleFrame() const override
    {
        QScreen* screen = QGuiApplication::screenAt(m_view.geometry().center());
        if (!screen)
            screen = m_view.screen();
        return screen ? fromQt(screen->availableGeometry()) : QRectF();
    }
    std::optional<quint32> displayID() const override { return Screen::ScreenCoordinates::displayID(m_view.screen()); }
    std::optional<QPointF> pointerLocation() const override
    {
        return Screen::ScreenCoordinates::toScreenSpace(QPointF(QCursor::pos()));
    }

    quint32 windowNumber() const { return m_view.isVisible() ? quint32(m_view.winId()) : 0; }

private:
    /// The close and resume buttons and the label are made the first time they are needed: most pins never show
    /// them, and each is a window of the X server's.
    ChromeView& chrome(Satellite satellite) const
    {
        auto& view = m_chrome[satellite];
        if (!view) {
            view = std::make_unique<ChromeView>(satellite);
            view->controller = m_controller;
        }
        return *view;
    }
    void raiseChrome()
    {
        for (auto& [kind, view] : m_chrome) {
            if (view->isVisible())
                view->raise();
        }
    }

    PinImageView m_view;
    PinController* m_controller = nullptr;
    mutable std::map<Satellite, std::unique_ptr<ChromeView>> m_chrome;
};

} // namespace

namespace PinWindows {

PinDesktop desktop()
{
    PinDesktop desktop;
    desktop.makePanels = [](const PinContent& content, const QRectF& frame) -> std::unique_ptr<PinPanels> {
        return std::make_unique<QtPinPanels>(content, frame);
    };
    desktop.screens = [] {
        PinScreens screens;
        const QList<QScreen*> all = QGuiApplication::screens();
        for (qsizetype i = 0; i < all.size(); ++i) {
            PinScreens::Screen screen;
            screen.frame = Screen::ScreenCoordinates::toScreenSpace(QRectF(all[i]->geometry()));
            screen.visibleFrame = Screen::ScreenCoordinates::toScreenSpace(QRectF(all[i]->availableGeometry()));
            screens.screens.push_back(screen);
            if (all[i] == QGuiApplication::primaryScreen())
                screens.main = size_t(i);
        }
        return screens;
    };
    desktop.reduceMotion = [] { return Panels::reduceMotionRequested(); };
    desktop.windowNumber = [](const PinPanels& panels) {
        return static_cast<const QtPinPanels&>(panels).windowNumber();
    };
    return desktop;
}

void fillMenu(QMenu& menu, const std::vector<PinController::MenuItem>& items,
    std::map<QAction*, PinController::MenuItem>& chosen)
{
    const QPalette palette = menu.palette();
    for (const PinController::MenuItem& item : items) {
        if (item.command == PinController::MenuItem::Command::separator) {
            menu.addSeparator();
            continue;
        }
        const QIcon symbol = SymbolImages::icon(item.symbol, palette.color(QPalette::Active, QPalette::Text),
            palette.color(QPalette::Disabled, QPalette::Text));
        if (!item.submenu.empty()) {
            QMenu* sub = menu.addMenu(symbol, item.title);
            fillMenu(*sub, item.submenu, chosen);
            continue;
        }
        QAction* action = menu.addAction(symbol, item.title);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        chosen[action] = item;
    }
}

} // namespace PinWindows
