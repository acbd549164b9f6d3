#pragma once

// A user of the real app who makes scrolling captures in the test session: the shortcut, a drag over the part of a
// window that scrolls, the bar's buttons, the wheel, and the tall images in the capture folder.

#include "Platform/Input/Shortcut.h"
#include "support/AppSession.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace ScrollingTester {

using TestEnvironment::waitUntil;

/// How wide a bar button is: its label in the bar's font and 12 points on each side.
inline int buttonWidth(const QString& text)
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return QFontMetrics(font).horizontalAdvance(text) + 24;
}

/// The centre of a bar button, as the bar lays them out: right-aligned, 12 points in, 10 apart.
inline QPoint barButton(const QRect& bar, const QString& label)
{
    const QStringList labels { QStringLiteral("⤓  Scroll for Me"), QStringLiteral("Cancel"), QStringLiteral("Done") };
    int right = bar.right() + 1 - 12;
    for (qsizetype i = labels.size() - 1; i >= 0; --i) {
        const int width = buttonWidth(labels[i]);
        if (labels[i].endsWith(label))
            return QPoint(right - width / 2, bar.center().y());
        right -= width + 10;
    }
    return {};
}

/// A new user with a scrolling-capture shortcut and captures in a folder of their own; the app is started by the
/// README's run command once the page to capture is on screen.
struct User {
    explicit User(const QString& name)
        : user(name)
    {
        user.seedAccepted(captures);
        user.defaults().set("hotkey_scrollingCapture", shortcut.storedValue());
    }
    ~User() { AppSession::kill(app); }

    AppSession::User user;
    QString captures = user.home + "/Captures";
    Input::Shortcut shortcut { 0x01 /* S */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    QProcess app;
    AppSession::Desktop display;
    XTestInput::Input& pointer = display;
    Input::KeySynthesizer keys;

    QStringList logLines() const { return user.logLines(); }
    bool logged(const QString& piece) const { return !logLines().filter(piece).isEmpty(); }
    std::string log() const { return logLines().join('\n').toStdString(); }

    /// Starts the app once, with its tray icon up.
    bool startApp()
    {
        if (app.state() != QProcess::NotRunning)
            return true;
        // The bar's words reach the test as a screen reader reads them.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        user.start(app);
        return app.waitForStarted() && AppSession::waitForTray(display);
    }

    /// The height the bar shows ("720 px tall"), read as a screen reader reads it; none while it says otherwise.
    std::optional<int> barHeight()
    {
        QString elements;
        if (!TestEnvironment::runAccessible(app.processId(), { "dump" }, &elements))
            return std::nullopt;
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+) px tall")).match(elements);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    }

    /// The shortcut, then a drag over `area`; true once the capture runs with its bar.
    bool capture(const QRect& area)
    {
        const qsizetype started = logLines().filter("Scrolling capture: started").size();
        if (!waitUntil(
                [&] {
                    if (display.keyboardIsGrabbed())
                        return true;
                    keys.tap(shortcut);
                    // A second press would close an overlay still coming up.
                    waitUntil([&] { return display.keyboardIsGrabbed(); }, 20000);
                    return display.keyboardIsGrabbed();
                },
                60000))
            return false;
        pointer.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1), 8);
        return waitUntil([&] { return bar() && logLines().filter("Scrolling capture: started").size() > started; }, 20000);
    }
    std::optional<QRect> bar()
    {
        const auto found = display.find([](const AppSession::FoundWindow& w) {
            return w.instance == "vantorelle" && w.frame.height() == 44 && w.frame.width() >= 480;
        });
        return found ? std::optional(found->frame) : std::nullopt;
    }
    void click(QPoint at)
    {
        pointer.moveTo(at);
        pointer.press();
        pointer.release();
    }
    /// Scroll for Me on the bar; true once it scrolls.
    bool scrollForMe()
    {
        const std::optional<QRect> shown = bar();
        if (!shown)
            return false;
        click(barButton(*shown, "Scroll for Me"));
        return waitUntil([&] { return logged("Scrolling capture: auto-scroll started"); }, 10000);
    }
    /// Done on the bar; true once the capture has finished.
    bool done()
    {
        const std::optional<QRect> shown = bar();
        if (!shown)
            return false;
        click(barButton(*shown, "Done"));
        return waitUntil([&] { return logged("Scrolling capture: finished by "); }, 30000);
    }
    /// One wheel notch forward at the pointer, as a user's mouse sends it.
    void notch()
    {
        pointer.fake(XCB_BUTTON_PRESS, 5);
        pointer.fake(XCB_BUTTON_RELEASE, 5);
    }
    /// The `count`-th image in the capture folder (oldest first), once it is there whole.
    QImage image(int count)
    {
        QImage found;
        waitUntil(
            [&] {
                const QStringList files = QDir(captures).entryList({ "*.png" }, QDir::Files, QDir::Time | QDir::Reversed);
                // The file shows under its name before all its bytes are written.
                if (files.size() >= count)
                    found = QImage(captures + "/" + files[count - 1]);
                return !found.isNull();
            },
            30000);
        return found;
    }
    /// Whether the app told the user that part of the page may be missing or doubled, and where.
    bool saidWhereTheImageMayBeWrong() const
    {
        return logged("Scrolling capture: the page was not followed past row")
            || logged("frame(s) do not match the image, the first from row");
    }
};

/// Empty when the columns `image` has are the page's rows, top to bottom, else where they first differ.
QString differenceFromPage(const QImage& image, const QImage& page, int columns);

} // namespace ScrollingTester
