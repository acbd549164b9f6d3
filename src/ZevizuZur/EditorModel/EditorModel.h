#pragma once

#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/AnnotationStyle.h"
#include "ZevizuZur/EditorDefaults.h"
#include "ZevizuZur/EditorModel/SnapshotUndoStack.h"
#include "ZevizuZur/EditorTool.h"
#include "ZevizuZur/LineWidth.h"
#include "ZevizuZur/StyleUse.h"
#include "ZevizuZur/TextSize.h"
#include "ZevizuZur/TextStyle.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

/// The state of one editor window: the document being edited, the tool, the selection, the styles new
/// annotations get, the text being edited in place, the remembered defaults, the snapshot undo history and the
/// background the panel works on. The canvas, the background panel and the window read it and change the
/// document only through its operations. GUI thread only.
///
/// Observed properties have a change signal each and `changed` with the property. A plain write of an equal value
/// signals nothing; the style rules write `style` (and a selection's highlight style) with a signal even when the
/// value stays. Every document change outside an interaction is one undo step holding the whole previous
/// document; inside an interaction (a drag, a slider drag, a text edit) the changes join one step recorded when
/// it ends.
class EditorModel : public QObject {
    Q_OBJECT
public:
    /// The observed properties.
    enum class Property {
        document,
        selection,
        tool,
        style,
        highlightStyle,
        textSize,
        textStyle,
        editingText,
        canUndo,
        canRedo,
        flash,
        showsBackgroundPanel,
        backgroundWhenOff,
    };
    Q_ENUM(Property)

    /// A change applied to the document in place.
    using Change = std::function<void(AnnotationDocument&)>;
    using StyleChange = std::function<void(Annotation&)>;

    /// The number of steps the undo history keeps.
    static constexpr int undoLevels = 200;

    EditorModel(AnnotationDocument document, EditorDefaults defaults, bool isTransparent, QObject* parent = nullptr);

    // Observed state. A setter stores its value and signals only when it differs, except for the two with
    // change rules (`setTool`, `setSelection`).

    const AnnotationDocument& document() const { return m_document; }
    /// Records no undo step and calls no callback.
    void setDocument(const AnnotationDocument& document);
    const std::optional<QUuid>& selection() const { return m_selection; }
    /// Selects an annotation by id or clears the selection, then takes over the selected annotation's style; an
    /// id that no annotation has clears the selection. Runs also when the same id is written again.
    void setSelection(const std::optional<QUuid>& id);
    EditorTool tool() const { return m_tool; }
    /// Switches the tool: nothing for the current one; otherwise commits a text edit, and entering crop remembers
    /// the previous tool and clears the selection.
    void setTool(EditorTool tool);
    const AnnotationStyle& style() const { return m_style; }
    void setStyle(const AnnotationStyle& style);
    const AnnotationStyle& highlightStyle() const { return m_highlightStyle; }
    void setHighlightStyle(const AnnotationStyle& style);
    /// Font size for new text and counters, in document units.
    double textSize() const { return m_textSize; }
    /// The plain write of `textSize` (the style change by name is `setTextSize`).
    void writeTextSize(double size);
    TextStyle textStyle() const { return m_textStyle; }
    /// The plain write of `textStyle` (the style change is `setTextStyle`).
    void writeTextStyle(TextStyle style);
    const std::optional<QUuid>& editingText() const { return m_editingText; }
    void setEditingText(const std::optional<QUuid>& id);
    bool canUndo() const { return m_canUndo; }
    void setCanUndo(bool value);
    bool canRedo() const { return m_canRedo; }
    void setCanRedo(bool value);
    const std::optional<QString>& flash() const { return m_flash; }
    void setFlash(const std::optional<QString>& flash);
    bool showsBackgroundPanel() const { return m_showsBackgroundPanel; }
    void setShowsBackgroundPanel(bool shows);
    /// The background kept and shown while the document has none.
    const Background& backgroundWhenOff() const { return m_backgroundWhenOff; }
    void setBackgroundWhenOff(const Background& background);

    bool isTransparent() const { return m_isTransparent; }
    SnapshotUndoStack& undoManager() { return m_undoManager; }

    // Plain state: written freely, never signalled.

    /// Told after document changes: each recorded step, each change inside an interaction, each undo or redo,
    /// and `markSaved`.
    std::function<void()> onDocumentChange;
    /// Told the whole updated defaults after a style change and after a background change of the document.
    std::function<void(const EditorDefaults&)> onDefaultsChange;
    EditorDefaults defaults;
    /// The document as last saved.
    AnnotationDocument savedDocument;
    /// The document when the open interaction began; none when no interaction is open.
    std::optional<AnnotationDocument> interactionStart;
    EditorTool toolBeforeCrop = EditorTool::arrow;
    BackgroundGradient lastGradient;
    AnnotationColor lastSolidColor;

    // Reading.

    std::optional<Annotation> selectedAnnotation() const;
    const AnnotationStyle& styleForTool(EditorTool tool) const;
    /// The controls of the selected annotation's kind, else of the tool.
    StyleUse styleUse() const;
    /// Whether the highlighter's style is in force: a highlight is selected, or nothing is and the tool is
    /// highlight.
    bool usesHighlightStyle() const;
    AnnotationColor currentColor() const;
    std::optional<LineWidth> currentLineWidth() const;
    bool hasUnsavedChanges() const;
    /// max(1, document scale): named sizes in points times this are document units.
    double sizeFactor() const;

    // Tool, styles, annotations.

    /// Leaves the crop tool for the tool before it (select when that was crop).
    void endCropping();
    // The style changes: each changes the current style, remembers the choice in `defaults`, applies it to the
    // selected annotation when its kind uses the control (one undo step, or part of the open interaction) and
    // tells `onDefaultsChange`.
    void setColor(const AnnotationColor& color);
    void setLineWidth(LineWidth width);
    void setTextSize(TextSize size);
    void setTextStyle(TextStyle style);
    /// Adds an empty text at `point`, selects it, starts editing it; answers its id.
    QUuid addText(const QPointF& point);
    void beginTextEditing(const QUuid& id);
    void setEditingString(const QString& string);
    /// A new counter centred on `point` with the next number; not added.
    Annotation makeCounter(const QPointF& point) const;
    void addAnnotation(const Annotation& annotation);
    void deleteSelection();
    void moveSelection(double dx, double dy);
    /// Sets `savedDocument` to `document`, or to the current document, then tells `onDocumentChange`.
    void markSaved(const std::optional<AnnotationDocument>& document = std::nullopt);

    // Document mutations, applied inside `changeDocument` or `modifyDocument`. An id that no annotation has
    // changes nothing; ids read from a file need not be unique, so all but removal act on the first match.

    static void removeAnnotation(AnnotationDocument& document, const QUuid& id);
    static void moveAnnotation(AnnotationDocument& document, const QUuid& id, double dx, double dy);
    /// Replaces the string of a text annotation; other kinds stay.
    static void updateAnnotation(AnnotationDocument& document, const QUuid& id, const QString& string);
    static void restyleAnnotation(AnnotationDocument& document, const QUuid& id, const StyleChange& change);

    // Changes, interactions, undo.

    /// Applies `change`: inside an interaction it joins it; otherwise it is one undo step (none when the document
    /// stays equal).
    void changeDocument(const Change& change);
    /// The same rule, named for callers that know an interaction is open.
    void modifyDocument(const Change& change) { changeDocument(change); }
    /// Records one step back to `previous` when the document differs from it.
    void registerUndo(const AnnotationDocument& previous);
    /// Commits a pending text edit, then opens an interaction unless one is open.
    void beginInteraction();
    /// Closes the open interaction as one undo step (none when nothing changed).
    void endInteraction();
    /// Ends in-place text editing: a text left blank is removed, and the edit becomes at most one step.
    void commitEditing();
    bool isInteracting() const { return interactionStart.has_value(); }
    /// Commit a text edit, then undo or redo one step, unless a drag is still open.
    void undo();
    void redo();
    void refreshUndoState();

    // Crop.

    void setCrop(const std::optional<QRectF>& rect);
    void resetCrop() { setCrop(std::nullopt); }

    // Background: the panel works in whole points and a shadow level 0...100 of the shown background (the
    // document's, else `backgroundWhenOff`).

    bool hasBackground() const { return m_document.background.has_value(); }
    const Background& shownBackground() const;
    BackgroundDefaults::FillKind fillKind() const;
    qint64 paddingPoints() const;
    qint64 cornerPoints() const;
    qint64 shadowLevel() const;
    void setBackgroundShown(bool on);
    void setDocumentBackground(const std::optional<Background>& background);
    void setFillKind(BackgroundDefaults::FillKind kind);
    void setPaddingPoints(double points);
    void setCornerPoints(double points);
    void setShadowLevel(double level);
    void setBackgroundPadding(double pixels);
    void setBackgroundCornerRadius(double pixels);
    void setBackgroundShadow(double blur, double offsetX, double offsetY, double opacity);
    void setBackgroundFill(const BackgroundFill& fill);
    void setBackgroundAspectRatio(const std::optional<AspectRatio>& ratio);

Q_SIGNALS:
    void changed(EditorModel::Property property);
    void documentChanged();
    void selectionChanged();
    void toolChanged();
    void styleChanged();
    void highlightStyleChanged();
    void textSizeChanged();
    void textStyleChanged();
    void editingTextChanged();
    void canUndoChanged();
    void canRedoChanged();
    void flashChanged();
    void showsBackgroundPanelChanged();
    void backgroundWhenOffChanged();

private:
    void notify(Property property);
    void restoreSnapshot(const AnnotationDocument& snapshot);
    void adoptStyle(const Annotation& annotation);
    /// Writes `style` with a signal even when it stays the same, as taking over a style does.
    void writeStyle(const AnnotationStyle& style);
    void applyToSelection(StyleUse control, const StyleChange& change);
    void tellDefaults();
    void changeBackground(const std::function<void(Background&)>& edit);

    AnnotationDocument m_document;
    std::optional<QUuid> m_selection;
    EditorTool m_tool = EditorTool::arrow;
    AnnotationStyle m_style;
    AnnotationStyle m_highlightStyle;
    double m_textSize = 0;
    TextStyle m_textStyle = TextStyle::plain;
    std::optional<QUuid> m_editingText;
    bool m_canUndo = false;
    bool m_canRedo = false;
    std::optional<QString> m_flash;
    bool m_showsBackgroundPanel = false;
    Background m_backgroundWhenOff;
    const bool m_isTransparent;
    SnapshotUndoStack m_undoManager;
};
