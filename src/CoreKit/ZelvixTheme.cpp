#include "CoreKit/ZelvixTheme.h"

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
    static const DynamicColor color = dynamicColor(QStringLiteral("ZelvixOnAccent"), 0xF5F1EB, 0x1B3149);
    return color;
}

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

bool prefersIncreasedContrast(ColorSchemeContrast contrast)
{
    return contrast == ColorSchemeContrast::increased;
}

} // namespace ZelvixTheme
