#pragma once

#include <QGraphicsItem>

/// Holds the image and the annotation layer and clips them to its rounded rectangle: the shown part of the
/// capture, with the background's corner radius when a preview is shown. Paints nothing itself.
class CanvasContentView : public QGraphicsItem {
public:
    explicit CanvasContentView(QGraphicsItem* parent = nullptr);

    /// The frame in canvas points.
    QRectF frame() const { return QRectF(pos(), m_size); }
    void setFrame(const QRectF& frame);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    double m_cornerRadius = 0;
};
