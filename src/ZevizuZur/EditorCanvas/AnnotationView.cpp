/*
 * Draws the annotation layer over the image and turns Qt's pointer and key events into interactor
 * calls. The interactor changes the model, the model's change notice runs `refresh`, and that
 * repaints, sets the cursor, syncs the in-place text editor and reports to assistive technology.
 * Painting therefore reads the model afresh and keeps no copy of it. Accessibility elements are
 * cached by annotation id, and the last reported state is kept as a snapshot so that the next
 * refresh can post just the differences. The model is watched through a guarded pointer, so most
 * entry points test it first.
 */
#include "ZevizuZur/EditorCanvas/AnnotationView.h"

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Panels/Announcement.h"
#include "ZevizuZur/DocumentRenderer.h"
#include "ZevizuZur/EditorCanvas/CanvasAccessibility.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorModel/ModelRefresh.h"
#include "ZevizuZur/Geometry.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSet>
#include <QTransform>

#include <cmath>

namespace {

/// The whole part of a size for the crop badge; sizes from a damaged document may be beyond any integer.
QString truncatedNumber(double value)
{
    // Truncates towards zero, so 1919.8 gives "1919". The limit of 9.0e15 stays below 2^53, where
    // a double still holds each whole number exactly, and well inside qint64. The finite test
    // comes first because converting a NaN or an infinity to an integer is undefined.
    const double whole = std::trunc(value);
    if (std::isfinite(whole) && std::fabs(whole) < 9.0e15)
        return QString::number(qint64(whole));
    // The 'f' format writes all the digits of a huge size, where the default format would switch
    // to an exponent.
    return QString::number(whole, 'f', 0);
}

/// Our highlighter glyph, drawn with lines of the given colour into a box `size` points high: a marker lying
/// at 45 degrees with its chisel tip at the bottom left.
QPainterPath highlighterGlyph()
{
    QPainterPath pen;
    // The marker upright, its tip at the bottom; turned afterwards.
    pen.addRoundedRect(QRectF(-3.2, -11, 6.4, 12.5), 1.2, 1.2);
    pen.addRect(QRectF(-2.6, 1.5, 5.2, 2.6));
    QPolygonF tip;
    tip << QPointF(-2.6, 4.1) << QPointF(2.6, 4.1) << QPointF(1.2, 8.2) << QPointF(-1.8, 7.2) << QPointF(-2.6, 4.1);
    pen.addPolygon(tip);
    // Qt's y axis points down, so a positive angle turns clockwise on screen: the tip near (0, 8)
    // lands near (-5.7, 5.7), at the bottom left.
    const QPainterPath turned = QTransform().rotate(45).map(pen);
    // The margin of 0.7 is half the 1.4 wide pen that `glyphImage` uses, so the stroke along the
    // top and left edges is not cut off.
    return turned.translated(-turned.boundingRect().topLeft() + QPointF(0.7, 0.7));
}

QImage glyphImage(const QPainterPath& glyph, const QColor& color, double factor, const QSizeF& size)
{
    // Sizes are rounded up to whole pixels, so a fractional width loses no edge. The painter is
    // then scaled by the same factor, which lets the glyph keep its coordinates in points.
    QImage image(QSize(int(std::ceil(size.width() * factor)), int(std::ceil(size.height() * factor))),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(factor, factor);
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph);
    painter.end();
    return image;
}

} // namespace

// `model` is dereferenced in the initialiser list and so must not be null here. The interactor
// keeps a plain reference to it, so a call that reads the model through the interactor is valid
// only while `m_model` is still set. A document scale below 1 counts as 1 for the redaction
// images.
AnnotationView::AnnotationView(EditorModel* model, const QImage& image, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_model(model)
    , m_interactor(*model)
    , m_redactionImages(image, std::max(model->document().scale, 1.0))
{
    setFlag(QGraphicsItem::ItemIsFocusable);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Replaces the interactor's own walk with one that skips annotations outside the shown area
    // and hands the focus on at either end. Capturing `this` is sound because the interactor is a
    // member and dies with the view.
    m_interactor.cycleSelection = [this](bool forward) { cycleSelection(forward); };
    m_refresh = new ModelRefresh(model,
        { EditorModel::Property::document, EditorModel::Property::selection, EditorModel::Property::tool,
            EditorModel::Property::editingText },
        [this]() { refresh(); }, this);
    // The starting tool's cursor is set directly, so that it does not wait for a first change of
    // the model.
    setCursor(cursorFor(m_interactor.cursor()));
}

// Elements are deleted through their ids, which also takes them out of Qt's registry. A plain
// delete would leave an id there that leads to a dead object.
AnnotationView::~AnnotationView()
{
    // Qt owns registered interfaces; those of this layer go with it.
    for (AnnotationElement* element : std::as_const(m_accessibilityItems))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    // Retired elements have left the hash, so this list is the one place from which they can still
    // be freed.
    for (AnnotationElement* element : std::as_const(m_retired))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    if (m_textElement)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_textElement));
}

void AnnotationView::setScreenPointSize(double documentUnits)
{
    // Must come before the new value is stored: the margin in `boundingRect` depends on it, and
    // the scene has to note the old bounds before they change.
    prepareGeometryChange();
    m_interactor.setScreenPoint(documentUnits);
    update();
}

QRectF AnnotationView::boundingRect() const
{
    // The margin covers what is drawn around an edge: a round handle reaches 4.75 screen points
    // (radius 4 plus half its 1.5 pen) and a crop handle 4.5. With one screen point at 2 document
    // units the margin is 16. A size that is not finite counts as empty, because such bounds would
    // upset the scene's geometry.
    if (!m_model)
        return {};
    // Handles and the crop frame reach a few screen points beyond the image's edges.
    const double margin = 8 * m_interactor.screenPoint();
    const QSizeF size = m_model->document().imageSize;
    const bool sane = std::isfinite(size.width()) && std::isfinite(size.height());
    return QRectF(QPointF(0, 0), sane ? size : QSizeF()).adjusted(-margin, -margin, margin, margin);
}

void AnnotationView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!painter)
        return;
    painter->save();
    // An item must not paint outside its bounds, or remnants stay behind when it changes. A shape
    // that runs far beyond the image is therefore cut at the margin.
    painter->setClipRect(boundingRect(), Qt::IntersectClip);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    drawCanvas(*painter);
    painter->restore();
}

void AnnotationView::drawCanvas(QPainter& painter)
{
    if (!m_model || !painter.isActive())
        return;
    const EditorModel& model = *m_model;
    // The annotations go first so that the crop overlay or the selection marks lie on top of them.
    DocumentRenderer::drawAnnotations(model.document(), m_redactionImages, false, model.editingText(), painter);
    // The crop tool replaces the selection marks altogether, even while an annotation is still
    // selected.
    if (model.tool() == EditorTool::crop) {
        drawCropOverlay(painter);
        return;
    }
    const auto selected = model.selectedAnnotation();
    if (!selected || m_interactor.isMakingSomething() || model.editingText() == selected->id)
        return;
    drawSelection(painter, *selected);
}

QColor AnnotationView::accentColor() const
{
    // Without a scene the application's palette is used, so the colour can be resolved before the
    // layer is added to one.
    const QPalette palette = scene() ? scene()->palette() : QGuiApplication::palette();
    return ZelvixTheme::accentNSColor().resolved(palette);
}

void AnnotationView::drawSelection(QPainter& painter, const Annotation& annotation)
{
    // Lengths below are multiples of one screen point, which keeps the marks the same size on
    // screen at any zoom. `grow` and `handles` are independent: lines, arrows and rectangles get
    // handles alone, texts, counters and highlights a dashed outline alone, and the remaining
    // kinds both.
    const double a = m_interactor.screenPoint();
    std::optional<double> grow;
    bool handles = false;
    switch (annotation.shape.kind()) {
    case AnnotationShape::Kind::rectangle:
        handles = true;
        break;
    case AnnotationShape::Kind::ellipse:
    case AnnotationShape::Kind::pixelate:
    case AnnotationShape::Kind::blur:
        grow = a;
        handles = true;
        break;
    case AnnotationShape::Kind::line:
    case AnnotationShape::Kind::arrow:
        handles = true;
        break;
    case AnnotationShape::Kind::text:
    case AnnotationShape::Kind::counter:
        grow = a;
        break;
    case AnnotationShape::Kind::highlight:
        // A highlight's outline also clears half of its stroke: at a line width of 12 and a screen
        // point of 0.5 it lies 6.5 units outside the bounds.
        grow = a + annotation.style.lineWidth / 2;
        break;
    }
    const QColor accent = accentColor();
    painter.save();
    if (grow) {
        // Qt's dash lengths are in line widths: 4 on and 3 off at a width of one screen point.
        QPen outline(accent, a, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        outline.setDashPattern({ 4, 3 });
        outline.setDashOffset(0);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        const QRectF bounds = annotation.shape.bounds();
        painter.drawRect(bounds.adjusted(-*grow, -*grow, *grow, *grow));
    }
    if (handles) {
        painter.setPen(QPen(accent, 1.5 * a));
        painter.setBrush(Qt::white);
        // The drawn circle is smaller than the interactor's hit radius of 6.5, so a press slightly
        // beside a handle still takes it.
        const double radius = 4 * a;
        for (const auto& [handle, point] : annotation.shape.handles())
            painter.drawEllipse(point, radius, radius);
    }
    painter.restore();
}

void AnnotationView::drawCropOverlay(QPainter& painter)
{
    const double a = m_interactor.screenPoint();
    const AnnotationDocument& document = m_model->document();
    const QRectF image = document.imageRect();
    // Without a crop the whole image stands in for it, so the frame and the handles surround the
    // image and nothing is dimmed. Standardizing turns a rectangle with a negative width or height
    // the right way round before its edges are used.
    const QRectF crop = Geometry::standardized(document.crop ? *document.crop : image);
    painter.save();

    QPainterPath dimmed;
    // With the odd-even rule an area covered by both rectangles counts as outside the path, so the
    // crop stays clear while the rest of the image is darkened.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(image);
    dimmed.addRect(crop);
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, 0.5));

    painter.setPen(QPen(Qt::white, a, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Moved inwards by half the pen's width, so the whole line lies inside the crop and covers
    // none of the dimmed area.
    painter.drawRect(crop.adjusted(a / 2, a / 2, -a / 2, -a / 2));

    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6), a));
    painter.setBrush(Qt::white);
    const double side = 8 * a;
    for (const auto& [handle, point] : Handle::points(crop))
        painter.drawRect(QRectF(point.x() - side / 2, point.y() - side / 2, side, side));

    // The size badge, laid out in screen points and drawn scaled by one screen point.
    const QString text = truncatedNumber(crop.width()) + QStringLiteral(" × ") + truncatedNumber(crop.height());
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text) * a;
    const double th = metrics.height() * a;
    const double p = 4 * a;
    // The badge is `th + 2p` high and keeps a gap of `p` above the crop. With a = 1, th = 14 and
    // the crop's top at 100, it runs from 74 to 96. With the top at 20 it would start at -6, above
    // the image, so it goes inside the crop at 24 instead.
    const double above = crop.top() - th - 3 * p;
    const QRectF badge(crop.left() + p, above >= 0 ? above : crop.top() + p, tw + 2 * p, th + 2 * p);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.65));
    painter.drawRoundedRect(badge, p, p);
    painter.translate(badge.left() + p, badge.top() + p);
    // A font's pixel size is a whole number, so the zoom is applied to the painter instead of the
    // font. The text box is divided by `a` to undo that scale.
    painter.scale(a, a);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, tw / a, th / a), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();
}

// Model.

void AnnotationView::refresh()
{
    update();
    setCursor(cursorFor(m_interactor.cursor()));
    // The editor is synced before the accessibility update, so the events posted there describe a
    // canvas whose text editor is already the current one.
    syncTextEditing();
    updateAccessibility();
}

void AnnotationView::syncTextEditing()
{
    if (!m_model) {
        removeTextView();
        return;
    }
    const std::optional<QUuid> editing = m_model->editingText();
    const std::optional<Annotation> annotation
        = editing ? m_model->document().annotationWithID(*editing) : std::optional<Annotation>();
    // Null in three cases: no text is being edited, the id is not in the document, or the
    // annotation is not a text. Each of them closes the editor.
    const TextContent* content = annotation ? annotation->shape.text() : nullptr;
    if (!content) {
        removeTextView();
        return;
    }
    // Typing passes through the model and can lead back here. The same editor is kept and
    // restyled, since a new one would lose the caret and the focus.
    if (textView && textView->annotationID == *editing) {
        textView->applyStyle(*content, annotation->style.color);
        return;
    }
    if (textView) {
        // Another text's editor goes without handing the keyboard back: the new one takes it.
        CanvasTextView* old = textView;
        // Cleared before the old item is hidden, because hiding takes its focus away and code that
        // runs in response must not find it as the current editor.
        textView = nullptr;
        old->hide();
        old->setParentItem(nullptr);
        if (old->scene())
            old->scene()->removeItem(old);
        old->deleteLater();
    }
    // As a child item the editor shares this layer's document units and is deleted with it.
    auto* editor = new CanvasTextView(*editing, *content, annotation->style.color, this);
    // A replaced editor is detached from this layer and lives until its deferred deletion, so it
    // can outlast the view. The callbacks hold a guarded pointer for that reason.
    const QPointer<AnnotationView> weak(this);
    editor->onChange = [weak](const QString& text) {
        if (weak && weak->m_model)
            weak->m_model->setEditingString(text);
    };
    editor->onFinish = [weak]() {
        if (weak && weak->m_model)
            weak->m_model->commitEditing();
    };
    textView = editor;
    if (scene())
        editor->setFocus(Qt::OtherFocusReason);
    // The target is used once and then cleared, or the next edit would start its caret at this
    // edit's position.
    editor->placeCaret(m_interactor.caretTarget);
    m_interactor.caretTarget.reset();
    if (CanvasTextElement* element = textElement()) {
        QAccessibleEvent shown(element, QAccessible::ObjectShow);
        accessibilityOutlet().post(&shown);
    }
}

CanvasTextElement* AnnotationView::textElement()
{
    // One element per edit: an element left from an earlier edit answers empty and is let go.
    if (m_textElement && !m_textElement->textView()) {
        // Done before the test for a current editor, so a stale element goes even when no text is
        // being edited.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_textElement));
        m_textElement = nullptr;
    }
    if (!textView)
        return nullptr;
    if (!m_textElement) {
        m_textElement = new CanvasTextElement(textView, this);
        // Registration gives the element the id by which it is later deleted, and makes Qt its
        // owner.
        QAccessible::registerAccessibleInterface(m_textElement);
    }
    return m_textElement;
}

void AnnotationView::removeTextView()
{
    if (!textView)
        return;
    CanvasTextView* old = textView;
    textView = nullptr;
    // Read before `hide`, which takes the focus from the item and would make this false each time.
    const bool hadFocus = old->hasFocus();
    old->hide();
    old->setParentItem(nullptr);
    if (old->scene())
        old->scene()->removeItem(old);
    // It may be removed from inside its own key handling (Escape): it goes once that has returned.
    old->deleteLater();
    // The keyboard comes back to the layer only if the editor had it, so focus that has already
    // moved elsewhere is not pulled back.
    if (hadFocus && scene())
        setFocus(Qt::OtherFocusReason);
}

QRectF AnnotationView::accessibilityRect(const Annotation& annotation)
{
    // The minimum of 1 gives a perfectly horizontal or vertical line an area: bounds without
    // height would neither intersect the shown area nor contain a point. A line width of 6 grows
    // the rectangle by 3, a width of 1 by 1.
    const double grow = std::max(annotation.style.lineWidth / 2, 1.0);
    return annotation.shape.bounds().adjusted(-grow, -grow, grow, grow);
}

QRectF AnnotationView::shownArea() const
{
    // Callers must have tested `m_model`. With the crop tool the cropped-away part is on view too,
    // so the whole image counts as shown.
    const AnnotationDocument& document = m_model->document();
    if (document.crop && m_model->tool() != EditorTool::crop)
        return *document.crop;
    return document.imageRect();
}

QList<Annotation> AnnotationView::accessibleAnnotations() const
{
    if (!m_model)
        return {};
    const QRectF shown = shownArea().normalized();
    QList<Annotation> result;
    for (const Annotation& annotation : m_model->document().drawingOrder()) {
        // An annotation that merely touches the edge of the shown area is left out, because
        // `intersects` needs a real overlap.
        if (accessibilityRect(annotation).normalized().intersects(shown))
            result.append(annotation);
    }
    return result;
}

QList<AnnotationElement*> AnnotationView::annotationElements()
{
    const QList<Annotation> annotations = accessibleAnnotations();
    QSet<QUuid> ids;
    for (const Annotation& annotation : annotations)
        ids.insert(annotation.id);
    for (auto it = m_accessibilityItems.begin(); it != m_accessibilityItems.end();) {
        if (!ids.contains(it.key())) {
            // A retired element is not taken up again: an annotation that becomes accessible once
            // more, for example after the crop is removed, gets a new one.
            m_retired.append(it.value());
            it = m_accessibilityItems.erase(it);
        } else {
            ++it;
        }
    }
    QList<AnnotationElement*> elements;
    for (const Annotation& annotation : annotations) {
        // The lookup inserts a null entry for an unknown id, and the reference lets the new
        // element be stored straight into it.
        AnnotationElement*& element = m_accessibilityItems[annotation.id];
        if (!element) {
            element = new AnnotationElement(annotation.id, this);
            QAccessible::registerAccessibleInterface(element);
        }
        // Ids read from a file need not be unique: the first annotation with an id stands for it.
        if (!elements.contains(element))
            elements.append(element);
    }
    return elements;
}

QList<AnnotationElement*> AnnotationView::selectedElements()
{
    QList<AnnotationElement*> selected;
    const std::optional<QUuid> selection = m_model ? m_model->selection() : std::nullopt;
    if (!selection)
        return selected;
    // A selected annotation outside the shown area has no element, so the result is then empty
    // although the model has a selection.
    for (AnnotationElement* element : annotationElements()) {
        if (element->id == *selection)
            selected.append(element);
    }
    return selected;
}

EditorCanvasView* AnnotationView::canvasView() const
{
    if (!scene())
        return nullptr;
    for (QGraphicsView* view : scene()->views()) {
        if (auto* canvas = qobject_cast<EditorCanvasView*>(view))
            return canvas;
    }
    return nullptr;
}

QRect AnnotationView::screenRect(const QRectF& rect) const
{
    EditorCanvasView* canvas = canvasView();
    if (!canvas || !rect.isValid())
        return {};
    // The rectangle passes from layer to scene, to the viewport and then to the screen. Moving the
    // corner alone is enough for the last step, as that is a pure shift.
    const QPolygonF inScene = mapToScene(rect);
    const QRect inView = canvas->mapFromScene(inScene).boundingRect();
    return QRect(canvas->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

AnnotationElement* AnnotationView::hitElement(const QPoint& screenPoint)
{
    EditorCanvasView* canvas = canvasView();
    if (!canvas || !canvas->window() || !m_model)
        return nullptr;
    const QPoint inViewport = canvas->viewport()->mapFromGlobal(screenPoint);
    const QPointF point = mapFromScene(canvas->mapToScene(inViewport));
    const QList<Annotation> annotations = accessibleAnnotations();
    // Walks backwards because the annotation drawn last lies on top and must win where several
    // overlap.
    for (auto it = annotations.crbegin(); it != annotations.crend(); ++it) {
        if (!accessibilityRect(*it).normalized().contains(point))
            continue;
        for (AnnotationElement* element : annotationElements()) {
            if (element->id == it->id)
                return element;
        }
        return nullptr;
    }
    return nullptr;
}

void AnnotationView::focusAnnotation(const QUuid& id)
{
    if (!m_model)
        return;
    const std::optional<Annotation> annotation = m_model->document().annotationWithID(id);
    if (!annotation)
        return;
    // Another text's edit is ended before the selection moves. An edit of this same annotation is
    // left running.
    if (m_model->editingText() != id)
        m_model->commitEditing();
    m_model->setSelection(id);
    if (scene())
        setFocus(Qt::OtherFocusReason);
    if (EditorCanvasView* canvas = canvasView()) {
        // Both focus calls are needed: the scene passes keys to its focus item, but receives them
        // only while the view itself has the keyboard.
        canvas->setFocus(Qt::OtherFocusReason);
        const QRectF rect = accessibilityRect(*annotation);
        if (rect.isValid() && std::isfinite(rect.width()) && std::isfinite(rect.height()))
            ensureVisible(rect, 0, 0);
    }
}

AnnotationView::AccessibilityOutlet& AnnotationView::accessibilityOutlet()
{
    // One outlet serves all layers and is returned by reference, so replacing a function in it
    // changes where each of them reports.
    static AccessibilityOutlet outlet { []() { return QAccessible::isActive(); },
        [](QAccessibleEvent* event) { QAccessible::updateAccessibility(event); } };
    return outlet;
}

void AnnotationView::post(QAccessible::Event type, const std::optional<QUuid>& element)
{
    QAccessibleInterface* canvas = CanvasAccessible::of(this);
    if (!canvas)
        return;
    if (element) {
        for (AnnotationElement* candidate : annotationElements()) {
            if (candidate->id == *element) {
                // The event lives on the stack, so an outlet that keeps it beyond the call must
                // copy what it needs. An id without an accessible element falls through to an
                // event for the canvas itself.
                QAccessibleEvent event(candidate, type);
                accessibilityOutlet().post(&event);
                return;
            }
        }
    }
    QAccessibleEvent event(canvas, type);
    accessibilityOutlet().post(&event);
}

void AnnotationView::announce(const QString& text)
{
    EditorCanvasView* canvas = canvasView();
    if (!canvas)
        return;
    Panels::announce(QAccessible::queryAccessibleInterface(canvas->viewport()), text, accessibilityOutlet().post);
}

void AnnotationView::updateAccessibility()
{
    if (!m_model)
        return;
    AccessibilityState state;
    for (const Annotation& annotation : m_model->document().drawingOrder()) {
        state.order.append(annotation.id);
        // Ids read from a file need not be unique: the first one keeps its label.
        if (strings && !state.labels.contains(annotation.id))
            state.labels.insert(annotation.id, EditorStrings::annotationLabel(*strings, annotation));
    }
    state.selection = m_model->selection();
    const std::optional<AccessibilityState> previous = std::move(m_accessibilityState);
    // Stored before anything is posted, so that a nested call compares with the new state and does
    // not report the same change twice. With no earlier snapshot there is nothing to compare, and
    // the first call ends here.
    m_accessibilityState = state;
    if (!previous)
        return;
    if (state.order != previous->order)
        post(QAccessible::ObjectReorder);
    // A new selection is reported on the annotation's own element. A cleared one has no element
    // and is reported on the canvas.
    if (state.selection != previous->selection)
        post(state.selection ? QAccessible::Selection : QAccessible::SelectionWithin, state.selection);
    if (!strings || !accessibilityOutlet().isScreenReaderRunning())
        return;
    QList<QUuid> added;
    for (const QUuid& id : std::as_const(state.order)) {
        if (!previous->labels.contains(id) && !added.contains(id))
            added.append(id);
    }
    QList<QUuid> removed;
    for (const QUuid& id : std::as_const(previous->order)) {
        if (!state.labels.contains(id) && !removed.contains(id))
            removed.append(id);
    }
    // Speaks for exactly one added or one deleted annotation. Two pasted at once, or one swapped
    // for another, are not announced.
    if (added.size() == 1 && removed.isEmpty()) {
        if (strings->canvas.added && state.labels.contains(added.first()))
            announce(strings->canvas.added(state.labels.value(added.first())));
    } else if (added.isEmpty() && removed.size() == 1) {
        // The label comes from the previous snapshot, since the deleted annotation no longer has
        // one in the new state.
        if (strings->canvas.deleted)
            announce(strings->canvas.deleted(previous->labels.value(removed.first())));
    }
}

void AnnotationView::cycleSelection(bool forward)
{
    if (!m_model)
        return;
    QList<QUuid> ids;
    for (const Annotation& annotation : accessibleAnnotations())
        ids.append(annotation.id);
    const std::optional<QUuid> selection = m_model->selection();
    // -1 stands both for no selection and for a selected annotation that is not accessible; either
    // way the walk starts at the first or last one. Of three annotations with the last selected,
    // Tab gives 3, which is past the end, so the selection is cleared and the focus leaves the
    // canvas.
    const qsizetype i = selection ? ids.indexOf(*selection) : -1;
    if (i >= 0) {
        const qsizetype next = forward ? i + 1 : i - 1;
        if (next >= 0 && next < ids.size()) {
            focusAnnotation(ids[next]);
            return;
        }
    } else if (!ids.isEmpty()) {
        focusAnnotation(forward ? ids.first() : ids.last());
        return;
    }
    m_model->setSelection(std::nullopt);
    if (EditorCanvasView* canvas = canvasView())
        canvas->moveFocusOut(forward);
}

// Commands and keys.

bool AnnotationView::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (!m_model)
        return false;
    const bool handled = m_interactor.handleKey(key, modifiers, text);
    if (handled)
        update();
    return handled;
}

void AnnotationView::copy()
{
    if (onCopy)
        onCopy();
}

void AnnotationView::deleteSelection()
{
    if (m_model)
        m_model->deleteSelection();
}

bool AnnotationView::validateCommand(Command command) const
{
    if (command == Command::deleteSelection)
        return m_model && m_model->selectedAnnotation().has_value();
    return true;
}

// Events.

void AnnotationView::press(int clickCount, const QPointF& point)
{
    if (!m_model)
        return;
    // The layer takes the focus before the press is resolved, so that it cannot take the keyboard
    // from a text editor the press may open.
    setFocus(Qt::MouseFocusReason);
    m_interactor.pointerDown(clickCount, point);
    // The drag state is not one of the model properties that trigger `refresh`, yet it decides
    // whether the selection is drawn, so the repaint is requested here.
    update();
}

void AnnotationView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the press makes this item the mouse grabber; without that the moves and the
    // release would not arrive. `pos` is in item coordinates and so already in document units.
    event->accept();
    press(1, event->pos());
}

void AnnotationView::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // Qt sends a double click in place of the second press, so it has to start an interaction just
    // as a press does.
    press(2, event->pos());
}

void AnnotationView::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_model)
        return;
    m_interactor.dragTo(event->modifiers().testFlag(Qt::ShiftModifier), event->pos());
    update();
}

void AnnotationView::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    if (!m_model)
        return;
    m_interactor.endDrag();
    update();
}

bool AnnotationView::shiftChanged(QKeyEvent* event, bool held)
{
    if (event->key() != Qt::Key_Shift)
        return false;
    // Only a running drag is applied again, at the last pointer position. The key counts as
    // recognised even without one, so Shift is not passed to `handleKey`.
    if (m_model && m_interactor.drag()) {
        m_interactor.dragTo(held, m_interactor.lastPoint());
        update();
    }
    return true;
}

void AnnotationView::keyPressEvent(QKeyEvent* event)
{
    if (shiftChanged(event, true)) {
        event->ignore();
        return;
    }
    if (handleKey(event->key(), event->modifiers(), event->text()))
        event->accept();
    else
        event->ignore();
}

void AnnotationView::keyReleaseEvent(QKeyEvent* event)
{
    // The result is not needed, since each key release is passed on, whether it was Shift or not.
    shiftChanged(event, false);
    event->ignore();
}

// Cursors.

QCursor AnnotationView::cursorFor(AnnotationInteractor::Cursor cursor)
{
    switch (cursor) {
    case AnnotationInteractor::Cursor::arrow:
        return QCursor(Qt::ArrowCursor);
    case AnnotationInteractor::Cursor::iBeam:
        return QCursor(Qt::IBeamCursor);
    case AnnotationInteractor::Cursor::highlighter:
        return highlighterCursor();
    case AnnotationInteractor::Cursor::crosshair:
        break;
    }
    // Serves the crosshair and also any value outside the enumeration.
    return QCursor(Qt::CrossCursor);
}

QCursor AnnotationView::highlighterCursor()
{
    // Made once and kept for the life of the process: a pixmap must not outlive the application's destruction.
    static const QCursor* cursor = []() {
        const QPainterPath glyph = highlighterGlyph();
        const QSizeF symbol(std::ceil(glyph.boundingRect().right() + 0.7), 18);
        if (symbol.width() <= 0)
            return new QCursor(Qt::CrossCursor);
        // The image is drawn at double size from a pixel ratio of 1.5 upwards: 1.25 gives 1 and
        // 1.5 gives 2.
        const double factor = qGuiApp && qGuiApp->devicePixelRatio() >= 1.5 ? 2 : 1;
        const QSizeF size(symbol.width() + 3, 21);
        QImage image(QSize(int(std::ceil(size.width() * factor)), int(std::ceil(size.height() * factor))),
            QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QImage black = glyphImage(glyph, Qt::black, factor, symbol);
        const QImage white = glyphImage(glyph, Qt::white, factor, symbol);
        QPainter painter(&image);
        painter.scale(factor, factor);
        // For a symbol 18 high this is 1.5. The halo copies lie 1.275 to each side of the black
        // glyph, so the lowest ends at 1.5 + 1.275 + 18 = 20.775, just inside the height of 21.
        // The middle position is skipped because the black glyph is drawn there.
        const double top = 19.5 - symbol.height();
        // The halo: the white glyph eight times around the black one's place.
        for (const double dx : { 0.225, 1.5, 2.775 }) {
            for (const double dy : { -1.275, 0.0, 1.275 }) {
                if (dx == 1.5 && dy == 0.0)
                    continue;
                const QRectF at(dx, top + dy, symbol.width(), symbol.height());
                painter.save();
                painter.setClipRect(at);
                painter.drawImage(at, white);
                painter.restore();
            }
        }
        painter.drawImage(QRectF(1.5, top, symbol.width(), symbol.height()), black);
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(image);
        // Set after the drawing, so that the enlarged image counts as its size in points and the
        // hot spot below can be given in points as well.
        pixmap.setDevicePixelRatio(factor);
        // The tip lies at (5, 18.75); a cursor's hot spot is whole points.
        return new QCursor(pixmap, 5, 19);
    }();
    return *cursor;
}
