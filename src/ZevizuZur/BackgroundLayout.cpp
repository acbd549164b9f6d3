/*
 * Computes canvas size, content position, corner radius and shadow from the background settings
 * and the content size.
 */
#include "ZevizuZur/BackgroundLayout.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/Geometry.h"

#include <algorithm>
#include <cmath>

BackgroundLayout BackgroundLayout::make(const Background& background, bool contentHasAlpha, double width, double height)
{
    // Negative or NaN padding fails the comparison and counts as 0.
    const double padding = Numbers::roundHalfAway(background.padding > 0 ? background.padding : 0);
    double canvasWidth = width + 2 * padding;
    double canvasHeight = height + 2 * padding;

    if (const auto& ratio = background.aspectRatio;
        ratio && ratio->width >= 1 && ratio->height >= 1 && canvasWidth > 0 && canvasHeight > 0) {
        // The canvas only grows towards the ratio, so padding is never cut. Content of 300 × 200
        // with padding 50 gives 400 × 300; for 16:9 the width becomes 533, and the content starts
        // at floor(116.5) = 116.
        const double r = ratio->value();
        if (canvasWidth / canvasHeight < r)
            canvasWidth = Numbers::roundHalfAway(r * canvasHeight);
        else
            canvasHeight = Numbers::roundHalfAway(canvasWidth / r);
    }

    BackgroundLayout layout;
    if (!contentHasAlpha) {
        // Half the shorter side is the largest radius that fits: 100 for 300 × 200 content.
        layout.cornerRadius = std::min(std::min(width, height) * 0.5, std::max(background.cornerRadius, 0.0));
        if (background.shadow.opacity > 0)
            layout.shadow = background.shadow;
    }
    layout.size = QSizeF(canvasWidth, canvasHeight);
    layout.contentRect = QRectF(
        std::floor((canvasWidth - width) / 2), std::floor((canvasHeight - height) / 2), width, height);
    return layout;
}

QPainterPath BackgroundLayout::contentPath() const
{
    QPainterPath path;
    path.addRoundedRect(contentRect, cornerRadius, cornerRadius);
    return path;
}

bool operator==(const BackgroundLayout& a, const BackgroundLayout& b)
{
    return Geometry::equal(a.size, b.size) && Geometry::equal(a.contentRect, b.contentRect)
        && a.cornerRadius == b.cornerRadius && a.shadow == b.shadow;
}
