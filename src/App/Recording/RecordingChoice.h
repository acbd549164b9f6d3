#pragma once

#include "OverlayKit/SelectionOverlay.h"
#include "RecordingKit/RecordingTarget.h"

#include <QList>
#include <QString>

#include <optional>

class QScreen;

/// What the recording flow and the scrolling capture share about the screens and the overlay's choice.
namespace RecordingChoice {

/// The log words for a choice of the selection overlay: "an area", "the zone of window 4711", "a whole display".
QString choiceDescription(const SelectionOverlay::Choice& choice);

/// The display identifier of a screen (the RandR output of its monitor); none for a screen that is no X11 monitor.
std::optional<quint32> displayID(const QScreen* screen);

/// One entry per screen that has a display identifier, in the order Qt lists the screens: its identifier, its
/// frame in global display space and its pixels per point.
QList<RecordingTarget::Display> displays();

} // namespace RecordingChoice
