/*
 * Reads a monitor's profile from a root window property, over a connection made for each call; an
 * unreachable server and an unset property both end in an empty result.
 */
#include "Platform/Screen/ScreenProfile.h"

#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"

#include <xcb/xcb.h>

namespace ScreenProfile {

std::optional<QByteArray> iccProfile(int index)
{
    if (index < 0)
        return std::nullopt;
    X11::Connection connection;
    if (!connection.isOpen())
        return std::nullopt;
    const QByteArray name = index == 0 ? QByteArrayLiteral("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(index);
    const xcb_atom_t atom = X11Atoms::intern(connection, name.constData());
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    // Profiles are small (a few kilobytes, rarely a megabyte); 16 MB is far beyond any real one.
    constexpr uint32_t longs = 4 * 1024 * 1024;
    // The length counts 32-bit units, so these 4 * 1024 * 1024 make the 16 MB.
    auto reply = X11::reply(connection, xcb_get_property(connection, 0, connection.root(), atom, XCB_ATOM_ANY, 0, longs),
        xcb_get_property_reply);
    // An unset property still gets a reply, with no type; format 8 means plain bytes, which need
    // no regrouping.
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

} // namespace ScreenProfile
