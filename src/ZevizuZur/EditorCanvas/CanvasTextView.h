#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/TextContent.h"
#include "ZevizuZur/TextStyle.h"

#include <QGraphicsTextItem>
#include <QUuid>

#include <functional>
#include <optional>

class QTextDocument;

/// The editor of one text annotation, typed in place over the canvas: plain text, no wrapping, the editor font at
/// the text's size with a fixed line height, placed so that its letters land exactly where the renderer draws
/// them. The letters themselves are drawn with the renderer's own glyph drawing, so what is typed and what is
/// saved cover the same pixels; the item adds the caret and the selection.
///
/// Its typing has an undo history of its own (`typingUndo`), which lives and dies with the view: the document's
/// history receives the whole edit as one step when it ends.
class CanvasTextView : public QGraphicsTextItem {
    Q_OBJECT
public:
    /// The style last applied: a restyle happens only when one of these changes.
    struct AppliedStyle {
        double fontSize = 0;
        TextStyle style = TextStyle::plain;
        AnnotationColor color;
        friend bool operator==(const AppliedStyle&, const AppliedStyle&) = default;
    };

    CanvasTextView(const QUuid& annotationID, const TextContent& content, const AnnotationColor& color,
        QGraphicsItem* parent = nullptr);

    const QUuid annotationID;
    /// Told the whole text after every edit that changed characters (never after a restyle).
    std::function<void(const QString&)> onChange;
    /// Told when the user presses Escape.
    std::function<void()> onFinish;
    /// The typing's own undo history.
    QTextDocument* typingUndo() const { return document(); }
    const std::optional<AppliedStyle>& appliedStyle() const { return m_appliedStyle; }

    /// Moves the view to the text's place and restyles it when its size, style or colour changed. The string of
    /// `content` is ignored: the text is never copied back from the document into a live view.
    void applyStyle(const TextContent& content, const AnnotationColor& color);
    /// The text view's position for a text whose origin is `origin`: shifted down by the difference between the
    /// renderer's baseline and the font's ascent, where the editor puts its baseline.
    static QPointF placeFor(const TextContent& content);

    QString text() const { return toPlainText(); }
    /// Puts the caret at the end of the text, or at the character nearest to `point` (the parent's
    /// coordinates).
    void placeCaret(const std::optional<QPointF>& point);
    int caretPosition() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void charactersMayHaveChanged();
    void applyFormats();
    /// The line height of the laid-out text, in the reference font's units.
    static double referenceLineHeight();

    std::optional<AppliedStyle> m_appliedStyle;
    QString m_lastText;
    double m_lineHeight = 0;
    double m_baselineOffset = 0;
    double m_factor = 0;
    double m_verticalFactor = 0;
    QColor m_textColor;
};
