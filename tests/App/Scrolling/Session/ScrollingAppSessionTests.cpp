// The scrolling capture as a user does it in the real app: the shortcut, a drag over a page's viewport, Scroll for
// Me on the bar, and the tall image in the capture folder, on the clipboard and on a card, equal to the page.
#include "ScrollingTester.h"
#include "SyntheticPages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using ScrollingTester::barButton;
using TestEnvironment::waitUntil;

/// A scrolling user whose page is a known tall image in a window that scrolls 60 pixels a wheel notch, without
/// scroll bars.
struct ScrollingUser : ScrollingTester::User {
    explicit ScrollingUser(const QString& name);

    QImage known = *Synthetic::textPage(320, 1500, 9).makeImage();
    QScrollArea page;

    void setUp()
    {
        page.setWindowFlag(Qt::FramelessWindowHint);
        page.setFrameShape(QFrame::NoFrame);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QLabel;
        content->setPixmap(QPixmap::fromImage(known));
        content->setFixedSize(known.size());
        page.setWidget(content);
        page.verticalScrollBar()->setSingleStep(20);
    }

    /// Shows the page at `geometry`, scrolled to its top, and starts the app once.
    bool showPage(const QRect& geometry)
    {
        page.verticalScrollBar()->setValue(0);
        page.setGeometry(geometry);
        page.show();
        if (!waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed() && page.geometry() == geometry; }))
            return false;
        if (!waitUntil([&] { return pageOnScreen(); }))
            return false;
        return startApp();
    }
    QRect viewport() const { return QRect(page.viewport()->mapToGlobal(QPoint(0, 0)), page.viewport()->size()); }
    /// Whether the screen shows the page's rows where it is scrolled to.
    bool pageOnScreen() const
    {
        const QRect shown = viewport();
        const QImage screen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage rows = known.copy(0, page.verticalScrollBar()->value(), shown.width(), shown.height())
                                .convertToFormat(QImage::Format_RGB32);
        if (screen.size() != rows.size())
            return false;
        for (int y = 0; y < rows.height(); ++y)
            for (int x = 0; x < rows.width(); ++x)
                if (screen.pixel(x, y) != rows.pixel(x, y))
                    return false;
        return true;
    }
    bool captureViewport() { return capture(viewport()); }
    /// Wheel notches forward over the page, as a user's mouse sends them, each once the capture has followed the
    /// one before (the bar shows the page grown by what the notch scrolled). False when it does not follow.
    bool scroll(int notches)
    {
        pointer.moveTo(viewport().center());
        for (int i = 0; i < notches; ++i) {
            const int before = page.verticalScrollBar()->value();
            notch();
            if (!waitUntil([&] { return page.verticalScrollBar()->value() != before; }, 5000))
                return false;
            const int tall = viewport().height() + page.verticalScrollBar()->value();
            if (!waitUntil([&] { return barHeight().value_or(0) >= tall; }, 30000))
                return false;
        }
        return true;
    }
    /// Pixels that differ between `captured` and the known page's rows from..<to (in the columns both have).
    int differences(const QImage& captured, int from, int to) const
    {
        if (captured.height() != to - from)
            return -1;
        const QImage a = captured.convertToFormat(QImage::Format_RGB32);
        const QImage b = known.convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                differing += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, from + y) & 0xffffff);
        return differing;
    }
};

ScrollingUser::ScrollingUser(const QString& name)
    : ScrollingTester::User(name)
{
    setUp();
}

} // namespace

/// Where the page shows: the bar below it, or inside it over rows the stream paints from the page's own picture
/// (the page's viewport touches the display's bottom).
class ScrollForMe : public testing::TestWithParam<QRect> { };

INSTANTIATE_TEST_SUITE_P(ScrollingAppSession, ScrollForMe,
    testing::Values(QRect(300, 150, 320, 240), QRect(300, 1080 - 240, 320, 240)),
    [](const testing::TestParamInfo<QRect>& info) { return info.param.bottom() == 1079 ? "barInside" : "barBelow"; });

TEST_P(ScrollForMe, CapturesThePageToItsEnd)
{
    ScrollingUser user(QStringLiteral("toTheEnd%1").arg(GetParam().y()));
    ASSERT_TRUE(user.showPage(GetParam())) << "no page or no app";
    ASSERT_TRUE(user.captureViewport()) << user.log();
    EXPECT_TRUE(user.logged("Vantorelle left out true"));
    user.click(barButton(*user.bar(), "Scroll for Me"));
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: auto-scroll started"); }, 10000)) << user.log();
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: finished by "); }, 120000)) << user.log();
    EXPECT_TRUE(user.logged("Scrolling capture: finished by the end of the page after ")) << user.log();
    const QImage captured = user.image(1);
    ASSERT_FALSE(captured.isNull()) << "no image in the capture folder";
    // A drag cannot end below the display's last row: there the area, and so the page captured, is a row shorter.
    const int pageRows = GetParam().bottom() == 1079 ? 1499 : 1500;
    EXPECT_EQ(user.differences(captured, 0, pageRows), 0) << captured.height();
    // Another X client reads the same picture from the clipboard.
    const QImage pasted = QImage::fromData(TestEnvironment::runClipboardProbe({ "read", "image/png" }));
    EXPECT_EQ(pasted.size(), captured.size());
    EXPECT_FALSE(user.bar().has_value());
}

TEST(ScrollingAppSession, DoneHalfwayKeepsWhatWasSeen)
{
    ScrollingUser user("halfway");
    // Scrolled by hand with the wheel, then Done: rows 0 to 240 + 8 × 60.
    ASSERT_TRUE(user.showPage(QRect(300, 150, 320, 240))) << "no page or no app";
    ASSERT_TRUE(user.captureViewport()) << user.log();
    ASSERT_TRUE(user.scroll(8)) << user.log();
    user.click(barButton(*user.bar(), "Done"));
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: finished by Done after "); }, 30000)) << user.log();
    EXPECT_EQ(user.differences(user.image(1), 0, 720), 0) << user.log();
}

TEST(ScrollingAppSession, TheWindowClosedDuringScrollForMeStopsItAndTheCaptureGoesOn)
{
    ScrollingUser user("closed");
    ASSERT_TRUE(user.showPage(QRect(300, 150, 320, 240))) << "no page or no app";
    ASSERT_TRUE(user.captureViewport()) << user.log();
    ASSERT_TRUE(user.scroll(3)) << user.log();
    user.click(barButton(*user.bar(), "Scroll for Me"));
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: auto-scroll started"); }, 10000)) << user.log();
    user.page.hide();
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: auto-scroll stopped by "); }, 30000)) << user.log();
    EXPECT_TRUE(user.logged("auto-scroll stopped by the pointer moved (the window under the pointer changed)")) << user.log();
    // The capture goes on until the user ends it: its bar, wider now for the status it shows, still offers Done.
    const auto bar = AppSession::waitFor(10000, [&] {
        return user.display.find([](const AppSession::FoundWindow& w) {
            return w.ours() && w.frame.height() == 44 && w.frame.width() >= 480;
        });
    });
    ASSERT_TRUE(bar) << user.log();
    user.click(barButton(bar->frame, "Done"));
    ASSERT_TRUE(waitUntil([&] { return user.logged("Scrolling capture: finished by "); }, 30000)) << user.log();
    EXPECT_TRUE(user.logged("Scrolling capture: finished by Done after ")) << user.log();
}
