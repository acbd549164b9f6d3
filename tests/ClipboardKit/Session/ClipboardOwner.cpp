// A separate X client that owns the clipboard the way other programs do, well or badly, for the history's tests.
//   clipboard-owner [options] [--text TEXT] [--data TARGET FILE]...
// Options:
//   --chunk N           sends data longer than N bytes incrementally (INCR), N bytes a piece (default 262144)
//   --silent            never answers a request
//   --targets-as-string answers TARGETS with 8-bit text instead of a list of atoms
//   --incr-lie N        announces N bytes in INCR instead of the real size
//   --incr-stall K      stops sending after K pieces, never finishing
//   --endless           once an incremental transfer began, sends full pieces without end
//   --die-after K       exits after sending K pieces
//   --pid N             puts N into _NET_WM_PID (0: no _NET_WM_PID at all)
//   --class NAME        sets WM_CLASS to NAME
// Prints "ready" once it owns the clipboard; exits when another client takes it.
#include <QByteArray>
#include <QFile>
#include <QList>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

// Set once in main before the first call of atom(), which relies on it.
xcb_connection_t* c;

// Waits for the server's reply. The 0 passed for only_if_exists makes the server create a name it
// doesn't know yet; a failed request gives 0, which is XCB_ATOM_NONE.
xcb_atom_t atom(const QByteArray& name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

// State of the incremental transfer under way. main keeps a single one, and a new large request
// replaces it.
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    QByteArray data;
    qsizetype sent = 0;
    int pieces = 0;
    // Stays true until the closing empty piece is written, so a stalled transfer remains active.
    bool active = false;
};

} // namespace

// Exits with 2 for a bad argument or unreadable file, 3 without an X connection, 4 if the
// clipboard couldn't be taken, and 0 once ownership or the connection is lost.
int main(int argc, char** argv)
{
    QList<std::pair<QByteArray, QByteArray>> offers;
    qsizetype chunk = 262144;
    bool silent = false;
    bool targetsAsString = false;
    qint64 incrLie = -1;
    int incrStall = -1;
    bool endless = false;
    int dieAfter = -1;
    long pid = long(getpid());
    QByteArray windowClass = "clipboard-owner";
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // Moves i on to the value, so the loop doesn't take it for an option. A missing value
        // comes back empty, which the number options read as 0.
        auto next = [&]() -> QByteArray { return i + 1 < argc ? QByteArray(argv[++i]) : QByteArray(); };
        if (arg == "--text") {
            const QByteArray text = next();
            offers.append({ "UTF8_STRING", text });
            offers.append({ "text/plain;charset=utf-8", text });
        } else if (arg == "--data") {
            const QByteArray target = next();
            QFile file(QString::fromLocal8Bit(next()));
            if (!file.open(QIODevice::ReadOnly))
                return 2;
            offers.append({ target, file.readAll() });
        } else if (arg == "--chunk") {
            chunk = next().toLongLong();
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--targets-as-string") {
            targetsAsString = true;
        } else if (arg == "--incr-lie") {
            incrLie = next().toLongLong();
        } else if (arg == "--incr-stall") {
            incrStall = next().toInt();
        } else if (arg == "--endless") {
            endless = true;
        } else if (arg == "--die-after") {
            dieAfter = next().toInt();
        } else if (arg == "--pid") {
            pid = next().toLong();
        } else if (arg == "--class") {
            windowClass = next();
        } else {
            return 2;
        }
    }

    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    // WM_CLASS holds two strings, instance and class, each ended by a zero byte that counts in the
    // size: "clipboard-owner" gives 2 x 16 = 32 bytes.
    const QByteArray classValue = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        uint32_t(classValue.size()), classValue.constData());
    if (pid != 0) {
        const uint32_t value = uint32_t(pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t incr = atom("INCR");
    std::map<xcb_atom_t, QByteArray> data;
    QList<xcb_atom_t> offered { targets };
    for (const auto& [target, bytes] : offers) {
        const xcb_atom_t a = atom(target);
        // A target given twice is listed once, at its first place, and the later bytes win: --text
        // A followed by --data UTF8_STRING F serves F for UTF8_STRING.
        if (!data.count(a))
            offered.append(a);
        data[a] = bytes;
    }
    // The window's class and process id are set before this, so a client reacting to the new owner
    // can already read them. Asking for the owner afterwards waits for the server, so "ready" is
    // printed only once ownership is confirmed.
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    if (!owner || owner->owner != window)
        return 4;
    std::free(owner);
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the waiting test wouldn't see the line.
    std::fflush(stdout);

    Transfer transfer;
    // Writes the next piece after the requestor has deleted the previous one. For 600,000 bytes
    // the offsets are 0, 262144 and 524288; the fourth call finds nothing left and writes an empty
    // property, which ends an INCR transfer.
    auto sendPiece = [&]() {
        // Checked before writing: with a value of 1 the first piece goes out, and the helper exits
        // when the requestor deletes it and so asks for the second.
        if (dieAfter >= 0 && transfer.pieces >= dieAfter)
            std::_Exit(0);
        if (incrStall >= 0 && transfer.pieces >= incrStall)
            return;
        // With --endless a piece is always full, so the empty one that would end the transfer
        // never comes.
        const QByteArray piece = endless ? QByteArray(chunk, 'e') : transfer.data.mid(transfer.sent, chunk);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
            uint32_t(piece.size()), piece.constData());
        transfer.sent += piece.size();
        ++transfer.pieces;
        if (piece.isEmpty())
            transfer.active = false;
        xcb_flush(c);
    };

    // A lost connection returns null and ends the loop too. Each event is allocated by xcb and has
    // to be freed here.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client; it is masked so that these compare
        // equal to the plain types.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        // The requestor deletes the INCR property to start the transfer and each piece to ask for
        // the next. The helper's own writes raise the same event with another state, so only
        // deletions count.
        if (type == XCB_PROPERTY_NOTIFY && transfer.active) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == transfer.requestor && notify->atom == transfer.property
                && notify->state == XCB_PROPERTY_DELETE)
                sendPiece();
        }
        if (type == XCB_SELECTION_REQUEST && !silent) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            // Older clients may leave the property empty; the convention is to use the target's
            // name in its place.
            notify.property = request->property == XCB_ATOM_NONE ? request->target : request->property;
            if (request->target == targets) {
                if (targetsAsString)
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property,
                        XCB_ATOM_STRING, 8, 7, "garbage");
                else
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, XCB_ATOM_ATOM,
                        32, uint32_t(offered.size()), offered.constData());
            } else if (data.count(request->target)) {
                const QByteArray& bytes = data[request->target];
                // Data of exactly one chunk still goes whole: 262144 bytes are sent at once,
                // 262145 by INCR.
                if (bytes.size() > chunk) {
                    transfer = Transfer { request->requestor, notify.property, request->target, bytes, 0, 0, true };
                    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Deletions on the requestor's window are reported only after this, so it
                    // comes before the INCR property is written; otherwise the first one could be
                    // missed. Event masks are kept per client, so the requestor's own stays as it
                    // was.
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                    const uint32_t size = uint32_t(incrLie >= 0 ? incrLie : bytes.size());
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, incr, 32, 1,
                        &size);
                } else {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, request->target,
                        8, uint32_t(bytes.size()), bytes.constData());
                }
            } else {
                // No property in the answer tells the requestor that the target is refused.
                notify.property = XCB_ATOM_NONE;
            }
            // Sent after the property is written, because the requestor reads it as soon as this
            // arrives.
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
