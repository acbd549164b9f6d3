/*
 * Wraps the desktop's widget style in a proxy that changes a few answers and passes the rest
 * through. Once install() has set the proxy, Qt calls its overrides for standard icons, for
 * palettes and for drawing indicators. Text and outline colours are worked out against the window
 * colour of the palette at hand, so they suit light and dark desktops alike. The static helpers
 * colour a single widget and need no installed proxy.
 */
#include "App/Common/AppStyle.h"

#include "CoreKit/ZelvixTheme.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

#include <initializer_list>

namespace {

/// One of Qt's own common-style images, in the sizes that style offers it.
QIcon pngIcon(const QString& stem, std::initializer_list<int> sizes)
{
    // A size that can't be read is skipped, and with none read the icon stays null, which
    // standardIcon() takes as the sign to fall back.
    QIcon icon;
    for (const int size : sizes) {
        QImageReader reader(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(stem).arg(size), "png");
        // Only the built-in PNG reader: no plugin is asked whether it reads PNG.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

AppStyle::AppStyle(const QString& key)
    : QProxyStyle(key)
{
}

void AppStyle::install()
{
    // The base style is made anew from the current style's name, because setStyle() deletes the
    // old style and takes ownership of the proxy.
    QApplication::setStyle(new AppStyle(QApplication::style()->name()));
    QApplication::setWindowIcon(appIcon());
}

QIcon AppStyle::appIcon()
{
    // Never destroyed: its engine is a plugin's, which may be gone by the time static objects die at exit.
    static const QIcon* const icon = new QIcon(QStringLiteral(":/icons/vantorelle.svg"));
    return *icon;
}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    // The direction comes from the option first, then the widget, then the application, as callers
    // may pass null for both.
    const bool rightToLeft = option ? option->direction == Qt::RightToLeft
        : widget                    ? widget->isRightToLeft()
                                    : QGuiApplication::isRightToLeft();
    QIcon icon;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton)
        icon = pngIcon(
            rightToLeft ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"), { 8, 16, 32 });
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        icon = pngIcon(QStringLiteral("toolbar-ext-v"), { 5, 10, 20 });
    else if (standardIcon == SP_LineEditClearButton)
        icon = pngIcon(QStringLiteral("cleartext"), { 16 });
    // Should Qt's images ever move, the style's own answer stands.
    return icon.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : icon;
}

void AppStyle::makeProminent(QPushButton* button)
{
    QPalette prominent = button->palette();
    const QColor accent = ZelvixTheme::accent().resolved(prominent);
    const QColor onAccent = ZelvixTheme::onAccent().resolved(prominent);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        prominent.setColor(group, QPalette::Button, accent);
        prominent.setColor(group, QPalette::ButtonText, onAccent);
    }
    button->setPalette(prominent);
}

void AppStyle::setTextTone(QWidget* label, const QColor& color)
{
    const QColor tone = ZelvixTheme::readableTone(color, label->palette().color(QPalette::Window), 5.0);
    // This replaces any style sheet the label already had. The tone is fixed at the call and
    // doesn't follow a later palette change.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
}

void AppStyle::polish(QPalette& palette)
{
    // The base style goes first, so the blend below starts from the colours it leaves in the
    // palette.
    QProxyStyle::polish(palette);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::PlaceholderText,
            ZelvixTheme::readableBlend(
                palette.color(group, QPalette::WindowText), palette.color(group, QPalette::Window), 5.0));
    }
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool box = element == PE_IndicatorCheckBox;
    // Disabled indicators keep the base style's look.
    if ((!box && element != PE_IndicatorRadioButton) || !(option->state & State_Enabled))
        return;
    const QColor outline = ZelvixTheme::readableBlend(option->palette.color(QPalette::WindowText),
        option->palette.color(QPalette::Window), 3.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    // A 1-wide pen is centred on its path, so the half-pixel inset keeps the line on whole pixels:
    // a box from 0 to 16 gets a path from 0.5 to 15.5, and its stroke covers exactly 0 to 16.
    const QRectF bounds = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box)
        painter->drawRoundedRect(bounds, 2, 2);
    else
        painter->drawEllipse(bounds);
    painter->restore();
}
