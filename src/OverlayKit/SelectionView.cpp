/*
 * Keeps the drawn state of one display's overlay, paints it in a single pass and hands mouse and
 * key events out through onInput. show() or showLive() must set the scale and image size first;
 * update() then turns a selection from image pixels into view points, stores the paths and frames
 * in the layers and asks for a repaint. paintEvent only reads that state. Input changes no layer
 * here, so its effect shows once the receiver calls update() again. The loupe's grid and shadow
 * are images kept between frames.
 */
#include "OverlayKit/SelectionView.h"

#include "CoreKit/BoxBlur.h"
#include "OverlayKit/OverlayStyle.h"
#include "Platform/Input/KeyTable.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// The loupe's shadow: black at 0.35, blurred 6 points (a Gaussian of half that deviation), 2 points below it.
constexpr double shadowOpacity = 0.35;
constexpr double shadowBlur = 6;
constexpr double shadowDrop = 2;
// Three deviations hold all the blur that shows.
constexpr int shadowMargin = 10;

} // namespace

SelectionView::SelectionView(quint32 displayID, LoupeLayout loupe, QSizeF size, QWidget* parent)
    : QWidget(parent)
    , displayID(displayID)
    , m_loupe(loupe)
{
    resize(size.toSize());
    // Without tracking, Qt reports moves only while a button is held, and the loupe could not
    // follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_readoutFont = QFont(QStringLiteral("monospace"));
    m_readoutFont.setStyleHint(QFont::Monospace);
    m_readoutFont.setPointSizeF(11);
    m_readoutFont.setWeight(QFont::Medium);
    hideSelectionLayers();
}

// The dimming path is reset to the current rect(), so callers resize the view before calling this.
void SelectionView::hideSelectionLayers()
{
    m_highlight.hidden = m_outline.hidden = m_border.hidden = m_loupeLayer.hidden = m_readoutBox.hidden = true;
    m_dim.hidden = true;
    m_dim.path = QPainterPath();
    m_dim.path.addRect(QRectF(rect()));
}

void SelectionView::show(const DisplayCapture& capture, QSizeF size)
{
    m_scale = capture.scale;
    m_imageWidth = capture.image.width();
    m_imageHeight = capture.image.height();
    resize(size.toSize());
    m_image = capture.image;
    hideSelectionLayers();
    // Qualified because this class's own update() hides the one of QWidget that schedules a
    // repaint.
    QWidget::update();
}

void SelectionView::showLive(QSizeF size, double scale)
{
    m_scale = scale;
    // There is no image to measure, so its size follows from the view: 1280 points at a scale of 2
    // count as 2560 pixels. The loupe and the readout still need these numbers.
    m_imageWidth = qRound64(size.width() * scale);
    m_imageHeight = qRound64(size.height() * scale);
    resize(size.toSize());
    m_image = QImage();
    hideSelectionLayers();
    QWidget::update();
}

void SelectionView::clearContents()
{
    m_image = QImage();
    // A handler still waiting for its frame is dropped uncalled, even when its timer is already
    // queued, because the timer looks at this member only when it fires.
    m_frameHandler = nullptr;
}

const QImage& SelectionView::loupeGrid(qreal devicePixelRatio) const
{
    // Drawn as lines every frame, each of the sixteen upright ones (a line of more than 95 rows) was split between
    // the painter's threads: 32 jobs handed over and waited for, a millisecond or two of every frame, and more on
    // the first after a pause, when the threads sleep.
    if (!m_loupeGrid.isNull() && m_loupeGrid.devicePixelRatio() == devicePixelRatio && m_loupeGridScale == m_scale)
        return m_loupeGrid;
    const double side = m_loupe.side();
    // Rounded up so that a fractional ratio does not cut off the last row: 100.5 pixels become
    // 101.
    const int pixels = qCeil(side * devicePixelRatio);
    QImage grid(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    grid.setDevicePixelRatio(devicePixelRatio);
    grid.fill(Qt::transparent);
    QPainter p(&grid);
    // The width in points depends on m_scale (0.5 at a scale of 2), which is why the cached grid
    // is tied to that scale as well as to the device pixel ratio.
    p.setPen(QPen(QColor(0, 0, 0, int(0.18 * 255)), 1.0 / m_scale));
    // Lines fall between cells, not on the outer edges: with a radius of 8 they lie at 1 to 15
    // cells. The gold pair drawn afterwards covers the ones at 8.
    for (std::int64_t i = 1; i < 2 * m_loupe.radius; ++i) {
        const double offset = m_loupe.cellSize * double(i);
        p.drawLine(QPointF(offset, 0), QPointF(offset, side));
        p.drawLine(QPointF(0, offset), QPointF(side, offset));
    }
    const double centre = m_loupe.cellSize * double(m_loupe.radius);
    p.setPen(QPen(OverlayStyle::gold(), 1));
    p.drawLine(QPointF(centre, 0), QPointF(centre, side));
    p.drawLine(QPointF(0, centre), QPointF(side, centre));
    p.end();
    m_loupeGrid = std::move(grid);
    m_loupeGridScale = m_scale;
    return m_loupeGrid;
}

const QImage& SelectionView::loupeShadow(qreal devicePixelRatio) const
{
    // Blurred anew for every frame it would cost more than the whole rest of the loupe; the shape never changes.
    if (!m_loupeShadow.isNull() && m_loupeShadow.devicePixelRatio() == devicePixelRatio)
        return m_loupeShadow;
    const double side = m_loupe.side();
    const int pixels = qCeil((side + 2 * shadowMargin) * devicePixelRatio);
    QImage shadow(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The image keeps a ratio of 1 while it is painted and blurred, so the scaling is done by
        // hand. Setting the ratio before this painter starts would scale the shape twice.
        p.scale(devicePixelRatio, devicePixelRatio);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, shadowOpacity));
        p.drawRoundedRect(QRectF(shadowMargin, shadowMargin, side, side), 8, 8);
    }
    // The deviation is given in image pixels: at a ratio of 2 it is 6, and three of them (18) fit
    // into the margin of 20 pixels.
    BoxBlur::blur(shadow, shadowBlur / 2 * devicePixelRatio);
    shadow.setDevicePixelRatio(devicePixelRatio);
    m_loupeShadow = std::move(shadow);
    return m_loupeShadow;
}

// The canvas is thrown away; what stays are the two cached images and the loaded glyphs. A later
// paint at another device pixel ratio builds both images again, and a change of m_scale rebuilds
// the grid alone.
void SelectionView::warmUpDrawing() const
{
    (void)loupeGrid(devicePixelRatio());
    (void)loupeShadow(devicePixelRatio());
    QImage canvas(m_loupe.side() + 24, m_loupe.side() + 48, QImage::Format_RGB32);
    if (canvas.isNull())
        return;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(OverlayStyle::navy());
    p.drawRoundedRect(QRectF(2, 2, m_loupe.side(), m_loupe.side()), 8, 8);
    p.setFont(m_readoutFont);
    p.setPen(OverlayStyle::cream());
    // Every character a readout shows.
    const QString text = QStringLiteral("0123456789 \u00d7 x");
    const QSizeF size = QFontMetricsF(m_readoutFont).size(Qt::TextSingleLine, text);
    p.drawText(QRectF(QPointF(4, m_loupe.side() + 6), size), Qt::AlignCenter, text);
}

void SelectionView::watchNextFrame(std::function<void(Async::Instant)> handler)
{
    // Replaces a handler that has not been called yet. The repaint is requested here so that a
    // frame comes even if nothing on the view changes.
    m_frameHandler = std::move(handler);
    QWidget::update();
}

// Works out the layers anew on each call, with `selection` in image pixels and `highlight` in view
// points. No chrome hides everything; no selection leaves at most the highlight and the full
// dimming; otherwise the selection decides.
void SelectionView::update(const std::optional<AreaSelection>& selection, const std::optional<QRectF>& highlight,
    bool dimsAll, bool showsLoupe, bool showsReadout, bool showsChrome)
{
    const QRectF bounds(rect());
    auto finishWithoutSelection = [&] {
        m_outline.hidden = m_border.hidden = m_loupeLayer.hidden = m_readoutBox.hidden = true;
        m_dim.hidden = !(showsChrome && dimsAll);
        if (!m_dim.hidden) {
            m_dim.path = QPainterPath();
            m_dim.path.addRect(bounds);
        }
        QWidget::update();
    };
    if (!showsChrome) {
        m_highlight.hidden = true;
        finishWithoutSelection();
        return;
    }
    // A window that reaches over from another display still gets its visible part, while one
    // wholly outside this view gets no highlight.
    if (highlight && highlight->intersects(bounds)) {
        // The 3-point line lies just inside the window's frame.
        m_highlight.path = QPainterPath();
        m_highlight.path.addRect(highlight->adjusted(1.5, 1.5, -1.5, -1.5));
        m_highlight.hidden = false;
    } else {
        m_highlight.hidden = true;
    }
    if (!selection) {
        finishWithoutSelection();
        return;
    }

    const std::optional<QRectF> r = selection->rect();
    if (r) {
        // Pixels to points: at a scale of 2, a rectangle at (100, 50) of 300 by 200 becomes (50,
        // 25) of 150 by 100.
        const QRectF R(r->x() / m_scale, r->y() / m_scale, r->width() / m_scale, r->height() / m_scale);
        m_dim.path = QPainterPath();
        // Points inside R lie in both rectangles, an even count, and stay unfilled. That leaves
        // the selected area clear within the dimming.
        m_dim.path.setFillRule(Qt::OddEvenFill);
        m_dim.path.addRect(bounds);
        m_dim.path.addRect(R);
        m_border.path = QPainterPath();
        // Both one-point lines stay outside the selection. With its left edge at 50, the border is
        // centred on 49.5 and covers 49 to 50, and the outline covers 48 to 49.
        m_border.path.addRect(R.adjusted(-0.5, -0.5, 0.5, 0.5));
        m_outline.path = QPainterPath();
        m_outline.path.addRect(R.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
    // A selection may have a pointer but no rectangle. The dimming is then hidden too, whatever
    // dimsAll says, though the loupe can still show.
    m_dim.hidden = m_border.hidden = m_outline.hidden = !r;

    m_readoutString = selection->readoutText();
    const QSizeF textSize = QFontMetricsF(m_readoutFont).size(Qt::TextSingleLine, m_readoutString);
    // Leaves 6 points at each side and 3 above and below: text of 50.2 by 14.5 gets a box of 63 by
    // 21.
    const QSizeF box(std::ceil(textSize.width()) + 12, std::ceil(textSize.height()) + 6);
    const QPointF pointer(double(selection->pointer.x) / m_scale, double(selection->pointer.y) / m_scale);

    if (showsLoupe) {
        m_loupeSource = m_loupe.source(selection->pointer.x, selection->pointer.y, m_imageWidth, m_imageHeight);
        const double F = m_loupe.side();
        // Loupe and readout are placed as one block, so they stay together near an edge. A loupe
        // side of 120 and a box of 70 by 20 make a column of 120 by 146, with the box 25 points in
        // and 126 down.
        const QSizeF column(std::max(box.width(), F), box.height() + F + 6);
        const QPointF at = LoupeLayout::place(column, pointer, 20, bounds.size());
        m_loupeLayer.frame = QRectF(at.x() + (column.width() - F) / 2, at.y(), F, F);
        m_readoutBox.frame
            = QRectF(at.x() + (column.width() - box.width()) / 2, at.y() + F + 6, box.width(), box.height());
        m_loupeLayer.hidden = false;
        m_readoutBox.hidden = false;
    } else {
        m_loupeLayer.hidden = true;
        // Without the loupe, the readout needs a rectangle as well as showsReadout; with the loupe
        // it shows regardless of both.
        if (r && showsReadout) {
            m_readoutBox.frame = QRectF(LoupeLayout::place(box, pointer, 20, bounds.size()), box);
            m_readoutBox.hidden = false;
        } else {
            m_readoutBox.hidden = true;
        }
    }
    QWidget::update();
}

void SelectionView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces the old pixels, alpha included. Blended normally, the transparent fill
    // of a live overlay would change nothing and leave the previous frame in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_image.isNull())
        p.fillRect(rect(), Qt::transparent);
    else
        p.drawImage(QRectF(rect()), m_image);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (!m_highlight.hidden) {
        p.setPen(QPen(OverlayStyle::gold(), 3));
        p.setBrush(OverlayStyle::gold(0.2));
        p.drawPath(m_highlight.path);
    }
    if (!m_dim.hidden)
        p.fillPath(m_dim.path, OverlayStyle::navy(0.4));
    // Otherwise the highlight's translucent brush would also fill the outline and the border.
    p.setBrush(Qt::NoBrush);
    if (!m_outline.hidden) {
        p.setPen(QPen(OverlayStyle::gold(), 1));
        p.drawPath(m_outline.path);
    }
    if (!m_border.hidden) {
        p.setPen(QPen(OverlayStyle::navy(1.0), 1));
        p.drawPath(m_border.path);
    }

    if (!m_loupeLayer.hidden) {
        const QRectF frame = m_loupeLayer.frame;
        // The shadow image starts a margin outside the loupe and sits 2 points lower: for a frame
        // at (200, 100) it is drawn at (190, 92).
        p.drawImage(frame.topLeft() + QPointF(-shadowMargin, shadowDrop - shadowMargin),
            loupeShadow(p.device()->devicePixelRatio()));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        QPainterPath clip;
        clip.addRoundedRect(frame, 8, 8);
        p.save();
        p.setClipPath(clip);
        // This dark ground remains visible where the image does not reach, and behind the whole
        // grid when there is no image.
        p.fillRect(frame, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
        if (!m_image.isNull() && !m_loupeSource.imageFrame.isEmpty()) {
            const QRectF contents = m_loupeSource.contentsRect;
            // contentsRect holds fractions of the image, so an x of 0.25 in an image 1920 pixels
            // wide starts at pixel 480.
            const QRectF source(contents.x() * m_image.width(), contents.y() * m_image.height(),
                contents.width() * m_image.width(), contents.height() * m_image.height());
            // Keeps enlarged pixels as hard-edged squares instead of blending neighbours.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(m_loupeSource.imageFrame.translated(frame.topLeft()), m_image, source);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(frame.topLeft(), loupeGrid(p.device()->devicePixelRatio()));
        // Ends the rounded clip, so the rim drawn next is not cut by it.
        p.restore();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(255, 255, 255, int(0.85 * 255)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    if (!m_readoutBox.hidden) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(OverlayStyle::navy());
        p.drawRoundedRect(m_readoutBox.frame, 4, 4);
        p.setFont(m_readoutFont);
        p.setPen(OverlayStyle::cream());
        p.drawText(m_readoutBox.frame, Qt::AlignCenter, m_readoutString);
    }
    p.end();
    ++m_frames;

    if (m_frameHandler) {
        // The backing store is flushed to the X server right after this paint, before control returns to the loop.
        QTimer::singleShot(0, this, [this] {
            // Emptied before the call, so two paints ahead of the timer still give one call, and
            // the handler can register a new one through watchNextFrame().
            if (auto handler = std::exchange(m_frameHandler, nullptr))
                handler(Async::ContinuousClock::shared().now());
        });
    }
}

void SelectionView::send(const OverlayInput& input)
{
    if (onInput)
        onInput(displayID, input);
}

// With the view 100 points from the window's left edge, a pointer at 140.5 in the window gives
// 40.5. The result is not clamped: a drag that leaves the view gives negative or too large values.
QPointF SelectionView::pointerPosition(const QMouseEvent* event) const
{
    // Qt rounds a widget's mouse position, and the global one, to whole points, which at a scale of 2 moves the
    // pointer off every odd device pixel; the position in the window keeps the fraction.
    return event->scenePosition() - mapTo(window(), QPointF(0, 0));
}

void SelectionView::mouseMoveEvent(QMouseEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // Only the left button makes a drag; a move with another button held is sent as a plain move.
    if (event->buttons().testFlag(Qt::LeftButton))
        send(OverlayInputs::Dragged { pointerPosition(event), shift });
    else
        send(OverlayInputs::Moved { pointerPosition(event), shift });
}

void SelectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        send(OverlayInputs::Down { pointerPosition(event), event->modifiers().testFlag(Qt::ShiftModifier) });
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        send(OverlayInputs::Up { pointerPosition(event), event->modifiers().testFlag(Qt::ShiftModifier) });
}

std::uint16_t SelectionView::keyCode(int qtKey)
{
    const std::optional<int> code = Input::keyCodeForQtKey(qtKey);
    // A key without a code and a key the overlay does not use both come out as unknown.
    return code && OverlayKeys::isOverlayKey(*code) ? std::uint16_t(*code) : OverlayKeys::unknown;
}

void SelectionView::keyPressEvent(QKeyEvent* event)
{
    // Every key is taken here and none passed on.
    event->accept();
    if (event->key() == Qt::Key_Shift) {
        send(OverlayInputs::Shift { true });
        return;
    }
    // Besides the filtered code, the event carries the unfiltered one and the modifiers, so the
    // receiver can recognise a shortcut whose key comes out as unknown. Repeats of a held key are
    // sent too.
    send(OverlayInputs::KeyDown { keyCode(event->key()), event->modifiers().testFlag(Qt::ShiftModifier),
        Input::keyCodeForQtKey(event->key()), Input::maskFromQtModifiers(int(event->modifiers())) });
}

void SelectionView::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // A held key can arrive as repeated releases and presses; passing those releases on would
    // report it as let go while it is still down.
    if (event->isAutoRepeat())
        return;
    if (event->key() == Qt::Key_Shift) {
        send(OverlayInputs::Shift { false });
        return;
    }
    send(OverlayInputs::KeyUp { keyCode(event->key()) });
}
