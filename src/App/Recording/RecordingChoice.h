#pragma once

#include "App/Common/ScreenPicking.h"
#include "CaptureKit/CaptureOptions.h"
#include "OverlayKit/SelectionOverlay.h"
#include "Platform/Async/Clock.h"
#include "Platform/Workspace/Workspace.h"
#include "RecordingKit/RecordingTarget.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QScreen;

/// What the recording flow and the scrolling capture share about the screens and the overlay's choice.
namespace RecordingChoice {

/// The log words for a choice of the selection overlay: "an area", "the zone of window 4711", "a whole display".
QString choiceDescription(const SelectionOverlay::Choice& choice);

/// The display identifier of a screen (the RandR output of its monitor); none for a screen that is no X11 monitor.
std::optional<quint32> displayID(const QScreen* screen);

/// One entry per screen that has a display identifier, in the order Qt lists the screens: its identifier, its
/// frame in global display space and its pixels per point.
QList<RecordingTarget::Display> displays();

/// The entry of `displays` with identifier `id`.
std::optional<RecordingTarget::Display> display(const QList<RecordingTarget::Display>& displays, quint32 id);

/// A number of seconds in a log line, with one decimal ("2.5").
QString oneDecimal(double value);

/// The windows the overlay offers to pick, or what reading them threw.
struct Windows {
    WindowPicker picker;
    std::exception_ptr failure;
};
QCoro::Task<Windows> readWindows(ScreenPicking& screens, CaptureOptions options);

/// Answers a failure to read the windows: a refused screen asks for the permission again, anything else is shown.
QCoro::Task<> answerFailure(std::exception_ptr failure, ScreenPicking& screens,
    std::function<QCoro::Task<>(std::exception_ptr)> showFailure);

/// The log lines of the selection, after `flow` ("Recording", "Scrolling capture"): the overlay is up, it closed,
/// what was chosen.
QString liveSelectionLine(const QString& flow, qsizetype displays, qsizetype windows);
QString selectionClosedLine(const QString& flow, std::optional<SelectionOverlay::EndReason> reason);
QString chosenLine(const QString& flow, const SelectionOverlay::Choice& choice, const QRectF& pixelRect, quint32 displayID);

/// Waits (up to half a second) until `app`, which was in front before the overlay, is in front again: what is
/// recorded or scrolled then is the app as its user left it. Nothing to wait for without an app, for our own
/// process, or for an app that has quit.
QCoro::Task<> handBackFocus(
    Workspace::Workspace& applications, Async::Clock& clock, std::optional<Workspace::RunningApplication> app);

} // namespace RecordingChoice
