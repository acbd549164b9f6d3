#pragma once

#include <QGraphicsItem>
#include <QImage>

/// The live preview of the document's background: the rendered fill and shadow stretched over the whole canvas,
/// with a hairline outline and a soft drop shadow around it that keep their size in screen points at any
/// magnification. The outline and shadow are painted from a few numbers, never from an effect, so zooming costs
/// no redraw of the preview itself.
class CanvasBackgroundView : public QGraphicsItem {
public:
    /// The shadow's opacity at its inner edge.
    static constexpr double shadowOpacity = 0.18;

    explicit CanvasBackgroundView(QGraphicsItem* parent = nullptr);

    /// The preview's frame in canvas points.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);

    /// The last rendered background image; null when none is shown.
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

    /// Keeps the outline one screen point wide and the shadow radius 8 screen points at magnification `m`
    /// (anything at or below 0.01 counts as 0.01).
    void updateForMagnification(double m);
    /// The outline's width (and how far it lies outside the frame), in canvas points.
    double outlineWidth() const { return m_outline; }
    /// The outline's rectangle: the frame grown by its width on every side.
    QRectF outlineRect() const;
    double shadowRadius() const { return m_shadowRadius; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_frame;
    QImage m_image;
    double m_outline = 1;
    double m_shadowRadius = 8;
};
