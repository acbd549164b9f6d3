#pragma once

#include "ZevizuZur/Background.h"
#include "ZevizuZur/BackgroundShadow.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// Where the content goes on a background canvas and how big the canvas is. Computed, never stored.
struct BackgroundLayout {
    QSizeF size;
    /// In canvas coordinates, origin at the canvas's top-left; the content is centred on whole units.
    QRectF contentRect;
    /// The corner radius actually used.
    double cornerRadius = 0;
    /// None: no shadow is drawn.
    std::optional<BackgroundShadow> shadow;

    /// The layout of `background` around content of `width` × `height`. Content with an alpha channel (a window
    /// with its own shape) gets no rounded corners and no shadow.
    static BackgroundLayout make(const Background& background, bool contentHasAlpha, double width, double height);
    /// The rounded rectangle of the content.
    QPainterPath contentPath() const;

    friend bool operator==(const BackgroundLayout& a, const BackgroundLayout& b);
};
