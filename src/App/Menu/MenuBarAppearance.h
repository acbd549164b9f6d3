#pragma once

#include <QIcon>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class QMenu;

/// Finishes the look of the tray menu whenever it or one of its submenus is about to show or has been filled:
/// a minimum width, an image for every item that has none (chosen by the item's translated title) and images
/// made visible throughout. A menu is recognised as the tray menu by three of its titles; every other menu,
/// the short menu before the terms are accepted among them, is left alone. GUI thread only.
class MenuBarAppearance {
public:
    /// Rows of (translated title, symbol name).
    using SymbolTable = QList<QPair<QString, QString>>;

    static constexpr int minimumWidth = 280;
    static constexpr int imageSize = 16;

    bool isObserving = false;

    /// From now on `decorate` acts; the menu calls it after each fill and on each submenu's aboutToShow.
    void startObserving()
    {
        if (isObserving)
            return;
        isObserving = true;
    }
    void stopObserving() { isObserving = false; }

    /// Decorates the tray menu that `menu` belongs to, from its top: nothing unless observing.
    void decorate(QMenu* menu) const;

    /// The menu at the top of `menu`'s chain of parent menus.
    static QMenu* topLevelMenu(QMenu* menu);
    /// Gives each item of `menu` without an image the image of its title's row; submenus are not entered.
    static void applySymbols(QMenu* menu, const SymbolTable& table);
    /// Shows the image of every item that has one, in `menu` and all its submenus.
    static void revealImages(QMenu* menu);
    /// One of our monochrome symbols drawn in `menu`'s text colour, 16 × 16; a null icon for an unknown name.
    static QIcon symbolImage(const QString& name, const QMenu* menu);

    /// Draws an image for an item in a state (Normal, Disabled or Active) at 1 or 2 device pixels per point.
    using Drawing = std::function<QPixmap(QIcon::Mode mode, qreal ratio)>;
    /// An icon of `points` that `draw` draws the first time a menu shows it, for the item's state and the screen's
    /// scale, each drawing then kept. The menus are built at launch and again after every copy, and most of their
    /// images are never seen: drawn ahead in every state at both scales, the tray menus' held half a megabyte.
    static QIcon drawnWhenShown(QSize points, Drawing draw);

    /// The tables, built from the current translations.
    static SymbolTable topLevelTable();
    static SymbolTable audioTable();
    static SymbolTable helpTable();
};
