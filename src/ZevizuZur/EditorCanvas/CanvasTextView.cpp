#include "ZevizuZur/EditorCanvas/CanvasTextView.h"

#include "ZevizuZur/DocumentRenderer.h"
#include "ZevizuZur/EditorFont.h"
#include "ZevizuZur/TextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {

/// The item lays its text out in the editor font's reference size and is scaled down to the text's size: an
/// unhinted font scales exactly, so caret and letters stay where the renderer puts them at any size.
QFont referenceFont(double fontSize)
{
    return EditorFont::bold(fontSize).referenceFont();
}

} // namespace

CanvasTextView::CanvasTextView(
    const QUuid& annotationID, const TextContent& content, const AnnotationColor& color, QGraphicsItem* parent)
    : QGraphicsTextItem(parent)
    , annotationID(annotationID)
{
    setTextInteractionFlags(Qt::TextEditorInteraction);
    // Plain text only: a paste of rich text inserts its characters, a paste of an image nothing.
    for (QObject* control : findChildren<QObject*>()) {
        if (control->metaObject()->indexOfProperty("acceptRichText") >= 0)
            control->setProperty("acceptRichText", false);
    }
    QTextDocument* doc = document();
    doc->setDocumentMargin(0);
    doc->setUndoRedoEnabled(true);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    setTextWidth(-1);
    setPlainText(content.string);
    // The formats are the same at every size (see `applyStyle`), so they are set once, before the typing begins.
    setFont(referenceFont(content.fontSize));
    applyFormats();
    doc->clearUndoRedoStacks();
    applyStyle(content, color);
    m_lastText = toPlainText();
    // Connected last, so that neither the first text nor the first style tells `onChange`.
    connect(doc, &QTextDocument::contentsChanged, this, &CanvasTextView::charactersMayHaveChanged);
}

QPointF CanvasTextView::placeFor(const TextContent& content)
{
    const EditorFont font = EditorFont::bold(content.fontSize);
    const TextLayout layout = TextLayout::make(QString(), content.fontSize);
    return content.origin + QPointF(0, layout.baselineOffset - font.ascent());
}

void CanvasTextView::applyStyle(const TextContent& content, const AnnotationColor& color)
{
    const QPointF place = placeFor(content);
    if (pos() != place && std::isfinite(place.x()) && std::isfinite(place.y()))
        setPos(place);
    const AppliedStyle style { content.fontSize, content.style, color };
    if (m_appliedStyle == style)
        return;
    m_appliedStyle = style;

    // A restyle changes no format of the text: a format change would be a step of the typing's undo history, and
    // leaving that history out of it would empty it. The lines are laid out at the reference size's line height and
    // the item's vertical scale brings them to this size's whole-pixel line height.
    const TextLayout layout = TextLayout::make(QString(), content.fontSize);
    const EditorFont font = EditorFont::bold(content.fontSize);
    m_factor = font.factor();
    m_lineHeight = layout.lineHeight;
    m_baselineOffset = layout.baselineOffset;
    m_verticalFactor = m_factor > 0 ? m_lineHeight / referenceLineHeight() : 0;
    setTransform(QTransform::fromScale(m_factor, m_verticalFactor));
    const AnnotationColor shown = content.style == TextStyle::background ? color.contrasting() : color;
    m_textColor = shown.cgColor();
    if (!m_textColor.isValid())
        m_textColor = QColor(Qt::black);
    // The caret takes the text colour; the letters are drawn by `paint`.
    setDefaultTextColor(m_textColor);
    update();
}

double CanvasTextView::referenceLineHeight()
{
    static const double height = TextLayout::make(QString(), EditorFont::referencePixelSize).lineHeight;
    return height;
}

void CanvasTextView::applyFormats()
{
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    // A restyle is not typing: it must not land in the typing's undo history.
    doc->setUndoRedoEnabled(false);
    QTextBlockFormat block;
    block.setLineHeight(referenceLineHeight(), QTextBlockFormat::FixedHeight);
    QTextCharFormat chars;
    chars.setFont(font());
    chars.setForeground(Qt::transparent);
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
    cursor.setCharFormat(chars);
    cursor.setBlockCharFormat(chars);
    doc->setUndoRedoEnabled(undo);
    // The typing's cursor carries the same formats into new lines and letters.
    QTextCursor typing = textCursor();
    typing.setCharFormat(chars);
    setTextCursor(typing);
}

void CanvasTextView::charactersMayHaveChanged()
{
    const QString text = toPlainText();
    if (text == m_lastText)
        return;
    m_lastText = text;
    if (onChange)
        onChange(text);
}

void CanvasTextView::placeCaret(const std::optional<QPointF>& point)
{
    QTextCursor cursor = textCursor();
    int position = document()->characterCount() - 1;
    if (point && m_factor > 0) {
        // The line by the fixed line height, then the character nearest to the point along it, measured in the
        // font the text is laid out in.
        const QPointF local = mapFromParent(*point);
        const QStringList lines = TextLayout::splitLines(toPlainText());
        const int line = std::clamp(int(std::floor(local.y() / referenceLineHeight())), 0, int(lines.size()) - 1);
        int start = 0;
        for (int i = 0; i < line; ++i)
            start += int(lines[i].size()) + 1;
        QTextLayout measure(lines[line], font());
        measure.beginLayout();
        QTextLine laid = measure.createLine();
        measure.endLayout();
        if (laid.isValid())
            position = start + laid.xToCursor(local.x());
    }
    cursor.setPosition(std::max(0, position));
    setTextCursor(cursor);
}

int CanvasTextView::caretPosition() const
{
    return textCursor().position();
}

void CanvasTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (onFinish)
            onFinish();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void CanvasTextView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (!painter)
        return;
    // Caret and selection from the text item; its own letters are transparent.
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);

    // The letters, drawn exactly as the renderer draws a text at this place.
    if (m_factor <= 0 || m_verticalFactor <= 0)
        return;
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter->scale(1 / m_factor, 1 / m_verticalFactor);
    const TextLayout layout = TextLayout::make(toPlainText(), m_appliedStyle ? m_appliedStyle->fontSize : 0);
    const double top = -(m_baselineOffset - layout.font.ascent());
    painter->setPen(m_textColor);
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        const QPointF origin(0, top + double(i) * layout.lineHeight + layout.baselineOffset);
        for (const QGlyphRun& run : layout.lines.at(i).glyphRuns())
            painter->drawGlyphRun(origin, run);
    }
    painter->restore();
}
