/*
 * Turns input on one pin into changes of its window, which it drives through m_panels, and reports
 * them through optional callbacks. Scroll and pinch meet in zoomBy, which limits the zoom; setZoom
 * then sets the frame that PinGeometry works out. Frame changes come back through windowDidMove
 * and windowDidResize, where m_isAppearing and m_isZooming tell the controller's own changes from
 * a move by the user. Delayed steps run on m_clock and capture this, so close and the destructor
 * cancel them.
 */
#include "PinKit/PinController.h"

#include "CoreKit/Numbers.h"
#include "PinKit/PinGeometry.h"
#include "Platform/Files/FileNames.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using Satellite = PinPanels::Satellite;
using namespace std::chrono_literals;

namespace {

constexpr Async::Duration hoverDelay = 150ms;
constexpr Async::Duration zoomLabel = 800ms;
constexpr Async::Duration noticeLabel = 4s;
constexpr Async::Duration grow = 90ms;
constexpr Async::Duration settle = 140ms;

// Rounds before the cast, which would cut the fraction off: 0.29 * 100 is 28.999999999999996 in a
// double and would become 28.
int percentOf(double value)
{
    return int(Numbers::roundHalfAway(value * 100));
}

} // namespace

QString PinController::name(Action action)
{
    switch (action) {
    case Action::copy:
        return QStringLiteral("copy");
    case Action::save:
        return QStringLiteral("save");
    case Action::showInFinder:
        return QStringLiteral("showInFinder");
    case Action::edit:
        return QStringLiteral("edit");
    case Action::close:
        return QStringLiteral("close");
    }
    return {};
}

// input() compares text with these words, so changing one also changes what it accepts.
QString PinController::name(Input input)
{
    switch (input) {
    case Input::moved:
        return QStringLiteral("moved");
    case Input::scroll:
        return QStringLiteral("scroll");
    case Input::pinch:
        return QStringLiteral("pinch");
    case Input::menu:
        return QStringLiteral("menu");
    case Input::keyboard:
        return QStringLiteral("keyboard");
    }
    return {};
}

// Finds the value by naming each candidate in turn. A new Input has to join this list as well as
// name(), or its own name gives no value.
std::optional<PinController::Input> PinController::input(const QString& text)
{
    for (Input candidate : { Input::moved, Input::scroll, Input::pinch, Input::menu, Input::keyboard }) {
        if (name(candidate) == text)
            return candidate;
    }
    return std::nullopt;
}

PinController::PinController(QUuid id, PinContent content, QSizeF size, double zoom, double opacity, bool isLocked,
    PinStrings strings, std::unique_ptr<PinPanels> panels, Async::Clock& clock)
    : id(id)
    , content(std::move(content))
    , size(size)
    , m_clock(clock)
    , m_panels(std::move(panels))
    , m_strings(std::move(strings))
    , m_zoom(zoom)
    , m_opacity(opacity)
    , m_isLocked(isLocked)
{
    // Goes to the panels directly rather than through setOpacity, so that building a pin neither
    // logs nor reports a change. The zoom is merely stored: the panels' frame isn't resized here.
    m_panels->setOpacity(opacity);
    m_panels->setController(this);
}

PinController::~PinController()
{
    // Detaches first, so that the panels hold no pointer to a controller that is being destroyed.
    m_panels->setController(nullptr);
    for (auto* task : { &m_hoverTask, &m_labelTask, &m_holdTask, &m_appearTask })
        task->cancel();
}

void PinController::emitLog(const QString& line)
{
    if (log)
        log(line);
}

void PinController::show(bool animated)
{
    const QRectF f = m_panels->frame();
    m_panels->orderFront();
    if (!animated)
        return;
    // Set before the frame grows, so that the move and resize notices of the animation aren't
    // reported as changes.
    m_isAppearing = true;
    m_settleFrame = f;
    // Grows by 1.5% on each side but by at least 3 points: a pin 400 wide gains 6 a side and
    // becomes 412, one 100 wide gains 3 a side and becomes 106.
    const double dx = std::max(3.0, 0.015 * f.width());
    const double dy = std::max(3.0, 0.015 * f.height());
    m_panels->setFrame(f.adjusted(-dx, -dy, dx, dy));
    m_appearTask.cancel();
    // The second step puts its token in the same member, so one cancel of m_appearTask stops the
    // animation in either phase.
    m_appearTask = m_clock.schedule(grow, [this, f] {
        m_appearTask = m_clock.schedule(settle, [this, f] {
            // The frame the pin settles on carries any zoom made while it appeared, which is then kept.
            m_panels->setFrame(m_settleFrame);
            // Cleared after the final setFrame, whose notices are thus still held back. A zoom
            // made meanwhile shows as a size other than f's and is reported once, here.
            m_isAppearing = false;
            if (m_settleFrame.size() != f.size() && onChange)
                onChange();
        });
    });
}

// Takes the pin off the screen without calling onAction. The close button and the menu merely
// raise Action::close there and don't call this.
void PinController::close(bool animated)
{
    for (auto* task : { &m_hoverTask, &m_holdTask, &m_labelTask, &m_appearTask })
        task->cancel();
    // From here on scroll, pinch, choose, showLabel, updateHover and setClickThrough return at
    // once, so late input can't bring a satellite back or start a new timer through them.
    m_closed = true;
    m_panels->setController(nullptr);
    for (Satellite satellite : { Satellite::close, Satellite::resume, Satellite::label })
        m_panels->hide(satellite);
    m_panels->orderOut(animated);
}

// Follows the pin's frame. Hidden satellites are skipped because place() would also show them.
void PinController::layoutChrome()
{
    for (Satellite satellite : { Satellite::close, Satellite::resume }) {
        if (m_panels->isVisible(satellite))
            place(satellite, cornerOrigin(satellite));
    }
    if (m_panels->isVisible(Satellite::label))
        place(Satellite::label, labelOrigin());
}

QPointF PinController::labelOrigin() const
{
    const QRectF f = m_panels->frame();
    const QSizeF label = m_panels->size(Satellite::label);
    // Rounded to whole points: a pin at x 10 and 101 wide has its middle at 60.5, so a label 40
    // wide would start at 40.5 and is put at 41.
    return QPointF(Numbers::roundHalfAway(f.center().x() - label.width() / 2),
        Numbers::roundHalfAway(f.center().y() - label.height() / 2));
}

QPointF PinController::cornerOrigin(Satellite satellite) const
{
    const QRectF f = m_panels->frame();
    // With y growing upwards the top edge is y plus height: a pin at y 100 and 300 high puts a
    // button 24 high at y 376.
    return QPointF(f.x(), f.y() + f.height() - m_panels->size(satellite).height());
}

void PinController::place(Satellite satellite, QPointF origin)
{
    // A pin may lie partly off its screen (at an edge, or zoomed past it): what it shows stays readable.
    const QRectF area = m_panels->visibleFrame();
    const QSizeF size = m_panels->size(satellite);
    if (!area.isEmpty()) {
        // In an area from 0 to 1000 a label 80 wide asked for at 950 moves to 920. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp doesn't allow;
        // a satellite wider than the area then starts at its left edge.
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    m_panels->place(satellite, origin);
}

// Takes the token by reference, so that the member holds the newest timer and an older one can't
// hide the satellite early.
void PinController::hideLater(Async::CancellationToken& task, Async::Duration delay, Satellite satellite)
{
    task.cancel();
    task = m_clock.schedule(delay, [this, satellite] { m_panels->hide(satellite); });
}

void PinController::showLabel(const QString& text, Async::Duration duration)
{
    if (m_closed)
        return;
    m_labelTask.cancel();
    // The text goes in before the place is worked out, since labelOrigin reads the label's size.
    m_panels->setLabel(text);
    place(Satellite::label, labelOrigin());
    hideLater(m_labelTask, duration, Satellite::label);
}

void PinController::setPointerInPin(bool inside)
{
    m_pointerInPin = inside;
    updateHover();
}

void PinController::setPointerInClose(bool inside)
{
    m_pointerInClose = inside;
    updateHover();
}

void PinController::updateHover()
{
    if (m_closed)
        return;
    // Cancelled before the visibility check below: a pointer passing from the pin to the button or
    // back within hoverDelay must drop the pending hide even though the button is already showing.
    m_hoverTask.cancel();
    if ((m_pointerInPin || m_pointerInClose) && !m_isClickThrough && !m_holdsClose) {
        if (m_panels->isVisible(Satellite::close))
            return;
        place(Satellite::close, cornerOrigin(Satellite::close));
        return;
    }
    hideLater(m_hoverTask, hoverDelay, Satellite::close);
}

void PinController::setClickThrough(bool on)
{
    // Asking for the present state does nothing, so the log and the callback report real switches.
    if (on == m_isClickThrough || m_closed)
        return;
    m_isClickThrough = on;
    m_panels->setIgnoresMouse(on);
    emitLog(QStringLiteral("Pin: click-through ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (on) {
        // A window that ignores the mouse can't be relied on to report the pointer leaving, so
        // both flags are reset by hand and the close button goes without the usual delay.
        m_pointerInPin = false;
        m_pointerInClose = false;
        m_hoverTask.cancel();
        m_panels->hide(Satellite::close);
        place(Satellite::resume, cornerOrigin(Satellite::resume));
        showLabel(m_strings.clickThroughNote, noticeLabel);
    } else {
        m_panels->hide(Satellite::resume);
    }
    if (onClickThroughChange)
        onClickThroughChange();
}

void PinController::resumeClicked()
{
    emitLog(QStringLiteral("Pin: the hand clicked"));
    // Set before click-through ends. The close button takes the same corner as the resume button,
    // so without the hold the second click of a double-click could land on it and close the pin.
    m_holdsClose = true;
    setClickThrough(false);
    m_holdTask.cancel();
    m_holdTask = m_clock.schedule(holdDuration, [this] {
        m_holdsClose = false;
        // Asks where the pointer is now, since click-through reset the flags and the pointer may
        // have moved during the hold. An unknown location counts as outside.
        const auto pointer = m_panels->pointerLocation();
        m_pointerInPin = pointer && m_panels->frame().contains(*pointer);
        updateHover();
    });
}

void PinController::closeClicked()
{
    if (onAction)
        onAction(Action::close);
}

// Applies the zoom as given; the limits are zoomBy's work.
void PinController::setZoom(double newZoom, std::optional<QPointF> anchor)
{
    m_zoom = newZoom;
    // A locked pin ignores the anchor, so zoomedFrame keeps its top-left corner where it is.
    const std::optional<QPointF> kept = m_isLocked ? std::nullopt : anchor;
    if (m_isAppearing) {
        // The appear animation owns the frame until it settles; the settled frame takes the zoom.
        m_settleFrame = PinGeometry::zoomedFrame(kept, m_settleFrame, size, newZoom);
    } else {
        // Covers notices that arrive while setFrame runs: windowDidMove then reports the change
        // but doesn't record it as a move by the user.
        m_isZooming = true;
        m_panels->setFrame(PinGeometry::zoomedFrame(kept, m_panels->frame(), size, newZoom));
        m_isZooming = false;
    }
    if (m_strings.percent)
        showLabel(m_strings.percent(percentOf(newZoom)), zoomLabel);
}

void PinController::zoomBy(double factor, std::optional<QPointF> anchor, Input kind)
{
    const double proposed = PinGeometry::clampedZoom(m_zoom * factor, size, m_zoom);
    // At a limit the clamped zoom equals the current one: 4 times 1.1 comes back as 4, and neither
    // the label nor the input is touched.
    if (std::abs(proposed - m_zoom) <= 0.0001)
        return;
    setZoom(proposed, anchor);
    if (!m_isAppearing)
        inputs.insert(kind);
}

void PinController::scroll(const ScrollEvent& event)
{
    if (event.momentum || m_closed)
        return;
    const double d = event.deltaY * (event.precise ? 0.01 : 0.1);
    if (d == 0)
        return;
    // The exponential makes opposite steps cancel out: a wheel notch of 1 multiplies the zoom by
    // about 1.105 and a notch of -1 divides it by the same amount.
    zoomBy(std::exp(d), event.location, Input::scroll);
}

void PinController::pinch(double magnification, std::optional<QPointF> anchor)
{
    if (m_closed)
        return;
    // A magnification of 0.05 gives a factor of 1.05. At -1 or below the factor is zero or
    // negative, and clampedZoom turns that into the lowest zoom allowed.
    zoomBy(1 + magnification, anchor, Input::pinch);
}

void PinController::setOpacity(double value)
{
    m_opacity = value;
    m_panels->setOpacity(value);
    emitLog(QStringLiteral("Pin: opacity %1%").arg(percentOf(value)));
    if (onChange)
        onChange();
}

void PinController::setLocked(bool locked)
{
    m_isLocked = locked;
    emitLog(locked ? QStringLiteral("Pin: locked") : QStringLiteral("Pin: unlocked"));
    if (onChange)
        onChange();
}

void PinController::windowDidMove()
{
    // Runs before the check, so that the satellites follow the pin during the appear animation
    // too.
    layoutChrome();
    if (m_isAppearing)
        return;
    if (!m_isZooming)
        inputs.insert(Input::moved);
    if (onChange)
        onChange();
}

// Records no input of its own, since zoomBy adds the kind that caused a new size.
void PinController::windowDidResize()
{
    layoutChrome();
    if (m_isAppearing)
        return;
    if (onChange)
        onChange();
}

std::vector<PinController::MenuItem> PinController::makeMenu()
{
    inputs.insert(Input::menu);
    if (onMenuShown)
        onMenuShown();

    using Command = MenuItem::Command;
    // Looked up each time the menu is built, so a pin whose file has since gone offers save again
    // instead of showInFinder.
    const bool fileExists = content.fileURL && content.fileURL->isLocalFile()
        && Files::exists(Files::localPath(*content.fileURL));
    auto item = [](Command command, const QString& title, const char* symbol, bool enabled = true,
                    bool checked = false) {
        MenuItem made;
        made.command = command;
        made.title = title;
        made.symbol = QLatin1String(symbol);
        made.enabled = enabled;
        made.checked = checked;
        return made;
    };
    MenuItem opacity = item(Command::opacity, m_strings.opacity, "circle.lefthalf.filled");
    for (int tag : { 100, 75, 50, 25 }) {
        // Compares whole percentages, so 0.75 ticks the 75 entry, while 0.6 ticks none.
        MenuItem level = item(Command::opacity, m_strings.percent ? m_strings.percent(tag) : QString::number(tag), "",
            true, percentOf(m_opacity) == tag);
        level.tag = tag;
        opacity.submenu.push_back(level);
    }
    // A default MenuItem is a separator. Actual size is disabled within 0.001 of zoom 1, where it
    // would change nothing visible.
    return {
        item(Command::copy, m_strings.copy, "doc.on.doc"),
        fileExists ? item(Command::showInFinder, m_strings.showInFinder, "folder")
                   : item(Command::save, m_strings.save, "square.and.arrow.down"),
        item(Command::edit, m_strings.edit, "pencil"),
        MenuItem {},
        opacity,
        item(Command::actualSize, m_strings.actualSize, "arrow.up.left.and.arrow.down.right", std::abs(m_zoom - 1) > 0.001),
        item(Command::lock, m_strings.lockPosition, "lock", true, m_isLocked),
        item(Command::clickThrough, m_strings.clickThrough, "cursorarrow.rays"),
        MenuItem {},
        item(Command::close, m_strings.close, "xmark"),
    };
}

// Actions on the content go to the owner through onAction; opacity, lock, click-through and actual
// size are carried out here.
void PinController::choose(const MenuItem& item)
{
    if (m_closed)
        return;
    using C = MenuItem::Command;
    auto act = [this](Action action) {
        if (onAction)
            onAction(action);
    };
    switch (item.command) {
    case C::copy:
        return act(Action::copy);
    case C::save:
        return act(Action::save);
    case C::showInFinder:
        return act(Action::showInFinder);
    case C::edit:
        return act(Action::edit);
    case C::close:
        return act(Action::close);
    // The parent entry has a submenu and a tag of 0; without this check choosing it would make the
    // pin fully transparent.
    case C::opacity:
        if (item.submenu.empty())
            setOpacity(item.tag / 100.0);
        return;
    case C::lock:
        return setLocked(!m_isLocked);
    // The menu just turns click-through on; resumeClicked turns it off.
    case C::clickThrough:
        return setClickThrough(true);
    case C::actualSize:
        emitLog(QStringLiteral("Pin: actual size"));
        return setZoom(1, m_panels->frame().center());
    case C::separator:
        return;
    }
}
