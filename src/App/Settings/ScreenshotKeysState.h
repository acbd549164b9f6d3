#pragma once

#include "HotkeysKit/ScreenshotKeys.h"
#include "Platform/Async/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class HotkeyCenter;
class QWidget;
namespace Async {
class Clock;
}

/// A snapshot of the screenshot-keys takeover, shared by the rows that offer it and the panel that carries it
/// out: which of Super+Shift+3/4/5 another program on the desktop still holds, whether the app's actions hold
/// them, and what the takeover would change.
struct ScreenshotKeysState {
    /// The keys another program holds now, in `ScreenshotKey::allCases` order (our own grabs never count).
    QList<ScreenshotKey> usedByMacOS;
    /// What the desktop's own settings call the function on each key, in its words, in `ScreenshotKey::allCases`
    /// order; an empty text where they name none.
    QStringList desktopTitles;
    /// Whether Capture Full Screen, Capture Area and Record Screen hold the three keys.
    bool hasKeys = false;
    /// The rows of the takeover plan, in plan order; never empty.
    QList<ScreenshotKeysChange> changes;

    friend bool operator==(const ScreenshotKeysState&, const ScreenshotKeysState&) = default;

    /// Takes a snapshot now; asks the desktop afresh which keys are held and what it calls them. GUI thread only.
    static ScreenshotKeysState current(const HotkeyCenter& hotkeys);

    /// A view's state as the poll reads and writes it.
    struct Binding {
        std::function<ScreenshotKeysState()> get;
        std::function<void(const ScreenshotKeysState&)> set;
    };
    using Changed = std::function<void(const ScreenshotKeysState& before, const ScreenshotKeysState& after)>;

    /// Takes a snapshot at once and then one a second on `clock`, until `token` is cancelled. A snapshot that
    /// differs from the bound state calls `onChange` with the old and the new state and is then written; an
    /// equal one calls and writes nothing.
    static QCoro::Task<> poll(HotkeyCenter* hotkeys, Async::Clock* clock, Binding state, Changed onChange,
        Async::CancellationToken token);

    /// The held keys' display texts joined by single spaces, empty when there is none (log lines).
    QString keyList() const;
};

/// The desktop's keyboard settings, where the user frees the screenshot keys.
inline const QUrl& keyboardSettingsLink()
{
    static const QUrl link(QStringLiteral("x-apple.systempreferences:com.apple.Keyboard-Settings.extension"));
    return link;
}

/// What the screenshot-keys rows and panel work with: the app's shortcuts, the clock their polls run on, and
/// the opener of the desktop's settings program.
struct ScreenshotKeysServices {
    HotkeyCenter& hotkeys;
    Async::Clock& clock;
    std::function<void(const QUrl&)> openSettings;
};

/// Logs where it was asked for (`place`: "Settings" or "welcome") and opens the desktop's keyboard settings;
/// the outcome is not looked at (the opener logs when there is nothing to open).
void openKeyboardSettings(const ScreenshotKeysServices& services, const QString& place);

/// Runs `ScreenshotKeysState::poll` for a widget while it is on screen: started when it is shown, cancelled when
/// it is hidden or destroyed, so nothing is read while it is not on display.
class ScreenshotKeysPoll : public QObject {
    Q_OBJECT
public:
    ScreenshotKeysPoll(QWidget* view, const ScreenshotKeysServices& services, ScreenshotKeysState::Binding state,
        ScreenshotKeysState::Changed onChange);
    ~ScreenshotKeysPoll() override;

    bool isRunning() const { return m_running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void stop();

    HotkeyCenter& m_hotkeys;
    Async::Clock& m_clock;
    ScreenshotKeysState::Binding m_state;
    ScreenshotKeysState::Changed m_onChange;
    Async::CancellationToken m_token;
    bool m_running = false;
};
