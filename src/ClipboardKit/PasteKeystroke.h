#pragma once

#include <QString>

#include <optional>

/// Pastes into the window in front by typing Ctrl+V there, through the X server's XTEST extension.
/// GUI thread only.
namespace PasteKeystroke {

/// The desktop lets the app type into other windows: the X server has XTEST.
bool isTrusted();

/// X11 has no prompt to grant it: this writes one line saying whether XTEST is there.
void requestTrust();

/// Releases the modifiers held now (Shift, Alt, Super…), then types Ctrl+V with the key that types "v" in the
/// current layout (the US V key when none does). False when not trusted or the keys could not be sent.
bool paste();

/// The X keycode that types `character` in the current keyboard group without modifiers, the lowest such code;
/// none when no key does or the keyboard can't be read.
std::optional<int> keyCode(const QString& character);

/// The US layout's V key, used when the current layout has no key for "v".
inline constexpr int usVKeyCode = 55;

/// The key `paste` types with Ctrl: `keyCode` of "v", else the US V key.
int pasteKeyCode();

} // namespace PasteKeystroke
