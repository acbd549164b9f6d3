#pragma once

#include <QPointF>

#include <cstdint>
#include <variant>

/// One input of an overlay view, in the view's local points (top-left origin, y down).
/// Key codes are the app's own key codes (Return 36, Escape 53, Space 49, arrows 123-126); the view translates.
namespace OverlayInputs {
struct Moved {
    QPointF point;
    bool shift = false;
};
struct Down {
    QPointF point;
    bool shift = false;
};
struct Dragged {
    QPointF point;
    bool shift = false;
};
struct Up {
    QPointF point;
    bool shift = false;
};
struct KeyDown {
    std::uint16_t keyCode = 0;
    bool shift = false;
};
struct KeyUp {
    std::uint16_t keyCode = 0;
};
struct Shift {
    bool on = false;
};
} // namespace OverlayInputs

using OverlayInput = std::variant<OverlayInputs::Moved, OverlayInputs::Down, OverlayInputs::Dragged,
    OverlayInputs::Up, OverlayInputs::KeyDown, OverlayInputs::KeyUp, OverlayInputs::Shift>;

/// The key codes the overlay acts on.
namespace OverlayKeys {
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t keypadEnter = 76;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t space = 49;
constexpr std::uint16_t left = 123;
constexpr std::uint16_t right = 124;
constexpr std::uint16_t down = 125;
constexpr std::uint16_t up = 126;
/// Keys the overlay has no use for.
constexpr std::uint16_t unknown = 0xFFFF;
} // namespace OverlayKeys
