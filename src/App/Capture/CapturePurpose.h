#pragma once

#include <cstdint>

/// What happens to the image of a selection capture.
enum class CapturePurpose : std::uint8_t {
    capture = 0,
    text = 1,
    pin = 2,
};
