// How long the overlay takes from a display snapshot in hand to its first painted frame on the pointer's display,
// beside the cost of grabbing that display, which it must never dwarf.
#include "OverlayKit/AreaSelectionOverlay.h"
#include "OverlayKit/SystemOverlayHost.h"
#include "Platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BM_OverlayFirstFrame(benchmark::State& state)
{
    if (!onX11()) {
        state.SkipWithError("needs the X server of the test session");
        return;
    }
    // The host, the screen and the picture are prepared once, outside the measured time.
    SystemOverlayHost& host = SystemOverlayHost::shared();
    const QList<OverlayScreen> screens = host.screens();
    if (screens.isEmpty()) {
        state.SkipWithError("no display");
        return;
    }
    const OverlayScreen screen = screens.first();
    // The frame is multiplied by the scale to get device pixels: a 1920 × 1080 frame at scale 1.5
    // needs a 2880 × 1620 image. A plain fill stands in for a grab, so no capture cost enters the
    // result.
    QImage image(qRound(screen.frame.width() * screen.scale), qRound(screen.frame.height() * screen.scale),
        QImage::Format_RGB32);
    image.fill(QColor(90, 140, 60));
    const DisplayCapture capture { screen.displayID, screen.frame, screen.scale, image };
    AreaSelectionOverlay::prewarmPanels();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        AreaSelectionOverlay overlay(AreaSelectionOverlay::Mode::area, QStringLiteral("Select"), std::nullopt,
            screen.frame.center(), &host);
        std::optional<Async::Instant> shown;
        overlay.setOnFirstFrame([&](Async::Instant at) { shown = at; });
        // The clock starts after the overlay is constructed, so only show() and what follows up to
        // the first frame count.
        const Async::Instant start = Async::ContinuousClock::shared().now();
        overlay.show(capture);
        QElapsedTimer guard;
        guard.start();
        // Painting needs the event loop, so events are pumped here in slices of at most 5 ms until
        // the callback sets `shown`. After 2 seconds the benchmark gives up instead of hanging.
        while (!shown && guard.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!shown) {
            state.SkipWithError("the overlay never painted");
            return;
        }
        // The end is the instant handed to the callback, not the moment this loop notices it, so
        // polling adds nothing. Closing the overlay below falls outside the interval as well.
        state.SetIterationTime(std::chrono::duration<double>(*shown - start).count());
        overlay.cancel();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OverlayFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The peer: one plain GetImage of the same display (no shared memory), what a capture costs at the least.
void BM_OverlayPeerDisplayGetImage(benchmark::State& state)
{
    const X11::Connection c;
    const xcb_screen_t* screen = c.screen();
    if (!screen) {
        state.SkipWithError("needs the X server of the test session");
        return;
    }
    // The connection is already open, so each pass costs one request and the wait for its reply.
    // The mask ~0u asks for every plane.
    for (auto _ : state) {
        const auto reply = X11::reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                screen->height_in_pixels, ~0u),
            xcb_get_image_reply);
        benchmark::DoNotOptimize(reply.get());
    }
}
BENCHMARK(BM_OverlayPeerDisplayGetImage)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
