#pragma once

#include <QFont>
#include <QString>

#include <optional>

/// The one font of annotation text (text annotations, counters, their hit tests, the renderer and the text
/// editor): the bold system user-interface font, else DejaVu Sans Bold.
///
/// Sizes are document units and may be fractional (20 points on a 1.5 scale is 30, 14 × 1.25 is 17.5), and a
/// size must measure the same whether the text is painted on a screen or into an image. Qt rounds pixel sizes to
/// whole numbers and scales point sizes by each device's resolution, so neither serves. Instead every measure is
/// taken from `referenceFont`, an unhinted font at a fixed pixel size, and multiplied by `factor`: outlines and
/// advances of an unhinted font scale exactly.
class EditorFont {
public:
    static constexpr int referencePixelSize = 128;

    /// The font at `size` document units. A size that is not a positive finite number measures as nothing.
    static EditorFont bold(double size);

    double size() const { return m_size; }
    /// The font at `referencePixelSize` pixels.
    const QFont& referenceFont() const { return m_reference; }
    /// Document units per pixel of the reference font: size / referencePixelSize, or 0 for a size that is not
    /// a positive finite number.
    double factor() const { return m_factor; }

    double ascent() const;
    double descent() const;
    double leading() const;

    /// Makes every editor font use `family` (none: the system's again). For builds that ship their own font and
    /// for tests that need known metrics.
    static void pinFamily(std::optional<QString> family);

private:
    EditorFont(double size, QFont reference);

    double m_size;
    double m_factor;
    QFont m_reference;
};
