#pragma once

#include "CoreKit/ZelvixTheme.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

/// Where the scrolling bar and preview go: beside the area, inside the display that holds the area's centre. All
/// rectangles in global display space (points, origin at the top left of the main display, y down).
namespace ScrollingPanelPlacement {

constexpr double barWidth = 480;
constexpr double barHeight = 44;
constexpr double previewWidth = 120;

/// The bounds of the first display that holds the area's centre (a display's right and bottom edges belong to the
/// display beyond them); the first display when none does; the area itself without displays.
QRectF displayBounds(const QRectF& area, const QList<QRectF>& displays);
/// 10 points below the area, centred under it; inside the area above its bottom edge when the display has no
/// room below; kept 4 points inside the display's sides (the right side wins).
QRectF barRect(const QRectF& area, const QList<QRectF>& displays);
/// 10 points right of the area; else left of it; else inside it along its right edge. As tall as the area but
/// at most the display's height less 8, kept 4 points inside the display's top and bottom.
QRectF previewRect(const QRectF& area, const QList<QRectF>& displays);
/// The bounds of the screens Qt lists, in global display space.
QList<QRectF> screenBounds();

} // namespace ScrollingPanelPlacement

/// The bar's and the preview's window: a frameless tool window on every desktop, above the others, that never
/// takes the focus, placed at a rectangle of global display space.
class ScrollingPanel : public QWidget {
    Q_OBJECT
public:
    ScrollingPanel(const QRectF& globalRect, bool takesClicks);
    /// Shows the window without activating the app.
    void orderFront();
    void orderOut();
    /// The placed rectangle, in global display space.
    const QRectF& globalFrame() const { return m_globalFrame; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF m_globalFrame;
};

/// The look of the bar's buttons: gold with navy text for the prominent one, faint cream otherwise; a cream
/// border on the others when the contrast is increased.
struct BarButtonStyle {
    bool prominent = false;
    ZelvixTheme::ColorSchemeContrast contrast = ZelvixTheme::ColorSchemeContrast::standard;

    QColor textColor() const;
    QColor fillColor() const;
    bool hasBorder() const;
    void paint(QPainter& painter, const QRectF& bounds, const QString& symbol, const QString& label, bool pressed,
        const QFont& font) const;
};

/// One button of the bar, drawn in BarButtonStyle; acts on the first click although its window is never active.
class BarButton : public QAbstractButton {
public:
    BarButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent);
    BarButtonStyle style;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

/// The bar's status text: digits of one width, so a growing height does not jiggle; assistive technology reads it
/// as a status bar, told of each change.
class ScrollingStatusText final : public QLabel {
    Q_OBJECT
public:
    explicit ScrollingStatusText(QWidget* parent);
    /// The font at `pixelSize` and `weight` whose digits share one width: the interface font when its digits do,
    /// else the desktop's fixed-pitch font.
    static QFont tabularFont(int pixelSize, QFont::Weight weight);
    /// Shows `text` and tells assistive technology, when it changed.
    void showStatus(const QString& text);
};

/// The bar below a scrolling area: the status symbol and text, "Scroll for Me", "Cancel" and "Done". It decides
/// nothing: the owner sets what it shows and hears its buttons. Its size is fixed: a status text longer than its
/// room takes a second line. GUI thread.
class ScrollingBarPanel {
public:
    /// `starting`: the capture waits for its first frame, and nothing is to be scrolled yet.
    enum class Status { following, lost, stuck, recovered, autoScrolling, needsAccessibility, doesNotScroll, starting };

    /// `area` in global display space.
    ScrollingBarPanel(const QRectF& area, std::function<void()> onDone, std::function<void()> onCancel,
        std::function<void()> onAutoScroll, const QList<QRectF>& displays = ScrollingPanelPlacement::screenBounds());
    ~ScrollingBarPanel();
    ScrollingBarPanel(const ScrollingBarPanel&) = delete;
    ScrollingBarPanel& operator=(const ScrollingBarPanel&) = delete;

    /// Shows the height and the status; only a change redraws.
    void update(int height, Status status);
    int height() const { return m_height; }
    Status status() const { return m_status; }
    /// The status text as the bar shows it.
    QString text() const;
    static QString text(int height, Status status);
    /// The status symbol.
    static QString symbol(Status status);
    /// Whether "Scroll for Me" shows with this status.
    static bool offersAutoScroll(Status status);

    ScrollingPanel* panel() const { return m_panel; }
    BarButton* autoScrollButton() const { return m_autoScroll; }
    BarButton* cancelButton() const { return m_cancel; }
    BarButton* doneButton() const { return m_done; }
    QLabel* symbolLabel() const { return m_symbol; }
    ScrollingStatusText* statusText() const { return m_text; }
    /// Redraws the buttons for a contrast setting.
    void setContrast(ZelvixTheme::ColorSchemeContrast contrast);

private:
    void refresh();

    QPointer<ScrollingPanel> m_panel;
    QLabel* m_symbol = nullptr;
    ScrollingStatusText* m_text = nullptr;
    BarButton* m_autoScroll = nullptr;
    BarButton* m_cancel = nullptr;
    BarButton* m_done = nullptr;
    int m_height = 0;
    Status m_status = Status::following;
    std::function<void()> m_onDone;
    std::function<void()> m_onCancel;
    std::function<void()> m_onAutoScroll;
};

/// A thumbnail of the whole stitched image so far, beside the area; clicks pass through it. GUI thread.
class ScrollingPreviewPanel {
public:
    ScrollingPreviewPanel(const QRectF& area, const QList<QRectF>& displays = ScrollingPanelPlacement::screenBounds());
    ~ScrollingPreviewPanel();
    ScrollingPreviewPanel(const ScrollingPreviewPanel&) = delete;
    ScrollingPreviewPanel& operator=(const ScrollingPreviewPanel&) = delete;

    /// Shows `image`; an image equal to the one shown causes no redraw.
    void update(const QImage& image);
    const std::optional<QImage>& image() const { return m_image; }
    /// How often the view was asked to redraw for a new image.
    int redraws() const { return m_redraws; }
    ScrollingPanel* panel() const { return m_panel; }

private:
    QPointer<ScrollingPanel> m_panel;
    std::optional<QImage> m_image;
    int m_redraws = 0;
};
