#include "CaptureKit/ScreenCaptureService.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenSource.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <cstdlib>

// The service's whole road for one 1920x1080 display (display list, window list, exclusion, grab into a QImage),
// beside the bare shared-memory grab of the same display: the floor it is measured against.
static void BM_CaptureDisplay(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return;
    }
    ScreenCaptureService service(qint32(QCoreApplication::applicationPid()), WindowLevels::current());
    for (auto _ : state) {
        DisplayCapture capture = Async::waitFor(service.captureDisplay(QPointF(10, 10), {}));
        benchmark::DoNotOptimize(capture.image.constBits());
    }
}
BENCHMARK(BM_CaptureDisplay)->Unit(benchmark::kMillisecond);

static void BM_RawShmGrab(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return;
    }
    auto source = Screen::makeX11ScreenSource();
    const QRect display(0, 0, 1920, 1080);
    for (auto _ : state) {
        QImage image = source->grab(display);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_RawShmGrab)->Unit(benchmark::kMillisecond);

// The service's road while another client has flooded the window manager's stacking list with 65,536 entries:
// ids that do not exist (argument 0) or one window repeated (argument 1). Measured against BM_CaptureDisplay: a
// flooded list must cost a capture a small multiple of a normal one, not seconds.
static void BM_CaptureDisplayFloodedWindowList(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X session (scripts/bench.sh)");
        return;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 25, "_NET_CLIENT_LIST_STACKING"), nullptr);
    const xcb_atom_t stacking = atomReply ? atomReply->atom : XCB_NONE;
    std::free(atomReply);
    auto* saved = xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 65536), nullptr);
    const QByteArray original = saved
        ? QByteArray(static_cast<const char*>(xcb_get_property_value(saved)), xcb_get_property_value_length(saved))
        : QByteArray();
    std::free(saved);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    QList<quint32> flood;
    for (quint32 i = 0; i < 65536; ++i)
        flood.append(state.range(0) == 0 ? 0x7e000000u + i : window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, stacking, XCB_ATOM_WINDOW, 32, uint32_t(flood.size()),
        flood.constData());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    ScreenCaptureService service(qint32(QCoreApplication::applicationPid()), WindowLevels::current());
    for (auto _ : state) {
        DisplayCapture capture = Async::waitFor(service.captureDisplay(QPointF(10, 10), {}));
        benchmark::DoNotOptimize(capture.image.constBits());
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, stacking, XCB_ATOM_WINDOW, 32, uint32_t(original.size() / 4),
        original.constData());
    xcb_disconnect(c);
}
BENCHMARK(BM_CaptureDisplayFloodedWindowList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
