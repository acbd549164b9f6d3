#pragma once

#include "OverlayKit/AreaSelection.h"
#include "OverlayKit/LoupeLayout.h"
#include "OverlayKit/OverlayHost.h"
#include "OverlayKit/OverlayInput.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

/// Draws one display of the overlay by hand (frozen image, window highlight, dimming, two-tone outline, loupe and
/// size readout) and turns the mouse and keys it receives into OverlayInput values.
class SelectionView final : public QWidget {
    Q_OBJECT
public:
    /// One drawn element: shown or hidden, with its path or frame.
    struct Layer {
        bool hidden = true;
        QPainterPath path;
        QRectF frame;
    };

    SelectionView(quint32 displayID, LoupeLayout loupe, QSizeF size, QWidget* parent = nullptr);

    const quint32 displayID;
    std::function<void(quint32, const OverlayInput&)> onInput;

    void show(const DisplayCapture& capture, QSizeF size);
    void showLive(QSizeF size, double scale);
    void update(const std::optional<AreaSelection>& selection, const std::optional<QRectF>& highlight, bool dimsAll,
        bool showsLoupe, bool showsReadout, bool showsChrome);
    /// Drops the image.
    void clearContents();
    /// Calls `handler` once, right after the next frame is painted and sent to the X server.
    void watchNextFrame(std::function<void(Async::Instant)> handler);
    const QFont& readoutFont() const { return m_readoutFont; }
    /// How many frames the view has painted so far.
    quint64 frameCount() const { return m_frames; }
    /// Draws the readout and the loupe's shapes once off screen, so that the fonts and glyphs of the first overlay
    /// are loaded before it is asked for.
    void warmUpDrawing() const;

    double scale() const { return m_scale; }
    qint64 imageWidth() const { return m_imageWidth; }
    qint64 imageHeight() const { return m_imageHeight; }
    const LoupeLayout& loupe() const { return m_loupe; }
    const Layer& highlightLayer() const { return m_highlight; }
    const Layer& dimLayer() const { return m_dim; }
    const Layer& outlineLayer() const { return m_outline; }
    const Layer& borderLayer() const { return m_border; }
    /// `frame` is the loupe's frame in the view.
    const Layer& loupeLayer() const { return m_loupeLayer; }
    const LoupeLayout::Source& loupeSource() const { return m_loupeSource; }
    const Layer& readoutBox() const { return m_readoutBox; }
    const QString& readoutString() const { return m_readoutString; }
    bool hasImage() const { return !m_image.isNull(); }

    /// The app's key code for a Qt key (the overlay's keys only; others are OverlayKeys::unknown).
    static std::uint16_t keyCode(int qtKey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void send(const OverlayInput& input);
    QPointF pointerPosition(const QMouseEvent* event) const;
    void hideSelectionLayers();
    /// The loupe's grid and the gold lines through its centre pixel, on a clear image of the loupe's size.
    const QImage& loupeGrid(qreal devicePixelRatio) const;
    /// The loupe's shadow, blurred once: its rounded square, `shadowMargin` points of blur around it on every side.
    const QImage& loupeShadow(qreal devicePixelRatio) const;

    double m_scale = 1.0;
    qint64 m_imageWidth = 0;
    qint64 m_imageHeight = 0;
    const LoupeLayout m_loupe;
    QImage m_image;
    Layer m_highlight;
    Layer m_dim;
    Layer m_outline;
    Layer m_border;
    Layer m_loupeLayer;
    LoupeLayout::Source m_loupeSource;
    Layer m_readoutBox;
    mutable QImage m_loupeGrid;
    mutable double m_loupeGridScale = 0;
    mutable QImage m_loupeShadow;
    QString m_readoutString;
    QFont m_readoutFont;
    std::function<void(Async::Instant)> m_frameHandler;
    quint64 m_frames = 0;
};
