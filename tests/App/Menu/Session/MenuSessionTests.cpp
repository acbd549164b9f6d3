// The tray menu as a user meets it: a click on the icon in fluxbox's tray, the popup read back with the app's own
// text recognition, items picked by keyboard, the Audio submenu over the session's sound server.
#include "support/AppSession.h"
#include "support/ScreenText.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Input/Shortcut.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace AppSession;
using namespace ScreenText;

namespace {

/// The last third of a menu (Open… to Quit) with its key hints moved next to the titles: the recognizer takes a
/// lone column of short hints for noise.
QStringList readWithHints(const QRect& rect)
{
    const QImage menu = grab(rect);
    const int left = menu.width() / 2, right = menu.width() * 3 / 10;
    const int top = menu.height() * 2 / 3, height = menu.height() - top;
    QImage joined(left + right, height, QImage::Format_RGB32);
    QPainter painter(&joined);
    painter.drawImage(0, 0, menu.copy(0, top, left, height));
    painter.drawImage(left, 0, menu.copy(menu.width() - right, top, right, height));
    painter.end();
    return readImage(joined);
}

/// The menu's lines once every one of `titles` is read (or what was read last).
QStringList readMenu(const FoundWindow& menu, const QStringList& titles)
{
    QStringList lines;
    TestEnvironment::waitUntil([&] {
        lines = readScreen(menu.frame);
        return !positions(lines, titles).contains(-1);
    }, 30000);
    return lines;
}

/// The tray menu proper is wider than the Stop item's and the submenus.
constexpr int trayMenuWidth = 280;

} // namespace

TEST(MenuSession, TheTrayMenuReadsInOrderAndItsItemsWork)
{
    const User user("menu-user");
    const QString captures = user.home + "/Captures";
    user.seedAccepted(captures);
    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });

    Desktop display;
    const auto tray = display.waitForTray();
    ASSERT_TRUE(tray) << "no tray icon";

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    TrayMenu trayMenu(display, keys);
    auto openMenu = [&]() { return trayMenu.open(tray->id, 1, trayMenuWidth); };
    auto closeMenus = [&]() { EXPECT_TRUE(trayMenu.closeAll()); };
    // The overlay takes the keyboard focus rather than a grab.
    auto overlayShown = [&]() {
        return !display.popups(QGuiApplication::primaryScreen()->geometry().width()).isEmpty();
    };
    auto closeOverlay = [&]() {
        return TestEnvironment::waitUntil([&] {
            if (!overlayShown())
                return true;
            keys.tapKeysym(Key::escape);
            return TestEnvironment::waitUntil([&] { return !overlayShown(); }, 3000);
        });
    };
    auto pickByKeyboard = [&](int downs) {
        ASSERT_TRUE(trayMenu.chooseOnce(TrayMenu::fromTop(downs), tray->id)) << "no menu opened";
    };

    // The titles in order, with the three key hints.
    const auto menu = openMenu();
    ASSERT_TRUE(menu) << "no menu opened";
    QStringList lines;
    const QStringList titles = {"Capture Area", "Capture Window", "Capture Full Screen", "Scrolling Capture",
        "Record Screen", "Audio", "Capture Text", "Capture and Pin", "Clipboard History", "Open", "Settings", "Help",
        "Quit Vantorelle"};
    // The first frames may still be drawing: read until every title is there.
    TestEnvironment::waitUntil([&] {
        lines = readScreen(menu->frame);
        return !positions(lines, titles).contains(-1);
    }, 30000);
    EXPECT_FALSE(positions(lines, titles).contains(-1)) << lines.join(" | ").toStdString();
    // The three key hints, each beside its title ("l" and "i" look alike at this size).
    QStringList hinted;
    const QList<QRegularExpression> hints = {QRegularExpression("Open.*Ctr[il1I]\\+O"),
        QRegularExpression("Settings.*Ctr[il1I]\\+,"), QRegularExpression("Quit.*Ctr[il1I]\\+Q")};
    auto hintsFound = [&]() {
        int found = 0;
        for (const QRegularExpression& hint : hints)
            found += hinted.filter(hint).size() == 1 ? 1 : 0;
        return found;
    };
    TestEnvironment::waitUntil([&] {
        hinted = readWithHints(menu->frame);
        return hintsFound() == 3;
    }, 20000);
    EXPECT_EQ(hintsFound(), 3) << hinted.join(" | ").toStdString();
    closeMenus();

    // Each overlay item maps the selection overlay over the whole screen; Escape takes it down.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const auto& [title, downs] : {std::pair{"Capture Area", 1}, {"Capture Window", 2}, {"Capture Text (OCR)", 7},
             {"Capture and Pin", 8}}) {
        SCOPED_TRACE(title);
        pickByKeyboard(downs);
        const bool mapped = bool(waitFor(20000, [&]() -> std::optional<bool> {
            for (const FoundWindow& w : display.popups(screen.width()))
                if (w.frame.height() >= screen.height())
                    return true;
            return std::nullopt;
        }));
        EXPECT_TRUE(mapped) << "no overlay";
        EXPECT_TRUE(closeOverlay()) << "the overlay stays";
    }

    // Capture Full Screen writes a dated PNG.
    pickByKeyboard(3);
    const auto file = waitFor(30000, [&]() -> std::optional<QString> {
        const QStringList files = QDir(captures).entryList({"Vantorelle *.png"});
        return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    });
    ASSERT_TRUE(file) << "no capture file";
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.png$").match(*file).hasMatch());

    // Audio: its submenu lists the system sound, None and the session's virtual microphone.
    auto openAudio = [&]() { return trayMenu.openSubmenu(QList<quint32>(6, Key::down) << Key::right, tray->id); };
    auto readAudio = [&](const FoundWindow& submenu) {
        QStringList read;
        TestEnvironment::waitUntil([&] {
            read = readScreen(submenu.frame);
            return read.join(' ').contains("None");
        }, 20000);
        return read;
    };
    auto audioShown = [&]() {
        const auto submenu = openAudio();
        return submenu ? readAudio(*submenu) : QStringList();
    };
    QStringList audio = audioShown();
    EXPECT_FALSE(positions(audio, {"System Sound", "Microphone", "None", "Microphone"}).contains(-1))
        << audio.join(" | ").toStdString();
    closeMenus();

    // A source added to the sound server shows at the next opening.
    // (a remapped monitor, as the session's own microphone is made).
    auto load = [](const QStringList& arguments) {
        QProcess pactl;
        pactl.start("pactl", QStringList{"load-module"} + arguments);
        pactl.waitForFinished(10000);
        return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    };
    const QString sink = load({"module-null-sink", "sink_name=menu_podcast_sink", "rate=48000"});
    const QString source = load({"module-remap-source", "source_name=menu_podcast", "master=menu_podcast_sink.monitor",
        "source_properties=device.description=Podcast"});
    ASSERT_FALSE(sink.isEmpty() || source.isEmpty()) << "pactl could not add a source";
    auto unload = qScopeGuard([&] {
        QProcess::execute("pactl", {"unload-module", source});
        QProcess::execute("pactl", {"unload-module", sink});
    });
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        audio = audioShown();
        closeMenus();
        return audio.join(' ').contains("Podcast");
    }, 30000)) << audio.join(" | ").toStdString();

    // Clicked on its row (found on screen: the rows above it come from the sound server), it is the one stored.
    auto storedMicrophone = [&]() {
        Defaults::UserDefaults defaults = user.defaults();
        const auto microphone = RecordingPreferencesStore(defaults).preferences().microphone;
        return microphone ? microphone->id : QString();
    };
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        if (const auto submenu = openAudio()) {
            readAudio(*submenu);
            if (const std::optional<QRect> row = findLine(submenu->frame, "Podcast"))
                display.click(row->center());
        }
        const bool stored = TestEnvironment::waitUntil([&] { return storedMicrophone() == "menu_podcast"; }, 3000);
        closeMenus();
        return stored;
    }, 60000)) << storedMicrophone().toStdString();

    // Quit by the key the menu shows beside it: no key of the desktop while the menu is closed (the app would be
    // gone before the click that opens the menu), acting while it is open.
    const std::optional<int> q = keys.keycodeInCurrentGroup(0x71);
    ASSERT_TRUE(q);
    ASSERT_TRUE(keys.tapWithControlOnly(*q));
    ASSERT_TRUE(trayMenu.open(tray->id)) << "no menu opened after Ctrl+Q with the menu closed";
    EXPECT_EQ(app.state(), QProcess::Running);
    ASSERT_TRUE(keys.tapWithControlOnly(*q));
    ASSERT_TRUE(app.waitForFinished(20000)) << "Ctrl+Q in the open menu did not quit";
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(MenuSession, WhileRecordingTheControlsStandWhereAudioWas)
{
    const User user("menu-recording-user");
    user.seedAccepted(user.home + "/Captures");
    const Input::Shortcut record { 0x0F /* R */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    user.defaults().set("hotkey_recordScreen", record.storedValue());
    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });

    Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.trayIcons().size() == 1; }, 120000)) << "no tray icon";
    const FoundWindow icon = display.trayIcons().first();
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    TrayMenu trayMenu(display, keys);

    // The record shortcut arms the live overlay (waited for by its line: a grab tried meanwhile would take its
    // focus away); a drag picks the area and the Stop item joins the tray.
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(record); },
        [&] { return user.logged("Hotkey recordScreen"); },
        [&] { return user.logged("Recording: live selection on"); }))
        << "the record shortcut showed no overlay";
    EXPECT_TRUE(display.waitForArmedOverlay());
    display.drag(QPoint(400, 300), QPoint(801, 561));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.trayIcons().size() == 2; }, 30000)) << "no Stop item";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Recording: started"); }));
    ASSERT_TRUE(display.trayHasSettled(2)) << "the tray kept moving its icons";

    // The app's own icon: Stop, Pause, Restart and Discard between the captures and Capture Text, no Audio. (The
    // scrolling item between them is dimmed now, too faint for the recognizer.)
    const QStringList controls = {"Capture Full Screen", "Stop Recording", "Pause Recording", "Restart Recording",
        "Discard Recording", "Capture Text"};
    QStringList lines;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto menu = trayMenu.open(icon.id, 1, trayMenuWidth);
        if (menu)
            lines = readMenu(*menu, controls);
        trayMenu.closeAll();
        return !positions(lines, controls).contains(-1);
    }, 60000)) << lines.join(" | ").toStdString() << " icon " << icon.id << " tray " << [&] {
        QStringList out;
        for (const FoundWindow& w : display.trayIcons())
            out << QStringLiteral("%1 at %2,%3").arg(w.id).arg(w.frame.x()).arg(w.frame.y());
        return out.join(", ").toStdString();
    }();
    EXPECT_TRUE(lines.filter("Audio").isEmpty()) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.filter("Record Screen").isEmpty()) << lines.join(" | ").toStdString();

    // The user works in another program meanwhile: its window has the keyboard focus when a menu opens.
    QWidget other;
    other.setWindowTitle("Another program");
    other.setGeometry(1200, 200, 300, 200);
    other.show();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.isSettledWhereQtPlacesIt(other); }));
    display.click(other.mapToGlobal(QPoint(150, 100)));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == display.topLevel(other.winId())
        || display.focus() == other.winId(); }, 10000)) << "the other program has no focus";

    // Escape closes either menu, the app's and the Stop item's (its right button): the window goes, not only the
    // keyboard grab.
    xcb_window_t stopItem = XCB_NONE;
    for (const FoundWindow& w : display.trayIcons())
        if (w.id != icon.id)
            stopItem = w.id;
    ASSERT_NE(stopItem, XCB_NONE);
    for (const auto& [which, button] : { std::pair { icon.id, uint8_t(1) }, { stopItem, uint8_t(3) } }) {
        const auto menu = trayMenu.open(which, button);
        ASSERT_TRUE(menu) << "no menu of icon " << which;
        keys.tapKeysym(Key::escape);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !display.isViewable(menu->id); }, 5000))
            << "the menu of icon " << which << " is still open after Escape";
        EXPECT_FALSE(display.keyboardIsGrabbed());
    }
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_FALSE(user.logged("Recording: stopped"));

    // Then one click on the Stop item stops.
    const std::optional<QRect> stopFrame = [&]() -> std::optional<QRect> {
        for (const FoundWindow& w : display.trayIcons())
            if (w.id == stopItem)
                return w.frame;
        return std::nullopt;
    }();
    ASSERT_TRUE(stopFrame);
    display.click(stopFrame->center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Recording: stopped by the Stop item"); }, 30000))
        << "one click on Stop did not stop";

    // Stopped: Record Screen and Audio are back in their place.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.trayIcons().size() == 1; }, 30000));
    const QStringList idle = {"Scrolling Capture", "Record Screen", "Audio", "Capture Text"};
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto menu = trayMenu.open(icon.id, 1, trayMenuWidth);
        if (menu)
            lines = readMenu(*menu, idle);
        trayMenu.closeAll();
        return !positions(lines, idle).contains(-1);
    }, 60000)) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.filter("Pause Recording").isEmpty()) << lines.join(" | ").toStdString();
}

TEST(MenuSession, TextsCopiedByAnotherProgramShowInTheClipboardSubmenuAndOneIsPutBack)
{
    const User user("menu-clipboard-user");
    user.seedAccepted(user.home + "/Captures");
    {
        Defaults::UserDefaults defaults = user.defaults();
        ClipboardSettingsStore(defaults).modify([](ClipboardSettings& s) { s.isEnabled = true; });
    }
    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });

    Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.trayIcons().size() == 1; }, 120000)) << "no tray icon";
    const FoundWindow icon = display.trayIcons().first();
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    TrayMenu trayMenu(display, keys);
    // What is on the clipboard when the history opens counts as seen: copies start after the opening.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return user.logged("Clipboard: opened"); }, 60000))
        << user.logLines().join('\n').toStdString();

    // Two texts copied by another program, each kept in turn.
    const QStringList texts = {"juniper lantern", "marble orchard"};
    std::unique_ptr<QProcess> owner;
    for (int i = 0; i < texts.size(); ++i) {
        owner = TestEnvironment::startClipboardCopy(texts[i]);
        ASSERT_TRUE(owner) << "the probe could not copy";
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] { return user.logLines().filter("Clipboard: kept text").size() == i + 1; }, 30000))
            << user.logLines().join('\n').toStdString();
    }

    // The submenu (the ninth item) lists both, newest first; a click on the older one puts it back.
    auto openSubmenu = [&]() { return trayMenu.openSubmenu(QList<quint32>(9, Key::down) << Key::right, icon.id); };
    QStringList lines;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto submenu = openSubmenu();
        if (submenu)
            lines = readMenu(*submenu, {"marble", "juniper"});
        if (submenu && !positions(lines, {"marble", "juniper"}).contains(-1)) {
            if (const std::optional<QRect> row = findLine(submenu->frame, "juniper"))
                display.click(row->center());
        }
        const bool back = TestEnvironment::waitUntil([&] { return user.logged("Clipboard: copied back"); }, 3000);
        trayMenu.closeAll();
        return back;
    }, 90000)) << lines.join(" | ").toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return TestEnvironment::runClipboardProbe({"text"}) == texts.first().toUtf8(); }, 20000));
}

TEST(MenuSession, WithoutATrayTheAppSaysSoOpensSettingsAndAStartWithoutFilesPopsTheMenuUp)
{
    // An X server of our own, with no window manager and so no tray.
    QProcess xvfb;
    QString display;
    for (int number = 140; number < 200 && display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        xvfb.start("Xvfb", {QStringLiteral(":%1").arg(number), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (xvfb.waitForStarted()
            && TestEnvironment::waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 10000))
            display = QStringLiteral(":%1").arg(number);
        else if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished();
        }
    }
    ASSERT_FALSE(display.isEmpty()) << "no private X server";
    auto stopX = qScopeGuard([&] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) {
            xvfb.kill();
            xvfb.waitForFinished();
        }
    });

    const User user("no-tray-user");
    const QString& home = user.home;
    user.seedAccepted(home + "/Captures");
    QProcessEnvironment onPrivateServer;
    onPrivateServer.insert("DISPLAY", display);
    QProcess app, second;
    user.startProgram(app, "bash", { runScript() }, {}, onPrivateServer);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] {
        AppSession::kill(second);
        AppSession::kill(app);
    });

    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        return user.logLines().join('\n').contains("No system tray");
    }, 120000)) << "no diagnostics line";
    Desktop desktop(display.toLatin1());
    // The settings window: a managed-size window of ours (no window manager here to frame it).
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        for (const FoundWindow& w : desktop.windows())
            if (w.ours() && !w.overrideRedirect && w.frame.width() >= 400 && w.depth == 0)
                return true;
        return false;
    }, 30000)) << "no settings window";
    for (const FoundWindow& w : desktop.windows())
        EXPECT_FALSE(w.ours() && w.frame.width() <= 64 && w.frame.height() <= 64) << "a tray icon";

    // Started again without files: the running app shows its menu at the pointer.
    user.startProgram(second, "bash", { runScript() }, {}, onPrivateServer);
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !desktop.popups(280).isEmpty(); }, 20000)) << "no menu";

    // A tray that starts later takes the icon.
    const QString wmHome = home + "/wm";
    QDir().mkpath(wmHome + "/.fluxbox");
    QFile init(wmHome + "/.fluxbox/init");
    ASSERT_TRUE(init.open(QIODevice::WriteOnly));
    init.write("session.screen0.toolbar.visible: true\n"
               "session.screen0.toolbar.tools: iconbar, systemtray\n"
               "session.screen0.rootCommand: true\n");
    init.close();
    QProcess fluxbox;
    QProcessEnvironment wmEnvironment = QProcessEnvironment::systemEnvironment();
    wmEnvironment.insert("DISPLAY", display);
    wmEnvironment.insert("HOME", wmHome);
    wmEnvironment.insert("wpsetters", "true");
    fluxbox.setProcessEnvironment(wmEnvironment);
    fluxbox.start("fluxbox", {"-rc", wmHome + "/.fluxbox/init"});
    ASSERT_TRUE(fluxbox.waitForStarted());
    auto stopWm = qScopeGuard([&] {
        fluxbox.terminate();
        if (!fluxbox.waitForFinished(5000)) {
            fluxbox.kill();
            fluxbox.waitForFinished();
        }
    });
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        for (const FoundWindow& w : desktop.windows())
            if (w.ours() && w.depth >= 1 && w.frame.width() <= 64 && w.frame.height() <= 64)
                return true;
        return false;
    }, 30000)) << "no icon in the tray that came later";
}
