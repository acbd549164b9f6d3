// The clipboard history end to end: a new user turns it on from the tray, copies three texts in this test program,
// opens the panel with the shortcut over this program's window, finds the oldest text, pastes it back here, closes
// the panel again with Escape, and copies an entry back from the tray's submenu.
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Input/KeyTable.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Atoms.h"
#include "support/AppSession.h"
#include "support/ScreenText.h"
#include "support/SmallDisk.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace {

using namespace AppSession;

/// The history panel: the app's managed window at least as large as the panel's minimum size.
std::optional<FoundWindow> historyPanel(Desktop& display)
{
    return display.find([](const FoundWindow& w) {
        return w.ours() && !w.overrideRedirect && w.frame.width() >= 320 && w.frame.height() >= 260;
    });
}

/// The X server's time now, read from the notice of a property change on a window of our own.
xcb_timestamp_t serverTime(const X11::Connection& c)
{
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, c.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME) {
        X11::Event event { xcb_wait_for_event(c) };
        if (!event)
            break;
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return time;
}

/// The times of the activation requests for `window` that reached the root window since the last call (the
/// connection watches the root's substructure).
QList<xcb_timestamp_t> activationRequests(const X11::Connection& c, xcb_window_t window)
{
    const xcb_atom_t activeWindow = X11Atoms::intern(c, "_NET_ACTIVE_WINDOW");
    QList<xcb_timestamp_t> out;
    while (X11::Event event { xcb_poll_for_event(c) }) {
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->type == activeWindow && message->window == window)
            out.append(message->data.data32[1]);
    }
    return out;
}

} // namespace

TEST(ClipboardSession, TurnOnCopyFindPasteAndCopyBackFromTheMenu)
{
    const User user("clipboard-user");
    user.seedAccepted();
    const Input::Shortcut shortcut { 0x09 /* V */, Input::ModifierMask::control | Input::ModifierMask::option };
    user.defaults().set("hotkey_clipboardHistory", shortcut.storedValue());
    auto isEnabled = [&]() {
        Defaults::UserDefaults defaults = user.defaults();
        return ClipboardSettingsStore(defaults).settings().isEnabled;
    };
    // Each kept copy is saved and logged (the store's files also grow as it opens).
    auto keptCopies = [&]() { return user.logLines().filter("Clipboard: kept text").size(); };

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    const auto stop = qScopeGuard([&]() { AppSession::kill(app); });

    Desktop display;
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(display.waitForTray()) << "no tray icon";
    // The tray menu's "Clipboard History" submenu (the ninth item).
    TrayMenu trayMenu(display, keys);
    auto openSubmenu = [&]() { return trayMenu.openSubmenu(QList<quint32>(9, Key::down) << Key::right); };

    // Turn the history on: the submenu's only item, then the alert's default button "Turn On".
    ASSERT_TRUE(openSubmenu()) << "no clipboard submenu";
    keys.tapKeysym(Key::down);
    keys.tapKeysym(Key::enter);
    // The alert may take a moment to come up and take the keyboard: Return until the setting is stored.
    TestEnvironment::waitUntil([&]() {
        if (isEnabled())
            return true;
        keys.tapKeysym(Key::enter);
        return TestEnvironment::waitUntil(isEnabled, 500);
    }, 30000);
    ASSERT_TRUE(isEnabled());
    // What is on the clipboard when the history opens counts as seen: copies start after the opening.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Clipboard: opened"); }, 60000));

    // This program copies three texts; the history keeps each one.
    const QStringList texts { "alpha bravo one", "charlie delta two", "echo foxtrot three" };
    for (const QString& text : texts) {
        const qsizetype before = keptCopies();
        // Copied again while not kept: the history takes what is on the clipboard when it opens as already seen.
        bool kept = false;
        for (int attempt = 0; attempt < 6 && !kept; ++attempt) {
            QGuiApplication::clipboard()->setText(text);
            kept = TestEnvironment::waitUntil([&]() { return keptCopies() > before; }, 5000);
        }
        ASSERT_TRUE(kept) << text.toStdString();
    }

    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste target"));
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return field.isActiveWindow(); }));

    // The shortcut opens the panel over this window, mapped and focused, asking for the focus as of the key press
    // (a window manager that prevents focus stealing refuses a request dated before the user's last action).
    const uint32_t watchRoot = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.c, display.root, XCB_CW_EVENT_MASK, &watchRoot);
    const xcb_timestamp_t beforeShortcut = serverTime(display.c);
    ASSERT_NE(beforeShortcut, xcb_timestamp_t(XCB_CURRENT_TIME));
    ASSERT_TRUE(keys.tap(shortcut));
    const auto panel = waitFor(20000, [&]() -> std::optional<FoundWindow> {
        const auto found = historyPanel(display);
        if (!found || display.activeWindow() != found->id || QApplication::activeWindow() != nullptr)
            return std::nullopt;
        return found;
    });
    ASSERT_TRUE(panel) << "the history panel did not open with the keyboard";
    const QList<xcb_timestamp_t> requests = activationRequests(display.c, panel->id);
    EXPECT_FALSE(requests.isEmpty());
    for (const xcb_timestamp_t time : requests)
        EXPECT_GE(qint32(time - beforeShortcut), 0) << time << " is before " << beforeShortcut;
    const uint32_t watchNothing = 0;
    xcb_change_window_attributes(display.c, display.root, XCB_CW_EVENT_MASK, &watchNothing);
    // Return follows the word at once, as a fast typist's would: it must paste the word's entry all the same.
    for (const QChar c : QStringLiteral("alpha"))
        keys.tapKeysym(Input::keysymForCharacter(c.unicode()));
    keys.tapKeysym(Key::enter);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return field.text() == texts.first(); }, 30000))
        << field.text().toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return !historyPanel(display).has_value(); }));

    // Shortcut, Down, Escape: the panel goes and this window is active again. The keys wait for the panel to have
    // the focus: typed before, they go to this window.
    ASSERT_TRUE(keys.tap(shortcut));
    ASSERT_TRUE(waitFor(20000, [&]() {
        const auto found = historyPanel(display);
        return found && display.activeWindow() == found->id;
    }));
    keys.tapKeysym(Key::down);
    keys.tapKeysym(Key::escape);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return !historyPanel(display).has_value(); }));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return field.isActiveWindow(); }));

    // The submenu lists the three titles, newest first (the pasted one moved to the top); choosing the second
    // puts its text back.
    const auto submenu = openSubmenu();
    ASSERT_TRUE(submenu) << "no clipboard submenu";
    QStringList lines;
    TestEnvironment::waitUntil([&]() {
        lines = ScreenText::readScreen(submenu->frame);
        return lines.join(u' ').contains(QStringLiteral("charlie"));
    }, 20000);
    const QString read = lines.join(u'|');
    const qsizetype alpha = read.indexOf(QStringLiteral("alpha")), echo = read.indexOf(QStringLiteral("echo")),
                    charlie = read.indexOf(QStringLiteral("charlie"));
    EXPECT_TRUE(alpha >= 0 && echo > alpha && charlie > echo) << read.toStdString();
    // Counted from the end, which Up reaches the same way whether or not the first item came up selected.
    keys.tapKeysym(Key::up); // Clear History…
    keys.tapKeysym(Key::up); // Pause
    keys.tapKeysym(Key::up); // charlie
    keys.tapKeysym(Key::up); // echo
    keys.tapKeysym(Key::enter);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() {
        return TestEnvironment::runClipboardProbe({ "text" }) == texts.at(2).toUtf8();
    }, 20000));
}

TEST(ClipboardSession, CopiesMadeWhileTheDiskIsFullAreCountedWhenASignalEndsTheAppAndTheRestComesBack)
{
    const User user("clipboard-full-disk");
    user.seedAccepted();
    {
        Defaults::UserDefaults defaults = user.defaults();
        ClipboardSettingsStore store(defaults);
        ClipboardSettings settings = store.settings();
        settings.isEnabled = true;
        store.storeSettings(settings);
    }
    // The app's data folder on a small disk of its own, the diagnostics log beside it on the ordinary one so that
    // it can still say what happened.
    SmallDisk disk(user.dataFolder(), 768);
    if (!disk.isReal())
        GTEST_SKIP() << "no tmpfs may be mounted here (the history's own tests inject the full disk instead)";
    const QString diagnostics = user.dataFolder() + "/Diagnostics";
    const QString realDiagnostics = user.home + "/diagnostics-on-the-ordinary-disk";
    ASSERT_TRUE(QDir().mkpath(diagnostics) && QDir().mkpath(realDiagnostics));
    ASSERT_EQ(::mount(realDiagnostics.toLocal8Bit().constData(), diagnostics.toLocal8Bit().constData(), nullptr,
                  MS_BIND, nullptr),
        0);
    const auto unbind = qScopeGuard([&] { ::umount2(diagnostics.toLocal8Bit().constData(), MNT_DETACH); });

    auto keptCopies = [&]() { return user.logLines().filter("Clipboard: kept text").size(); };
    QRandomGenerator random(80);
    // Nearly the inline limit of random letters: each record of the history needs blocks of its own on the disk.
    auto copyLetters = [&]() {
        QString text(8000, Qt::Uninitialized);
        for (QChar& c : text)
            c = QChar(u'a' + random.bounded(26));
        const qsizetype before = keptCopies();
        // Copied again while not kept: a copy made as the history opens counts as already seen.
        for (int attempt = 0; attempt < 6; ++attempt) {
            QGuiApplication::clipboard()->setText(text);
            if (TestEnvironment::waitUntil([&]() { return keptCopies() > before; }, 5000))
                return true;
        }
        return false;
    };

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() { AppSession::kill(app); });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Clipboard: opened"); }, 120000));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(copyLetters()) << "copy " << i;
    disk.fill();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(copyLetters()) << "copy " << i << " on the full disk";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Clipboard: couldn't write the history: "); }));

    // A logout on the full disk: the quit tries once more and says what it could not keep.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_TRUE(user.logged("Clipboard: quitting with 4 entries not stored, the history couldn't be written: "))
        << user.logLines().filter("Clipboard:").join('\n').toStdString();

    // The next start, the disk still full: everything that was written is there.
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Clipboard: opened, 3 entries"); }, 120000))
        << user.logLines().filter("Clipboard:").join('\n').toStdString();
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}
