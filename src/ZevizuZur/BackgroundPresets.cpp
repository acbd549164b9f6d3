/*
 * Holds the fixed table of preset gradients and hands out one shared, read-only list of them by
 * reference.
 */
#include "ZevizuZur/BackgroundPresets.h"

namespace BackgroundPresets {

const QList<BackgroundGradient>& gradients()
{
    // A gradient counts as a preset only when its stops and angle match exactly, so changing a
    // number here leaves gradients already chosen from the old entry without a marked swatch.
    static const QList<BackgroundGradient> presets = {
        BackgroundGradient::fromHex({ 0x4F7BFF, 0x9B5CFF }, 135),
        BackgroundGradient::fromHex({ 0xFF8A5B, 0xFF4D8D, 0x9D4DFF }, 135),
        BackgroundGradient::fromHex({ 0x23C4A8, 0x2F7BEA }, 135),
        BackgroundGradient::fromHex({ 0xFFC75F, 0xFF7A59 }, 160),
        BackgroundGradient::fromHex({ 0xF5D0E8, 0xC9D6FF }, 135),
        BackgroundGradient::fromHex({ 0xE3F4EC, 0xBFE3F0 }, 180),
        BackgroundGradient::fromHex({ 0xF4EDE2, 0xE2D3C1 }, 180),
        BackgroundGradient::fromHex({ 0xE9ECF2, 0xC7CDD8 }, 180),
        BackgroundGradient::fromHex({ 0x1E2A4A, 0x3A2D6B }, 135),
        BackgroundGradient::fromHex({ 0x0F3B3A, 0x1D6B5E }, 160),
        BackgroundGradient::fromHex({ 0x2B1B2E, 0x6B2A4A, 0xB04A3A }, 135),
        BackgroundGradient::fromHex({ 0x17181C, 0x3A3D46 }, 180),
    };
    return presets;
}

} // namespace BackgroundPresets
