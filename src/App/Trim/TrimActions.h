#pragma once

#include <functional>

/// The four commands of a trim window's toolbar, supplied by the trim coordinator.
struct TrimActions {
    std::function<void()> trim;
    std::function<void()> save;
    std::function<void()> saveGIF;
    std::function<void()> cancelGIF;
};
