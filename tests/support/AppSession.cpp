/*
 * Drives the app as a separate process: it prepares a user's home, starts the program there, then
 * finds its windows in the X window tree and works them by pointer and keys. Results are read by
 * polling with a time limit, since the app answers in its own time, and a wait that runs out comes
 * back as nullopt, false or a failed assertion. Desktop narrows the window list down to the app's
 * menus, overlays and tray icons; TrayMenu builds its clicks and retries on that. A keyboard grab
 * is the shared sign that a menu or overlay is ready for keys.
 */
#include "support/AppSession.h"

#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/X11/X11Atoms.h"
#include "support/X11Clients.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace AppSession {

QList<FoundWindow> Desktop::ours()
{
    QList<FoundWindow> result;
    for (const FoundWindow& w : windows())
        if (w.ours())
            result.append(w);
    return result;
}

QList<FoundWindow> Desktop::popups(int minimumWidth)
{
    QList<FoundWindow> result;
    for (const FoundWindow& w : ours())
        if (w.overrideRedirect && w.frame.width() >= minimumWidth)
            result.append(w);
    return result;
}

QList<FoundWindow> Desktop::trayIcons()
{
    QList<FoundWindow> result;
    // An embedded icon is no longer a top-level window. The lower width limit leaves out tiny
    // helper windows: one 24 by 24 passes, one 1 by 1 does not.
    for (const FoundWindow& w : ours())
        if (!w.topLevel && w.frame.width() > 4 && w.frame.width() <= 64 && w.frame.height() <= 64)
            result.append(w);
    return result;
}

std::optional<FoundWindow> Desktop::waitForTray(int timeoutMs)
{
    return waitFor(timeoutMs, [&]() -> std::optional<FoundWindow> {
        const QList<FoundWindow> icons = trayIcons();
        return icons.isEmpty() ? std::nullopt : std::optional(icons.first());
    });
}

bool Desktop::trayHasSettled(qsizetype count, int timeoutMs)
{
    // Both live outside the probe, so that each probe can compare with the one before it.
    QList<QRect> last;
    QElapsedTimer unchanged;
    return TestEnvironment::waitUntil([&] {
        QList<QRect> frames;
        for (const FoundWindow& w : trayIcons())
            frames.append(w.frame);
        // Sorted by x, a mere change in the window list's order does not look like a move, and
        // checking neighbours is enough to find icons laid over each other.
        std::sort(frames.begin(), frames.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        bool apart = frames.size() == count;
        for (qsizetype i = 1; apart && i < frames.size(); ++i)
            apart = !frames[i - 1].intersects(frames[i]);
        // Any move, overlap or wrong count starts the 300 ms over. The first full set differs from
        // the empty `last`, so the clock is running before it is read.
        if (!apart || frames != last) {
            last = frames;
            unchanged.start();
            return false;
        }
        return unchanged.elapsed() >= 300;
    }, timeoutMs);
}

bool Desktop::waitForArmedOverlay(int timeoutMs)
{
    const xcb_screen_t* screen = c.screen();
    const QSize screenSize(screen->width_in_pixels, screen->height_in_pixels);
    // Two waits in a row, each with the full `timeoutMs`, so the call can take twice that long. If
    // the first fails, the keyboard is not probed at all.
    return TestEnvironment::waitUntil([&] {
        const xcb_window_t focused = focus();
        for (const FoundWindow& w : popups(screenSize.width()))
            if (w.frame.height() >= screenSize.height() && w.id == focused)
                return true;
        return false;
    }, timeoutMs)
        // Seldom: each probe grabs the keyboard for a moment, and one that meets the overlay's own grab makes the
        // overlay try again.
        && waitFor(timeoutMs, [&] { return keyboardIsGrabbed(); });
}

TrayMenu::TrayMenu(Desktop& display, Input::KeySynthesizer& keys)
    : m_display(display)
    , m_keys(keys)
{
}

std::optional<QRect> TrayMenu::iconFrame(xcb_window_t icon)
{
    // Where the icon stands now: the tray moves its icons as others come and go.
    const auto found = waitFor(120000, [&]() -> std::optional<FoundWindow> {
        // Without an id the first icon in the list is taken. `first()` is read only inside the
        // loop, where the list cannot be empty.
        const QList<FoundWindow> icons = m_display.trayIcons();
        for (const FoundWindow& w : icons)
            if (w.id == icon || (icon == XCB_NONE && w.id == icons.first().id))
                return w;
        return std::nullopt;
    });
    // The number of icons is read once, here; should another join during the wait, the count no
    // longer matches and the wait runs out.
    if (!found || !m_display.trayHasSettled(m_display.trayIcons().size()))
        return std::nullopt;
    // Read again by id, as settling may have moved the icon since it was found, or it may be gone.
    for (const FoundWindow& w : m_display.trayIcons())
        if (w.id == found->id)
            return w.frame;
    return std::nullopt;
}

std::optional<FoundWindow> TrayMenu::open(xcb_window_t icon, uint8_t button, int minimumWidth)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // A menu left open would keep its grab, and the wait below could not tell it from the grab
        // of the new one. A failed close uses up one attempt.
        if (!closeAll())
            continue;
        const auto frame = iconFrame(icon);
        // No further attempt here: iconFrame has already waited up to two minutes for the icon.
        if (!frame)
            return std::nullopt;
        // Popups already up before the click, such as cards, must not pass for the menu.
        QSet<xcb_window_t> before;
        for (const FoundWindow& w : m_display.popups())
            before.insert(w.id);
        m_display.click(frame->center(), button);
        const auto menu = waitFor(15000, [&]() -> std::optional<FoundWindow> {
            // Until the menu holds the keyboard, keys typed by the caller would go to another
            // window.
            if (!m_display.keyboardIsGrabbed())
                return std::nullopt;
            // Taller than a tooltip, which the pointer resting on the icon may bring.
            for (const FoundWindow& w : m_display.popups(minimumWidth))
                if (!before.contains(w.id) && w.frame.height() >= 50)
                    return w;
            return std::nullopt;
        });
        if (menu)
            return menu;
    }
    return std::nullopt;
}

std::optional<FoundWindow> TrayMenu::openSubmenu(const QList<quint32>& path, xcb_window_t icon, uint8_t button)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto menu = open(icon, button);
        // open has made its own attempts by now, so its failure is final.
        if (!menu)
            return std::nullopt;
        // A menu filled again as the app's state settles starts its highlight from the top once more: the keys may
        // then land elsewhere, and the whole way is taken again.
        for (const quint32 key : path)
            m_keys.tapKeysym(key);
        const auto submenu = waitFor(15000, [&]() -> std::optional<FoundWindow> {
            // Any other popup at least 100 wide counts as the submenu, unlike in open, where
            // popups seen before the click are left out.
            for (const FoundWindow& w : m_display.popups(100))
                if (w.id != menu->id)
                    return w;
            return std::nullopt;
        });
        if (submenu)
            return submenu;
    }
    return std::nullopt;
}

bool TrayMenu::choose(
    const QList<quint32>& path, const std::function<bool()>& done, xcb_window_t icon, uint8_t button, int timeoutMs)
{
    // The path may be typed up to three times, so the choice must bear repeating; chooseOnce is
    // for those that do not. Each new round starts from a closed menu, as open closes what is
    // left.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!open(icon, button))
            return false;
        for (const quint32 key : path)
            m_keys.tapKeysym(key);
        if (TestEnvironment::waitUntil(done, timeoutMs))
            return true;
    }
    closeAll();
    return false;
}

// True means only that the menu opened and the keys were sent. The click may be repeated inside
// open, the path is not.
bool TrayMenu::chooseOnce(const QList<quint32>& path, xcb_window_t icon, uint8_t button)
{
    if (!open(icon, button))
        return false;
    for (const quint32 key : path)
        m_keys.tapKeysym(key);
    return true;
}

bool TrayMenu::closeAll()
{
    // Escape is sent only while something holds the keyboard, and each one is given up to 3 s to
    // work; a surplus Escape would reach the window underneath.
    for (int i = 0; i < 3 && m_display.keyboardIsGrabbed(); ++i) {
        m_keys.tapKeysym(Key::escape);
        TestEnvironment::waitUntil([&] { return !m_display.keyboardIsGrabbed(); }, 3000);
    }
    return !m_display.keyboardIsGrabbed();
}

// fromTop(3) is Down, Down, Down, Enter. The parentheses matter: braces would make a list of the
// two values instead of `n` copies.
QList<quint32> TrayMenu::fromTop(int n) { return QList<quint32>(n, Key::down) << Key::enter; }

// With nothing selected, the first Up wraps round to the last item, so fromBottom(1) is Up, Enter.
QList<quint32> TrayMenu::fromBottom(int n) { return QList<quint32>(n, Key::up) << Key::enter; }

void acceptTerms(Desktop& display, Input::KeySynthesizer& keys)
{
    const auto terms = waitFor(20000, [&]() { return display.titled("Terms of Use"); });
    // A failed ASSERT leaves only this function; a caller that must not go on has to check for the
    // failure itself.
    ASSERT_TRUE(terms) << "no terms window";
    display.click(terms->frame.center());
    // Synthesized keys go to whichever window has the focus, so typing has to wait for it.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == terms->id; }))
        << "the terms window has no focus";
    // Focus goes from the link to the two boxes; Return accepts once both are on.
    for (const quint32 key : { Key::tab, Key::space, Key::tab, Key::space, Key::enter })
        keys.tapKeysym(key);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !display.titled("Terms of Use"); }))
        << "the terms window is still open";
}

void quitFromTrayTheFirstTime(Desktop& display, Input::KeySynthesizer& keys, QProcess& app)
{
    TrayMenu menu(display, keys);
    ASSERT_TRUE(menu.chooseOnce(TrayMenu::fromBottom(1))) << "no menu opened";
    const auto tip = waitFor(20000, [&] { return display.titled("Thank you for using Vantorelle"); });
    ASSERT_TRUE(tip) << "no tip prompt at the first quit";
    // Clicks near the corner, away from the middle of the prompt, so that Escape then reaches this
    // window.
    display.click(tip->frame.topLeft() + QPoint(10, 10));
    keys.tapKeysym(Key::escape);
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app did not quit";
}

User::User(const QString& name)
    : home(TestEnvironment::root() + "/" + name)
{
    // `home` is initialised before this body runs, and settingsFolder builds on it. Users of the
    // same name share one folder under the test root, so the second finds the first one's
    // settings.
    QDir().mkpath(settingsFolder());
    QDir().mkpath(home + "/runtime");
    // The XDG rules want the runtime folder open to its owner alone, while mkpath follows the
    // umask.
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Defaults::UserDefaults User::defaults() const
{
    return Defaults::UserDefaults(settingsFolder(), QStringLiteral("com.zelvix.vantorelle"));
}

void User::seedAccepted(const QString& captures) const
{
    Defaults::UserDefaults stored = defaults();
    // The versions come from the app's own code, so the seeded state keeps matching the build
    // under test.
    stored.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
    stored.set(TermsAcceptance::dateKey, QDateTime::currentDateTimeUtc());
    stored.set("onboardingCompleted", true);
    stored.set("tipPageOpenedVersion", AppInfo::versionText());
    if (!captures.isEmpty()) {
        QDir().mkpath(captures);
        // Changes the save folder alone and leaves the other preferences as the store has them.
        CapturePreferencesStore(stored).modify(
            [&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
    }
}

QStringList User::logLines() const
{
    QFile file(dataFolder() + "/Diagnostics/diagnostics.log");
    // A log not yet written gives an empty list, so `logged` can be polled from the start.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
}

QProcessEnvironment User::environment(const QProcessEnvironment& extra) const
{
    // Starts from the test's own environment, so that the display and the session bus carry over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
    // The test process may run on another Qt platform than the app should, so its choice is not
    // passed on. `extra` comes last and can set this or any value above again.
    environment.remove("QT_QPA_PLATFORM");
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    return environment;
}

void User::start(QProcess& app, const QString& outputFile, const QStringList& files) const
{
    startProgram(app, "bash", QStringList { runScript() } + files, outputFile);
}

void User::startProgram(QProcess& app, const QString& program, const QStringList& arguments,
    const QString& outputFile, const QProcessEnvironment& extra) const
{
    // QProcess takes the environment and the channels when it starts, so both are set before that.
    app.setProcessEnvironment(environment(extra));
    if (outputFile.isEmpty()) {
        app.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        app.setProcessChannelMode(QProcess::MergedChannels);
        // The file is emptied at each start, so a second run into the same one drops the first
        // run's output.
        app.setStandardOutputFile(outputFile);
    }
    app.start(program, arguments);
}

QString runScript() { return QStringLiteral(VANTORELLE_RUN_SCRIPT); }

QString builtApp() { return QStringLiteral(VANTORELLE_BUILD_DIR "/bin/vantorelle"); }

void kill(QProcess& app)
{
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        // Waits for the end, as a QProcess must not be destroyed while its process still runs.
        app.waitForFinished();
    }
}

} // namespace AppSession
