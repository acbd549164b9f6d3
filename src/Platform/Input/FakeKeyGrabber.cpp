/*
 * Counts grabs per shortcut without a display, so a combination grabbed twice needs two ungrabs,
 * and a refused grab counts nothing.
 */
#include "Platform/Input/FakeKeyGrabber.h"

namespace Input {

GrabResult FakeKeyGrabber::grab(const Shortcut& shortcut)
{
    if (heldElsewhere.contains(shortcut))
        return { GrabFailure::heldByOtherClient };
    if (!keyForKeyCode(shortcut.key))
        return { GrabFailure::unknownKey };
    ++m_counts[shortcut];
    return {};
}

void FakeKeyGrabber::ungrab(const Shortcut& shortcut)
{
    // Erasing at zero keeps released combinations out of grabbed().
    auto it = m_counts.find(shortcut);
    if (it != m_counts.end() && --it.value() <= 0)
        m_counts.erase(it);
}

void FakeKeyGrabber::press(const Shortcut& shortcut)
{
    if (isGrabbed(shortcut))
        Q_EMIT pressed(shortcut);
}

} // namespace Input
