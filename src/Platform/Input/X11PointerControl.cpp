/*
 * Moves and watches the desktop pointer over its own X connection. The constructor finds out which
 * extensions the server has and leaves m_hasTest or m_inputOpcode unset for what is missing; the
 * other methods test these instead of asking again. While monitoring, a socket notifier calls
 * readEvents(), which turns raw events into PointerEvents for the handler. postNotch() raises
 * m_expectedNotches, and readEvents() lowers it as the wheel presses come back, which marks them
 * as the program's own.
 */
#include "Platform/Input/PointerControl.h"

#include "Platform/X11/X11Connection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstring>

namespace Input {

namespace {

class X11PointerControl final : public PointerControl {
public:
    X11PointerControl()
    {
        if (!m_x.isOpen())
            return;
        xcb_connection_t* c = m_x.get();
        const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
        m_hasTest = test && test->present;
        const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
        if (input && input->present) {
            auto version = X11::reply(c, xcb_input_xi_query_version(c, 2, 0), xcb_input_xi_query_version_reply);
            if (version && version->major_version >= 2) {
                // Stored only when the server speaks XInput 2, so a value other than 0 also means
                // that raw events can be selected. readEvents() compares it with the extension
                // number of incoming events.
                m_inputOpcode = input->major_opcode;
                findTestDevice();
            }
        }
    }

    // Ends the notifier while the connection and its file descriptor still exist.
    ~X11PointerControl() override { stopMonitoring(); }

    bool canPost() const override { return m_hasTest; }

    std::optional<QPoint> location() override
    {
        if (!m_x.isOpen())
            return std::nullopt;
        auto pointer = X11::reply(m_x.get(), xcb_query_pointer(m_x.get(), m_x.root()), xcb_query_pointer_reply);
        // Comes before the check of the reply, because waiting can queue events even when no
        // usable answer arrives.
        readSoon();
        if (!pointer)
            return std::nullopt;
        return QPoint(pointer->root_x, pointer->root_y);
    }

    void warp(const QPoint& native) override
    {
        if (!m_x.isOpen())
            return;
        // With the root as destination window the coordinates are absolute. The request carries
        // them as 16-bit numbers, so they must lie between -32768 and 32767.
        xcb_warp_pointer(m_x.get(), XCB_NONE, m_x.root(), 0, 0, 0, 0, int16_t(native.x()), int16_t(native.y()));
        // Waits until the server has handled the warp, so a location() that follows does not see
        // the position from before it.
        X11::sync(m_x.get());
        readSoon();
    }

    bool postNotch(bool forward) override
    {
        if (!m_hasTest || !m_x.isOpen())
            return false;
        const uint8_t button = forward ? 5 : 4;
        xcb_connection_t* c = m_x.get();
        // Raised once for press and release together, since only presses are selected in
        // startMonitoring(): three notches raise it by 3 and come back as three events.
        m_expectedNotches += 1;
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        return true;
    }

    void startMonitoring(std::function<void(const PointerEvent&)> handler) override
    {
        stopMonitoring();
        if (!m_inputOpcode || !m_x.isOpen())
            return;
        m_handler = std::move(handler);
        // The request expects the mask words directly behind the header. The struct lays them out
        // that way, and the 1 in the header gives the number of words.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask { { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
            XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
        xcb_input_xi_select_events(m_x.get(), m_x.root(), 1, &mask.head);
        xcb_flush(m_x.get());
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_x.get()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }

    void stopMonitoring() override
    {
        // Destroying the notifier also cancels reads scheduled by readSoon(), because it is the
        // context object of their timer.
        m_notifier.reset();
        m_handler = nullptr;
        if (!m_inputOpcode || !m_x.isOpen())
            return;
        struct {
            xcb_input_event_mask_t head;
            // An empty mask for the same devices cancels the selection, so the server stops
            // sending raw events.
            uint32_t mask;
        } mask { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, 0 };
        xcb_input_xi_select_events(m_x.get(), m_x.root(), 1, &mask.head);
        xcb_flush(m_x.get());
    }

private:
    /// A round trip may have queued events without the socket saying so: they are read on the next turn.
    void readSoon()
    {
        // Without a notifier nobody is monitoring and there is no handler to serve.
        if (m_notifier)
            QTimer::singleShot(0, m_notifier.get(), [this] { readEvents(); });
    }

    /// The slave device XTest events come from ("Virtual core XTEST pointer").
    void findTestDevice()
    {
        xcb_connection_t* c = m_x.get();
        auto devices = X11::reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), xcb_input_xi_query_device_reply);
        if (!devices)
            return;
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
            // The name comes with a length and no terminating zero, so it is copied by length. The
            // type test leaves out the XTEST keyboard; without a match m_testDevice stays empty
            // and no wheel event is marked as own.
            const QByteArray name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER && name.contains("XTEST"))
                m_testDevice = it.data->deviceid;
        }
    }

    void readEvents()
    {
        while (X11::Event event { xcb_poll_for_event(m_x.get()) }) {
            if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
                continue;
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension != m_inputOpcode)
                continue;
            PointerEvent seen;
            if (generic->event_type == XCB_INPUT_RAW_MOTION) {
                seen.kind = PointerEvent::Kind::moved;
            } else if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
                // Button 1 is left, 3 is right and 4 to 7 are the wheel directions; the rest, such
                // as 2 and 8, become otherDown.
                if (press->detail == 1)
                    seen.kind = PointerEvent::Kind::leftDown;
                else if (press->detail == 3)
                    seen.kind = PointerEvent::Kind::rightDown;
                else if (press->detail >= 4 && press->detail <= 7) {
                    seen.kind = PointerEvent::Kind::wheel;
                    // Our own notches come from the XTest device while we wait for them.
                    if (m_testDevice && press->sourceid == *m_testDevice && m_expectedNotches > 0) {
                        m_expectedNotches -= 1;
                        seen.own = true;
                    }
                } else
                    seen.kind = PointerEvent::Kind::otherDown;
            } else {
                continue;
            }
            if (m_handler) {
                // The copy keeps the function alive while it runs, even if it calls
                // stopMonitoring(), which clears m_handler.
                auto handler = m_handler;
                handler(seen);
            }
        }
    }

    X11::Connection m_x;
    bool m_hasTest = false;
    uint8_t m_inputOpcode = 0;
    std::optional<uint16_t> m_testDevice;
    int m_expectedNotches = 0;
    std::function<void(const PointerEvent&)> m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

std::unique_ptr<PointerControl> makeX11PointerControl()
{
    return std::make_unique<X11PointerControl>();
}

} // namespace Input
