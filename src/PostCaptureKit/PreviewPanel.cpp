/*
 * Shows a preview's content in a bare top-level widget and moves, fades and hides it on request.
 * Two rectangles are kept: m_frame is where the window stands now, m_destination is where a
 * running move will end, and frame() reports the latter. A single animation runs at a time, so
 * setFrame(), animate() and fadeOut() stop the previous one first. An owner that gives the panel
 * up calls deleteWhenHidden(), and the panel then deletes itself once it is hidden.
 */
#include "PostCaptureKit/PreviewPanel.h"

#include "Platform/Panels/Announcement.h"
#include "Platform/Panels/FloatingWindows.h"
#include "PostCaptureKit/PreviewScreens.h"

#include <QAccessible>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <chrono>

// screens is held by reference and must outlive the panel. A non-null content gets the panel as
// its Qt parent and is destroyed with it.
PreviewPanel::PreviewPanel(const QSize& contentSize, QWidget* content, PreviewScreens& screens)
    : QWidget(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::NoDropShadowWindowHint)
    , m_screens(screens)
    , m_content(content)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    // Without a compositor an ARGB window shows garbage where it is transparent: paint an opaque panel instead.
    if (m_screens.canFade()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
    resize(contentSize);
    m_frame = QRectF(QPointF(0, 0), QSizeF(contentSize));
    m_destination = m_frame;
    // The window's properties for every desktop and "above" are set before it is first mapped.
    winId();
    // windowHandle() is null until the native window exists, which is why winId() is called first.
    Panels::prepareFloatingWindow(windowHandle());
}

PreviewPanel::~PreviewPanel() { stopAnimation(); }

QRectF PreviewPanel::frame() const { return m_destination; }

// QWidget::isVisible() is not virtual, so the interface's version forwards to it; without the
// qualifier this would call itself.
bool PreviewPanel::isVisible() const { return QWidget::isVisible(); }

double PreviewPanel::alpha() const { return m_alpha; }

// stop() does not emit finished(), so a fade cut short here leaves the panel on screen. The
// QPointer is already null if the animation ended and deleted itself.
void PreviewPanel::stopAnimation()
{
    if (m_animation) {
        m_animation->stop();
        delete m_animation.data();
    }
}

// Leaves m_destination alone, so the steps of a move can call this without losing its end.
void PreviewPanel::applyFrame(const QRectF& frame)
{
    m_frame = frame;
    setGeometry(m_screens.toDesktop(frame));
}

void PreviewPanel::setFrame(const QRectF& frame)
{
    stopAnimation();
    m_destination = frame;
    applyFrame(frame);
}

void PreviewPanel::setAlpha(double alpha)
{
    // Stored even when the window cannot fade, so alpha() and the next animation still start from
    // the requested value.
    m_alpha = alpha;
    if (m_screens.canFade())
        setWindowOpacity(alpha);
}

void PreviewPanel::orderFront()
{
    if (!QWidget::isVisible())
        show();
    raise();
}

void PreviewPanel::orderOut() { hide(); }

// Starts from the current m_frame and m_alpha, so a move that interrupts another goes on from
// where the panel stands. Each step interpolates with t from 0 to 1: going from x 100 to x 300, t
// = 0.5 gives x 200.
void PreviewPanel::animate(const QRectF& frame, double alpha, Async::Duration duration, bool easeOut)
{
    stopAnimation();
    const QRectF fromFrame = m_frame;
    m_destination = frame;
    const double fromAlpha = m_alpha;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    if (easeOut)
        animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const double t = value.toDouble();
        applyFrame(QRectF(fromFrame.x() + (frame.x() - fromFrame.x()) * t,
            fromFrame.y() + (frame.y() - fromFrame.y()) * t,
            fromFrame.width() + (frame.width() - fromFrame.width()) * t,
            fromFrame.height() + (frame.height() - fromFrame.height()) * t));
        setAlpha(fromAlpha + (alpha - fromAlpha) * t);
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PreviewPanel::fadeOut(Async::Duration duration)
{
    // Without a compositor opacity is ignored: the panel would stand unchanged until the end, so hide it now.
    if (!m_screens.canFade()) {
        stopAnimation();
        orderOut();
        return;
    }
    stopAnimation();
    const double fromAlpha = m_alpha;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(fromAlpha);
    animation->setEndValue(0.0);
    animation->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setAlpha(value.toDouble()); });
    // The opacity is still 0 after this, so a panel that is shown again needs setAlpha() first.
    connect(animation, &QVariantAnimation::finished, this, [this] { orderOut(); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PreviewPanel::setAccessibilityLabel(const QString& label) { setAccessibleName(label); }

void PreviewPanel::announce(const QString& text)
{
    Panels::announce(QAccessible::queryAccessibleInterface(this), text);
}

QWidget* PreviewPanel::content() const { return m_content; }

// The caller must have given up ownership, or the panel would be deleted twice. A panel that is
// already hidden gets no further hide event, so its deletion is queued here.
void PreviewPanel::deleteWhenHidden()
{
    m_deleteWhenHidden = true;
    if (!QWidget::isVisible())
        deleteLater();
}

void PreviewPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_deleteWhenHidden)
        deleteLater();
}

std::unique_ptr<PreviewWindow> PreviewPanelMaker::makePanel(const QSize& contentSize, QWidget* content)
{
    return std::make_unique<PreviewPanel>(contentSize, content, m_screens);
}
