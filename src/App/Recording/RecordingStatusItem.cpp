/*
 * Keeps a tray icon and its menu in step with a running capture. `update()` rewrites the elapsed
 * time on each call but redraws the icon only when the paused state changes; a palette change,
 * caught by the event filter on the application, redraws it too. A click goes through `stop()` to
 * the owner's callback. `remove()` nulls the tray pointer, which turns later updates and redraws
 * into no-ops.
 */
#include "App/Recording/RecordingStatusItem.h"

#include "CoreKit/SymbolImages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <chrono>

RecordingStatusItem::RecordingStatusItem(QString label, std::function<void()> onStop, QObject* parent)
    : QObject(parent)
    , m_onStop(std::move(onStop))
    , m_label(std::move(label))
{
    // Has no parent, and a tray icon does not take ownership of its context menu, so `remove()`
    // has to delete it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("RecordingStatusMenu"));
    m_elapsed = m_menu->addAction(QString());
    m_elapsed->setEnabled(false);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_menu->addSeparator();

    m_item = new QSystemTrayIcon(this);
    m_item->setObjectName(QStringLiteral("RecordingStatusItem"));
    m_item->setContextMenu(m_menu);
    connect(m_item, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            stop();
    });
    // The panel's appearance follows the desktop's palette: a switch between light and dark re-tints the symbol.
    qApp->installEventFilter(this);
    // Draws the first icon before the item is shown: `m_hasImage` is still false, so the unchanged
    // paused state does not skip the drawing.
    update(Async::Duration(0), false);
    m_item->show();
}

RecordingStatusItem::~RecordingStatusItem()
{
    remove();
}

QString RecordingStatusItem::minuteSecondText(Async::Duration duration)
{
    // Fractions of a second are cut off and a negative duration counts as zero: 59.9 s gives
    // "0:59", 3725 s gives "62:05".
    const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RecordingStatusItem::toolTip() const
{
    return m_isPaused ? tr("Stop Recording (paused)") : m_label;
}

void RecordingStatusItem::update(Async::Duration elapsed, bool paused)
{
    // Also protects `m_elapsed`, a plain pointer to an action the menu owns, which must not be
    // used once `remove()` has run.
    if (!m_item)
        return;
    m_value = minuteSecondText(elapsed);
    if (m_elapsed)
        m_elapsed->setText(m_value);
    if (paused == m_isPaused && m_hasImage)
        return;
    m_isPaused = paused;
    m_item->setToolTip(toolTip());
    refreshImage();
}

void RecordingStatusItem::stop()
{
    if (m_onStop)
        m_onStop();
}

void RecordingStatusItem::remove()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_item) {
        m_item->hide();
        // Deleted later rather than at once, since the owner's Stop action may call this from
        // inside the item's own `activated` signal.
        m_item->deleteLater();
        m_item = nullptr;
    }
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

bool RecordingStatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refreshImage();
    return QObject::eventFilter(watched, event);
}

void RecordingStatusItem::refreshImage()
{
    if (!m_item)
        return;
    const ZelvixTheme::Appearance appearance = ZelvixTheme::DynamicColor::appearance(QApplication::palette());
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(symbolImage(m_isPaused, appearance, size)));
    m_item->setIcon(icon);
    m_hasImage = true;
}

QImage RecordingStatusItem::symbolImage(bool paused, ZelvixTheme::Appearance appearance, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const double inset = s * 0.06;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZelvixTheme::accentNSColor().resolved(appearance));
    painter.drawEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
    // The glyph is cut out of the circle, as in a filled symbol.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases whatever the colour; the brush only has to be there for the shapes to be
    // filled.
    painter.setBrush(Qt::black);
    if (paused) {
        // At size 100 the bars are 12 wide and 40 high, from 33 to 45 and from 55 to 67, so the
        // pair is centred on 50.
        const double bar = s * 0.12, height = s * 0.40, gap = s * 0.10;
        painter.drawRoundedRect(QRectF(s / 2 - gap / 2 - bar, (s - height) / 2, bar, height), bar / 3, bar / 3);
        painter.drawRoundedRect(QRectF(s / 2 + gap / 2, (s - height) / 2, bar, height), bar / 3, bar / 3);
    } else {
        const double side = s * 0.34;
        painter.drawRoundedRect(QRectF((s - side) / 2, (s - side) / 2, side, side), side * 0.15, side * 0.15);
    }
    painter.end();
    return SymbolImages::unpainted(image);
}
