#pragma once

#include "Platform/Input/KeyTable.h"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <variant>

/// One input of an overlay view, in the view's local points (top-left origin, y down).
/// Key codes are the app's own key codes (Return 36, Escape 53, Space 49, arrows 123-126); the view translates
/// through the key table of Platform/Input.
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
    /// Any key with its modifiers (the logic's codes and mask), for the shortcut that started the overlay.
    std::optional<int> key;
    std::uint32_t modifiers = 0;

    KeyDown(std::uint16_t keyCode = 0, bool shift = false, std::optional<int> key = std::nullopt,
        std::uint32_t modifiers = 0)
        : keyCode(keyCode)
        , shift(shift)
        , key(key)
        , modifiers(modifiers)
    {
    }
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
constexpr std::uint16_t returnKey = Input::KeyCode::returnKey;
constexpr std::uint16_t keypadEnter = Input::KeyCode::keypadEnter;
constexpr std::uint16_t escape = Input::KeyCode::escape;
constexpr std::uint16_t space = Input::KeyCode::space;
constexpr std::uint16_t left = Input::KeyCode::left;
constexpr std::uint16_t right = Input::KeyCode::right;
constexpr std::uint16_t down = Input::KeyCode::down;
constexpr std::uint16_t up = Input::KeyCode::up;
/// Keys the overlay has no use for.
constexpr std::uint16_t unknown = 0xFFFF;

constexpr bool isOverlayKey(int keyCode)
{
    for (const std::uint16_t key : { returnKey, keypadEnter, escape, space, left, right, down, up })
        if (key == keyCode)
            return true;
    return false;
}
} // namespace OverlayKeys
