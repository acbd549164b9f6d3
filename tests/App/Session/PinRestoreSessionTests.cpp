// Pins kept from an earlier run, reopened by the app itself at its start, as another X client sees them.
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "PinKit/PinStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>

#include <xcb/xcb.h>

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

QImage sample(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(PinRestoreSession, KeptPinsComeBackAtTheirFrameAndOpacityAndUnreadableOnesAreLeftOut)
{
    const QString home = TestEnvironment::root() + "/pin-user";
    const QString config = home + "/config/com.zelvix.vantorelle";
    QDir().mkpath(config);
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        Defaults::UserDefaults defaults(config, "com.zelvix.vantorelle");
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
    environment.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(environment);
    // The log goes to a file beside the home, read once the app has gone.
    const QString logFile = home + "/app.log";
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(logFile);
    app.start("bash", { VANTORELLE_RUN_SCRIPT });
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

    X11::Connection display;
    QList<PinWindow> pins;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            pins = pinWindows(display);
            return !pins.isEmpty() && pins.first().frame.isValid();
        },
        60000))
        << "no pin came back";
    TestEnvironment::processEvents(500);
    pins = pinWindows(display);
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins.first().frame, QRect(400, 1080 - 500 - 150, 300, 150));
    ASSERT_TRUE(pins.first().opacity);
    EXPECT_NEAR(double(*pins.first().opacity) / 0xFFFFFFFFu, 0.5, 1e-6);

    // The list now names the one pin that came back, with its zoom and opacity.
    const auto readList = [&]() -> std::optional<PinStore::List> {
        QFile file(store.listPath());
        return file.open(QIODevice::ReadOnly) ? PinStore::decode(file.readAll()) : std::nullopt;
    };
    std::optional<PinStore::List> list;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        list = readList();
        return list && list->pins.size() == 1;
    })) << "the list was not written again";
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
