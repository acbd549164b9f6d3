/*
 * Checks the trim windows from opening a video to saving a cut or a GIF, with the player, media
 * work, screen and clock replaced by fakes. TrimFixture builds a TrimCoordinator on those fakes in
 * a temporary folder, and its log lines, alerts and preview cards are what the tests read. A test
 * opens the clip, ends the trim bar through the fake player, triggers a toolbar action, answers
 * the Save question if there is one, and then waits for the result. Work that must be caught
 * halfway is held at a Gate, and time moves only when the test advances the fake clock.
 */
#include "App/Trim/TrimCoordinator.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileOperations.h"
#include "RecordingKit/RecordingError.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Media::MediaTime;
using Media::TimeRange;
using TestEnvironment::waitUntil;

namespace {

/// A player whose readiness, trim bar and end times the test sets.
class FakePlayer final : public TrimPlayer {
public:
    Status state = Status::readyToPlay;
    bool canBegin = true;
    MediaTime reverse;
    MediaTime forward;
    bool item = true;
    bool paused = false;
    // Set from beginTrimming() until endTrimBar() ends the bar, so a non-empty value means that
    // the trim bar is up.
    std::function<void(bool)> completion;

    Status status() const override { return state; }
    // A second trim bar is refused while one is up, and so is a bar on a player whose item was
    // released, whatever `canBegin` says.
    bool canBeginTrimming() const override { return canBegin && !completion && item; }
    void pause() override { paused = true; }
    void beginTrimming(std::function<void(bool ok)> done) override { completion = std::move(done); }
    MediaTime reverseEndTime() const override { return reverse; }
    MediaTime forwardEndTime() const override { return forward; }
    bool hasItem() const override { return item; }
    void releaseItem() override { item = false; }

    // Plays the user ending the trim bar. A cancelled bar leaves the end times as they were, and a
    // bar must be up, because calling an empty std::function throws.
    void endTrimBar(bool ok, MediaTime start = {}, MediaTime end = {})
    {
        if (ok) {
            reverse = start;
            forward = end;
        }
        // The callback is taken out and the field cleared before the call, so the code called back
        // finds no trim bar up and can begin a new one without its callback being wiped
        // afterwards.
        auto done = std::move(completion);
        completion = nullptr;
        done(ok);
    }
};

// A null gate lets the caller go straight on, so only tests that need to stop the work halfway
// have to supply one. The gate must outlive the wait.
QCoro::Task<> waitGate(Gate* gate)
{
    if (gate) {
        auto waiting = gate->wait();
        co_await waiting;
    }
}

// Turns the end of prepareForQuit() into a flag that a test can poll between turns of the event
// loop. Both arguments are used after the wait, so they must outlive this coroutine.
QCoro::Task<> quit(TrimCoordinator& trims, bool* done)
{
    auto preparing = trims.prepareForQuit();
    co_await preparing;
    *done = true;
}

/// Videos that load as `info`, players the test drives, saves and GIFs whose outcome the test sets.
class FakeMedia final : public TrimMedia {
public:
    // 1240/100 is 12.40 s, the length that the expected log lines name.
    VideoInfo info { 1920, 1080, MediaTime(1240, 100) };
    std::exception_ptr loadFailure;
    // Every player made, newest last. The fake never deletes them; tests use the last one to drive
    // the window they have just opened.
    QList<FakePlayer*> players;
    TrimPlayer::Status initialState = TrimPlayer::Status::readyToPlay;
    // Saving.
    QList<std::tuple<QUrl, TimeRange, QUrl>> exports;
    std::exception_ptr saveFailure;
    // Must be set before a replace that is to succeed, since replace() reads it without a
    // fallback. It isn't needed when `saveFailure` is set.
    std::optional<VideoTrim::Replaced> replaceOutcome;
    // GIFs.
    int gifCalls = 0;
    Gate* gifGate = nullptr;
    std::exception_ptr gifFailure;
    QList<int> gifWidths;

    QCoro::Task<VideoInfo> load(QUrl) override
    {
        if (loadFailure)
            std::rethrow_exception(loadFailure);
        co_return info;
    }
    TrimPlayer* makePlayer(QUrl) override
    {
        players.append(new FakePlayer);
        players.last()->state = initialState;
        return players.last();
    }
    // The call is recorded before the failure is thrown, so failed saves show up in `exports` too.
    // A file appears at the destination only on success.
    QCoro::Task<> exportRange(QUrl source, TimeRange range, QUrl destination) override
    {
        exports.append({ source, range, destination });
        if (saveFailure)
            std::rethrow_exception(saveFailure);
        Files::createExclusive(destination.toLocalFile(), "trimmed");
        co_return;
    }
    // Touches no file: the source stays as it was and nothing is written at `kept`, so the outcome
    // the test set is all that tells the coordinator what happened.
    QCoro::Task<VideoTrim::Replaced> replace(QUrl source, TimeRange range, QUrl kept) override
    {
        exports.append({ source, range, kept });
        if (saveFailure)
            std::rethrow_exception(saveFailure);
        co_return *replaceOutcome;
    }
    // Writes the output first, reports half the progress and then stops at the gate, so a test can
    // act while a partial file exists. Cancelling or failing removes that file before throwing. A
    // range is needed, because the summary counts its instants.
    QCoro::Task<GIFExport::Summary> exportGIF(QUrl, std::optional<TimeRange> range, int width, QUrl output,
        GIFExport::Progress progress, Async::CancellationToken cancel) override
    {
        ++gifCalls;
        gifWidths.append(width);
        Files::createExclusive(output.toLocalFile(), "GIF89a");
        progress(0.5);
        auto waiting = waitGate(gifGate);
        co_await waiting;
        // The token is read only once the gate is open, so a test that cancels must still open the
        // gate to let the task end. Cancelling wins over a failure set in `gifFailure`.
        if (cancel.isCancelled()) {
            QFile::remove(output.toLocalFile());
            throw Async::CancellationError();
        }
        if (gifFailure) {
            QFile::remove(output.toLocalFile());
            std::rethrow_exception(gifFailure);
        }
        progress(1.0);
        // The height assumes a 16:9 video: width 480 gives 480 * 9 / 16 = 270. Instants are
        // counted at 15 a second and rounded up, so the kept 2.5 s give 37.5, hence 38.
        co_return GIFExport::Summary { width, width * 9 / 16, 31,
            std::int64_t(std::ceil(range->duration.seconds() * 15)), 1'250'000 };
    }
    // The 3 s length is the same for every kind, so a card showing another length must have taken
    // it from elsewhere.
    QCoro::Task<CardFrame> cardFrame(QUrl, PreviewVideo::Kind) override
    {
        QImage image(48, 27, QImage::Format_RGB32);
        image.fill(Qt::green);
        co_return CardFrame { image, MediaTime(3, 1) };
    }
};

/// One screen, display 7, that every window is on; the Save question waits in `question` for the test's answer.
class FakeDesktop final : public TrimDesktop {
public:
    std::function<void(SaveAnswer)> question;

    // No display asked for means display 7. Any other number is a display that isn't there.
    std::optional<Screen> screen(std::optional<quint32> display) override
    {
        if (display && *display != 7)
            return std::nullopt;
        return Screen { 7, QRectF(0, 0, 1440, 875), 1 };
    }
    std::optional<quint32> displayOf(QWidget*) override { return 7; }
    // Only stores the callback, so a save stays at its question until the fixture's answer() runs
    // it.
    void askSaveQuestion(TrimWindowController&, std::function<void(SaveAnswer)> answer) override
    {
        question = std::move(answer);
    }
};

// Member order matters here. The paths and the defaults are built from `folder`, each reference
// follows the shared pointer it looks into, and `trims` comes last so that it would be destroyed
// before everything it uses.
struct TrimFixture : ::testing::Test {
    QTemporaryDir folder;
    QString clip = folder.filePath("clip.mp4");
    QString captures = folder.filePath("Captures");
    Defaults::UserDefaults defaults { folder.filePath("defaults"), "test" };
    CapturePreferencesStore preferences { defaults };
    FakePreview preview;
    FakeAlerts alerts;
    Async::FakeClock clock;
    QStringList lines;
    // The coordinator shares ownership through its environment. The fixture keeps its own pointer
    // so that `media` stays valid after the coordinator is gone.
    std::shared_ptr<FakeMedia> sharedMedia = std::make_shared<FakeMedia>();
    FakeMedia& media = *sharedMedia;
    std::shared_ptr<FakeDesktop> sharedDesktop = std::make_shared<FakeDesktop>();
    FakeDesktop& desktop = *sharedDesktop;
    std::unique_ptr<TrimCoordinator> trims;

    void SetUp() override
    {
        // A real file is needed because opening a missing one fails, but its content can be any
        // text, as FakeMedia::load() never reads it.
        Files::createExclusive(clip, "movie");
        preferences.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
        TrimCoordinator::Environment env;
        env.media = sharedMedia;
        env.desktop = sharedDesktop;
        env.log = [this](const QString& line) { lines.append(line); };
        // This clock stands still unless a test advances it, which is why the expected log lines
        // can say exactly "0.00 s".
        env.clock = &clock;
        env.defaults = &defaults;
        trims = std::make_unique<TrimCoordinator>(preview, preferences, alerts, std::move(env));
    }

    // The coordinator goes first, and the event loop then gets a turn while the fakes still exist,
    // so work left in the queue doesn't run after they are destroyed.
    void TearDown() override
    {
        trims.reset();
        TestEnvironment::processEvents(0);
    }

    // Waits for opening to finish and returns the newest window, with its trim bar up if the
    // player was ready. Null means that no window is open at all; if an earlier one is still open,
    // a failed opening returns that one.
    TrimWindowController* openClip(std::optional<quint32> display = std::nullopt)
    {
        Async::waitFor(trims->open(QUrl::fromLocalFile(clip), display));
        return trims->windows.isEmpty() ? nullptr : trims->windows.last();
    }

    /// Opens the clip and keeps 1.00–3.50 s in its trim bar.
    TrimWindowController* openAndKeep()
    {
        TrimWindowController* window = openClip();
        media.players.last()->endTrimBar(true, MediaTime(1, 1), MediaTime(35, 10));
        return window;
    }

    // Answers the waiting Save question. The assertion leaves only this helper, so the calling
    // test carries on after a failure here.
    void answer(TrimDesktop::SaveAnswer a)
    {
        ASSERT_TRUE(desktop.question);
        // Emptied before the call, so a question asked from within the answer isn't lost and the
        // same one can't be answered twice.
        auto answering = std::move(desktop.question);
        desktop.question = nullptr;
        answering(a);
    }
};

} // namespace

// Opening a ready video pauses it and puts the trim bar up without a click, so Trim is off until
// the bar ends. Cancelling the bar keeps no range and turns Trim on again.
TEST_F(TrimFixture, openShowsTheWindowAndItsTrimBar)
{
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(lines, QStringList({ "Trim window opened: 1920×1080 px, 12.40 s, 1 open" }));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->model->videoWidth, 1920);
    EXPECT_FALSE(window->model->canTrim()) << "the trim bar is up";
    EXPECT_TRUE(window->model->isTrimming());
    EXPECT_TRUE(media.players.last()->completion);
    EXPECT_TRUE(media.players.last()->paused);

    media.players.last()->endTrimBar(false);
    EXPECT_EQ(lines.last(), "Trim: the trim bar was cancelled");
    EXPECT_EQ(window->model->range(), std::nullopt);
    EXPECT_TRUE(window->model->canTrim());
}

TEST_F(TrimFixture, theSameFileOpensOneWindowWhateverThePath)
{
    openClip();
    QFile::link(clip, folder.filePath("link.mp4"));
    // The folder has to exist for "sub/.." to lead anywhere in the file system.
    QDir().mkpath(folder.filePath("sub"));
    for (const QString& path : { folder.filePath("link.mp4"), folder.filePath("sub/../clip.mp4") }) {
        Async::waitFor(trims->open(QUrl::fromLocalFile(path), std::nullopt));
        EXPECT_EQ(lines.last(), "Trim window already open on that video, brought to the front");
    }
    EXPECT_EQ(trims->windows.size(), 1);
}

// Covers two failures with the same log line: first the file is missing, then it exists but
// loading throws. The alert names the video without its extension.
TEST_F(TrimFixture, aVideoThatCannotBeOpenedIsReportedWithItsName)
{
    QFile::remove(clip);
    EXPECT_EQ(openClip(), nullptr);
    Files::createExclusive(clip, "damaged");
    media.loadFailure = std::make_exception_ptr(RecordingError::noFrames());
    EXPECT_EQ(openClip(), nullptr);
    EXPECT_EQ(lines, QStringList({ "Trim: couldn't open the video", "Trim: couldn't open the video" }));
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown.at(0), std::pair(QString("Couldn't open “clip”"), QString()));
}

TEST_F(TrimFixture, aPlayerThatNeverGetsReadyLeavesTheWindowUntrimmable)
{
    media.initialState = TrimPlayer::Status::unknown;
    auto opening = trims->open(QUrl::fromLocalFile(clip), std::nullopt);
    // Checked without waiting: opening gets as far as making the player before it first suspends,
    // so the loop below has a player to wait for.
    ASSERT_EQ(media.players.size(), 1);
    // At most 150 steps of 20 ms, which is 3 s on the fake clock. Each step also needs a turn of
    // the event loop, so that the waiting coroutine can resume and look again.
    for (int i = 0; i < 150 && !lines.contains("Trim: the video can't be trimmed"); ++i) {
        clock.advance(std::chrono::milliseconds(20));
        TestEnvironment::processEvents(0);
    }
    Async::waitFor(std::move(opening));
    EXPECT_EQ(lines.last(), "Trim: the video can't be trimmed");
    TrimModel& model = *trims->windows.last()->model;
    EXPECT_FALSE(model.canTrim());

    // Ready after all: the Trim button works, but no trim bar opens by itself that late.
    media.players.last()->state = TrimPlayer::Status::readyToPlay;
    // `state` is a plain field, so changing it tells nobody; the signal is what makes the window
    // look at the player again.
    Q_EMIT media.players.last()->readinessChanged();
    EXPECT_TRUE(model.canTrim());
    EXPECT_FALSE(model.isTrimming());
}

// A word that names no size, such as "huge", and an invalid QVariant both fall back to medium.
TEST_F(TrimFixture, gifSizeComesFromTheDefaults)
{
    for (const auto& [stored, expected] : { std::pair { QVariant("large"), GIFExport::Size::large },
             std::pair { QVariant("small"), GIFExport::Size::small }, std::pair { QVariant("huge"), GIFExport::Size::medium },
             std::pair { QVariant(), GIFExport::Size::medium } }) {
        defaults.set(TrimModel::gifSizeKey, stored);
        EXPECT_EQ(TrimModel::storedGIFSize(defaults), expected) << stored.toString().toStdString();
    }
}

TEST_F(TrimFixture, trimmedRangeFromTheTrimBar)
{
    TrimWindowController* window = openClip();
    FakePlayer* player = media.players.last();
    const MediaTime duration = window->model->duration;
    struct Case {
        MediaTime reverse, forward;
        std::optional<TimeRange> expected;
    };
    // With a 12.40 s video: ends within 5 ms and 8 ms of the video's own count as nothing trimmed;
    // an end 5 s too late is cut back to 12.40 s; an invalid or negative start becomes zero; and
    // equal start and end keep nothing.
    const QList<Case> cases {
        { MediaTime(5, 1000), duration - MediaTime(8, 1000), std::nullopt },
        { MediaTime::zero(), duration - MediaTime(2, 1), TimeRange { MediaTime::zero(), duration - MediaTime(2, 1) } },
        { MediaTime(1, 1), duration + MediaTime(5, 1), TimeRange::fromStartToEnd(MediaTime(1, 1), duration) },
        { MediaTime::invalid(), MediaTime(3, 1), TimeRange { MediaTime::zero(), MediaTime(3, 1) } },
        { MediaTime(-1, 1), MediaTime(3, 1), TimeRange { MediaTime::zero(), MediaTime(3, 1) } },
        { MediaTime(3, 1), MediaTime(3, 1), std::nullopt },
    };
    for (const Case& c : cases) {
        player->reverse = c.reverse;
        player->forward = c.forward;
        EXPECT_EQ(window->trimmedRange(), c.expected) << c.reverse.description().toStdString();
    }
    player->item = false;
    EXPECT_EQ(window->trimmedRange(), std::nullopt);
}

TEST_F(TrimFixture, trimBarOutcomes)
{
    TrimWindowController* window = openClip();
    FakePlayer* player = media.players.last();
    player->endTrimBar(true, MediaTime(1, 1), MediaTime(35, 10));
    EXPECT_EQ(lines.last(), "Trim: kept 1.00–3.50 s of 12.40 s");
    EXPECT_EQ(window->model->range(), TimeRange::fromStartToEnd(MediaTime(1, 1), MediaTime(35, 10)));

    // Cancelling a later trim bar must leave the range kept by the earlier one.
    window->trimAction()->trigger();
    player->endTrimBar(false);
    EXPECT_EQ(window->model->range(), TimeRange::fromStartToEnd(MediaTime(1, 1), MediaTime(35, 10)));

    // Choosing the full length is the same as keeping no range, so the earlier 1.00–3.50 s is
    // dropped.
    window->trimAction()->trigger();
    player->endTrimBar(true, MediaTime::zero(), window->model->duration);
    EXPECT_EQ(lines.last(), "Trim: kept the whole video, 12.40 s");
    EXPECT_EQ(window->model->range(), std::nullopt);

    // A player that cannot begin: nothing changes and nobody is called back.
    player->canBegin = false;
    // The model is made to allow trimming, so it is the player's refusal alone that stops
    // beginTrimming().
    window->model->setCanTrim(true);
    window->beginTrimming([](bool) { ADD_FAILURE() << "called back"; });
    EXPECT_FALSE(window->model->isTrimming());
    EXPECT_FALSE(player->completion);
}

// Goes through the states one at a time and checks all four toolbar controls in each. Being unable
// to trim turns off only Trim, while a trim bar, a GIF or a save in progress turns off everything.
TEST_F(TrimFixture, toolbarStates)
{
    TrimWindowController* window = openClip();
    media.players.last()->endTrimBar(false);
    TrimModel& m = *window->model;
    struct Case {
        const char* name;
        std::function<void()> set;
        bool trim, size, gif, save;
    };
    const TimeRange kept { MediaTime(1, 1), MediaTime(1, 1) };
    // A progress of 0.0 already counts as making a GIF; only an empty optional means that none is
    // running.
    const QList<Case> cases {
        { "idle, nothing kept", [&] {}, true, true, true, false },
        { "a kept range", [&] { m.setRange(kept); }, true, true, true, true },
        { "cannot trim", [&] { m.setCanTrim(false); }, false, true, true, true },
        { "trimming", [&] { m.setTrimming(true); }, false, false, false, false },
        { "making a GIF", [&] { m.setGIFProgress(0.0); }, false, false, false, false },
        { "saving", [&] { m.setSaving(true); }, false, false, false, false },
    };
    for (const Case& c : cases) {
        // Every round starts from the same idle state, so no case inherits what the one before it
        // set. The range is kept in all but the first, which shows that Save goes off in the last
        // three because of the work in progress and not for lack of a range.
        m.setCanTrim(true);
        m.setTrimming(false);
        m.setGIFProgress(std::nullopt);
        m.setSaving(false);
        m.setRange(QByteArray(c.name) == "idle, nothing kept" ? std::nullopt : std::optional(kept));
        c.set();
        EXPECT_EQ(window->trimAction()->isEnabled(), c.trim) << c.name;
        EXPECT_EQ(window->gifSizeMenu()->isEnabled(), c.size) << c.name;
        EXPECT_EQ(window->saveGIFAction()->isEnabled(), c.gif) << c.name;
        EXPECT_EQ(window->saveAction()->isEnabled(), c.save) << c.name;
    }
    m.setGIFProgress(0.25);
    ASSERT_TRUE(window->progressSheet());
    EXPECT_DOUBLE_EQ(window->progressSheet()->progress(), 0.25);
    m.setGIFProgress(std::nullopt);
    // The sheet may go away only after a turn of the event loop, hence the wait here, while its
    // appearance above is checked at once.
    EXPECT_TRUE(waitUntil([&] { return !window->progressSheet(); }));

    EXPECT_EQ(TrimWindowController::gifSizeTitle(GIFExport::Size::small, 640), "Small (480 px)");
    EXPECT_EQ(TrimWindowController::gifSizeTitle(GIFExport::Size::medium, 640), "Medium (640 px)");
    EXPECT_EQ(TrimWindowController::gifSizeTitle(GIFExport::Size::large, 1920), "Large (1920 px)");
}

// Runs one save per case in the same fixture. A finished save closes the window and shows a card,
// even when the whole video couldn't go to the Trash; a thrown error leaves the window open, shows
// an alert and makes no card.
TEST_F(TrimFixture, saveOutcomes)
{
    struct Case {
        const char* name;
        TrimDesktop::SaveAnswer answer;
        std::optional<VideoTrim::Replaced> outcome;
        bool fails;
        QStringList lines;
        int alerts;
        bool windowOpen;
        QString cardFile;
    };
    const QString kept = "clip trimmed.mp4";
    const QList<Case> cases {
        { "new video", TrimDesktop::SaveAnswer::newVideo, std::nullopt, false,
            { "Trim: saved as a new video, 1.00–3.50 s of 12.40 s", "Trim: written in 0.00 s" }, 0, false, kept },
        { "replaced", TrimDesktop::SaveAnswer::replace, VideoTrim::Replaced::replaced(std::nullopt), false,
            { "Trim: replaced the video, the whole one is in the Trash, 1.00–3.50 s of 12.40 s",
                "Trim: written in 0.00 s" },
            0, false, "clip.mp4" },
        { "kept both", TrimDesktop::SaveAnswer::replace, VideoTrim::Replaced::keptBoth(QUrl()), false,
            { "Trim: the Trash refused the whole video, saved as a new one instead", "Trim: written in 0.00 s" }, 1,
            false, kept },
        { "thrown", TrimDesktop::SaveAnswer::newVideo, std::nullopt, true,
            { "Trim: couldn't save the trimmed video: RecordingError: The operation couldn't be completed. "
              "(No space left on device.)" },
            1, true, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrimWindowController* window = openAndKeep();
        // A finished save can delete the controller, so its model is read only through this
        // guarded pointer. The raw `window` is used after the save only as an address to look up,
        // or when the case says that the window stays open.
        QPointer<TrimWindowController> watched(window);
        lines.clear();
        alerts.shown.clear();
        preview.cards.clear();
        media.replaceOutcome = c.outcome;
        // The table holds an empty URL for this case; the real one is filled in here, and the card
        // must then show it.
        if (media.replaceOutcome && media.replaceOutcome->kind == VideoTrim::Replaced::Case::keptBoth)
            media.replaceOutcome->url = QUrl::fromLocalFile(folder.filePath(kept));
        // POSIX error 28 is "No space left on device", the text the expected log line ends with.
        media.saveFailure = c.fails
            ? std::make_exception_ptr(RecordingError::system(Media::MediaError::posixDomain, 28))
            : nullptr;
        window->saveAction()->trigger();
        answer(c.answer);
        EXPECT_TRUE(waitUntil([&] { return !watched || !watched->model->isSaving(); }));
        EXPECT_TRUE(waitUntil([&] { return lines.size() >= c.lines.size(); }));
        TestEnvironment::processEvents(0);
        // Only the first lines are compared, because others, such as the one for the closing
        // window, may follow them.
        EXPECT_EQ(lines.mid(0, c.lines.size()), c.lines);
        EXPECT_EQ(alerts.shown.size(), c.alerts);
        EXPECT_EQ(trims->windows.contains(window), c.windowOpen);
        if (c.cardFile.isEmpty()) {
            EXPECT_TRUE(preview.cards.isEmpty());
        } else {
            // The card needs a frame of the video first, so it can come after the log lines. Its 3
            // s are the length that FakeMedia::cardFrame() gives.
            EXPECT_TRUE(waitUntil([&] { return !preview.cards.isEmpty(); }));
            ASSERT_EQ(preview.cards.size(), 1);
            const PreviewContent& card = preview.cards.first().first;
            EXPECT_EQ(card.fileURL, QUrl::fromLocalFile(folder.filePath(c.cardFile)));
            EXPECT_EQ(card.displayID, 7u);
            EXPECT_EQ(card.scale, 1);
            EXPECT_EQ(card.video, (PreviewVideo { std::chrono::seconds(3), PreviewVideo::Kind::video }));
        }
        if (c.windowOpen)
            window->window()->close();
        // Frees the name "clip trimmed.mp4" for the next case, which expects to save under it
        // again.
        QFile::remove(folder.filePath(kept));
        // The next case opens the same clip. With this window still listed it would be brought to
        // the front instead, and no new player or trim bar would appear.
        EXPECT_TRUE(waitUntil([&] { return trims->windows.isEmpty(); }));
    }
    // Each round clears the alerts, so this one belongs to the last case, the thrown error.
    EXPECT_EQ(alerts.shown.at(0).first, "Couldn't save the trimmed video");
}

TEST_F(TrimFixture, saveQuestionAndClosingWhileSaving)
{
    TrimWindowController* window = openClip();
    media.players.last()->endTrimBar(false);
    window->saveAction()->trigger();
    // The Save action is off with nothing kept, and triggering it does nothing, so the coordinator
    // is also called directly to show that it checks for itself.
    trims->askToSave(window);
    EXPECT_FALSE(desktop.question) << "nothing kept, no question";
    window->trimAction()->trigger();
    media.players.last()->endTrimBar(true, MediaTime(1, 1), MediaTime(35, 10));

    window->saveAction()->trigger();
    answer(TrimDesktop::SaveAnswer::cancel);
    EXPECT_EQ(lines.last(), "Trim: Save cancelled at the question");

    // Saving is set by hand to hold the window in that state: closing must be refused until it is
    // over.
    window->model->setSaving(true);
    window->window()->close();
    EXPECT_TRUE(trims->windows.contains(window));
    window->model->setSaving(false);
    window->window()->close();
    EXPECT_FALSE(trims->windows.contains(window));
    EXPECT_EQ(lines.last(), "Trim window closed, 0 open");
}

TEST_F(TrimFixture, aGIFPressedTwiceIsOneTaskAndEndsOnACard)
{
    Gate gate;
    media.gifGate = &gate;
    TrimWindowController* window = openAndKeep();
    window->model->setGIFSize(GIFExport::Size::small);
    window->saveGIFAction()->trigger();
    // The action is off while a GIF is being made, so the second press goes straight to the
    // coordinator, with the first task still held at the gate.
    trims->saveGIF(window);
    EXPECT_EQ(media.gifCalls, 1);
    EXPECT_EQ(defaults.string(TrimModel::gifSizeKey), "small");
    EXPECT_EQ(media.gifWidths, QList<int>({ 480 }));
    EXPECT_TRUE(waitUntil([&] { return window->model->gifProgress() == 0.5; }));
    gate.open();
    EXPECT_TRUE(waitUntil([&] { return !window->model->gifProgress(); }));
    EXPECT_FALSE(trims->hasGIFTask(window));
    // The size and the 38 instants come from FakeMedia::exportGIF(): 480 wide gives 270 high, and
    // 2.5 s at 15 a second gives 37.5, rounded up.
    EXPECT_EQ(lines.last(),
        "GIF: small, 480×270 px, 31 frame(s) for 38 instant(s), 1.25 MB in 0.00 s, 1.00–3.50 s of 12.40 s");
    EXPECT_TRUE(QFile::exists(captures + "/clip.gif"));
    // Hidden files are listed too, so a leftover working file with a dot in front of its name
    // would fail the test.
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList({ "clip.gif" }));
    ASSERT_TRUE(waitUntil([&] { return !preview.cards.isEmpty(); }));
    // 3.50 − 1.00 is 2500 ms: the card shows the length of the kept range, not the 3 s from
    // cardFrame().
    EXPECT_EQ(preview.cards.last().first.video,
        (PreviewVideo { std::chrono::milliseconds(2500), PreviewVideo::Kind::gif }));

    // The next GIF of the same video gets the next free name.
    media.gifGate = nullptr;
    window->saveGIFAction()->trigger();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(captures + "/clip 2.gif"); }));
}

TEST_F(TrimFixture, aCancelledOrFailedGIFLeavesNoFile)
{
    Gate gate;
    media.gifGate = &gate;
    TrimWindowController* window = openAndKeep();
    window->saveGIFAction()->trigger();
    ASSERT_TRUE(window->progressSheet());
    window->progressSheet()->reject();
    // The fake notices the cancelling only after its gate, so without this the task would never
    // end.
    gate.open();
    EXPECT_TRUE(waitUntil([&] { return !window->model->gifProgress(); }));
    EXPECT_EQ(lines.last(), "GIF: cancelled");
    // Cancelling is the user's choice, so it is logged but raises no alert, unlike the failure
    // below.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());

    media.gifGate = nullptr;
    media.gifFailure = std::make_exception_ptr(Files::FileError("write", "x.gif", EFBIG));
    window->saveGIFAction()->trigger();
    EXPECT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown.last().first, "Couldn't make the GIF");
    EXPECT_TRUE(lines.last().startsWith("GIF: couldn't make it: FileError")) << lines.last().toStdString();
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Closing the window cancels its GIF.
    Gate second;
    media.gifGate = &second;
    media.gifFailure = nullptr;
    window->saveGIFAction()->trigger();
    // Shares ownership of the model, so its progress can still be read after closing has removed
    // the window.
    std::shared_ptr<TrimModel> model = window->model;
    window->window()->close();
    second.open();
    EXPECT_TRUE(waitUntil([&] { return !model->gifProgress(); }));
    // An earlier "GIF: cancelled" is already in the log, so the check is on the last line. Waiting
    // for it also ends the task before `second`, a local, is destroyed.
    EXPECT_TRUE(waitUntil([&] { return lines.last() == "GIF: cancelled"; }));
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(TrimFixture, quitCancelsAndAwaitsRunningGIFs)
{
    Gate gate;
    media.gifGate = &gate;
    TrimWindowController* window = openAndKeep();
    window->saveGIFAction()->trigger();
    bool done = false;
    auto quitting = quit(*trims, &done);
    TestEnvironment::processEvents(0);
    // Quitting has to wait here, because the GIF is still held at the gate.
    EXPECT_FALSE(done);
    gate.open();
    // Gives it up to 100 steps of 20 ms, 2 s on the fake clock. The clock is moved as well because
    // a wait on it would otherwise never end.
    for (int i = 0; i < 100 && !done; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        TestEnvironment::processEvents(1);
    }
    EXPECT_TRUE(done);
    // An empty folder shows that the GIF was cancelled; had quitting let it finish, clip.gif would
    // be here.
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(TrimCoordinatorTests, timingTextAndPlacement)
{
    EXPECT_EQ(TrimCoordinator::timingText(std::nullopt, MediaTime(1240, 100)), "the whole video, 12.40 s");
    EXPECT_EQ(TrimCoordinator::timingText(TimeRange::fromStartToEnd(MediaTime(1, 1), MediaTime(35, 10)),
                  MediaTime(1240, 100)),
        "1.00–3.50 s of 12.40 s");

    struct Case {
        QSizeF video;
        double scale;
        QSizeF expected;
    };
    const QRectF visible(0, 25, 1440, 875);
    // 2880×1800 at scale 2 is 1440×900. The expected sizes fit a height with 52 added: 1440×952
    // shrunk to a height of 700, which is 0.8 of 875, is 1058.82 wide. The 640×360 video gets 360
    // + 52 = 412, and both small videos come out 800 wide.
    for (const Case& c : { Case { { 2880, 1800 }, 2, { 1058.82, 700 } }, Case { { 640, 360 }, 1, { 800, 412 } },
             Case { { 100, 50 }, 1, { 800, 360 } } }) {
        const QRectF frame = TrimCoordinator::windowFrame(visible, c.scale, c.video);
        EXPECT_NEAR(frame.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(frame.height(), c.expected.height(), 0.01);
        EXPECT_NEAR(frame.center().x(), visible.center().x(), 0.01);
        EXPECT_NEAR(frame.center().y(), visible.center().y(), 0.01);
    }
}
