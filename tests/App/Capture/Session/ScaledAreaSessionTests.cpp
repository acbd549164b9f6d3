// An area capture in the real app running at twice the scale, started by the README's run command and driven from a
// second X client: the area dragged between odd device pixels is saved to the pixel.
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Input/Shortcut.h"
#include "support/AppSession.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using TestEnvironment::waitUntil;

/// A window whose every pixel differs from its neighbours, so that a capture one pixel off shows.
class Pattern : public QWidget {
public:
    explicit Pattern(const QRect& geometry)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(geometry);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37) & 255, (y * 53) & 255, ((x + y) * 29) & 255));
        QPainter(this).drawImage(0, 0, image);
    }
};

} // namespace

TEST(ScaledAreaSession, AnAreaBetweenOddDevicePixelsIsSavedToThePixelAtTwiceTheScale)
{
    const AppSession::User user("scaled-area-user");
    const QString captures = user.home + "/Captures";
    user.seedAccepted(captures);
    const Input::Shortcut shortcut { 0x0E /* E */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    {
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("hotkey_captureArea", shortcut.storedValue());
        CapturePreferencesStore(defaults).modify([](CapturePreferences& p) {
            p.saveAutomatically = true;
            p.showPreview = false;
            p.saveEditableDocument = false;
        });
    }

    Pattern pattern(QRect(200, 150, 1200, 760));
    ASSERT_TRUE(waitUntil([&] { return pattern.windowHandle() && pattern.windowHandle()->isExposed(); }));

    QProcess app;
    QProcessEnvironment scaled;
    scaled.insert("QT_SCALE_FACTOR", "2");
    user.startProgram(app, "bash", { AppSession::runScript() }, {}, scaled);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });
    AppSession::Desktop display;
    ASSERT_TRUE(display.waitForTray()) << "no tray icon";

    // Odd in both corners and in the width: in points, half-way between two.
    const QRect area(235, 167, 1111, 712);
    const QImage screen = display.grab(area);
    ASSERT_FALSE(screen.isNull());
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
        [&] { return user.logged("Hotkey captureArea"); }, [&] { return user.logged("Area overlay (area)"); }))
        << "the shortcut showed no overlay";
    ASSERT_TRUE(display.waitForArmedOverlay());
    display.drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));

    QImage saved;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = QDir(captures).entryList({ "*.png" }, QDir::Files);
        // The file shows under its name before all its bytes are written.
        saved = files.isEmpty() ? QImage() : QImage(captures + "/" + files.first());
        return !saved.isNull();
    }, 60000)) << user.logLines().join('\n').toStdString();
    EXPECT_TRUE(user.logged(QStringLiteral("1111×712 px at (235.0, 167.0)"))) << user.logLines().join('\n').toStdString();
    ASSERT_EQ(saved.size(), area.size());
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB32) == screen) << "the image is not the screen's pixels";
}
