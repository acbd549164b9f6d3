#include "PinKit/PinBoard.h"
#include "PinKit/Views/PinWindows.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <xcb/xcb.h>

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

} // namespace

TEST(PinWindowsSession, APinFloatsAboveOnEveryDesktopWithItsOpacity)
{
    QTemporaryDir root;
    PinBoard board(PinStrings {}, PinActions {}, PinStore { root.filePath(QStringLiteral("Pins")) }, false,
        PinWindows::desktop());
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    board.pin({ image, 1, false, {} }, std::nullopt, QPointF(500, 500));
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
