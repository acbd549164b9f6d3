/*
 * Reads the state of the screenshot keys from `HotkeyCenter` and keeps a widget's copy of it
 * current. `ScreenshotKeysPoll` filters the widget's events: showing it starts the `poll`
 * coroutine with a new token, hiding or destroying it cancels that token. Each round compares a
 * new snapshot with the state the widget holds, and only a difference is reported and written
 * back.
 */
#include "App/Settings/ScreenshotKeysState.h"

#include "CoreKit/Log.h"
#include "HotkeysKit/HotkeyCenter.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"

#include <QEvent>
#include <QWidget>

#include <chrono>

ScreenshotKeysState ScreenshotKeysState::current(const HotkeyCenter& hotkeys)
{
    ScreenshotKeysState state;
    for (ScreenshotKey key : ScreenshotKey::allCases()) {
        if (key.isUsedByMacOS(hotkeys))
            state.usedByMacOS.append(key);
        // Appended for every key, even without a title, so that positions match `allCases`;
        // `usedByMacOS` skips keys and cannot be indexed that way.
        state.desktopTitles.append(hotkeys.systemShortcutTitle(key.shortcut()).value_or(QString()));
    }
    state.hasKeys = hotkeys.usesMacOSScreenshotKeys();
    state.changes = hotkeys.screenshotKeysChanges();
    return state;
}

QCoro::Task<> ScreenshotKeysState::poll(
    HotkeyCenter* hotkeys, Async::Clock* clock, Binding state, Changed onChange, Async::CancellationToken token)
{
    while (!token.isCancelled()) {
        const ScreenshotKeysState now = current(*hotkeys);
        // Asks the view each round instead of remembering the last snapshot, so a state the view
        // has set itself in the meantime is what counts.
        if (const ScreenshotKeysState before = state.get(); !(now == before)) {
            onChange(before, now);
            state.set(now);
        }
        try {
            auto sleeping = clock->sleep(std::chrono::seconds(1), token);
            co_await sleeping;
        } catch (const Async::CancellationError&) {
            co_return; // the view left the screen: nothing more to read or write
        }
    }
}

QString ScreenshotKeysState::keyList() const
{
    QStringList keys;
    for (ScreenshotKey key : usedByMacOS)
        keys.append(key.shortcutDescription());
    return keys.join(QLatin1Char(' '));
}

void openKeyboardSettings(const ScreenshotKeysServices& services, const QString& place)
{
    Log::hotkeys().info(QStringLiteral("Screenshot keys: Keyboard settings opened from %1").arg(place));
    if (services.openSettings)
        services.openSettings(keyboardSettingsLink());
}

ScreenshotKeysPoll::ScreenshotKeysPoll(QWidget* view, const ScreenshotKeysServices& services,
    ScreenshotKeysState::Binding state, ScreenshotKeysState::Changed onChange)
    : QObject(view)
    , m_hotkeys(services.hotkeys)
    , m_clock(services.clock)
    , m_state(std::move(state))
    , m_onChange(std::move(onChange))
{
    view->installEventFilter(this);
    // A widget that is already visible sends no show event for the filter to catch.
    if (view->isVisible())
        start();
}

ScreenshotKeysPoll::~ScreenshotKeysPoll()
{
    stop();
}

bool ScreenshotKeysPoll::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Show)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return QObject::eventFilter(watched, event);
}

void ScreenshotKeysPoll::start()
{
    // A second start would replace `m_token` and leave the first loop with nothing to cancel it.
    if (m_running)
        return;
    m_running = true;
    // After a stop the old token is cancelled, and with it the new loop would end at its first
    // check.
    m_token = Async::CancellationToken();
    Async::spawn(Log::hotkeys(), QStringLiteral("Screenshot keys poll"),
        ScreenshotKeysState::poll(&m_hotkeys, &m_clock, m_state, m_onChange, m_token));
}

void ScreenshotKeysPoll::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_token.cancel();
}
