#include "OverlayKit/AreaSelectionOverlay.h"
#include "OverlayKit/OverlayPanelPool.h"
#include "OverlayKit/SystemOverlayHost.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"
#include "support/XTestInput.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <xcb/xcb.h>

#include <gtest/gtest.h>


namespace {

struct Session {
    OverlayScreen screen;
    DisplayCapture capture;
    std::unique_ptr<AreaSelectionOverlay> overlay;

    explicit Session(AreaSelectionOverlay::Mode mode)
    {
        const QList<OverlayScreen> screens = SystemOverlayHost::shared().screens();
        if (screens.isEmpty())
            return;
        screen = screens.first();
        QImage image(qRound(screen.frame.width() * screen.scale), qRound(screen.frame.height() * screen.scale),
            QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        capture = DisplayCapture { screen.displayID, screen.frame, screen.scale, image };
        overlay = std::make_unique<AreaSelectionOverlay>(mode, "Select an area", std::nullopt,
            screen.frame.center(), &SystemOverlayHost::shared());
        overlay->show(capture);
        overlay->activate(WindowPicker {});
        // Up on the display and holding the keyboard: from now on the user's input is the overlay's.
        const X11::Connection probe;
        TestEnvironment::waitUntil([&] {
            const auto windows = QGuiApplication::topLevelWindows();
            return std::any_of(windows.begin(), windows.end(),
                       [](QWindow* w) { return w->isVisible() && w->isExposed(); })
                && X11Clients::keyboardIsGrabbed(probe);
        });
    }
    std::optional<AreaSelectionOverlay::Choice> result()
    {
        // A safety net only: a broken overlay fails the test instead of hanging it.
        QTimer::singleShot(10000, overlay.get(), [this] { overlay->cancel(); });
        return Async::waitFor(overlay->result());
    }
};

} // namespace

TEST(OverlayX11, DragSelectsAnAreaInPixels)
{
    Session s(AreaSelectionOverlay::Mode::area);
    ASSERT_TRUE(s.overlay) << "no screen with a display identifier";
    XTestInput::Input x;
    const QPointF origin = Screen::ScreenCoordinates::fromGlobal(s.screen.frame.topLeft());
    x.drag(origin.toPoint() + QPoint(100, 100), origin.toPoint() + QPoint(300, 250));
    const auto choice = s.result();
    EXPECT_EQ(s.overlay->endReason(), AreaSelectionOverlay::EndReason::selected);
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->kind, AreaSelectionOverlay::Choice::Kind::area);
    EXPECT_EQ(choice->area.displayID, s.screen.displayID);
    const double k = s.screen.scale;
    EXPECT_EQ(choice->area.pixelRect, QRectF(100 * k, 100 * k, 200 * k, 150 * k));
}

TEST(OverlayX11, EscapeCancelsAndReturnTakesTheDisplay)
{
    {
        Session s(AreaSelectionOverlay::Mode::area);
        ASSERT_TRUE(s.overlay);
        XTestInput::Input().tap(0xff1b); // Escape
        EXPECT_EQ(s.result(), std::nullopt);
        EXPECT_EQ(s.overlay->endReason(), AreaSelectionOverlay::EndReason::escape);
    }
    {
        Session s(AreaSelectionOverlay::Mode::area);
        ASSERT_TRUE(s.overlay);
        XTestInput::Input().tap(0xff0d); // Return
        const auto choice = s.result();
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->area.pixelRect,
            QRectF(0, 0, s.capture.image.width(), s.capture.image.height()));
        EXPECT_EQ(choice->area.globalRect, s.screen.frame);
    }
}

TEST(OverlayX11, TheKeyboardIsTakenOnceTheShortcutThatOpenedTheOverlayLetsItGo)
{
    // A global shortcut's keys, while held, keep the keyboard with the client that grabbed them.
    X11::Connection shortcut;
    const auto held = X11::reply(shortcut,
        xcb_grab_keyboard(shortcut, 0, shortcut.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        xcb_grab_keyboard_reply);
    ASSERT_TRUE(held && held->status == XCB_GRAB_STATUS_SUCCESS);
    Session s(AreaSelectionOverlay::Mode::area);
    ASSERT_TRUE(s.overlay);
    TestEnvironment::processEvents(300);
    xcb_ungrab_keyboard(shortcut, XCB_CURRENT_TIME);
    xcb_flush(shortcut);
    XTestInput::Input x;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(x.c); }))
        << "the overlay never took the keyboard once it was free";
    x.tap(0xff1b); // Escape
    EXPECT_EQ(s.result(), std::nullopt);
    EXPECT_EQ(s.overlay->endReason(), AreaSelectionOverlay::EndReason::escape);
}

TEST(OverlayX11, PanelsMadeAheadAreFreedWhenTheAppQuits)
{
    OverlayPanelPool& pool = OverlayPanelPool::shared();
    AreaSelectionOverlay::prewarmPanels();
    QList<quint32> displays;
    QList<QPointer<OverlayPanel>> panels;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (const auto id = Screen::ScreenCoordinates::displayID(screen); id && pool.pooled(*id)) {
            displays.append(*id);
            panels.append(pool.pooled(*id));
        }
    }
    ASSERT_FALSE(panels.isEmpty());
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    for (int i = 0; i < panels.size(); ++i) {
        EXPECT_TRUE(panels[i].isNull());
        EXPECT_FALSE(pool.contains(displays[i]));
    }
}

namespace {

/// Where a panel was each time it was shown, and how often it was hidden since.
struct PanelShowings : QObject {
    explicit PanelShowings(QWidget* panel)
    {
        // Its warm-up may have begun already, when what it waits for was at hand.
        if (panel->isVisible())
            shownAt.append(panel->geometry());
        panel->installEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shownAt.append(static_cast<QWidget*>(object)->geometry());
        else if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
    QList<QRect> shownAt;
    int hides = 0;
};

/// A fresh pooled panel of the main display, as the app makes it ahead of the first capture.
OverlayPanel* freshPanelMadeAhead(quint32& displayID)
{
    OverlayPanelPool& pool = OverlayPanelPool::shared();
    pool.clear();
    AreaSelectionOverlay::prewarmPanels();
    const auto id = Screen::ScreenCoordinates::displayID(QGuiApplication::primaryScreen());
    if (!id)
        return nullptr;
    displayID = *id;
    return pool.pooled(*id);
}

} // namespace

TEST(OverlayX11, APanelMadeAheadWaitsOutOfSightAndMovesInWithItsFirstFrameDrawn)
{
    quint32 displayID = 0;
    OverlayPanel* panel = freshPanelMadeAhead(displayID);
    ASSERT_TRUE(panel);
    PanelShowings showings(panel);
    // The server draws it out there (this session's server keeps every window's picture), so it stays.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return panel->isParked(); })) << "the panel never waited out of sight";
    ASSERT_EQ(showings.shownAt.size(), 1);
    EXPECT_EQ(showings.hides, 0);
    auto onNoDisplay = [](const QRect& rect) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        return std::none_of(screens.begin(), screens.end(), [&](QScreen* s) { return rect.intersects(s->geometry()); });
    };
    EXPECT_TRUE(onNoDisplay(showings.shownAt.first())) << "shown where it can be seen";
    EXPECT_TRUE(onNoDisplay(panel->geometry()));
    QScreen* main = QGuiApplication::primaryScreen();
    const QRectF frame = Screen::ScreenCoordinates::displayFrame(main);
    ASSERT_EQ(OverlayPanelPool::shared().panel(displayID, LoupeLayout::standard(), false, frame), panel);
    EXPECT_TRUE(panel->isParked()) << "handed out is not yet shown";

    // The overlay's image is drawn where the panel waits, then the panel is moved in: the display shows that
    // image at once, never the frame the panel last held.
    QImage image(main->geometry().size() * main->devicePixelRatio(), QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    panel->show(DisplayCapture { displayID, frame, main->devicePixelRatio(), image }, main->geometry().size());
    panel->orderFront();
    EXPECT_FALSE(panel->isParked());
    EXPECT_EQ(panel->geometry(), main->geometry());
    EXPECT_EQ(showings.hides, 0) << "moved in, not mapped again";
    XTestInput::Input screen;
    const QRect middle(main->geometry().center(), QSize(4, 4));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return screen.grab(middle).pixel(1, 1) == qRgb(200, 40, 90); }));

    // Unmapped when the overlay ends, so the keyboard focus goes back where it was, then out of sight again.
    panel->orderOut();
    panel->clearContents();
    EXPECT_EQ(showings.hides, 1);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return panel->isParked(); }));
    EXPECT_TRUE(onNoDisplay(panel->geometry()));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return screen.grab(middle).pixel(1, 1) != qRgb(200, 40, 90); }))
        << "the panel still covers the display";
}

TEST(OverlayX11, APanelMadeAheadWaitsForAnOpenMenuInsteadOfClosingIt)
{
    // Qt closes the open menus when another window shows: the tray menu opened right after the launch must stay.
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return menu.isVisible(); }));
    quint32 displayID = 0;
    OverlayPanel* panel = freshPanelMadeAhead(displayID);
    ASSERT_TRUE(panel);
    PanelShowings showings(panel);
    // The crosshair is set in the same step that shows the panel out of sight.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return panel->cursor().shape() == Qt::CrossCursor; }));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(showings.shownAt.isEmpty());
    menu.close();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return showings.shownAt.size() == 1; }))
        << "not rehearsed once the menu closed";
}

TEST(OverlayX11, APanelStillShownOutOfSightGoesWithTheIdleOnesAtQuit)
{
    quint32 displayID = 0;
    QPointer<OverlayPanel> panel = freshPanelMadeAhead(displayID);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return panel->isShowingAway(); }));
    // What the pool does when the app is about to quit, while the panel is still out there.
    OverlayPanelPool::shared().clear();
    EXPECT_TRUE(panel.isNull());
    EXPECT_FALSE(OverlayPanelPool::shared().contains(displayID));
}
