/*
 * Looks up keycodes for keysyms and sends made-up key events for them over a private X connection.
 * The constructor opens that state once; without a root window the symbol table stays null, so the
 * public methods test for this before they touch it. Each tapping method resolves every keycode it
 * needs before it sends its first event, then syncs after the last. Reading the current group
 * needs only the connection and XKB, not XTEST.
 */
#include "Platform/Input/KeySynthesizer.h"

#include "Platform/X11/X11Connection.h"

#include <QList>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>


namespace Input {

struct KeySynthesizer::Impl {
    X11::Connection connection;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    bool hasXTest = false;

    // Returns 0 when no key carries the keysym; callers must test for that, as 0 is no valid
    // keycode.
    xcb_keycode_t keycode(quint32 keysym) const
    {
        xcb_keycode_t result = 0;
        // The list ends with XCB_NO_SYMBOL, which is what stops the loop; a null list means that
        // no key has the symbol.
        if (const X11::Reply<xcb_keycode_t> codes { xcb_key_symbols_get_keycode(symbols, keysym) }) {
            // Prefer a key where the symbol needs no Shift: the modifiers must be exactly the requested ones.
            for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL && !result; ++code)
                if (xcb_key_symbols_get_keysym(symbols, *code, 0) == keysym)
                    result = *code;
            // No key has the symbol in its first column, so the first key that has it anywhere is
            // taken.
            if (!result)
                result = codes.get()[0];
        }
        return result;
    }

    // The request may wait in xcb's output buffer, so a method that sends must end with sync().
    void send(quint8 type, xcb_keycode_t code)
    {
        xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    }

    void sync() { X11::sync(connection); }
};

KeySynthesizer::KeySynthesizer()
    : d(std::make_unique<Impl>())
{
    d->root = d->connection.root();
    // Leaves `symbols` null and `hasXTest` false, the state that isAvailable() reports as false.
    if (d->root == XCB_NONE)
        return;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    // Any reply to the version query counts as XTEST being there; the version in it is not
    // compared.
    d->hasXTest
        = X11::reply(d->connection, xcb_test_get_version(d->connection, 2, 2), xcb_test_get_version_reply) != nullptr;
}

KeySynthesizer::~KeySynthesizer()
{
    // Runs before `d` is destroyed, so the connection that the table was allocated on is still
    // open.
    if (d->symbols)
        xcb_key_symbols_free(d->symbols);
}

bool KeySynthesizer::isAvailable() const
{
    return d->root != XCB_NONE && d->hasXTest;
}

bool KeySynthesizer::tap(const Shortcut& shortcut, ModifierRole role)
{
    const KeyInfo* info = keyForKeyCode(shortcut.key);
    if (!isAvailable() || !info)
        return false;
    // The role decides which keys go down: command plus shift gives Super_L and Shift_L
    // system-wide, but Control_L and Shift_L in a window.
    const quint16 x = xModifiers(shortcut.modifiers, role);
    QList<xcb_keycode_t> modifiers;
    const struct {
        quint16 bit;
        quint32 keysym;
    } modifierKeys[] = { { XCB_MOD_MASK_4, XK_Super_L }, { XCB_MOD_MASK_CONTROL, XK_Control_L },
        { XCB_MOD_MASK_1, XK_Alt_L }, { XCB_MOD_MASK_SHIFT, XK_Shift_L } };
    for (const auto& modifier : modifierKeys) {
        if (!(x & modifier.bit))
            continue;
        // Only collected here. Sending at once would leave earlier modifiers down when a later one
        // has no keycode.
        const xcb_keycode_t code = d->keycode(modifier.keysym);
        if (!code)
            return false;
        modifiers.append(code);
    }
    const xcb_keycode_t key = d->keycode(info->keysym);
    if (!key)
        return false;
    for (xcb_keycode_t code : modifiers)
        d->send(XCB_KEY_PRESS, code);
    d->send(XCB_KEY_PRESS, key);
    d->send(XCB_KEY_RELEASE, key);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        d->send(XCB_KEY_RELEASE, *it);
    d->sync();
    return true;
}

bool KeySynthesizer::tapKeysym(quint32 keysym)
{
    if (!isAvailable())
        return false;
    const xcb_keycode_t key = d->keycode(keysym);
    if (!key)
        return false;
    d->send(XCB_KEY_PRESS, key);
    d->send(XCB_KEY_RELEASE, key);
    d->sync();
    return true;
}

std::optional<int> KeySynthesizer::keycodeInCurrentGroup(quint32 keysym)
{
    if (d->root == XCB_NONE)
        return std::nullopt;
    xcb_connection_t* c = d->connection;
    // XKB wants this request on a connection before its others, or the server refuses them.
    const auto version = X11::reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        xcb_xkb_use_extension_reply);
    if (!version || !version->supported)
        return std::nullopt;
    const auto state = X11::reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), xcb_xkb_get_state_reply);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_keycode_t first = setup->min_keycode;
    // Keycodes lie within 8 to 255, so the count is at most 255 - 8 + 1 = 248 and fits the byte
    // the request has for it.
    const auto count = quint8(setup->max_keycode - setup->min_keycode + 1);
    const auto map = X11::reply(c,
        xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, 0, first, count, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0),
        xcb_xkb_get_map_reply);
    if (!state || !map)
        return std::nullopt;
    xcb_xkb_get_map_map_t parts {};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(map.get()), map->nTypes, map->nKeySyms, map->nKeyActions,
        map->totalActions, map->totalKeyBehaviors, map->virtualMods, map->totalKeyExplicit, map->totalModMapKeys,
        map->totalVModMapKeys, map->present, &parts);
    xcb_xkb_key_sym_map_iterator_t key = xcb_xkb_get_map_map_syms_rtrn_iterator(map.get(), &parts);
    // The entries don't name their keycode, so `code` counts along from the first one. Both
    // advance in the loop header, which keeps them in step when the body skips a key.
    for (int code = map->firstKeySym; key.rem > 0; xcb_xkb_key_sym_map_next(&key), ++code) {
        const int groups = key.data->groupInfo & 0x0F;
        // Keys without symbols are skipped; zero groups would also make the modulo below divide by
        // zero.
        if (groups == 0 || key.data->width == 0)
            continue;
        // A key with fewer groups than the current one wraps round, as the server itself reads it.
        const int group = state->group % groups;
        // Symbols lie group after group, `width` to each: group 1 of a key with width 2 starts at
        // index 2.
        const int index = group * key.data->width;
        if (index < xcb_xkb_key_sym_map_syms_length(key.data)
            && xcb_xkb_key_sym_map_syms(key.data)[index] == keysym)
            return code;
    }
    return std::nullopt;
}

bool KeySynthesizer::tapWithControlOnly(int keycode)
{
    // The upper bound matters because the keycode is cast to a single byte below.
    if (!isAvailable() || keycode <= 0 || keycode > 255)
        return false;
    xcb_connection_t* c = d->connection;
    const auto held = X11::reply(c, xcb_query_keymap(c), xcb_query_keymap_reply);
    const auto modifiers = X11::reply(c, xcb_get_modifier_mapping(c), xcb_get_modifier_mapping_reply);
    const xcb_keycode_t control = d->keycode(XK_Control_L);
    // Checked before the first event, so a false result means that nothing was released or
    // pressed.
    if (!held || !modifiers || !control)
        return false;
    // Caps Lock and Num Lock are locks rather than held keys, and Ctrl is wanted.
    constexpr int lockIndex = 1, controlIndex = 2, numLockIndex = 4;
    // Eight rows, one for each modifier from Shift to Mod5, with `perModifier` slots in each; a
    // slot holding 0 is unused.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == lockIndex || modifier == controlIndex || modifier == numLockIndex)
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // The keymap is a bit vector of 32 bytes: keycode 50 is bit 2 of byte 6. Only keys
            // that are really down get a release.
            if (code && (held->keys[code / 8] & (1 << (code % 8))))
                d->send(XCB_KEY_RELEASE, code);
        }
    }
    d->send(XCB_KEY_PRESS, control);
    d->send(XCB_KEY_PRESS, xcb_keycode_t(keycode));
    d->send(XCB_KEY_RELEASE, xcb_keycode_t(keycode));
    d->send(XCB_KEY_RELEASE, control);
    d->sync();
    return true;
}

} // namespace Input
