#pragma once

#include "CoreKit/Numbers.h"
#include "ZevizuZur/AspectRatio.h"
#include "ZevizuZur/BackgroundFill.h"
#include "ZevizuZur/BackgroundShadow.h"

#include <QJsonObject>

#include <optional>

class JsonReader;

/// The decorative background of an exported image: the annotated, cropped image sits as content on a larger
/// canvas with padding, rounded corners, a drop shadow and optionally a fixed aspect ratio. Lengths are in
/// document units.
struct Background {
    BackgroundFill fill = BackgroundFill::solid(defaultSolidColor);
    /// Margin around the content on every side, before an aspect ratio widens one axis.
    double padding = 0;
    /// The content's corner radius (the layout clamps it).
    double cornerRadius = 0;
    BackgroundShadow shadow;
    /// None: the canvas is the content plus padding.
    std::optional<AspectRatio> aspectRatio;

    /// The panel's ranges and the built-in values, in points.
    static constexpr Numbers::ClosedRange<qint64> paddingRange { 0, 200 };
    static constexpr Numbers::ClosedRange<qint64> cornerRadiusRange { 0, 32 };
    static constexpr qint64 defaultPadding = 64;
    static constexpr qint64 defaultCornerRadius = 12;
    static constexpr AnnotationColor defaultSolidColor { 1, 1, 1, 1 };

    /// A valid fill, finite non-negative padding and corner radius, a valid shadow and a valid aspect ratio if
    /// any. Colours are not checked.
    bool isValid() const;

    QJsonObject toJson() const;
    static Background fromJson(const JsonReader& json);

    friend bool operator==(const Background&, const Background&) = default;
};
