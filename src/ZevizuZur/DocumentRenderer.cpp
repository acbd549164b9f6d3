#include "ZevizuZur/DocumentRenderer.h"

#include "CoreKit/BoxBlur.h"
#include "CoreKit/Numbers.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/CounterLayout.h"
#include "ZevizuZur/Geometry.h"
#include "ZevizuZur/MultiplyBlend.h"
#include "ZevizuZur/RecentlyUsed.h"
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
#include <variant>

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

/// A text's lines as a thread draws them: laid out, with their glyphs at the text's size. Each thread keeps the texts
/// it drew last (their glyphs belong to its fonts): the bands of a render draw the same texts, and so do the renders
/// and repaints that follow, which would otherwise make every line's glyph runs again each time.
struct SetText {
    TextLayout layout;
    QList<QList<QGlyphRun>> lineRuns;
};

SetText setText(const QString& string, double fontSize)
{
    thread_local RecentlyUsed<std::tuple<QString, double, QFont>, SetText, 64> kept;
    return kept.get({ string, fontSize, EditorFont::bold(fontSize).referenceFont() }, [&] {
        SetText set { TextLayout::make(string, fontSize), {} };
        for (const TextLayout::Line& line : set.layout.lines)
            set.lineRuns.append(line.glyphRuns());
        return set;
    });
}

/// A counter's number as a thread draws it, its glyphs at the number's size (kept as `setText` keeps texts).
QList<QGlyphRun> numberRuns(qint64 number, double fontSize)
{
    thread_local RecentlyUsed<std::tuple<qint64, double, QFont>, QList<QGlyphRun>, 64> kept;
    return kept.get({ number, fontSize, EditorFont::bold(fontSize).referenceFont() },
        [&] { return CounterLayout::make(QPointF(0, 0), number, fontSize, QPointF(0, 0)).line.glyphRuns(); });
}

void drawGlyphs(QPainter& painter, const QList<QGlyphRun>& runs, const QPointF& origin, const QPen& pen)
{
    painter.setPen(pen);
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(origin, run);
}

/// A translucent arrow as one shape: its stroked shaft joined with its head, filled once. It looks as the two
/// drawn opaquely into a layer composited with the colour's alpha, without a layer as large as the arrow's box.
QPainterPath translucentArrow(const Annotation& annotation)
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
    return shape;
}

/// The pen a rectangle, ellipse or line is stroked with.
QPen markPen(const Annotation& annotation, const QColor& color)
{
    QPen pen(color, annotation.style.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (annotation.shape.kind() == AnnotationShape::Kind::rectangle)
        pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

/// What a mark is drawn with besides its stroke's outline: made once per render for all bands to share (Qt's pens,
/// brushes and paths allocate as they are made, and the bands' threads would queue on the allocator), or for one
/// drawing.
struct MarkPieces {
    /// The mark's colour as drawn: with its alpha for a stroke, opaque for a text or counter drawn into a layer.
    QColor color;
    QBrush brush;
    /// A rectangle's, ellipse's or line's stroke (`markPen`), and with flat caps an opaque line or arrow shaft.
    QPen pen;
    QPen flatPen;
    /// What a text's or counter's glyphs are drawn with.
    QPen glyphPen;
    /// An opaque line's or shaft's round caps, a translucent arrow whole, a label's box or a counter's disc.
    QPainterPath shape;
    /// An opaque arrow's head, and where its shaft ends.
    QPainterPath tip;
    QPointF shaftEnd;
};

/// The pens and brushes of a set of marks, each made once: marks of one colour and width share them.
class Inks {
public:
    QPen pen(const Annotation& annotation, const QColor& color) { return entry(annotation, color).pen; }

    QPen flatPen(const Annotation& annotation, const QColor& color)
    {
        Entry& made = entry(annotation, color);
        if (!made.flat) {
            made.flat = made.pen;
            made.flat->setCapStyle(Qt::FlatCap);
        }
        return *made.flat;
    }

    QBrush brush(const QColor& color) { return ofColor(m_brushes, color); }

    QPen glyphPen(const QColor& color) { return ofColor(m_glyphPens, color); }

private:
    /// The pen or brush of `color` in `made`, made now if it is not there yet.
    template <typename Ink> static Ink ofColor(std::vector<std::pair<QColor, Ink>>& made, const QColor& color)
    {
        for (const auto& [key, ink] : made)
            if (key == color)
                return ink;
        made.emplace_back(color, Ink(color));
        return made.back().second;
    }

    struct Entry {
        QColor color;
        double width;
        bool mitred;
        QPen pen;
        std::optional<QPen> flat;
    };

    Entry& entry(const Annotation& annotation, const QColor& color)
    {
        const double width = annotation.style.lineWidth;
        const bool mitred = annotation.shape.kind() == AnnotationShape::Kind::rectangle;
        for (Entry& made : m_pens)
            if (made.color == color && made.width == width && made.mitred == mitred)
                return made;
        m_pens.push_back({ color, width, mitred, markPen(annotation, color), std::nullopt });
        return m_pens.back();
    }

    std::vector<Entry> m_pens;
    std::vector<std::pair<QColor, QBrush>> m_brushes;
    std::vector<std::pair<QColor, QPen>> m_glyphPens;
};

/// `inks`, when given, gives the pens and brushes.
MarkPieces markPieces(const Annotation& annotation, const Colors& colors, Inks* inks = nullptr)
{
    const AnnotationShape& shape = annotation.shape;
    const AnnotationColor& style = annotation.style.color;
    const double alpha = style.alpha;
    const bool layered = shape.kind() == AnnotationShape::Kind::text || shape.kind() == AnnotationShape::Kind::counter;
    MarkPieces pieces;
    pieces.color = colors(style, layered && alpha < 1 ? 1.0 : alpha);
    const bool opaque = pieces.color.alpha() == 255;
    // Only what the mark is drawn with: each piece allocates.
    const auto stroked = [&] {
        pieces.pen = inks ? inks->pen(annotation, pieces.color) : markPen(annotation, pieces.color);
        pieces.brush = pieces.pen.brush();
    };
    const auto filled = [&] { pieces.brush = inks ? inks->brush(pieces.color) : QBrush(pieces.color); };
    // A flat-capped line, which Qt rasterises along a fast path whatever its length, and a disc at each end: a
    // round-capped stroke of a long line costs milliseconds in Qt's general rasteriser.
    const auto roundCaps = [&](const QPointF& from, const QPointF& to) {
        stroked();
        if (inks) {
            pieces.flatPen = inks->flatPen(annotation, pieces.color);
        } else {
            pieces.flatPen = pieces.pen;
            pieces.flatPen.setCapStyle(Qt::FlatCap);
        }
        const double radius = pieces.pen.widthF() / 2;
        pieces.shape.reserve(26);
        pieces.shape.addEllipse(from, radius, radius);
        pieces.shape.addEllipse(to, radius, radius);
        pieces.shape.setFillRule(Qt::WindingFill);
    };
    const auto glyphPen = [&](const QColor& color) {
        filled();
        const QColor valid = color.isValid() ? color : QColor(Qt::black);
        pieces.glyphPen = inks ? inks->glyphPen(valid) : QPen(valid);
    };

    switch (shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
        stroked();
        break;
    case AnnotationShape::Kind::line:
        if (opaque)
            roundCaps(shape.segment()->from, shape.segment()->to);
        else
            stroked();
        break;
    case AnnotationShape::Kind::arrow: {
        if (!opaque) {
            filled();
            pieces.shape = translucentArrow(annotation);
            break;
        }
        const AnnotationShape::Segment& segment = *shape.segment();
        const auto head = AnnotationShape::arrowHead(segment.from, segment.to, annotation.style.lineWidth);
        pieces.shaftEnd = head ? head->shaftEnd : segment.to;
        roundCaps(segment.from, pieces.shaftEnd);
        if (head) {
            pieces.tip.reserve(4);
            pieces.tip.moveTo(head->tip);
            pieces.tip.lineTo(head->left);
            pieces.tip.lineTo(head->right);
            pieces.tip.closeSubpath();
            pieces.tip.setFillRule(Qt::WindingFill);
        }
        break;
    }
    case AnnotationShape::Kind::text: {
        const TextContent& text = *shape.text();
        if (text.style != TextStyle::background) {
            glyphPen(pieces.color);
            break;
        }
        const TextLayout layout = TextLayout::make(text.string, text.fontSize);
        const double horizontal = Numbers::roundHalfAway(0.4 * text.fontSize);
        const double vertical = Numbers::roundHalfAway(0.2 * text.fontSize);
        const QRectF box = QRectF(text.origin.x(), text.origin.y(), std::max(layout.width, 1.0), layout.height)
                               .adjusted(-horizontal, -vertical, horizontal, vertical);
        const double radius = std::min(box.height() * 0.5, text.fontSize * 0.3);
        pieces.shape.reserve(32);
        pieces.shape.addRoundedRect(box, radius, radius);
        glyphPen(colors(style.contrasting(), 1));
        break;
    }
    case AnnotationShape::Kind::counter: {
        const AnnotationShape::Counter& counter = *shape.counter();
        pieces.shape.reserve(16);
        pieces.shape.addEllipse(CounterLayout::discAround(counter.center, counter.fontSize));
        glyphPen(colors(style.contrasting(), 1));
        break;
    }
    default:
        break;
    }
    return pieces;
}

/// What a render works out once for a mark, so that the bands it touches only draw it: none of it depends on the
/// thread (Qt's fonts do, and stay with each band). Its paths have been filled once where they were made (see
/// `makeFillable`), so that bands on several threads may fill them at once.
struct PreparedMark {
    /// The outline of a rectangle's, an ellipse's or a line's stroke (document units).
    QPainterPath outline;
    /// A counter's `CounterLayout::glyphsMiddle`.
    std::optional<QPointF> glyphsMiddle;
    std::optional<MarkPieces> pieces;
};

/// Fills `path` once, out of sight, on `scratch`. Qt fills a path through a form of it that it makes on first use and
/// keeps inside the path's shared data, unguarded: made here, before the bands start, it is only read by the bands
/// that then fill the same path at once on several threads.
void makeFillable(QPainter& scratch, const QPainterPath& path)
{
    if (!path.isEmpty())
        scratch.fillPath(path, scratch.brush());
}

/// Strokes the outline of a rectangle, ellipse or line as Qt's strokePath does, by filling the stroke's outline:
/// `outline` when it is already made from the shape and the pen. Only on a painter without scaling, where Qt flattens
/// curves to the same tolerance as QPainterPathStroker, and with a pen of some width (Qt draws a zero width as a
/// hairline).
void strokeMark(QPainter& painter, const Annotation& annotation, const QPen& pen, const QPainterPath* outline)
{
    const double width = pen.widthF();
    if (painter.deviceTransform().type() > QTransform::TxTranslate || !(width > 0) || !std::isfinite(width)
        || pen.isCosmetic()) {
        painter.strokePath(annotation.shape.path(annotation.style.lineWidth), pen);
        return;
    }
    if (outline)
        painter.fillPath(*outline, pen.brush());
    else
        painter.fillPath(QPainterPathStroker(pen).createStroke(annotation.shape.path(annotation.style.lineWidth)), pen.brush());
}

/// An opaque line with round caps, from `pieces`.
void strokeOpaqueLine(QPainter& painter, const QPointF& from, const QPointF& to, const MarkPieces& pieces)
{
    painter.setPen(pieces.flatPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(from, to);
    painter.fillPath(pieces.shape, pieces.brush);
}

/// Draws a mark's shape in `pieces` (its colour among them), leaving the painter's pen and brush changed.
void drawMarkShape(
    QPainter& painter, const Annotation& annotation, bool isEditing, const MarkPieces& pieces, const PreparedMark* prepared)
{
    const AnnotationShape& shape = annotation.shape;
    const QPainterPath* outline = prepared && !prepared->outline.isEmpty() ? &prepared->outline : nullptr;
    const bool opaque = pieces.color.alpha() == 255;
    painter.setBrush(Qt::NoBrush);

    switch (shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
        strokeMark(painter, annotation, pieces.pen, outline);
        break;
    case AnnotationShape::Kind::line:
        if (opaque)
            strokeOpaqueLine(painter, shape.segment()->from, shape.segment()->to, pieces);
        else
            strokeMark(painter, annotation, pieces.pen, outline);
        break;
    case AnnotationShape::Kind::arrow:
        if (!opaque) {
            painter.fillPath(pieces.shape, pieces.brush);
            break;
        }
        strokeOpaqueLine(painter, shape.segment()->from, pieces.shaftEnd, pieces);
        if (!pieces.tip.isEmpty())
            painter.fillPath(pieces.tip, pieces.brush);
        break;
    case AnnotationShape::Kind::text: {
        const TextContent& text = *shape.text();
        if (text.style == TextStyle::background)
            painter.fillPath(pieces.shape, pieces.brush);
        if (isEditing)
            break;
        const SetText set = setText(text.string, text.fontSize);
        for (qsizetype i = 0; i < set.lineRuns.size(); ++i) {
            const QPointF origin(
                text.origin.x(), text.origin.y() + double(i) * set.layout.lineHeight + set.layout.baselineOffset);
            drawGlyphs(painter, set.lineRuns.at(i), origin, pieces.glyphPen);
        }
        break;
    }
    case AnnotationShape::Kind::counter: {
        const AnnotationShape::Counter& counter = *shape.counter();
        const QPointF middle = prepared && prepared->glyphsMiddle
            ? *prepared->glyphsMiddle
            : CounterLayout::glyphsMiddle(counter.number, counter.fontSize);
        painter.fillPath(pieces.shape, pieces.brush);
        drawGlyphs(painter, numberRuns(counter.number, counter.fontSize),
            QPointF(counter.center.x() - middle.x(), counter.center.y() - middle.y()), pieces.glyphPen);
        break;
    }
    case AnnotationShape::Kind::highlight:
    case AnnotationShape::Kind::pixelate:
    case AnnotationShape::Kind::blur:
        break;
    }
}

/// `area`: the mark's `markArea`; `prepared`, when given, what the render worked out for it. Leaves the painter's pen
/// and brush changed: the caller saves the painter's state once around all the marks it draws.
void drawMarkWith(QPainter& painter, const Annotation& annotation, bool isEditing, const Colors& colors,
    const QRectF& area, const PreparedMark* prepared = nullptr)
{
    std::optional<MarkPieces> made;
    const MarkPieces& pieces
        = prepared && prepared->pieces ? *prepared->pieces : made.emplace(markPieces(annotation, colors));
    switch (annotation.shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
    case AnnotationShape::Kind::line:
    case AnnotationShape::Kind::arrow:
        // Each is filled as one shape, composited once: the same as a layer with the colour's alpha.
        drawMarkShape(painter, annotation, isEditing, pieces, prepared);
        break;
    default:
        inLayer(painter, annotation.style.color.alpha, area,
            [&](QPainter& target) { drawMarkShape(target, annotation, isEditing, pieces, prepared); });
        break;
    }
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

/// A copy of `path` that shares no data with it, to be filled where `path` may be filled at once on another thread
/// (see `makeFillable`).
QPainterPath unshared(const QPainterPath& path)
{
    QPainterPath copy = path;
    if (copy.elementCount() > 0)
        copy.setElementPositionAt(0, copy.elementAt(0).x, copy.elementAt(0).y);
    return copy;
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

/// How a canvas is filled: with a colour, or with a gradient's brush.
using CanvasFill = std::variant<QColor, QBrush>;

/// The fill of `canvas`, or none when it cannot be made (a gradient without usable stops).
std::optional<CanvasFill> canvasFill(const BackgroundFill& fill, const QRectF& canvas, const Colors& colors)
{
    if (const AnnotationColor* color = fill.solidColor())
        return colors(*color, 1);
    const BackgroundGradient& gradient = *fill.gradient();
    if (gradient.stops.isEmpty())
        return std::nullopt;
    QList<double> locations;
    for (const BackgroundGradient::Stop& stop : gradient.stops) {
        if (!std::isfinite(stop.location))
            return std::nullopt;
        locations.append(std::clamp(stop.location, 0.0, 1.0));
    }
    locations = separatedLocations(locations);
    const auto [start, end] = BackgroundGradient::endPoints(canvas, gradient.angle);
    QLinearGradient linear(start, end);
    linear.setSpread(QGradient::PadSpread);
    for (qsizetype i = 0; i < gradient.stops.size(); ++i)
        linear.setColorAt(locations.at(i), colors(gradient.stops.at(i).color, 1));
    return QBrush(linear);
}

void fillWith(QPainter& painter, const QRectF& rect, const CanvasFill& fill)
{
    std::visit([&](const auto& how) { painter.fillRect(rect, how); }, fill);
}

/// Fills the canvas; false when the fill cannot be made (a gradient without usable stops).
bool fillCanvas(const BackgroundFill& fill, const QRectF& canvas, QPainter& painter, const Colors& colors)
{
    const auto made = canvasFill(fill, canvas, colors);
    if (made)
        fillWith(painter, canvas, *made);
    return made.has_value();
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

/// A part of one patch of the shadow's nine-patch to lay down, in device pixels.
struct ShadowPart {
    QRect part;
    /// The patch's place: `part` lies inside it.
    QRect piece;
    Span column;
    Span row;
    /// Where the patch's rows repeat: the one row, tiled downwards.
    QBrush tile;
};

/// The parts of `shadow` to lay down inside `reach` (device pixels), leaving out `covered`: device pixels that opaque
/// content will cover afterwards.
std::vector<ShadowPart> shadowParts(const ShadowPatch& shadow, const QRect& reach, const QRegion& covered)
{
    std::vector<ShadowPart> parts;
    const QRect& bounds = shadow.bounds;
    const QRect target = bounds & reach;
    if (target.isEmpty())
        return parts;
    for (const Span& column : spans(bounds.width(), shadow.corner, shadow.stretchX)) {
        for (const Span& row : spans(bounds.height(), shadow.corner, shadow.stretchY)) {
            const QRect piece(bounds.x() + column.target, bounds.y() + row.target, column.length, row.length);
            for (const QRect& part : (QRegion(piece & target) - covered)) {
                ShadowPart laid { part, piece, column, row, {} };
                if (row.sourceLength == 1 && column.sourceLength != 1) {
                    // One row of the patch: only where it starts across matters.
                    laid.tile = QBrush(shadow.patch.copy(column.source + part.x() - piece.x(), row.source, part.width(), 1));
                    laid.tile.setTransform(QTransform::fromTranslate(part.x(), 0));
                }
                parts.push_back(laid);
            }
        }
    }
    return parts;
}

/// Lays down what of `laid` lies in `rows` (device pixels, the painter drawing in device pixels `dy` below them).
void drawShadowPart(const ShadowPatch& shadow, const ShadowPart& laid, const QRect& rows, int dy, QPainter& painter)
{
    const QRect part = laid.part & rows;
    if (part.isEmpty())
        return;
    // A stretched span repeats one column or row of the patch: where the columns repeat, each row is one colour
    // (plain fills, the fastest there are); where the rows repeat, one row of the patch is tiled downwards. The
    // corners are copied pixel for pixel.
    const QImage& patch = shadow.patch;
    const bool acrossX = laid.column.sourceLength == 1;
    const bool acrossY = laid.row.sourceLength == 1;
    const int sx = laid.column.source + (acrossX ? 0 : part.x() - laid.piece.x());
    const int sy = laid.row.source + (acrossY ? 0 : part.y() - laid.piece.y());
    const QRect at = part.translated(0, dy);
    const auto shade = [&](int x, int y) { return QColor::fromRgba(qUnpremultiply(patch.pixel(x, y))); };
    if (acrossX && acrossY) {
        painter.fillRect(at, shade(sx, sy));
    } else if (acrossX) {
        for (int y = 0; y < at.height(); ++y)
            painter.fillRect(QRect(at.x(), at.y() + y, at.width(), 1), shade(sx, sy + y));
    } else if (acrossY) {
        painter.fillRect(at, laid.tile);
    } else {
        painter.drawImage(at.topLeft(), patch, QRect(sx, sy, at.width(), at.height()));
    }
}

/// Sets the painter up for `drawShadowPart` until the next restore.
void laysShadow(QPainter& painter)
{
    drawInDevicePixels(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

/// Lays `shadow` down on the painter's device, leaving out `covered`: device pixels that opaque content will cover
/// afterwards.
void drawShadowPatch(const ShadowPatch& shadow, QPainter& painter, const QRegion& covered)
{
    const QRect reach = reachable(painter);
    const std::vector<ShadowPart> parts = shadowParts(shadow, reach, covered);
    if (parts.empty())
        return;
    painter.save();
    laysShadow(painter);
    for (const ShadowPart& laid : parts)
        drawShadowPart(shadow, laid, reach, 0, painter);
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

/// What a render's marks and outlines are made with, made once for all: each would allocate again.
struct ShapeTools {
    Inks inks;
    QPainterPathStroker stroker;
    QImage pixel { 1, 1, QImage::Format_ARGB32_Premultiplied };
    QPainter scratch { &pixel };

    ShapeTools() { scratch.setBrush(Qt::black); }

    /// `path` stroked as QPainterPathStroker(pen) strokes it; the stroker's buffers are kept from one to the next.
    QPainterPath stroke(const QPainterPath& path, const QPen& pen)
    {
        stroker.setWidth(pen.widthF());
        stroker.setCapStyle(pen.capStyle());
        stroker.setJoinStyle(pen.joinStyle());
        stroker.setMiterLimit(pen.miterLimit());
        stroker.setDashOffset(pen.dashOffset());
        stroker.setDashPattern(pen.style());
        return stroker.createStroke(path);
    }
};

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
    Colors colors;

    /// Per annotation of `ordered`, once `preparations` have run: a highlight's stroke outline (document units) and
    /// its coverage on the device, and what each band would otherwise work out again for a mark.
    std::vector<QPainterPath> outlines;
    std::vector<std::optional<Coverage>> coverages;
    std::vector<PreparedMark> marks;
    /// Where the coverages lie: the device of the painter they are made for is reached through `toDevice`.
    std::optional<QTransform> toDevice;

    /// `marksLater`: the marks' areas (a text's needs its layout) are left to `prepareMarks`, to be worked out side
    /// by side with the rest.
    Scene(const AnnotationDocument& document, const Colors& colors, bool marksLater = false)
        : ordered(document.drawingOrder())
        , imageRect(QPointF(0, 0), document.imageSize)
        , colors(colors)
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
    /// once instead by these steps, which may run at once, and `prepareMarks`, for an antialiased painter whose
    /// device is reached through `device` (a translation), clipped to `clip` (device pixels): the painters that then
    /// draw the scene have no clip inside it, since what is made for them is cut to it already.
    QList<std::function<void()>> preparations(const QTransform& device, const QRect& clip)
    {
        toDevice = device;
        QList<std::function<void()>> steps;
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            if (ordered.at(i).shape.kind() != AnnotationShape::Kind::highlight)
                continue;
            steps.append([this, i, device, clip] {
                coverages[size_t(i)] = coverageOf(device.map(outlines[size_t(i)]), clip, true);
            });
        }
        return steps;
    }

    /// The highlights' stroke outlines, which the steps of `preparations` need first. Made with one stroker, on the
    /// thread that asked for the render (see `prepareMarks`).
    void prepareOutlines(ShapeTools& tools)
    {
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            if (ordered.at(i).shape.kind() == AnnotationShape::Kind::highlight)
                outlines[size_t(i)] = tools.stroke(AnnotationShape::highlightPath(*ordered.at(i).shape.points()), pens.at(i));
        }
    }

    /// Works out what the bands draw the marks from, their areas among it: quick, but many pens, brushes and paths,
    /// each an allocation. The thread that asked for the render, which would otherwise only wait, makes them while
    /// the pool's threads start on the rest.
    void prepareMarks(ShapeTools& tools)
    {
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            if (!(ordered.at(i).shape.layer() == AnnotationLayer(AnnotationLayer::mark)))
                continue;
            areas[i] = markArea(ordered.at(i));
            PreparedMark& mark = marks[size_t(i)];
            mark = prepared(ordered.at(i), tools);
            for (const QPainterPath* path : { &mark.outline, &mark.pieces->shape, &mark.pieces->tip })
                makeFillable(tools.scratch, *path);
        }
    }


    PreparedMark prepared(const Annotation& annotation, ShapeTools& tools) const
    {
        PreparedMark mark;
        const AnnotationShape& shape = annotation.shape;
        mark.pieces = markPieces(annotation, colors, &tools.inks);
        switch (shape.kind()) {
        case AnnotationShape::Kind::line:
            // An opaque line is drawn from its pieces.
            if (mark.pieces->color.alpha() == 255)
                break;
            [[fallthrough]];
        case AnnotationShape::Kind::rectangle:
        case AnnotationShape::Kind::ellipse:
            if (const QPen& pen = mark.pieces->pen; pen.widthF() > 0 && std::isfinite(pen.widthF()))
                mark.outline = tools.stroke(shape.path(annotation.style.lineWidth), pen);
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
    // The coverage is cut to the clip already (see `Scene::preparations`).
    const QRect rows = coverage->area.translated(0, -top) & deviceRect(painter);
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

    painter.save();
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const Annotation& annotation = ordered.at(i);
        if (!(annotation.shape.layer() == AnnotationLayer(AnnotationLayer::mark)) || !reaches(painter, scene.areas.at(i)))
            continue;
        drawMarkWith(painter, annotation, editing && *editing == annotation.id, colors, scene.areas.at(i),
            &scene.marks.at(size_t(i)));
    }
    painter.restore();
}

/// Runs `run(0)` … `run(count - 1)` at once on the shared pool's threads, and `meanwhile` on the calling thread, and
/// returns when all are done.
///
/// The helpers are the shared pool's long-lived threads, not threads made for one render: Qt keeps fonts and
/// rasterised glyphs per thread, and a new thread would load the font and hint every glyph again on each render.
/// Indices are handed out one at a time, in order, to threads that run them at once: a run may therefore wait for
/// the end of a run of a lower index that waits for nothing, which is already under way. Called on one of the pool's
/// threads, the calling thread takes indices too, so nothing waits on a helper that has not started: a render running
/// on that same pool, with all its threads busy, runs every index itself. Called from elsewhere, the calling thread
/// only waits: Qt splits a large fill (a translucent colour, a gradient) among the pool's threads unless it is drawn
/// on one of them, and such a fill drawn by the caller would wait for threads busy with the other indices. Before it
/// waits or takes indices, it runs `meanwhile`, which draws nothing large, and on which runs may wait.
void together(int count, const std::function<void(int)>& run, const std::function<void()>& meanwhile = {})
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
    const auto take = [handout, &run, count] {
        for (int index = handout->next.fetch_add(1); index < count; index = handout->next.fetch_add(1)) {
            run(index);
            handout->done.release();
        }
    };
    const int helpers = std::min(count, std::max(pool->maxThreadCount(), 1));
    for (int helper = onPool ? 1 : 0; helper < helpers; ++helper) {
        // Only a helper that takes an index reads `run`, and the last index taken ends before this call returns.
        pool->start([handout, take, count] {
            if (handout->next.load() < count)
                take();
        });
    }
    if (meanwhile)
        meanwhile();
    if (onPool)
        take();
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

/// What painting the rows of a background canvas takes, worked out once for all its chunks, which then only draw:
/// made in every chunk, the regions, brushes and pieces of the shadow would have the chunks' threads queue on the
/// allocator.
struct CanvasPainting {
    const Background& background;
    const BackgroundLayout& layout;
    QRect rect;
    /// The canvas lies on whole pixels: its fill reaches every pixel.
    bool whole = false;
    /// Canvas pixels that opaque content covers, left out.
    QRegion covered;
    std::optional<CanvasFill> fill;
    /// On a canvas of whole pixels, the rectangles the fill covers: the canvas without `covered`.
    std::vector<QRect> fillParts;
    /// Once `makeShadow` has run.
    std::optional<ShadowPatch> shadow;
    std::vector<ShadowPart> laid;

    CanvasPainting(const Background& background, const BackgroundLayout& layout, const QImage& canvas, QRegion covered)
        : background(background)
        , layout(layout)
        , rect(canvas.rect())
        , whole(QSizeF(canvas.size()) == layout.size)
        , covered(std::move(covered))
        , fill(canvasFill(background.fill, QRectF(QPointF(0, 0), layout.size), Colors(canvas.colorSpace())))
    {
        for (const QRect& part : QRegion(rect) - this->covered)
            fillParts.push_back(part);
    }

    /// The shadow is the costly part: it can be made while chunks that do not need it yet are painted.
    void makeShadow()
    {
        if (layout.shadow)
            shadow = makeShadowPatch(layout, *layout.shadow, 1, QTransform(), rect);
        if (shadow)
            laid = shadowParts(*shadow, rect, covered);
    }
};

/// Paints rows of a background canvas: its fill, leaving out the region `covered` (canvas pixels) for opaque
/// content, and the shadow. `band` paints the rows from `top`, in the canvas's coordinates. On a canvas of whole
/// pixels nothing is drawn in `covered`, so the content may be there already.
void paintCanvasRows(const CanvasPainting& painting, QPainter& band, int top)
{
    QImage& rows = *static_cast<QImage*>(band.device());
    const QRect here(0, top, rows.width(), rows.height());
    // A fill that reaches every pixel is opaque and leaves nothing of the black to see: it is not laid first. It lies
    // on whole pixels then, and is drawn without antialiasing: Qt's antialiased rectangle covers its bottom row not
    // quite whole, and that row would show the canvas's uninitialised memory through.
    if (!painting.whole)
        rows.fill(Qt::black);
    band.save();
    band.setRenderHint(QPainter::Antialiasing, !painting.whole);
    bool filled = painting.fill.has_value();
    if (!painting.whole) {
        filled = paintFill(painting.background.fill, painting.layout, band, painting.covered.translated(0, -top));
    } else if (filled) {
        // Part by part, Qt starts each row of a part where the region's clip would start it: the pixels come out
        // the same, without a clip region made in every chunk.
        for (const QRect& part : painting.fillParts) {
            if (const QRect rowsOfPart = part & here; !rowsOfPart.isEmpty())
                fillWith(band, QRectF(rowsOfPart), *painting.fill);
        }
    }
    band.setRenderHint(QPainter::Antialiasing);
    if (!filled && painting.whole) {
        // Around the content only: what it covers may be drawn already.
        band.save();
        drawInDevicePixels(band);
        band.setClipRegion(QRegion(deviceRect(band)) - painting.covered.translated(0, -top), Qt::IntersectClip);
        band.fillRect(deviceRect(band), Qt::black);
        band.restore();
    }
    if (filled && painting.shadow) {
        band.save();
        laysShadow(band);
        for (const ShadowPart& part : painting.laid)
            drawShadowPart(*painting.shadow, part, here, -top, band);
        band.restore();
    }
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
    CanvasPainting painting(background, layout, *canvas, QRegion());
    painting.makeShadow();
    inChunks(*canvas, canvas->rect(), [&](QPainter& band, int top) { paintCanvasRows(painting, band, top); });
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
    CanvasPainting painting(background, layout, *canvas, covered);
    const std::vector<QRect> coveredParts(covered.begin(), covered.end());
    const RedactionSteps redactions = redactionSteps(document, images);
    QList<std::function<void()>> shared;
    if (redactions.pixelated)
        shared.append(redactions.pixelated);
    // The highlights' coverages, once this thread has made their outlines.
    Countdown outlinesMade(1);
    for (const std::function<void()>& step :
        scene.preparations(QTransform::fromTranslate(content.x() - visible.x(), content.y() - visible.y()), content))
        shared.append([&outlinesMade, step] {
            outlinesMade.wait();
            step();
        });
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
    // The marks too, made meanwhile by this thread.
    Countdown sharedMade(shared.size() + 1);
    QList<std::function<void()>> first;
    if (redactions.blurred)
        first.append([&] {
            redactions.blurred();
            blurMade.done();
        });
    first.append([&] {
        painting.makeShadow();
        shadowMade.done();
    });
    for (const std::function<void()>& step : shared)
        first.append([&sharedMade, run = &step] {
            (*run)();
            sharedMade.done();
        });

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
        // Part by part, the part of the original each takes: the same pixels as the whole original drawn clipped to
        // the part, without a clip made for each.
        const auto drawOriginal = [&](const QRect& part) {
            if (const QRect rowsOfPart = part & here; !rowsOfPart.isEmpty())
                band.drawImage(rowsOfPart.topLeft(), original, rowsOfPart.translated(-originalAt));
        };
        // The original where the content covers all needs nothing else made first.
        for (const QRect& part : coveredParts)
            drawOriginal(part);
        // The fill goes first where it lies under the content: in the rounded corners (and, on a canvas of part
        // pixels, everywhere, being laid over black).
        const bool cornerRows
            = std::any_of(corners.begin(), corners.end(), [&](const CornerSquare& corner) { return corner.rect.intersects(here); });
        const bool fillFirst = cornerRows || !painting.whole;
        if (fillFirst) {
            shadowMade.wait();
            paintCanvasRows(painting, band, top);
        }
        if (top <= content.bottom() && bottom > content.top()) {
            for (size_t i = 0; i < corners.size(); ++i)
                keepCorner(corners.at(i), cornerBits.at(i), *canvas, top, bottom);
            for (const CornerSquare& corner : corners)
                drawOriginal(corner.rect);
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
            paintCanvasRows(painting, band, top);
        }
    }, [&] {
        ShapeTools tools;
        scene.prepareOutlines(tools);
        outlinesMade.done();
        scene.prepareMarks(tools);
        sharedMade.done();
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
    painter.save();
    drawMarkWith(painter, annotation, isEditing, Colors(painter), markArea(annotation));
    painter.restore();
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
