#pragma once

// Pointer and keys made up through XTEST on a connection of its own, as a user's would arrive at whatever
// window is under the pointer or has the focus. Tests that use it link xcb-xtest.

#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace XTestInput {

struct Input {
    Input() = default;
    /// On the X server `display` names (DISPLAY's when empty).
    explicit Input(const QByteArray& display)
        : c(display)
    {
    }

    X11::Connection c;
    xcb_window_t root = c.root();

    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0)
    {
        send(type, detail, x, y);
        // And a moment for the receivers, as between a hand's movements: a window of this process sees the event
        // only when its loop turns, and the steps of a drag arriving all at once would be taken as one jump.
        TestEnvironment::processEvents(30);
    }
    /// The event alone, for a caller that turns the event loop itself (a step of a gesture driven from a timer,
    /// while a drag runs its own loop).
    void send(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0)
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
        // Handled by the server before the test goes on, so what it reads next already follows from this event.
        X11::sync(c);
    }
    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, int16_t(p.x()), int16_t(p.y())); }
    void press(uint8_t button = 1) { fake(XCB_BUTTON_PRESS, button); }
    void release(uint8_t button = 1) { fake(XCB_BUTTON_RELEASE, button); }
    void click(QPoint at, uint8_t button = 1)
    {
        moveTo(at);
        press(button);
        release(button);
    }
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        moveTo(from);
        press();
        for (int step = 1; step <= steps; ++step)
            moveTo(from + (to - from) * step / steps);
        release();
    }
    xcb_keycode_t keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto reply = X11::reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), xcb_get_keyboard_mapping_reply);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
            for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i)
                if (syms[i] == keysym)
                    found = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        return found;
    }
    void keyDown(uint32_t keysym) { fake(XCB_KEY_PRESS, keycode(keysym)); }
    void keyUp(uint32_t keysym) { fake(XCB_KEY_RELEASE, keycode(keysym)); }
    void tap(uint32_t keysym)
    {
        keyDown(keysym);
        keyUp(keysym);
    }

    /// What this client sees of the screen in `area` (a 24-bit root window), as a second program's grab.
    QImage grab(const QRect& area)
    {
        const auto reply = X11::reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                uint16_t(area.width()), uint16_t(area.height()), ~0u),
            xcb_get_image_reply);
        if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
            return {};
        return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
            .copy();
    }
};

} // namespace XTestInput
