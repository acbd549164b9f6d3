#pragma once

#include <QString>

#include <optional>

namespace Input {

/// The Latin letter (lower case) that the X key `keycode` carries on any of the keyboard's layouts, as the
/// application's shortcuts find it when a non-Latin layout is in use; none when the key has none, or without an
/// X display. GUI thread only.
std::optional<QString> latinLetter(quint32 keycode);

} // namespace Input
