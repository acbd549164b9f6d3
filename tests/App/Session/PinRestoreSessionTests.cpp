// Pins through the real app as another X client sees them: pinned over that client's window, clicked through,
// zoomed, made translucent, and reopened by the app at its next start.
#include "support/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "PinKit/PinStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/XTestInput.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PinWindow {
    xcb_window_t id = 0;
    QRect frame; // root coordinates
    std::optional<quint32> opacity;
};

/// The pins' windows among the window manager's clients, in its stacking order.
QList<PinWindow> pinWindows(const X11::Connection& c)
{
    const auto cardinal = [&](xcb_window_t window, const char* name, xcb_atom_t type, quint32 length) {
        return X11::reply(c, xcb_get_property(c, 0, window, X11Atoms::intern(c, name), type, 0, length),
            xcb_get_property_reply);
    };
    QList<PinWindow> found;
    const auto list = cardinal(c.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 4096);
    if (!list)
        return found;
    const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    for (int i = 0; i < count; ++i) {
        const auto name = X11::reply(
            c, xcb_get_property(c, 0, clients[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), xcb_get_property_reply);
        if (!name
            || QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                   xcb_get_property_value_length(name.get()))
                != "Vantorelle Pin")
            continue;
        PinWindow pin;
        pin.id = clients[i];
        const auto geometry = X11::reply(c, xcb_get_geometry(c, pin.id), xcb_get_geometry_reply);
        const auto at
            = X11::reply(c, xcb_translate_coordinates(c, pin.id, c.root(), 0, 0), xcb_translate_coordinates_reply);
        if (geometry && at)
            pin.frame = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        const auto opacity = cardinal(pin.id, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 1);
        if (opacity && xcb_get_property_value_length(opacity.get()) == 4)
            pin.opacity = *static_cast<const quint32*>(xcb_get_property_value(opacity.get()));
        found.append(pin);
    }
    return found;
}

/// The other client's window: one colour, reporting the button presses that reach it.
class TestWindow {
public:
    TestWindow(const QRect& frame, QRgb colour)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        id = xcb_generate_id(c);
        const uint32_t values[] = { colour & 0xFFFFFF, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const QByteArray title = "Pin Test Window";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
            title.constData());
        uint32_t hints[18] = {};
        hints[0] = 1 | 2; // USPosition | USSize: the window manager keeps them
        hints[1] = uint32_t(frame.x());
        hints[2] = uint32_t(frame.y());
        hints[3] = uint32_t(frame.width());
        hints[4] = uint32_t(frame.height());
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c, id);
        xcb_flush(c);
    }
    ~TestWindow()
    {
        xcb_destroy_window(c, id);
        xcb_flush(c);
    }

    void setColour(QRgb colour)
    {
        const uint32_t pixel = colour & 0xFFFFFF;
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 1, id, 0, 0, 0, 0);
        xcb_flush(c);
    }
    void focus()
    {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    /// Whether a button press has reached the window since the last call.
    bool pressed()
    {
        bool any = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            any |= (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
            std::free(event);
        }
        return any;
    }

    X11::Connection c;
    xcb_window_t id = 0;
};

/// The clients in the window manager's stacking order, bottom first.
QList<xcb_window_t> stacking(const X11::Connection& c)
{
    const auto list = X11::reply(c,
        xcb_get_property(c, 0, c.root(), X11Atoms::intern(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        xcb_get_property_reply);
    QList<xcb_window_t> clients;
    if (!list)
        return clients;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    for (int i = 0; i < xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t)); ++i)
        clients.append(ids[i]);
    return clients;
}

/// Every pixel of `image` is `colour` (within `tolerance` on each channel).
bool isAll(const QImage& image, QRgb colour, int tolerance = 0)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) > tolerance || std::abs(qGreen(p) - qGreen(colour)) > tolerance
                || std::abs(qBlue(p) - qBlue(colour)) > tolerance)
                return false;
        }
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage sample(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(PinRestoreSession, KeptPinsComeBackAtTheirFrameAndOpacityAndUnreadableOnesAreLeftOut)
{
    const AppSession::User user("pin-user");
    const QString& home = user.home;
    {
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("onboardingCompleted", true);
        TermsAcceptance(defaults).accept(QDateTime::currentDateTimeUtc());
        CapturePreferencesStore(defaults).modify([](CapturePreferences& p) { p.restoresPins = true; });
    }

    // Three pins of the last run: one whole, one whose image was cut short, one whose image is gone.
    const PinStore store { home + "/data/com.zelvix.vantorelle/Pins" };
    std::vector<PinRecord> records;
    for (int i = 0; i < 3; ++i) {
        PinRecord record;
        record.id = QUuid::createUuid();
        // Screen space: y up from the bottom of the 1920 × 1080 display. A 200 × 100 image at zoom 1.5.
        record.frame = QRectF(400 + i * 50, 500, 300, 150);
        record.zoom = 1.5;
        record.opacity = 0.5;
        store.writeImage(sample(200, 100, qRgb(40 * i, 120, 200)), record.id, 1);
        records.push_back(record);
    }
    store.write(records);
    {
        QFile cut(store.imagePath(records[1].id));
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        ASSERT_TRUE(cut.resize(cut.size() / 2));
    }
    ASSERT_TRUE(QFile::remove(store.imagePath(records[2].id)));

    QProcess app;
    // The log goes to a file beside the home, read once the app has gone.
    const QString logFile = home + "/app.log";
    user.start(app, logFile);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(20000)) {
                app.kill();
                app.waitForFinished();
            }
        }
    });

    // The list is written again once every pin that comes back has been shown: then it names the one pin, with its
    // zoom and opacity.
    const auto readList = [&]() -> std::optional<PinStore::List> {
        QFile file(store.listPath());
        return file.open(QIODevice::ReadOnly) ? PinStore::decode(file.readAll()) : std::nullopt;
    };
    std::optional<PinStore::List> list;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            list = readList();
            return list && list->pins.size() == 1;
        },
        60000))
        << "the list was not written again";

    // On the screen, once the window manager has placed it, with its opacity.
    X11::Connection display;
    const QRect expected(400, 1080 - 500 - 150, 300, 150);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !pinWindows(display).isEmpty(); })) << "no pin came back";
    TestEnvironment::waitUntil([&] {
        const QList<PinWindow> shown = pinWindows(display);
        return !shown.isEmpty() && shown.first().frame == expected && shown.first().opacity;
    });
    const QList<PinWindow> pins = pinWindows(display);
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins.first().frame, expected);
    ASSERT_TRUE(pins.first().opacity);
    EXPECT_NEAR(double(*pins.first().opacity) / 0xFFFFFFFFu, 0.5, 1e-6);

    EXPECT_EQ(list->pins[0].id, records[0].id);
    EXPECT_EQ(list->pins[0].frame, records[0].frame);
    EXPECT_DOUBLE_EQ(list->pins[0].zoom, 1.5);
    EXPECT_DOUBLE_EQ(list->pins[0].opacity, 0.5);

    // The two pins without a readable image are left out, and the reopened line counts only the one.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("Pins: 1 reopened")) << lines.toStdString();
}

TEST(PinRestoreSession, CaptureAndPinOverAnotherWindowClickThroughZoomOpacityAndBackAfterAQuit)
{
    using namespace AppSession;
    const User user("pin-flow");
    const Input::Shortcut shortcut(0x23 /* P */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    {
        Defaults::UserDefaults defaults(user.settingsFolder(), "com.zelvix.vantorelle");
        defaults.set("onboardingCompleted", true);
        defaults.set("hotkey_captureAndPin", shortcut.storedValue());
        TermsAcceptance(defaults).accept(QDateTime::currentDateTimeUtc());
        CapturePreferencesStore(defaults).modify([](CapturePreferences& p) { p.restoresPins = true; });
    }
    const PinStore store { user.home + "/data/com.zelvix.vantorelle/Pins" };

    // The other client's window, red, with the focus.
    const QRect client(600, 300, 400, 300);
    TestWindow window(client, qRgb(255, 0, 0));
    Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return stacking(display.c).contains(window.id); }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        window.focus();
        return display.focus() == window.id;
    }));

    QProcess app;
    const QString firstLog = user.home + "/first.log";
    user.start(app, firstLog);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });
    ASSERT_TRUE(waitForTray(display)) << "no tray icon; the app said: " << readAll(firstLog).toStdString();
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());

    // Capture and Pin by its shortcut; the area is dragged once the overlay says it is armed.
    const auto armed = TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
        [&] { return readAll(firstLog).contains("Hotkey captureAndPin"); },
        [&] { return readAll(firstLog).contains("armed after"); });
    ASSERT_TRUE(armed) << readAll(firstLog).toStdString();
    const QRect area(client.topLeft() + QPoint(50, 50), QSize(200, 150));
    XTestInput::Input pointer;
    const auto click = [&](QPoint at, uint8_t button) {
        pointer.moveTo(at);
        pointer.fake(XCB_BUTTON_PRESS, button);
        pointer.fake(XCB_BUTTON_RELEASE, button);
    };
    pointer.drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()), 6);

    // The pin settles over its source, above the other window in the stacking that client reads.
    QList<PinWindow> pins;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            pins = pinWindows(display.c);
            return pins.size() == 1 && pins.first().frame == area;
        },
        30000))
        << "pin frames: " << (pins.isEmpty() ? QRect() : pins.first().frame).width();
    const xcb_window_t pin = pins.first().id;
    EXPECT_GT(stacking(display.c).indexOf(pin), stacking(display.c).indexOf(window.id));

    // A patch of the pin clear of its corner buttons and of the label in its middle.
    const auto patch = [](const QRect& frame) { return QRect(frame.center() + QPoint(30, 25), QSize(40, 20)); };

    // The window below turns blue: the pin still shows the red it captured, and the window kept the focus.
    window.setColour(qRgb(0, 0, 255));
    const QRect besidePin(client.topLeft() + QPoint(300, 220), QSize(40, 40));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return isAll(pointer.grab(besidePin), qRgb(0, 0, 255)); }));
    EXPECT_TRUE(isAll(pointer.grab(patch(area)), qRgb(255, 0, 0)));
    EXPECT_EQ(display.focus(), window.id);

    // A wheel notch up over the pin zooms it about the pointer (a notch while it still appears does nothing: the
    // wheel turns again until the kept list has a zoom).
    const QPoint centre = area.center();
    pointer.moveTo(centre);
    std::optional<PinStore::List> list;
    const auto zoomedList = [&] {
        list = PinStore::decode(readAll(store.listPath()));
        return list && list->pins.size() == 1 && list->pins[0].zoom > 1.05;
    };
    ASSERT_TRUE(waitFor(60000, [&] {
        click(centre, 4);
        return TestEnvironment::waitUntil(zoomedList, 3000);
    })) << "the zoom did not reach the list";
    const double zoom = list->pins[0].zoom;
    QRect zoomed;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        pins = pinWindows(display.c);
        zoomed = pins.value(0).frame;
        return std::abs(zoomed.width() - area.width() * zoom) <= 1
            && std::abs(zoomed.height() - area.height() * zoom) <= 1;
    })) << zoomed.width() << "x" << zoomed.height() << " at zoom " << zoom;
    EXPECT_LE((zoomed.center() - area.center()).manhattanLength(), 2) << "the zoom keeps the pointer's spot";

    // Opacity 50 % from the pin's menu (Opacity is fifth from the bottom; its submenu opens on 100 %).
    const auto chooseFromMenu = [&](const QList<quint32>& path) {
        click(zoomed.center(), 3);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); }))
            << "no menu opened";
        for (quint32 keysym : path)
            keys.tapKeysym(keysym);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !X11Clients::keyboardIsGrabbed(display.c); }));
    };
    const quint32 up = 0xff52, down = 0xff54, right = 0xff53, enter = 0xff0d;
    chooseFromMenu({ up, up, up, up, up, right, down, down, enter });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        const auto opacity = pinWindows(display.c).value(0).opacity;
        return opacity && std::abs(double(*opacity) / 0xFFFFFFFFu - 0.5) < 1e-6;
    })) << "no 50 % opacity on the pin's window";
    const bool compositing = X11Atoms::compositorRunning(display.c, 0);
    if (!compositing) {
        // Without a compositor the pin is drawn opaque; the app says so once.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readAll(firstLog).contains("Pins: no compositor runs"); }));
        EXPECT_TRUE(isAll(pointer.grab(patch(zoomed)), qRgb(255, 0, 0)));
    }

    // Click Through (second from the bottom): a click at the pin's centre reaches the window below.
    window.pressed();
    chooseFromMenu({ up, up, enter });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        click(zoomed.center(), 1);
        return window.pressed();
    })) << "the click did not reach the window below the pin";

    // Under a compositor the pin's pixels blend with the blue window below.
    {
        QProcess compositor;
        compositor.start("xcompmgr", QStringList {});
        ASSERT_TRUE(compositor.waitForStarted()) << "xcompmgr is not installed";
        auto stopCompositor = qScopeGuard([&] {
            compositor.terminate();
            if (!compositor.waitForFinished(10000)) {
                compositor.kill();
                compositor.waitForFinished();
            }
        });
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Atoms::compositorRunning(display.c, 0); }));
        QImage seen;
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            seen = pointer.grab(patch(zoomed));
            return isAll(seen, qRgb(128, 0, 127), 12);
        })) << "centre pixel " << std::hex << (seen.isNull() ? 0u : seen.pixel(seen.rect().center()));
    }

    const auto tray = waitForTray(display);
    ASSERT_TRUE(tray);
    quitFromTrayTheFirstTime(display, keys, app);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pinWindows(display.c).isEmpty());

    // A new start brings the pin back at the same frame, zoom and opacity.
    user.start(app, user.home + "/second.log");
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            pins = pinWindows(display.c);
            return pins.size() == 1 && pins.first().frame == zoomed;
        },
        60000))
        << "the pin did not come back at its frame";
    ASSERT_TRUE(pins.first().opacity);
    EXPECT_NEAR(double(*pins.first().opacity) / 0xFFFFFFFFu, 0.5, 1e-6);
    list = PinStore::decode(readAll(store.listPath()));
    ASSERT_TRUE(list && list->pins.size() == 1);
    EXPECT_DOUBLE_EQ(list->pins[0].zoom, zoom);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return readAll(user.home + "/second.log").contains("Pins: 1 reopened"); }));
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(20000));
}

TEST(PinRestoreSession, AQuitIsAnsweredAtOnceWhileALongListOfPinsReopens)
{
    using namespace AppSession;
    const User user("pin-flood");
    user.seedAccepted();
    // Ten thousand records, as a runaway script leaves them; the first ones, which reopen, have pictures of their own.
    const PinStore store { user.dataFolder() + "/Pins" };
    std::vector<PinRecord> records;
    for (int i = 0; i < 10000; ++i) {
        PinRecord record;
        record.id = QUuid::createUuid();
        // Screen space, clear of the tray at the screen's bottom edge.
        record.frame = QRectF(100 + (i % 20) * 80, 300 + (i / 20 % 10) * 50, 160, 120);
        if (i < 100) {
            QImage image(320, 240, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 5) & 255, (x * y + i) & 255));
            store.writeImage(image, record.id, 2);
        }
        records.push_back(record);
    }
    store.write(records);
    const auto listed = [&]() -> size_t {
        QFile file(store.listPath());
        const auto list = file.open(QIODevice::ReadOnly) ? PinStore::decode(file.readAll()) : std::nullopt;
        return list ? list->pins.size() : 0;
    };

    Desktop display;
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // A signal, then the menu's Quit, each as soon as the first pins are back.
    for (const bool fromTheMenu : { false, true }) {
        SCOPED_TRACE(fromTheMenu ? "Quit from the menu" : "SIGTERM");
        QProcess app;
        user.start(app);
        ASSERT_TRUE(app.waitForStarted());
        auto stop = qScopeGuard([&] { kill(app); });
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !pinWindows(display.c).isEmpty(); }, 120000))
            << "no pin came back";
        if (fromTheMenu) {
            ASSERT_TRUE(display.waitForTray());
            TrayMenu menu(display, keys);
            ASSERT_TRUE(menu.chooseOnce(TrayMenu::fromBottom(1))) << "no menu opened";
        } else {
            app.terminate();
        }
        EXPECT_TRUE(app.waitForFinished(10000)) << "the quit was not answered";
        // A quit in the middle of reopening loses nothing of the list.
        EXPECT_EQ(listed(), records.size());
    }
}
