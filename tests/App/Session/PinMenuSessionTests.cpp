// A pin's own menu and what opens over pins, through the real app as a user drives it with the mouse and keys.
#include "support/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "PinKit/PinStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "support/X11Clients.h"
#include "support/XTestInput.h"

#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

constexpr quint32 up = 0xff52, down = 0xff54, enter = 0xff0d;

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A user whose earlier run left pins, one per frame (screen space, y up from the bottom of the display), each
/// a 200 × 100 image of one colour; the app runs as that user for the life of the fixture.
class PinsOnScreen : public ::testing::Test {
protected:
    void start(const std::vector<QRectF>& frames)
    {
        {
            Defaults::UserDefaults defaults(user.settingsFolder(), "com.zelvix.vantorelle");
            defaults.set("onboardingCompleted", true);
            TermsAcceptance(defaults).accept(QDateTime::currentDateTimeUtc());
            CapturePreferencesStore(defaults).modify([](CapturePreferences& p) { p.restoresPins = true; });
        }
        std::vector<PinRecord> records;
        for (size_t i = 0; i < frames.size(); ++i) {
            PinRecord record;
            record.id = QUuid::createUuid();
            record.frame = frames[i];
            record.zoom = frames[i].width() / 200;
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(qRgb(0, 60 * int(i), 200));
            store.writeImage(image, record.id, 1);
            records.push_back(record);
        }
        store.write(records);
        user.start(app, logFile);
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(waitForTray(display)) << readBytes(logFile).toStdString();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return pins().size() == int(frames.size()); }, 60000))
            << "the pins did not come back";
    }

    ~PinsOnScreen() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    QList<FoundWindow> pins()
    {
        QList<FoundWindow> found;
        for (const FoundWindow& window : display.windows()) {
            if (window.name == "Vantorelle Pin")
                found.append(window);
        }
        return found;
    }

    /// Opens the pin's menu with a right click on it and picks an item with the keys.
    void choose(const FoundWindow& pin, const QList<quint32>& keysyms)
    {
        pointer.moveTo(pin.frame.center());
        pointer.fake(XCB_BUTTON_PRESS, 3);
        pointer.fake(XCB_BUTTON_RELEASE, 3);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); }))
            << "no menu opened";
        for (quint32 keysym : keysyms)
            keys.tapKeysym(keysym);
    }

    std::optional<PinStore::List> storedList() { return PinStore::decode(readBytes(store.listPath())); }

    /// Keeps what the screen shows as `name`.png in the folder VANTORELLE_TEST_SHOTS names, when it names one.
    void screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("VANTORELLE_TEST_SHOTS");
        if (!folder.isEmpty())
            pointer.grab(QRect(0, 0, 1920, 1080)).save(folder + "/" + name + ".png");
    }

    const User user { "pin-menu" };
    const PinStore store { user.home + "/data/com.zelvix.vantorelle/Pins" };
    const QString logFile = user.home + "/app.log";
    QProcess app;
    Desktop display;
    XTestInput::Input pointer;
    Input::KeySynthesizer keys;
};

} // namespace

TEST_F(PinsOnScreen, CloseAndEditFromThePinsMenuLeaveTheAppRunning)
{
    start({ QRectF(200, 600, 200, 100), QRectF(900, 600, 200, 100) });
    if (HasFatalFailure())
        return;
    const QList<FoundWindow> shown = pins();
    const FoundWindow first = shown[0].frame.x() < shown[1].frame.x() ? shown[0] : shown[1];
    const FoundWindow second = shown[0].frame.x() < shown[1].frame.x() ? shown[1] : shown[0];

    // Close is the menu's last item.
    choose(first, { up, enter });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return pins().size() == 1; })) << "the pin is still there";
    EXPECT_EQ(pins().value(0).id, second.id);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readBytes(logFile).contains("Pin: close"); }));
    ASSERT_EQ(app.state(), QProcess::Running) << readBytes(logFile).toStdString();
    // The list is written a moment after the window goes.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto list = storedList();
        return list && list->pins.size() == 1;
    }));
    const auto listed = storedList();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->pins.size(), 1u);
    EXPECT_TRUE(QFile::exists(store.imagePath(listed->pins[0].id)));

    // Edit is the third item (Copy, Save, Edit): the pin goes and the editor opens on its picture.
    choose(second, { down, down, down, enter });
    if (HasFatalFailure())
        return;
    const auto editor = waitFor(30000, [&] { return findTitled(display, "Capture"); });
    ASSERT_TRUE(editor) << "no editor opened; the app said: " << readBytes(logFile).toStdString();
    EXPECT_TRUE(pins().isEmpty());
    EXPECT_TRUE(readBytes(logFile).contains("Pin: edit"));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto list = storedList();
        return list && list->pins.empty();
    }));
    // Nobody moved a pin: their showing and the window manager's placing record no move.
    const QString log = QString::fromUtf8(readBytes(logFile));
    EXPECT_FALSE(log.contains(QRegularExpression("Pins changed by: [^\\n]*moved"))) << log.toStdString();
}

TEST_F(PinsOnScreen, TheQuitPromptOpensAboveAPinAndAPinsNoticeStaysOnScreen)
{
    // One pin over the middle of the screen, where the prompt opens; one running past the screen's right edge.
    start({ QRectF(560, 240, 800, 400), QRectF(1820, 700, 200, 100) });
    if (HasFatalFailure())
        return;
    const QList<FoundWindow> shown = pins();
    const FoundWindow middle = shown[0].frame.width() > 200 ? shown[0] : shown[1];
    const FoundWindow edge = shown[0].frame.width() > 200 ? shown[1] : shown[0];

    // Click Through (second from the bottom): its notice lies whole on the screen, though the pin's middle is off it.
    choose(edge, { up, up, enter });
    if (HasFatalFailure())
        return;
    const QRect screen(0, 0, 1920, 1080);
    const auto notice = waitFor(20000, [&] {
        return display.find([&](const FoundWindow& w) {
            return w.instance == "vantorelle" && w.name != "Vantorelle Pin" && w.frame.height() < 80
                && w.frame.width() > 80 && w.frame.intersects(QRect(1700, 0, 220, 1080));
        });
    });
    ASSERT_TRUE(notice) << "no click-through notice";
    EXPECT_TRUE(screen.contains(notice->frame)) << notice->frame.x() << "," << notice->frame.y() << " "
                                                << notice->frame.width() << "×" << notice->frame.height();
    screenshot("pin-notice-at-the-right-edge");

    // Quit from the tray: the thank-you prompt opens above the pin in the middle.
    const auto tray = waitForTray(display);
    ASSERT_TRUE(tray);
    display.click(tray->frame.center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); }))
        << "no menu opened";
    keys.tapKeysym(up);
    keys.tapKeysym(enter);
    const auto prompt = waitFor(20000, [&] { return findTitled(display, "Thank you for using Vantorelle"); });
    ASSERT_TRUE(prompt) << "no thank-you prompt";
    EXPECT_TRUE(prompt->frame.intersects(middle.frame));
    // The display's windows are listed bottom first.
    const auto indexOf = [](const QList<FoundWindow>& windows, xcb_window_t id) {
        for (qsizetype i = 0; i < windows.size(); ++i) {
            if (windows[i].id == id)
                return i;
        }
        return qsizetype(-1);
    };
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        const QList<FoundWindow> windows = display.windows();
        return indexOf(windows, prompt->id) > indexOf(windows, middle.id) && indexOf(windows, middle.id) >= 0;
    })) << "the prompt is below the pin";
    screenshot("quit-prompt-above-a-pin");
    keys.tapKeysym(0xff1b); // Escape: Not Now, and the quit goes on
    EXPECT_TRUE(app.waitForFinished(20000));
}
