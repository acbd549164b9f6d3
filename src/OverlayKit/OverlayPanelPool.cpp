#include "OverlayKit/OverlayPanelPool.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QFontMetricsF>
#include <QPointer>

#include <QGuiApplication>
#include <QScreen>
#include <QSet>

using Screen::ScreenCoordinates::displayID;
using Screen::ScreenCoordinates::fromGlobal;

namespace {

QCoro::Task<> warmUpPooledPanel(QPointer<OverlayPanel> panel, QFont font)
{
    // The font database is read from disk at its first use: on a worker, so that neither the launch nor a
    // shortcut pressed meanwhile waits for it. The GUI thread's own part comes after, and is short.
    auto loading = Async::onWorker([font] { return QFontMetricsF(font).height(); });
    co_await loading;
    if (panel)
        panel->warmUp();
}

} // namespace

OverlayPanelPool& OverlayPanelPool::shared()
{
    static OverlayPanelPool instance;
    return instance;
}

OverlayPanel* OverlayPanelPool::pooled(quint32 id) const
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second;
}

OverlayPanel* OverlayPanelPool::make(quint32 id, const LoupeLayout& loupe, const QRectF& frame)
{
    const QRect geometry = fromGlobal(frame).toAlignedRect();
    return new OverlayPanel(id, loupe, geometry, Screen::ScreenCoordinates::screen(id));
}

OverlayPanel* OverlayPanelPool::panel(quint32 id, const LoupeLayout& loupe, bool live, const QRectF& frame)
{
    if (OverlayPanel* panel = pooled(id); panel && (!panel->isVisible() || panel->isParked())) {
        panel->setHome(fromGlobal(frame).toAlignedRect());
        panel->applyLook(live);
        return panel;
    }
    OverlayPanel* panel = make(id, loupe, frame);
    panel->applyLook(live);
    if (!contains(id))
        m_entries.emplace(id, panel);
    else
        // Another overlay still shows the pooled one: this panel serves one overlay and goes when hidden.
        panel->setAttribute(Qt::WA_DeleteOnClose);
    return panel;
}

void OverlayPanelPool::prewarm(const LoupeLayout& loupe)
{
    startObserving();
    for (QScreen* screen : QGuiApplication::screens()) {
        const std::optional<quint32> id = displayID(screen);
        if (!id || contains(*id))
            continue;
        OverlayPanel* panel = make(*id, loupe, Screen::ScreenCoordinates::displayFrame(screen));
        m_entries.emplace(*id, panel);
        Async::spawn(Log::capture(), QStringLiteral("Overlay warm-up"),
            warmUpPooledPanel(QPointer<OverlayPanel>(panel), panel->view()->readoutFont()));
    }
}

void OverlayPanelPool::startObserving()
{
    if (m_observing)
        return;
    m_observing = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    auto watch = [this](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, screen, [this] { screensChanged(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // The pool outlives the application object; its windows must not.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { clear(); });
    QObject::connect(app, &QGuiApplication::screenAdded, app, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [this] { screensChanged(); });
}

void OverlayPanelPool::clear()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // A panel still shown belongs to an overlay that is ending and will hide it; only idle ones go here (one
        // shown away from the displays, rehearsing or waiting for the next overlay, serves nobody).
        if (!it->second->isIdle()) {
            ++it;
            continue;
        }
        delete it->second;
        it = m_entries.erase(it);
    }
}

void OverlayPanelPool::screensChanged()
{
    QSet<quint32> current;
    for (QScreen* screen : QGuiApplication::screens())
        if (const std::optional<quint32> id = displayID(screen))
            current.insert(*id);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!current.contains(it->first)) {
            it->second->hide();
            it->second->deleteLater();
            it = m_entries.erase(it);
        } else {
            // A display that moved or changed size keeps its panel, fitted again.
            ++it;
        }
    }
    prewarm(LoupeLayout::standard());
}
