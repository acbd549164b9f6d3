#pragma once

#include <QProxyStyle>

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

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
};
