#pragma once

#include <QProxyStyle>

class QPushButton;

/// The desktop's own widget style, with the toolbar's overflow arrows and the search field's clear button drawn from
/// the style's images read as the PNGs they are. Qt reads a standard icon by asking every image format plugin first,
/// so the first toolbar or search field (the editor's and the history panel's, made ahead of their first opening)
/// would load all of them and the codec libraries they bring, long before any image of another format is opened.
class AppStyle final : public QProxyStyle {
public:
    /// Wraps the style `key` names (the one Qt picked for this desktop).
    explicit AppStyle(const QString& key);
    /// Makes it the application's style, over the one Qt picked, and `appIcon()` every window's icon; after the
    /// QApplication exists.
    static void install();
    /// The app's icon, one for the whole program: every new window hands the window manager its icon drawn in four
    /// sizes, and an icon made anew would read and draw the SVG again each time (milliseconds of each opening);
    /// this one keeps its drawings.
    static QIcon appIcon();

    /// Gives `button` the theme's accent fill and the text that reads on it while it is enabled, as the main action
    /// of its window; disabled, it keeps the desktop's disabled look.
    static void makeProminent(QPushButton* button);
    /// Draws `label`'s text in `color`'s hue, darkened or lightened until it reads on the label's window (5:1).
    static void setTextTone(QWidget* label, const QColor& color);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
    /// Every palette the desktop hands over gets secondary text (the placeholder role) that stays readable: Qt's
    /// own is the text at half strength, under 4:1 on light and dark windows alike. The text is dimmed only as far
    /// as 5:1, a margin over the 4.5:1 small text needs, for the slightly different surfaces it is also drawn on.
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    /// Check boxes and radio buttons get an outline that stands out from the window (3:1): the desktop style's
    /// own is a faint grey, lost on light and dark windows alike.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
