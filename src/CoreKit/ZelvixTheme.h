#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

/// The app's brand colours: four that follow the light or dark appearance of the surface they are drawn on,
/// and three fixed ones. Every member hands out one shared object, made on first use (thread-safe).
/// Qt has one colour type for every kind of view, so the "UI" member of a pair (`accent`) is the very same
/// object as its widget member (`accentNSColor`).
namespace ZelvixTheme {

/// The appearance a surface is drawn in.
enum class Appearance { light, dark };

/// A named colour with one value per appearance, resolved each time it is drawn.
class DynamicColor {
public:
    DynamicColor(QString name, QRgb light, QRgb dark);

    const QString& name() const { return m_name; }
    /// The colour for the best match of an appearance among light and dark: the dark value only for dark,
    /// the light value for light and for no match at all.
    QColor resolved(std::optional<Appearance> bestMatch) const;
    /// The colour for the appearance a palette shows (see `appearance`).
    QColor resolved(const QPalette& palette) const { return resolved(appearance(palette)); }

    QColor light() const { return resolved(Appearance::light); }
    QColor dark() const { return resolved(Appearance::dark); }

    /// The appearance of a palette: dark when its window background is darker than the text drawn on it.
    static Appearance appearance(const QPalette& palette);

private:
    QString m_name;
    QRgb m_light;
    QRgb m_dark;
};

/// A dynamic colour from two 0xRRGGBB values (sRGB, alpha 1).
DynamicColor dynamicColor(const QString& name, QRgb light, QRgb dark);

const DynamicColor& accentNSColor();
const DynamicColor& surfaceNSColor();
const DynamicColor& canvasNSColor();

const DynamicColor& accent();
const DynamicColor& surface();
const DynamicColor& onAccent();

const QColor& navyNSColor();
const QColor& creamNSColor();
const QColor& goldNSColor();

const QColor& navy();
const QColor& cream();
const QColor& gold();

/// WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
/// `text` blended over `background` just strongly enough to stand out from it by `ratio` (text itself when even it
/// does not): the dimmer tone of secondary text that stays readable.
QColor readableBlend(const QColor& text, const QColor& background, double ratio);

/// `color`'s hue made darker on a light `background`, lighter on a dark one, just enough to stand out from it by
/// `ratio`: a green "Granted" or a red error that stays readable in both appearances.
QColor readableTone(const QColor& color, const QColor& background, double ratio);

/// The contrast setting of the environment a view is drawn in.
enum class ColorSchemeContrast { standard, increased };

/// True for the increased contrast setting (views then pick the stronger of two opacities).
bool prefersIncreasedContrast(ColorSchemeContrast contrast);

} // namespace ZelvixTheme
