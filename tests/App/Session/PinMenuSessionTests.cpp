// A pin's own menu and what opens over pins, through the real app as a user drives it with the mouse and keys.
#include "AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "PinKit/PinStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "support/X11Clients.h"
#include "support/XTestInput.h"

#include <QImage>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

constexpr quint32 up = 0xff52, down = 0xff54, enter = 0xff0d;

QByteArray readAll(const QString& path)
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
        ASSERT_TRUE(waitForTray(display)) << readAll(logFile).toStdString();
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

    std::optional<PinStore::List> storedList() { return PinStore::decode(readAll(store.listPath())); }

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
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readAll(logFile).contains("Pin: close"); }));
    ASSERT_EQ(app.state(), QProcess::Running) << readAll(logFile).toStdString();
    const auto listed = storedList();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->pins.size(), 1u);
    EXPECT_TRUE(QFile::exists(store.imagePath(listed->pins[0].id)));

    // Edit is the third item (Copy, Save, Edit): the pin goes and the editor opens on its picture.
    choose(second, { down, down, down, enter });
    if (HasFatalFailure())
        return;
    const auto editor = waitFor(30000, [&] { return findTitled(display, "Capture"); });
    ASSERT_TRUE(editor) << "no editor opened; the app said: " << readAll(logFile).toStdString();
    EXPECT_TRUE(pins().isEmpty());
    EXPECT_TRUE(readAll(logFile).contains("Pin: edit"));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto list = storedList();
        return list && list->pins.empty();
    }));
}
