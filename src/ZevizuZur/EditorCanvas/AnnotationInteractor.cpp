/*
 * Turns pointer and key input on the canvas into changes of the model's document, selection, crop
 * and tool. A press picks what the gesture will be and stores it in m_drag, pointer moves apply
 * that drag to the document, and the release settles the result and clears m_drag. The model is
 * told of an interaction's begin whenever a drag is set, and of its end when that drag ends, so
 * the two calls stay paired as long as a release follows the press. Keys act on the model at once,
 * outside this cycle.
 */
#include "ZevizuZur/EditorCanvas/AnnotationInteractor.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/Crop.h"
#include "ZevizuZur/EditorFont.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/Geometry.h"

#include <cmath>

namespace {

double pointDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

/// Highlight points are kept on a quarter-unit grid.
QPointF quarterRounded(const QPointF& p)
{
    return QPointF(Numbers::roundHalfAway(p.x() * 4) / 4, Numbers::roundHalfAway(p.y() * 4) / 4);
}

// Replaces the shape in place, so the annotation keeps its style and its position in the list. An
// id that is not in the document changes nothing.
void setShape(AnnotationDocument& document, const QUuid& id, const AnnotationShape& shape)
{
    for (Annotation& annotation : document.annotations) {
        if (annotation.id == id) {
            annotation.shape = shape;
            return;
        }
    }
}

// Null when there is no drag or it is of another kind. The pointer leads into the optional itself,
// so it must not be used after the drag has been reset or replaced.
template <typename T> T* dragAs(std::optional<AnnotationInteractor::Drag>& drag)
{
    return drag ? std::get_if<T>(&*drag) : nullptr;
}

} // namespace

// Both callables get working defaults, and their callers still test them for being empty. The
// second one captures this object's address, so it must not be called after the interactor is
// gone.
AnnotationInteractor::AnnotationInteractor(EditorModel& model)
    : lineHeight([](double fontSize) {
        const EditorFont font = EditorFont::bold(fontSize);
        return std::ceil(font.ascent() + font.descent() + font.leading());
    })
    , cycleSelection([this](bool forward) { cycleSelectionInDrawingOrder(forward); })
    , m_model(model)
{
}

void AnnotationInteractor::setScreenPoint(double documentUnits)
{
    // Zero, negative, infinite and NaN values fall back to 1.
    m_screenPoint = std::isfinite(documentUnits) && documentUnits > 0 ? documentUnits : 1;
}

EditorTool AnnotationInteractor::currentTool() const
{
    return m_model.tool();
}

AnnotationInteractor::Cursor AnnotationInteractor::cursorFor(EditorTool tool)
{
    switch (tool) {
    case EditorTool::select:
        return Cursor::arrow;
    case EditorTool::text:
        return Cursor::iBeam;
    case EditorTool::highlight:
        return Cursor::highlighter;
    default:
        return Cursor::crosshair;
    }
}

// True from the press on, even while a shape or stroke is still too small to be in the document.
// Moves, resizes and all crop drags do not count.
bool AnnotationInteractor::isMakingSomething() const
{
    return m_drag
        && (std::holds_alternative<Create>(*m_drag) || std::holds_alternative<Place>(*m_drag)
            || std::holds_alternative<Stroke>(*m_drag));
}

// Hit tests.

std::optional<Handle> AnnotationInteractor::handleAt(
    const QList<std::pair<Handle, QPointF>>& handles, const QPointF& point) const
{
    // The first handle in list order within the radius wins, not the nearest one, so the order of
    // the list decides where handles crowd together on a small shape.
    const double radius = sp(handleRadius);
    for (const auto& [handle, at] : handles) {
        if (pointDistance(at, point) <= radius)
            return handle;
    }
    return std::nullopt;
}

std::optional<Annotation> AnnotationInteractor::annotationAt(const QPointF& point) const
{
    const double tolerance = sp(hitTolerance);
    const bool selecting = currentTool() == EditorTool::select;
    const QList<Annotation> order = m_model.document().drawingOrder();
    // Walks the drawing order backwards, so that the annotation drawn last, the one on top, is hit
    // first. Highlights are passed over unless the select tool is active, which lets a press on a
    // highlight start a new mark or reach an annotation beneath it.
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        if (it->shape.kind() == AnnotationShape::Kind::highlight && !selecting)
            continue;
        if (it->shape.hitTest(point, it->style.lineWidth, tolerance, selecting))
            return *it;
    }
    return std::nullopt;
}

// Pointer.

void AnnotationInteractor::pointerDown(int clickCount, const QPointF& point)
{
    m_lastPoint = point;
    // A press beside the text being edited only ends the editing.
    if (m_model.editingText()) {
        // This comes before the crop, handle and hit tests, so the press neither selects nor
        // creates anything.
        m_model.commitEditing();
        return;
    }
    const EditorTool tool = currentTool();
    if (tool == EditorTool::crop) {
        // A double click leaves crop mode; a single press starts a crop drag. Either way the
        // annotations are not hit-tested while cropping.
        if (clickCount < 2)
            beginCropDrag(point);
        else
            m_model.endCropping();
        return;
    }
    // Handles of the selection win over whatever lies above them, with every tool.
    if (const auto selected = m_model.selectedAnnotation()) {
        if (const auto handle = handleAt(selected->shape.handles(), point)) {
            m_model.beginInteraction();
            m_drag = Resize { selected->id, *handle };
            return;
        }
    }
    if (const auto hit = annotationAt(point)) {
        const bool isText = hit->shape.kind() == AnnotationShape::Kind::text;
        if (isText && clickCount >= 2) {
            // Set before editing begins, so the target is already there for whatever
            // beginTextEditing sets off.
            caretTarget = point;
            m_model.beginTextEditing(hit->id);
            return;
        }
        // Pressing on an annotation selects and moves it rather than starting a new one.
        m_model.setSelection(hit->id);
        m_model.beginInteraction();
        // The last field marks a press that may still become a click: with the text tool, a press
        // on a text opens it for editing on release unless the pointer has moved far enough to
        // drag it.
        m_drag = Move { hit->id, point, isText && tool == EditorTool::text };
        return;
    }
    // Nothing was hit. With the select tool this is all that happens: no interaction begins and
    // m_drag stays empty.
    m_model.setSelection(std::nullopt);
    switch (tool) {
    case EditorTool::text: {
        // Centres the first line on the pointer: with a line height of 24, a press at y = 100 puts
        // the text's origin at y = 88. Without a line height function the origin is the press
        // point, rounded.
        const double height = lineHeight ? lineHeight(m_model.textSize()) : 0;
        m_model.addText(
            QPointF(Numbers::roundHalfAway(point.x()), Numbers::roundHalfAway(point.y() - height / 2)));
        break;
    }
    case EditorTool::counter: {
        // A counter has its full size at once, so it enters the document on the press and the drag
        // merely moves it. It is appended after beginInteraction so that placing and moving belong
        // to the same interaction.
        const Annotation counter = m_model.makeCounter(point);
        m_model.beginInteraction();
        m_model.modifyDocument([&](AnnotationDocument& document) { document.annotations.append(counter); });
        m_drag = Place { counter.id, point };
        break;
    }
    case EditorTool::highlight:
        m_model.beginInteraction();
        // The id is chosen now, but the annotation is added only once the stroke is large enough,
        // so a mere click leaves no mark.
        m_drag = Stroke { QUuid::createUuid(), { quarterRounded(point) }, false };
        break;
    case EditorTool::select:
    case EditorTool::crop:
        break;
    case EditorTool::arrow:
    case EditorTool::rectangle:
    case EditorTool::ellipse:
    case EditorTool::line:
    case EditorTool::pixelate:
    case EditorTool::blur:
        m_model.beginInteraction();
        m_drag = Create { QUuid::createUuid(), point, false };
        break;
    }
}

void AnnotationInteractor::beginCropDrag(const QPointF& point)
{
    // Without a crop, the whole image stands in for it, so its edge handles can be pulled inwards.
    // The crop as it was, possibly none, travels with the drag so that endDrag can restore it.
    const std::optional<QRectF> crop = m_model.document().crop;
    const QRectF rect = crop ? *crop : m_model.document().imageRect();
    m_model.beginInteraction();
    if (const auto handle = handleAt(Handle::points(rect), point))
        m_drag = CropResize { *handle, rect, crop };
    else if (!crop)
        m_drag = CropNew { point, std::nullopt };
    else if (Geometry::contains(rect, point))
        m_drag = CropMove { point, rect, crop };
    else
        m_drag = CropNew { point, crop };
}

void AnnotationInteractor::clampAndSetCrop(const QRectF& rect)
{
    m_model.setCrop(Crop::clamped(rect, m_model.document().imageSize));
}

void AnnotationInteractor::dragTo(bool constrained, const QPointF& point)
{
    m_lastPoint = point;
    if (!m_drag)
        return;
    const EditorTool tool = currentTool();
    if (auto* create = dragAs<Create>(m_drag)) {
        // The shape is rebuilt from the press point on each move, so changing the constraint in
        // mid-drag takes effect at the next move.
        const auto shape = AnnotationShape::forTool(tool, constrained, create->start, point);
        if (!shape)
            return;
        const QUuid id = create->id;
        // The size test applies only until the annotation is added; after that it follows the
        // pointer even when it shrinks below the minimum.
        if (create->added) {
            m_model.modifyDocument([&](AnnotationDocument& document) { setShape(document, id, *shape); });
        } else if (!shape->isTooSmall(sp(minimumShape))) {
            const Annotation annotation { id, *shape, m_model.styleForTool(tool) };
            // Set before the model changes, since that change may replace the drag and leave this
            // pointer dangling.
            create->added = true;
            m_model.modifyDocument([&](AnnotationDocument& document) { document.annotations.append(annotation); });
        }
    } else if (auto* move = dragAs<Move>(m_drag)) {
        // Holds a possible click still until the threshold is passed. Since last remains at the
        // press point meanwhile, the first real move covers the whole distance and the text does
        // not lag behind the pointer.
        if (move->clickEdits && pointDistance(point, move->last) < sp(dragThreshold))
            return;
        const QUuid id = move->id;
        // Moves are steps from the previous position: from (100, 50) to (104, 53) shifts by (4,
        // 3), and the next step counts from (104, 53).
        const QPointF delta = point - move->last;
        move->last = point;
        move->clickEdits = false;
        m_model.modifyDocument(
            [&](AnnotationDocument& document) { EditorModel::moveAnnotation(document, id, delta.x(), delta.y()); });
    } else if (auto* resize = dragAs<Resize>(m_drag)) {
        // A copy, because the drag may be replaced while the model is being changed.
        const Resize r = *resize;
        m_model.modifyDocument([&](AnnotationDocument& document) {
            for (Annotation& annotation : document.annotations) {
                if (annotation.id == r.id) {
                    annotation.shape = annotation.shape.resized(r.handle, constrained, point);
                    return;
                }
            }
        });
    } else if (auto* place = dragAs<Place>(m_drag)) {
        const QUuid id = place->id;
        const QPointF delta = point - place->last;
        place->last = point;
        m_model.modifyDocument(
            [&](AnnotationDocument& document) { EditorModel::moveAnnotation(document, id, delta.x(), delta.y()); });
    } else if (auto* stroke = dragAs<Stroke>(m_drag)) {
        const QPointF q = quarterRounded(point);
        // Drops points too close to the last one kept, which limits how many a slow stroke
        // gathers.
        if (!stroke->points.isEmpty() && pointDistance(q, stroke->points.constLast()) >= sp(strokeSpacing))
            stroke->points.append(q);
        // The shape drawn also ends at the pointer's present position, even when that point was
        // too close to be kept; the next move replaces this temporary end.
        QList<QPointF> through = stroke->points;
        if (through.isEmpty() || !Geometry::equal(through.constLast(), q))
            through.append(q);
        const AnnotationShape shape = AnnotationShape::highlight(through, constrained);
        const QUuid id = stroke->id;
        if (stroke->added) {
            m_model.modifyDocument([&](AnnotationDocument& document) { setShape(document, id, shape); });
        } else if (!shape.isTooSmall(sp(minimumShape))) {
            const Annotation annotation { id, shape, m_model.styleForTool(EditorTool::highlight) };
            m_model.modifyDocument([&](AnnotationDocument& document) { document.annotations.append(annotation); });
        }
        // The model's change may have run code that replaced the drag; look it up again.
        if (auto* current = dragAs<Stroke>(m_drag); current && !current->added)
            current->added = m_model.document().annotationWithID(id).has_value();
    } else if (auto* cropNew = dragAs<CropNew>(m_drag)) {
        QPointF d = point - cropNew->start;
        // A click or a slight tremor leaves the present crop alone.
        if (std::hypot(d.x(), d.y()) < sp(dragThreshold))
            return;
        if (constrained) {
            // Makes a square from the longer side while keeping the direction of the drag: (30,
            // -12) becomes (30, -30).
            const double side = std::max(std::fabs(d.x()), std::fabs(d.y()));
            d = QPointF(std::copysign(side, d.x()), std::copysign(side, d.y()));
        }
        // Dragging left or up gives a negative width or height, hence the standardizing before the
        // clamp.
        clampAndSetCrop(Geometry::standardized(QRectF(cropNew->start, QSizeF(d.x(), d.y()))));
    } else if (auto* cropMove = dragAs<CropMove>(m_drag)) {
        // Uses the rectangle from the press and the total offset, not steps, so limits met at the
        // image's edge do not add up during the drag.
        m_model.setCrop(Crop::moved(cropMove->start, point.x() - cropMove->origin.x(),
            point.y() - cropMove->origin.y(), m_model.document().imageSize));
    } else if (auto* cropResize = dragAs<CropResize>(m_drag)) {
        clampAndSetCrop(cropResize->handle.resizedRect(constrained, point, cropResize->start));
    }
}

void AnnotationInteractor::endDrag()
{
    if (!m_drag)
        return;
    // The drag is taken out and cleared first, so that code run by the model calls below finds no
    // drag in progress.
    const Drag drag = std::move(*m_drag);
    m_drag.reset();
    // The outer optional tells whether this was a crop drag, the inner one is the crop before it,
    // which may be none.
    std::optional<std::optional<QRectF>> before;
    if (const auto* d = std::get_if<CropNew>(&drag))
        before = d->before;
    else if (const auto* d = std::get_if<CropMove>(&drag))
        before = d->before;
    else if (const auto* d = std::get_if<CropResize>(&drag))
        before = d->before;
    if (before) {
        if (const std::optional<QRectF> crop = m_model.document().crop) {
            // A usable crop is stored as the outcome gives it, one equal to the whole image
            // becomes no crop, and one too small gives way to the crop from before the drag. This
            // happens before endInteraction, so the correction is part of the same interaction.
            const Crop::Outcome outcome = Crop::outcome(*crop, m_model.document().imageSize);
            switch (outcome.kind()) {
            case Crop::Outcome::Kind::crop:
                m_model.setCrop(outcome.rect());
                break;
            case Crop::Outcome::Kind::wholeImage:
                m_model.setCrop(std::nullopt);
                break;
            case Crop::Outcome::Kind::tooSmall:
                m_model.setCrop(*before);
                break;
            }
        }
    }
    m_model.endInteraction();
    // Placed counters and added shapes end up selected; highlighter strokes do not.
    if (const auto* place = std::get_if<Place>(&drag)) {
        m_model.setSelection(place->id);
    } else if (const auto* create = std::get_if<Create>(&drag); create && create->added) {
        m_model.setSelection(create->id);
    } else if (const auto* move = std::get_if<Move>(&drag); move && move->clickEdits) {
        // The flag is still set, so the pointer never passed the threshold and last is the press
        // point.
        caretTarget = move->last;
        m_model.beginTextEditing(move->id);
    }
}

// Keys.

bool AnnotationInteractor::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const EditorTool tool = currentTool();
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_model.deleteSelection();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Ten units with Shift, otherwise one; y grows downwards, so Up is negative.
        const double step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
        const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
        m_model.moveSelection(dx, dy);
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // While cropping, Tab is not used for cycling and goes on to the checks below the switch.
        if (tool != EditorTool::crop) {
            // X11 sends Shift-Tab as back tab; a Tab that still carries Shift means the same.
            const bool backward = key == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
            if (cycleSelection)
                cycleSelection(!backward);
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (tool == EditorTool::crop) {
            m_model.endCropping();
        } else if (const auto selected = m_model.selectedAnnotation();
                   selected && selected->shape.kind() == AnnotationShape::Kind::text) {
            m_model.beginTextEditing(selected->id);
        }
        return true;
    case Qt::Key_Escape:
        if (tool == EditorTool::crop)
            m_model.endCropping();
        else
            m_model.setSelection(std::nullopt);
        return true;
    default:
        break;
    }
    // Ctrl plays Command, Alt Option and Super Control: with any of them the key belongs to the window.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Looks up the typed text rather than the key code, in lower case, so Shift and Caps Lock make
    // no difference to a letter.
    if (const auto chosen = EditorTool::fromShortcut(text.toLower())) {
        m_model.setTool(*chosen);
        return true;
    }
    return false;
}

// Stepping past either end selects nothing, and the next step enters again from the other end:
// with three annotations, going forward gives first, second, third, none, first. A selection
// missing from the list counts as none.
void AnnotationInteractor::cycleSelectionInDrawingOrder(bool forward)
{
    QList<QUuid> ids;
    for (const Annotation& annotation : m_model.document().drawingOrder())
        ids.append(annotation.id);
    const std::optional<QUuid> selection = m_model.selection();
    const qsizetype at = selection ? ids.indexOf(*selection) : -1;
    if (at >= 0) {
        const qsizetype next = forward ? at + 1 : at - 1;
        m_model.setSelection(next >= 0 && next < ids.size() ? std::optional<QUuid>(ids.at(next)) : std::nullopt);
        return;
    }
    if (ids.isEmpty()) {
        m_model.setSelection(std::nullopt);
        return;
    }
    m_model.setSelection(forward ? ids.constFirst() : ids.constLast());
}
