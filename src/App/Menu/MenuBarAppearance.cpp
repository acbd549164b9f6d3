/*
 * Gives the app's menus their symbols and supplies icons that are drawn on demand. decorate climbs
 * from the menu it is given to the top one, recognises it by its capture items and matches
 * translated titles against the symbol tables. Rows that already have an icon keep it, so it can
 * run again after a menu is refilled. symbolImage loads an SVG and wraps it in a DrawnWhenShown
 * engine, which calls its drawing function when a state and scale are first needed and keeps the
 * result; the clipboard entries' icons use the same engine.
 */
#include "App/Menu/MenuBarAppearance.h"

#include "App/Menu/MenuBarModel.h"
#include "App/Menu/RecordingAudioMenu.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/SymbolImages.h"

#include <QAction>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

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

// Recolours by text replacement: #000 becomes the colour's six-digit form. The SVG has to write
// black in the short form, as #000000 would be left with three digits too many. The result is a
// null pixmap when the recoloured SVG does not load.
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
    // Painting ends before the ratio is set, so the renderer fills the pixmap in real pixels: at
    // ratio 2, twice imageSize each way.
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return SymbolImages::unpainted(pixmap);
}

/// An icon drawn the first time a menu shows it, for the item's state and the screen's scale, each drawing kept.
class DrawnWhenShown : public QIconEngine {
public:
    DrawnWhenShown(QSize points, MenuBarAppearance::Drawing draw)
        : m_points(points)
        , m_draw(std::move(draw))
    {
    }

    // The copy takes along the drawings made so far.
    QIconEngine* clone() const override { return new DrawnWhenShown(*this); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Like an icon of drawings of one size: smaller where less room is asked for, never larger.
        if (size.width() >= m_points.width() && size.height() >= m_points.height())
            return m_points;
        // A 32 × 20 icon asked for at 16 × 16 becomes 16 × 10.
        return m_points.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Rounded up to a whole number of at least 1: a screen at 1.25 gets the drawing for 2,
        // scaled down rather than enlarged, and few versions need keeping.
        const qreal ratio = qMax(1.0, std::ceil(scale));
        // Selected shares the drawing of Active, so the drawing functions are not called with
        // Selected.
        if (mode == QIcon::Selected)
            mode = QIcon::Active;
        // For example, Active, which is 2, at ratio 2 gives 34. The keys stay distinct up to ratio
        // 16; at 17, Normal would meet Disabled at ratio 1.
        const int key = int(mode) * 16 + int(ratio);
        auto drawn = m_drawn.constFind(key);
        if (drawn == m_drawn.cend())
            drawn = m_drawn.insert(key, m_draw(mode, ratio));
        const QSize wanted = actualSize(size, mode, state);
        // A null drawing is kept like any other, so one that failed is not tried again for that
        // state and scale.
        if (drawn->isNull() || wanted == m_points)
            return *drawn;
        // Scaling works in pixels: 16 × 10 points at ratio 2 are 32 × 20 pixels, and setting the
        // ratio makes them 16 × 10 points again.
        QPixmap smaller = drawn->scaled(wanted * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        smaller.setDevicePixelRatio(ratio);
        return smaller;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

private:
    QSize m_points;
    MenuBarAppearance::Drawing m_draw;
    QHash<int, QPixmap> m_drawn; // by state and scale
};

} // namespace

// The titles are translated at each call and compared with the menu's own texts, so a row must
// repeat the item's source text exactly, ellipsis included; otherwise the item gets no symbol.
// QT_TRANSLATE_NOOP only marks a text for the translation tools.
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

// Microphone rows have no title in this table; decorate gives them their symbol separately.
MenuBarAppearance::SymbolTable MenuBarAppearance::audioTable()
{
    return {
        {RecordingAudioMenu::systemSoundTitle(), QStringLiteral("speaker.wave.2")},
        {RecordingAudioMenu::noneTitle(), QStringLiteral("mic.slash")},
    };
}

MenuBarAppearance::SymbolTable MenuBarAppearance::helpTable()
{
    // The app's name is put in here because applySymbols compares finished titles.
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

// Climbs as long as the parent widget is itself a QMenu, so a submenu created by its parent menu
// leads to the outermost one. Null gives null.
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
    // All three capture titles have to be present; a menu that lacks one is left untouched, width
    // included.
    for (const char* marker : {QT_TRANSLATE_NOOP("MenuBarContent", "Capture Area"),
             QT_TRANSLATE_NOOP("MenuBarContent", "Capture Window"),
             QT_TRANSLATE_NOOP("MenuBarContent", "Capture Full Screen")})
        if (!titles.contains(translated(marker)))
            return;

    top->setMinimumWidth(minimumWidth);
    applySymbols(top, topLevelTable());

    if (QAction* audio = findItem(top, translated(QT_TRANSLATE_NOOP("MenuBarContent", "Audio"))); audio && audio->menu()) {
        QMenu* submenu = audio->menu();
        // The table goes first, because the loop below treats checkable rows still without an icon
        // as microphones and would give a checkable None row the wrong symbol.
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
    // Comes last, as it acts on actions that have received their icon by now.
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
            // A symbol that cannot be loaded leaves the row bare; the search ends at the matching
            // title either way.
            if (const QIcon icon = symbolImage(symbol, menu); !icon.isNull())
                action->setIcon(icon);
            break;
        }
    }
}

void MenuBarAppearance::revealImages(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        // Qt can hide menu icons for the whole application; the flag on the action overrides that.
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
    // Checked now because an icon with an engine counts as non-null before anything is drawn, and
    // decorate and applySymbols rely on a null icon to leave a row alone.
    if (!QSvgRenderer(svg).isValid())
        return {};
    // In the colour of the item's state: the text's, the disabled text's, or the highlighted text's.
    const QPalette palette = menu ? menu->palette() : QPalette();
    // Read now and copied into the lambda, as the menu may be gone when a drawing is made.
    const QColor normal = palette.color(QPalette::Active, QPalette::Text);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor active = palette.color(QPalette::Active, QPalette::HighlightedText);
    return drawnWhenShown(QSize(imageSize, imageSize), [=](QIcon::Mode mode, qreal ratio) {
        return drawSymbol(svg, mode == QIcon::Disabled ? disabled : mode == QIcon::Active ? active : normal, ratio);
    });
}

QIcon MenuBarAppearance::drawnWhenShown(QSize points, Drawing draw)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnWhenShown(points, std::move(draw)));
}
