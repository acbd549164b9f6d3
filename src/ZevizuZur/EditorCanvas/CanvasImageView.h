#pragma once

#include <QColorSpace>
#include <QGraphicsItem>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <optional>

class QScreen;

/// The capture under the annotations, in document units (pixels). It is converted once for the screen it is
/// shown on and kept as a pixmap; zoomed in beyond 100 % its pixels stay crisp. A capture with transparency
/// lies over a checkerboard (16-point tiles of two greys) unless a background preview is shown.
class CanvasImageView : public QGraphicsItem {
public:
    /// The ICC profile bytes of a screen, none when it has no profile. The real reader asks the X server.
    using ProfileReader = std::function<std::optional<QByteArray>(QScreen*)>;

    CanvasImageView(const QImage& image, double scale, QGraphicsItem* parent = nullptr);

    const QImage& image() const { return m_image; }
    /// How the image was prepared for the screen: "not shown yet", "shown as it is", or "converted from <space>
    /// in <n> ms".
    const QString& screenConversion() const { return m_screenConversion; }

    /// Converts the image for `screen`'s colour profile (none: the image as it is) and keeps the result.
    void convertForScreen(QScreen* screen);
    /// Whether the image has a checkerboard under it at all (only an image with transparency does).
    bool hasCheckerboard() const { return m_hasCheckerboard; }
    bool isCheckerboardShown() const { return m_hasCheckerboard && m_checkerShown; }
    void setCheckerboardShown(bool shown);
    /// What is drawn; null until the view is first shown on a screen.
    const QPixmap& shownPixmap() const { return m_pixmap; }

    /// The reader of screen profiles every image view uses; replaced in tests.
    static ProfileReader& profileReader();
    /// The checkerboard tile, made once.
    static const QPixmap& checkerTile();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage m_image;
    double m_scale = 1;
    QPixmap m_pixmap;
    QString m_screenConversion;
    bool m_hasCheckerboard = false;
    bool m_checkerShown = true;
};
