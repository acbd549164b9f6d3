#pragma once

#include <QByteArray>

#include <optional>

/// The colour profile the desktop publishes for each monitor: the ICC data of the root window's
/// `_ICC_PROFILE` (first monitor) or `_ICC_PROFILE_<n>` (monitor n) property, as colour managers set it.
namespace ScreenProfile {

/// The raw profile bytes of monitor `index` (0 for the first), unchecked; none when the property is not set,
/// the index is negative or the X server cannot be reached.
std::optional<QByteArray> iccProfile(int index);

} // namespace ScreenProfile
