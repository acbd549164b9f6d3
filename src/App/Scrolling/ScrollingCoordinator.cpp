#include "App/Scrolling/ScrollingCoordinator.h"

#include "App/Common/ScreenActivity.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/FailureText.h"
#include "App/Common/ScreenPicking.h"
#include "App/Recording/RecordingChoice.h"
#include "App/Recording/RecordingFramePanel.h"
#include "App/Recording/RecordingStatusItem.h"
#include "App/Scrolling/ScrollingCapturing.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Memory/FreedMemory.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPresenting.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QLocale>

using namespace std::chrono_literals;

namespace {

QString scrollingText(const char* source)
{
    return QCoreApplication::translate("ScrollingCoordinator", source);
}

const QString scrollingFlowName = QStringLiteral("Scrolling capture");

/// Rejected frames in a row before the page can be lost, and the time since the first of them.
constexpr int rejectedToLose = 3;
constexpr auto lostAfter = 500ms;
/// Reports in a row with new stitched frames that find a lost page again.
constexpr int stitchedToRecover = 3;
constexpr auto stuckAfter = 4s;
constexpr auto recoveredFor = 1500ms;
constexpr auto noticeFor = 4s;
/// How long a capture waits for its first frame before it starts without it (the stream's own wait for our
/// windows to be left out is far shorter; this only keeps a stalled stream from holding the start forever).
constexpr auto firstFrameLimit = 10s;

} // namespace

ScrollingCoordinator::ScrollingCoordinator(CapturePreferencesStore& capturePreferences, PermissionsModel& permissions,
    DiagnosticsModel& diagnostics, ScreenActivity& activity, Environment environment, QObject* parent)
    : QObject(parent)
    , m_capturePreferences(capturePreferences)
    , m_permissions(permissions)
    , m_diagnostics(diagnostics)
    , m_activity(activity)
    , m_env(std::move(environment))
{
    if (!m_env.panelDisplays)
        m_env.panelDisplays = &ScrollingPanelPlacement::screenBounds;
    cancelSelection = [this] {
        if (m_overlay)
            m_overlay->cancel();
    };
}

ScrollingCoordinator::~ScrollingCoordinator()
{
    if (m_autoScroll) {
        m_autoScroll->onStop = nullptr;
        m_autoScroll->stop(AutoScrollDriver::Stop::captureEnded);
    }
    if (m_notice)
        m_notice->cancel();
    if (m_recovering)
        m_recovering->cancel();
}

void ScrollingCoordinator::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (state == State::idle)
        m_activity.end(ScreenActivity::Flow::scrolling);
    else
        m_activity.begin(ScreenActivity::Flow::scrolling);
    Q_EMIT stateChanged(state);
}

void ScrollingCoordinator::log(const QString& line)
{
    m_diagnostics.log(line);
}

// MARK: - Starting

void ScrollingCoordinator::start()
{
    if (m_state != State::idle || m_activity.isBusyApartFrom(ScreenActivity::Flow::scrolling))
        return;
    m_permissions.refresh();
    if (m_permissions.status(Permission::screenRecording) != PermissionStatus::granted) {
        Async::spawn(Log::capture(), QStringLiteral("Asking for screen recording"), m_env.screens.requestScreenPermission());
        return;
    }
    setState(State::selecting);
    const QPointF pointer = m_env.screens.pointerLocation().value_or(QPointF());
    m_starting = true;
    QPointer<ScrollingCoordinator> self(this);
    auto selecting = [](QPointer<ScrollingCoordinator> self, QPointF pointer) -> QCoro::Task<> {
        auto choosing = self->selectArea(pointer);
        co_await choosing;
        if (self) {
            self->m_starting = false;
            Q_EMIT self->taskEnded();
        }
    };
    Async::spawn(Log::capture(), QStringLiteral("Scrolling capture selection"), selecting(self, pointer));
}

QCoro::Task<> ScrollingCoordinator::selectArea(QPointF pointer)
{
    QPointer<ScrollingCoordinator> self(this);
    const CaptureOptions options = m_capturePreferences.preferences().captureOptions();
    auto reading = RecordingChoice::readWindows(m_env.screens, options);
    const RecordingChoice::Windows windows = co_await reading;
    if (!self)
        co_return;
    if (windows.failure) {
        setState(State::idle);
        auto answering = RecordingChoice::answerFailure(
            windows.failure, m_env.screens, [this](std::exception_ptr failure) { return showFailure(failure); });
        co_await answering;
        co_return;
    }
    if (!m_env.overlays) {
        setState(State::idle);
        co_return;
    }
    m_overlay = m_env.overlays->makeOverlay(
        SelectionOverlay::Mode::record, scrollingText("Select the area that scrolls, or a window"), std::nullopt, pointer);
    m_overlay->setCancelShortcut(m_env.shortcut());
    m_overlay->showLive(windows.picker);
    log(RecordingChoice::liveSelectionLine(scrollingFlowName, m_env.screens.displays().size(), windows.picker.windows.size()));
    auto choosing = m_overlay->result();
    const std::optional<SelectionOverlay::Choice> choice = co_await choosing;
    if (!self)
        co_return;
    const std::optional<SelectionOverlay::EndReason> reason = m_overlay->endReason();
    const std::optional<Workspace::RunningApplication> previous = m_overlay->previousApp();
    m_overlay.reset();
    log(RecordingChoice::selectionClosedLine(scrollingFlowName, reason));
    const std::optional<ScrollingArea> area = choice ? makeArea(*choice) : std::nullopt;
    if (!area) {
        setState(State::idle);
        co_return;
    }
    log(RecordingChoice::chosenLine(scrollingFlowName, *choice, area->pixelRect, area->displayID));
    auto starting = startSession(*area, previous);
    co_await starting;
}

std::optional<ScrollingArea> ScrollingCoordinator::makeArea(const SelectionOverlay::Choice& choice) const
{
    const QList<RecordingTarget::Display> displays = m_env.screens.displays();
    switch (choice.kind) {
    case SelectionOverlay::Choice::Kind::area:
        if (const auto display = RecordingChoice::display(displays, choice.area.displayID))
            return ScrollingArea::forSelection(display->id, choice.area.pixelRect, display->frame, display->scale);
        return std::nullopt;
    case SelectionOverlay::Choice::Kind::window: {
        QList<ScrollingArea::Display> list;
        for (const RecordingTarget::Display& display : displays)
            list.append(ScrollingArea::Display { display.id, display.frame, display.scale });
        return ScrollingArea::forWindow(list, choice.window.frame);
    }
    case SelectionOverlay::Choice::Kind::display:
        if (const auto display = RecordingChoice::display(displays, choice.displayID))
            return ScrollingArea::wholeDisplay(display->id, display->frame, display->scale);
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<> ScrollingCoordinator::handBackFocus(std::optional<Workspace::RunningApplication> app)
{
    if (!m_env.applications)
        co_return;
    auto handing = RecordingChoice::handBackFocus(*m_env.applications, *m_env.clock, app);
    co_await handing;
}

QCoro::Task<> ScrollingCoordinator::startSession(
    ScrollingArea area, std::optional<Workspace::RunningApplication> previousApp)
{
    QPointer<ScrollingCoordinator> self(this);
    auto handing = handBackFocus(previousApp);
    co_await handing;
    if (!self)
        co_return;
    std::shared_ptr<ScrollingCapture> session = m_env.capturing.makeCapture(area);
    session->log = [self](const QString& line) {
        if (self)
            self->log(line);
    };
    session->onProgress = [self](const ScrollingCapture::Progress& progress) {
        if (self)
            self->handleProgress(progress);
    };
    session->onInterruption = [self](const ScrollingCaptureError& error) {
        if (self)
            self->finish(QStringLiteral("an interruption (%1)").arg(error.printed()));
    };
    m_session = session;
    // The panels come up before the stream: the stream then leaves them out from its first frame on, instead of
    // catching them in the frames before it learns of them (a bar inside the area would be stitched in).
    showPanels(area);
    std::exception_ptr failure;
    try {
        auto starting = session->start();
        co_await starting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    bool cancelled = false;
    if (!failure) {
        // Until the first frame is in, a scroll would carry the rows above the area's first picture away unseen:
        // the bar asks for scrolling, and offers Scroll for Me and Done, only from then on.
        Async::CancellationToken token;
        m_startWait = token;
        try {
            auto waiting = session->waitForFirstFrame(*m_env.clock, firstFrameLimit, token);
            co_await waiting;
        } catch (const Async::CancellationError&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        m_startWait.reset();
        if (!cancelled && !failure && !session->hasFirstFrame())
            log(QStringLiteral("Scrolling capture: no first frame after %1 s, starting without it")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(firstFrameLimit).count()));
    }
    if (cancelled || failure) {
        tearDown();
        m_session.reset();
        if (session->isStreaming()) {
            auto stopping = session->cancel();
            co_await stopping;
            if (!self)
                co_return;
        }
        setState(State::idle);
        if (cancelled) {
            log(QStringLiteral("Scrolling capture: cancelled by %1 before its first frame; nothing kept").arg(m_startCancelledBy));
            co_return;
        }
        if (ScrollingCaptureError::from(failure).kind() == ScrollingCaptureError::Kind::permissionDenied) {
            auto asking = m_env.screens.requestScreenPermission();
            co_await asking;
        } else {
            auto alerting = showFailure(failure);
            co_await alerting;
        }
        co_return;
    }
    m_startedAt = m_env.clock->now();
    m_lostSince.reset();
    m_unmatchedSince.reset();
    m_timesLost = 0;
    m_stitchedInARow = 0;
    m_lastAccepted = 0;
    m_autoScrollSteps = 0;
    m_lastHeight = 0;
    m_status = Status::following;
    setState(State::capturing);
    updateBar();
    log(QStringLiteral("Scrolling capture: started"));
    // The stream stopped after its first frame, while nothing could finish the capture yet.
    if (const std::optional<ScrollingCaptureError> interruption = session->interruption())
        finish(QStringLiteral("an interruption (%1)").arg(interruption->printed()));
}

void ScrollingCoordinator::showPanels(const ScrollingArea& area)
{
    const QRectF rect = area.pointRect();
    const QList<QRectF> displays = m_env.panelDisplays();
    QPointer<ScrollingCoordinator> self(this);
    m_frame = std::make_unique<RecordingFramePanel>(rect);
    m_preview = std::make_unique<ScrollingPreviewPanel>(rect, displays);
    m_preview->panel()->orderFront();
    m_bar = std::make_unique<ScrollingBarPanel>(
        rect,
        [self] {
            if (self)
                self->finish(QStringLiteral("Done"));
        },
        [self] {
            if (self)
                self->stop(QStringLiteral("Cancel"));
        },
        [self] {
            if (self)
                self->startAutoScroll();
        },
        displays);
    m_bar->update(0, Status::starting);
    m_bar->panel()->orderFront();
    if (m_env.showsStatusItem)
        m_statusItem = new RecordingStatusItem(scrollingText("Finish Scrolling Capture"), [self] {
            if (self)
                self->finish(QStringLiteral("the Stop item"));
        });
}

void ScrollingCoordinator::tearDown()
{
    if (m_autoScroll) {
        if (!m_autoScroll->stopped()) {
            m_autoScroll->onStop = nullptr;
            m_autoScroll->stop(AutoScrollDriver::Stop::captureEnded);
        }
        m_autoScrollSteps += m_autoScroll->scroller().steps();
        m_autoScroll.reset();
    }
    if (m_notice) {
        m_notice->cancel();
        m_notice.reset();
    }
    if (m_recovering) {
        m_recovering->cancel();
        m_recovering.reset();
    }
    if (m_frame)
        m_frame->orderOut();
    m_frame.reset();
    if (m_preview && m_preview->panel())
        m_preview->panel()->orderOut();
    m_preview.reset();
    if (m_bar && m_bar->panel())
        m_bar->panel()->orderOut();
    m_bar.reset();
    if (m_statusItem) {
        m_statusItem->remove();
        m_statusItem->deleteLater();
    }
    m_statusItem.clear();
}

// MARK: - Finishing

QString ScrollingCoordinator::elapsedText(std::optional<Async::Instant> startedAt, Async::Instant now)
{
    if (!startedAt)
        return QStringLiteral("0.0");
    return RecordingChoice::oneDecimal(std::chrono::duration<double>(now - *startedAt).count());
}

void ScrollingCoordinator::finish(const QString& reason)
{
    if (m_state != State::capturing || !m_session)
        return;
    setState(State::finishing);
    tearDown();
    const QString elapsed = elapsedText(m_startedAt, m_env.clock->now());
    const ScrollingArea area = m_session->area();
    m_finishing = true;
    Async::spawn(Log::capture(), QStringLiteral("Finishing a scrolling capture"),
        finishSession(m_session, reason, elapsed, area.scale, area.displayID, area.pixelWidth()));
}

QString ScrollingCoordinator::summaryLine(const QString& reason, const QString& elapsedText, const QSize& imageSize,
    const ScrollingCapture::Summary& summary, int timesLost, int pixelWidth, int autoScrollSteps)
{
    QString line = QStringLiteral("Scrolling capture: finished by %1 after %2 s, %3\u00d7%4 px; ")
                       .arg(reason, elapsedText)
                       .arg(imageSize.width())
                       .arg(imageSize.height());
    line += QStringLiteral("%1 frame(s), %2 stitched, %3 unmatched ")
                .arg(summary.frames)
                .arg(summary.accepted)
                .arg(summary.unmatched);
    line += QStringLiteral("(%1 ambiguous, %2 no match), ").arg(summary.ambiguous).arg(summary.noMatch);
    line += QStringLiteral("%1 scrolled back, lost %2 time(s), ").arg(summary.scrolledBack).arg(timesLost);
    line += QStringLiteral("bars ")
        + (summary.bands ? QStringLiteral("%1/%2 px").arg(summary.bands->top).arg(summary.bands->bottom)
                         : QStringLiteral("none"))
        + QStringLiteral(", ");
    line += QStringLiteral("columns %1\u2013%2 of %3, ")
                .arg(summary.columns.lower)
                .arg(summary.columns.upper)
                .arg(pixelWidth);
    line += QStringLiteral("match %1 ms (at most %2)")
                .arg(RecordingChoice::oneDecimal(summary.meanMatchMilliseconds), RecordingChoice::oneDecimal(summary.longestMatchMilliseconds));
    if (autoScrollSteps >= 1)
        line += QStringLiteral(", Scroll for Me %1 step(s)").arg(autoScrollSteps);
    return line;
}

QCoro::Task<> ScrollingCoordinator::finishSession(std::shared_ptr<ScrollingCapture> session, QString reason,
    QString elapsed, double scale, quint32 displayID, int pixelWidth)
{
    QPointer<ScrollingCoordinator> self(this);
    std::optional<ScrollingCapture::Result> result;
    std::exception_ptr failure;
    try {
        auto finishing = session->finish();
        result = co_await finishing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (result) {
        log(summaryLine(reason, elapsed, result->image.size(), result->summary, m_timesLost, pixelWidth,
            m_autoScrollSteps));
        // Said beside the summary, before the file is written, so that the log never shows an image without them.
        logDoubts(result->summary);
        if (m_env.deliverImage) {
            auto delivering = m_env.deliverImage(result->image, displayID, scale);
            co_await delivering;
            if (!self)
                co_return;
        }
        if (result->summary.limitReached && m_env.preview)
            m_env.preview->showNotice(PreviewNotice { scrollingText("The scrolling capture stopped at its limit"),
                                          scrollingText("Images can be up to %1 pixels tall: what was captured until then is "
                                               "kept.")
                                              .arg(QLocale().toString(ScrollingCapture::maximumHeight)),
                                          std::nullopt, false },
                displayID, std::nullopt);
        warnOfMissingRows(result->summary, displayID);
        // Quitting waits for the stream, which stops while the image is saved.
        auto stopping = session->stopped();
        co_await stopping;
        if (!self)
            co_return;
    } else {
        log(QStringLiteral("Scrolling capture: finished by %1 after %2 s, no image: %3")
                .arg(reason, elapsed, ScrollingCaptureError::from(failure).printed()));
        auto alerting = showFailure(failure);
        co_await alerting;
        if (!self)
            co_return;
    }
    endSession();
    m_finishing = false;
    Q_EMIT taskEnded();
}

void ScrollingCoordinator::logDoubts(const ScrollingCapture::Summary& summary)
{
    using Doubt = ScrollingSession::Doubt;
    for (const Doubt& doubt : summary.doubts) {
        if (doubt.kind == Doubt::Kind::endsEarly)
            log(QStringLiteral("Scrolling capture: the page was not followed past row %1 of the image; it may go on "
                               "below")
                    .arg(doubt.row));
        else
            log(QStringLiteral("Scrolling capture: %1 frame(s) do not match the image, the first from row %2")
                    .arg(summary.mismatchedFrames)
                    .arg(doubt.row));
    }
}

void ScrollingCoordinator::warnOfMissingRows(const ScrollingCapture::Summary& summary, quint32 displayID)
{
    using Doubt = ScrollingSession::Doubt;
    if (summary.doubts.empty() || !m_env.preview)
        return;
    // The place highest on the page is the one to check first.
    const Doubt first = *std::min_element(summary.doubts.begin(), summary.doubts.end(),
        [](const Doubt& a, const Doubt& b) { return a.row < b.row; });
    // "After about 3,700 px": rounded down to a hundred, so that the place named lies before the doubt.
    const QString where = QLocale().toString(std::max(0, first.row / 100 * 100));
    const QString detail = first.kind == Doubt::Kind::endsEarly
        ? scrollingText("It lost its place on the page after about %1 px and did not find it again: the page may go "
                        "on below the image.")
              .arg(where)
        : scrollingText("Part of the page after about %1 px may be missing or doubled: check the image before you use "
                        "it.")
              .arg(where);
    m_env.preview->showNotice(
        PreviewNotice { scrollingText("The scrolling capture may be missing part of the page"), detail, std::nullopt, false },
        displayID, std::nullopt);
}

void ScrollingCoordinator::endSession()
{
    releaseSession();
    m_startedAt.reset();
    setState(State::idle);
}

void ScrollingCoordinator::releaseSession()
{
    m_session.reset();
    // The stitched page, its frames and the matcher's buffers were freed on the capture's queues; a resident app
    // hands that memory back rather than keeping it for the next capture.
    Memory::returnFreedMemory();
}

// MARK: - Cancelling and quitting

QCoro::Task<> ScrollingCoordinator::cancel(QString reason)
{
    if (m_state != State::capturing || !m_session)
        co_return;
    QPointer<ScrollingCoordinator> self(this);
    setState(State::finishing);
    tearDown();
    // A quit that comes while the stream stops waits for it, as it does for a finishing capture.
    m_finishing = true;
    const QString elapsed = elapsedText(m_startedAt, m_env.clock->now());
    std::shared_ptr<ScrollingCapture> session = m_session;
    auto cancelling = session->cancel();
    co_await cancelling;
    if (!self)
        co_return;
    releaseSession();
    m_startedAt.reset();
    log(QStringLiteral("Scrolling capture: cancelled by %1 after %2 s; nothing kept").arg(reason, elapsed));
    setState(State::idle);
    m_finishing = false;
    Q_EMIT taskEnded();
}

void ScrollingCoordinator::stop(const QString& reason)
{
    if (m_state == State::selecting) {
        if (m_overlay)
            m_overlay->cancel();
        if (m_startWait) {
            m_startCancelledBy = reason;
            m_startWait->cancel();
        }
        return;
    }
    if (m_state == State::capturing)
        Async::spawn(Log::capture(), QStringLiteral("Cancelling a scrolling capture"), cancel(reason));
}

QCoro::Task<> ScrollingCoordinator::prepareForQuit()
{
    QPointer<ScrollingCoordinator> self(this);
    if (m_state == State::selecting)
        stop(QStringLiteral("quitting"));
    while (self && m_starting) {
        auto ending = qCoro(this, &ScrollingCoordinator::taskEnded);
        co_await ending;
    }
    if (!self)
        co_return;
    if (m_state == State::capturing) {
        auto cancelling = cancel(QStringLiteral("quitting"));
        co_await cancelling;
    }
    while (self && m_finishing) {
        auto ending = qCoro(this, &ScrollingCoordinator::taskEnded);
        co_await ending;
    }
}

// MARK: - Failures

QCoro::Task<> ScrollingCoordinator::showFailure(std::exception_ptr error)
{
    Log::capture().error(QStringLiteral("Scrolling capture failed: %1").arg(Async::errorText(error)));
    if (m_env.showAlert) {
        auto alerting = m_env.showAlert(
            scrollingText("Couldn't make the scrolling capture"), FailureText::scrollingFailureText(error));
        co_await alerting;
    }
}

// MARK: - Progress

bool ScrollingCoordinator::isAutoScrolling() const
{
    return m_autoScroll && m_autoScroll->isRunning();
}

void ScrollingCoordinator::handleProgress(const ScrollingCapture::Progress& progress)
{
    if (m_state != State::capturing)
        return;
    if (progress.preview && m_preview)
        m_preview->update(*progress.preview);
    if (m_autoScroll)
        m_autoScroll->frameProcessed(progress);
    const Async::Instant now = m_env.clock->now();
    if (progress.unmatchedInARow >= 1) {
        if (!m_unmatchedSince)
            m_unmatchedSince = now;
        m_stitchedInARow = 0;
    } else {
        m_unmatchedSince.reset();
        if (progress.accepted > m_lastAccepted)
            m_stitchedInARow += 1;
    }
    m_lastAccepted = progress.accepted;

    if (m_lostSince) {
        if (m_stitchedInARow >= stitchedToRecover) {
            log(QStringLiteral("Scrolling capture: found the page again after ") + formatMilliseconds(now - *m_lostSince));
            m_lostSince.reset();
            m_status = Status::recovered;
            QPointer<ScrollingCoordinator> self(this);
            launch(m_recovering, recoveredFor, [self] {
                if (self && self->m_status == Status::recovered) {
                    self->m_status = Status::following;
                    self->updateBar();
                }
            });
        } else if (m_status == Status::lost && now - *m_lostSince >= stuckAfter) {
            m_status = Status::stuck;
            log(QStringLiteral("Scrolling capture: still lost after 4 s, asking to scroll further back up"));
        }
    } else if (m_unmatchedSince && progress.unmatchedInARow >= rejectedToLose && now - *m_unmatchedSince >= lostAfter) {
        m_lostSince = now;
        m_timesLost += 1;
        m_status = Status::lost;
        if (m_recovering)
            m_recovering->cancel();
        QString line = QStringLiteral("Scrolling capture: lost the page after %1 frame(s), ").arg(progress.accepted)
            + (isAutoScrolling() ? QStringLiteral("while scrolling by itself") : QStringLiteral("asking to scroll back up"));
        if (progress.lastRejection)
            line += QStringLiteral("; ") + *progress.lastRejection;
        log(line);
    }
    m_lastHeight = progress.height;
    updateBar();
    if (progress.limitReached)
        finish(QStringLiteral("the height limit"));
}

void ScrollingCoordinator::updateBar()
{
    if (!m_bar)
        return;
    if (isAutoScrolling())
        m_bar->update(m_lastHeight, Status::autoScrolling);
    else if (!m_notice)
        m_bar->update(m_lastHeight, m_status);
}

QCoro::Task<> ScrollingCoordinator::later(Async::Duration delay, Async::CancellationToken token, std::function<void()> then)
{
    try {
        auto sleeping = m_env.clock->sleep(delay, token);
        co_await sleeping;
    } catch (...) {
        co_return;
    }
    if (!token.isCancelled())
        then();
}

void ScrollingCoordinator::launch(
    std::optional<Async::CancellationToken>& handle, Async::Duration delay, std::function<void()> then)
{
    if (handle)
        handle->cancel();
    Async::CancellationToken token;
    handle = token;
    Async::spawn(Log::capture(), QStringLiteral("Scrolling capture timer"), later(delay, token, std::move(then)));
}

void ScrollingCoordinator::showBarNotice(Status status)
{
    if (m_notice)
        m_notice->cancel();
    if (m_bar)
        m_bar->update(m_lastHeight, status);
    QPointer<ScrollingCoordinator> self(this);
    launch(m_notice, noticeFor, [self] {
        if (!self)
            return;
        self->m_notice.reset();
        self->updateBar();
    });
}

// MARK: - Scroll for Me

void ScrollingCoordinator::startAutoScroll()
{
    if (m_state != State::capturing || isAutoScrolling() || !m_session)
        return;
    m_permissions.refresh();
    AutoScrollInput& input = m_env.capturing.input();
    if (m_permissions.status(Permission::accessibility) != PermissionStatus::granted) {
        log(QStringLiteral("Scrolling capture: Scroll for Me needs synthesized input (XTEST); asked for it again"));
        Async::spawn(Log::capture(), QStringLiteral("Asking for accessibility"), m_permissions.request(Permission::accessibility));
        showBarNotice(Status::needsAccessibility);
        return;
    }
    if (m_notice) {
        m_notice->cancel();
        m_notice.reset();
    }
    if (m_autoScroll)
        m_autoScrollSteps += m_autoScroll->scroller().steps();
    const ScrollingArea& area = m_session->area();
    AutoScroller scroller(area.pointRect().height());
    scroller.scale = area.scale;
    std::optional<QRectF> avoiding;
    if (m_bar && m_bar->panel())
        avoiding = m_bar->panel()->globalFrame();
    m_autoScroll = std::make_unique<AutoScrollDriver>(area, QSet<quint32>(), avoiding, scroller,
        area.pixelHeight() < m_lastHeight, input, *m_env.clock);
    QPointer<ScrollingCoordinator> self(this);
    m_autoScroll->log = [self](const QString& line) {
        if (self)
            self->log(line);
    };
    m_autoScroll->onStop = [self](AutoScrollDriver::Stop reason) {
        if (self)
            self->autoScrollStopped(reason);
    };
    std::weak_ptr<ScrollingCapture> session = m_session;
    m_autoScroll->onSettled = [session] {
        if (auto capture = session.lock())
            capture->pageSettled();
    };
    m_autoScroll->onExpectStill = [session](bool still) {
        if (auto capture = session.lock())
            capture->setExpectsStill(still);
    };
    m_autoScroll->start();
    updateBar();
}

void ScrollingCoordinator::autoScrollStopped(AutoScrollDriver::Stop reason)
{
    if (m_state != State::capturing)
        return;
    if (m_session)
        m_session->setExpectsStill(false);
    switch (reason) {
    case AutoScrollDriver::Stop::movedPointer:
    case AutoScrollDriver::Stop::scrolledByHand:
    case AutoScrollDriver::Stop::lost:
    case AutoScrollDriver::Stop::captureEnded:
        updateBar();
        break;
    case AutoScrollDriver::Stop::doesNotScroll:
    case AutoScrollDriver::Stop::noWindow:
        showBarNotice(Status::doesNotScroll);
        break;
    case AutoScrollDriver::Stop::endOfPage:
        finish(QStringLiteral("the end of the page"));
        break;
    }
}

RecordingStatusItem* ScrollingCoordinator::statusItem() const
{
    return m_statusItem.data();
}
