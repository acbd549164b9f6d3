#pragma once

#include <QtGlobal>

namespace ScrollingKit {

/// Stops the process when a caller broke a rule of the interface: carrying on would read or write out of bounds.
inline void require(bool condition, const char* what)
{
    if (!condition)
        qFatal("ScrollingKit: %s", what);
}

} // namespace ScrollingKit
