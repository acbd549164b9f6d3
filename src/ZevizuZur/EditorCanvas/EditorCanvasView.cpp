/*
 * Builds the scene for one document and keeps it laid out and magnified. A background item and a
 * clipping content item lie in the scene; the image and the annotations sit inside the latter. A
 * model change runs refresh(), which picks the shown rectangle and background, places the items
 * and fits the result while `isFitting` is set. Zooming by command, wheel, gesture or fitting goes
 * through applyMagnification(), the one place that stores the value; a user's zoom then clears
 * `isFitting`. Showing the view ties the image's colour conversion to the window's screen.
 */
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"

#include "CoreKit/ZelvixTheme.h"
#include "ZevizuZur/DocumentRenderer.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasAccessibility.h"
#include "ZevizuZur/EditorCanvas/CanvasBackgroundView.h"
#include "ZevizuZur/EditorCanvas/CanvasContentView.h"
#include "ZevizuZur/EditorCanvas/CanvasImageView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorModel/ModelRefresh.h"

#include <QGraphicsScene>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace {

/// The largest canvas side, in points, that the scene takes. A document from a damaged file may ask for far
/// more (padding 1e12); the canvas then shows a clamped, empty preview instead of allocating for it.
constexpr double maximumSide = 1 << 20;
/// The longest side of the rendered background preview, in pixels.
constexpr int previewSide = 1600;

// NaN, infinities and negative values become 0, and 1e12 becomes 1048576.
double saneLength(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, maximumSide) : 0;
}

bool isSane(const QSizeF& size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() <= maximumSide
        && size.height() <= maximumSide;
}

// From document units to canvas points. The scale must not be 0; `m_scale`, which the callers
// pass, is at least 1.
QRectF divided(const QRectF& rect, double scale)
{
    return QRectF(rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale);
}

} // namespace

EditorCanvasView::EditorCanvasView(EditorModel* model, const QImage& image, QWidget* parent)
    : QGraphicsView(parent)
    , m_model(model)
    , m_image(image)
{
    const double documentScale = model->document().scale;
    CanvasAccessible::install();
    m_scale = std::isfinite(documentScale) && documentScale > 1 ? documentScale : 1;

    m_scene = new QGraphicsScene(this);
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // With equal z values siblings stack in the order they are added: background under content,
    // and inside the content the image under the annotations.
    m_backgroundView = new CanvasBackgroundView();
    m_backgroundView->setVisible(false);
    m_scene->addItem(m_backgroundView);
    m_contentView = new CanvasContentView();
    m_scene->addItem(m_contentView);
    m_imageView = new CanvasImageView(image, m_scale, m_contentView);
    m_annotationView = new AnnotationView(model, image, m_contentView);
    const QTransform toPoints = QTransform::fromScale(1 / m_scale, 1 / m_scale);
    m_imageView->setTransform(toPoints);
    m_annotationView->setTransform(toPoints);

    setScene(m_scene);
    setAlignment(Qt::AlignCenter);
    // A new transform does not scroll by itself: setMagnification() recentres with centerOn(), and
    // wheelEvent() moves the scroll bars.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(ZelvixTheme::canvasNSColor().resolved(palette()));
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    resize(600, 400);

    // `m_magnification` is 1 already, so no signal goes out; the call gives the annotation and
    // background views their first scale. refresh() then fits to the 600 by 400 size set above.
    applyMagnification(1);
    refresh();
    m_refresh = new ModelRefresh(model, { EditorModel::Property::document, EditorModel::Property::tool },
        [this]() { refresh(); }, this);
}

EditorCanvasView::~EditorCanvasView()
{
    // The items go with the scene; the annotation layer first, so it never sees a half-gone canvas.
    delete m_annotationView;
    m_annotationView = nullptr;
}

QSizeF EditorCanvasView::documentSize() const
{
    return m_documentRect.size();
}

QSizeF EditorCanvasView::contentSize() const
{
    // The viewport size as if no scroll bar were shown, so a bar that appears or goes does not
    // change the fit.
    return QSizeF(maximumViewportSize());
}

void EditorCanvasView::refresh()
{
    if (!m_model)
        return;
    const AnnotationDocument& document = m_model->document();
    const bool cropping = m_model->tool() == EditorTool::crop;
    const QSizeF imageSize(saneLength(document.imageSize.width()), saneLength(document.imageSize.height()));
    QRectF rect(QPointF(0, 0), imageSize);
    // The crop tool shows the whole image without a background. A crop with a non-finite or
    // oversized value is passed over in the same way, but the background stays.
    if (!cropping && document.crop) {
        const QRectF crop = document.crop->normalized();
        if (std::isfinite(crop.x()) && std::isfinite(crop.y()) && isSane(crop.size()))
            rect = crop;
    }
    std::optional<Background> background = cropping ? std::nullopt : document.background;
    const bool sameBackground = background == m_shownBackground;
    // The null check lets the first refresh through, when nothing has been laid out yet.
    if (rect == m_shownRect && sameBackground && !m_shownRect.isNull())
        return;
    // A crop that only moves, keeping its size and background, reuses the rendered preview; just
    // the positions below change.
    const bool needsImage = rect.size() != m_shownRect.size() || !sameBackground;
    m_shownRect = rect;
    m_shownBackground = background;

    m_shownLayout.reset();
    if (background)
        m_shownLayout = BackgroundLayout::make(*background, imageHasAlpha(m_image), rect.width(), rect.height());
    // A layout from absurd numbers is shown at a clamped size with nothing in it.
    const bool saneLayout = m_shownLayout && isSane(m_shownLayout->size) && isSane(m_shownLayout->contentRect.size())
        && std::isfinite(m_shownLayout->contentRect.x()) && std::isfinite(m_shownLayout->contentRect.y())
        && std::isfinite(m_shownLayout->cornerRadius);

    if (m_shownLayout) {
        const QSizeF size = saneLayout ? m_shownLayout->size : QSizeF(maximumSide, maximumSide);
        m_documentRect = QRectF(0, 0, saneLength(size.width() / m_scale), saneLength(size.height() / m_scale));
        if (saneLayout) {
            m_contentView->setFrame(divided(m_shownLayout->contentRect, m_scale));
            m_contentView->setCornerRadius(m_shownLayout->cornerRadius / m_scale);
        } else {
            // The empty frame clips the image and the annotations away, leaving only the clamped
            // canvas.
            m_contentView->setFrame(QRectF());
            m_contentView->setCornerRadius(0);
        }
    } else {
        m_documentRect = QRectF(0, 0, rect.width() / m_scale, rect.height() / m_scale);
        m_contentView->setFrame(m_documentRect);
        m_contentView->setCornerRadius(0);
    }
    // Puts the shown rectangle's corner at the content view's origin: a crop at (200, 100) with
    // scale 2 moves both layers to (-100, -50). They must move together, or the annotations would
    // slip off the image.
    m_imageView->setPos(-rect.x() / m_scale, -rect.y() / m_scale);
    m_annotationView->setPos(-rect.x() / m_scale, -rect.y() / m_scale);
    m_backgroundView->setFrame(m_documentRect);

    if (background) {
        if (needsImage || !m_backgroundView->isVisible()) {
            std::optional<QImage> rendered;
            if (saneLayout)
                rendered = DocumentRenderer::renderBackground(background->fill, *m_shownLayout, m_image, previewSide);
            m_backgroundView->setImage(rendered ? *rendered : QImage());
        }
        m_backgroundView->setVisible(true);
    } else {
        m_backgroundView->setVisible(false);
        m_backgroundView->setImage(QImage());
    }
    m_imageView->setCheckerboardShown(!background);
    // Set before fitting, because the scroll range that centring works in comes from this
    // rectangle.
    m_scene->setSceneRect(m_documentRect);

    if (isFitting)
        fitToWindow();
    m_backgroundView->updateForMagnification(m_magnification);
}

void EditorCanvasView::fitToWindow()
{
    const double margin = m_backgroundView->isVisible() ? fitMargin : 0;
    const QSizeF area = contentSize();
    const double aw = area.width() - margin;
    const double ah = area.height() - margin;
    const double w = m_documentRect.width();
    const double h = m_documentRect.height();
    // Written as a negation so that a NaN also returns here, before the divisions.
    if (!(aw > 0 && ah > 0 && w > 0 && h > 0))
        return;
    // A 1000 by 500 canvas in a 632 by 432 area with the 32-point margin gives min(400/500,
    // 600/1000, 1) = 0.6. A result under 0.05 is raised to that minimum, so a huge canvas still
    // scrolls.
    const double fit = std::min({ ah / h, aw / w, 1.0 });
    if (std::fabs(m_magnification - fit) > 0.0001)
        setMagnification(fit);
}

void EditorCanvasView::setMagnification(double magnification)
{
    // The centre is read before the transform changes; afterwards the same viewport point would
    // map to another scene point.
    setMagnification(magnification, mapToScene(viewport()->rect().center()));
}

void EditorCanvasView::setMagnification(double magnification, const QPointF& scenePoint)
{
    applyMagnification(magnification);
    centerOn(scenePoint);
}

void EditorCanvasView::applyMagnification(double magnification)
{
    // Clamped before the comparison, so asking for 20 while at 16 emits nothing. A non-finite
    // value falls back to 1.
    const double m = std::isfinite(magnification)
        ? std::clamp(magnification, minimumMagnification, maximumMagnification)
        : 1.0;
    const bool changed = m != m_magnification;
    m_magnification = m;
    setTransform(QTransform::fromScale(m, m));
    // Document units per screen point: scale 2 at magnification 0.5 gives 4.
    m_annotationView->setScreenPointSize(m_scale / m);
    m_backgroundView->updateForMagnification(m);
    if (changed)
        Q_EMIT magnificationChanged(m);
}

void EditorCanvasView::userDidMagnify()
{
    isFitting = false;
    m_backgroundView->updateForMagnification(m_magnification);
}

void EditorCanvasView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (isFitting)
        fitToWindow();
    m_backgroundView->updateForMagnification(m_magnification);
}

void EditorCanvasView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // A wheel notch is 120 units and zooms by 1.25, so two notches give 1.5625. A purely sideways
    // turn is accepted without zooming and leaves `isFitting` alone.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->accept();
        return;
    }
    // The point under the pointer stays under it.
    const QPointF viewPoint = event->position();
    const QPointF scenePoint = mapToScene(viewPoint.toPoint());
    applyMagnification(m_magnification * std::pow(1.25, steps));
    const QPointF moved = mapFromScene(scenePoint);
    // Scrolls by the distance the point has drifted: from x 100 to 125 the bar advances by 25, as
    // far as its range allows.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(moved.x() - viewPoint.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(moved.y() - viewPoint.y())));
    userDidMagnify();
    event->accept();
}

bool EditorCanvasView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change since the last event, so two events of 0.1 multiply
            // to 1.21.
            applyMagnification(m_magnification * (1 + gesture->value()));
            userDidMagnify();
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            userDidMagnify();
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void EditorCanvasView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    followScreen();
}

void EditorCanvasView::changeEvent(QEvent* event)
{
    QGraphicsView::changeEvent(event);
    // The brush holds a colour already resolved from the old palette, so it has to be set anew.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        setBackgroundBrush(ZelvixTheme::canvasNSColor().resolved(palette()));
}

// Runs at each show, because the native window handle may not exist earlier. The previous
// connection is dropped first; otherwise one screen change would convert the image once per past
// show.
void EditorCanvasView::followScreen()
{
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (!handle)
        return;
    disconnect(m_screenConnection);
    m_screenConnection = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        m_imageView->convertForScreen(screen);
    });
    m_imageView->convertForScreen(handle->screen());
}
