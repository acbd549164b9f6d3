#pragma once

// Times from a request to the first frame of a window on screen: the moment the event loop returns from the
// repaint in which the window (or any widget in it) painted for the first time since it was shown, the backing
// store flushed to the X server. The same measure serves a window of the app and the empty window that is its floor.

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QSet>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>

namespace BenchFirstFrame {

/// Sees the first paint of any top-level window that was not there when it was made (or of `target`).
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

    /// The window that painted; null until then.
    QWidget* painted = nullptr;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (painted || event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(object)->window();
        if (m_target ? window == m_target : !m_before.contains(window))
            painted = window;
        return false;
    }

private:
    QWidget* m_target;
    QSet<QWidget*> m_before;
};

/// Runs `request`, then the event loop until a new window (or `target`) has painted its first frame; answers the
/// seconds taken and the window, or none after a minute without one.
inline std::optional<std::pair<double, QWidget*>> measure(const std::function<void()>& request, QWidget* target = nullptr)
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
    return std::make_pair(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), probe.painted);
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

/// The floor benchmark of a window of `size`; the first opening also stands alone in the counter "first_ms".
inline void floor(benchmark::State& state, QSize size)
{
    bool first = true;
    for (auto _ : state) {
        const std::optional<double> seconds = emptyWindow(size);
        if (!seconds) {
            state.SkipWithError("the empty window never painted");
            return;
        }
        state.SetIterationTime(*seconds);
        if (first)
            state.counters["first_ms"] = *seconds * 1000;
        first = false;
    }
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
