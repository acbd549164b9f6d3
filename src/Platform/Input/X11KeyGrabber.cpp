/*
 * Grabs shortcuts as key codes on the root window and reports their presses as a signal. grab()
 * translates a shortcut through the key symbol table, grabs it in its lock variants and counts the
 * callers, so that only the last ungrab() releases it. readEvents() goes the other way, from key
 * code and state back to a shortcut, and emits it if it is still counted. A second connection
 * serves only to probe for foreign grabs. Calls that wait for replies can leave events queued, so
 * grab() and the probe schedule readEvents() afterwards.
 */
#include "Platform/Input/X11KeyGrabber.h"

#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QList>
#include <QScopedValueRollback>
#include <QSet>
#include <QSocketNotifier>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a struct member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <optional>

namespace Input {

namespace {

constexpr quint16 kLockMask = XCB_MOD_MASK_LOCK;
constexpr quint8 kBadAccess = 10;

struct Connection {
    std::optional<X11::Connection> owned;
    // Non-null exactly while the connection is open; isConnected() and the lazy opening of the
    // probe rely on that.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;

    bool open()
    {
        owned.emplace();
        root = owned->root();
        if (root == XCB_NONE) {
            close();
            return false;
        }
        connection = owned->get();
        return true;
    }
    void close()
    {
        owned.reset();
        connection = nullptr;
    }
    void sync() { X11::sync(connection); }
};

// The grabs of one shortcut: its key codes, each with the modifier masks that were grabbed.
struct Combination {
    QList<xcb_keycode_t> keycodes;
    quint16 modifiers = 0;
};

// Grabs every lock variant of `combination` on `connection`; on any failure takes back what it made.
// Returns the X error code of the first failure, or 0.
quint8 grabAll(Connection& c, const Combination& combination, const QList<quint16>& lockVariants)
{
    // All requests are sent before the first reply is awaited. One key code with four lock
    // variants gives four cookies to check.
    QList<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : combination.keycodes)
        for (quint16 variant : lockVariants)
            cookies.append(xcb_grab_key_checked(c.connection, 1, c.root, combination.modifiers | variant, code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    quint8 failure = 0;
    // The loop goes on after a failure so that every cookie is checked; otherwise the errors of
    // the later requests would remain uncollected. Only the first code is kept.
    for (const auto& cookie : cookies) {
        if (const X11::Error error = X11::check(c.connection, cookie)) {
            if (!failure)
                failure = error->error_code;
        }
    }
    if (failure) {
        // Ungrabbing a combination that another client holds leaves that client's grab alone.
        for (xcb_keycode_t code : combination.keycodes)
            for (quint16 variant : lockVariants)
                xcb_ungrab_key(c.connection, code, c.root, combination.modifiers | variant);
        c.sync();
    }
    return failure;
}

void ungrabAll(Connection& c, const Combination& combination, const QList<quint16>& lockVariants)
{
    for (xcb_keycode_t code : combination.keycodes)
        for (quint16 variant : lockVariants)
            xcb_ungrab_key(c.connection, code, c.root, combination.modifiers | variant);
    c.sync();
}

} // namespace

struct X11KeyGrabber::Impl {
    Connection main;
    Connection probe; // opened on the first probe
    xcb_key_symbols_t* symbols = nullptr;
    QSocketNotifier* notifier = nullptr;
    // 0 when Num Lock sits on no modifier; lockVariants() then has two entries instead of four.
    quint16 numLockMask = 0;
    bool detectableRepeat = false;
    // How many grab() calls are open per shortcut. A failed grab removes its entry, so being in
    // here means the shortcut is grabbed.
    QHash<Shortcut, int> counts;
    // The key codes as they were when grabbed, so that ungrab() does not have to translate the
    // shortcut again.
    QHash<Shortcut, Combination> combinations;
    // Key codes held down after a reported press, filled only when detectableRepeat is on.
    QSet<xcb_keycode_t> down;

    QList<quint16> lockVariants() const
    {
        // A key grab matches the modifier state exactly, so each lock state needs its own grab.
        // With Caps Lock at 2 and Num Lock at 16 the variants are 0, 2, 16 and 18.
        QList<quint16> variants { 0, kLockMask };
        if (numLockMask)
            variants << numLockMask << quint16(kLockMask | numLockMask);
        return variants;
    }

    void readNumLockMask()
    {
        numLockMask = 0;
        const X11::Reply<xcb_keycode_t> numLockCodes { xcb_key_symbols_get_keycode(symbols, XK_Num_Lock) };
        if (!numLockCodes)
            return;
        const auto reply
            = X11::reply(main.connection, xcb_get_modifier_mapping(main.connection), xcb_get_modifier_mapping_reply);
        if (reply) {
            // The map has eight rows of perModifier key codes, one row per modifier bit. If Num
            // Lock's key code stands in row 4, the mask is 1 << 4 = 16. Unused entries are 0 and
            // cannot match, since the inner loop ends at 0.
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
            const int perModifier = reply->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8 && !numLockMask; ++modifier)
                for (int i = 0; i < perModifier && !numLockMask; ++i)
                    for (const xcb_keycode_t* code = numLockCodes.get(); *code != XCB_NO_SYMBOL; ++code)
                        if (map[modifier * perModifier + i] == *code)
                            numLockMask = quint16(1 << modifier);
        }
    }

    // The key codes whose unshifted symbol is the shortcut's key (a keysym may also sit on other keys as a
    // shifted symbol, which would make a different combination).
    std::optional<Combination> combination(const Shortcut& shortcut) const
    {
        const KeyInfo* info = keyForKeyCode(shortcut.key);
        if (!info || !symbols)
            return std::nullopt;
        Combination result;
        result.modifiers = xModifiers(shortcut.modifiers);
        if (const X11::Reply<xcb_keycode_t> codes { xcb_key_symbols_get_keycode(symbols, info->keysym) }) {
            // Comparing the KeyInfo pointers accepts a key code when its unshifted symbol leads to
            // the same table entry. The contains() test keeps a code from being grabbed twice, and
            // an empty result counts as an unknown key.
            for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
                if (keyForKeysym(xcb_key_symbols_get_keysym(symbols, *code, 0)) == info
                    && !result.keycodes.contains(*code))
                    result.keycodes.append(*code);
        }
        if (result.keycodes.isEmpty())
            return std::nullopt;
        return result;
    }
};

X11KeyGrabber::X11KeyGrabber(QObject* parent)
    : KeyGrabber(parent)
    , d(std::make_unique<Impl>())
{
    if (!d->main.open())
        return;
    d->symbols = xcb_key_symbols_alloc(d->main.connection);
    // Needs the symbol table from the line above to find the key codes of Num Lock.
    d->readNumLockMask();

    // Held keys repeat as press events without releases in between, so a press of a key already down is a repeat.
    const auto xkb
        = X11::reply(d->main.connection, xcb_xkb_use_extension(d->main.connection, 1, 0), xcb_xkb_use_extension_reply);
    // If the server does not confirm the flag, detectableRepeat stays false and `down` is not
    // used: releases may then come between repeats, and each press is reported.
    if (xkb && xkb->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        const auto flags = X11::reply(d->main.connection,
            xcb_xkb_per_client_flags(d->main.connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
            xcb_xkb_per_client_flags_reply);
        d->detectableRepeat = flags && (flags->value & flag);
    }

    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(d->main.connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11KeyGrabber::readEvents);
}

X11KeyGrabber::~X11KeyGrabber()
{
    // The notifier watches the connection's file descriptor, so it goes first; as a child of this
    // object it would otherwise be deleted only after the connection was closed.
    delete d->notifier;
    if (d->symbols)
        xcb_key_symbols_free(d->symbols);
    d->probe.close();
    d->main.close(); // the server drops every grab of a closed connection
}

bool X11KeyGrabber::isConnected() const
{
    return d->main.connection != nullptr;
}

GrabResult X11KeyGrabber::grab(const Shortcut& shortcut)
{
    if (!isConnected())
        return { GrabFailure::noDisplay };
    // operator[] creates a missing entry with 0, which is why both failure paths below remove it.
    // A second grab() of the same shortcut only raises the count to 2 and sends nothing to the
    // server.
    if (int& count = d->counts[shortcut]; count > 0) {
        ++count;
        return {};
    }
    const auto combination = d->combination(shortcut);
    if (!combination) {
        d->counts.remove(shortcut);
        return { GrabFailure::unknownKey };
    }
    const quint8 error = grabAll(d->main, *combination, d->lockVariants());
    // Checking replies may have queued events that the notifier will not announce again.
    QMetaObject::invokeMethod(this, &X11KeyGrabber::readEvents, Qt::QueuedConnection);
    if (error) {
        d->counts.remove(shortcut);
        // Just BadAccess means that another client has the combination; other X errors are
        // reported as unknownKey.
        return { error == kBadAccess ? GrabFailure::heldByOtherClient : GrabFailure::unknownKey };
    }
    d->counts[shortcut] = 1;
    d->combinations.insert(shortcut, *combination);
    return {};
}

void X11KeyGrabber::ungrab(const Shortcut& shortcut)
{
    auto it = d->counts.find(shortcut);
    if (it == d->counts.end())
        return;
    // With a count of 2 the first call leaves 1 and the grab stays; the second reaches 0 and
    // releases it.
    if (--it.value() > 0)
        return;
    d->counts.erase(it);
    const Combination combination = d->combinations.take(shortcut);
    ungrabAll(d->main, combination, d->lockVariants());
    // A release that no longer reaches this connection would leave the code in `down`, and the
    // first press after a new grab would pass for a repeat.
    for (xcb_keycode_t code : combination.keycodes)
        d->down.remove(code);
}

bool X11KeyGrabber::isHeldByOtherClient(const Shortcut& shortcut)
{
    if (!isConnected())
        return false;
    const auto combination = d->combination(shortcut);
    if (!combination)
        return false;
    // The probe connection is opened once and kept for later probes. If it cannot be opened, the
    // answer is false, the same as for a free combination.
    if (!d->probe.connection && !d->probe.open())
        return false;
    // Our own grab would answer the probe too: step aside for the moment of the probe.
    const bool ours = d->combinations.contains(shortcut);
    if (ours)
        ungrabAll(d->main, d->combinations.value(shortcut), d->lockVariants());
    const quint8 error = grabAll(d->probe, *combination, d->lockVariants());
    // A successful probe has really taken the grab, so it must be given back before our own is
    // restored below.
    if (!error)
        ungrabAll(d->probe, *combination, d->lockVariants());
    if (ours && grabAll(d->main, d->combinations.value(shortcut), d->lockVariants()) != 0) {
        // Someone took the combination in the instant it was free: it is theirs now.
        d->counts.remove(shortcut);
        d->combinations.remove(shortcut);
    }
    QMetaObject::invokeMethod(this, &X11KeyGrabber::readEvents, Qt::QueuedConnection);
    return error == kBadAccess;
}

void X11KeyGrabber::readEvents()
{
    if (!isConnected())
        return;
    while (X11::Event event { xcb_poll_for_event(d->main.connection) }) {
        // Drops the top bit, which marks events sent by another client, so that only the event
        // type is compared.
        const quint8 type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            if (type == XCB_KEY_RELEASE) {
                d->down.remove(key->detail);
            } else if (const KeyInfo* info = keyForKeysym(xcb_key_symbols_get_keysym(d->symbols, key->detail, 0))) {
                // Lock bits are removed because the grab was made for all lock states: Control
                // with Caps Lock arrives as 4 | 2 = 6 and becomes 4, the state the shortcut was
                // registered with.
                const quint16 state = key->state & ~(kLockMask | d->numLockMask);
                const Shortcut shortcut(info->keyCode, maskFromXModifiers(state));
                const bool repeat = d->detectableRepeat && d->down.contains(key->detail);
                // An event may still be queued for a shortcut that has been released meanwhile;
                // the lookup in `counts` drops it.
                if (d->counts.contains(shortcut) && !repeat) {
                    if (d->detectableRepeat)
                        d->down.insert(key->detail);
                    // m_pressTime holds the server time of this press only while the signal is
                    // delivered and then returns to its former value. `key` points into the event,
                    // so its time is read before the reset below.
                    const QScopedValueRollback<quint32> time(m_pressTime, key->time);
                    event.reset();
                    Q_EMIT pressed(shortcut);
                    continue;
                }
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            // The symbol table is a cached copy; without the refresh, later lookups would use the
            // old layout. The Num Lock modifier is derived from it and follows.
            xcb_refresh_keyboard_mapping(d->symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
            d->readNumLockMask();
        }
        event.reset();
        if (!isConnected())
            return;
    }
}

} // namespace Input
