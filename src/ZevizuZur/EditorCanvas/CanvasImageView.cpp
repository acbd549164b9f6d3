/*
 * Keeps the original image and a pixmap made from it, and draws the pixmap. convertForScreen()
 * asks profileReader() for the screen's ICC bytes, converts when they give a valid colour space
 * and records the outcome as text; until it has run, paint() draws at most the checkerboard. The
 * item's rectangle comes from the original's pixel size, so it holds before any conversion.
 */
#include "ZevizuZur/EditorCanvas/CanvasImageView.h"

#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "CoreKit/ScreenImage.h"
#include "Platform/Screen/ScreenProfile.h"
#include "ZevizuZur/DocumentRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionGraphicsItem>

#include <chrono>

CanvasImageView::CanvasImageView(const QImage& image, double scale, QGraphicsItem* parent)
    : QGraphicsItem(parent)
    , m_image(image)
    , m_scale(std::max(scale, 1.0))
    , m_screenConversion(QStringLiteral("not shown yet"))
    , m_hasCheckerboard(imageHasAlpha(image))
{
    // The image is drawn once per magnification and then copied: a drag on the annotations above never redraws
    // it.
    setCacheMode(DeviceCoordinateCache);
}

CanvasImageView::ProfileReader& CanvasImageView::profileReader()
{
    static ProfileReader reader = [](QScreen* screen) -> std::optional<QByteArray> {
        // Without a screen, or on a platform other than xcb, no profile is returned and the image
        // is shown unconverted.
        if (!screen || QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::nullopt;
        return ScreenProfile::iccProfile(int(QGuiApplication::screens().indexOf(screen)));
    };
    return reader;
}

const QPixmap& CanvasImageView::checkerTile()
{
    static const QPixmap tile = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(QColor::fromRgbF(0.92, 0.92, 0.92));
        QPainter painter(&pixmap);
        const QColor dark = QColor::fromRgbF(0.78, 0.78, 0.78);
        // Two squares on the diagonal are enough: repeated, the tile gives the whole checkerboard.
        painter.fillRect(QRect(0, 0, 8, 8), dark);
        painter.fillRect(QRect(8, 8, 8, 8), dark);
        return pixmap;
    }();
    return tile;
}

void CanvasImageView::convertForScreen(QScreen* screen)
{
    const auto started = std::chrono::steady_clock::now();
    std::optional<QColorSpace> target;
    // An empty profile counts as none; an unreadable one is logged and leaves `target` unset, so
    // the original is shown either way.
    if (const std::optional<QByteArray> profile = profileReader()(screen); profile && !profile->isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(*profile);
        if (space.isValid())
            target = space;
        else
            Log::app().error(QStringLiteral("The screen's colour profile cannot be read; the capture is shown as it is"));
    }
    const QImage converted = target ? ScreenImage::converted(m_image, target) : m_image;
    m_pixmap = QPixmap::fromImage(converted);
    // Copies of a QImage share their pixels and cache key until one is changed, so equality of
    // both means nothing was converted.
    if (converted.constBits() == m_image.constBits() && converted.cacheKey() == m_image.cacheKey()) {
        m_screenConversion = QStringLiteral("shown as it is");
    } else {
        const QColorSpace source = m_image.colorSpace();
        const QString name = source.isValid() && !source.description().isEmpty() ? source.description()
                                                                                  : QStringLiteral("an unnamed space");
        m_screenConversion = QStringLiteral("converted from ") + name + QStringLiteral(" in ")
            + formatMilliseconds(std::chrono::steady_clock::now() - started);
    }
    update();
}

void CanvasImageView::setCheckerboardShown(bool shown)
{
    if (shown == m_checkerShown)
        return;
    m_checkerShown = shown;
    update();
}

QRectF CanvasImageView::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_image.size()));
}

void CanvasImageView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!painter)
        return;
    const QRectF bounds = boundingRect();
    if (isCheckerboardShown()) {
        // The tile is 16 canvas points; this item works in pixels, `scale` of them to a point.
        QBrush checker(checkerTile());
        // At scale 2 the tile covers 32 pixels, which the item's 1/2 transform brings back to 16
        // points.
        checker.setTransform(QTransform::fromScale(m_scale, m_scale));
        painter->fillRect(bounds, checker);
    }
    if (m_pixmap.isNull())
        return;
    // Zoomed in, one image pixel covers several screen pixels: keep them crisp.
    const double deviceScale = std::hypot(painter->worldTransform().m11(), painter->worldTransform().m12());
    // The length of one image pixel on the painter's target: scale 2 at magnification 1 gives 0.5
    // and smooth shrinking, at magnification 2 it gives 1 and no smoothing.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, deviceScale < 1);
    painter->drawPixmap(bounds, m_pixmap, QRectF(m_pixmap.rect()));
}
