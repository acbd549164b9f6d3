/*
 * Covers the steps around a choice on the screen that do not depend on what is done with it:
 * listing displays, reading the windows, wording log lines and waiting for the focus to return. A
 * failed window read travels as a value: readWindows() stores the exception beside the picker, and
 * answerFailure() rethrows it later to choose between a permission request and an alert. Nothing
 * is kept between calls.
 */
#include "App/Recording/RecordingChoice.h"

#include "CaptureKit/CaptureError.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace Coordinates = Screen::ScreenCoordinates;

using namespace std::chrono_literals;

namespace RecordingChoice {

QString choiceDescription(const SelectionOverlay::Choice& choice)
{
    switch (choice.kind) {
    case SelectionOverlay::Choice::Kind::area:
        return QStringLiteral("an area");
    case SelectionOverlay::Choice::Kind::window:
        return QStringLiteral("the zone of window %1").arg(choice.window.id);
    case SelectionOverlay::Choice::Kind::display:
        return QStringLiteral("a whole display");
    }
    return {};
}

std::optional<quint32> displayID(const QScreen* screen)
{
    return screen ? Coordinates::displayID(screen) : std::nullopt;
}

QList<RecordingTarget::Display> displays()
{
    QList<RecordingTarget::Display> result;
    // Screens exist only with a GUI application; under a plain QCoreApplication, or none, the list
    // stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    // X11 has one scale for the whole desktop.
    const double scale = Coordinates::pointPixelScale();
    for (QScreen* screen : QGuiApplication::screens())
        if (const std::optional<quint32> id = displayID(screen))
            result.append(RecordingTarget::Display { *id, Coordinates::displayFrame(screen), scale });
    return result;
}

std::optional<RecordingTarget::Display> display(const QList<RecordingTarget::Display>& displays, quint32 id)
{
    for (const RecordingTarget::Display& display : displays)
        if (display.id == id)
            return display;
    return std::nullopt;
}

// Rounds rather than cuts: 2.46 becomes "2.5".
QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

// Does not throw for a failed read: the picker then stays as default-made and `failure` is set, so
// check `failure` before using the picker.
QCoro::Task<Windows> readWindows(ScreenPicking& screens, CaptureOptions options)
{
    Windows windows;
    try {
        auto reading = screens.windowPicker(options);
        windows.picker = co_await reading;
    } catch (...) {
        windows.failure = std::current_exception();
    }
    co_return windows;
}

QCoro::Task<> answerFailure(std::exception_ptr failure, ScreenPicking& screens,
    std::function<QCoro::Task<>(std::exception_ptr)> showFailure)
{
    // A coroutine cannot co_await inside a catch block, so the handlers only note the kind of
    // failure and the waiting is done after them. `failure` must not be null, since rethrowing a
    // null pointer is undefined.
    bool refused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureError& error) {
        refused = error.kind() == CaptureError::Case::permissionDenied;
    } catch (...) {
    }
    if (refused) {
        auto asking = screens.requestScreenPermission();
        co_await asking;
    } else {
        auto alerting = showFailure(failure);
        co_await alerting;
    }
}

QString liveSelectionLine(const QString& flow, qsizetype displays, qsizetype windows)
{
    return QStringLiteral("%1: live selection on %2 display(s), %3 window(s) to pick").arg(flow).arg(displays).arg(windows);
}

QString selectionClosedLine(const QString& flow, std::optional<SelectionOverlay::EndReason> reason)
{
    return QStringLiteral("%1: selection closed, %2")
        .arg(flow, reason ? SelectionOverlay::rawValue(*reason) : QStringLiteral("unknown"));
}

// The size is cut to whole pixels, so a width of 640.9 is logged as 640.
QString chosenLine(const QString& flow, const SelectionOverlay::Choice& choice, const QRectF& pixelRect, quint32 displayID)
{
    return QStringLiteral("%1: %2, %3\u00d7%4 px at %5 of display %6")
        .arg(flow, choiceDescription(choice))
        .arg(int(pixelRect.width()))
        .arg(int(pixelRect.height()))
        .arg(SwiftText::point(pixelRect.topLeft()))
        .arg(displayID);
}

// Both references are used again after each sleep, so the workspace and the clock must outlive the
// task.
QCoro::Task<> handBackFocus(
    Workspace::Workspace& applications, Async::Clock& clock, std::optional<Workspace::RunningApplication> app)
{
    if (!app || app->processID == applications.ownProcessID() || applications.isTerminated(*app))
        co_return;
    const Async::Instant deadline = clock.now() + 500ms;
    for (;;) {
        // Looked at before the first sleep, so an app that is already in front costs no wait.
        // Comparing process 0 alone would take two unrelated windows for the same app.
        const std::optional<Workspace::RunningApplication> front = applications.frontmostApplication();
        // A window that names no process is only known by itself.
        if (front && front->processID == app->processID && (app->processID != 0 || front->windowID == app->windowID))
            break;
        // Running out of time is not reported; the caller goes on with whatever is in front.
        if (clock.now() >= deadline)
            break;
        // A sleep that fails is ignored, because the deadline ends the loop in any case.
        try {
            auto sleeping = clock.sleep(5ms);
            co_await sleeping;
        } catch (...) {
        }
    }
}

} // namespace RecordingChoice
