#pragma once

#include <QImage>

#include <array>

/// A Gaussian blur made of three box blurs in each direction, each a running sum, so its cost per pixel does not
/// grow with the blur's size.
namespace BoxBlur {

/// The radii of the three boxes whose succession comes closest to a Gaussian of standard deviation `sigma`.
/// All 0 for a sigma that is not a positive number.
std::array<int, 3> radii(double sigma);

/// Blurs `image` in place with a Gaussian of standard deviation `sigma` pixels; the pixels at each edge repeat
/// outwards. Works on the components as they are stored (no colour management), on Alpha8 and Grayscale8, the
/// 32-bit RGB formats and the 64-bit RGBA formats; false, with the image unchanged, for any other format.
bool blur(QImage& image, double sigma);

} // namespace BoxBlur
