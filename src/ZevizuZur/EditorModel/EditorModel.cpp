/*
 * Holds the state of one annotation editor: the document, selection, tool, current styles, text
 * editing and undo history. Edits to the document mostly go through changeDocument, which compares
 * whole-document snapshots and registers one undo step per change. Between beginInteraction and
 * endInteraction the changes add up to a single step, and text editing runs inside such an
 * interaction until commitEditing closes it. Style setters update the current style, the
 * remembered defaults and the selected annotation together, then report the defaults. Writers
 * store the new value before signalling, so listeners read the new state.
 */
#include "ZevizuZur/EditorModel/EditorModel.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/SizeFactor.h"

#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <limits>

namespace {

/// A length read from a document as whole points. Documents come from disk, so the value may be anything: a NaN
/// counts as 0, and values beyond the 64-bit range stop at its ends instead of overflowing.
qint64 wholePoints(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = Numbers::roundHalfAway(value);
    // 2^63 is exact as a double, while the largest qint64, 2^63 - 1, is not, so the limits are
    // tested against this power of two.
    static const double above = std::ldexp(1.0, 63);
    // 2^63 itself no longer fits and must be caught, hence >=. The lower test is a strict <
    // because -2^63 is a valid qint64.
    if (rounded >= above)
        return std::numeric_limits<qint64>::max();
    if (rounded < -above)
        return std::numeric_limits<qint64>::min();
    return Numbers::exactInteger<qint64>(rounded).value_or(0);
}

bool isBlank(const QString& string)
{
    return string.trimmed().isEmpty();
}

/// Which controls a kind of annotation uses.
StyleUse controlsOf(const Annotation& annotation)
{
    return annotation.shape.styleUse();
}

} // namespace

EditorModel::EditorModel(AnnotationDocument document, EditorDefaults defaults, bool isTransparent, QObject* parent)
    : QObject(parent)
    , defaults(std::move(defaults))
    , savedDocument(document)
    , m_document(std::move(document))
    , m_isTransparent(isTransparent)
{
    // Named sizes from the defaults become document units here, so the scale has to be known
    // before the styles are filled in. The `defaults` parameter hides the member, and it has been
    // moved from by now, so the body reads `this->defaults`.
    const double scale = m_document.scale;
    m_backgroundWhenOff = m_document.background ? *m_document.background : this->defaults.background.background(scale);
    lastGradient = this->defaults.background.gradient;
    lastSolidColor = this->defaults.background.solidColor;
    // The document's own fill replaces the remembered one of the same kind only. With a gradient
    // background, lastSolidColor still comes from the defaults, ready for a switch to a solid
    // fill.
    if (m_document.background) {
        if (const auto* gradient = m_document.background->fill.gradient())
            lastGradient = *gradient;
        else if (const auto* color = m_document.background->fill.solidColor())
            lastSolidColor = *color;
    }
    // The leading `::` picks the free function; the member of the same name would hide it.
    const double s = ::sizeFactor(scale);
    m_style = { this->defaults.color, s * this->defaults.lineWidth.strokePoints() };
    m_highlightStyle = { this->defaults.highlightColor, s * this->defaults.highlightWidth.highlighterPoints() };
    m_textSize = s * this->defaults.textSize.points();
    m_textStyle = this->defaults.textStyle;
    m_undoManager.setLevelsOfUndo(undoLevels);
}

// Emits the property's own signal first and the general `changed` second, so a listener can follow
// one property or all of them. Call it after the new value is stored. A new Property needs its own
// case, or only `changed` is sent for it.
void EditorModel::notify(Property property)
{
    switch (property) {
    case Property::document:
        Q_EMIT documentChanged();
        break;
    case Property::selection:
        Q_EMIT selectionChanged();
        break;
    case Property::tool:
        Q_EMIT toolChanged();
        break;
    case Property::style:
        Q_EMIT styleChanged();
        break;
    case Property::highlightStyle:
        Q_EMIT highlightStyleChanged();
        break;
    case Property::textSize:
        Q_EMIT textSizeChanged();
        break;
    case Property::textStyle:
        Q_EMIT textStyleChanged();
        break;
    case Property::editingText:
        Q_EMIT editingTextChanged();
        break;
    case Property::canUndo:
        Q_EMIT canUndoChanged();
        break;
    case Property::canRedo:
        Q_EMIT canRedoChanged();
        break;
    case Property::flash:
        Q_EMIT flashChanged();
        break;
    case Property::showsBackgroundPanel:
        Q_EMIT showsBackgroundPanelChanged();
        break;
    case Property::backgroundWhenOff:
        Q_EMIT backgroundWhenOffChanged();
        break;
    }
    Q_EMIT changed(property);
}

// Plain writes.

void EditorModel::setDocument(const AnnotationDocument& document)
{
    const bool differs = !(document == m_document);
    m_document = document;
    if (differs)
        notify(Property::document);
}

// Selecting an annotation also makes its style the current one, even when the same id is selected
// again and no signal is sent. Add an annotation to the document before selecting it: an id that
// isn't found is stored and signalled, then cleared again.
void EditorModel::setSelection(const std::optional<QUuid>& id)
{
    const bool differs = id != m_selection;
    m_selection = id;
    if (differs)
        notify(Property::selection);
    if (!m_selection)
        return;
    const std::optional<Annotation> annotation = m_document.annotationWithID(*m_selection);
    if (!annotation) {
        // The nested call returns at its own empty check, so this goes only one level deep.
        setSelection(std::nullopt);
        return;
    }
    adoptStyle(*annotation);
}

// Switching tools ends text editing, and entering crop also clears the selection and remembers
// where to return. The tool is stored and signalled before the text is committed, so listeners to
// toolChanged may still see editingText set.
void EditorModel::setTool(EditorTool tool)
{
    if (tool == m_tool)
        return;
    const EditorTool previous = m_tool;
    m_tool = tool;
    notify(Property::tool);
    commitEditing();
    if (tool == EditorTool::crop) {
        // The early return for an equal tool means `previous` is not crop here.
        toolBeforeCrop = previous;
        setSelection(std::nullopt);
    }
}

void EditorModel::setStyle(const AnnotationStyle& style)
{
    const bool differs = !(style == m_style);
    m_style = style;
    if (differs)
        notify(Property::style);
}

// Signals even when the style is equal, unlike setStyle. adoptStyle relies on it, so selecting a
// shape announces the style each time.
void EditorModel::writeStyle(const AnnotationStyle& style)
{
    m_style = style;
    notify(Property::style);
}

void EditorModel::setHighlightStyle(const AnnotationStyle& style)
{
    const bool differs = !(style == m_highlightStyle);
    m_highlightStyle = style;
    if (differs)
        notify(Property::highlightStyle);
}

void EditorModel::writeTextSize(double size)
{
    // Compared as numbers: a NaN size is never "the same" and always signals, as a fresh value would.
    const bool differs = !(size == m_textSize);
    m_textSize = size;
    if (differs)
        notify(Property::textSize);
}

void EditorModel::writeTextStyle(TextStyle style)
{
    const bool differs = style != m_textStyle;
    m_textStyle = style;
    if (differs)
        notify(Property::textStyle);
}

void EditorModel::setEditingText(const std::optional<QUuid>& id)
{
    const bool differs = id != m_editingText;
    m_editingText = id;
    if (differs)
        notify(Property::editingText);
}

void EditorModel::setCanUndo(bool value)
{
    if (value == m_canUndo)
        return;
    m_canUndo = value;
    notify(Property::canUndo);
}

void EditorModel::setCanRedo(bool value)
{
    if (value == m_canRedo)
        return;
    m_canRedo = value;
    notify(Property::canRedo);
}

void EditorModel::setFlash(const std::optional<QString>& flash)
{
    const bool differs = flash != m_flash;
    m_flash = flash;
    if (differs)
        notify(Property::flash);
}

void EditorModel::setShowsBackgroundPanel(bool shows)
{
    if (shows == m_showsBackgroundPanel)
        return;
    m_showsBackgroundPanel = shows;
    notify(Property::showsBackgroundPanel);
}

void EditorModel::setBackgroundWhenOff(const Background& background)
{
    const bool differs = !(background == m_backgroundWhenOff);
    m_backgroundWhenOff = background;
    if (differs)
        notify(Property::backgroundWhenOff);
}

// Reading.

std::optional<Annotation> EditorModel::selectedAnnotation() const
{
    if (!m_selection)
        return std::nullopt;
    return m_document.annotationWithID(*m_selection);
}

// Looks at the given tool alone and ignores the selection, whereas usesHighlightStyle lets the
// selected annotation decide first.
const AnnotationStyle& EditorModel::styleForTool(EditorTool tool) const
{
    return tool == EditorTool::highlight ? m_highlightStyle : m_style;
}

// A selected annotation takes precedence over the tool, so the controls offered match what a style
// change would alter.
StyleUse EditorModel::styleUse() const
{
    if (const auto selected = selectedAnnotation())
        return controlsOf(*selected);
    return m_tool.styleUse();
}

bool EditorModel::usesHighlightStyle() const
{
    if (const auto selected = selectedAnnotation())
        return selected->shape.kind() == AnnotationShape::Kind::highlight;
    return m_tool == EditorTool::highlight;
}

AnnotationColor EditorModel::currentColor() const
{
    return usesHighlightStyle() ? m_highlightStyle.color : m_style.color;
}

// Maps the stored width in document units back to a named one, the reverse of setLineWidth.
// Highlighter and stroke widths have separate matchers because a name stands for different points
// in each.
std::optional<LineWidth> EditorModel::currentLineWidth() const
{
    if (usesHighlightStyle())
        return LineWidth::matchingHighlight(m_highlightStyle.lineWidth, m_document.scale);
    return LineWidth::matching(m_style.lineWidth, m_document.scale);
}

// Compares whole documents, so undoing back to the saved state counts as having no unsaved
// changes.
bool EditorModel::hasUnsavedChanges() const
{
    return !(m_document == savedDocument);
}

double EditorModel::sizeFactor() const
{
    return ::sizeFactor(m_document.scale);
}

// Tool and styles.

void EditorModel::endCropping()
{
    if (m_tool != EditorTool::crop)
        return;
    // Without the fallback to select, a remembered crop would make setTool return early and leave
    // the editor in crop.
    setTool(toolBeforeCrop == EditorTool::crop ? EditorTool(EditorTool::select) : toolBeforeCrop);
}

// Takes over what the annotation's kind uses and leaves the remembered defaults alone: selecting
// something is not a choice of style. For text and counters only the color comes from the style;
// the current line width is kept, so the next shape drawn has the width it had before.
void EditorModel::adoptStyle(const Annotation& annotation)
{
    const AnnotationStyle& taken = annotation.style;
    switch (annotation.shape.kind()) {
    case AnnotationShape::Kind::rectangle:
    case AnnotationShape::Kind::ellipse:
    case AnnotationShape::Kind::line:
    case AnnotationShape::Kind::arrow:
        writeStyle(taken);
        break;
    case AnnotationShape::Kind::text: {
        const TextContent* content = annotation.shape.text();
        writeStyle({ taken.color, m_style.lineWidth });
        writeTextSize(content->fontSize);
        writeTextStyle(content->style);
        break;
    }
    case AnnotationShape::Kind::counter:
        writeStyle({ taken.color, m_style.lineWidth });
        writeTextSize(annotation.shape.counter()->fontSize);
        break;
    case AnnotationShape::Kind::highlight:
        setHighlightStyle(taken);
        break;
    case AnnotationShape::Kind::pixelate:
    case AnnotationShape::Kind::blur:
        break;
    }
}

// Does nothing when the selected kind has no such control. Otherwise the restyling goes through
// changeDocument, so outside an interaction it is one undo step, and choosing the value already
// present registers none.
void EditorModel::applyToSelection(StyleUse control, const StyleChange& change)
{
    const auto selected = selectedAnnotation();
    if (!selected || !controlsOf(*selected).contains(control))
        return;
    const QUuid id = selected->id;
    changeDocument([&](AnnotationDocument& document) { restyleAnnotation(document, id, change); });
}

void EditorModel::tellDefaults()
{
    if (onDefaultsChange)
        onDefaultsChange(defaults);
}

// Which of the two styles changes is decided by the selection first, then the tool. The defaults
// are reported last, once the current style and the selection both hold the new color.
void EditorModel::setColor(const AnnotationColor& color)
{
    if (usesHighlightStyle()) {
        setHighlightStyle({ color, m_highlightStyle.lineWidth });
        defaults.highlightColor = color;
    } else {
        setStyle({ color, m_style.lineWidth });
        defaults.color = color;
    }
    applyToSelection(StyleUse::color, [color](Annotation& annotation) { annotation.style.color = color; });
    tellDefaults();
}

// The defaults keep the name of the width, while the style and the annotation get document units.
// At a size factor of 2, a width of 3 stroke points is stored as 6.
void EditorModel::setLineWidth(LineWidth width)
{
    const double s = sizeFactor();
    double w = 0;
    if (usesHighlightStyle()) {
        w = s * width.highlighterPoints();
        setHighlightStyle({ m_highlightStyle.color, w });
        defaults.highlightWidth = width;
    } else {
        w = s * width.strokePoints();
        setStyle({ m_style.color, w });
        defaults.lineWidth = width;
    }
    applyToSelection(StyleUse::lineWidth, [w](Annotation& annotation) { annotation.style.lineWidth = w; });
    tellDefaults();
}

void EditorModel::setTextSize(TextSize size)
{
    const double fontSize = size.fontSize(m_document.scale);
    writeTextSize(fontSize);
    defaults.textSize = size;
    // Both texts and counters have a font size but in different shapes, so the shape is rebuilt
    // with its other values carried over: a counter keeps its center and number.
    applyToSelection(StyleUse::textSize, [fontSize](Annotation& annotation) {
        if (const TextContent* content = annotation.shape.text()) {
            TextContent changed = *content;
            changed.fontSize = fontSize;
            annotation.shape = AnnotationShape::text(changed);
        } else if (const auto* counter = annotation.shape.counter()) {
            annotation.shape = AnnotationShape::counter(counter->center, counter->number, fontSize);
        }
    });
    tellDefaults();
}

void EditorModel::setTextStyle(TextStyle style)
{
    writeTextStyle(style);
    defaults.textStyle = style;
    applyToSelection(StyleUse::textStyle, [style](Annotation& annotation) {
        if (const TextContent* content = annotation.shape.text()) {
            TextContent changed = *content;
            changed.style = style;
            annotation.shape = AnnotationShape::text(changed);
        }
    });
    tellDefaults();
}

// Annotations.

QUuid EditorModel::addText(const QPointF& point)
{
    commitEditing();
    const Annotation annotation { QUuid::createUuid(),
        AnnotationShape::text(TextContent { point, QString(), m_textSize, m_textStyle }), m_style };
    beginInteraction();
    modifyDocument([&](AnnotationDocument& document) { document.annotations.append(annotation); });
    setSelection(annotation.id);
    // Must follow beginInteraction, which commits any text being edited and would end this one at
    // once.
    setEditingText(annotation.id);
    return annotation.id;
}

// Starts editing an existing text. Does nothing if it is already being edited, and stops after the
// commit if the id is unknown or not a text.
void EditorModel::beginTextEditing(const QUuid& id)
{
    if (m_editingText == id)
        return;
    commitEditing();
    // Looked up after the commit, which may have removed a blank text from the document.
    const auto annotation = m_document.annotationWithID(id);
    if (!annotation || annotation->shape.kind() != AnnotationShape::Kind::text)
        return;
    setSelection(id);
    beginInteraction();
    setEditingText(id);
}

void EditorModel::setEditingString(const QString& string)
{
    if (!m_editingText)
        return;
    const QUuid id = *m_editingText;
    // The typing becomes undoable when commitEditing ends the interaction, as one step for the
    // whole edit rather than one for each keystroke.
    modifyDocument([&](AnnotationDocument& document) { updateAnnotation(document, id, string); });
}

// Only builds the counter; it joins the document when passed to addAnnotation.
Annotation EditorModel::makeCounter(const QPointF& point) const
{
    return { QUuid::createUuid(), AnnotationShape::counter(point, m_document.nextCounterNumber(), m_textSize), m_style };
}

void EditorModel::addAnnotation(const Annotation& annotation)
{
    changeDocument([&](AnnotationDocument& document) { document.annotations.append(annotation); });
    // Selecting comes after the append, since setSelection drops an id that the document doesn't
    // hold.
    setSelection(annotation.id);
}

void EditorModel::deleteSelection()
{
    if (!m_selection)
        return;
    const QUuid id = *m_selection;
    // The document changes first, so its listeners may briefly see a selection whose annotation is
    // gone.
    changeDocument([&](AnnotationDocument& document) { removeAnnotation(document, id); });
    setSelection(std::nullopt);
}

void EditorModel::moveSelection(double dx, double dy)
{
    if (!m_selection)
        return;
    const QUuid id = *m_selection;
    changeDocument([&](AnnotationDocument& document) { moveAnnotation(document, id, dx, dy); });
}

// Passing the document that was actually written keeps edits made since then counted as unsaved.
// The undo history is untouched, and onDocumentChange runs although the document itself stays the
// same.
void EditorModel::markSaved(const std::optional<AnnotationDocument>& document)
{
    savedDocument = document ? *document : m_document;
    if (onDocumentChange)
        onDocumentChange();
}

// Document mutations.

void EditorModel::removeAnnotation(AnnotationDocument& document, const QUuid& id)
{
    // Removes each annotation with this id, while the other mutations below change only the first
    // match.
    document.annotations.removeIf([&](const Annotation& annotation) { return annotation.id == id; });
}

namespace {

// The pointer leads into the document's own list, so use it before the list is changed. Null when
// no annotation has the id, which callers treat as nothing to do.
Annotation* firstWithID(AnnotationDocument& document, const QUuid& id)
{
    for (Annotation& annotation : document.annotations) {
        if (annotation.id == id)
            return &annotation;
    }
    return nullptr;
}

} // namespace

void EditorModel::moveAnnotation(AnnotationDocument& document, const QUuid& id, double dx, double dy)
{
    if (Annotation* annotation = firstWithID(document, id))
        annotation->shape = annotation->shape.offsetBy(dx, dy);
}

void EditorModel::updateAnnotation(AnnotationDocument& document, const QUuid& id, const QString& string)
{
    Annotation* annotation = firstWithID(document, id);
    if (!annotation)
        return;
    // Shapes of other kinds are left unchanged.
    if (const TextContent* content = annotation->shape.text()) {
        TextContent changed = *content;
        changed.string = string;
        annotation->shape = AnnotationShape::text(changed);
    }
}

void EditorModel::restyleAnnotation(AnnotationDocument& document, const QUuid& id, const StyleChange& change)
{
    if (Annotation* annotation = firstWithID(document, id))
        change(*annotation);
}

// Changes and undo.

void EditorModel::changeDocument(const Change& change)
{
    // Inside an interaction no undo step is made, as the snapshot in interactionStart already
    // covers it. onDocumentChange still runs for each change, so a drag is reported while it goes
    // on.
    if (interactionStart) {
        change(m_document);
        notify(Property::document);
        if (onDocumentChange)
            onDocumentChange();
        return;
    }
    const AnnotationDocument previous = m_document;
    change(m_document);
    // Sent even if the change left the document equal; only registerUndo below compares, and it
    // skips both the undo step and onDocumentChange then.
    notify(Property::document);
    registerUndo(previous);
}

// Expects the document to hold the new state already and `previous` the state to return to. Equal
// documents add nothing, so an empty drag leaves no step behind.
void EditorModel::registerUndo(const AnnotationDocument& previous)
{
    if (m_document == previous)
        return;
    // An explicit group makes this registration one undo step by itself.
    m_undoManager.beginUndoGrouping();
    m_undoManager.registerUndo([this, previous]() { restoreSnapshot(previous); });
    m_undoManager.endUndoGrouping();
    refreshUndoState();
    if (onDocumentChange)
        onDocumentChange();
}

// Serves both undo and redo: it swaps in the snapshot and registers the state it replaced, so the
// opposite action can bring that back.
void EditorModel::restoreSnapshot(const AnnotationDocument& snapshot)
{
    const AnnotationDocument current = m_document;
    setDocument(snapshot);
    // The restored document may lack the selected annotation, for example after undoing its
    // creation.
    if (m_selection && !m_document.annotationWithID(*m_selection))
        setSelection(std::nullopt);
    m_undoManager.registerUndo([this, current]() { restoreSnapshot(current); });
    // Queued so that it runs from the event loop rather than in the middle of the undo manager's
    // own call.
    QMetaObject::invokeMethod(this, &EditorModel::refreshUndoState, Qt::QueuedConnection);
    if (onDocumentChange)
        onDocumentChange();
}

// Opens a stretch of changes that undo as one. Text being edited is committed first and becomes a
// step of its own. Calls don't nest: a second one keeps the first snapshot, and a single
// endInteraction closes it.
void EditorModel::beginInteraction()
{
    commitEditing();
    if (!interactionStart)
        interactionStart = m_document;
}

void EditorModel::endInteraction()
{
    if (!interactionStart)
        return;
    const AnnotationDocument start = std::move(*interactionStart);
    // Cleared before registering, so that callbacks run from registerUndo find the interaction
    // closed and their own changes get undo steps.
    interactionStart.reset();
    registerUndo(start);
}

// Ends text editing and closes its interaction; does nothing when no text is being edited, so
// other methods call it freely before they act.
void EditorModel::commitEditing()
{
    if (!m_editingText)
        return;
    const QUuid id = *m_editingText;
    // Cleared first, so a nested call, such as one from a signal handler, returns at once.
    setEditingText(std::nullopt);
    const auto annotation = m_document.annotationWithID(id);
    if (annotation) {
        // A text of nothing but whitespace is removed. If it had content when editing began, the
        // removal is an undoable step.
        if (const TextContent* content = annotation->shape.text(); content && isBlank(content->string)) {
            modifyDocument([&](AnnotationDocument& document) { removeAnnotation(document, id); });
            if (m_selection == id)
                setSelection(std::nullopt);
        }
    }
    // Runs even if the annotation has vanished; otherwise interactionStart would stay set and undo
    // and redo would be refused.
    endInteraction();
}

void EditorModel::undo()
{
    // Turns typing in progress into a step, which is then the one undone.
    commitEditing();
    // Still set during a drag, for instance; replacing the document then would not match the
    // snapshot the drag will be compared with.
    if (interactionStart)
        return;
    if (m_undoManager.canUndo()) {
        m_undoManager.undo();
        refreshUndoState();
    }
}

void EditorModel::redo()
{
    commitEditing();
    if (interactionStart)
        return;
    if (m_undoManager.canRedo()) {
        m_undoManager.redo();
        refreshUndoState();
    }
}

void EditorModel::refreshUndoState()
{
    setCanUndo(m_undoManager.canUndo());
    setCanRedo(m_undoManager.canRedo());
}

// Crop.

void EditorModel::setCrop(const std::optional<QRectF>& rect)
{
    changeDocument([&](AnnotationDocument& document) { document.crop = rect; });
}

// Background.

const Background& EditorModel::shownBackground() const
{
    return m_document.background ? *m_document.background : m_backgroundWhenOff;
}

BackgroundDefaults::FillKind EditorModel::fillKind() const
{
    return shownBackground().fill.gradient() ? BackgroundDefaults::FillKind::gradient
                                              : BackgroundDefaults::FillKind::solid;
}

// Converts back from document units: a padding of 30 at a size factor of 1.5 is 20 points.
qint64 EditorModel::paddingPoints() const
{
    return wholePoints(shownBackground().padding / sizeFactor());
}

qint64 EditorModel::cornerPoints() const
{
    return wholePoints(shownBackground().cornerRadius / sizeFactor());
}

qint64 EditorModel::shadowLevel() const
{
    return shownBackground().shadow.level();
}

void EditorModel::setBackgroundShown(bool on)
{
    if (on == hasBackground())
        return;
    commitEditing();
    // Remembered before removal, so switching the background on again brings back the same one.
    // When it is off there is nothing to remember and the earlier value is used.
    if (m_document.background)
        setBackgroundWhenOff(*m_document.background);
    setDocumentBackground(on ? std::optional<Background>(m_backgroundWhenOff) : std::nullopt);
}

void EditorModel::setDocumentBackground(const std::optional<Background>& background)
{
    changeDocument([&](AnnotationDocument& document) { document.background = background; });
}

// Switches to the fill last used of that kind. It passes through changeBackground, so it has no
// effect while the document has no background.
void EditorModel::setFillKind(BackgroundDefaults::FillKind kind)
{
    if (kind == fillKind())
        return;
    setBackgroundFill(kind == BackgroundDefaults::FillKind::solid ? BackgroundFill::solid(lastSolidColor)
                                                                  : BackgroundFill::gradient(lastGradient));
}

void EditorModel::setPaddingPoints(double points)
{
    setBackgroundPadding(sizeFactor() * points);
}

void EditorModel::setCornerPoints(double points)
{
    setBackgroundCornerRadius(sizeFactor() * points);
}

void EditorModel::setShadowLevel(double level)
{
    const double s = sizeFactor();
    // A NaN level counts as none.
    const double clamped = std::isnan(level) ? 0 : std::min(std::max(level, 0.0), 100.0);
    // The level is a percentage of maximumOpacity: 50 gives half of it, and 150 is clamped to 100
    // and gives all of it. Blur and offset depend only on the scale.
    setBackgroundShadow(BackgroundShadow::standardBlur * s, 0, BackgroundShadow::standardOffset * s,
        clamped * BackgroundShadow::maximumOpacity / 100);
}

void EditorModel::setBackgroundPadding(double pixels)
{
    changeBackground([pixels](Background& background) { background.padding = pixels; });
}

void EditorModel::setBackgroundCornerRadius(double pixels)
{
    changeBackground([pixels](Background& background) { background.cornerRadius = pixels; });
}

void EditorModel::setBackgroundShadow(double blur, double offsetX, double offsetY, double opacity)
{
    changeBackground([=](Background& background) {
        background.shadow = BackgroundShadow { blur, QPointF(offsetX, offsetY), opacity };
    });
}

void EditorModel::setBackgroundFill(const BackgroundFill& fill)
{
    changeBackground([&](Background& background) { background.fill = fill; });
}

void EditorModel::setBackgroundAspectRatio(const std::optional<AspectRatio>& ratio)
{
    changeBackground([&](Background& background) { background.aspectRatio = ratio; });
}

// Common path of the background setters: applies the edit, then records the result as the last
// fill and in the defaults. Does nothing while the background is off.
void EditorModel::changeBackground(const std::function<void(Background&)>& edit)
{
    if (!m_document.background)
        return;
    if (!interactionStart)
        commitEditing();
    // Committing may have removed a blank text, but never the background.
    Background changed = *m_document.background;
    // The edit works on a copy, so one that changes nothing ends here without a signal, an undo
    // step or a report of the defaults.
    edit(changed);
    if (changed == *m_document.background)
        return;
    changeDocument([&](AnnotationDocument& document) { document.background = changed; });
    if (const auto* gradient = changed.fill.gradient()) {
        lastGradient = *gradient;
        defaults.background.fillKind = BackgroundDefaults::FillKind::gradient;
        defaults.background.gradient = *gradient;
    } else if (const auto* color = changed.fill.solidColor()) {
        lastSolidColor = *color;
        defaults.background.fillKind = BackgroundDefaults::FillKind::solid;
        defaults.background.solidColor = *color;
    }
    // These three read the document, so they have to come after changeDocument. They store whole
    // points instead of document units, which keeps the defaults independent of this capture's
    // scale.
    defaults.background.padding = paddingPoints();
    defaults.background.corners = cornerPoints();
    defaults.background.shadow = shadowLevel();
    defaults.background.aspectRatio = changed.aspectRatio;
    tellDefaults();
}
