/*
 * Marks widgets with a dynamic property and answers Qt's accessibility queries for them with an
 * empty, invisible element. The first hide() installs the factory, which checks the property when
 * Qt asks for a widget's interface.
 */
#include "App/Common/Decorative.h"

#include <QAccessibleWidget>

namespace {

class HiddenElement final : public QAccessibleWidget {
public:
    explicit HiddenElement(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // Null leaves an unmarked object to Qt's other factories.
    if (object && object->isWidgetType() && object->property(Decorative::property).toBool())
        return new HiddenElement(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

namespace Decorative {

void hide(QWidget* widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt caches an interface once made, so the mark has to be set before the widget is first
    // queried.
    widget->setProperty(property, true);
}

} // namespace Decorative

DecorativeImage::DecorativeImage(QWidget* parent)
    : QLabel(parent)
{
    Decorative::hide(this);
}
