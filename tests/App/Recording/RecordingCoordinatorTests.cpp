/*
 * Runs the recording coordinator through whole recordings against fakes and checks what each one
 * leaves behind: its state, log lines, alerts, files, preview cards and notices. A test first sets
 * up the flow's script, permissions or answers, then sends a toggle, stop, pause or quit, and then
 * moves the flow on with run or runUntil, because much of the work finishes after the call
 * returns. Log lines, calls and alerts add up within one flow, so cases from a table each get a
 * new one. The tests near the end take the summary texts, the countdown panel and the status item
 * on their own.
 */
#include "RecordingFakes.h"

#include "App/Recording/RecordingChoice.h"
#include "App/Recording/RecordingFramePanel.h"
#include "App/Recording/RecordingStatusItem.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Screen/ScreenError.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Builds the result that the scripted recorder hands back. Without voiceUntil there is no audio
// entry at all. With it, the voice track is as long as the video but its last sound comes earlier:
// summaryOf(10.0, 7.9) means 10 s of track with sound until 7.9 s.
VideoFileWriter::Summary summaryOf(double duration, std::optional<double> voiceUntil = std::nullopt)
{
    VideoFileWriter::Summary summary;
    summary.frames = 300;
    summary.duration = Media::MediaTime::fromSeconds(duration, 600);
    summary.paused = Media::MediaTime::fromSeconds(0, 600);
    if (voiceUntil) {
        VideoFileWriter::AudioSummary voice;
        voice.seconds = duration;
        voice.lastSound = *voiceUntil;
        summary.audio.insert(AudioSource::microphone, voice);
    }
    return summary;
}

// Translates in the coordinator's own context, so expected texts match whichever language is
// loaded. Without a translation, Qt returns the source text.
QString text(const char* source)
{
    return QCoreApplication::translate("RecordingCoordinator", source);
}

} // namespace

TEST(RecordingFlow, StartsAreRefusedWithoutAWordWhileAnotherCaptureRunsAndTogglesDoNothingWhereNothingCanBeCancelled)
{
    RecordingFlow flow;
    for (const auto other : { ScreenActivity::Flow::capturing, ScreenActivity::Flow::scrolling }) {
        // Each begin needs its end: an activity left running would also refuse the starts further
        // down, which use the same flow.
        flow.activity.begin(other);
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        flow.activity.end(other);
    }
    EXPECT_TRUE(flow.overlays.records.isEmpty());
    EXPECT_TRUE(flow.lines().isEmpty());

    // Without the screen permission: its request, no overlay.
    flow.permissionProvider->setStatus(Permission::screenRecording, PermissionStatus::notGranted);
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    // The request doesn't have to come within toggle itself, so the flow gets a moment before the
    // counts are read.
    flow.run(50ms);
    EXPECT_EQ(flow.screens.permissionRequests, 1);
    EXPECT_TRUE(flow.overlays.records.isEmpty());
    EXPECT_EQ(flow.coordinator->state(), State::idle);
    flow.permissionProvider->setStatus(Permission::screenRecording, PermissionStatus::granted);

    // Counting down without a panel (countdown none, the preparation still running): the shortcut does nothing.
    flow.setCountdown(RecordingCountdown::none);
    Gate preparation;
    flow.script.prepareGate = &preparation;
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    // The counting-down state also covers the preparation, so it is reached with no countdown set.
    // The closed gate holds the flow there while the next two calls are tried.
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::countingDown; }));
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    flow.coordinator->togglePause(QStringLiteral("the shortcut"));
    preparation.open();
    // Reaching the recording state shows that the toggle neither cancelled the start nor was kept
    // back as a stop for later.
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::recording; }));

    // Finishing: nothing.
    Gate finishing;
    flow.script.finishGate = &finishing;
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    // Read without running the flow: the stop changes the state before toggle returns, so a quick
    // second press already meets the finishing state.
    EXPECT_EQ(flow.coordinator->state(), State::finishing);
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    EXPECT_EQ(flow.coordinator->state(), State::finishing);
    finishing.open();
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    // One finish and one overlay for the whole test: the toggles that were ignored neither
    // finished the recording twice nor opened another selection.
    EXPECT_EQ(flow.script.calls.count(QStringLiteral("finish")), 1);
    EXPECT_EQ(flow.overlays.records.size(), 1);
}

// Runs the combinations of countdown, preparation result and cancel, and checks which of them
// record and what the others report instead.
TEST(RecordingFlow, SetUpByCountdownPreparationAndCountdownEnd)
{
    enum class Prepared { ok, permissionDenied, otherError };
    struct Case {
        RecordingCountdown countdown;
        Prepared prepared;
        bool cancelled;
    };
    // Two countdowns, three results and two cancel choices make 12 combinations. The three that
    // cancel without a panel are left out, so 9 cases run.
    QList<Case> cases;
    for (const RecordingCountdown countdown : { RecordingCountdown::none, RecordingCountdown::threeSeconds })
        for (const Prepared prepared : { Prepared::ok, Prepared::permissionDenied, Prepared::otherError })
            for (const bool cancelled : { false, true })
                if (!(countdown == RecordingCountdown::none && cancelled)) // nothing to cancel without a panel
                    cases.append({ countdown, prepared, cancelled });

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "countdown " << c.countdown.rawValue() << ", prepared " << int(c.prepared)
                                        << ", cancelled " << c.cancelled);
        RecordingFlow flow;
        flow.setCountdown(c.countdown);
        if (c.prepared == Prepared::permissionDenied)
            flow.script.prepareError = RecordingError::permissionDenied();
        if (c.prepared == Prepared::otherError)
            flow.script.prepareError = RecordingError::system(Screen::ScreenError::streamDomain, -3809);

        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        if (c.countdown != RecordingCountdown::none) {
            ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->countdown() != nullptr; }));
            EXPECT_EQ(flow.coordinator->state(), State::countingDown);
            if (c.cancelled) {
                // After 1.5 s of a three-second countdown the panel is still up, so the shortcut
                // cancels instead of starting anew. Where the preparation fails as well, the
                // checks below expect that failure's outcome and no cancel line.
                flow.run(1500ms);
                flow.coordinator->toggle(QStringLiteral("the shortcut"));
            }
        }
        // Waits for either outcome, because the right one depends on the case. The result isn't
        // checked here; the state comparison below tells whether it was the expected one.
        flow.runUntil([&] { return flow.coordinator->state() == State::recording || flow.coordinator->state() == State::idle; });

        // True in two of the nine cases, one for each countdown: a good preparation that nobody
        // cancelled.
        const bool records = c.prepared == Prepared::ok && !c.cancelled;
        EXPECT_EQ(flow.coordinator->state(), records ? State::recording : State::idle);
        // A denied permission leads to the permission request and to no alert, whereas the other
        // error gives an alert and no request.
        EXPECT_EQ(flow.screens.permissionRequests, c.prepared == Prepared::permissionDenied ? 1 : 0);
        const QStringList expectedAlerts = c.prepared == Prepared::otherError
            ? QStringList { QStringLiteral("failure: ")
                + text("macOS reported an error (%1 %2).").arg("The screen stopped sending pictures").arg(-3809) }
            : QStringList {};
        EXPECT_EQ(flow.alerts.shown, expectedAlerts);
        // Whatever did not record was discarded: nothing is left in the recordings folder.
        EXPECT_EQ(flow.script.calls.count(QStringLiteral("discard")), records ? 0 : 1);
        if (!records) {
            EXPECT_TRUE(flow.recordingFiles().isEmpty());
        }
        const QStringList lines = flow.lines();
        // Has to be fatal, as the next lines index the first three entries.
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], QStringLiteral("Recording: live selection on 1 display(s), 0 window(s) to pick"));
        EXPECT_EQ(lines[1], QStringLiteral("Recording: selection closed, selected"));
        EXPECT_EQ(lines[2], QStringLiteral("Recording: an area, 640\u00d7360 px at (100.0, 200.0) of display 7"));
        // The first three lines are the same in every case. What remains is compared as a whole
        // list, so an additional line fails the test too.
        QStringList after = lines.mid(3);
        if (records)
            EXPECT_EQ(after, QStringList { QStringLiteral("Recording: started, countdown %1 s").arg(c.countdown.rawValue()) });
        else if (c.prepared == Prepared::ok)
            EXPECT_EQ(after, QStringList { QStringLiteral("Recording: cancelled during the countdown") });
        else // a failed preparation is reported, never as a cancel
            EXPECT_TRUE(after.isEmpty()) << after.join('\n').toStdString();
        // Both exist exactly while a recording runs; a start that failed or was cancelled must
        // leave neither on the screen.
        EXPECT_EQ(flow.coordinator->statusItem() != nullptr, records);
        EXPECT_EQ(flow.coordinator->frame() != nullptr, records);
    }
}

// Crosses three results of finishing with a move that works or fails, six cases in all. Together
// they settle where the file ends up, how many alerts appear and which line closes the log.
TEST(RecordingFlow, FinishingByFinishAndMove)
{
    enum class Finished { ok, failedButPlayable, failed };
    for (const Finished finished : { Finished::ok, Finished::failedButPlayable, Finished::failed })
        for (const bool moves : { true, false }) {
            SCOPED_TRACE(testing::Message() << "finished " << int(finished) << ", moves " << moves);
            RecordingFlow flow;
            flow.setCountdown(RecordingCountdown::none);
            flow.script.summary = summaryOf(12.0);
            if (finished != Finished::ok)
                flow.script.finishError = RecordingError::system(Media::MediaError::posixDomain, ENOSPC);
            // Decides whether a file whose finish failed still counts as usable. It matters only
            // in the cases that set a finish error.
            flow.recorders.playable = finished == Finished::failedButPlayable;
            if (!moves) {
                // A file in the folder's place: the capture folder cannot be made.
                QFile blocker(flow.captures);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            }
            flow.startRecording();
            ASSERT_EQ(flow.coordinator->state(), State::recording);
            flow.coordinator->stop(QStringLiteral("the Stop item"));
            // Checked straight after stop, before the flow runs on: the status item and the frame
            // go at once, not when the file is finished.
            EXPECT_EQ(flow.coordinator->statusItem(), nullptr);
            EXPECT_EQ(flow.coordinator->frame(), nullptr);
            ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
            // Its encoder and pictures go with it.
            EXPECT_TRUE(flow.recorders.latest.expired());

            // A file counts as kept only if it is usable and also reached the capture folder. One
            // good half isn't enough.
            const bool kept = moves && finished != Finished::failed;
            // The cause in the system's words, inside the message's frame.
            const QString finishText = text("macOS reported an error (%1 %2).").arg(QString::fromLocal8Bit(std::strerror(ENOSPC))).arg(ENOSPC);
            // A good finish that can't be moved gives one alert, the move's. An unusable file
            // gives one, the finish error's, whether or not moving would work. A playable file
            // from a failed finish that can't be moved gives both, the move's first.
            QStringList alerts;
            if (!moves && finished != Finished::failed)
                alerts.append(QStringLiteral("failure: ")); // the move's, its text is the file error's
            if (!kept && finished != Finished::ok)
                alerts.append(QStringLiteral("failure: ") + finishText);
            // Fatal because the loop indexes the shown alerts by the expected count. Only
            // beginnings are compared, as the text of the move's error depends on the system.
            ASSERT_EQ(flow.alerts.shown.size(), alerts.size()) << flow.alerts.shown.join('\n').toStdString();
            for (int i = 0; i < alerts.size(); ++i)
                EXPECT_TRUE(flow.alerts.shown[i].startsWith(alerts[i])) << flow.alerts.shown[i].toStdString();

            EXPECT_EQ(flow.captureFiles().size(), kept ? 1 : 0);
            if (kept) {
                EXPECT_EQ(flow.captureFiles().first(), QStringLiteral("Vantorelle 2026-03-01 09.41.07.mp4"));
            }
            // What was not moved stays for the next launch.
            EXPECT_EQ(flow.recordingFiles().size(), kept ? 0 : 1);
            EXPECT_EQ(flow.preview.cards.size(), kept ? 1 : 0);
            if (kept) {
                const PreviewContent& card = flow.preview.cards.first().first;
                EXPECT_EQ(card.displayID, 7u);
                EXPECT_DOUBLE_EQ(card.scale, 0.5); // 320 pixels for 640 points
                // The summary says 12.0 s but the card 12.5 s, so the card's length doesn't come
                // from the summary.
                EXPECT_EQ(card.video->duration, 12500ms);
                EXPECT_EQ(flow.preview.cards.first().second, Async::Duration(10s));
            }
            const QStringList lines = flow.lines();
            const QString last = lines.last();
            // The order of the branches matters. A playable file from a failed finish that can't
            // be moved is not kept, so its last line is the "nothing kept" one; the line about the
            // move is last only when finishing itself went well.
            if (finished == Finished::ok && moves)
                EXPECT_TRUE(last.startsWith(QStringLiteral("Recording: stopped by the Stop item after 12.0 s, 300 frame(s)")))
                    << last.toStdString();
            else if (kept)
                EXPECT_EQ(last, QStringLiteral("Recording: stopped by the Stop item, system(\"No space left on device\", "
                                               "code: 28); kept what was written"));
            else if (finished != Finished::ok)
                EXPECT_EQ(last, QStringLiteral("Recording: stopped by the Stop item, nothing kept: system(\"No space "
                                               "left on device\", code: 28)"));
            else
                EXPECT_TRUE(last.startsWith(QStringLiteral("Recording: couldn't move the video into the capture folder: ")))
                    << last.toStdString();
            // The notice of a recording that stopped on its own comes only with a kept, failed one.
            ASSERT_EQ(flow.preview.notices.size(), kept && finished == Finished::failedButPlayable ? 1 : 0);
            // Only the playable file of a failed finish gets this far: a good finish has nothing
            // to explain, and an unusable file is reported by an alert instead.
            if (!flow.preview.notices.isEmpty()) {
                EXPECT_EQ(flow.preview.notices[0].notice.title, text("The recording stopped on its own"));
                EXPECT_EQ(*flow.preview.notices[0].notice.detail,
                    finishText + QLatin1Char(' ') + text("What was recorded until then is saved."));
                EXPECT_EQ(flow.preview.notices[0].displayID, 7u);
                EXPECT_FALSE(flow.preview.notices[0].closeAfter);
            }
        }
}

TEST(RecordingFlow, AnInterruptionNamesItselfAndADamagedCardFileOnlyLosesTheCard)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    flow.script.summary = summaryOf(3.0);
    flow.recorders.cardFails = true;
    flow.startRecording();
    // The test holds only a weak reference to the recorder, which lives as long as its recording.
    // It can be locked here because the recording has started.
    flow.recorders.latest.lock()->interrupt(RecordingError::displayUnavailable());
    // Nobody calls stop in this test: the interruption alone has to bring the coordinator back to
    // idle.
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    const QStringList lines = flow.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Recording: no first frame for the card")));
    EXPECT_TRUE(lines.filter(QStringLiteral("Recording: stopped by an interruption (displayUnavailable) after 3.0 s")).size() == 1);
    EXPECT_EQ(flow.captureFiles().size(), 1);
    EXPECT_TRUE(flow.preview.cards.isEmpty());
    // The notice doesn't depend on the card: it appears although the card couldn't be made, and
    // the file was still moved to the capture folder.
    ASSERT_EQ(flow.preview.notices.size(), 1);
    EXPECT_EQ(*flow.preview.notices[0].notice.detail,
        text("The display isn't available any more.") + QLatin1Char(' ') + text("What was recorded until then is saved."));
}

TEST(RecordingFlow, TheVoiceThatEndedMoreThanTwoSecondsBeforeTheVideoIsReported)
{
    struct Case {
        double until;
        bool reported;
    };
    for (const Case c : { Case { 8.0, false }, Case { 7.9, true } }) {
        SCOPED_TRACE(c.until);
        RecordingFlow flow;
        flow.setCountdown(RecordingCountdown::none);
        flow.script.summary = summaryOf(10.0, c.until);
        flow.startRecording();
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
        ASSERT_EQ(flow.preview.notices.size(), c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(flow.preview.notices[0].notice.title, text("The microphone stopped"));
            // The notice cuts 7.9 s down to 0:07 instead of rounding up to 0:08; the log keeps the
            // tenth.
            EXPECT_EQ(*flow.preview.notices[0].notice.detail,
                text("Nothing came from the microphone after %1: from there on, the video has no voice.").arg("0:07"));
            EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: the microphone sent nothing after 7.9 s of 10.0 s")));
        }
    }
}

TEST(RecordingFlow, AChosenMicrophoneThatIsGoneRecordsWithoutVoiceAndNamesIt)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    // The chosen device is never added to the flow's devices, so it counts as not connected. Its
    // name contains markup, which the log line and the notice must show unchanged.
    flow.recordingPreferences.modify([](RecordingPreferences& p) { p.microphone = MicrophoneChoice { "usb-1", "Desk <b>Mic</b>" }; });
    flow.startRecording();
    ASSERT_EQ(flow.coordinator->state(), State::recording);
    // The recording is marked as running until the coordinator is idle again; a mark left behind
    // would keep other captures from starting.
    EXPECT_TRUE(flow.activity.isRunning(ScreenActivity::Flow::recording));
    // The missing device is dropped from the request, so the recorder is never asked for a
    // microphone that isn't there.
    EXPECT_FALSE(flow.script.requests.last().microphoneID);
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: no voice, notConnected(\"Desk <b>Mic</b>\")")));
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    EXPECT_FALSE(flow.activity.isRunning(ScreenActivity::Flow::recording));
    ASSERT_EQ(flow.preview.notices.size(), 1);
    EXPECT_EQ(flow.preview.notices[0].notice.title, text("Recorded without your voice"));
    EXPECT_EQ(*flow.preview.notices[0].notice.detail, text("%1 wasn't connected.").arg("Desk <b>Mic</b>"));
}

TEST(RecordingFlow, TheRecordedMicrophoneUnpluggedIsLoggedOnceAndTheRecordingGoesOn)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    // The chosen microphone has to be both connected and listed before the start, so that the
    // recording really uses it and can lose it later.
    flow.devices->connected = { "usb-1" };
    flow.devices->setMicrophones({ { "usb-1", "Desk Mic" } });
    flow.recordingPreferences.modify([](RecordingPreferences& p) { p.microphone = MicrophoneChoice { "usb-1", "Desk Mic" }; });
    flow.startRecording();
    EXPECT_EQ(flow.script.requests.last().microphoneID, QStringLiteral("usb-1"));
    flow.run(2500ms);
    flow.devices->setMicrophones({});
    // The second change still lacks the recorded microphone. It must not log the loss again, which
    // is why the whole filtered list is compared with a single line.
    flow.devices->setMicrophones({ { "other", "Other Mic" } });
    EXPECT_EQ(flow.coordinator->state(), State::recording);
    EXPECT_EQ(flow.lines().filter(QStringLiteral("disconnected")),
        QStringList { QStringLiteral("Recording: the microphone was disconnected after 2.5 s") });
}

TEST(RecordingFlow, PauseResumeAndTheQuestionsDeclined)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    flow.startRecording();
    flow.run(3s);
    flow.coordinator->togglePause(QStringLiteral("the menu"));
    // A pause takes effect a little after the call, so the flow runs briefly before the state is
    // read. The same holds for the resume below.
    flow.run(20ms);
    ASSERT_TRUE(flow.coordinator->isPaused());
    EXPECT_TRUE(flow.coordinator->statusItem()->isPaused());
    flow.run(4s);
    // Three seconds recorded and four more spent paused still show 0:03: the time stands still
    // during a pause.
    EXPECT_EQ(flow.coordinator->statusItem()->accessibilityValue(), QStringLiteral("0:03"));
    flow.coordinator->togglePause(QStringLiteral("the menu"));
    flow.run(20ms);
    EXPECT_FALSE(flow.coordinator->isPaused());
    QStringList lines = flow.lines().filter(QRegularExpression("paused by|resumed by"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Recording: paused by the menu after 3.0")));
    // The short runs around the 4 s add only hundredths, so the total is still printed as 4.0.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" s, 4.0 s paused in all"))) << lines[1].toStdString();

    // Declined while running: paused for the question, then resumed by it.
    auto discarding = flow.coordinator->discard(QStringLiteral("the menu"));
    // The flow answers no unless confirms is set. The recording pauses while the question is open
    // and resumes after the no, which gives the two log lines naming the question.
    flow.run(1s);
    EXPECT_FALSE(flow.coordinator->isPaused());
    EXPECT_EQ(flow.alerts.shown, QStringList { QStringLiteral("question discard") });
    EXPECT_EQ(flow.lines().filter(QStringLiteral("the question")).size(), 2);
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: discard declined")));

    // Declined while paused: it stays paused.
    flow.coordinator->togglePause(QStringLiteral("the menu"));
    flow.run(20ms);
    auto restarting = flow.coordinator->restart(QStringLiteral("the menu"));
    flow.run(1s);
    // A no brings back the state from before the question. Resuming every time would restart a
    // recording that the user had paused.
    EXPECT_TRUE(flow.coordinator->isPaused());
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: restart declined")));
    EXPECT_EQ(flow.coordinator->state(), State::recording);
}

TEST(RecordingFlow, DiscardKeepsNothingAndRestartCountsDownAgainOnTheSameArea)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    flow.alerts.confirms = true;
    flow.startRecording();
    const QUrl first = flow.script.requests.last().url;
    flow.run(2s);
    auto restarting = flow.coordinator->restart(QStringLiteral("the menu"));
    // The first recording is already in the recording state, so waiting for that alone could end
    // before the restart has happened. The second request shows that a new one was prepared.
    ASSERT_TRUE(flow.runUntil([&] { return flow.script.requests.size() == 2 && flow.coordinator->state() == State::recording; }));
    EXPECT_EQ(flow.overlays.records.size(), 1); // no second selection
    EXPECT_EQ(flow.script.requests[1].target, flow.script.requests[0].target);
    // The restart keeps the target but writes to a new file, and the first file must be gone by
    // then.
    EXPECT_NE(flow.script.requests[1].url, first);
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: discarded by the menu after 2.0 s, restarting; no file kept")));

    flow.run(1s);
    auto discarding = flow.coordinator->discard(QStringLiteral("the menu"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    // The restarted recording counts from zero: 1.0 s here, not the 3.0 s of both together.
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: discarded by the menu after 1.0 s; no file kept")));
    EXPECT_TRUE(flow.recorders.latest.expired());
    EXPECT_TRUE(flow.recordingFiles().isEmpty());
    EXPECT_TRUE(flow.captureFiles().isEmpty());
    // The question may have paused the recording before it was thrown away; that pause must not
    // outlive it.
    EXPECT_FALSE(flow.coordinator->isPaused());
}

// Quitting has to leave the coordinator idle from whatever state it is in. The returned result
// becomes ready only once that is done, so the caller can wait for it before ending the program.
TEST(RecordingFlow, PrepareForQuitInEachState)
{
    // Selecting: the overlay ends with no choice.
    {
        RecordingFlow flow;
        Gate choosing;
        flow.overlays.gate = &choosing;
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        flow.run(20ms);
        auto quitting = flow.coordinator->prepareForQuit();
        // The overlay is told to cancel within the call itself, while its gate is still closed.
        EXPECT_TRUE(flow.overlays.records.first()->cancelled);
        // The fake overlay returns whatever choice is set when the gate opens, so it is emptied
        // here to act like a cancelled one.
        flow.overlays.choice.reset();
        choosing.open();
        ASSERT_TRUE(flow.runUntil([&] { return quitting.isReady(); }));
        EXPECT_EQ(flow.coordinator->state(), State::idle);
    }
    // Counting down with a panel: cancelled.
    {
        RecordingFlow flow;
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        // No countdown is set in this block, so the flow's default applies, and that one shows a
        // panel.
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->countdown() != nullptr; }));
        auto quitting = flow.coordinator->prepareForQuit();
        ASSERT_TRUE(flow.runUntil([&] { return quitting.isReady(); }));
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: cancelled during the countdown")));
    }
    // Counting down without a panel: waits for the begin, then stops by quitting; returns once finished.
    {
        RecordingFlow flow;
        flow.setCountdown(RecordingCountdown::none);
        Gate preparation;
        flow.script.prepareGate = &preparation;
        flow.coordinator->toggle(QStringLiteral("the shortcut"));
        ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::countingDown; }));
        auto quitting = flow.coordinator->prepareForQuit();
        flow.run(100ms);
        // With the preparation held back, quitting must still be waiting after 100 ms; being ready
        // now would mean that the start had been abandoned.
        EXPECT_FALSE(quitting.isReady());
        preparation.open();
        ASSERT_TRUE(flow.runUntil([&] { return quitting.isReady(); }));
        EXPECT_EQ(flow.coordinator->state(), State::idle);
        EXPECT_EQ(flow.lines().filter(QStringLiteral("Recording: stopped by quitting after")).size(), 1);
        // The recording that began only after the quit request is still finished and moved, not
        // thrown away.
        EXPECT_EQ(flow.captureFiles().size(), 1);
    }
    // Recording: stopped by quitting, the file in the capture folder when it returns.
    {
        RecordingFlow flow;
        flow.setCountdown(RecordingCountdown::none);
        flow.startRecording();
        auto quitting = flow.coordinator->prepareForQuit();
        ASSERT_TRUE(flow.runUntil([&] { return quitting.isReady(); }));
        EXPECT_EQ(flow.captureFiles().size(), 1);
        EXPECT_EQ(flow.lines().filter(QStringLiteral("Recording: stopped by quitting after")).size(), 1);
    }
    // Idle: at once.
    {
        RecordingFlow flow;
        auto quitting = flow.coordinator->prepareForQuit();
        // Checked without running the flow, so with nothing to end the result must be ready when
        // the call returns.
        EXPECT_TRUE(quitting.isReady());
    }
}

TEST(RecordingFlow, ATickWokenByTheStopEndsWithoutReachingTheRecorder)
{
    RecordingFlow flow;
    flow.setCountdown(RecordingCountdown::none);
    flow.script.sources = { AudioSource::system };
    // The first value, 0.0016 s, appears in the log line as 2 ms late, and the last one as the 2
    // buffers left out.
    flow.script.arrival.insert(AudioSource::system, VideoFileWriter::AudioArrival { 0.0016, 0.004, 0, 0, 0, "float 48 kHz", std::nullopt, 2 });
    flow.startRecording();
    flow.run(1500ms);
    EXPECT_TRUE(flow.lines().contains(QStringLiteral(
        "Recording: system sound arrives as float 48 kHz, 2 ms late, none kept yet, 2 buffer(s) left out")));
    flow.run(60s);
    // 1.5 s and 60 s make 61.5 s, shown as 1:01, since the part of a second is cut off.
    EXPECT_EQ(flow.coordinator->statusItem()->accessibilityValue(), "1:01");
    EXPECT_EQ(flow.lines().filter(QStringLiteral("Recording: sound after 6")).size(), 1) << flow.lines().join('\n').toStdString();
    // The arrival of the sound is logged once, although the ticks went on for a minute after it.
    EXPECT_EQ(flow.lines().filter(QStringLiteral("sound arrives as")).size(), 1);
    flow.coordinator->stop(QStringLiteral("the menu"));
    // Counted after stop, so the last call so far should be the finish. Taking the list from that
    // entry on shows it and whatever came later: with 5 calls, mid(4) starts at the fifth. A late
    // tick would appear as a second entry.
    const int calls = flow.script.calls.size();
    flow.runUntil([&] { return flow.coordinator->state() == State::idle; });
    // finish only: no tick reached the recorder after the stop.
    EXPECT_EQ(flow.script.calls.mid(calls - 1), QStringList { QStringLiteral("finish") });
}

TEST(RecordingFlow, ChoosingAMicrophoneWithoutThePermissionLeavesItOnNone)
{
    RecordingFlow flow;
    flow.permissionProvider->setStatus(Permission::microphone, PermissionStatus::denied);
    flow.alerts.opensSettings = true;
    flow.coordinator->setMicrophone(MicrophoneChoice { "usb-1", "Desk Mic" });
    flow.run(20ms);
    // The choice is stored only with the permission. When it is denied, the preference stays
    // empty, an alert is shown and, as the flow's answer says so, the settings open.
    EXPECT_FALSE(flow.recordingPreferences.preferences().microphone);
    EXPECT_EQ(flow.alerts.shown, QStringList { QStringLiteral("microphone") });
    EXPECT_EQ(flow.settingsOpened, QList<Permission> { Permission::microphone });
    EXPECT_TRUE(flow.lines().contains(QStringLiteral("Recording: microphone chosen, permission denied; left on None")));

    flow.permissionProvider->setStatus(Permission::microphone, PermissionStatus::granted);
    flow.coordinator->setMicrophone(MicrophoneChoice { "usb-1", "Desk Mic" });
    flow.run(20ms);
    EXPECT_EQ(flow.recordingPreferences.preferences().microphone, (MicrophoneChoice { "usb-1", "Desk Mic" }));
    flow.coordinator->setMicrophone(std::nullopt);
    // Choosing no microphone needs no permission, so it is stored at once, without running the
    // flow.
    EXPECT_FALSE(flow.recordingPreferences.preferences().microphone);
}

TEST(RecordingFlow, AWindowThatVanishedOrAPickerThatFailedEndsTheSelection)
{
    RecordingFlow flow;
    OnScreenWindow gone;
    gone.id = 4711;
    gone.frame = QRectF(5000, 5000, 300, 200); // on no display
    flow.overlays.choice = SelectionOverlay::Choice::ofWindow(gone);
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    // The selection itself succeeded, but no display holds the window, so the flow ends quietly:
    // no start line and no alert.
    EXPECT_EQ(flow.lines().last(), QStringLiteral("Recording: selection closed, selected"));
    EXPECT_TRUE(flow.alerts.shown.isEmpty());
    EXPECT_EQ(RecordingChoice::choiceDescription(SelectionOverlay::Choice::ofWindow(gone)),
        QStringLiteral("the zone of window 4711"));

    // The same flow starts again from idle. This time the failure comes before there is any
    // choice, and it is shown to the user.
    flow.screens.pickerError = CaptureError::noDisplays();
    flow.coordinator->toggle(QStringLiteral("the shortcut"));
    ASSERT_TRUE(flow.runUntil([&] { return flow.coordinator->state() == State::idle; }));
    EXPECT_EQ(flow.alerts.shown, QStringList { QStringLiteral("failure: No display is available to capture.") });
}

TEST(RecordingFlow, SummaryLines)
{
    VideoFileWriter::Summary plain = summaryOf(12.34);
    plain.dropped = 0;
    EXPECT_EQ(RecordingCoordinator::summaryLine("the shortcut", plain, "mp4", "2.4 MB"),
        "Recording: stopped by the shortcut after 12.3 s, 300 frame(s), 0 dropped; saved mp4 file, 2.4 MB");

    VideoFileWriter::Summary full = summaryOf(30.0);
    full.paused = Media::MediaTime::fromSeconds(4.0, 600);
    full.dropped = 2;
    full.firstDrop = Media::MediaTime::fromSeconds(1.234, 600);
    // The three lengths after the track's own are the silence put in, the overlap left out and
    // what was lost. They are printed in whole milliseconds: 0.0004 s becomes 0 ms and 0.0016 s
    // becomes 2 ms. Without a last sound the text says that no sound came, and a buffer count of 0
    // isn't mentioned.
    full.audio.insert(AudioSource::system, { 30.0, 0.0004, 0.0016, 0.0, std::nullopt, 0 });
    full.audio.insert(AudioSource::microphone, { 29.9, 0.25, 0.0, 0.012, 27.5, 3 });
    full.leftoverIndex = VideoFileWriter::LeftoverIndex::notHidden("EIO");
    // The microphone is printed first although it was inserted second, so the order in the text
    // doesn't follow the order of insertion.
    EXPECT_EQ(RecordingCoordinator::summaryLine("an interruption (displayUnavailable)", full, "mp4", "980 KB"),
        "Recording: stopped by an interruption (displayUnavailable) after 30.0 s (4.0 s paused left out), 300 frame(s), "
        "2 dropped (the first after 1.23 s); microphone 29.9 s (sound until 27.5 s), silence put in 250 ms, overlap left "
        "out 0 ms, lost 12 ms, 3 buffer(s) left out; system 30.0 s (no sound came), silence put in 0 ms, overlap left "
        "out 2 ms, lost 0 ms; saved mp4 file, 980 KB, leftover index NOT hidden (EIO): only QuickTime plays it");
    full.leftoverIndex = VideoFileWriter::LeftoverIndex::hidden();
    EXPECT_TRUE(RecordingCoordinator::summaryLine("x", full, "mp4", "?").endsWith("saved mp4 file, ?, leftover index hidden"));

    EXPECT_EQ(RecordingCoordinator::printed(RecordingError::system(Media::MediaError::posixDomain, EFBIG)),
        "system(\"File too large\", code: 27)");
    EXPECT_EQ(RecordingCoordinator::byteCountText(12), "12 bytes");
    // Sizes use steps of 1000: 980,400 bytes are 980 KB, where steps of 1024 would give 957.
    EXPECT_EQ(RecordingCoordinator::byteCountText(980'400), "980 KB");
    EXPECT_EQ(RecordingCoordinator::byteCountText(2'400'000), "2.4 MB");
    // Minutes are not carried over into hours, so 62 minutes and 5 seconds stay 62:05.
    EXPECT_EQ(RecordingStatusItem::minuteSecondText(62min + 5s), "62:05");
    EXPECT_EQ(RecordingStatusItem::minuteSecondText(Async::Duration(0)), "0:00");
}

TEST(RecordingFlow, TheCountdownCountsThreeTwoOneAndEndsEarlyWhenCancelled)
{
    RecordingFlow flow;
    const QRectF area(100, 200, 640, 360);
    // The area's centre is at (420, 380). The panel is 200 wide and starts at 420 - 100 = 320, so
    // it is centred across. It reaches from 292 to 506, that is 88 above the centre and 126 below.
    EXPECT_EQ(CountdownPanel::panelFrame(area), QRectF(320, 292, 200, 214));

    {
        CountdownPanel panel(area, flow.clock, &flow.keys);
        auto running = panel.run(3);
        EXPECT_TRUE(flow.keys.isGrabbed(Input::Shortcut(Input::KeyCode::escape, 0)));
        QList<int> shown;
        // The condition also takes the samples: at each check it notes the remaining number if it
        // changed. It does so before asking whether the countdown is over, so a 0 shown at the end
        // would get into the list as well.
        flow.runUntil([&] {
            if (shown.isEmpty() || shown.last() != panel.model().remaining())
                shown.append(panel.model().remaining());
            return running.isReady();
        });
        EXPECT_EQ(shown, (QList<int> { 3, 2, 1 }));
        // The result is true when the countdown ran out and false when it was cancelled. Waiting
        // consumes the result, so it comes after the last isReady.
        EXPECT_TRUE(Async::waitFor(std::move(running)));
        EXPECT_FALSE(panel.panel()->isVisible());
        // Escape must be given back after the countdown, otherwise other programs would go on
        // missing it.
        EXPECT_FALSE(flow.keys.isGrabbed(Input::Shortcut(Input::KeyCode::escape, 0)));
    }
    // Escape while it shows 2, by the global grab; and a cancel by the flow.
    for (const bool byEscape : { true, false }) {
        CountdownPanel panel(area, flow.clock, &flow.keys);
        auto running = panel.run(3);
        flow.runUntil([&] { return panel.model().remaining() == 2; });
        const Async::Instant at = flow.clock.now();
        if (byEscape)
            flow.keys.press(Input::Shortcut(Input::KeyCode::escape, 0));
        else
            panel.cancel();
        flow.runUntil([&] { return running.isReady(); });
        // Measured on the fake clock: a cancel ends the countdown at once, not at the next full
        // second.
        EXPECT_LT(flow.clock.now() - at, 50ms);
        EXPECT_FALSE(Async::waitFor(std::move(running)));
    }
    // Escape held by another program: the panel's own key still cancels.
    flow.keys.heldElsewhere.insert(Input::Shortcut(Input::KeyCode::escape, 0));
    {
        CountdownPanel panel(area, flow.clock, &flow.keys);
        auto running = panel.run(5);
        flow.run(20ms);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers directly to the panel, whichever window has the focus, and doesn't
        // take ownership, so the event may live on the stack.
        QCoreApplication::sendEvent(panel.panel(), &escape);
        flow.runUntil([&] { return running.isReady(); });
        EXPECT_FALSE(Async::waitFor(std::move(running)));
    }
    // Zero seconds: at once.
    {
        CountdownPanel panel(area, flow.clock, nullptr);
        auto running = panel.run(0);
        flow.run(10ms);
        // Zero seconds count as run out, not as cancelled, and the panel works without a key
        // grabber.
        EXPECT_TRUE(Async::waitFor(std::move(running)));
    }
}

TEST(RecordingFlow, TheStatusItemShowsStopOrPauseAndItsTimeOnlyRedrawingOnAChange)
{
    int stops = 0;
    // The callback refers to the local counter, which is declared first and therefore outlives the
    // item.
    RecordingStatusItem item(QStringLiteral("Stop Recording"), [&stops] { ++stops; });
    EXPECT_EQ(item.accessibilityValue(), "0:00");
    EXPECT_EQ(item.toolTip(), "Stop Recording");
    EXPECT_FALSE(item.menu()->actions().isEmpty());
    const qint64 before = item.item()->icon().cacheKey();
    item.update(5s, false);
    // An equal cache key means that the icon was not replaced. The time went from 0:00 to 0:05,
    // but the symbol changes only between running and paused.
    EXPECT_EQ(item.item()->icon().cacheKey(), before);
    EXPECT_EQ(item.accessibilityValue(), "0:05");
    item.update(6s, true);
    EXPECT_NE(item.item()->icon().cacheKey(), before);
    EXPECT_EQ(item.toolTip(), QCoreApplication::translate("RecordingStatusItem", "Stop Recording (paused)"));
    // Trigger is the plain click on a tray icon; it has to call the stop callback exactly once.
    Q_EMIT item.item()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(stops, 1);

    // Navy on a light panel, gold on a dark one, the glyph cut out of the circle.
    const QImage light = RecordingStatusItem::symbolImage(false, ZelvixTheme::Appearance::light, 22);
    const QImage dark = RecordingStatusItem::symbolImage(true, ZelvixTheme::Appearance::dark, 22);
    // In the 22-pixel symbol, (11, 3) lies on the circle above the glyph and (11, 11) in the
    // middle of it. The mask drops the alpha byte, so only the colours are compared.
    EXPECT_EQ(QColor(light.pixel(11, 3)).rgb() & 0xffffff, ZelvixTheme::navyNSColor().rgb() & 0xffffff);
    EXPECT_EQ(QColor(dark.pixel(11, 3)).rgb() & 0xffffff, ZelvixTheme::goldNSColor().rgb() & 0xffffff);
    EXPECT_EQ(qAlpha(light.pixel(11, 11)), 0);
}
