#pragma once

#include <cstddef>

namespace ScrollingKit {

/// Calls `step(i)` for i in 0..<count: whole blocks of 16 first, whose fixed length lets the compiler use vectors
/// for `step`, then the rest one by one.
template <class Step> inline void inBlocksOf16(size_t count, Step&& step)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (size_t k = 0; k < 16; ++k)
            step(i + k);
    }
    for (; i < count; ++i)
        step(i);
}

} // namespace ScrollingKit
