/*
 * Places and draws the small windows shown around a scrolling capture: a bar with a status and
 * buttons, and a narrow preview of the image so far. Placement functions turn the captured area
 * and the display bounds into global rectangles, and ScrollingPanel makes each one a frameless
 * window that takes no focus. ScrollingBarPanel and ScrollingPreviewPanel each own such a window
 * and close it when they are destroyed. New state comes in through their update methods, which
 * ignore repeated values. The bar then rewrites its widgets in refresh, while the preview asks for
 * a repaint that reads the stored image.
 */
#include "App/Scrolling/ScrollingPanels.h"

#include "App/Common/Decorative.h"
#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "PostCaptureKit/PreviewTheme.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace Coordinates = Screen::ScreenCoordinates;

namespace {

// Looks the text up under the bar's translation context, so free functions and the constructor
// share one set of translated strings.
QString tr(const char* source)
{
    return QCoreApplication::translate("ScrollingBarPanel", source);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QPainterPath rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// MARK: - Placement

namespace ScrollingPanelPlacement {

// Picks the display that holds the area's centre. With no displays the area stands in for its own
// display, and a centre outside all of them falls back to the first. With displays spanning x 0 to
// 1920 and 1920 to 3840, a centre at x 1920 gets the second.
QRectF displayBounds(const QRectF& area, const QList<QRectF>& displays)
{
    if (displays.isEmpty())
        return area;
    const QPointF centre = area.center();
    // Half-open: a centre on the line between two displays belongs to the one that starts there.
    for (const QRectF& display : displays)
        if (centre.x() >= display.left() && centre.x() < display.right() && centre.y() >= display.top()
            && centre.y() < display.bottom())
            return display;
    return displays.first();
}

QRectF barRect(const QRectF& area, const QList<QRectF>& displays)
{
    const QRectF d = displayBounds(area, displays);
    double y = area.bottom() + 10;
    // The bar goes 10 below the area if 4 stay free above the display's bottom edge; otherwise it
    // moves inside the area, 10 above its bottom. For an area ending at 1000 on a display ending
    // at 1080, the bar starts at 1010 and fits up to a height of 66.
    if (!(d.bottom() - 4 >= y + barHeight))
        y = area.bottom() - 10 - barHeight;
    double x = area.center().x() - barWidth / 2;
    x = std::max(x, d.left() + 4);
    // The right edge is applied last, so on a display too narrow for the bar and both margins the
    // bar sticks out on the left.
    x = std::min(x, d.right() - barWidth - 4);
    return QRectF(x, y, barWidth, barHeight);
}

QRectF previewRect(const QRectF& area, const QList<QRectF>& displays)
{
    const QRectF d = displayBounds(area, displays);
    double x = area.right() + 10;
    // Tries the right side of the area, then the left, and if neither leaves 4 to the display's
    // edge, puts the preview inside the area along its right side.
    if (!(d.right() - 4 >= x + previewWidth)) {
        x = area.left() - 10 - previewWidth;
        if (x < d.left() + 4)
            x = area.right() - 10 - previewWidth;
    }
    // The height follows the area but leaves 4 free at the display's top and bottom. An area
    // filling a display from 0 to 1080 gives a height of 1072 and a top of 4, where both limits on
    // y meet.
    const double h = std::min(d.height() - 8, area.height());
    double y = std::max(area.top(), d.top() + 4);
    y = std::min(y, d.bottom() - h - 4);
    return QRectF(x, y, previewWidth, h);
}

// Returns an empty list without a GUI application, since there are no screens to ask then;
// displayBounds treats that as the area being the whole display. Screens without a display ID are
// left out.
QList<QRectF> screenBounds()
{
    QList<QRectF> bounds;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return bounds;
    for (QScreen* screen : QGuiApplication::screens())
        if (Coordinates::displayID(screen))
            bounds.append(Coordinates::displayFrame(screen));
    return bounds;
}

} // namespace ScrollingPanelPlacement

// MARK: - Panel

ScrollingPanel::ScrollingPanel(const QRectF& globalRect, bool takesClicks)
    : m_globalFrame(globalRect)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    // A panel that takes no clicks needs both settings: the window flag lets the system pass input
    // to the window below, and the attribute keeps Qt from delivering mouse events to the widget.
    if (!takesClicks) {
        flags |= Qt::WindowTransparentForInput;
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Qt's space keeps the top-left origin: no flip, only the mapping through the screen that holds it.
    const QRect geometry = Coordinates::fromGlobal(globalRect).toAlignedRect();
    setGeometry(geometry);
}

void ScrollingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a compositor the corners outside the rounded shape would show black. The shape follows the size the
    // window has, so nothing it shows lies outside it.
    const QPainterPath shape = rounded(QRectF(QPointF(0, 0), QSizeF(size())), 12);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void ScrollingPanel::orderFront()
{
    // Asking for the ID forces the native window into being; before that windowHandle() may be
    // null. The window is prepared ahead of show() so that it first appears with those settings.
    winId();
    Panels::prepareFloatingWindow(windowHandle());
    show();
    raise();
}

void ScrollingPanel::orderOut()
{
    hide();
}

// MARK: - Buttons

QColor BarButtonStyle::textColor() const
{
    return prominent ? ZelvixTheme::navy() : ZelvixTheme::cream();
}

QColor BarButtonStyle::fillColor() const
{
    return prominent ? ZelvixTheme::gold() : withAlpha(ZelvixTheme::cream(), 0.14);
}

// Only plain buttons get a border under increased contrast; their fill is nearly transparent,
// while a prominent one already stands out in gold.
bool BarButtonStyle::hasBorder() const
{
    return !prominent && contrast == ZelvixTheme::ColorSchemeContrast::increased;
}

void BarButtonStyle::paint(QPainter& painter, const QRectF& bounds, const QString& symbol, const QString& label,
    bool pressed, const QFont& baseFont) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed ? 0.7 : 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawPath(rounded(bounds, 7));
    if (hasBorder()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(ZelvixTheme::cream(), 0.7), 1));
        // A pen 1 wide is centred on its path, so the path moves in by half a pixel to keep the
        // line within the bounds, and the radius shrinks from 7 to 6.5 to stay concentric with the
        // fill.
        painter.drawPath(rounded(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 6.5));
    }
    QFont font = baseFont;
    font.setPixelSize(13);
    font.setWeight(prominent ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(textColor());
    const QString shown = symbol.isEmpty() ? label : symbol + QStringLiteral("  ") + label;
    painter.drawText(bounds, Qt::AlignCenter, shown);
    painter.restore();
}

BarButton::BarButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    style.prominent = prominent;
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::NoFocus);
    // The size is fixed once from the text and symbol, so both must be set before this; changing
    // the text later would not resize the button.
    setFixedSize(sizeHint());
}

QSize BarButton::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    // Measures in the heavier weight whichever style the button has, so the width does not depend
    // on prominence. The extra 24 leaves 12 on each side of the text.
    font.setWeight(QFont::DemiBold);
    const QString shown = m_symbol.isEmpty() ? text() : m_symbol + QStringLiteral("  ") + text();
    return QSize(QFontMetrics(font).horizontalAdvance(shown) + 24, 26);
}

void BarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style.paint(painter, QRectF(rect()), m_symbol, text(), isDown(), font());
}

// MARK: - Status text

namespace {

// Reports the label's current text as its accessible name, so a screen reader hears the status
// itself.
class StatusTextElement final : public QAccessibleWidget {
public:
    explicit StatusTextElement(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar)
    {
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(type);
    }
};

// Answers only for the status label's class, which is what makes the QLabel cast in
// StatusTextElement valid. Null tells Qt to go on to its other factories.
QAccessibleInterface* statusTextElement(const QString& className, QObject* object)
{
    if (className == QLatin1String("ScrollingStatusText") && object && object->isWidgetType())
        return new StatusTextElement(static_cast<QWidget*>(object));
    return nullptr;
}

// Compares the advance of 1 to 9 with that of 0 and stops at the first that differs.
bool digitsShareOneWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return false;
    return true;
}

} // namespace

ScrollingStatusText::ScrollingStatusText(QWidget* parent)
    : QLabel(parent)
{
    // The static local installs the factory once per process, however many labels are made; each
    // further install would add another entry to Qt's list.
    static const bool installed = [] {
        QAccessible::installFactory(&statusTextElement);
        return true;
    }();
    Q_UNUSED(installed);
    setFont(tabularFont(13, QFont::Medium));
    setWordWrap(true);
}

// Gives digits of equal width so the line does not shift while the height counts up. If the
// default font's digits differ, the system's fixed-width font is used at the same size and weight.
QFont ScrollingStatusText::tabularFont(int pixelSize, QFont::Weight weight)
{
    // Qt 6.4 can't ask a font for its tabular figures, so take a font whose plain digits already are.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (digitsShareOneWidth(font))
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(pixelSize);
    fixed.setWeight(weight);
    return fixed;
}

void ScrollingStatusText::showStatus(const QString& text)
{
    // An unchanged text sends no event, so assistive tools are not told the same status again.
    // When it does change, the label is set first because the accessible name is read from it.
    if (text == this->text())
        return;
    setText(text);
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// MARK: - Bar

namespace {

/// The bar's view: a navy rounded rectangle under the row.
class BarView : public ScrollingPanel {
public:
    using ScrollingPanel::ScrollingPanel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelvixTheme::navy());
        painter.drawPath(rounded(QRectF(rect()), 12));
    }
};

} // namespace

ScrollingBarPanel::ScrollingBarPanel(const QRectF& area, std::function<void()> onDone, std::function<void()> onCancel,
    std::function<void()> onAutoScroll, const QList<QRectF>& displays)
    : m_onDone(std::move(onDone))
    , m_onCancel(std::move(onCancel))
    , m_onAutoScroll(std::move(onAutoScroll))
{
    // The window is a separate widget that deletes itself on close, and the row's widgets are its
    // children, so they go with it.
    auto* panel = new BarView(ScrollingPanelPlacement::barRect(area, displays), true);
    // The bar keeps its size whatever the language: the status text wraps instead of pushing the buttons out.
    panel->setFixedSize(panel->size());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("ScrollingBarPanel"));
    panel->setAccessibleName(tr("Scrolling capture"));
    m_panel = panel;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    m_symbol = new DecorativeImage(panel);
    m_symbol->setFixedWidth(18);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_text = new ScrollingStatusText(panel);
    m_text->setObjectName(QStringLiteral("ScrollingBarText"));
    m_text->setStyleSheet(QStringLiteral("color: %1").arg(ZelvixTheme::cream().name()));
    // Ignoring the text's preferred width lets it take just the space the buttons leave, so a long
    // translation wraps.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_autoScroll = new BarButton(tr("Scroll for Me"), QStringLiteral("⤓"), false, panel);
    m_cancel = new BarButton(tr("Cancel"), {}, false, panel);
    m_done = new BarButton(tr("Done"), {}, true, panel);
    m_autoScroll->setObjectName(QStringLiteral("ScrollForMe"));
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_done->setObjectName(QStringLiteral("Done"));
    row->addWidget(m_symbol);
    row->addWidget(m_text, 1);
    row->addWidget(m_autoScroll);
    row->addWidget(m_cancel);
    row->addWidget(m_done);
    // The panel is the context object of these connections, so they end with it. Each callback may
    // be empty, in which case the click does nothing.
    QObject::connect(m_autoScroll, &QAbstractButton::clicked, panel, [this] {
        if (m_onAutoScroll)
            m_onAutoScroll();
    });
    QObject::connect(m_cancel, &QAbstractButton::clicked, panel, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    QObject::connect(m_done, &QAbstractButton::clicked, panel, [this] {
        if (m_onDone)
            m_onDone();
    });
    // The desktop's contrast setting, read as the preview cards read it.
    setContrast(PreviewTheme::increasedContrast() ? ZelvixTheme::ColorSchemeContrast::increased
                                                  : ZelvixTheme::ColorSchemeContrast::standard);
    // update skips values equal to the current ones, so the first status has to be drawn here.
    refresh();
}

ScrollingBarPanel::~ScrollingBarPanel()
{
    if (m_panel)
        m_panel->close();
}

void ScrollingBarPanel::update(int height, Status status)
{
    if (height == m_height && status == m_status)
        return;
    m_height = height;
    m_status = status;
    refresh();
}

QString ScrollingBarPanel::text() const
{
    return text(m_height, m_status);
}

// Only following uses the height: 0 asks the user to scroll, and 12480 reads "12,480 px tall" in
// an English locale. The switch has no default, so a compiler that checks enum switches can point
// out a status without a text.
QString ScrollingBarPanel::text(int height, Status status)
{
    switch (status) {
    case Status::following:
        if (height == 0)
            return ::tr("Scroll down");
        return ::tr("%1 px tall").arg(QLocale().toString(height));
    case Status::lost:
        return ::tr("Scroll back up a little");
    case Status::stuck:
        return ::tr("Scroll further back up");
    case Status::recovered:
        return ::tr("Back on track");
    case Status::autoScrolling:
        return ::tr("Scrolling by itself: move the pointer to stop");
    case Status::needsAccessibility:
        return ::tr("Scroll for Me needs Accessibility");
    case Status::doesNotScroll:
        return ::tr("It doesn't scroll by itself here: scroll it");
    case Status::starting:
        return ::tr("Getting ready…");
    }
    return {};
}

QString ScrollingBarPanel::symbol(Status status)
{
    switch (status) {
    case Status::following:
        return QStringLiteral("↓");
    case Status::recovered:
        return QStringLiteral("✔");
    case Status::autoScrolling:
        return QStringLiteral("⬇");
    case Status::starting:
        return QStringLiteral("◌");
    // Lost, stuck, needsAccessibility and doesNotScroll end up here, and so would any status added
    // without its own case.
    default:
        return QStringLiteral("⚠");
    }
}

// Left out are the statuses where scrolling already runs, capturing has not begun, or the
// automatic way has just been reported as not working.
bool ScrollingBarPanel::offersAutoScroll(Status status)
{
    return status == Status::following || status == Status::lost || status == Status::stuck
        || status == Status::recovered;
}

void ScrollingBarPanel::setContrast(ZelvixTheme::ColorSchemeContrast contrast)
{
    for (BarButton* button : { m_autoScroll, m_cancel, m_done }) {
        button->style.contrast = contrast;
        button->update();
    }
}

void ScrollingBarPanel::refresh()
{
    m_symbol->setText(symbol(m_status));
    const QColor symbolColor = m_status == Status::following || m_status == Status::starting
        ? withAlpha(ZelvixTheme::cream(), 0.8)
        : ZelvixTheme::gold();
    // The ARGB form carries the opacity into the style sheet; the plain colour name would drop it
    // and show the cream symbol at full strength.
    m_symbol->setStyleSheet(QStringLiteral("color: %1").arg(symbolColor.name(QColor::HexArgb)));
    m_text->showStatus(text());
    // A hidden button takes no room in the row, so the status text widens into its place while the
    // bar keeps its size.
    m_autoScroll->setVisible(offersAutoScroll(m_status));
    // Nothing is seen yet: there is nothing to keep.
    m_done->setVisible(m_status != Status::starting);
}

// MARK: - Preview

namespace {

class PreviewView : public ScrollingPanel {
public:
    // Keeps a pointer to the owner's image rather than a copy, so a repaint shows whatever was
    // stored last. The owner must stay at the same address while this view can paint.
    PreviewView(const QRectF& rect, const std::optional<QImage>* image)
        : ScrollingPanel(rect, false)
        , m_image(image)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZelvixTheme::navy());
        painter.drawPath(rounded(QRectF(rect()), 12));
        if (*m_image && !(*m_image)->isNull()) {
            const QImage& image = **m_image;
            const QRectF room = QRectF(rect()).adjusted(6, 6, -6, -6);
            // Fits the whole image into the room, centred across and aligned to the top. In a room
            // of 100 by 400, an image of 1000 by 2000 becomes 100 by 200 at the top, and one of
            // 1000 by 10000 becomes 40 by 400 with 30 free on each side.
            QSizeF size = QSizeF(image.size()).scaled(room.size(), Qt::KeepAspectRatio);
            const QRectF target(QPointF(room.center().x() - size.width() / 2, room.top()), size);
            painter.setClipPath(rounded(target, 4));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image);
            return;
        }
        // Until there is an image to draw, an arrow near the top fills the place.
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(withAlpha(ZelvixTheme::cream(), 0.6));
        painter.drawText(QRectF(0, 20, width(), 30), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("⤓"));
    }

private:
    const std::optional<QImage>* m_image;
};

} // namespace

ScrollingPreviewPanel::ScrollingPreviewPanel(const QRectF& area, const QList<QRectF>& displays)
{
    auto* panel = new PreviewView(ScrollingPanelPlacement::previewRect(area, displays), &m_image);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("ScrollingPreviewPanel"));
    // It only repeats, small, what the user scrolls through.
    Decorative::hide(panel);
    m_panel = panel;
}

ScrollingPreviewPanel::~ScrollingPreviewPanel()
{
    if (m_panel)
        m_panel->close();
}

void ScrollingPreviewPanel::update(const QImage& image)
{
    // Equality here compares pixels, so an identical image causes no repaint and is not counted in
    // m_redraws. It is still stored, which lets go of the earlier buffer and shares the caller's.
    if (m_image && *m_image == image) {
        m_image = image;
        return;
    }
    m_image = image;
    m_redraws += 1;
    if (m_panel)
        m_panel->update();
}
