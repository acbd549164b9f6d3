#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;

/// The bottom layer of a card: draws the capture at the display's resolution, reports double clicks and drags,
/// and is the source when the card is dragged into another program.
class PreviewDragHost final : public QWidget {
    Q_OBJECT
public:
    PreviewDragHost(QImage image, const QRectF& imageRect, const QSizeF& cardSize, QWidget* parent = nullptr);

    std::function<void(bool)> onHover;
    std::function<void()> onDoubleClick;
    std::function<std::optional<QUrl>()> fileURL;
    std::function<void()> onDragStarted;
    std::function<void(bool)> onDragEnded;

    /// Runs a drag with the given data and picture and answers whether the destination accepted it.
    /// The real one is a copy-only QDrag; tests put a recorder here.
    std::function<bool(QMimeData*, const QPixmap&)> performDrag;

    /// A drag starts once the pointer moved this far from the press along either axis.
    static constexpr double dragThreshold = 3;
    static bool passesDragThreshold(const QPointF& press, const QPointF& now);

    /// The pasteboard item of a drag-out: the file's URL when there is a file, else the image as PNG.
    QMimeData* makeMimeData() const;

    const QImage& image() const { return m_image; }
    /// The copy of the image sized to the pixels the view shows it at (null until first drawn).
    const QImage& shownImage() const { return m_shownImage; }
    void showImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void startDrag();

    QImage m_image;
    QRectF m_imageRect;
    QImage m_shownImage;
    std::optional<QPointF> m_pressLocation;
};
