#include "Platform/Input/KeySynthesizer.h"

#include "Platform/X11/X11Connection.h"

#include <QList>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>


namespace Input {

struct KeySynthesizer::Impl {
    X11::Connection connection;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    bool hasXTest = false;

    xcb_keycode_t keycode(quint32 keysym) const
    {
        xcb_keycode_t result = 0;
        if (const X11::Reply<xcb_keycode_t> codes { xcb_key_symbols_get_keycode(symbols, keysym) }) {
            // Prefer a key where the symbol needs no Shift: the modifiers must be exactly the requested ones.
            for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL && !result; ++code)
                if (xcb_key_symbols_get_keysym(symbols, *code, 0) == keysym)
                    result = *code;
            if (!result)
                result = codes.get()[0];
        }
        return result;
    }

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
    if (d->root == XCB_NONE)
        return;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    d->hasXTest
        = X11::reply(d->connection, xcb_test_get_version(d->connection, 2, 2), xcb_test_get_version_reply) != nullptr;
}

KeySynthesizer::~KeySynthesizer()
{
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

} // namespace Input
