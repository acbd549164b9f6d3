#pragma once

#include "ZevizuZur/Background.h"
#include "ZevizuZur/BackgroundLayout.h"

#include <QGraphicsView>
#include <QImage>
#include <QPointer>

#include <optional>

class AnnotationView;
class CanvasBackgroundView;
class CanvasContentView;
class CanvasImageView;
class EditorModel;
class ModelRefresh;

/// The view that shows and edits one editor's document: the capture with its annotations, the crop and
/// selection feedback, and a live preview of the background, in a scrolling area that centres the canvas and
/// magnifies it from 0.05 to 16. It follows the model's document and tool (one refresh after each change) and
/// never changes the model itself: the annotation layer does.
///
/// Canvas points: a length in document units divided by `scale()`, the document's scale but at least 1. The
/// scene is in canvas points; the image and annotation layer are scaled by 1 / `scale()`, so both work in
/// document units.
class EditorCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double minimumMagnification = 0.05;
    static constexpr double maximumMagnification = 16;
    /// Room left around a shown background preview when fitting, in points.
    static constexpr double fitMargin = 32;

    EditorCanvasView(EditorModel* model, const QImage& image, QWidget* parent = nullptr);
    ~EditorCanvasView() override;

    EditorModel* model() const { return m_model; }
    double scale() const { return m_scale; }

    /// Whether the magnification follows the window; a zoom by the user ends it, the window's fit command sets it
    /// again and calls `fitToWindow`.
    bool isFitting = true;

    double magnification() const { return m_magnification; }
    /// Sets the magnification (clamped to 0.05...16), keeping the centre of the visible area where it is.
    void setMagnification(double magnification);
    /// Sets the magnification and keeps `scenePoint` (canvas points) at the centre of the visible area.
    void setMagnification(double magnification, const QPointF& scenePoint);

    /// Brings the views in line with the model's document and tool; nothing when neither the shown part of the
    /// image nor the previewed background changed.
    void refresh();
    /// Sets the magnification at which the canvas fits the visible area (32 points of room with a background
    /// preview), never above 1; leaves it alone when it is within 0.0001 already or a size is not positive.
    void fitToWindow();

    /// The whole canvas in points, as laid out: the shown part of the image, or the background's canvas.
    QSizeF documentSize() const;
    /// The visible area the canvas is fitted into, in device-independent pixels.
    QSizeF contentSize() const;

    /// Moves the keyboard focus on from the canvas, to the next widget (forward) or the previous one.
    void moveFocusOut(bool forward) { focusNextPrevChild(forward); }

    CanvasBackgroundView* backgroundView() const { return m_backgroundView; }
    CanvasContentView* contentView() const { return m_contentView; }
    CanvasImageView* imageView() const { return m_imageView; }
    AnnotationView* annotationView() const { return m_annotationView; }

    /// The part of the image shown, in document units; null before the first refresh.
    const QRectF& shownRect() const { return m_shownRect; }
    const std::optional<Background>& shownBackground() const { return m_shownBackground; }
    const std::optional<BackgroundLayout>& shownLayout() const { return m_shownLayout; }

Q_SIGNALS:
    /// The magnification changed, by a command, a gesture or fitting.
    void magnificationChanged(double magnification);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyMagnification(double magnification);
    void userDidMagnify();
    void followScreen();

    QPointer<EditorModel> m_model;
    QImage m_image;
    double m_scale = 1;
    double m_magnification = 1;
    QGraphicsScene* m_scene = nullptr;
    CanvasBackgroundView* m_backgroundView = nullptr;
    CanvasContentView* m_contentView = nullptr;
    CanvasImageView* m_imageView = nullptr;
    AnnotationView* m_annotationView = nullptr;
    QRectF m_documentRect;
    QRectF m_shownRect;
    std::optional<Background> m_shownBackground;
    std::optional<BackgroundLayout> m_shownLayout;
    ModelRefresh* m_refresh = nullptr;
    QMetaObject::Connection m_screenConnection;
};
