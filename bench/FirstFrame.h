#pragma once

// Times from a request to the first frame of a window on screen: the moment the window's first repaint since it was
// shown (of the window or of any widget in it) has been drawn and handed to the X server. That repaint runs within
// the handling of one expose or update request of the window, so the time is taken as that handling returns, and
// nothing else the event loop goes on to do in the same pass counts. The same measure serves a window of the app and
// the empty window that is its floor.

#include "Platform/X11/X11Connection.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>

namespace BenchFirstFrame {

/// Sees the first frame of any top-level window that was not there when it was made (or of `target`).
class Probe final : public QObject {
public:
    explicit Probe(QWidget* target = nullptr)
        : m_target(target)
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                m_before.insert(window);
        qApp->installEventFilter(this);
    }
    ~Probe() override { qApp->removeEventFilter(this); }

    /// The window whose frame went out, and when; null until then.
    QWidget* painted = nullptr;
    std::chrono::steady_clock::time_point paintedAt;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (painted)
            return false;
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(object)->window();
            if (!m_painting && (m_target ? window == m_target : !m_before.contains(window)))
                m_painting = window;
            return false;
        }
        if ((event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest) || !object->isWindowType()
            || m_handling)
            return false;
        // Handled here, so that the time is taken right as the repaint within it has been flushed.
        m_handling = true;
        object->event(event);
        m_handling = false;
        if (m_painting) {
            painted = m_painting;
            paintedAt = std::chrono::steady_clock::now();
        }
        return true;
    }

private:
    QWidget* m_target;
    QSet<QWidget*> m_before;
    QWidget* m_painting = nullptr;
    bool m_handling = false;
};

/// Runs `request`, then the event loop until a new window (or `target`) has painted its first frame; answers the
/// seconds taken and the window, or none after a minute without one.
inline std::optional<std::pair<double, QWidget*>> measure(
    const std::function<void()>& request, QWidget* target = nullptr)
{
    Probe probe(target);
    const auto start = std::chrono::steady_clock::now();
    request();
    QDeadlineTimer deadline(60'000);
    while (!probe.painted) {
        if (deadline.hasExpired())
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::make_pair(std::chrono::duration<double>(probe.paintedAt - start).count(), probe.painted);
}

/// An empty window of `size`, shown and painted: the floor of every window the app opens.
inline std::optional<double> emptyWindow(QSize size)
{
    QWidget window;
    window.resize(size);
    const auto seconds = measure([&] { window.show(); }, &window);
    window.hide();
    return seconds ? std::optional<double>(seconds->first) : std::nullopt;
}

/// The floor benchmark of a window of `size`: every opening in this process.
inline void floor(benchmark::State& state, QSize size)
{
    for (auto _ : state) {
        const std::optional<double> seconds = emptyWindow(size);
        if (!seconds) {
            state.SkipWithError("the empty window never painted");
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

/// Whether this process is one that `inFreshProcesses` started.
inline bool isFreshProcess()
{
    return qEnvironmentVariable("VANTORELLE_BENCH_CHILD") == QLatin1String("1");
}

/// Times what happens once after launch: each iteration of `state` starts a fresh process of this executable that
/// runs only the benchmark named `once` (one iteration, its time set by hand), with `environment` added to its own,
/// and takes the time that process measured. Where `once` counts a window's "width" and "height", `size` gets them.
/// Answers false after marking `state` when a process measured nothing.
inline bool inFreshProcesses(benchmark::State& state, const QString& once,
    const QList<std::pair<QString, QString>>& environment = {}, QSize* size = nullptr)
{
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        childEnvironment.insert(QStringLiteral("VANTORELLE_BENCH_CHILD"), QStringLiteral("1"));
        for (const auto& [name, value] : environment)
            childEnvironment.insert(name, value);
        child.setProcessEnvironment(childEnvironment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--benchmark_filter=^%1/").arg(once), QStringLiteral("--benchmark_format=json") });
        if (!child.waitForFinished(120'000)) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the fresh process did not finish");
            return false;
        }
        const QJsonArray runs
            = QJsonDocument::fromJson(child.readAllStandardOutput()).object().value("benchmarks").toArray();
        if (runs.isEmpty() || runs.first().toObject().contains("error_occurred")) {
            state.SkipWithError("the fresh process measured nothing");
            return false;
        }
        const QJsonObject run = runs.first().toObject();
        const QString unit = run.value("time_unit").toString();
        const double seconds = unit == QLatin1String("s") ? 1
            : unit == QLatin1String("ms")                 ? 1e-3
            : unit == QLatin1String("us")                 ? 1e-6
                                                          : 1e-9;
        state.SetIterationTime(run.value("real_time").toDouble() * seconds);
        if (size && run.value("width").toDouble() > 0 && run.value("height").toDouble() > 0)
            *size = QSize(run.value("width").toInt(), run.value("height").toInt());
    }
    return true;
}

/// Counts the size of the window a benchmark run in a fresh process opened, for `inFreshProcesses`.
inline void countWindowSize(benchmark::State& state, QSize size)
{
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}

/// The floor of a first opening after launch: `BM_EmptyWindowOnce`, an empty window of `size`, in fresh processes.
inline bool emptyWindowsInFreshProcesses(benchmark::State& state, QSize size)
{
    return inFreshProcesses(state, QStringLiteral("BM_EmptyWindowOnce"),
        { { QStringLiteral("VANTORELLE_BENCH_WINDOW"),
            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) } });
}

/// The size `VANTORELLE_BENCH_WINDOW` ("420x480") asks for, or `fallback`.
inline QSize windowSizeAskedFor(QSize fallback)
{
    const QStringList parts = qEnvironmentVariable("VANTORELLE_BENCH_WINDOW").split(u'x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return { parts[0].toInt(), parts[1].toInt() };
    return fallback;
}

/// A desktop's window manager has framed windows long before a user opens one of ours; a fresh test session's has
/// framed none, and its first framing costs it (and the X server) about twice a later one, whoever asks. So that a
/// first opening measures the app and not that, a window of another client (a connection of its own, not Qt's) is
/// mapped, framed, drawn and taken away once before. Does nothing without a display.
inline void letWindowManagerFrameAWindow()
{
    X11::Connection connection;
    const xcb_screen_t* screen = connection.isOpen() ? connection.screen() : nullptr;
    if (!screen)
        return;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = { screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY };
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, 300, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // Drawn once the window manager has framed and mapped it.
    for (X11::Event event(xcb_wait_for_event(connection)); event; event.reset(xcb_wait_for_event(connection)))
        if ((event->response_type & 0x7f) == XCB_EXPOSE)
            break;
    xcb_destroy_window(connection, window);
    X11::sync(connection);
}

/// Runs the event loop until `condition` holds (at most a minute).
inline bool waitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(60'000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace BenchFirstFrame
