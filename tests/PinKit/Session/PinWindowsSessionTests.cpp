#include "CoreKit/SymbolImages.h"
#include "PinKit/PinBoard.h"
#include "PinKit/PinController.h"
#include "PinKit/Views/PinWindows.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cmath>

namespace {

std::vector<quint32> property(const X11::Connection& c, xcb_window_t window, const char* name, xcb_atom_t type)
{
    const auto reply = X11::reply(
        c, xcb_get_property(c, 0, window, X11Atoms::intern(c, name), type, 0, 64), xcb_get_property_reply);
    if (!reply)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

/// Every pixel of what a second client grabs of the screen in `area` is `colour`.
bool showsAll(const X11::Connection& c, const QRect& area, QRgb colour)
{
    const auto reply = X11::reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, c.root(), int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), ~0u),
        xcb_get_image_reply);
    if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
        return false;
    const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(reply.get()));
    for (int i = 0; i < area.width() * area.height(); ++i) {
        if ((pixels[i] & 0xFFFFFF) != (colour & 0xFFFFFF))
            return false;
    }
    return true;
}

QRect rootFrame(const X11::Connection& c, xcb_window_t window)
{
    const auto geometry = X11::reply(c, xcb_get_geometry(c, window), xcb_get_geometry_reply);
    const auto at
        = X11::reply(c, xcb_translate_coordinates(c, window, c.root(), 0, 0), xcb_translate_coordinates_reply);
    return geometry && at ? QRect(at->dst_x, at->dst_y, geometry->width, geometry->height) : QRect();
}

/// The window the window manager keeps at the top of `window`'s frames: the root's child holding it.
xcb_window_t outermost(const X11::Connection& c, xcb_window_t window)
{
    for (;;) {
        const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree || tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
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

    const X11::Connection other;
    const xcb_window_t window = *board.windowNumbers().begin();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::isManaged(other, window); }));
    EXPECT_EQ(property(other, window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<quint32> { 0xFFFFFFFF });
    const auto states = property(other, window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_NE(std::find(states.begin(), states.end(), X11Atoms::intern(other, "_NET_WM_STATE_ABOVE")), states.end());

    PinController& pin = *board.pins().front();
    pin.setOpacity(0.5);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto opacity = property(other, window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL);
        // Half of 0xFFFFFFFF, however the toolkit rounds it.
        return opacity.size() == 1 && opacity[0] >= 0x7FFFFFFF && opacity[0] <= 0x80000000;
    }));

    board.closeAll();
    EXPECT_TRUE(board.windowNumbers().isEmpty());
}

TEST(PinWindowsSession, APinShowsItsImageAtEachZoomAndItsFramePassesClicksAndOpacity)
{
    QTemporaryDir root;
    PinBoard board(
        PinStrings {}, PinActions {}, PinStore { root.filePath(QStringLiteral("Pins")) }, false, PinWindows::desktop());
    const X11::Connection other;
    // The pointer where an earlier test left it could rest on the pin, whose close button would then show over it.
    xcb_warp_pointer(other, XCB_NONE, other.root(), 0, 0, 0, 0, 1, 1);
    xcb_flush(other);

    // Another client's window below the pin, reporting the presses that reach it.
    const QRect below(300, 200, 600, 400);
    const xcb_window_t window = xcb_generate_id(other);
    const uint32_t values[] = { 0x0000FF, XCB_EVENT_MASK_BUTTON_PRESS };
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, other.root(), int16_t(below.x()), int16_t(below.y()),
        uint16_t(below.width()), uint16_t(below.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        other.screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(other, window);
    xcb_flush(other);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::isManaged(other, window); }));
    const QRect placed = rootFrame(other, window);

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
        frame = rootFrame(other, pinWindow);
        return frame.size() == QSize(200, 100) && showsAll(other, frame, qRgb(255, 0, 0));
    })) << "the pin does not show its image at "
        << frame.width() << "x" << frame.height();

    // Each zoom shows the whole image scaled to the new size, away from the label in the middle.
    for (const double zoom : { 2.0, 1.5, 0.5 }) {
        SCOPED_TRACE(zoom);
        pin.setZoom(zoom, std::nullopt);
        const QSize size(int(std::lround(200 * zoom)), int(std::lround(100 * zoom)));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            frame = rootFrame(other, pinWindow);
            return frame.size() == size
                && showsAll(other, QRect(frame.topLeft(), QSize(size.width(), 8)), qRgb(255, 0, 0))
                && showsAll(other, QRect(frame.bottomLeft() - QPoint(0, 7), QSize(size.width(), 8)), qRgb(255, 0, 0));
        })) << frame.width()
            << "x" << frame.height();
    }

    // A window that covered the pin and goes again leaves the pin's image in its place.
    {
        const xcb_window_t cover = xcb_generate_id(other);
        const uint32_t coverValues[] = { 0x00FF00, 1 };
        xcb_create_window(other, XCB_COPY_FROM_PARENT, cover, other.root(), int16_t(frame.x() + 10),
            int16_t(frame.y() + 10), 60, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, other.screen()->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, coverValues);
        xcb_map_window(other, cover);
        xcb_flush(other);
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] { return showsAll(other, QRect(frame.topLeft() + QPoint(10, 10), QSize(60, 30)), qRgb(0, 255, 0)); }));
        xcb_destroy_window(other, cover);
        xcb_flush(other);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return showsAll(other, frame, qRgb(255, 0, 0)); }))
            << "the pin was not painted again where a window covered it";
    }

    // Click-through: a click at the pin's centre, where its note shows too, reaches the window below.
    pin.setClickThrough(true);
    const auto pressReached = [&] {
        xcb_test_fake_input(other, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, other.root(), int16_t(frame.center().x()),
            int16_t(frame.center().y()), 0);
        xcb_test_fake_input(other, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(other, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(other);
        return TestEnvironment::waitUntil(
            [&] {
                bool pressed = false;
                while (auto* event = xcb_poll_for_event(other)) {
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
    const xcb_window_t pinFrame = outermost(other, pinWindow);
    const auto frameIsHalf = [&] {
        const auto opacity = property(other, pinFrame, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL);
        return opacity.size() == 1 && opacity[0] >= 0x7FFFFFFF && opacity[0] <= 0x80000000;
    };
    EXPECT_TRUE(TestEnvironment::waitUntil(frameIsHalf));
    const uint32_t opaque = 0xFFFFFFFF;
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, pinFrame, X11Atoms::intern(other, "_NET_WM_WINDOW_OPACITY"),
        XCB_ATOM_CARDINAL, 32, 1, &opaque);
    xcb_flush(other);
    EXPECT_TRUE(TestEnvironment::waitUntil(frameIsHalf)) << "the manager's own opacity stayed on the frame";

    board.closeAll();
    xcb_destroy_window(other, window);
    xcb_flush(other);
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
