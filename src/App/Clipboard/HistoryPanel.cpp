/*
 * Builds the two frameless tool windows of the clipboard history and turns their raw events into
 * callbacks. An event filter on the whole application offers key presses meant for the panel or
 * its widgets to `onKey` and turns left presses near the border into a system resize. `event`
 * reports deactivation, moves and resizes once the base class has handled them, and each paint
 * ends with `onPainted`. The callbacks may be empty, so each is tested before its call.
 */
#include "App/Clipboard/HistoryPanel.h"

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Panels/FloatingWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

/// How far inside its border a press resizes the frameless panel.
constexpr int resizeMargin = 5;

// `windowHandle()` is null until the native window exists; `winId()` forces it into being, so this
// works before the first show.
void prepare(QWidget* window)
{
    window->winId();
    Panels::prepareFloatingWindow(window->windowHandle());
}

} // namespace

HistoryPanel::HistoryPanel(int contentWidth, int contentHeight, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAccessibleName(tr("Clipboard History"));
    setWindowTitle(tr("Clipboard History"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(contentWidth, contentHeight);
    setMouseTracking(true);
    prepare(this);
    // Set on the application because events go straight to the child widgets: a filter on the
    // panel alone would miss keys typed in a field.
    qApp->installEventFilter(this);
}

HistoryPanel::~HistoryPanel()
{
    qApp->removeEventFilter(this);
}

// At a width of 420, x from 0 to 4 is the left edge and 415 to 419 the right one. Near a corner
// two edges combine; further in the result is empty.
Qt::Edges HistoryPanel::edgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (pos.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (pos.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

bool HistoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // The panel sees each key before the focused widget does, the search field included.
        if (onKey && onKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::ShortcutOverride:
        // Keys the panel turns into commands must reach the key handler, not a field's own shortcut.
        if (onKey)
            event->accept();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to the widget that was hit, so the global one is
        // mapped instead.
        const Qt::Edges edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
        // When the platform refuses the resize, the press goes on to the widget as usual.
        if (mouse->button() == Qt::LeftButton && edges && windowHandle() && windowHandle()->startSystemResize(edges))
            return true;
        break;
    }
    default:
        break;
    }
    return false;
}

bool HistoryPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate: {
        const bool handled = QWidget::event(event);
        if (onResignKey)
            onResignKey();
        return handled;
    }
    case QEvent::Move:
    case QEvent::Resize: {
        const bool handled = QWidget::event(event);
        // A geometry set while the panel is hidden, such as a restored one, is not reported.
        if (isVisible() && onFrameChange)
            onFrameChange();
        return handled;
    }
    default:
        return QWidget::event(event);
    }
}

void HistoryPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape is the controller's: unhandled, it neither beeps nor closes.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelvixTheme::surface().resolved(palette()));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (onPainted)
        onPainted();
}

HistoryPreviewPanel::HistoryPreviewPanel(QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Activating the preview would deactivate the history panel and so fire its `onResignKey`.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    resize(480, 400);
    prepare(this);
}

void HistoryPreviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZelvixTheme::surface().resolved(palette()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
