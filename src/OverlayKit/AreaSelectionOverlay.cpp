/*
 * Runs the overlay that lets the user pick an area, a window or a display, from putting a surface
 * on each screen to handing over the choice. show() adds a captured display at a time, while
 * showLive() covers all screens in one go; activate() then arms the overlay and takes the
 * keyboard. Input from each surface goes through handle(), which updates the one selection on the
 * active display, and render() pushes that state to every surface. Whatever finishes the overlay
 * goes through end(), which takes effect once, tears everything down and emits `finished`.
 */
#include "OverlayKit/AreaSelectionOverlay.h"

#include "CaptureKit/ScreenGeometry.h"
#include "CoreKit/Log.h"
#include "OverlayKit/OverlayPanelPool.h"
#include "OverlayKit/SystemOverlayHost.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <type_traits>

namespace {

// Joins the lambdas' call operators into one visitor, so std::visit picks the branch by the
// input's type and an input type without a branch doesn't compile.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::unique_ptr<SelectionOverlay> AreaSelectionOverlays::makeOverlay(SelectionOverlay::Mode mode,
    const QString& accessibilityLabel, const std::optional<QString>& accessibilityHelp, QPointF pointer)
{
    return std::make_unique<AreaSelectionOverlay>(mode, accessibilityLabel, accessibilityHelp, pointer);
}

AreaSelectionOverlay::AreaSelectionOverlay(Mode mode, QString accessibilityLabel,
    std::optional<QString> accessibilityHelp, QPointF pointer, OverlayHost* host)
    : m_host(host ? host : &SystemOverlayHost::shared())
    , m_mode(mode)
    , m_pointer(pointer)
    , m_accessibilityLabel(std::move(accessibilityLabel))
    , m_accessibilityHelp(std::move(accessibilityHelp))
{
    // Asked before activate() brings this app to the front; later the answer could be this app
    // itself, and returnFocus() would have nobody to go back to.
    m_previousApp = m_host->workspace().frontmostApplication();
    const QList<OverlayScreen> screens = m_host->screens();
    QList<QRectF> frames;
    for (const OverlayScreen& s : screens)
        frames.append(s.frame);
    // The frames are in the same order as `screens`, so the index fits both lists. With no match,
    // activate() chooses the starting display.
    if (const std::optional<int> index = ScreenGeometry::displayIndex(frames, pointer))
        m_pointerDisplayID = screens.at(*index).displayID;
}

AreaSelectionOverlay::~AreaSelectionOverlay()
{
    // An overlay dropped while still shown would leave its panels covering every display.
    end(std::nullopt, EndReason::cancelled);
}

const AreaSelectionOverlay::Screen* AreaSelectionOverlay::screen(quint32 displayID) const
{
    for (const Screen& s : m_screens)
        if (s.displayID == displayID)
            return &s;
    return nullptr;
}

AreaSelectionOverlay::Screen* AreaSelectionOverlay::screen(quint32 displayID)
{
    for (Screen& s : m_screens)
        if (s.displayID == displayID)
            return &s;
    return nullptr;
}

void AreaSelectionOverlay::show(const DisplayCapture& capture)
{
    // A capture that comes in after the end, or a second one for the same display, is dropped.
    if (hasEnded() || screen(capture.displayID))
        return;
    // Screens are looked up afresh, as the display may have gone since it was captured.
    std::optional<OverlayScreen> system;
    for (const OverlayScreen& s : m_host->screens())
        if (s.displayID == capture.displayID)
            system = s;
    if (!system) {
        Log::capture().error(QStringLiteral("No screen for display %1; left out of the overlay").arg(capture.displayID));
        return;
    }
    OverlaySurface* surface = m_host->surface(*system, m_loupe, false);
    surface->show(capture, system->frame.size());
    attach(surface);
    m_screens.append(Screen { capture.displayID, capture.frame, capture.scale, capture.image.width(),
        capture.image.height(), capture, surface });

    // Only the display under the pointer starts with a selection and reports its first frame.
    // Subtracting the frame's origin makes the global pointer local: 2000 on a display that starts
    // at 1920 becomes 80.
    if (m_pointerDisplayID == capture.displayID) {
        activateScreen(capture.displayID, m_pointer - capture.frame.topLeft());
        if (m_frameWatched)
            m_frameWatched->stopWatchingFrames();
        m_frameWatched = surface;
        // The callback may come after the overlay is gone, so it holds a guarded pointer instead
        // of `this`.
        QPointer<AreaSelectionOverlay> self(this);
        surface->watchFirstFrame([self](Async::Instant instant) {
            if (self && self->m_onFirstFrame)
                self->m_onFirstFrame(instant);
        });
    }
    // The surface gets its state before it comes to the front, so it doesn't first appear without
    // the selection or highlight.
    render();
    surface->orderFront();
}

void AreaSelectionOverlay::showLive(std::optional<WindowPicker> windows)
{
    // Works only on an empty overlay; it can't be mixed with displays added by show().
    if (hasEnded() || !m_screens.isEmpty())
        return;
    const bool seeThrough = m_host->hasCompositor();
    if (!seeThrough)
        Log::capture().notice(QStringLiteral(
            "No compositing manager is running, so the overlay cannot show the live screen; showing a still of each "
            "display instead"));
    // Every still is taken before any overlay shows: displays may overlap, and an overlay already up (or not yet
    // drawn) would stand in the next display's still where the screen was.
    const QList<OverlayScreen> screens = m_host->screens();
    QList<std::optional<DisplayCapture>> stills;
    for (const OverlayScreen& s : screens)
        stills.append(seeThrough ? std::nullopt : m_host->grab(s));
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const OverlayScreen& s = screens[i];
        // Worked out from the frame, since a live display has no image to measure. A frame 1707
        // points wide at scale 1.5 gives 2560.5, which rounds to 2561 pixels.
        const qint64 pixelWidth = qRound64(s.scale * s.frame.width());
        const qint64 pixelHeight = qRound64(s.scale * s.frame.height());
        const std::optional<DisplayCapture>& still = stills[i];
        // A display with no still is shown live, be it because a compositor runs or because
        // grabbing it gave nothing.
        OverlaySurface* surface = m_host->surface(s, m_loupe, !still.has_value());
        if (still)
            surface->show(*still, s.frame.size());
        else
            surface->showLive(s.frame.size(), s.scale);
        attach(surface);
        m_screens.append(Screen { s.displayID, s.frame, s.scale, pixelWidth, pixelHeight, std::nullopt, surface });
        if (m_pointerDisplayID == s.displayID)
            activateScreen(s.displayID, m_pointer - s.frame.topLeft());
        surface->orderFront();
    }
    activate(std::move(windows));
}

void AreaSelectionOverlay::activate(std::optional<WindowPicker> windows)
{
    // Arms at most once, so the observers below are not connected twice.
    if (hasEnded() || m_isArmed)
        return;
    if (m_screens.isEmpty()) {
        // Nothing to arm: the overlay is over, and nothing else is set up for it.
        end(std::nullopt, EndReason::cancelled);
        return;
    }
    m_isArmed = true;
    m_windows = std::move(windows);
    // The pointer was on none of the shown displays, so the selection starts in the middle of the
    // first one.
    if (!m_activeID) {
        const Screen& first = m_screens.first();
        activateScreen(first.displayID, QPointF(first.frame.width() / 2, first.frame.height() / 2));
    }
    // Finds the window under the pointer before any mouse event arrives. The selection holds local
    // pixels, so they go back to points and then get the display's origin added.
    if (m_activeID && m_selection) {
        const Screen* active = screen(*m_activeID);
        const QPointF global = active->frame.topLeft() + m_selection->pointFor(m_selection->pointer.x, m_selection->pointer.y);
        m_hovered = m_windows ? m_windows->window(global) : std::nullopt;
    }
    render();
    // A display activated before arming has not been made key yet, because activateScreen() does
    // that only when armed.
    if (m_activeID)
        screen(*m_activeID)->surface->makeKey();

    // Losing the foreground, a change of displays or a change of desktop ends the overlay. The
    // connections are kept so that end() can cut them before it tears anything down.
    QPointer<AreaSelectionOverlay> self(this);
    m_observers.append(connect(m_host, &OverlayHost::resignedActive, this, [self] {
        if (self)
            self->end(std::nullopt, EndReason::resignedActive);
    }));
    m_observers.append(connect(m_host, &OverlayHost::displaysChanged, this, [self] {
        if (self)
            self->end(std::nullopt, EndReason::displaysChanged);
    }));
    m_observers.append(connect(m_host, &OverlayHost::spaceChanged, this, [self] {
        if (self)
            self->end(std::nullopt, EndReason::spaceChanged);
    }));
    m_observers.append(connect(m_host, &OverlayHost::becameActive, this, [self] {
        if (self)
            self->m_host->setCrosshairCursor();
    }));
    // Called after the observers are connected, so the crosshair is set again when the activation
    // really arrives.
    m_host->activateApp();
    m_host->setCrosshairCursor();
}

QCoro::Task<std::optional<AreaSelectionOverlay::Choice>> AreaSelectionOverlay::result()
{
    // `finished` is emitted only once, so a caller who asks after the end gets the stored outcome
    // instead of waiting for a signal that won't come again.
    if (m_outcome)
        co_return *m_outcome;
    co_return co_await qCoro(this, &AreaSelectionOverlay::finished);
}

void AreaSelectionOverlay::cancel()
{
    end(std::nullopt, EndReason::cancelled);
}

void AreaSelectionOverlay::prewarmPanels()
{
    OverlayPanelPool::shared().prewarm(LoupeLayout::standard());
    // The host's watch of the desktops and the workspace's question which app is in front each open an X
    // connection of their own at first use: opened once the launch is back in the event loop, not at the first
    // shortcut.
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { (void)SystemOverlayHost::shared().workspace().frontmostApplication(); });
}

void AreaSelectionOverlay::attach(OverlaySurface* surface)
{
    QPointer<AreaSelectionOverlay> self(this);
    surface->setOnInput([self](quint32 displayID, const OverlayInput& input) {
        if (self)
            self->handle(displayID, input);
    });
    surface->setAccessibility(m_accessibilityLabel, m_accessibilityHelp);
}

// Makes a display the active one and starts a fresh selection there at a local point. The old
// selection is replaced whole, with its anchor and its square modifier, so callers set
// `keepsSquare` afterwards. An unknown display changes nothing.
void AreaSelectionOverlay::activateScreen(quint32 displayID, QPointF localPoint)
{
    const Screen* s = screen(displayID);
    if (!s)
        return;
    m_activeID = displayID;
    m_selection = AreaSelection(s->pixelWidth, s->pixelHeight, s->scale, localPoint);
    if (m_isArmed)
        s->surface->makeKey();
}

QPointF AreaSelectionOverlay::globalPoint(quint32 displayID, QPointF point) const
{
    const Screen* s = screen(displayID);
    return s ? point + s->frame.topLeft() : point;
}

void AreaSelectionOverlay::hoverUpdate(QPointF global, bool thenRender)
{
    // Without a window picker, as before activate(), nothing is hovered.
    m_hovered = m_windows ? m_windows->window(global) : std::nullopt;
    if (thenRender)
        render();
}

// Applies one input from the surface of display `d`. Several branches call end(), which clears the
// screens and the selection, so they return right after it and touch neither again.
void AreaSelectionOverlay::handle(quint32 d, const OverlayInput& input)
{
    if (hasEnded())
        return;
    using namespace OverlayInputs;
    const bool windowMode = m_mode == Mode::window;
    auto isActive = [&] { return m_activeID == d; };

    std::visit(Overloaded {
                   [&](const Moved& i) {
                       // A press is under way and belongs to its drag events; a plain move must
                       // neither change the display nor bring a hover highlight back.
                       if (m_selection && m_selection->hasAnchor())
                           return;
                       // The pointer has crossed to another display, which becomes the active one.
                       if (!isActive())
                           activateScreen(d, i.point);
                       else if (m_selection)
                           m_selection->moveTo(i.point);
                       if (m_selection)
                           m_selection->keepsSquare = i.shift;
                       hoverUpdate(globalPoint(d, i.point), true);
                   },
                   [&](const Down& i) {
                       if (!isActive())
                           activateScreen(d, i.point);
                       hoverUpdate(globalPoint(d, i.point), false);
                       if (windowMode || !m_selection || !isActive())
                           return;
                       m_selection->keepsSquare = i.shift;
                       m_selection->begin(i.point);
                       render();
                   },
                   [&](const Dragged& i) {
                       // Nothing can be dragged out in window mode, so a drag acts like a plain
                       // move and the highlight follows the pointer.
                       if (windowMode) {
                           if (!isActive())
                               activateScreen(d, i.point);
                           if (m_selection && isActive())
                               m_selection->moveTo(i.point);
                           hoverUpdate(globalPoint(d, i.point), true);
                           return;
                       }
                       // The area stays on the display where the press began; drags reported for
                       // another one are ignored.
                       if (!isActive() || !m_selection)
                           return;
                       m_selection->keepsSquare = i.shift;
                       m_selection->moveTo(i.point);
                       // Past the click tolerance the press means an area, so the window highlight
                       // goes.
                       if (m_selection->isDraggingArea())
                           m_hovered.reset();
                       render();
                   },
                   [&](const Up& i) {
                       const QPointF global = globalPoint(d, i.point);
                       if (windowMode) {
                           // The window under the release point counts, not the one under the
                           // press. Releasing over none leaves the overlay open for another try.
                           if (const auto window = m_windows ? m_windows->window(global) : std::nullopt)
                               end(Choice::ofWindow(*window), EndReason::selected);
                           return;
                       }
                       if (!isActive() || !m_selection || !m_selection->hasAnchor())
                           return;
                       // Takes in the release point first, as it can still change the rectangle or
                       // turn a click into a drag.
                       m_selection->moveTo(i.point);
                       // This clears the anchor, so from here on `outcome` is the only record of
                       // the press.
                       const AreaSelection::DragEnd outcome = m_selection->end();
                       switch (outcome.kind) {
                       case AreaSelection::DragEnd::Kind::area: {
                           const Screen* s = screen(d);
                           end(Choice::ofArea({ d, outcome.rect, ScreenGeometry::globalRect(outcome.rect, s->frame, s->scale) }),
                               EndReason::selected);
                           return;
                       }
                       case AreaSelection::DragEnd::Kind::click:
                           // A click takes the window under it. With none there, record mode takes
                           // the whole display, and area mode stays open.
                           hoverUpdate(global, false);
                           if (m_hovered)
                               end(Choice::ofWindow(*m_hovered), EndReason::selected);
                           else if (m_mode == Mode::record)
                               end(Choice::ofDisplay(d), EndReason::selected);
                           else
                               render();
                           return;
                       case AreaSelection::DragEnd::Kind::nothing:
                           // The drag dropped the hover highlight, so it is looked up again for
                           // the release point.
                           hoverUpdate(global, true);
                           return;
                       }
                   },
                   [&](const KeyDown& i) {
                       // Tested before the fixed keys, so a cancel shortcut that uses one of them,
                       // such as Return, cancels instead of choosing.
                       if (m_cancelShortcut && i.key && Input::Shortcut(*i.key, i.modifiers) == *m_cancelShortcut) {
                           cancel();
                           return;
                       }
                       switch (i.keyCode) {
                       case OverlayKeys::returnKey:
                       case OverlayKeys::keypadEnter:
                           // The active display is taken even if another one's surface received
                           // the key; that one is only the fallback.
                           if (!windowMode)
                               returnChoice(m_activeID.value_or(d));
                           return;
                       case OverlayKeys::escape:
                           end(std::nullopt, EndReason::escape);
                           return;
                       case OverlayKeys::space:
                           if (!windowMode && m_selection) {
                               // Has no effect unless an area is being dragged, since setMoving()
                               // checks for that.
                               m_selection->setMoving(true);
                               render();
                           }
                           return;
                       case OverlayKeys::left:
                       case OverlayKeys::right:
                       case OverlayKeys::down:
                       case OverlayKeys::up: {
                           if (windowMode)
                               return;
                           // Y grows downwards, so up is -1.
                           const std::int64_t dx = i.keyCode == OverlayKeys::left ? -1 : i.keyCode == OverlayKeys::right ? 1 : 0;
                           const std::int64_t dy = i.keyCode == OverlayKeys::up ? -1 : i.keyCode == OverlayKeys::down ? 1 : 0;
                           nudge(dx, dy, i.shift);
                           render();
                           return;
                       }
                       default:
                           return;
                       }
                   },
                   [&](const KeyUp& i) {
                       if (i.keyCode == OverlayKeys::space && m_selection) {
                           m_selection->isMoving = false;
                           render();
                       }
                   },
                   [&](const Shift& i) {
                       // Redraws at once, so pressing or releasing Shift changes the shape without
                       // a mouse move.
                       if (m_selection) {
                           m_selection->keepsSquare = i.on;
                           render();
                       }
                   },
               },
        input);
}

// Chooses a whole display: as a full-size area in area mode, as a display in record mode. Window
// mode has no such choice and stays open.
void AreaSelectionOverlay::returnChoice(quint32 displayID)
{
    const Screen* s = screen(displayID);
    if (!s)
        return;
    if (m_mode == Mode::area) {
        const QRectF pixels(0, 0, double(s->pixelWidth), double(s->pixelHeight));
        end(Choice::ofArea({ displayID, pixels, ScreenGeometry::globalRect(pixels, s->frame, s->scale) }),
            EndReason::selected);
    } else if (m_mode == Mode::record) {
        end(Choice::ofDisplay(displayID), EndReason::selected);
    }
}

void AreaSelectionOverlay::nudge(std::int64_t dx, std::int64_t dy, bool shift)
{
    if (!m_activeID || !m_selection)
        return;
    const Screen* s = screen(*m_activeID);
    if (!s)
        return;
    // Steps are image pixels, not points: at scale 2 a plain step moves the cursor by half a
    // point.
    const std::int64_t step = shift ? 10 : 1;
    m_selection->nudge(dx * step, dy * step);
    // The real cursor must follow the nudged pointer; otherwise the next mouse move would start
    // from the old position and undo the nudge.
    m_host->warpCursor(s->frame.topLeft() + m_selection->pointFor(m_selection->pointer.x, m_selection->pointer.y));
}

void AreaSelectionOverlay::render()
{
    const bool dragging = m_selection && m_selection->hasAnchor() && !m_selection->isClick;
    for (const Screen& s : std::as_const(m_screens)) {
        const bool active = m_activeID == s.displayID;
        std::optional<QRectF> highlight;
        // Window frames are global, so each display gets the frame relative to its own origin. A
        // window across two displays is therefore highlighted on both.
        if (!dragging && m_hovered)
            highlight = m_hovered->frame.translated(-s.frame.topLeft());
        // With no window under the pointer, record mode highlights the whole active display, which
        // is what a click there would choose.
        if (m_mode == Mode::record && active && !dragging && !m_hovered && m_isArmed)
            highlight = QRectF(0, 0, s.frame.width(), s.frame.height());
        // Only the active display receives the selection; the others are merely told that an area
        // is being dragged elsewhere.
        s.surface->update(active ? m_selection : std::nullopt, highlight, !active && dragging, m_mode == Mode::area,
            m_mode != Mode::window, m_showsChrome);
    }
}

// The single way out for a choice, a cancel or an outside event. The first call decides the
// outcome, and later ones, including the destructor's, do nothing.
void AreaSelectionOverlay::end(std::optional<Choice> choice, EndReason reason)
{
    if (hasEnded())
        return;
    m_outcome = choice;
    m_endReason = reason;

    // Cut before the teardown, because hiding panels and handing back the focus can change which
    // app is active, and a late `becameActive` would set the crosshair again.
    for (const QMetaObject::Connection& observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    if (m_frameWatched)
        m_frameWatched->stopWatchingFrames();
    m_frameWatched = nullptr;

    for (const Screen& s : std::as_const(m_screens)) {
        s.surface->orderOut();
        s.surface->clearContents();
        s.surface->setOnInput(nullptr);
    }
    // Input is taken only by activate(), so an overlay that was never armed has none to release.
    if (m_isArmed)
        m_host->releaseInput();
    m_screens.clear();
    m_activeID.reset();
    m_selection.reset();
    m_hovered.reset();
    m_windows.reset();

    const bool keepsFocus = choice && choice->kind == Choice::Kind::area && m_keepsFocusAfterAreaSelection;
    // After `resignedActive` or `spaceChanged` the user may already be in another app or desktop,
    // and bringing the previous app forward would pull them back. `keepsFocus` is the exception
    // for a chosen area.
    const bool givesFocusBack = reason == EndReason::selected || reason == EndReason::escape
        || reason == EndReason::cancelled || reason == EndReason::displaysChanged;
    if (!keepsFocus && givesFocusBack)
        returnFocus();

    // Emitted last, so a receiver finds the panels down, the outcome stored and the focus already
    // dealt with.
    Q_EMIT finished(choice);
}

void AreaSelectionOverlay::returnFocus()
{
    if (!m_previousApp)
        return;
    Workspace::Workspace& workspace = m_host->workspace();
    // This app itself, or one that has quit since the overlay was made, is no use as a target.
    if (m_previousApp->processID == workspace.ownProcessID() || workspace.isTerminated(*m_previousApp))
        return;
    // A failure is only logged; the overlay's outcome stands either way.
    if (!workspace.activate(*m_previousApp)) {
        const QString name = m_previousApp->bundleIdentifier();
        Log::capture().error(
            QStringLiteral("Couldn't give the focus back to %1").arg(name.isEmpty() ? QStringLiteral("?") : name));
    }
}
