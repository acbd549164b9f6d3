/*
 * Shows a small floating dial that counts whole seconds down, and answers whether the count ran
 * out or was cancelled. run() sets the model, shows the window, takes the global Escape and awaits
 * count(), which writes each new number and its moment into the model; the model's signal repaints
 * the view, which reads both back while painting. Both key paths, the global grab and the panel's
 * own keys, end in cancel(), which sets a flag and wakes the sleeping count through the token.
 * Their callbacks test m_alive first, because the window can outlive its owner.
 */
#include "App/Recording/CountdownPanel.h"

#include "CoreKit/Log.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Input/KeyGrabber.h"
#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The column adds up to 20 + 136 + 12 + 26 = 194, which leaves 20 of the 214 free below the hint.
constexpr double panelWidth = 200;
constexpr double panelHeight = 214;
constexpr double topPadding = 20;
constexpr double dialSide = 136;
constexpr double countdownSpacing = 12;
constexpr double hintHeight = 26;

QString countdownText(const char* source)
{
    return QCoreApplication::translate("CountdownPanel", source);
}

const Input::Shortcut& escapeKey()
{
    static const Input::Shortcut key(Input::KeyCode::escape, 0);
    return key;
}

// The dial spans x 32 to 168 and y 20 to 156. Painting and window mask both take it from here, so
// they cannot drift apart.
QRectF dialRect()
{
    return QRectF((panelWidth - dialSide) / 2, topPadding, dialSide, dialSide);
}

QFont hintFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

// The width follows the translated text, with 12 to spare on either side. The mask is cut from
// this same rectangle, so font and text must be the ones the view paints with.
QRectF hintRect()
{
    const double width = QFontMetricsF(hintFont()).horizontalAdvance(countdownText("Press Esc to cancel")) + 24;
    return QRectF((panelWidth - width) / 2, topPadding + dialSide + countdownSpacing, width, hintHeight);
}

} // namespace

CountdownModel::CountdownModel(Async::Instant now, QObject* parent)
    : QObject(parent)
    , m_shownAt(now)
{
}

void CountdownModel::start(int seconds, Async::Instant now)
{
    if (m_total != seconds) {
        m_total = seconds;
        Q_EMIT changed();
    }
    setRemaining(seconds);
    setShownAt(now);
}

void CountdownModel::setRemaining(int remaining)
{
    if (m_remaining == remaining)
        return;
    m_remaining = remaining;
    Q_EMIT changed();
}

// Signals even for an equal moment, so start() brings a repaint when the number and the total stay
// the same.
void CountdownModel::setShownAt(Async::Instant now)
{
    m_shownAt = now;
    Q_EMIT changed();
}

CountdownView::CountdownView(CountdownModel& model, Async::Clock& clock, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_clock(clock)
    , m_reduceMotion(reduceMotion)
{
    setFixedSize(int(panelWidth), int(panelHeight));
    // update() only schedules a paint, so the signals for the number and its moment, sent one
    // after the other, end in one repaint that sees both.
    connect(&m_model, &CountdownModel::changed, this, qOverload<>(&QWidget::update));
    // The ring drains smoothly only while motion is welcome; with Reduce Motion it steps once a second.
    if (!m_reduceMotion) {
        // About 60 repaints a second. The model is silent between two numbers, so without this
        // timer the ring would jump instead of drain.
        m_frames.setInterval(16);
        connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_frames.start();
    }
}

double CountdownView::progress(Async::Instant now) const
{
    // A count of 3 gives 1, 0.67 and 0.33. The lower bound of 1 keeps a total of zero from
    // dividing by zero.
    if (m_reduceMotion)
        return double(m_model.remaining()) / (m_model.total() > 1 ? m_model.total() : 1);
    const double since = std::chrono::duration<double>(now - m_model.shownAt()).count();
    // A quarter of a second after the number came up 0.75 is left. A tick that comes late would go
    // below zero, so the ring stays empty until the next number.
    return std::max(0.0, 1.0 - since);
}

void CountdownView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor& navy = ZelvixTheme::navy();
    const QColor& cream = ZelvixTheme::cream();
    const QColor& gold = ZelvixTheme::gold();

    const QRectF dial = dialRect();
    // Shadow, then the disc.
    painter.setPen(Qt::NoPen);
    // The circles reach 6, 4 and 2 beyond the disc and lie over each other, so the shadow grows
    // darker towards it.
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 18));
        painter.drawEllipse(dial.translated(0, 3).adjusted(-i * 2, -i * 2, i * 2, i * 2));
    }
    painter.setBrush(navy);
    painter.drawEllipse(dial);

    // The track, stroked inside its circle's edge, and the progress ring exactly over it.
    const QRectF track = dial.adjusted(8 + 3, 8 + 3, -8 - 3, -8 - 3);
    QColor trackColor = cream;
    trackColor.setAlphaF(0.16f);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the track's outline, 11 inside the disc, so the stroke covers the band
    // from 8 to 14.
    painter.setPen(QPen(trackColor, 6));
    painter.drawEllipse(track);
    const double fraction = progress(m_clock.now());
    // Qt measures arcs in sixteenths of a degree, and a negative span runs clockwise: 0.75 becomes
    // -4320, which is 270 degrees.
    if (fraction > 0) {
        QPen ring(gold, 6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        painter.setPen(ring);
        // From the top, clockwise.
        painter.drawArc(track, 90 * 16, -int(std::lround(fraction * 360 * 16)));
    }

    QFont number;
    number.setPixelSize(60);
    number.setWeight(QFont::DemiBold);
    number.setStyleHint(QFont::SansSerif);
    painter.setFont(number);
    painter.setPen(cream);
    painter.drawText(dial, Qt::AlignCenter, QString::number(m_model.remaining()));

    const QRectF hint = hintRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(hint.translated(0, 2), hintHeight / 2, hintHeight / 2);
    painter.setBrush(navy);
    painter.drawRoundedRect(hint, hintHeight / 2, hintHeight / 2);
    QColor hintColor = cream;
    hintColor.setAlphaF(0.85f);
    painter.setPen(hintColor);
    painter.setFont(hintFont());
    painter.drawText(hint, Qt::AlignCenter, countdownText("Press Esc to cancel"));
}

KeyPanel::KeyPanel(QWidget* parent)
    : QWidget(parent)
{
}

void KeyPanel::keyPressEvent(QKeyEvent* event)
{
    // Modifiers do not matter with Escape, and with the period further ones beside Control are
    // allowed.
    const bool cancelKey = event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Period && event->modifiers().testFlag(Qt::ControlModifier));
    if (!cancelKey) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without a callback the key is still accepted below and goes no further.
    if (onEscape)
        onEscape();
    event->accept();
}

// The offset puts the dial, not the whole panel, on the centre. An area of 1000 × 800 at the
// origin gives a panel at (400, 312), with the dial's centre at (500, 400).
QRectF CountdownPanel::panelFrame(const QRectF& area)
{
    const QPointF centre = area.center();
    return QRectF(centre.x() - panelWidth / 2, centre.y() - (topPadding + dialSide / 2), panelWidth, panelHeight);
}

CountdownPanel::CountdownPanel(const QRectF& area, Async::Clock& clock, Input::KeyGrabber* keys)
    : m_clock(clock)
    , m_keys(keys)
    , m_model(std::make_unique<CountdownModel>(clock.now()))
{
    // The panel has no parent, so the destructor has to delete it; the QPointer turns null should
    // it go earlier.
    m_panel = new KeyPanel;
    m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    // The application in front keeps the focus, which is why Escape needs a global grab to be
    // heard.
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setObjectName(QStringLiteral("CountdownPanel"));
    m_panel->setWindowTitle(countdownText("Recording countdown"));
    m_panel->setAccessibleName(countdownText("Recording countdown"));
    auto* view = new CountdownView(*m_model, clock, Panels::reduceMotionRequested(), m_panel);
    // The mask below is worked out in the view's coordinates but set on the panel, so the view has
    // to sit at its origin.
    view->move(0, 0);
    const QRectF frame = Screen::ScreenCoordinates::fromGlobal(panelFrame(area));
    // Only the corner is rounded; the size stays fixed so that view and mask fit exactly.
    m_panel->setGeometry(QRect(frame.topLeft().toPoint(), QSize(int(panelWidth), int(panelHeight))));
    // Without a compositor the clear corners would show black: the window is only the dial and the hint.
    QRegion shape(dialRect().toAlignedRect().adjusted(-1, -1, 1, 1), QRegion::Ellipse);
    QPainterPath capsule;
    capsule.addRoundedRect(hintRect(), hintHeight / 2, hintHeight / 2);
    shape += QRegion(capsule.toFillPolygon().toPolygon());
    m_panel->setMask(shape);
    // The panel is deleted later than this object, so a key may still arrive in between; the
    // expired pointer then keeps the callback from touching `this`.
    std::weak_ptr<bool> alive = m_alive;
    m_panel->onEscape = [this, alive]() {
        if (!alive.expired())
            cancel();
    };
}

CountdownPanel::~CountdownPanel()
{
    // Gives Escape back when the owner drops the countdown in the middle of a count.
    releaseEscape();
    if (m_panel)
        m_panel->deleteLater();
}

// The token ends a running count at once. The flag stays set and makes run() answer false even
// where the token was not cancelled.
void CountdownPanel::cancel()
{
    m_cancelled = true;
    if (m_running)
        m_token.cancel();
}

QCoro::Task<bool> CountdownPanel::run(int seconds)
{
    m_model->start(seconds, m_clock.now());
    if (m_panel) {
        // winId() makes Qt create the native window now; until then windowHandle() is null, and
        // the window is to be prepared before it is shown.
        m_panel->winId();
        Panels::prepareFloatingWindow(m_panel->windowHandle());
        m_panel->show();
        m_panel->raise();
    }
    if (m_panel)
        m_panel->setAccessibleDescription(countdownText("Recording starts in %1 seconds. Press Escape to cancel.").arg(seconds));
    // Comes after show(), because a failed grab activates the panel, and that needs a visible
    // window.
    grabEscape();
    m_running = true;
    auto counting = count(seconds);
    const bool ranOut = co_await counting;
    m_running = false;
    releaseEscape();
    if (m_panel)
        m_panel->hide();
    co_return ranOut && !m_cancelled;
}

// Each number stands for one full second: 3 sleeps three times, under 3, 2 and 1, and zero is not
// shown.
QCoro::Task<bool> CountdownPanel::count(int seconds)
{
    // Nothing to count is a count that ran out, without any sleep.
    if (seconds < 1)
        co_return true;
    int remaining = seconds;
    // Stamps the first number again, since showing the window took time that would otherwise be
    // missing from its ring.
    m_model->setRemaining(remaining);
    m_model->setShownAt(m_clock.now());
    for (;;) {
        try {
            auto sleeping = m_clock.sleep(1s, m_token);
            co_await sleeping;
        } catch (const Async::CancellationError&) {
            // A cancelled sleep ends early; the check below ends the count.
        }
        if (m_token.isCancelled())
            co_return false;
        if (remaining <= 1)
            co_return true;
        --remaining;
        m_model->setRemaining(remaining);
        m_model->setShownAt(m_clock.now());
    }
}

// A second call while the key is held does nothing, so one ungrab is enough to give it back.
void CountdownPanel::grabEscape()
{
    if (!m_keys || m_grabbed)
        return;
    const Input::GrabResult result = m_keys->grab(escapeKey());
    if (!result.ok()) {
        // The panel's own keys remain: it takes the focus so that Escape reaches it.
        Log::app().notice(QStringLiteral("Countdown: Escape not grabbed (%1); the panel's own keys remain")
                              .arg(result.description()));
        if (m_panel) {
            m_panel->activateWindow();
            m_panel->setFocus();
        }
        return;
    }
    m_grabbed = true;
    std::weak_ptr<bool> alive = m_alive;
    // With the panel as context the connection ends when the panel does. The signal names the
    // pressed shortcut, so others are filtered out.
    m_escapeConnection = QObject::connect(m_keys, &Input::KeyGrabber::pressed, m_panel,
        [this, alive](const Input::Shortcut& shortcut) {
            if (!alive.expired() && shortcut == escapeKey())
                cancel();
        });
}

// Called by run() and again by the destructor; m_grabbed makes the second call harmless.
void CountdownPanel::releaseEscape()
{
    QObject::disconnect(m_escapeConnection);
    if (m_grabbed && m_keys)
        m_keys->ungrab(escapeKey());
    m_grabbed = false;
}
