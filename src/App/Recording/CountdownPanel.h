#pragma once

#include "Platform/Async/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Input {
class KeyGrabber;
struct Shortcut;
}

/// What the countdown shows: the number, the length of the whole count and when the number came up.
class CountdownModel : public QObject {
    Q_OBJECT
public:
    explicit CountdownModel(Async::Instant now, QObject* parent = nullptr);

    int remaining() const { return m_remaining; }
    int total() const { return m_total; }
    Async::Instant shownAt() const { return m_shownAt; }

    /// `total` and `remaining` become `seconds` (each told only when it changes); `shownAt` always becomes `now`.
    void start(int seconds, Async::Instant now);
    void setRemaining(int remaining);
    void setShownAt(Async::Instant now);

Q_SIGNALS:
    void changed();

private:
    int m_remaining = 3;
    int m_total = 3;
    Async::Instant m_shownAt;
};

/// The dial: a navy disc with a cream track, a gold ring that drains once a second and the number; below it the
/// hint "Press Esc to cancel" on a navy capsule. 200 × 214 points, the dial's centre 88 points below the top.
class CountdownView : public QWidget {
    Q_OBJECT
public:
    CountdownView(CountdownModel& model, Async::Clock& clock, bool reduceMotion, QWidget* parent = nullptr);

    /// The ring's fraction at `now`: remaining ÷ total (÷ 1 when total ≤ 1) with Reduce Motion, else what is left
    /// of the second since the number came up.
    double progress(Async::Instant now) const;
    bool reduceMotion() const { return m_reduceMotion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountdownModel& m_model;
    Async::Clock& m_clock;
    bool m_reduceMotion;
    QTimer m_frames;
};

/// A panel that reports Escape (and the standard cancel key) to its owner and lets no such key go further.
class KeyPanel : public QWidget {
    Q_OBJECT
public:
    explicit KeyPanel(QWidget* parent = nullptr);

    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

/// The countdown before a recording begins, centred on the area to record, above everything. Escape ends it:
/// through a global grab held only while it runs (so it works while another application has the focus), and
/// through the panel's own keys when another program holds Escape. Run once, then dropped. GUI thread.
class CountdownPanel {
public:
    /// `area` in global display space. `keys` may be null (no global Escape).
    CountdownPanel(const QRectF& area, Async::Clock& clock, Input::KeyGrabber* keys);
    ~CountdownPanel();
    CountdownPanel(const CountdownPanel&) = delete;
    CountdownPanel& operator=(const CountdownPanel&) = delete;

    /// Shows the panel, counts `seconds` down one a second and hides it again. True when the count ran out, false
    /// when it was cancelled (also by a cancel that came before the run).
    QCoro::Task<bool> run(int seconds);
    /// Safe at any time, also more than once.
    void cancel();

    bool isCancelled() const { return m_cancelled; }
    bool isRunning() const { return m_running; }
    KeyPanel* panel() const { return m_panel; }
    CountdownModel& model() { return *m_model; }

    /// The panel's frame in global display space for an area: 200 × 214, its top 88 points above the area's centre.
    static QRectF panelFrame(const QRectF& area);

private:
    QCoro::Task<bool> count(int seconds);
    void grabEscape();
    void releaseEscape();

    Async::Clock& m_clock;
    QPointer<Input::KeyGrabber> m_keys;
    std::unique_ptr<CountdownModel> m_model;
    QPointer<KeyPanel> m_panel;
    Async::CancellationToken m_token;
    QMetaObject::Connection m_escapeConnection;
    bool m_grabbed = false;
    bool m_cancelled = false;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
