/*
 * Paints a card's image and turns left-button gestures on it into callbacks and drags. The stored
 * press position is what the mouse handlers share: a press sets it, and a release, a double click
 * or the start of a drag clears it, so one press leads to one drag at most. A move past the
 * threshold runs startDrag(), which packs the data and picture and calls performDrag between the
 * two drag callbacks. Painting goes through showImage(), which keeps a copy scaled for the
 * display.
 */
#include "PostCaptureKit/PreviewDragHost.h"

#include "PostCaptureKit/PreviewTheme.h"

#include <QBuffer>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

PreviewDragHost::PreviewDragHost(QImage image, const QRectF& imageRect, const QSizeF& cardSize, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_imageRect(imageRect)
{
    setGeometry(QRect(QPoint(0, 0), cardSize.toSize()));
    setAttribute(Qt::WA_Hover);
    // exec() blocks until the drop or cancel, and the QDrag takes over the mime data. The hot spot
    // is the pointer's place on the card, so the picture, scaled to the card's size, stays put
    // under the pointer.
    performDrag = [this](QMimeData* data, const QPixmap& picture) {
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->setPixmap(picture);
        drag->setHotSpot(mapFromGlobal(QCursor::pos()));
        return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
    };
}

bool PreviewDragHost::passesDragThreshold(const QPointF& press, const QPointF& now)
{
    // The larger axis distance counts, not the diagonal: a move by (2, 2) gives 2 and starts
    // nothing, a move by (3, 0) gives 3 and does.
    return std::max(std::abs(now.x() - press.x()), std::abs(now.y() - press.y())) >= dragThreshold;
}

QMimeData* PreviewDragHost::makeMimeData() const
{
    auto* data = new QMimeData;
    if (fileURL) {
        if (const std::optional<QUrl> url = fileURL()) {
            data->setUrls({ *url });
            return data;
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!m_image.isNull() && m_image.save(&buffer, "PNG"))
        data->setData(QStringLiteral("image/png"), png);
    return data;
}

void PreviewDragHost::showImage()
{
    if (!window() || m_image.isNull() || m_imageRect.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    const int pixelWidth = int(std::ceil(m_imageRect.width() * ratio));
    const int pixelHeight = int(std::ceil(m_imageRect.height() * ratio));
    // One copy at the pixels shown, made again only when the pixel width changes; never scaled up.
    const int wanted = std::min(m_image.width(), pixelWidth);
    if (!m_shownImage.isNull() && m_shownImage.width() == wanted)
        return;
    // With an image rectangle 240 wide at ratio 2, pixelWidth is 480: a 1000 pixel wide image is
    // scaled down to 480, while a 300 pixel one is kept as it is and shares its pixels with
    // m_image.
    if (wanted >= m_image.width())
        m_shownImage = m_image;
    else
        m_shownImage = m_image.scaled(pixelWidth, pixelHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PreviewDragHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PreviewTheme::surface(this));
    if (m_image.isNull()) {
        // A video or GIF card whose caller had no frame to give: a neutral placeholder.
        const QColor tone = PreviewTheme::isDark(this) ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 18);
        painter.fillRect(rect(), tone);
        const QPixmap glyph = PreviewTheme::icon(QStringLiteral("video"), PreviewTheme::primary(this).darker(100),
            28, devicePixelRatioF());
        painter.setOpacity(0.35);
        painter.drawPixmap(QPointF((width() - 28) / 2.0, (height() - 28) / 2.0), glyph);
        return;
    }
    showImage();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_imageRect, m_shownImage.isNull() ? m_image : m_shownImage);
}

void PreviewDragHost::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressLocation = event->scenePosition();
}

void PreviewDragHost::mouseReleaseEvent(QMouseEvent*) { m_pressLocation.reset(); }

void PreviewDragHost::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressLocation.reset();
    if (onDoubleClick)
        onDoubleClick();
}

void PreviewDragHost::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressLocation || !passesDragThreshold(*m_pressLocation, event->scenePosition()))
        return;
    // Cleared before the drag, because QDrag runs an event loop of its own and a further move must
    // not start a second drag from the same press.
    m_pressLocation.reset();
    startDrag();
}

void PreviewDragHost::startDrag()
{
    QMimeData* data = makeMimeData();
    const QImage& source = m_shownImage.isNull() ? m_image : m_shownImage;
    QPixmap picture;
    if (!source.isNull())
        picture = QPixmap::fromImage(source.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (onDragStarted)
        onDragStarted();
    const bool dropped = performDrag(data, picture);
    if (onDragEnded)
        onDragEnded(dropped);
}
