/*
 * Fills the clipboard history's submenu from the history's current state and makes the icons of
 * its entries. Signals from the history and its settings lead to fill, which clears the menu and
 * builds it anew: a single row while the history is turned off, opening or unavailable, otherwise
 * the full list of commands and entries. Nothing happens until attach has supplied a menu. Icons
 * are drawn later, when a menu shows them, from values captured while filling.
 */
#include "App/Menu/ClipboardMenu.h"

#include "App/Clipboard/HistoryConfirmation.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryRowText.h"
#include "CoreKit/Log.h"

#include "App/Clipboard/HistorySymbols.h"
#include "CoreKit/SymbolImages.h"
#include "App/Menu/MenuBarAppearance.h"
#include "App/Menu/MenuText.h"
#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Async/Run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The entry is taken by value because the coroutine can outlive the menu row that started it; the
// history is only referenced and has to last until the copy ends. A result other than copied is
// reported with a beep.
QCoro::Task<> copyBack(ClipboardHistory& history, ClipboardEntry entry)
{
    auto copying = history.copyBack(std::move(entry), false);
    if (co_await copying != ClipboardHistory::CopyResult::copied)
        QApplication::beep();
}

} // namespace

/// The far-future date of a pause until resumed, in seconds since the reference date.
constexpr double distantFuture = 63113904000.0;

ClipboardMenu::ClipboardMenu(ClipboardHistory& history, HistoryPanelController& panel, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_panel(panel)
{
    // Whatever the rows show needs a signal here: without statusChanged, for instance, the
    // Opening… row would stay after the history had become ready.
    for (auto signal : { &ClipboardHistory::entriesChanged, &ClipboardHistory::statusChanged,
             &ClipboardHistory::isReadingBlockedChanged, &ClipboardHistory::thumbnailsChanged,
             &ClipboardHistory::writeFailureChanged })
        connect(&history, signal, this, &ClipboardMenu::fill);
    connect(&history.settings(), &ClipboardSettingsStore::changed, this, &ClipboardMenu::fill);
}

QString ClipboardMenu::title()
{
    return QCoreApplication::translate("MenuBarContent", "Clipboard History");
}

void ClipboardMenu::attach(QMenu* menu)
{
    m_menu = menu;
    fill();
}

void ClipboardMenu::fill()
{
    if (!m_menu)
        return;
    // Deletes the rows the menu owns, and their connections with them, so handlers do not pile up
    // from one refill to the next.
    m_menu->clear();
    const ClipboardSettings settings = m_history.settings().settings();
    auto addSymbolAction = [this](const QString& text, const QString& symbol) {
        QAction* action = m_menu->addAction(text);
        action->setIcon(MenuBarAppearance::symbolImage(symbol, m_menu));
        return action;
    };
    auto addLine = [this](const QString& text) { m_menu->addAction(text)->setEnabled(false); };

    if (!settings.isEnabled) {
        ClipboardHistory* history = &m_history;
        connect(addSymbolAction(HistoryConfirmation::turnOnTitle(), QStringLiteral("power")), &QAction::triggered,
            this, [this, history]() {
                // The menu closes first: a modal alert must not run inside its loop.
                QTimer::singleShot(0, this, [history]() { HistoryConfirmation::confirmTurnOnClipboardHistory(*history); });
            });
        // The early returns emit filled too, so a listener hears of the short menus as well as the
        // full one.
        Q_EMIT filled(m_menu);
        return;
    }
    switch (m_history.status().kind()) {
    case ClipboardHistory::Status::Case::opening:
        addLine(tr("Opening…"));
        Q_EMIT filled(m_menu);
        return;
    case ClipboardHistory::Status::Case::unavailable:
        addLine(tr("Couldn't open the clipboard history"));
        Q_EMIT filled(m_menu);
        return;
    // The settings say enabled at this point, so off gets the full menu just like ready.
    case ClipboardHistory::Status::Case::off:
    case ClipboardHistory::Status::Case::ready:
        break;
    }
    // Reading is never blocked on X11, so "Allow Paste from Other Apps…" has no place here.
    if (const auto& failure = m_history.writeFailure()) {
        QAction* line = addSymbolAction(
            tr("Copies can't be saved (%1)").arg(failure->reason), QStringLiteral("exclamationmark.triangle"));
        line->setEnabled(false);
    }
    // A pointer, so that the handler can keep it by value. As with turning on, the window opens
    // from a zero timer once the menu's loop is left; the timer is dropped if this object is
    // deleted first.
    HistoryPanelController* panel = &m_panel;
    connect(addSymbolAction(tr("Open Clipboard History…"), QStringLiteral("list.bullet.rectangle")),
        &QAction::triggered, this, [this, panel]() { QTimer::singleShot(0, this, [panel]() { panel->show(); }); });
    fillEntries();
    m_menu->addSeparator();
    fillPause();
    QAction* clear = addSymbolAction(tr("Clear History…"), QStringLiteral("trash"));
    clear->setEnabled(!m_history.entries().isEmpty());
    ClipboardHistory* history = &m_history;
    connect(clear, &QAction::triggered, this,
        [this, history]() { QTimer::singleShot(0, this, [history]() { HistoryConfirmation::confirmClearClipboardHistory(*history); }); });
    Q_EMIT filled(m_menu);
}

void ClipboardMenu::fillEntries()
{
    // Below 1 the whole section is left out, including its separator and the Nothing copied yet
    // row. Otherwise the smaller number decides: with a setting of 5, 3 entries give 3 rows and 12
    // entries give 5.
    const qint64 count = m_history.settings().settings().menuEntryCount;
    if (count < 1)
        return;
    m_menu->addSeparator();
    const QList<ClipboardEntry>& entries = m_history.entries();
    if (entries.isEmpty())
        m_menu->addAction(tr("Nothing copied yet"))->setEnabled(false);
    const QHash<QUuid, QImage>& thumbnails = m_history.thumbnails();
    for (qsizetype i = 0; i < entries.size() && i < count; ++i) {
        const ClipboardEntry& entry = entries.at(i);
        QAction* action = m_menu->addAction(MenuText::plainTitle(HistoryRowText::menuTitle(entry, 50), m_menu->font()));
        // The pointer into the hash is needed only during the call, as menuIcon copies the image.
        const auto thumbnail = thumbnails.constFind(entry.id);
        action->setIcon(menuIcon(entry, thumbnail != thumbnails.cend() ? &*thumbnail : nullptr, m_menu));
        action->setEnabled(m_history.filesExist(entry));
        ClipboardHistory* history = &m_history;
        // Capturing entry copies the whole entry, not the reference, which would point into a list
        // that may have changed by the time of the click.
        connect(action, &QAction::triggered, this, [history, entry]() {
            Async::spawn(Log::app(), QStringLiteral("Copying back from the menu"), copyBack(*history, entry));
        });
    }
}

void ClipboardMenu::fillPause()
{
    const ClipboardSettings settings = m_history.settings().settings();
    if (m_history.isPaused()) {
        QString line = tr("Paused");
        // Only a time below distantFuture counts as an end; a pause without one reads just Paused.
        // An end at 15:05 local time reads Paused until 15:05 in a 24-hour locale.
        if (settings.pausedUntil && settings.pausedUntil->secondsSinceReferenceDate < distantFuture) {
            const QString time = QLocale().toString(settings.pausedUntil->toDateTime().toLocalTime().time(),
                QLocale::ShortFormat);
            line = tr("Paused until %1").arg(time);
        }
        m_menu->addAction(line)->setEnabled(false);
        QAction* resume = m_menu->addAction(tr("Resume"));
        resume->setIcon(MenuBarAppearance::symbolImage(QStringLiteral("play"), m_menu));
        ClipboardHistory* history = &m_history;
        connect(resume, &QAction::triggered, this, [history]() { history->resume(); });
        return;
    }
    QMenu* pause = m_menu->addMenu(tr("Pause"));
    pause->menuAction()->setIcon(MenuBarAppearance::symbolImage(QStringLiteral("pause"), m_menu));
    ClipboardHistory* history = &m_history;
    connect(pause->addAction(tr("For 15 Minutes")), &QAction::triggered, this,
        [history]() { history->pause(std::chrono::seconds(900)); });
    connect(pause->addAction(tr("For 1 Hour")), &QAction::triggered, this,
        [history]() { history->pause(std::chrono::seconds(3600)); });
    connect(pause->addAction(tr("Until I Resume")), &QAction::triggered, this, [history]() { history->pause(); });
}

// The drawing runs after this method has returned, so the lambda captures by value and the text
// colour is read beforehand; neither the menu nor the thumbnail pointer is used later.
QIcon ClipboardMenu::menuIcon(const ClipboardEntry& entry, const QImage* thumbnail, const QMenu* menu)
{
    // What the entry shows: its thumbnail, its file's icon, or the symbol of its kind.
    QImage picture;
    QSizeF pointSize(16, 16);
    QSizeF box(16, 16);
    std::optional<QIcon> fileIcon;
    if (entry.kind == ClipboardKind::image && thumbnail && !thumbnail->isNull()) {
        picture = *thumbnail;
        // From pixels to points: 400 × 300 pixels at ratio 2 are 200 × 150 points.
        pointSize = QSizeF(thumbnail->size()) / thumbnail->devicePixelRatio();
        box = QSizeF(32, 20);
    } else if (entry.kind == ClipboardKind::files) {
        fileIcon = HistoryFileIcon::fileIcon(entry);
    }
    const QString symbol = HistorySymbols::name(entry.kind);
    const QColor text = menu ? menu->palette().color(QPalette::Active, QPalette::Text) : QColor(Qt::black);
    return MenuBarAppearance::drawnWhenShown(QSize(32, 20), [=](QIcon::Mode mode, qreal ratio) {
        // At ratio 2 the canvas has 64 × 40 pixels; with the ratio set on it, the painter still
        // works in 32 × 20 points, the units of fittedRect.
        QImage canvas(QSize(32, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QImage shown = picture;
        if (shown.isNull() && fileIcon)
            shown = fileIcon->pixmap(QSize(16, 16), ratio).toImage();
        else if (shown.isNull())
            shown = SymbolImages::pixmap(symbol, text, 16, ratio).toImage();
        const QRect target = fittedRect(pointSize, box);
        if (!shown.isNull() && !target.isEmpty()) {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, shown);
        }
        QPixmap drawn = QPixmap::fromImage(SymbolImages::unpainted(canvas));
        // The style belongs to QApplication; without one, the normal drawing serves for the other
        // states too.
        if (mode == QIcon::Normal || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return drawn;
        // The other states as Qt makes them from a single image, which this icon was before it was drawn late.
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
    });
}

QRect ClipboardMenu::fittedRect(const QSizeF& size, const QSizeF& box)
{
    // Written as not greater than zero so that NaN is turned away as well.
    if (!(size.width() > 0) || !(size.height() > 0))
        return {};
    // The 1.0 keeps small images at their own size. For 200 × 150 points in the 32 × 20 box the
    // scale is the smaller of 0.16 and 0.133, which gives 27 × 20 at x = 2.5, rounded to 3, and y
    // = 0. A 16 × 16 symbol stays unscaled at 8, 2.
    const double scale = std::min({ box.width() / size.width(), box.height() / size.height(), 1.0 });
    const int width = int(std::lround(size.width() * scale));
    const int height = int(std::lround(size.height() * scale));
    return QRect(int(std::lround((32 - width) / 2.0)), int(std::lround((20 - height) / 2.0)), width, height);
}
