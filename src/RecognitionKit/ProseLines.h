#pragma once

#include "Platform/Vision/VisionEngine.h"

#include <QString>

#include <vector>

/// Lines set in a proportional font, with two of the engine's habits put right from its characters' boxes: it joins
/// a word of one letter or digit to the one before when its font sets them close (`10 s` read as `10s`), and it
/// reads a middle dot between the items of an interface line as a hyphen or a plus.
namespace RecognitionKit::ProseLines {

/// The engine's reading `engineText` of a line whose characters (boxes in pixels, left to right) are these, with a
/// space wherever two characters stand as far apart as the line's words do, and a hyphen or a plus no larger than
/// a dot read as a middle dot. The engine's reading as it is when the characters do not spell it.
QString spacedReading(const std::vector<Vision::CharacterObservation>& characters, const QString& engineText);

} // namespace RecognitionKit::ProseLines
