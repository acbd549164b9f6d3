/*
 * Provides the app's colours and the arithmetic that keeps text readable on a background. A
 * dynamic colour carries two RGB values and picks one when resolved, while the fixed ones are
 * plain QColor objects. readableBlend and readableTone both search in steps of one percent, asking
 * contrastRatio, which rests on luminance, until the wanted ratio is met.
 */
#include "CoreKit/ZelvixTheme.h"

#include <algorithm>
#include <cmath>

namespace ZelvixTheme {

namespace {

QColor fromHex(QRgb hex)
{
    return QColor::fromRgbF(static_cast<float>(qRed(hex)) / 255.0f, static_cast<float>(qGreen(hex)) / 255.0f,
        static_cast<float>(qBlue(hex)) / 255.0f, 1.0f);
}

QColor fixed(int red, int green, int blue, float alpha)
{
    return QColor::fromRgbF(
        static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f, alpha);
}

} // namespace

// The masks drop the top byte, so 0xFF1B3149 and 0x1B3149 give the same colour.
DynamicColor::DynamicColor(QString name, QRgb light, QRgb dark)
    : m_name(std::move(name))
    , m_light(light & 0xFFFFFF)
    , m_dark(dark & 0xFFFFFF)
{
}

QColor DynamicColor::resolved(std::optional<Appearance> bestMatch) const
{
    return fromHex(bestMatch == Appearance::dark ? m_dark : m_light);
}

Appearance DynamicColor::appearance(const QPalette& palette)
{
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
        ? Appearance::dark
        : Appearance::light;
}

DynamicColor dynamicColor(const QString& name, QRgb light, QRgb dark)
{
    return DynamicColor(name, light, dark);
}

// Function-local statics: each colour is made once, on first use, and the same object is handed out after.
const DynamicColor& accentNSColor()
{
    static const DynamicColor color = dynamicColor(QStringLiteral("ZelvixAccent"), 0x1B3149, 0xE2B77F);
    return color;
}

const DynamicColor& surfaceNSColor()
{
    static const DynamicColor color = dynamicColor(QStringLiteral("ZelvixSurface"), 0xF5F1EB, 0x252B33);
    return color;
}

const DynamicColor& canvasNSColor()
{
    static const DynamicColor color = dynamicColor(QStringLiteral("ZelvixCanvas"), 0xE2DDD5, 0x19212B);
    return color;
}

const DynamicColor& accent()
{
    return accentNSColor();
}
const DynamicColor& surface()
{
    return surfaceNSColor();
}

const DynamicColor& onAccent()
{
    // These repeat the light values of surface and accent: cream on the navy accent in light, navy
    // on the gold accent in dark.
    static const DynamicColor color = dynamicColor(QStringLiteral("ZelvixOnAccent"), 0xF5F1EB, 0x1B3149);
    return color;
}

// The three fixed colours share their RGB values with dynamic ones: navy is 0x1B3149, cream
// 0xF5F1EB and gold 0xE2B77F. Nothing links them, so a shade changed in one place stays as it was
// in the other.
const QColor& navyNSColor()
{
    // Slightly translucent on purpose: panels painted with it let a trace of what is behind show through.
    static const QColor color = fixed(27, 49, 73, 0.96f);
    return color;
}

const QColor& creamNSColor()
{
    static const QColor color = fixed(245, 241, 235, 1.0f);
    return color;
}

const QColor& goldNSColor()
{
    static const QColor color = fixed(226, 183, 127, 1.0f);
    return color;
}

const QColor& navy()
{
    return navyNSColor();
}
const QColor& cream()
{
    return creamNSColor();
}
const QColor& gold()
{
    return goldNSColor();
}

namespace {

// Relative luminance, from 0 for black to 1 for white: each channel is made linear by undoing the
// sRGB curve, then weighted. Alpha plays no part.
double luminance(const QColor& color)
{
    auto channel = [](float value) {
        const double c = value;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger value goes on top, so the order of the arguments does not matter. The 0.05 keeps
    // the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableBlend(const QColor& text, const QColor& background, double ratio)
{
    const QColor from = text.toRgb();
    const QColor to = background.toRgb();
    // From a faint 55 % upwards, in steps too small to see, until the tone is readable.
    for (int percent = 55; percent < 100; ++percent) {
        const float share = float(percent) / 100.0f;
        // Black text on white at 55 percent gives 1 + (0 - 1) * 0.55 = 0.45 in each channel.
        const QColor blend = QColor::fromRgbF(to.redF() + (from.redF() - to.redF()) * share,
            to.greenF() + (from.greenF() - to.greenF()) * share, to.blueF() + (from.blueF() - to.blueF()) * share);
        if (contrastRatio(blend, to) >= ratio)
            return blend;
    }
    // Reached when even 99 percent is too faint; the full text colour is returned whether or not
    // it meets the ratio.
    QColor solid = from;
    solid.setAlphaF(1.0f);
    return solid;
}

QColor readableTone(const QColor& color, const QColor& background, double ratio)
{
    // Black and white contrast equally with a luminance of about 0.179, so this threshold moves
    // the tone towards the end that offers more contrast.
    const bool lightBackground = luminance(background) > 0.18;
    QColor tone = color.toHsl();
    // A hundred steps of 0.01 span the whole lightness range, so the loop ends even when the ratio
    // cannot be reached. A colour that already meets it keeps its tone.
    for (int step = 0; step < 100 && contrastRatio(tone, background) < ratio; ++step) {
        const float lightness = tone.hslSaturationF() >= 0 ? tone.lightnessF() : 0.5f;
        tone = QColor::fromHslF(tone.hslHueF(), tone.hslSaturationF(),
            std::clamp(lightness + (lightBackground ? -0.01f : 0.01f), 0.0f, 1.0f));
    }
    return tone.toRgb();
}

bool prefersIncreasedContrast(ColorSchemeContrast contrast)
{
    return contrast == ColorSchemeContrast::increased;
}

} // namespace ZelvixTheme
