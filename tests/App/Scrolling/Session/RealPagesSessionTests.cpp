// Scrolling captures of the pages people capture most, in the programs they use: a web page in Chromium, which
// scrolls smoothly (a notch eases the page 120 pixels on over a fraction of a second), and a terminal pager over
// lines that differ only in their number. Each saved image is compared with the page row by row: it is the page, or
// the app said where it may not be.
#include "ScrollingTester.h"

#include <QFile>
#include <QPainter>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ScrollingTester::differenceFromPage;
using TestEnvironment::waitUntil;

QString pagePath(const char* name)
{
    return QStringLiteral(SCROLLING_PAGES "/") + QLatin1String(name);
}

/// What the screen shows in `area`, as another X client reads it.
QImage screen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

/// Debian's Chromium, as the tests run it: as root without its sandbox, without the GPU, quiet on a machine with
/// no network, with a profile of its own.
struct Chromium {
    QTemporaryDir profile;
    QProcess process;

    ~Chromium()
    {
        process.kill();
        process.waitForFinished(10000);
    }

    QStringList flags() const
    {
        return { QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-quic"), QStringLiteral("--password-store=basic"),
            QStringLiteral("--disable-features=Translate,MediaRouter"), QStringLiteral("--user-data-dir=") + profile.path() };
    }

    /// The browser's own picture of the whole page at `width`: its height first, then a window that tall.
    std::optional<QImage> wholePage(const QString& page, int width)
    {
        QProcess dump;
        dump.start(QStringLiteral("chromium"),
            flags() << QStringLiteral("--headless") << QStringLiteral("--window-size=%1,700").arg(width)
                    << QStringLiteral("--dump-dom") << QStringLiteral("file://") + page);
        if (!dump.waitForFinished(120000))
            return std::nullopt;
        const QRegularExpressionMatch height
            = QRegularExpression(QStringLiteral("data-height=\"(\\d+)\"")).match(QString::fromUtf8(dump.readAllStandardOutput()));
        if (!height.hasMatch())
            return std::nullopt;
        const QString shot = profile.filePath(QStringLiteral("page.png"));
        QProcess screenshot;
        screenshot.start(QStringLiteral("chromium"),
            flags() << QStringLiteral("--headless") << QStringLiteral("--window-size=%1,%2").arg(width).arg(height.captured(1))
                    << QStringLiteral("--screenshot=") + shot << QStringLiteral("file://") + page);
        if (!screenshot.waitForFinished(120000))
            return std::nullopt;
        QImage image(shot);
        return image.isNull() ? std::nullopt : std::optional(image);
    }

    /// The page in a window of its own whose inside is `viewport`, once it is drawn there as `top` shows its first
    /// rows; else what the screen shows instead.
    QString open(const QString& page, const QRect& viewport, const QImage& top)
    {
        process.start(QStringLiteral("chromium"),
            flags() << QStringLiteral("--app=file://") + page
                    << QStringLiteral("--window-position=%1,%2").arg(viewport.x()).arg(viewport.y())
                    << QStringLiteral("--window-size=%1,%2").arg(viewport.width()).arg(viewport.height()));
        if (!process.waitForStarted())
            return QStringLiteral("the browser did not start");
        // The window manager frames the window; its inside is where it was asked to be.
        QString difference;
        waitUntil(
            [&] {
                const QImage shown = screen(viewport);
                difference = differenceFromPage(shown.copy(0, 0, shown.width(), 200), top.copy(0, 0, top.width(), 200),
                    viewport.width() - 20);
                return difference.isEmpty();
            },
            60000);
        if (!difference.isEmpty())
            screen(viewport).save(profile.filePath(QStringLiteral("shown.png")));
        return difference;
    }
};

/// A page in Chromium and a user who captures it; the page's truth comes from the browser itself.
struct BrowserCapture {
    explicit BrowserCapture(const QString& name, const char* page)
        : user(name)
        , page(pagePath(page))
    {
    }

    ScrollingTester::User user;
    QString page;
    Chromium browser;
    QImage truth;
    QRect viewport { 300, 200, 1000, 700 };

    /// The page's truth, the page on screen and a capture of it running; else what failed.
    std::string ready()
    {
        const std::optional<QImage> whole = browser.wholePage(page, viewport.width());
        if (!whole)
            return "no picture of the whole page from the browser";
        truth = *whole;
        if (const QString shown = browser.open(page, viewport, truth); !shown.isEmpty())
            return "the page on screen is not the browser's picture of it: " + shown.toStdString();
        if (!user.startApp())
            return "the app did not start";
        if (!user.capture(viewport))
            return "no capture: " + user.log();
        return {};
    }

    /// Empty when the saved image is the page (its columns but the scroll bar's); else what differs.
    QString difference() { return differenceFromPage(user.image(1), truth, viewport.width() - 16); }
};

} // namespace

class BrowserScrollForMe : public testing::TestWithParam<const char*> { };

INSTANTIATE_TEST_SUITE_P(RealPages, BrowserScrollForMe, testing::Values("article.html", "short.html"),
    [](const testing::TestParamInfo<const char*>& info) {
        return QString::fromLatin1(info.param).section('.', 0, 0).toStdString();
    });

/// A page that eases on at every notch, with a sticky header, a fixed footer, a table and a run of identical items
/// longer than the window (or one shorter than two windows): Scroll for Me takes it whole, to its last row.
TEST_P(BrowserScrollForMe, TakesThePageWholeToItsEnd)
{
    BrowserCapture capture(QStringLiteral("browser-%1").arg(QString::fromLatin1(GetParam()).section('.', 0, 0)), GetParam());
    ASSERT_EQ(capture.ready(), "");
    ASSERT_TRUE(capture.user.scrollForMe()) << capture.user.log();
    ASSERT_TRUE(waitUntil([&] { return capture.user.logged("Scrolling capture: finished by "); }, 240000))
        << capture.user.log();
    EXPECT_TRUE(capture.user.logged("Scrolling capture: finished by the end of the page after ")) << capture.user.log();
    EXPECT_EQ(capture.difference(), QString()) << capture.user.log();
    EXPECT_FALSE(capture.user.logged("auto-scroll stopped by lost the page")) << capture.user.log();
}

/// How the user turns the wheel: notches at an even pace, or bursts of several quick notches with pauses between.
struct Wheel {
    const char* page;
    int perBurst;
    int intervalMs;
    /// Whether every capture must be whole; else whole, or the app says where it may not be.
    bool whole;
};

class BrowserWheel : public testing::TestWithParam<Wheel> { };

INSTANTIATE_TEST_SUITE_P(RealPages, BrowserWheel,
    testing::Values(Wheel { "chat.html", 1, 100, true }, Wheel { "article.html", 1, 100, false },
        Wheel { "article.html", 5, 600, false }),
    [](const testing::TestParamInfo<Wheel>& info) {
        return QString::fromLatin1(info.param.page).section('.', 0, 0).toStdString()
            + (info.param.perBurst == 1 ? "_notchEveryTenthOfASecond" : "_burstsOfFive");
    });

/// The wheel turned by hand, then Done: the page is followed through its easing. A run of identical items shorter
/// than the window is followed whole; where the items run on longer and the page never rests among them, or a burst
/// carries it past what a frame can be placed within, the user is told where the image may not be the page.
TEST_P(BrowserWheel, TheImageIsWholeOrSaid)
{
    const Wheel wheel = GetParam();
    BrowserCapture capture(QStringLiteral("wheel-%1-%2").arg(wheel.perBurst).arg(QString::fromLatin1(wheel.page).section('.', 0, 0)),
        wheel.page);
    ASSERT_EQ(capture.ready(), "");
    capture.user.pointer.moveTo(capture.viewport.center());
    const int notches = capture.truth.height() / 120 + 2;
    for (int i = 0; i < notches; ++i) {
        capture.user.notch();
        // The user's own pace, not a wait for anything.
        if ((i + 1) % wheel.perBurst == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wheel.intervalMs));
    }
    // Done once the page has eased to its end (its last rows on screen, under a sticky header) and the capture has
    // caught up.
    const QImage end = capture.truth.copy(0, capture.truth.height() - 300, capture.truth.width(), 300);
    const QRect bottom = capture.viewport.adjusted(0, capture.viewport.height() - 300, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return differenceFromPage(screen(bottom), end, 900).isEmpty(); }, 30000));
    ASSERT_TRUE(capture.user.done()) << capture.user.log();
    const QString difference = capture.difference();
    if (wheel.whole) {
        EXPECT_EQ(difference, QString()) << capture.user.log();
    } else if (!difference.isEmpty()) {
        EXPECT_TRUE(capture.user.saidWhereTheImageMayBeWrong()) << difference.toStdString() << "\n" << capture.user.log();
    }
}

namespace {

/// `less` in an xterm over 400 lines that differ only in their number.
struct Terminal {
    QTemporaryDir folder;
    QProcess process;
    QString title = QStringLiteral("Numbered lines");
    static constexpr int rows = 40;
    static constexpr int border = 2;

    ~Terminal()
    {
        process.kill();
        process.waitForFinished(10000);
    }

    bool open(const QPoint& at)
    {
        QFile file(folder.filePath(QStringLiteral("lines.txt")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QTextStream out(&file);
        for (int i = 1; i <= 400; ++i)
            out << QStringLiteral("Line %1  the quick brown fox jumps over the lazy dog\n").arg(i, 4, 10, QLatin1Char('0'));
        out.flush();
        file.close();
        process.start(QStringLiteral("xterm"),
            { QStringLiteral("-T"), title, QStringLiteral("-geometry"),
                QStringLiteral("90x%1+%2+%3").arg(rows).arg(at.x()).arg(at.y()), QStringLiteral("-fa"),
                QStringLiteral("Liberation Mono"), QStringLiteral("-fs"), QStringLiteral("10"), QStringLiteral("-bg"),
                QStringLiteral("white"), QStringLiteral("-fg"), QStringLiteral("black"), QStringLiteral("+sb"),
                QStringLiteral("-xrm"), QStringLiteral("XTerm*internalBorder: %1").arg(border), QStringLiteral("-e"),
                QStringLiteral("less"), QStringLiteral("--mouse"), QStringLiteral("--wheel-lines=3"),
                QStringLiteral("-S"), file.fileName() });
        return process.waitForStarted();
    }
};

} // namespace

/// Lines alike but for their number: every placement is told apart at full resolution, and the page ends where
/// the file does, without a line twice or missing.
TEST(RealPages, TerminalOfNumberedLinesIsTakenWhole)
{
    ScrollingTester::User user(QStringLiteral("terminal"));
    Terminal terminal;
    ASSERT_TRUE(terminal.open(QPoint(300, 150)));
    const auto window = AppSession::waitFor(30000, [&] { return user.display.titled(terminal.title); });
    ASSERT_TRUE(window);
    const QRect inside = window->frame;
    const int lineHeight = (inside.height() - 2 * Terminal::border) / Terminal::rows;
    ASSERT_GT(lineHeight, 8);
    // The file's lines as the terminal draws them, a screen at a time: `less` puts line n at the top for "ng", and
    // shows the last screen for "G".
    auto type = [&](const QString& keys) {
        for (const QChar key : keys) {
            const bool shifted = key.isUpper();
            if (shifted)
                user.display.keyDown(0xffe1);
            user.display.tap(key.toLower().unicode());
            if (shifted)
                user.display.keyUp(0xffe1);
        }
    };
    user.pointer.click(inside.center());
    std::vector<QImage> lineImages(401);
    QImage top;
    QImage lastScreen;
    const int perScreen = Terminal::rows - 1;
    for (int first = 1; first <= 400; first += perScreen) {
        const bool last = first + perScreen > 400;
        type(last ? QStringLiteral("G") : QStringLiteral("%1g").arg(first));
        const int shownFirst = last ? 400 - perScreen + 1 : first;
        // The screen once it shows the line asked for where asked: read twice alike, a moment apart.
        QImage shown;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QImage now = screen(inside);
                const bool steady = now == shown;
                shown = now;
                return steady && (first == 1 || shown != lastScreen);
            },
            20000));
        lastScreen = shown;
        if (first == 1)
            top = shown;
        for (int n = shownFirst; n < shownFirst + perScreen; ++n)
            lineImages[size_t(n)] = shown.copy(0, Terminal::border + (n - shownFirst) * lineHeight, shown.width(), lineHeight);
    }
    // The page: the border above, every line once, then the pager's last prompt row and the border below.
    QImage truth(inside.width(), 2 * Terminal::border + 401 * lineHeight, QImage::Format_RGB32);
    {
        QPainter paint(&truth);
        paint.drawImage(0, 0, top.copy(0, 0, top.width(), Terminal::border));
        for (int n = 1; n <= 400; ++n)
            paint.drawImage(0, Terminal::border + (n - 1) * lineHeight, lineImages[size_t(n)]);
        const int promptTop = Terminal::border + perScreen * lineHeight;
        paint.drawImage(0, Terminal::border + 400 * lineHeight, lastScreen.copy(0, promptTop, lastScreen.width(),
                                                                    lastScreen.height() - promptTop));
    }
    type(QStringLiteral("g"));
    ASSERT_TRUE(waitUntil([&] { return screen(inside) == top; }, 20000));

    ASSERT_TRUE(user.startApp());
    ASSERT_TRUE(user.capture(inside)) << user.log();
    ASSERT_TRUE(user.scrollForMe()) << user.log();
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: finished by "); }, 240000)) << user.log();
    EXPECT_TRUE(user.logged("Scrolling capture: finished by the end of the page after ")) << user.log();
    EXPECT_EQ(differenceFromPage(user.image(1), truth, inside.width() - 16), QString()) << user.log();
}
