#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QToolButton>

namespace {

struct Shown {
    QWidget* widget;
    QString text;
    QRect rect; // in the window, as far as it is visible
};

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
        if (label->wordWrap())
            return { label->text(), QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width())) };
        return { label->text(), label->sizeHint() };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto* tool = qobject_cast<QToolButton*>(widget);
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
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QRect bounds(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
        const QRect inside = rect.intersected(bounds);
        const bool scrolled = qobject_cast<QAbstractScrollArea*>(ancestor->parentWidget())
            && static_cast<QAbstractScrollArea*>(ancestor->parentWidget())->viewport() == ancestor;
        if (inside != rect && !scrolled && clipped && clipped->isEmpty())
            *clipped = ancestor->objectName().isEmpty() ? QString::fromLatin1(ancestor->metaObject()->className())
                                                       : ancestor->objectName();
        rect = inside;
        if (ancestor == window)
            break;
    }
    return rect;
}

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
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = rect;
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (!index.data(Qt::DecorationRole).isNull())
            option.features |= QStyleOptionViewItem::HasDecoration;
        const QSize needed = view->itemDelegate()->sizeHint(option, index);
        const QRect shown = rect.translated(viewport.topLeft()).intersected(viewport);
        if (shown.isEmpty())
            continue;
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
        const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (widget->width() < needed.width() || widget->height() < needed.height())
            faults << QStringLiteral("%1 needs %2×%3").arg(describe(text, whole)).arg(needed.width()).arg(needed.height());
        if (!clipper.isEmpty())
            faults << QStringLiteral("%1 is cut by %2 to %3×%4")
                          .arg(describe(text, whole), clipper)
                          .arg(visible.width())
                          .arg(visible.height());
        shown.append({ widget, text, visible });
    }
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
