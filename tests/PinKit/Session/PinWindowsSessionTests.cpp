#include "CoreKit/SymbolImages.h"
#include "PinKit/PinBoard.h"
#include "PinKit/PinController.h"
#include "PinKit/Views/PinWindows.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"
#include "support/X11Desktop.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cmath>

namespace {

/// Every pixel of what a second client grabs of the screen in `area` is `colour`.
bool showsAll(X11Desktop::Desktop& other, const QRect& area, QRgb colour)
{
    const QImage shot = other.grab(area);
    if (shot.isNull())
        return false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                return false;
    return true;
}

/// Half of 0xFFFFFFFF, however the toolkit rounds it.
bool isHalf(const QList<quint32>& opacity)
{
    return opacity.size() == 1 && opacity[0] >= 0x7FFFFFFF && opacity[0] <= 0x80000000;
}

/// A board on the session's X server with one magenta pin of 200 × 100 at (500, 500).
struct PinnedMagenta {
    PinnedMagenta()
    {
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        board.pin({ image, 1, false, {} }, std::nullopt, QPointF(500, 500));
    }
    QTemporaryDir root;
    PinBoard board { PinStrings {}, PinActions {}, PinStore { root.filePath(QStringLiteral("Pins")) }, false,
        PinWindows::desktop() };
};

} // namespace

TEST(PinWindowsSession, APinFloatsAboveOnEveryDesktopWithItsOpacity)
{
    PinnedMagenta pinned;
    PinBoard& board = pinned.board;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !board.windowNumbers().isEmpty(); }));

    X11Desktop::Desktop other;
    const xcb_window_t window = *board.windowNumbers().begin();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::isManaged(other.c, window); }));
    EXPECT_EQ(other.values(window, "_NET_WM_DESKTOP"), QList<quint32> { 0xFFFFFFFF });
    EXPECT_TRUE(other.values(window, "_NET_WM_STATE").contains(X11Atoms::intern(other.c, "_NET_WM_STATE_ABOVE")));

    PinController& pin = *board.pins().front();
    pin.setOpacity(0.5);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return isHalf(other.values(window, "_NET_WM_WINDOW_OPACITY")); }));

    board.closeAll();
    EXPECT_TRUE(board.windowNumbers().isEmpty());
}

TEST(PinWindowsSession, APinShowsItsImageAtEachZoomAndItsFramePassesClicksAndOpacity)
{
    QTemporaryDir root;
    PinBoard board(
        PinStrings {}, PinActions {}, PinStore { root.filePath(QStringLiteral("Pins")) }, false, PinWindows::desktop());
    X11Desktop::Desktop other;
    // The pointer where an earlier test left it could rest on the pin, whose close button would then show over it.
    other.moveTo(QPoint(0, 0));

    // Another client's window below the pin, reporting the presses that reach it.
    const QRect below(300, 200, 600, 400);
    const xcb_window_t window = xcb_generate_id(other.c);
    const uint32_t values[] = { 0x0000FF, XCB_EVENT_MASK_BUTTON_PRESS };
    xcb_create_window(other.c, XCB_COPY_FROM_PARENT, window, other.root, int16_t(below.x()), int16_t(below.y()),
        uint16_t(below.width()), uint16_t(below.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        other.c.screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(other.c, window);
    xcb_flush(other.c);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::isManaged(other.c, window); }));
    const QRect placed = other.outline(window);

    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    // Screen space has y up from the bottom of the 1080 pixels high display.
    const QPoint centre = placed.center();
    board.pin({ image, 1, false, {} }, std::nullopt, QPointF(centre.x(), 1080 - centre.y()));
    PinController& pin = *board.pins().front();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !board.windowNumbers().isEmpty() && !pin.isAppearing(); }));
    const xcb_window_t pinWindow = *board.windowNumbers().begin();
    QRect frame;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        frame = other.outline(pinWindow);
        return frame.size() == QSize(200, 100) && showsAll(other, frame, qRgb(255, 0, 0));
    })) << "the pin does not show its image at "
        << frame.width() << "x" << frame.height();

    // Each zoom shows the whole image scaled to the new size, away from the label in the middle.
    for (const double zoom : { 2.0, 1.5, 0.5 }) {
        SCOPED_TRACE(zoom);
        pin.setZoom(zoom, std::nullopt);
        const QSize size(int(std::lround(200 * zoom)), int(std::lround(100 * zoom)));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            frame = other.outline(pinWindow);
            return frame.size() == size
                && showsAll(other, QRect(frame.topLeft(), QSize(size.width(), 8)), qRgb(255, 0, 0))
                && showsAll(other, QRect(frame.bottomLeft() - QPoint(0, 7), QSize(size.width(), 8)), qRgb(255, 0, 0));
        })) << frame.width()
            << "x" << frame.height();
    }

    // A window that covered the pin and goes again leaves the pin's image in its place.
    {
        const xcb_window_t cover = xcb_generate_id(other.c);
        const uint32_t coverValues[] = { 0x00FF00, 1 };
        xcb_create_window(other.c, XCB_COPY_FROM_PARENT, cover, other.root, int16_t(frame.x() + 10),
            int16_t(frame.y() + 10), 60, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, other.c.screen()->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, coverValues);
        xcb_map_window(other.c, cover);
        xcb_flush(other.c);
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] { return showsAll(other, QRect(frame.topLeft() + QPoint(10, 10), QSize(60, 30)), qRgb(0, 255, 0)); }));
        xcb_destroy_window(other.c, cover);
        xcb_flush(other.c);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return showsAll(other, frame, qRgb(255, 0, 0)); }))
            << "the pin was not painted again where a window covered it";
    }

    // Click-through: a click at the pin's centre, where its note shows too, reaches the window below.
    pin.setClickThrough(true);
    const auto pressReached = [&] {
        other.click(frame.center());
        return TestEnvironment::waitUntil(
            [&] {
                bool pressed = false;
                while (auto* event = xcb_poll_for_event(other.c)) {
                    pressed |= (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
                    std::free(event);
                }
                return pressed;
            },
            2000);
    };
    EXPECT_TRUE(pressReached()) << "the click stayed with the pin";

    // The opacity is on the frame the window manager put around the pin, where a compositing manager reads it, and
    // stays there when the manager sets its own again (as fluxbox does whenever the focus moves).
    pin.setOpacity(0.5);
    const xcb_window_t pinFrame = other.topLevel(pinWindow);
    const auto frameIsHalf = [&] { return isHalf(other.values(pinFrame, "_NET_WM_WINDOW_OPACITY")); };
    EXPECT_TRUE(TestEnvironment::waitUntil(frameIsHalf));
    const uint32_t opaque = 0xFFFFFFFF;
    xcb_change_property(other.c, XCB_PROP_MODE_REPLACE, pinFrame, X11Atoms::intern(other.c, "_NET_WM_WINDOW_OPACITY"),
        XCB_ATOM_CARDINAL, 32, 1, &opaque);
    xcb_flush(other.c);
    EXPECT_TRUE(TestEnvironment::waitUntil(frameIsHalf)) << "the manager's own opacity stayed on the frame";

    board.closeAll();
    xcb_destroy_window(other.c, window);
    xcb_flush(other.c);
}

TEST(PinWindowsSession, ThePinMenuShowsEachItemsSymbolInTheMenusTextColour)
{
    PinnedMagenta pinned;
    PinBoard& board = pinned.board;
    ASSERT_FALSE(board.pins().empty());

    QMenu menu;
    std::map<QAction*, PinController::MenuItem> chosen;
    const std::vector<PinController::MenuItem> items = board.pins().front()->makeMenu();
    PinWindows::fillMenu(menu, items, chosen);
    const QColor text = menu.palette().color(QPalette::Active, QPalette::Text);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(size_t(actions.size()), items.size());
    int withSymbols = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const PinController::MenuItem& item = items[i];
        if (item.command == PinController::MenuItem::Command::separator)
            continue;
        const QIcon shown = actions[qsizetype(i)]->icon();
        EXPECT_FALSE(shown.isNull()) << item.symbol.toStdString() << " has no drawing";
        EXPECT_EQ(shown.pixmap(16).toImage(), SymbolImages::icon(item.symbol, text).pixmap(16).toImage())
            << item.symbol.toStdString();
        ++withSymbols;
    }
    EXPECT_EQ(withSymbols, 8);
    // The opacity levels are numbers alone.
    for (const auto& [action, item] : chosen) {
        if (item.command == PinController::MenuItem::Command::opacity) {
            EXPECT_TRUE(action->icon().isNull());
        }
    }
    board.closeAll();
}
