#include "PostCaptureKit/PreviewLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves go away from zero, as std::round does: 2.5 -> 3, 77.5 -> 78.
double nearest(double v) { return std::round(v); }

} // namespace

PreviewLayout::Card PreviewLayout::card(double pixelWidth, double pixelHeight, double scale) const
{
    const double W = cardSize.width();
    const double H = cardSize.height();
    // A scale at or below 1 keeps pixels as points: a low scale never enlarges the image.
    const double w = scale > 1 ? pixelWidth / scale : pixelWidth;
    const double h = scale > 1 ? pixelHeight / scale : pixelHeight;
    if (!(w > 0) || !(h > 0))
        return { cardSize, QRectF() };
    const double f = std::min({ W / w, H / h, 1.0 });
    const double iw = nearest(w * f);
    const double ih = nearest(h * f);
    return { cardSize, QRectF(nearest((W - iw) * 0.5), nearest((H - ih) * 0.5), iw, ih) };
}

std::vector<QRectF> PreviewLayout::stackFrames(const std::vector<QSizeF>& sizes, const QRectF& visibleFrame) const
{
    std::vector<QRectF> frames;
    const qint64 n = std::min<qint64>(qint64(sizes.size()), std::max<qint64>(maxCount, 0));
    const double maxX = visibleFrame.x() + visibleFrame.width();
    const double top = visibleFrame.y() + visibleFrame.height() - margin;
    double y = visibleFrame.y() + margin;
    for (qint64 i = 0; i < n; ++i) {
        const QSizeF& s = sizes[size_t(i)];
        // The first card always gets its frame, even on a display too short for it.
        if (!frames.empty() && y + s.height() > top)
            break;
        frames.emplace_back(maxX - margin - s.width(), y, s.width(), s.height());
        y += s.height() + spacing;
    }
    return frames;
}

QRectF PreviewLayout::noticeFrame(const QSizeF& size, const QRectF& visibleFrame,
    const std::optional<QRectF>& cardFrame) const
{
    const double w = size.width();
    const double h = size.height();
    if (!cardFrame)
        return QRectF(visibleFrame.x() + visibleFrame.width() - margin - w, visibleFrame.y() + margin, w, h);
    double x = cardFrame->x() - spacing - w;
    if (x <= visibleFrame.x() + margin)
        x = visibleFrame.x() + margin;
    return QRectF(x, cardFrame->y(), w, h);
}
