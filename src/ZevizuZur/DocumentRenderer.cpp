#include "ZevizuZur/DocumentRenderer.h"

#include "CoreKit/BoxBlur.h"
#include "CoreKit/Numbers.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/CounterLayout.h"
#include "ZevizuZur/Geometry.h"
#include "ZevizuZur/MultiplyBlend.h"
#include "ZevizuZur/TextLayout.h"

#include <QColorTransform>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPathStroker>
#include <QRegion>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>

bool imageHasAlpha(const QImage& image)
{
    return Bitmap::hasAlpha(image);
}

namespace DocumentRenderer {

namespace {

/// Annotation and background colours are sRGB; a bitmap in another colour space gets them converted into its own.
class Colors {
public:
    explicit Colors(const QPainter& painter)
    {
        if (const auto* image = dynamic_cast<const QImage*>(painter.device()))
            *this = Colors(image->colorSpace());
    }

    explicit Colors(const QColorSpace& space)
    {
        const QColorSpace sRGB(QColorSpace::SRgb);
        if (space.isValid() && space != sRGB)
            m_transform = sRGB.transformationToColorSpace(space);
    }

    /// The red, green and blue of `color` with `alpha`.
    QColor operator()(const AnnotationColor& color, double alpha) const
    {
        const QColor rgb = AnnotationColor(color.red, color.green, color.blue, alpha).cgColor();
        return m_transform ? m_transform->map(rgb) : rgb;
    }

private:
    std::optional<QColorTransform> m_transform;
};

double devicePixelRatio(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatio() : 1;
}

/// The painter's device in device pixels.
QRect deviceRect(const QPainter& painter)
{
    if (const auto* image = dynamic_cast<const QImage*>(painter.device()))
        return image->rect();
    const QPaintDevice* device = painter.device();
    if (!device)
        return {};
    const double ratio = devicePixelRatio(painter);
    return QRect(0, 0, int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)));
}

/// The part of the device that drawing may still reach: the device, inside the painter's clip.
QRect reachable(const QPainter& painter)
{
    QRect rect = deviceRect(painter);
    if (painter.hasClipping())
        rect &= painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect();
    return rect;
}

/// Sets the painter to draw in device pixels, whatever its transform and pixel ratio.
void drawInDevicePixels(QPainter& painter)
{
    const double ratio = devicePixelRatio(painter);
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
}

/// Whether drawing inside `area` (document units) can reach the part of the device still drawable: a band of a
/// render skips what lies outside it before any outline is made.
bool reaches(const QPainter& painter, const QRectF& area)
{
    const QRectF mapped = painter.deviceTransform().mapRect(area);
    if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y()) || !std::isfinite(mapped.width())
        || !std::isfinite(mapped.height()))
        return true;
    return mapped.adjusted(-2, -2, 2, 2).toAlignedRect().intersects(reachable(painter));
}

/// Runs `draw` with alpha `alpha` applied to its drawing as a whole: below 1, `draw` paints opaquely into a
/// transparency layer covering only `area` (document units) on the device, and the layer is composited once.
template <typename Draw> void inLayer(QPainter& painter, double alpha, const QRectF& area, const Draw& draw)
{
    if (!(alpha < 1)) {
        draw(painter);
        return;
    }
    // Two device pixels more on every side hold the antialiased edge.
    QRect rect = reachable(painter);
    const QRectF mapped = painter.deviceTransform().mapRect(area);
    if (std::isfinite(mapped.x()) && std::isfinite(mapped.y()) && std::isfinite(mapped.width())
        && std::isfinite(mapped.height()))
        rect &= mapped.adjusted(-2, -2, 2, 2).toAlignedRect();
    if (rect.isEmpty())
        return;
    QImage layer(rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    QPainter inner(&layer);
    inner.setRenderHints(painter.renderHints());
    inner.setWorldTransform(painter.deviceTransform() * QTransform::fromTranslate(-rect.x(), -rect.y()));
    draw(inner);
    inner.end();

    painter.save();
    drawInDevicePixels(painter);
    painter.setOpacity(painter.opacity() * std::max(alpha, 0.0));
    painter.drawImage(rect.topLeft(), layer);
    painter.restore();
}

/// Where a mark draws, in document units, with room for its stroke and its glyphs.
QRectF markArea(const Annotation& annotation)
{
    const double width = std::isfinite(annotation.style.lineWidth) ? std::fabs(annotation.style.lineWidth) : 0;
    QRectF area = annotation.shape.bounds();
    if (const auto* segment = annotation.shape.segment()) {
        if (const auto head = AnnotationShape::arrowHead(segment->from, segment->to, annotation.style.lineWidth);
            head && annotation.shape.kind() == AnnotationShape::Kind::arrow) {
            for (const QPointF& p : { head->tip, head->left, head->right })
                area |= QRectF(p, QSizeF(0, 0));
        }
    }
    double glyphs = 0;
    if (const auto* text = annotation.shape.text())
        glyphs = std::fabs(text->fontSize) * 0.5;
    else if (const auto* counter = annotation.shape.counter())
        glyphs = std::fabs(counter->fontSize) * 0.5;
    const double grow = width + (std::isfinite(glyphs) ? glyphs : 0);
    return area.adjusted(-grow, -grow, grow, grow);
}

void drawGlyphs(QPainter& painter, const TextLayout::Line& line, const QPointF& origin, const QColor& color)
{
    painter.save();
    painter.setPen(color);
    for (const QGlyphRun& run : line.glyphRuns())
        painter.drawGlyphRun(origin, run);
    painter.restore();
}

/// A translucent arrow as one shape: its stroked shaft joined with its head, filled once. It looks as the two
/// drawn opaquely into a layer composited with the colour's alpha, without a layer as large as the arrow's box.
void fillTranslucentArrow(QPainter& painter, const Annotation& annotation, const QColor& color)
{
    const AnnotationShape::Segment& segment = *annotation.shape.segment();
    QPainterPathStroker stroker;
    stroker.setWidth(annotation.style.lineWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath shape = stroker.createStroke(annotation.shape.path(annotation.style.lineWidth));
    if (const auto head = AnnotationShape::arrowHead(segment.from, segment.to, annotation.style.lineWidth)) {
        QPainterPath tip;
        tip.addPolygon(QPolygonF({ head->tip, head->left, head->right, head->tip }));
        shape = shape.united(tip);
    }
    painter.fillPath(shape, color);
}

/// An opaque line with round caps: a flat-capped line, which Qt rasterises along a fast path whatever its length,
/// and a disc at each end. A round-capped stroke of a long line costs milliseconds in Qt's general rasteriser.
void strokeOpaqueLine(QPainter& painter, const QPointF& from, const QPointF& to, const QPen& pen)
{
    QPen flat = pen;
    flat.setCapStyle(Qt::FlatCap);
    painter.setPen(flat);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(from, to);
    const double radius = pen.widthF() / 2;
    QPainterPath caps;
    caps.addEllipse(from, radius, radius);
    caps.addEllipse(to, radius, radius);
    caps.setFillRule(Qt::WindingFill);
    painter.fillPath(caps, pen.color());
}

/// What a render works out once for a mark, so that the bands it touches only draw it: none of it depends on the
/// thread (Qt's fonts do, and stay with each band).
struct PreparedMark {
    /// The outline of a rectangle's, an ellipse's or a line's stroke (document units).
    QPainterPath outline;
    /// A counter's `CounterLayout::glyphsMiddle`.
    std::optional<QPointF> glyphsMiddle;
};

/// The pen a rectangle, ellipse or line is stroked with.
QPen markPen(const Annotation& annotation, const QColor& color)
{
    QPen pen(color, annotation.style.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (annotation.shape.kind() == AnnotationShape::Kind::rectangle)
        pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

/// A copy of `path` that shares no data with it. Qt fills a path through a form of it that it makes on first use and
/// keeps inside the path's shared data, unguarded: a path made once for a render and filled by bands on several
/// threads would be filled through one form made by two of them at once.
QPainterPath unshared(const QPainterPath& path)
{
    QPainterPath copy = path;
    if (copy.elementCount() > 0)
        copy.setElementPositionAt(0, copy.elementAt(0).x, copy.elementAt(0).y);
    return copy;
}

/// Strokes `path` as Qt's strokePath does, by filling the stroke's outline: `outline` when it is already made from
/// `path` and the pen's shape. Only on a painter without scaling, where Qt flattens curves to the same tolerance as
/// QPainterPathStroker, and with a pen of some width (Qt draws a zero width as a hairline).
void strokeMark(QPainter& painter, const QPainterPath& path, const QPen& pen, const QPainterPath* outline)
{
    const double width = pen.widthF();
    if (painter.deviceTransform().type() > QTransform::TxTranslate || !(width > 0) || !std::isfinite(width)
        || pen.isCosmetic()) {
        painter.strokePath(path, pen);
        return;
    }
    painter.fillPath(outline ? unshared(*outline) : QPainterPathStroker(pen).createStroke(path), pen.brush());
}

void drawMarkShape(QPainter& painter, const Annotation& annotation, bool isEditing, const QColor& color,
    const Colors& colors, const PreparedMark* prepared)
{
    const AnnotationShape& shape = annotation.shape;
    const AnnotationColor& style = annotation.style.color;
    const double lineWidth = annotation.style.lineWidth;
    const QPen pen = markPen(annotation, color);
    const QPainterPath* outline = prepared && !prepared->outline.isEmpty() ? &prepared->outline : nullptr;
    painter.setBrush(Qt::NoBrush);

    switch (shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
        strokeMark(painter, shape.path(lineWidth), pen, outline);
        break;
    case AnnotationShape::Kind::line:
        if (color.alpha() < 255)
            strokeMark(painter, shape.path(lineWidth), pen, outline);
        else
            strokeOpaqueLine(painter, shape.segment()->from, shape.segment()->to, pen);
        break;
    case AnnotationShape::Kind::arrow: {
        if (color.alpha() < 255) {
            fillTranslucentArrow(painter, annotation, color);
            break;
        }
        const AnnotationShape::Segment& segment = *shape.segment();
        const auto head = AnnotationShape::arrowHead(segment.from, segment.to, lineWidth);
        strokeOpaqueLine(painter, segment.from, head ? head->shaftEnd : segment.to, pen);
        if (head) {
            QPainterPath tip;
            tip.moveTo(head->tip);
            tip.lineTo(head->left);
            tip.lineTo(head->right);
            tip.closeSubpath();
            tip.setFillRule(Qt::WindingFill);
            painter.fillPath(tip, color);
        }
        break;
    }
    case AnnotationShape::Kind::text: {
        const TextContent& text = *shape.text();
        const TextLayout layout = TextLayout::make(text.string, text.fontSize);
        QColor textColor = color;
        if (text.style == TextStyle::background) {
            const double horizontal = Numbers::roundHalfAway(0.4 * text.fontSize);
            const double vertical = Numbers::roundHalfAway(0.2 * text.fontSize);
            const QRectF box = QRectF(text.origin.x(), text.origin.y(), std::max(layout.width, 1.0), layout.height)
                                   .adjusted(-horizontal, -vertical, horizontal, vertical);
            const double radius = std::min(box.height() * 0.5, text.fontSize * 0.3);
            QPainterPath label;
            label.addRoundedRect(box, radius, radius);
            painter.fillPath(label, color);
            textColor = colors(style.contrasting(), 1);
        }
        if (isEditing)
            break;
        for (qsizetype i = 0; i < layout.lines.size(); ++i) {
            const QPointF origin(text.origin.x(), text.origin.y() + double(i) * layout.lineHeight + layout.baselineOffset);
            drawGlyphs(painter, layout.lines.at(i), origin, textColor);
        }
        break;
    }
    case AnnotationShape::Kind::counter: {
        const AnnotationShape::Counter& counter = *shape.counter();
        const CounterLayout layout = prepared && prepared->glyphsMiddle
            ? CounterLayout::make(counter.center, counter.number, counter.fontSize, *prepared->glyphsMiddle)
            : CounterLayout::make(counter.center, counter.number, counter.fontSize);
        QPainterPath disc;
        disc.addEllipse(layout.disc);
        painter.fillPath(disc, color);
        drawGlyphs(painter, layout.line, layout.textOrigin, colors(style.contrasting(), 1));
        break;
    }
    case AnnotationShape::Kind::highlight:
    case AnnotationShape::Kind::pixelate:
    case AnnotationShape::Kind::blur:
        break;
    }
}

/// `area`: the mark's `markArea`; `prepared`, when given, what the render worked out for it.
void drawMarkWith(QPainter& painter, const Annotation& annotation, bool isEditing, const Colors& colors,
    const QRectF& area, const PreparedMark* prepared = nullptr)
{
    const double alpha = annotation.style.color.alpha;
    painter.save();
    switch (annotation.shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
    case AnnotationShape::Kind::line:
    case AnnotationShape::Kind::arrow:
        // Each is filled as one shape, composited once: the same as a layer with the colour's alpha.
        drawMarkShape(painter, annotation, isEditing, colors(annotation.style.color, alpha), colors, prepared);
        break;
    default: {
        const QColor color = colors(annotation.style.color, alpha < 1 ? 1.0 : alpha);
        inLayer(painter, alpha, area,
            [&](QPainter& target) { drawMarkShape(target, annotation, isEditing, color, colors, prepared); });
        break;
    }
    }
    painter.restore();
}

void drawRedactions(const QList<Annotation>& ordered, RedactionImages& images, const QRectF& imageRect, QPainter& painter)
{
    for (const Annotation& annotation : ordered) {
        const AnnotationShape::Kind kind = annotation.shape.kind();
        if ((kind != AnnotationShape::Kind::pixelate && kind != AnnotationShape::Kind::blur)
            || !reaches(painter, annotation.shape.bounds()))
            continue;
        const auto image = kind == AnnotationShape::Kind::pixelate ? images.pixelated() : images.blurred();
        if (!image)
            continue;
        painter.save();
        painter.setClipRect(annotation.shape.bounds() & imageRect, Qt::IntersectClip);
        // Pixelation enlarges the small copy into hard-edged blocks; the blurred copy is smoothed.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, kind == AnnotationShape::Kind::blur);
        painter.drawImage(imageRect, *image);
        painter.restore();
    }
}

/// The coverage of an outline in device pixels, cut to `clip`: `mask` (Format_Alpha8) holds the pixels of `area`.
struct Coverage {
    QRect area;
    QImage mask;
};

/// The coverage of `mapped` (device pixels) inside `clip`, or none when nothing of it falls there.
std::optional<Coverage> coverageOf(const QPainterPath& mapped, const QRect& clip, bool antialiased)
{
    // Cut to the device before it becomes whole pixels: a damaged document can put an outline beyond any int.
    const QRectF reach = mapped.boundingRect().adjusted(-1, -1, 1, 1).intersected(QRectF(clip));
    if (!(reach.width() > 0 && reach.height() > 0))
        return std::nullopt;
    Coverage coverage;
    coverage.area = reach.toAlignedRect() & clip;
    if (coverage.area.isEmpty())
        return std::nullopt;
    coverage.mask = QImage(coverage.area.size(), QImage::Format_Alpha8);
    if (coverage.mask.isNull())
        return std::nullopt;
    coverage.mask.fill(0);
    QPainter painter(&coverage.mask);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.translate(-coverage.area.x(), -coverage.area.y());
    painter.fillPath(mapped, Qt::black);
    return coverage;
}

/// The painter's device when multiplying can be done here rather than by Qt: a 32-bit image, at full opacity.
QImage* multipliable(QPainter& painter)
{
    auto* image = dynamic_cast<QImage*>(painter.device());
    const bool direct = image && painter.opacity() == 1
        && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied);
    return direct ? image : nullptr;
}

/// Strokes `path` with `pen` in multiply composition. `outline`, when given, is the stroke's outline already made
/// from `path` and `pen` by QPainterPathStroker.
void strokeMultiplied(QPainter& painter, const QPainterPath& path, const QPen& pen, const QPainterPath* outline = nullptr)
{
    QImage* const image = multipliable(painter);
    // A clip of one rectangle (the content's place on a background canvas) is honoured here; any other, Qt's.
    QRect clip = deviceRect(painter);
    bool clipped = false;
    if (painter.hasClipping()) {
        const QRegion region = painter.deviceTransform().map(painter.clipRegion());
        clipped = region.rectCount() != 1;
        clip &= region.boundingRect();
    }
    if (!image || clipped) {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.strokePath(path, pen);
        painter.restore();
        return;
    }
    const QPainterPath mapped
        = unshared(painter.deviceTransform().map(outline ? *outline : QPainterPathStroker(pen).createStroke(path)));
    if (const auto coverage = coverageOf(mapped, clip, painter.testRenderHint(QPainter::Antialiasing)))
        MultiplyBlend::intoImage(*image, coverage->area, coverage->mask, qPremultiply(pen.color().rgba()));
}

/// Locations in the same order, made strictly increasing: QGradient keeps one colour per location, where a hard
/// edge needs two. Equal neighbours are moved apart by the smallest step a double allows.
QList<double> separatedLocations(QList<double> locations)
{
    for (qsizetype i = 1; i < locations.size(); ++i)
        locations[i] = std::max(locations[i], std::nextafter(locations[i - 1], 2.0));
    if (!locations.isEmpty() && locations.last() > 1) {
        locations.last() = 1;
        for (qsizetype i = locations.size() - 2; i >= 0; --i)
            locations[i] = std::min(locations[i], std::nextafter(locations[i + 1], -1.0));
    }
    return locations;
}

/// Fills the canvas; false when the fill cannot be made (a gradient without usable stops).
bool fillCanvas(const BackgroundFill& fill, const QRectF& canvas, QPainter& painter, const Colors& colors)
{
    if (const AnnotationColor* color = fill.solidColor()) {
        painter.fillRect(canvas, colors(*color, 1));
        return true;
    }
    const BackgroundGradient& gradient = *fill.gradient();
    if (gradient.stops.isEmpty())
        return false;
    QList<double> locations;
    for (const BackgroundGradient::Stop& stop : gradient.stops) {
        if (!std::isfinite(stop.location))
            return false;
        locations.append(std::clamp(stop.location, 0.0, 1.0));
    }
    locations = separatedLocations(locations);
    const auto [start, end] = BackgroundGradient::endPoints(canvas, gradient.angle);
    QLinearGradient linear(start, end);
    linear.setSpread(QGradient::PadSpread);
    for (qsizetype i = 0; i < gradient.stops.size(); ++i)
        linear.setColorAt(locations.at(i), colors(gradient.stops.at(i).color, 1));
    painter.fillRect(canvas, linear);
    return true;
}

/// One axis of the shadow's nine-patch: stretches of the target and where each reads from the small mask.
struct Span {
    int target = 0;
    int length = 0;
    int source = 0;
    int sourceLength = 0;
};

QList<Span> spans(int full, int corner, bool stretched)
{
    if (!stretched)
        return { { 0, full, 0, full } };
    return { { 0, corner, 0, corner }, { corner, full - 2 * corner, corner, 1 }, { full - corner, corner, corner + 1, corner } };
}

/// The content's soft shadow, ready to be laid down: the blur of one rounded rectangle, made at a size that does not
/// depend on the content's (a small rounded rectangle blurred with box blurs, whose middle row and column are
/// stretched along the straight edges). Made once, it serves every band of a render.
struct ShadowPatch {
    /// Where the whole shadow lies, in device pixels.
    QRect bounds;
    int corner = 0;
    bool stretchX = false;
    bool stretchY = false;
    /// The small blurred shadow, premultiplied black.
    QImage patch;

    ShadowPatch translated(int dy) const
    {
        ShadowPatch moved = *this;
        moved.bounds.translate(0, dy);
        return moved;
    }
};

/// The shadow of `layout`'s content on a device reached through `device`, or none when nothing of it would show
/// inside `reach` (device pixels).
std::optional<ShadowPatch> makeShadowPatch(const BackgroundLayout& layout, const BackgroundShadow& shadow, double scale,
    const QTransform& device, const QRect& reach)
{
    const double sigma = std::max(0.0, scale * shadow.blur / 2);
    const QPointF offset(scale * shadow.offset.x(), scale * shadow.offset.y());
    const QRectF shape = device.mapRect(layout.contentRect).translated(offset);
    const double radius = std::max(0.0, layout.cornerRadius * std::sqrt(std::fabs(device.determinant())));
    if (!std::isfinite(sigma) || !std::isfinite(radius) || !std::isfinite(shape.x()) || !std::isfinite(shape.y())
        || !std::isfinite(shape.width()) || !std::isfinite(shape.height()) || shape.isEmpty())
        return std::nullopt;

    ShadowPatch result;
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const QRect bounds = QRect(QPoint(int(std::floor(shape.left())) - margin, int(std::floor(shape.top())) - margin),
        QPoint(int(std::ceil(shape.right())) + margin - 1, int(std::ceil(shape.bottom())) + margin - 1));
    const QRect target = bounds & reach;
    if (target.isEmpty() || qint64(bounds.width()) * bounds.height() <= 0)
        return std::nullopt;
    result.bounds = bounds;
    // Columns farther than this from both ends only see the straight edges: all equal.
    const int corner = int(std::ceil(radius)) + 2 * margin + 1;
    result.corner = corner;
    result.stretchX = bounds.width() > 2 * corner + 1;
    result.stretchY = bounds.height() > 2 * corner + 1;
    const QSize small(result.stretchX ? 2 * corner + 1 : bounds.width(), result.stretchY ? 2 * corner + 1 : bounds.height());
    if (qint64(small.width()) * small.height() > Bitmap::maximumPixels)
        return std::nullopt;

    QImage mask(small, QImage::Format_Alpha8);
    if (mask.isNull())
        return std::nullopt;
    mask.fill(0);
    {
        QPainter shapePainter(&mask);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(Qt::black);
        const QRectF smallShape(shape.x() - bounds.x(), shape.y() - bounds.y(),
            shape.width() - (bounds.width() - small.width()), shape.height() - (bounds.height() - small.height()));
        shapePainter.drawRoundedRect(smallShape, radius, radius);
    }
    BoxBlur::blur(mask, sigma);

    result.patch = QImage(small, QImage::Format_ARGB32_Premultiplied);
    if (result.patch.isNull())
        return std::nullopt;
    const double opacity = std::clamp(shadow.opacity, 0.0, 1.0);
    std::array<QRgb, 256> shades;
    for (int coverage = 0; coverage < 256; ++coverage)
        shades[coverage] = qRgba(0, 0, 0, int(std::lround(coverage * opacity)));
    for (int y = 0; y < small.height(); ++y) {
        const uchar* in = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(result.patch.scanLine(y));
        for (int x = 0; x < small.width(); ++x)
            out[x] = shades[in[x]];
    }
    return result;
}

/// Lays `shadow` down on the painter's device, leaving out `covered`: device pixels that opaque content will cover
/// afterwards.
void drawShadowPatch(const ShadowPatch& shadow, QPainter& painter, const QRegion& covered)
{
    const QRect& bounds = shadow.bounds;
    const QRect target = bounds & reachable(painter);
    if (target.isEmpty())
        return;
    const QImage& patch = shadow.patch;
    painter.save();
    drawInDevicePixels(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Span& column : spans(bounds.width(), shadow.corner, shadow.stretchX)) {
        for (const Span& row : spans(bounds.height(), shadow.corner, shadow.stretchY)) {
            const QRect piece(bounds.x() + column.target, bounds.y() + row.target, column.length, row.length);
            for (const QRect& part : (QRegion(piece & target) - covered)) {
                // A stretched span repeats one column or row of the patch: where the columns repeat, each row is
                // one colour (plain fills, the fastest there are); where the rows repeat, one row of the patch is
                // tiled downwards. The corners are copied pixel for pixel.
                const bool acrossX = column.sourceLength == 1;
                const bool acrossY = row.sourceLength == 1;
                const int sx = column.source + (acrossX ? 0 : part.x() - piece.x());
                const int sy = row.source + (acrossY ? 0 : part.y() - piece.y());
                const auto shade = [&](int x, int y) { return QColor::fromRgba(qUnpremultiply(patch.pixel(x, y))); };
                if (acrossX && acrossY) {
                    painter.fillRect(part, shade(sx, sy));
                } else if (acrossX) {
                    for (int y = 0; y < part.height(); ++y)
                        painter.fillRect(QRect(part.x(), part.y() + y, part.width(), 1), shade(sx, sy + y));
                } else if (acrossY) {
                    QBrush tile(patch.copy(sx, sy, part.width(), 1));
                    tile.setTransform(QTransform::fromTranslate(part.x(), part.y()));
                    painter.fillRect(part, tile);
                } else {
                    painter.drawImage(part.topLeft(), patch, QRect(sx, sy, part.width(), part.height()));
                }
            }
        }
    }
    painter.restore();
}

/// Fills the canvas, leaving out `covered`: device pixels that opaque content will cover afterwards. False when the
/// fill cannot be made; the canvas then has no shadow either.
bool paintFill(const BackgroundFill& fill, const BackgroundLayout& layout, QPainter& painter, const QRegion& covered)
{
    const Colors colors(painter);
    painter.save();
    if (!covered.isEmpty()) {
        const QTransform canvas = painter.worldTransform();
        drawInDevicePixels(painter);
        painter.setClipRegion(QRegion(deviceRect(painter)) - covered, Qt::IntersectClip);
        painter.setWorldTransform(canvas);
    }
    const bool filled = fillCanvas(fill, QRectF(QPointF(0, 0), layout.size), painter, colors);
    painter.restore();
    return filled;
}

/// The whole-pixel size of a canvas, or none when it is empty or too large to make.
std::optional<QSize> pixelSize(double width, double height)
{
    const auto w = Numbers::exactInteger<int>(Numbers::roundHalfAway(width));
    const auto h = Numbers::exactInteger<int>(Numbers::roundHalfAway(height));
    if (!w || !h || *w <= 0 || *h <= 0 || qint64(*w) * qint64(*h) > Bitmap::maximumPixels)
        return std::nullopt;
    return QSize(*w, *h);
}

/// The pixels an opaque content image will cover entirely once drawn into its rounded rectangle: the rectangle
/// without its corner squares. Empty unless the rectangle lies on whole pixels.
QRegion coveredByContent(const BackgroundLayout& layout)
{
    const QRectF& r = layout.contentRect;
    const QRect whole = r.toRect();
    if (QRectF(whole) != r)
        return {};
    const int corner = int(std::ceil(layout.cornerRadius));
    return QRegion(whole.adjusted(corner, 0, -corner, 0)) + QRegion(whole.adjusted(0, corner, 0, -corner));
}

/// The part of an image of `size` that the document keeps: its crop made whole and cut to the image, or the whole
/// image when that leaves nothing or everything.
QRect visibleRect(const AnnotationDocument& document, const QSize& size)
{
    const QRect whole(QPoint(0, 0), size);
    if (!document.crop)
        return whole;
    const QRectF cropped = Geometry::integral(*document.crop) & QRectF(whole);
    if (cropped.isEmpty() || cropped == QRectF(whole))
        return whole;
    return cropped.toRect();
}

/// The making of the redaction copies the document's areas draw from, one step for each copy the document needs
/// (the steps may run at once: each copy is made on its own), so that painters on several threads can then share
/// them. The blurred copy is made only under the blurred areas.
struct RedactionSteps {
    std::function<void()> blurred;
    std::function<void()> pixelated;
};

RedactionSteps redactionSteps(const AnnotationDocument& document, RedactionImages& images)
{
    const QRectF imageRect(QPointF(0, 0), document.imageSize);
    const double toBaseX = images.base.width() / document.imageSize.width();
    const double toBaseY = images.base.height() / document.imageSize.height();
    QRegion blurred;
    bool pixelated = false;
    bool blurs = false;
    for (const Annotation& annotation : document.annotations) {
        if (annotation.shape.kind() == AnnotationShape::Kind::pixelate)
            pixelated = true;
        if (annotation.shape.kind() != AnnotationShape::Kind::blur)
            continue;
        blurs = true;
        const QRectF area = annotation.shape.bounds() & imageRect;
        const QRectF mapped(area.x() * toBaseX, area.y() * toBaseY, area.width() * toBaseX, area.height() * toBaseY);
        if (mapped.isValid() && std::isfinite(mapped.width()) && std::isfinite(mapped.height()))
            blurred += mapped.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    RedactionSteps steps;
    if (blurs) {
        if (!blurred.isEmpty())
            images.restrictTo(blurred);
        steps.blurred = [&images] { images.blurred(); };
    }
    if (pixelated)
        steps.pixelated = [&images] { images.pixelated(); };
    return steps;
}

/// What drawing a document's annotations works out before it paints: worked out once per render, so that the bands
/// of a render only read it and none lays out the texts or strokes the outlines that the others need too.
struct Scene {
    QList<Annotation> ordered;
    /// Per annotation of `ordered`: for a mark its `markArea`, for a highlight its reach; else empty.
    QList<QRectF> areas;
    /// Per annotation of `ordered`: a highlight's pen.
    QList<QPen> pens;
    QRectF imageRect;
    bool hasHighlights = false;

    /// Per annotation of `ordered`, once `preparations` have run: a highlight's stroke outline (document units) and
    /// its coverage on the device, and what each band would otherwise work out again for a mark.
    std::vector<QPainterPath> outlines;
    std::vector<std::optional<Coverage>> coverages;
    std::vector<PreparedMark> marks;
    /// Where the coverages lie: the device of the painter they are made for is reached through `toDevice`.
    std::optional<QTransform> toDevice;

    /// `marksLater`: the marks' areas (a text's needs its layout) are left to `preparations`, to be worked out side
    /// by side with the rest.
    Scene(const AnnotationDocument& document, const Colors& colors, bool marksLater = false)
        : ordered(document.drawingOrder())
        , imageRect(QPointF(0, 0), document.imageSize)
        , outlines(size_t(ordered.size()))
        , coverages(size_t(ordered.size()))
        , marks(size_t(ordered.size()))
    {
        areas.resize(ordered.size());
        pens.resize(ordered.size());
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const Annotation& annotation = ordered.at(i);
            if (annotation.shape.kind() == AnnotationShape::Kind::highlight) {
                hasHighlights = true;
                const double grow = annotation.style.lineWidth * 0.5 + 1;
                areas[i] = annotation.shape.bounds().adjusted(-grow, -grow, grow, grow);
                pens[i] = QPen(colors(annotation.style.color, annotation.style.color.alpha), annotation.style.lineWidth,
                    Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
            } else if (annotation.shape.layer() == AnnotationLayer(AnnotationLayer::mark) && !marksLater) {
                areas[i] = markArea(annotation);
            }
        }
    }

    /// The work that the scene drawn band by band, each band on its own thread, would have each band do again: made
    /// once instead by these steps, which may run at once, for an antialiased painter whose device is reached
    /// through `device` (a translation), clipped to `clip` (device pixels). They also work out the marks' areas.
    QList<std::function<void()>> preparations(const QTransform& device, const QRect& clip)
    {
        toDevice = device;
        QList<std::function<void()>> steps;
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            if (ordered.at(i).shape.kind() != AnnotationShape::Kind::highlight)
                continue;
            steps.append([this, i, device, clip] {
                outlines[size_t(i)] = QPainterPathStroker(pens.at(i)).createStroke(
                    AnnotationShape::highlightPath(*ordered.at(i).shape.points()));
                coverages[size_t(i)] = coverageOf(device.map(outlines[size_t(i)]), clip, true);
            });
        }
        // Marks are many and quick: a few steps share them.
        constexpr qsizetype shares = 8;
        for (qsizetype share = 0; share < shares; ++share) {
            steps.append([this, share] {
                for (qsizetype i = share; i < ordered.size(); i += shares) {
                    if (ordered.at(i).shape.layer() == AnnotationLayer(AnnotationLayer::mark)) {
                        areas[i] = markArea(ordered.at(i));
                        marks[size_t(i)] = prepared(ordered.at(i));
                    }
                }
            });
        }
        return steps;
    }

    static PreparedMark prepared(const Annotation& annotation)
    {
        PreparedMark mark;
        const AnnotationShape& shape = annotation.shape;
        switch (shape.kind()) {
        case AnnotationShape::Kind::rectangle:
        case AnnotationShape::Kind::ellipse:
        case AnnotationShape::Kind::line:
            if (const QPen pen = markPen(annotation, Qt::black); pen.widthF() > 0 && std::isfinite(pen.widthF()))
                mark.outline = QPainterPathStroker(pen).createStroke(shape.path(annotation.style.lineWidth));
            break;
        case AnnotationShape::Kind::counter:
            mark.glyphsMiddle = CounterLayout::glyphsMiddle(shape.counter()->number, shape.counter()->fontSize);
            break;
        default:
            break;
        }
        return mark;
    }
};

/// Multiplies the highlight `index` of `scene` from its coverage made beforehand; false when the painter is not the
/// one the coverage was made for, or a band of it (the same device rows from a later first row), and the stroke must
/// be made here.
bool multiplyPrepared(QPainter& painter, const Scene& scene, qsizetype index)
{
    QImage* const image = multipliable(painter);
    const QTransform device = painter.deviceTransform();
    if (!image || !scene.toDevice || !painter.testRenderHint(QPainter::Antialiasing)
        || device.type() > QTransform::TxTranslate || scene.toDevice->type() > QTransform::TxTranslate
        || device.dx() != scene.toDevice->dx())
        return false;
    const double shift = scene.toDevice->dy() - device.dy();
    const int top = int(shift);
    if (double(top) != shift)
        return false;
    const std::optional<Coverage>& coverage = scene.coverages.at(size_t(index));
    if (!coverage)
        return true;
    QRect rows = coverage->area.translated(0, -top) & deviceRect(painter);
    if (painter.hasClipping()) {
        const QRegion region = device.map(painter.clipRegion());
        if (region.rectCount() != 1)
            return false;
        rows &= region.boundingRect();
    }
    if (rows.isEmpty())
        return true;
    const QImage& mask = coverage->mask;
    const QImage part(mask.constScanLine(rows.y() + top - coverage->area.y()) + (rows.x() - coverage->area.x()),
        rows.width(), rows.height(), mask.bytesPerLine(), QImage::Format_Alpha8);
    MultiplyBlend::intoImage(*image, rows, part, qPremultiply(scene.pens.at(index).color().rgba()));
    return true;
}

void drawScene(const Scene& scene, RedactionImages& images, bool holdsImage, const std::optional<QUuid>& editing,
    const Colors& colors, QPainter& painter)
{
    const QList<Annotation>& ordered = scene.ordered;
    drawRedactions(ordered, images, scene.imageRect, painter);

    if (scene.hasHighlights) {
        if (!holdsImage) {
            QRegion areas;
            for (qsizetype i = 0; i < ordered.size(); ++i) {
                if (ordered.at(i).shape.kind() != AnnotationShape::Kind::highlight)
                    continue;
                const QRectF area = Geometry::integral(scene.areas.at(i)) & scene.imageRect;
                // A damaged stroke can reach no finite place, and a damaged image size none within whole pixels.
                constexpr double farthest = 1 << 30;
                const bool whole = std::fabs(area.left()) < farthest && std::fabs(area.top()) < farthest
                    && std::fabs(area.right()) < farthest && std::fabs(area.bottom()) < farthest;
                if (whole && !area.isEmpty())
                    areas += area.toRect();
            }
            painter.save();
            painter.setClipRegion(areas, Qt::IntersectClip);
            painter.drawImage(scene.imageRect, images.base);
            drawRedactions(ordered, images, scene.imageRect, painter);
            painter.restore();
        }
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const Annotation& highlight = ordered.at(i);
            if (highlight.shape.kind() != AnnotationShape::Kind::highlight || !reaches(painter, scene.areas.at(i)))
                continue;
            if (multiplyPrepared(painter, scene, i))
                continue;
            const QPainterPath& outline = scene.outlines.at(size_t(i));
            strokeMultiplied(painter, AnnotationShape::highlightPath(*highlight.shape.points()), scene.pens.at(i),
                outline.isEmpty() ? nullptr : &outline);
        }
    }

    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const Annotation& annotation = ordered.at(i);
        if (!(annotation.shape.layer() == AnnotationLayer(AnnotationLayer::mark)) || !reaches(painter, scene.areas.at(i)))
            continue;
        drawMarkWith(painter, annotation, editing && *editing == annotation.id, colors, scene.areas.at(i),
            &scene.marks.at(size_t(i)));
    }
}

/// Runs `run(0)` … `run(count - 1)` at once on the shared pool's threads and returns when all are done.
///
/// The helpers are the shared pool's long-lived threads, not threads made for one render: Qt keeps fonts and
/// rasterised glyphs per thread, and a new thread would load the font and hint every glyph again on each render.
/// Indices are handed out one at a time, in order, to threads that run them at once: a run may therefore wait for
/// the end of a run of a lower index that waits for nothing, which is already under way. Called on one of the pool's
/// threads, the calling thread takes indices too, so nothing waits on a helper that has not started: a render running
/// on that same pool, with all its threads busy, runs every index itself. Called from elsewhere, the calling thread
/// only waits: Qt splits a large fill (a translucent colour, a gradient) among the pool's threads unless it is drawn
/// on one of them, and such a fill drawn by the caller would wait for threads busy with the other indices.
void together(int count, const std::function<void(int)>& run)
{
    if (count <= 0)
        return;
    // Outlives this call: a helper that starts after every index is taken only looks at the counter and leaves.
    struct Handout {
        std::atomic<int> next { 0 };
        QSemaphore done;
    };
    const auto handout = std::make_shared<Handout>();
    QThreadPool* const pool = QThreadPool::globalInstance();
    const bool onPool = pool->contains(QThread::currentThread());
    const int helpers = std::min(count, std::max(pool->maxThreadCount(), 1));
    for (int helper = onPool ? 1 : 0; helper < helpers; ++helper) {
        pool->start([handout, run, count] {
            for (int index = handout->next.fetch_add(1); index < count; index = handout->next.fetch_add(1)) {
                run(index);
                handout->done.release();
            }
        });
    }
    if (onPool) {
        for (int index = handout->next.fetch_add(1); index < count; index = handout->next.fetch_add(1)) {
            run(index);
            handout->done.release();
        }
    }
    handout->done.acquire(count);
}

/// Pieces of work that other runs of `together` wait for, counted down as each ends.
class Countdown {
public:
    explicit Countdown(qsizetype count)
        : m_left(count)
    {
    }

    void done()
    {
        const std::lock_guard lock(m_mutex);
        if (--m_left == 0)
            m_ended.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [this] { return m_left <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    qsizetype m_left;
};

/// Rows of a render are painted in chunks of this many, from the bitmap's first row, whatever the number of cores:
/// Qt rounds a gradient and a smoothly scaled image by the first row of the painter's device, and a render must come
/// out the same on every machine. Chunks are several to a thread, so that threads that drew little take more.
constexpr int chunkRows = 128;

/// The chunks of `area`'s rows in an image of `height` rows: first rows and ends.
QList<std::pair<int, int>> chunksOf(const QRect& area, int height)
{
    QList<std::pair<int, int>> chunks;
    const int top = std::max(area.top(), 0);
    const int bottom = std::min(area.bottom() + 1, height);
    for (int row = top; row < bottom; row = (row / chunkRows + 1) * chunkRows)
        chunks.append({ row, std::min((row / chunkRows + 1) * chunkRows, bottom) });
    return chunks;
}

/// A painter on rows `top` to `bottom` of the image whose pixels are `bits`, in the image's own coordinates. Each
/// painter works on the image's rows (no copy), so chunks of one image can be painted at once on several threads.
struct RowsPainter {
    QImage rows;
    QPainter painter;

    RowsPainter(uchar* bits, const QImage& image, int top, int bottom)
        : rows(bits + qsizetype(top) * image.bytesPerLine(), image.width(), bottom - top, image.bytesPerLine(),
            image.format())
    {
        rows.setColorSpace(image.colorSpace());
        painter.begin(&rows);
        painter.translate(0, -top);
    }
};

/// Runs `draw` over the rows of `area` in `image`, chunk by chunk, the chunks painted at once on several threads.
/// `top` is the chunk's first row, where its device pixels begin. A pixel comes out as one painter over the whole
/// image makes it, since each row is rasterised on its own.
template <typename Draw> void inChunks(QImage& image, const QRect& area, const Draw& draw)
{
    const QList<std::pair<int, int>> chunks = chunksOf(area, image.height());
    uchar* const bits = image.bits();
    together(int(chunks.size()), [&](int index) {
        const auto [top, bottom] = chunks.at(index);
        RowsPainter rows(bits, image, top, bottom);
        draw(rows.painter, top);
    });
}

/// Paints rows of a background canvas: its fill, leaving out the region `covered` (canvas pixels) for opaque
/// content, and the shadow. `band` paints the rows from `top`, in the canvas's coordinates. On a canvas of whole
/// pixels nothing is drawn in `covered`, so the content may be there already.
void paintCanvasRows(const Background& background, const BackgroundLayout& layout, const QSize& canvas,
    const QRegion& covered, const std::optional<ShadowPatch>& shadow, QPainter& band, int top)
{
    QImage& rows = *static_cast<QImage*>(band.device());
    // A fill that reaches every pixel is opaque and leaves nothing of the black to see: it is not laid first. It lies
    // on whole pixels then, and is drawn without antialiasing: Qt's antialiased rectangle covers its bottom row not
    // quite whole, and that row would show the canvas's uninitialised memory through.
    const bool whole = QSizeF(canvas) == layout.size;
    if (!whole)
        rows.fill(Qt::black);
    band.save();
    band.setRenderHint(QPainter::Antialiasing, !whole);
    const QRegion coveredHere = covered.translated(0, -top);
    const bool filled = paintFill(background.fill, layout, band, coveredHere);
    band.setRenderHint(QPainter::Antialiasing);
    if (!filled && whole) {
        // Around the content only: what it covers may be drawn already.
        band.save();
        drawInDevicePixels(band);
        band.setClipRegion(QRegion(deviceRect(band)) - coveredHere, Qt::IntersectClip);
        band.fillRect(deviceRect(band), Qt::black);
        band.restore();
    }
    if (filled && shadow)
        drawShadowPatch(shadow->translated(-top), band, coveredHere);
    band.restore();
}

/// The canvas of `layout` for `original`, its pixels still to be painted (every one is, chunk by chunk, on the
/// chunks' threads); none when it cannot be made.
std::optional<QImage> unpaintedCanvas(const BackgroundLayout& layout, const QImage& original)
{
    const auto size = pixelSize(layout.size.width(), layout.size.height());
    if (!size)
        return std::nullopt;
    return Bitmap::makeUncleared(*size, original, false);
}

/// The background canvas of `layout`, painted; none when the canvas cannot be made.
std::optional<QImage> paintedCanvas(const Background& background, const BackgroundLayout& layout, const QImage& original)
{
    auto canvas = unpaintedCanvas(layout, original);
    if (!canvas)
        return std::nullopt;
    const std::optional<ShadowPatch> shadow
        = layout.shadow ? makeShadowPatch(layout, *layout.shadow, 1, QTransform(), canvas->rect()) : std::nullopt;
    inChunks(*canvas, canvas->rect(), [&](QPainter& band, int top) {
        paintCanvasRows(background, layout, canvas->size(), QRegion(), shadow, band, top);
    });
    return canvas;
}

/// Rendering as the steps say it: the annotated, cropped image made whole first, then drawn into the canvas through
/// its rounded rectangle. Content with alpha takes this road: a highlight multiplies what lies under it, and that
/// must be the image's own transparent pixels, not the fill.
std::optional<QImage> renderOntoBackground(const AnnotationDocument& document, const QImage& original)
{
    const auto annotated = renderAnnotated(document, original);
    if (!annotated)
        return std::nullopt;
    const BackgroundLayout layout = BackgroundLayout::make(
        *document.background, imageHasAlpha(original), annotated->width(), annotated->height());
    auto canvas = paintedCanvas(*document.background, layout, original);
    if (!canvas)
        return std::nullopt;
    QPainter painter(&*canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QBrush content(*annotated);
    content.setTransform(QTransform::fromTranslate(layout.contentRect.x(), layout.contentRect.y()));
    painter.setPen(Qt::NoPen);
    painter.fillPath(layout.contentPath(), content);
    return canvas;
}

/// The order to paint chunks in: first those the blurred copy does not show in, as they need not wait for it, and
/// in each group the busiest first, so that the last to end are short. A chunk's work is counted roughly: the
/// annotations that reach its rows (a text by its first line's origin and size), rows of the content counting one
/// more.
QList<int> paintingOrder(const QList<std::pair<int, int>>& chunks, const QList<Annotation>& annotations, double toDeviceY,
    const QRect& content)
{
    // Each annotation's rows on the canvas, and whether it is a blurred area.
    std::vector<std::tuple<double, double, bool>> reachedRows;
    for (const Annotation& annotation : annotations) {
        const TextContent* text = annotation.shape.text();
        const QRectF box = text ? QRectF(text->origin, QSizeF(1, 2 * text->fontSize)) : annotation.shape.bounds();
        reachedRows.emplace_back(box.top() + toDeviceY, box.bottom() + toDeviceY,
            annotation.shape.kind() == AnnotationShape::Kind::blur);
    }
    struct Work {
        bool blurred = false;
        int count = 0;
        int index = 0;
    };
    std::vector<Work> works;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const auto [top, bottom] = chunks.at(i);
        Work work { false, top <= content.bottom() && bottom > content.top() ? 1 : 0, int(i) };
        for (const auto& [from, to, blur] : reachedRows) {
            if (!(to >= top && from < bottom))
                continue;
            ++work.count;
            work.blurred = work.blurred || blur;
        }
        works.push_back(work);
    }
    std::stable_sort(works.begin(), works.end(), [](const Work& a, const Work& b) {
        return a.blurred != b.blurred ? !a.blurred : a.count > b.count;
    });
    QList<int> order;
    for (const Work& work : works)
        order.append(work.index);
    return order;
}

/// One of the content's corner squares on the canvas: the background kept from before the content covers it, laid
/// back where the rounded rectangle does not reach.
struct CornerSquare {
    QRect rect;
    /// The canvas's pixels there before the content, in the canvas's format.
    QImage background;
    /// Opaque outside the rounded rectangle, fading along the arc.
    QImage outside;
};

/// Copies the rows `top` to `bottom` of `corner` from `canvas` into its `background` (`into`: that image's bits).
void keepCorner(const CornerSquare& corner, uchar* into, const QImage& canvas, int top, int bottom)
{
    const int bytes = corner.rect.width() * canvas.depth() / 8;
    const int offset = corner.rect.x() * canvas.depth() / 8;
    for (int y = std::max(top, corner.rect.top()); y < std::min(bottom, corner.rect.bottom() + 1); ++y)
        std::memcpy(into + qsizetype(y - corner.rect.top()) * corner.background.bytesPerLine(),
            canvas.constScanLine(y) + offset, size_t(bytes));
}

/// Lays the kept background of `corner` back over the rows `top` to `bottom`, outside the rounded rectangle.
void layBackCorner(const CornerSquare& corner, QPainter& band, int top, int bottom)
{
    const int first = std::max(top, corner.rect.top());
    const int end = std::min(bottom, corner.rect.bottom() + 1);
    if (first >= end)
        return;
    const int skipped = first - corner.rect.top();
    const QImage& kept = corner.background;
    const QImage rows(kept.constScanLine(skipped), kept.width(), end - first, kept.bytesPerLine(), kept.format());
    QImage laid
        = rows.convertToFormat(Bitmap::isDeep(kept) ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
    const QImage& outside = corner.outside;
    laid.setAlphaChannel(
        QImage(outside.constScanLine(skipped), outside.width(), end - first, outside.bytesPerLine(), outside.format()));
    band.drawImage(QPoint(corner.rect.x(), first), laid);
}

/// The same result for an opaque original without the full-size annotated bitmap in between: the original and its
/// annotations are drawn straight into the content's place, clipped to its rectangle, and in the four corner squares
/// the background kept from before is laid back over what falls outside the rounded corners. A render then makes
/// one large bitmap instead of two.
///
/// Everything is one run of chunks of rows, each painting its background, its part of the content and its corners,
/// after the work that all chunks share: the shadow, the redaction copies and the annotations' outlines, made side by
/// side first. A chunk waits for each piece only where it needs it: the original goes first, the fill of most chunks
/// (which lies apart from the content) last, once the shadow has surely been made.
std::optional<QImage> renderOpaqueOntoBackground(const AnnotationDocument& document, const QImage& original)
{
    const QRect visible = visibleRect(document, original.size());
    const BackgroundLayout layout = BackgroundLayout::make(*document.background, false, visible.width(), visible.height());
    const QRegion covered = coveredByContent(layout);
    if (covered.isEmpty())
        return renderOntoBackground(document, original);
    auto canvas = unpaintedCanvas(layout, original);
    if (!canvas)
        return std::nullopt;
    const Background& background = *document.background;
    RedactionImages images(original, std::max(document.scale, 1.0));
    const Colors colors(Bitmap::colorSpaceOf(original));
    const QRect content = layout.contentRect.toRect();
    Scene scene(document, colors, true);

    std::vector<CornerSquare> corners;
    for (const QRect& rect : QRegion(content) - covered)
        corners.push_back({ rect, QImage(rect.size(), canvas->format()), QImage(rect.size(), QImage::Format_Alpha8) });
    std::vector<uchar*> cornerBits;
    for (CornerSquare& corner : corners) {
        if (corner.background.isNull() || corner.outside.isNull())
            return std::nullopt;
        cornerBits.push_back(corner.background.bits());
    }

    // The work all chunks share, longest first. The shadow is needed only for the fill, and the fill of most chunks
    // can wait until their content is drawn; the blurred copy only by the chunks it shows in.
    std::optional<ShadowPatch> shadow;
    const RedactionSteps redactions = redactionSteps(document, images);
    QList<std::function<void()>> shared;
    if (redactions.pixelated)
        shared.append(redactions.pixelated);
    shared.append(scene.preparations(QTransform::fromTranslate(content.x() - visible.x(), content.y() - visible.y()), content));
    shared.append([&] {
        const QPainterPath rounded = layout.contentPath();
        for (CornerSquare& corner : corners) {
            corner.outside.fill(255);
            QPainter mask(&corner.outside);
            mask.setRenderHint(QPainter::Antialiasing);
            mask.setCompositionMode(QPainter::CompositionMode_Clear);
            mask.fillPath(rounded.translated(-corner.rect.topLeft()), Qt::black);
        }
    });
    Countdown blurMade(redactions.blurred ? 1 : 0);
    Countdown shadowMade(1);
    Countdown sharedMade(shared.size());
    QList<std::function<void()>> first;
    if (redactions.blurred)
        first.append([&] {
            redactions.blurred();
            blurMade.done();
        });
    first.append([&] {
        if (layout.shadow)
            shadow = makeShadowPatch(layout, *layout.shadow, 1, QTransform(), canvas->rect());
        shadowMade.done();
    });
    for (const std::function<void()>& step : shared)
        first.append([&sharedMade, run = &step] {
            (*run)();
            sharedMade.done();
        });

    const bool whole = QSizeF(canvas->size()) == layout.size;
    const QList<std::pair<int, int>> chunks = chunksOf(canvas->rect(), canvas->height());
    const QList<int> order = paintingOrder(chunks, document.annotations, content.y() - visible.y(), content);
    const int firstChunk = int(first.size());
    const QPoint originalAt = content.topLeft() - visible.topLeft();
    uchar* const bits = canvas->bits();
    together(firstChunk + int(chunks.size()), [&](int index) {
        if (index < firstChunk) {
            first.at(index)();
            return;
        }
        const auto [top, bottom] = chunks.at(order.at(index - firstChunk));
        RowsPainter rows(bits, *canvas, top, bottom);
        QPainter& band = rows.painter;
        const QRect here(0, top, canvas->width(), bottom - top);
        const auto drawOriginal = [&](const QRegion& region) {
            for (const QRect& part : region & here) {
                band.save();
                band.setClipRect(part);
                band.drawImage(originalAt, original);
                band.restore();
            }
        };
        // The original where the content covers all needs nothing else made first.
        drawOriginal(covered);
        // The fill goes first where it lies under the content: in the rounded corners (and, on a canvas of part
        // pixels, everywhere, being laid over black).
        const bool cornerRows = !(QRegion(here) & (QRegion(content) - covered)).isEmpty();
        const bool fillFirst = cornerRows || !whole;
        if (fillFirst) {
            shadowMade.wait();
            paintCanvasRows(background, layout, canvas->size(), covered, shadow, band, top);
        }
        if (top <= content.bottom() && bottom > content.top()) {
            for (size_t i = 0; i < corners.size(); ++i)
                keepCorner(corners.at(i), cornerBits.at(i), *canvas, top, bottom);
            drawOriginal(QRegion(content) - covered);
            band.save();
            band.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            band.setClipRect(content);
            band.translate(originalAt);
            sharedMade.wait();
            for (const Annotation& annotation : scene.ordered) {
                if (annotation.shape.kind() == AnnotationShape::Kind::blur && reaches(band, annotation.shape.bounds())) {
                    blurMade.wait();
                    break;
                }
            }
            drawScene(scene, images, true, std::nullopt, colors, band);
            band.restore();
            for (const CornerSquare& corner : corners)
                layBackCorner(corner, band, top, bottom);
        }
        if (!fillFirst) {
            shadowMade.wait();
            paintCanvasRows(background, layout, canvas->size(), covered, shadow, band, top);
        }
    });
    return canvas;
}

} // namespace

std::optional<QImage> renderAnnotated(const AnnotationDocument& document, const QImage& original)
{
    if (original.isNull())
        return std::nullopt;
    // The original drawn 1:1 into the annotated bitmap is the original converted to that bitmap's format.
    auto annotated = Bitmap::converted(original, imageHasAlpha(original));
    if (!annotated)
        return std::nullopt;
    annotated->setColorSpace(Bitmap::colorSpaceOf(original));
    {
        QPainter painter(&*annotated);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        RedactionImages images(original, std::max(document.scale, 1.0));
        drawAnnotations(document, images, true, std::nullopt, painter);
    }
    const QRect visible = visibleRect(document, annotated->size());
    return visible == annotated->rect() ? *annotated : annotated->copy(visible);
}

std::optional<QImage> render(const AnnotationDocument& document, const QImage& original)
{
    if (!document.background)
        return renderAnnotated(document, original);
    if (original.isNull())
        return std::nullopt;
    if (imageHasAlpha(original))
        return renderOntoBackground(document, original);
    return renderOpaqueOntoBackground(document, original);
}

void drawAnnotations(const AnnotationDocument& document, RedactionImages& images, bool holdsImage,
    const std::optional<QUuid>& editing, QPainter& painter)
{
    const Colors colors(painter);
    drawScene(Scene(document, colors), images, holdsImage, editing, colors, painter);
}

void drawMark(const Annotation& annotation, bool isEditing, QPainter& painter)
{
    drawMarkWith(painter, annotation, isEditing, Colors(painter), markArea(annotation));
}

void drawBackground(const BackgroundFill& fill, const BackgroundLayout& layout, QPainter& painter, double shadowScale)
{
    if (!paintFill(fill, layout, painter, QRegion()) || !layout.shadow)
        return;
    if (const auto shadow
        = makeShadowPatch(layout, *layout.shadow, shadowScale, painter.deviceTransform(), reachable(painter)))
        drawShadowPatch(*shadow, painter, QRegion());
}

std::optional<QImage> renderBackground(
    const BackgroundFill& fill, const BackgroundLayout& layout, const QImage& image, int maximumSide)
{
    const double width = layout.size.width();
    const double height = layout.size.height();
    const double longer = std::max(width, height);
    const double factor = maximumSide < longer ? maximumSide / longer : 1;
    const auto size = pixelSize(width * factor, height * factor);
    if (!size)
        return std::nullopt;
    auto preview = Bitmap::make(*size, image, false);
    if (!preview)
        return std::nullopt;
    QPainter painter(&*preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size->width() / width, size->height() / height);
    drawBackground(fill, layout, painter, factor);
    painter.end();
    return preview;
}

} // namespace DocumentRenderer
