// The settings window in the real app, driven from another X client: a shortcut recorded through XTest, a refusal
// while a second client holds the combination, the screenshot keys handed over, the login item, and a relaunch
// into Italian.
#include "support/AppSession.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/Input/X11KeyGrabber.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace AppSession;

namespace {

namespace Mask = Input::ModifierMask;

constexpr quint32 tabKey = 0xff09;
constexpr quint32 spaceKey = 0x20;
constexpr quint32 returnKey = 0xff0d;
constexpr quint32 escapeKey = 0xff1b;
constexpr quint32 upKey = 0xff52;
constexpr quint32 downKey = 0xff54;
constexpr quint32 homeKey = 0xff50;

const Input::Shortcut ctrlShift4 { Input::KeyCode::digit4, Mask::control | Mask::shift };
const Input::Shortcut ctrlAltK { 0x28 /* K */, Mask::control | Mask::option };
const Input::Shortcut superShift3 { Input::KeyCode::digit3, Mask::command | Mask::shift };
const Input::Shortcut superShift4 { Input::KeyCode::digit4, Mask::command | Mask::shift };
const Input::Shortcut superShift5 { Input::KeyCode::digit5, Mask::command | Mask::shift };

class SettingsSession : public ::testing::Test {
protected:
    static inline int tests = 0;

    SettingsSession()
        // A home of its own for each test (the first meeting with the terms included), with a short path: the
        // instance socket lives below it.
        : user(QString("settings-%1").arg(++tests))
        , output(user.home + "/app-output.txt")
    {
    }

    /// A stored value of the app's settings, read afresh from its file.
    QVariant stored(const QString& key) const
    {
        return Defaults::UserDefaults(user.settingsFolder(), "com.zelvix.vantorelle").object(key);
    }

    /// Whether the app wrote `line` to its log. Without a syslog socket the app's log goes to its standard error,
    /// which lands in `output`; with one, the lines are not ours to read and only the other checks count.
    bool logged(const QString& line) const
    {
        if (QFileInfo::exists("/dev/log"))
            return true;
        QFile file(output);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(line);
    }

    QString debugOutput() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).right(6000) : QString();
    }

    QString windowNames()
    {
        QStringList names;
        for (const FoundWindow& w : display.windows())
            if (!w.name.isEmpty())
                names.append(w.name + " (" + w.instance + ")");
        return names.join(", ");
    }

    /// The settings window, opened from the tray menu: the item just above Help (and About, while the menu has it)
    /// at the bottom of the menu.
    std::optional<FoundWindow> openSettings(const QString& title)
    {
        TrayMenu menu(display, keys);
        for (int fromBottom : { 3, 4 }) {
            if (menu.choose(TrayMenu::fromBottom(fromBottom), [&] { return findTitled(display, title).has_value(); },
                    XCB_NONE, 1, 5000)) {
                const auto window = findTitled(display, title);
                // Into the window, on its header, where a click changes nothing.
                display.click(window->frame.topLeft() + QPoint(500, 24));
                EXPECT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == window->id; }))
                    << "the settings window has no focus";
                return window;
            }
            // Another item: close whatever it opened (a submenu and the menu, or a dialog).
            for (int i = 0; i < 3; ++i)
                keys.tapKeysym(Key::escape);
            menu.closeAll();
        }
        return std::nullopt;
    }

    void tap(quint32 keysym, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            keys.tapKeysym(keysym);
    }

    /// A page is built when its section is picked, in the step that stores the pick in the window's own state;
    /// its controls join the keyboard's order once shown, which comes before the keys typed after that.
    bool letThePageShow(const QString& section)
    {
        return TestEnvironment::waitUntil([&] {
            return Defaults::UserDefaults(user.settingsFolder(), "com.zelvix.vantorelle.windowstate")
                       .string("settings.selectedSection")
                       .value_or("general")
                == section;
        });
    }

    /// The area overlay mapped over the whole screen by the shortcut, then cancelled once it holds the keyboard.
    /// The app takes its shortcuts back a moment after the settings window closes: the shortcut is pressed again
    /// while the app has taken none of the presses.
    bool shortcutMapsTheOverlay(const Input::Shortcut& shortcut)
    {
        const auto overlay = [&] {
            return display.find([](const FoundWindow& w) {
                return w.instance == "vantorelle" && w.frame == QRect(0, 0, 1920, 1080);
            });
        };
        const qsizetype presses = user.logLines().filter("Hotkey captureArea").size();
        if (!TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
                [&] { return user.logLines().filter("Hotkey captureArea").size() > presses; },
                [&] { return overlay().has_value(); }, 20000)
            || !display.waitForArmedOverlay())
            return false;
        keys.tapKeysym(escapeKey);
        return TestEnvironment::waitUntil([&] { return !overlay(); });
    }

    User user;
    QString output;
    Desktop display;
    Input::KeySynthesizer keys;
    /// The second X client: holds combinations the way another program would.
    Input::X11KeyGrabber other;
};

TEST_F(SettingsSession, ShortcutsScreenshotKeysLoginItemAndRelaunchIntoItalian)
{
    ASSERT_TRUE(keys.isAvailable());
    Defaults::UserDefaults(user.settingsFolder(), "com.zelvix.vantorelle").set("onboardingCompleted", true);
    QProcess app;
    user.start(app, output);
    ASSERT_TRUE(app.waitForStarted());
    const qint64 first = app.processId();
    qint64 relaunched = 0;
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
        if (relaunched > 0)
            ::kill(pid_t(relaunched), SIGKILL);
    });
    ASSERT_TRUE(waitForTray(display)) << "no tray icon";
    acceptTerms(display, keys);
    if (HasFatalFailure())
        return;

    // Settings › Shortcuts (the fifth section), then the Capture Area recorder, after the page itself and the
    // screenshot-keys row's button. A combination the second client holds is refused, and nothing is stored.
    ASSERT_FALSE(other.grab(ctrlAltK).failure);
    auto settings = openSettings("Settings");
    ASSERT_TRUE(settings) << "no settings window";
    tap(downKey, 4);
    ASSERT_TRUE(letThePageShow("shortcuts")) << "the Shortcuts page was not picked";
    tap(tabKey, 3);
    // The recorder holds the keyboard while it records; a press that comes before that is the client's, which
    // takes it without a trace: type once the keyboard is held, again if the refusal does not come.
    const QString refusal = "Shortcut refused for captureArea: Ctrl+Alt+K, macOS";
    EXPECT_TRUE(waitFor(20000, [&] {
        if (!display.keyboardIsGrabbed())
            return false;
        keys.tap(ctrlAltK);
        return TestEnvironment::waitUntil([&] { return logged(refusal); }, 3000);
    })) << debugOutput().toStdString();
    TestEnvironment::processEvents(500);
    EXPECT_FALSE(stored("hotkey_captureArea").isValid());
    other.ungrab(ctrlAltK);
    // The refusal's alert holds the window until it is answered: Escape, then the window closes.
    ASSERT_TRUE(waitFor(20000, [&] {
        tap(escapeKey);
        display.close(settings->id);
        return TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }, 2000);
    })) << "the settings window did not close";

    // Opened again on Shortcuts: Ctrl+Shift+4 for Capture Area.
    settings = openSettings("Settings");
    ASSERT_TRUE(settings) << "the settings window did not open again";
    tap(tabKey, 3);
    keys.tap(ctrlShift4);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return stored("hotkey_captureArea") == ctrlShift4.storedValue(); }))
        << "Ctrl+Shift+4 was not stored for Capture Area";

    // Closed, the window gives the shortcut back to the desktop: it maps the area overlay.
    display.close(settings->id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }));
    EXPECT_TRUE(shortcutMapsTheOverlay(ctrlShift4)) << "Ctrl+Shift+4 did not start an area capture" << debugOutput().toStdString();

    // The screenshot keys, while the second client holds Super+Shift+4: the panel ignores Return.
    ASSERT_FALSE(other.grab(superShift4).failure);
    settings = openSettings("Settings");
    ASSERT_TRUE(settings) << "the settings window did not open again";
    tap(tabKey, 2);
    tap(spaceKey);
    const QString panelTitle = "Use Super+Shift+3, Super+Shift+4 and Super+Shift+5 with Vantorelle";
    const auto panel = waitFor(10000, [&] { return findTitled(display, panelTitle); });
    ASSERT_TRUE(panel) << "no screenshot keys panel";
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return logged("Screenshot keys: panel opened from Settings, macOS uses Super+Shift+4"); }));
    display.click(panel->frame.topLeft() + QPoint(40, 30));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == panel->id; }));
    tap(returnKey);
    TestEnvironment::processEvents(1500);
    EXPECT_TRUE(findTitled(display, panelTitle)) << "Return closed the panel while a key was held";
    EXPECT_FALSE(stored("hotkey_captureFullscreen").isValid());

    // Once the client lets go, the panel's poll enables "Use These Keys" and Return assigns the three keys.
    other.ungrab(superShift4);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Screenshot keys: macOS now uses \n"); }))
        << "the panel did not see the keys free";
    EXPECT_TRUE(waitFor(15000, [&] {
        if (!findTitled(display, panelTitle))
            return true;
        tap(returnKey);
        return TestEnvironment::waitUntil([&] { return !findTitled(display, panelTitle); }, 3000);
    })) << "the panel did not take the keys";
    EXPECT_EQ(stored("hotkey_captureFullscreen"), superShift3.storedValue());
    EXPECT_EQ(stored("hotkey_captureArea"), superShift4.storedValue());
    EXPECT_EQ(stored("hotkey_recordScreen"), superShift5.storedValue());
    // Focus went on to a recorder, which holds the app's shortcuts back while it records: Escape ends that. The
    // row's own snapshots step aside from the app's grabs for a moment only: the keys stay the app's.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return display.keyboardIsGrabbed(); })) << "no recorder records";
    tap(escapeKey);
    // One probe, once the app has long taken its keys back: a probe holds the combination for a moment itself, and
    // one that met the app's own grab would take the keys from it.
    TestEnvironment::processEvents(2500);
    EXPECT_TRUE(other.isHeldByOtherClient(superShift4));
    display.close(settings->id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }));
    EXPECT_TRUE(shortcutMapsTheOverlay(superShift4)) << "Super+Shift+4 did not start an area capture";

    // General › Open at login writes the autostart entry; off removes it.
    const QString entry = user.home + "/config/autostart/com.zelvix.vantorelle.desktop";
    settings = openSettings("Settings");
    ASSERT_TRUE(settings);
    tap(homeKey);
    ASSERT_TRUE(letThePageShow("general")) << "the General page was not picked";
    tap(tabKey, 3);
    tap(spaceKey);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(entry); })) << "no autostart entry";
    tap(spaceKey);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !QFileInfo::exists(entry); })) << "the entry stayed";

    // Back to the language, "Italiano", Relaunch Now: the app ends and starts again in Italian.
    keys.tap({ Input::KeyCode::tab, Mask::shift });
    keys.tapKeysym('i');
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return stored("AppleLanguages").toStringList() == QStringList { "it" }; }));
    tap(tabKey);
    tap(spaceKey);
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app did not quit to relaunch";
    const auto newTray = waitForTray(display);
    ASSERT_TRUE(newTray) << "the app did not come back";
    relaunched = display.pid(newTray->id);
    settings = openSettings("Impostazioni");
    ASSERT_TRUE(settings) << "the relaunched app has no Italian settings window; windows: "
                          << windowNames().toStdString();
    EXPECT_EQ(display.pid(settings->id), relaunched);
    ASSERT_GT(relaunched, 0);
    EXPECT_NE(relaunched, first);
    ::kill(pid_t(relaunched), SIGTERM);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return ::kill(pid_t(relaunched), 0) != 0; }));
    relaunched = 0;
}

} // namespace

namespace {

/// Runs a packaging tool to its end; its output, for the failure message.
std::optional<QString> run(const QString& program, const QStringList& arguments, int timeout = 600000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeout) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAll());
}

} // namespace

TEST_F(SettingsSession, TheDebianPackageHoldsTheAppWhichStartsFromItsDesktopEntryAndNamesItselfInTheLoginItem)
{
    ASSERT_TRUE(keys.isAvailable());
    const QString work = user.home + "/package";
    ASSERT_TRUE(run("cpack", { "-G", "DEB", "--config", VANTORELLE_BUILD_DIR "/CPackConfig.cmake", "-B", work }))
        << "cpack failed";
    const QStringList packages = QDir(work).entryList({ "vantorelle_*.deb" });
    ASSERT_EQ(packages.size(), 1) << packages.join(", ").toStdString();
    const QString package = work + "/" + packages.first();

    const auto contents = run("dpkg-deb", { "--contents", package });
    ASSERT_TRUE(contents);
    for (const char* path : { "./usr/bin/vantorelle", "./usr/share/applications/com.zelvix.vantorelle.desktop",
             "./usr/share/icons/hicolor/scalable/apps/com.zelvix.vantorelle.svg",
             "./usr/share/vantorelle/translations/vantorelle_it.qm", "/vantorelle/libvantorelle-text.so",
             "/vantorelle/libvantorelle-media.so", "/vantorelle/libvantorelle-heif.so",
             "/vantorelle/libvantorelle-codes.so", "/vantorelle/libvantorelle-network.so",
             "/vantorelle/libvantorelle-crypto.so" })
        EXPECT_TRUE(contents->contains(path)) << path << " is not in the package";
    const auto depends = run("dpkg-deb", { "--field", package, "Depends" });
    ASSERT_TRUE(depends);
    // The libraries it and its components link (found by dpkg-shlibdeps) and the parts it loads by name.
    for (const char* dependency : { "libqt6widgets6", "libavcodec", "libtesseract", "libheif1", "libzxing2",
             "libssl3", "libqt6network6", "libsecret-1-0",
             "qt6-qpa-plugins", "qt6-translations-l10n", "tesseract-ocr-eng" })
        EXPECT_TRUE(depends->contains(dependency)) << dependency << " is not among: " << depends->toStdString();

    // Unpacked, the app starts from its desktop entry's Exec line, its program found in the package's bin folder.
    const QString root = work + "/root";
    ASSERT_TRUE(run("dpkg", { "-x", package, root }));
    QFile desktopEntry(root + "/usr/share/applications/com.zelvix.vantorelle.desktop");
    ASSERT_TRUE(desktopEntry.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch exec
        = QRegularExpression("^Exec=(\\S+)", QRegularExpression::MultilineOption).match(desktopEntry.readAll());
    ASSERT_TRUE(exec.hasMatch());
    const QString program = QStandardPaths::findExecutable(exec.captured(1), { root + "/usr/bin" });
    ASSERT_EQ(program, root + "/usr/bin/vantorelle");

    Defaults::UserDefaults(user.settingsFolder(), "com.zelvix.vantorelle").set("onboardingCompleted", true);
    QProcess app;
    user.startProgram(app, program, {}, output);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });
    ASSERT_TRUE(waitForTray(display)) << "no tray icon; the app said: " << debugOutput().toStdString();
    acceptTerms(display, keys);
    if (HasFatalFailure())
        return;

    // General › Open at login: the entry it writes starts the installed binary.
    const QString entry = user.home + "/config/autostart/com.zelvix.vantorelle.desktop";
    const auto settings = openSettings("Settings");
    ASSERT_TRUE(settings);
    tap(homeKey);
    ASSERT_TRUE(letThePageShow("general")) << "the General page was not picked";
    tap(tabKey, 3);
    tap(spaceKey);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(entry); })) << "no autostart entry";
    QFile loginItem(entry);
    ASSERT_TRUE(loginItem.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(loginItem.readAll()).contains("\nExec=\"" + program + "\"")) << "the login item names another binary";
}
