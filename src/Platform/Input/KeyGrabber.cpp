/*
 * Puts a grab's outcome into words: a result without a failure reads "grabbed", and each failure
 * reason has its own short, untranslated phrase.
 */
#include "Platform/Input/KeyGrabber.h"

namespace Input {

QString GrabResult::description() const
{
    if (!failure)
        return QStringLiteral("grabbed");
    switch (*failure) {
    case GrabFailure::heldByOtherClient:
        return QStringLiteral("held by another program");
    case GrabFailure::unknownKey:
        return QStringLiteral("key not on this keyboard");
    case GrabFailure::noDisplay:
        return QStringLiteral("no X display");
    }
    return QString();
}

} // namespace Input
