#include "App/Menu/MenuBarAppearance.h"

#include "App/Menu/MenuBarModel.h"
#include "App/Menu/RecordingAudioMenu.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/SymbolImages.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>

namespace {

using MenuBarModel::translated;

/// The first item titled `title` at the top of `menu`.
QAction* findItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->text() == title)
            return action;
    return nullptr;
}

QPixmap drawSymbol(const QByteArray& svg, const QColor& color, qreal ratio)
{
    QByteArray coloured = svg;
    coloured.replace("#000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    if (!renderer.isValid())
        return {};
    const int side = qRound(MenuBarAppearance::imageSize * ratio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return SymbolImages::unpainted(pixmap);
}

} // namespace

MenuBarAppearance::SymbolTable MenuBarAppearance::topLevelTable()
{
    static const char* const rows[][2] = {
        {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Area"), "viewfinder"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Window"), "macwindow"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Full Screen"), "display"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Scrolling Capture"), "arrow.down.document"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Finish Scrolling Capture"), "checkmark.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Cancel Scrolling Capture"), "xmark.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Record Screen"), "record.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Stop Recording"), "stop.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Pause Recording"), "pause.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Resume Recording"), "play.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Restart Recording…"), "arrow.counterclockwise.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Discard Recording…"), "trash"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Audio"), "speaker.wave.2"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Text (OCR)"), "text.viewfinder"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Capture and Pin"), "pin"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Make Pins Clickable"), "hand.point.up"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Close All Pins"), "pin.slash"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Clipboard History"), "doc.on.clipboard"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Settings…"), "gearshape"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Check for Updates…"), "arrow.triangle.2.circlepath"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Install Update…"), "arrow.down.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Help"), "questionmark.circle"},
        {QT_TRANSLATE_NOOP("MenuBarContent", "Quit Vantorelle"), "power"},
    };
    SymbolTable table;
    for (const auto& row : rows)
        table.append({translated(row[0]), QString::fromLatin1(row[1])});
    return table;
}

MenuBarAppearance::SymbolTable MenuBarAppearance::audioTable()
{
    return {
        {RecordingAudioMenu::systemSoundTitle(), QStringLiteral("speaker.wave.2")},
        {RecordingAudioMenu::noneTitle(), QStringLiteral("mic.slash")},
    };
}

MenuBarAppearance::SymbolTable MenuBarAppearance::helpTable()
{
    return {
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "%1 Help")).arg(AppInfo::displayName()),
            QStringLiteral("book.closed")},
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "Permissions…")), QStringLiteral("lock.shield")},
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "Report a Problem…")), QStringLiteral("exclamationmark.bubble")},
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "Copy Diagnostics")), QStringLiteral("doc.on.doc")},
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "Privacy")), QStringLiteral("hand.raised")},
        {translated(QT_TRANSLATE_NOOP("MenuBarContent", "Terms of Use")), QStringLiteral("doc.text")},
    };
}

QMenu* MenuBarAppearance::topLevelMenu(QMenu* menu)
{
    while (menu) {
        auto* parent = qobject_cast<QMenu*>(menu->parentWidget());
        if (!parent)
            return menu;
        menu = parent;
    }
    return nullptr;
}

void MenuBarAppearance::decorate(QMenu* menu) const
{
    if (!isObserving || !menu)
        return;
    QMenu* top = topLevelMenu(menu);
    QStringList titles;
    for (const QAction* action : top->actions())
        titles.append(action->text());
    for (const char* marker : {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Area"),
             QT_TRANSLATE_NOOP("MenuBarContent", "Capture Window"),
             QT_TRANSLATE_NOOP("MenuBarContent", "Capture Full Screen")})
        if (!titles.contains(translated(marker)))
            return;

    top->setMinimumWidth(minimumWidth);
    applySymbols(top, topLevelTable());

    if (QAction* audio = findItem(top, translated(QT_TRANSLATE_NOOP("MenuBarContent", "Audio"))); audio && audio->menu()) {
        QMenu* submenu = audio->menu();
        applySymbols(submenu, audioTable());
        // What is left is a microphone choice: every actionable row without an image gets the microphone.
        for (QAction* action : submenu->actions()) {
            // Section headers are separators with a title in Qt; only choices are checkable.
            if (!action->icon().isNull() || action->isSeparator() || !action->isCheckable())
                continue;
            if (const QIcon icon = symbolImage(QStringLiteral("mic"), submenu); !icon.isNull())
                action->setIcon(icon);
        }
    }
    if (QAction* help = findItem(top, translated(QT_TRANSLATE_NOOP("MenuBarContent", "Help"))); help && help->menu())
        applySymbols(help->menu(), helpTable());
    revealImages(top);
}

void MenuBarAppearance::applySymbols(QMenu* menu, const SymbolTable& table)
{
    for (QAction* action : menu->actions()) {
        if (!action->icon().isNull() || action->isSeparator())
            continue;
        // Within a table the first row of a title wins, should two keys ever translate alike.
        for (const auto& [title, symbol] : table) {
            if (title != action->text())
                continue;
            if (const QIcon icon = symbolImage(symbol, menu); !icon.isNull())
                action->setIcon(icon);
            break;
        }
    }
}

void MenuBarAppearance::revealImages(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (!action->icon().isNull() && !action->isIconVisibleInMenu())
            action->setIconVisibleInMenu(true);
        if (QMenu* submenu = action->menu())
            revealImages(submenu);
    }
}

QIcon MenuBarAppearance::symbolImage(const QString& name, const QMenu* menu)
{
    QFile file(QStringLiteral(":/icons/menu/%1.svg").arg(name));
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray svg = file.readAll();
    const QPalette palette = menu ? menu->palette() : QPalette();
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(drawSymbol(svg, palette.color(QPalette::Active, QPalette::Text), ratio), QIcon::Normal);
        icon.addPixmap(drawSymbol(svg, palette.color(QPalette::Disabled, QPalette::Text), ratio), QIcon::Disabled);
        icon.addPixmap(drawSymbol(svg, palette.color(QPalette::Active, QPalette::HighlightedText), ratio), QIcon::Active);
    }
    return icon;
}
