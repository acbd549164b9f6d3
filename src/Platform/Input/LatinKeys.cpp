/*
 * Asks the X server which symbols a key carries and returns the first Latin letter among them, in
 * lower case.
 */
#include "Platform/Input/LatinKeys.h"

#include "Platform/X11/QtConnection.h"
#include "Platform/X11/X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace Input {

std::optional<QString> latinLetter(quint32 keycode)
{
    xcb_connection_t* connection = X11::qtConnection();
    // X keycodes run from 8 to 255; a larger value would be cut to one byte in the request.
    if (!connection || keycode < 8 || keycode > 255)
        return std::nullopt;
    const auto mapping = X11::reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(keycode), 1), xcb_get_keyboard_mapping_reply);
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    // Keysyms of Latin letters are their ASCII codes.
    for (int i = 0; i < count; ++i) {
        // A key listing Cyrillic symbols before "a" still gives "a", since non-Latin keysyms are
        // passed over.
        const xcb_keysym_t symbol = symbols[i];
        if (symbol >= 'a' && symbol <= 'z')
            return QString(QChar(char16_t(symbol)));
        if (symbol >= 'A' && symbol <= 'Z')
            return QString(QChar(char16_t(symbol))).toLower();
    }
    return std::nullopt;
}

} // namespace Input
