/*
 * Measures a window's live widgets and reports what is wrong as sentences, with an empty list when
 * nothing was found. The layout and contrast checks both go through the window's descendants, take
 * a widget's text and required size from neededRoom and its unclipped part from visibleRect, and
 * work in the window's own coordinates. The layout check uses geometry alone and compares the
 * collected texts pairwise at the end, while the contrast check renders the window and counts its
 * colours. The screen check looks only at the window's size. Sizes and positions are read as they
 * stand, so the window must be laid out before a call.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QToolButton>

#include <cmath>

namespace {

struct Shown {
    QWidget* widget;
    QString text;
    QRect rect; // in the window, as far as it is visible
};

// Text and place as they appear in the fault sentences; the text is cut to 60 characters to keep
// them short.
QString describe(const QString& text, const QRect& rect)
{
    return QStringLiteral("\"%1\" at (%2, %3, %4×%5)")
        .arg(text.left(60))
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

/// The text a widget shows as text, and the room it needs for it; no text for widgets that show none.
std::pair<QString, QSize> neededRoom(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return {};
        // A wrapped label's height depends on its width, so it is asked for at the present width.
        // If the text takes three lines of 16 pixels there, 48 are needed, and a label 32 high is
        // reported.
        if (label->wordWrap())
            return { label->text(), QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width())) };
        return { label->text(), label->sizeHint() };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto* tool = qobject_cast<QToolButton*>(widget);
        // An icon-only tool button may have a text that it never draws, so that text needs no
        // room.
        if (button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
            return {};
        return { button->text(), button->minimumSizeHint() };
    }
    return {};
}

/// The part of `widget` that its ancestors leave visible, in `window`'s coordinates; `clipped` names the first
/// ancestor that cuts it, unless that ancestor is a scroll area's viewport (scrolling there is the design).
QRect visibleRect(QWidget* widget, QWidget* window, QString* clipped)
{
    // Starts with the whole widget and narrows it by one ancestor after another up to `window`. A
    // widget 20 wide at x 90 in a box 100 wide at x 0 comes out 10 wide, with the box as the
    // clipper.
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect bounds(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
        const QRect inside = rect.intersected(bounds);
        // A viewport is recognized by its parent being a scroll area that names it as its own. It
        // still narrows the rectangle; it is just not reported.
        const bool scrolled = qobject_cast<QAbstractScrollArea*>(ancestor->parentWidget())
            && static_cast<QAbstractScrollArea*>(ancestor->parentWidget())->viewport() == ancestor;
        // Only the first cut is recorded, and `clipped` may be null when the caller wants the
        // rectangle alone. The object name is preferred, with the class name as fallback.
        if (inside != rect && !scrolled && clipped && clipped->isEmpty())
            *clipped = ancestor->objectName().isEmpty() ? QString::fromLatin1(ancestor->metaObject()->className())
                                                       : ancestor->objectName();
        rect = inside;
        if (ancestor == window)
            break;
    }
    return rect;
}

// Rows are painted by a delegate and are not widgets, so the search through child widgets cannot
// see them. Only the first column of the rows directly below the view's root index is checked.
void checkRows(QAbstractItemView* view, QWidget* window, QStringList& faults)
{
    const QAbstractItemModel* model = view->model();
    if (!model || !view->itemDelegate())
        return;
    const QRect viewport(view->viewport()->mapTo(window, QPoint(0, 0)), view->viewport()->size());
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect rect = view->visualRect(index);
        if (text.isEmpty() || !rect.isValid())
            continue;
        // The delegate works out its size from this option, so it gets the view's font and style,
        // the icon size and the features the row uses. Without the decoration flag the icon's room
        // would be missing from the result.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = rect;
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (!index.data(Qt::DecorationRole).isNull())
            option.features |= QStyleOptionViewItem::HasDecoration;
        const QSize needed = view->itemDelegate()->sizeHint(option, index);
        // visualRect is relative to the viewport, so the row is moved into window coordinates
        // before it is cut to the visible part.
        const QRect shown = rect.translated(viewport.topLeft()).intersected(viewport);
        if (shown.isEmpty())
            continue;
        // Height is judged on the whole row and width on the visible part as well. A row scrolled
        // half out at the bottom is therefore no fault, but one that needs 200 pixels, is laid out
        // 240 wide and shows only 180 is.
        if (rect.width() < needed.width() || rect.height() < needed.height() || shown.width() < needed.width())
            faults << QStringLiteral("row %1 shows %2×%3 of %4×%5")
                          .arg(describe(text, shown))
                          .arg(std::min(rect.width(), shown.width()))
                          .arg(rect.height())
                          .arg(needed.width())
                          .arg(needed.height());
    }
}

} // namespace

QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    QList<Shown> shown;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Asks whether the widget would show if `window` did, so the window itself may still be
        // hidden.
        if (!widget->isVisibleTo(window))
            continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget))
            checkRows(view, window, faults);
        const auto [text, needed] = neededRoom(widget);
        if (text.isEmpty())
            continue;
        QString clipper;
        const QRect visible = visibleRect(widget, window, &clipper);
        if (visible.isEmpty())
            continue; // scrolled out of view
        // The widget's full rectangle, before any cutting, so the sentences give the place the
        // layout assigned.
        const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // Compares the size the layout gave with the size the text needs; being cut by an ancestor
        // is the separate test below.
        if (widget->width() < needed.width() || widget->height() < needed.height())
            faults << QStringLiteral("%1 needs %2×%3").arg(describe(text, whole)).arg(needed.width()).arg(needed.height());
        if (!clipper.isEmpty())
            faults << QStringLiteral("%1 is cut by %2 to %3×%4")
                          .arg(describe(text, whole), clipper)
                          .arg(visible.width())
                          .arg(visible.height());
        // Keeps the visible part, so text that is scrolled away cannot overlap anything.
        shown.append({ widget, text, visible });
    }
    // Takes each pair once. A widget lies within its ancestors by nature, so such pairs are
    // skipped. Rectangles that only touch do not intersect: one 50 wide at x 0 and one starting at
    // x 50 pass.
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            if (a.rect.intersects(b.rect))
                faults << QStringLiteral("%1 overlaps %2").arg(describe(a.text, a.rect), describe(b.text, b.rect));
        }
    }
    return faults;
}

namespace {

/// WCAG's relative luminance of an sRGB colour.
double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The order of the colours does not matter, as the lighter one is always on top of the fraction.
// Black and white give 1.05 / 0.05 = 21, and two equal colours give 1, the lowest value.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What a widget shows that someone must make out: text (4.5:1), a control's or a label's picture (3:1), nothing.
double neededContrast(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A symbol that only decorates is a picture, whatever draws it.
        if (!label->text().isEmpty() && !label->property("accessibilityHidden").toBool())
            return 4.5;
        if (!label->text().isEmpty())
            return 3.0;
        // 0 means there is nothing to make out, and contrastFaults skips the widget.
        return label->pixmap().isNull() ? 0 : 3.0;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto* tool = qobject_cast<QToolButton*>(widget);
        const bool iconOnly = button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
        if (!iconOnly)
            return 4.5;
        // Check boxes and radio buttons draw an indicator even without an icon, so they still need
        // 3:1.
        return button->icon().isNull() && !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget)
            ? 0
            : 3.0;
    }
    return 0;
}

} // namespace

QStringList contrastFaults(QWidget* window)
{
    QStringList faults;
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grabbed image is in device pixels and widget geometry is not. A 200 wide window grabbed
    // 300 wide gives 1.5, so a left edge at 10 is looked for at 15.
    const double ratio = shot.width() > 0 && window->width() > 0 ? double(shot.width()) / window->width() : 1.0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled())
            continue;
        const double needed = neededContrast(widget);
        if (needed == 0)
            continue;
        const QRect visible = visibleRect(widget, window, nullptr);
        // Rounding could push the area past the picture's edge, so it is cut to the picture before
        // the scan lines are read.
        const QRect pixels = QRect(QPoint(int(visible.left() * ratio), int(visible.top() * ratio)),
            QSize(int(visible.width() * ratio), int(visible.height() * ratio)))
                                 .intersected(shot.rect());
        if (pixels.isEmpty())
            continue;
        // Counts how often each colour occurs in the widget's part. The top byte is set to the
        // same value for every pixel, so only red, green and blue tell two keys apart.
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                counts[line[x] | 0xFF000000] += 1;
        }
        QRgb background = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        }
        // Starts from the background's contrast with itself, so an area of a single colour is
        // reported as 1.00:1 with ink and background alike.
        double strongest = 1;
        QRgb ink = background;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double c = contrast(it.key(), background);
            if (c > strongest) {
                strongest = c;
                ink = it.key();
            }
        }
        if (strongest < needed) {
            const auto [text, room] = neededRoom(widget);
            // Falls back from the text to the accessible name, the object name and at last the
            // class name, so that a control without text can still be found from the sentence.
            const QString name = !text.isEmpty() ? text
                : !widget->accessibleName().isEmpty() ? widget->accessibleName()
                : !widget->objectName().isEmpty()    ? widget->objectName()
                                                      : QString::fromLatin1(widget->metaObject()->className());
            faults << QStringLiteral("%1 has %2:1 (%3 on %4), needs %5:1")
                          .arg(describe(name, visible))
                          .arg(strongest, 0, 'f', 2)
                          .arg(QColor(ink).name(), QColor(background).name())
                          .arg(needed, 0, 'f', 1);
        }
    }
    return faults;
}

QStringList screenFaults(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        return { QStringLiteral("no screen") };
    // A title bar and a thin frame, as the usual X11 window managers draw them; where the window goes is theirs to
    // choose, so only its size is measured.
    const bool framed = !(window->windowFlags() & Qt::FramelessWindowHint)
        && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
    // The margins add 8 to the width and 34 to the height: a framed window of 800×600 needs
    // 808×634. Frameless windows and types such as popups are measured as they are.
    const QSize needed = window->size().grownBy(framed ? QMargins(4, 30, 4, 4) : QMargins());
    const QSize room = screen->availableGeometry().size();
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return { QStringLiteral("%1×%2 with its frame does not fit the screen's free %3×%4")
                 .arg(needed.width())
                 .arg(needed.height())
                 .arg(room.width())
                 .arg(room.height()) };
}
