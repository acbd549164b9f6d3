// Trimming as a user does it, on the test session's X server: real FFmpeg files, real windows, XTest input.
#include "App/Common/AlertPresenter.h"
#include "App/Trim/MoviePlayerView.h"
#include "App/Trim/TrimCoordinator.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "NumberedMovie.h"
#include "Platform/Async/Run.h"
#include "Platform/Audio/SoundCapture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/Media/MovieReader.h"
#include "support/AppSession.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/resource.h>

using Media::MediaTime;
using TestEnvironment::waitUntil;

namespace {

QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

/// The number the first picture of a movie shows, and how long the movie lasts.
std::pair<int, double> firstPictureAndLength(const QString& path)
{
    Media::MovieReader reader(path);
    const auto picture = reader.next();
    if (!picture)
        return { -1, 0 };
    return { NumberedMovie::numberShown(picture->bgra(picture->width(), picture->height()).bytes, picture->width(),
                 picture->height()),
        reader.duration().seconds() };
}

/// What the session's speakers play, read from their monitor: mono samples as they come.
class Speakers final : public Audio::SoundCaptureOutput {
public:
    Speakers()
        : m_capture(Audio::makePulseSoundCapture({ "vantorelle_speakers.monitor", 48000, 1, true }, this))
    {
        m_capture->start();
    }
    ~Speakers() override { m_capture->stop(); }
    void soundCaptured(const Media::SampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
        const auto* values = reinterpret_cast<const float*>(buffer.buffers.first().data.constData());
        m_samples.insert(m_samples.end(), values, values + buffer.sampleCount);
    }
    void soundCaptureFailed(const QString&) override { }
    std::vector<float> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    /// Seconds from the first loud sample to the last one read; 0 before anything loud.
    double heardSeconds() const
    {
        const std::vector<float> all = samples();
        const auto first = std::find_if(all.begin(), all.end(), [](float v) { return std::fabs(v) > 0.1f; });
        return double(all.end() - first) / 48000;
    }
    /// Loud samples among the last `count`.
    qsizetype loudInLast(qsizetype count) const
    {
        const std::vector<float> all = samples();
        return std::count_if(all.end() - std::min<qsizetype>(count, qsizetype(all.size())), all.end(),
            [](float v) { return std::fabs(v) > 0.1f; });
    }

private:
    std::unique_ptr<Audio::SoundCapture> m_capture;
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
};

/// The power of `frequency` in `samples` (Goertzel over a Hann window), in decibels.
double level(const std::vector<float>& samples, double frequency)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(samples.size()));
        const double s0 = window * samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 10 * std::log10(s1 * s1 + s2 * s2 - k * s1 * s2 + 1e-12);
}

QMessageBox* visibleQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

struct TrimSession : ::testing::Test {
    QTemporaryDir folder;
    QString clip = folder.filePath("clip.mp4");
    QString captures = folder.filePath("Captures");
    Defaults::UserDefaults defaults { folder.filePath("defaults"), "test" };
    CapturePreferencesStore preferences { defaults };
    FakePreview preview;
    FakeAlerts alerts;
    QStringList lines;
    std::unique_ptr<TrimCoordinator> trims;
    /// The pointer a user moves, and the screen as another client sees it.
    AppSession::Desktop desktop;

    void SetUp() override
    {
        NumberedMovie::write(clip, NumberedMovie::Options {});
        preferences.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
        TrimCoordinator::Environment env = TrimCoordinator::Environment::system(defaults);
        env.log = [this](const QString& line) { lines.append(line); };
        trims = std::make_unique<TrimCoordinator>(preview, preferences, alerts, std::move(env));
    }
    void TearDown() override { trims.reset(); }

    /// Opens the clip; answers its window once the trim bar is up.
    TrimWindowController* openClip()
    {
        Async::waitFor(trims->open(QUrl::fromLocalFile(clip), std::nullopt));
        if (trims->windows.isEmpty())
            return nullptr;
        TrimWindowController* window = trims->windows.last();
        waitUntil([&] {
            return window->window()->isVisible() && window->window()->windowHandle()
                && window->window()->windowHandle()->isExposed() && window->model->isTrimming();
        });
        // The window manager may still move the window it just mapped: clicks are aimed where Qt places it.
        waitUntil([&] { return desktop.isSettledWhereQtPlacesIt(*window->window()); });
        return window;
    }

    /// Drags both handles inwards and presses OK; answers the kept range in seconds as the trim bar shows it.
    std::pair<double, double> keepAPart(TrimWindowController* window, int startBy, int endBy)
    {
        auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
        TrimBar* bar = player->trimBar();
        const QPoint start = bar->mapToGlobal(bar->handleCentre(true));
        desktop.drag(start, start + QPoint(startBy, 0));
        EXPECT_TRUE(waitUntil([&] { return bar->start() > 0; })) << "the start handle did not move";
        const qint64 whole = bar->end();
        const QPoint end = bar->mapToGlobal(bar->handleCentre(false));
        desktop.drag(end, end - QPoint(endBy, 0));
        EXPECT_TRUE(waitUntil([&] { return bar->end() < whole; })) << "the end handle did not move";
        const std::pair<double, double> shown { bar->start() / 1e6, bar->end() / 1e6 };
        desktop.click(centreOf(bar->okButton()));
        waitUntil([&] { return !window->model->isTrimming(); });
        return shown;
    }

    void save(TrimWindowController* window, const QString& answer)
    {
        QToolBar* toolbar = window->window()->findChild<QToolBar*>();
        desktop.click(centreOf(toolbar->widgetForAction(window->saveAction())));
        ASSERT_TRUE(waitUntil([] { return visibleQuestion() != nullptr; })) << "no Save question";
        QMessageBox* box = visibleQuestion();
        // Found first, clicked after: the click answers the question, and the box goes with its buttons.
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer)
                chosen = button;
        ASSERT_NE(chosen, nullptr) << "no " << answer.toStdString() << " button";
        desktop.click(centreOf(chosen));
    }
};

} // namespace

TEST_F(TrimSession, theKeptPartSavedAsANewVideoAndInPlace)
{
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->model->isTrimming()) << "no trim bar";

    const auto [start, end] = keepAPart(window, 150, 120);
    ASSERT_LT(start, end);
    ASSERT_TRUE(window->model->range());
    EXPECT_NEAR(window->model->range()->start.seconds(), start, 1e-6);
    EXPECT_NEAR(window->model->range()->end().seconds(), end, 1e-6);

    save(window, "New Video");
    ASSERT_TRUE(waitUntil([&] { return !preview.cards.isEmpty(); })) << lines.join('\n').toStdString();
    const QString trimmed = folder.filePath("clip trimmed.mp4");
    EXPECT_EQ(preview.cards.first().first.fileURL, QUrl::fromLocalFile(trimmed));
    const auto [number, length] = firstPictureAndLength(trimmed);
    EXPECT_EQ(number, int(std::floor(start * 30 + 1e-6)));
    EXPECT_NEAR(length, end - start, 1.0 / 30);
    EXPECT_TRUE(trims->windows.isEmpty());

    // Replace: the trimmed part under the old name, the whole video in the Trash.
    window = openClip();
    ASSERT_NE(window, nullptr);
    const auto [start2, end2] = keepAPart(window, 60, 200);
    save(window, "Replace");
    ASSERT_TRUE(waitUntil([&] { return preview.cards.size() == 2; })) << lines.join('\n').toStdString();
    const auto [number2, length2] = firstPictureAndLength(clip);
    EXPECT_EQ(number2, int(std::floor(start2 * 30 + 1e-6)));
    EXPECT_NEAR(length2, end2 - start2, 1.0 / 30);
    const QString trashed = Files::xdgDataHome() + "/Trash/files/clip.mp4";
    EXPECT_NEAR(firstPictureAndLength(trashed).second, 6.0, 1.0 / 30);
    EXPECT_EQ(QDir(folder.path()).entryList({ "*.mp4", ".*.mp4" }, QDir::Files | QDir::Hidden),
        QStringList({ "clip trimmed.mp4", "clip.mp4" }));
}

TEST_F(TrimSession, badInputIsReportedAndLosesNothing)
{
    // The disk full while replacing: the original stays, no hidden file is left, the alert says so.
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
    player->trimBar()->setHandles(1'000'000, 4'000'000);
    player->trimBar()->okButton()->click();
    ASSERT_TRUE(window->model->range());
    const QByteArray whole = *Files::readAll(clip);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8'000;
    setrlimit(RLIMIT_FSIZE, &small);
    auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &old); });
    trims->saveTrimmed(window, *window->model->range(), true);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown.last().first, "Couldn't save the trimmed video");
    EXPECT_TRUE(lines.last().startsWith("Trim: couldn't save the trimmed video: ")) << lines.last().toStdString();
    EXPECT_EQ(*Files::readAll(clip), whole);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "clip.mp4" }));

    // The disk full in the middle of a GIF: no file in the capture folder.
    small.rlim_cur = 1'500;
    setrlimit(RLIMIT_FSIZE, &small);
    window->model->setGIFSize(GIFExport::Size::large);
    trims->saveGIF(window);
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 2; }));
    EXPECT_EQ(alerts.shown.last().first, "Couldn't make the GIF");
    EXPECT_FALSE(window->model->gifProgress());
    EXPECT_EQ(QDir(captures).entryList(QDir::Files | QDir::Hidden), QStringList());
    restore.dismiss();
    setrlimit(RLIMIT_FSIZE, &old);
    window->window()->close();

    // A damaged movie.
    QFile::remove(clip);
    Files::createExclusive(clip, QByteArray(4096, 'x'));
    Async::waitFor(trims->open(QUrl::fromLocalFile(clip), std::nullopt));
    EXPECT_EQ(lines.last(), "Trim: couldn't open the video");
    EXPECT_EQ(alerts.shown.last().first, "Couldn't open “clip”");
    EXPECT_TRUE(trims->windows.isEmpty());
}

TEST(TrimSessionApp, theAppOpensAVideoGivenOnItsCommandLine)
{
    const AppSession::User user;
    user.seedAccepted();
    const QString clip = user.home + "/clip.mp4";
    NumberedMovie::write(clip, NumberedMovie::Options {});
    QProcess app;
    user.startProgram(app, AppSession::builtApp(), { clip });
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });
    const QRegularExpression opened("Trim window opened: 320×180 px, 6\\.0\\d s, 1 open");
    EXPECT_TRUE(waitUntil([&] { return !user.logLines().filter(opened).isEmpty(); }, 90000))
        << user.logLines().join('\n').toStdString();
}

TEST_F(TrimSession, thePictureIsRepaintedWholeWhenTheTrimBarCloses)
{
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
    keepAPart(window, 60, 60);
    // What the screen shows of the player, against the player drawn afresh: no band of the old layout may stay.
    const auto stalePixels = [&] {
        const QImage shown = desktop.grab(QRect(player->mapToGlobal(QPoint()), player->size()));
        const QImage drawn = player->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown.size() != drawn.size())
            return qsizetype(-1);
        qsizetype stale = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                stale += (shown.pixel(x, y) & 0xffffff) != (drawn.pixel(x, y) & 0xffffff);
        return stale;
    };
    EXPECT_TRUE(waitUntil([&] { return stalePixels() == 0; })) << stalePixels() << " stale pixels";
}

TEST_F(TrimSession, thePlayerPlaysBothTracksInStepWithThePicturesAndPausesAndSeeksWithThem)
{
    Speakers speakers;
    ASSERT_TRUE(waitUntil([&] { return !speakers.samples().empty(); })) << "nothing read from the speakers";
    MoviePlayerView player(clip);
    player.resize(480, 360);
    player.show();
    ASSERT_TRUE(waitUntil([&] {
        return player.status() == TrimPlayer::Status::readyToPlay && player.windowHandle()->isExposed()
            && desktop.isSettledWhereQtPlacesIt(player);
    }));
    QAbstractButton* play = player.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_NE(play, nullptr);

    // Played from the start: the picture on screen is the one of the sound being heard (the monitor hears it a
    // little after the speakers would, by its own delay).
    desktop.click(centreOf(play));
    ASSERT_TRUE(waitUntil([&] { return speakers.heardSeconds() >= 1.5; }, 20000)) << "no sound";
    EXPECT_NEAR(player.shownTime() / 1e6, speakers.heardSeconds(), 0.1);
    const std::vector<float> all = speakers.samples();
    const std::vector<float> lately(all.end() - 24000, all.end());
    EXPECT_GE(level(lately, 440) - level(lately, 550), 20);
    EXPECT_GE(level(lately, 660) - level(lately, 550), 20);

    // Paused: sound and pictures stop together, and stay stopped for the next half second the speakers play.
    desktop.click(centreOf(play));
    EXPECT_TRUE(waitUntil([&] { return speakers.loudInLast(4800) == 0; }, 2000)) << "sound after the pause";
    const qint64 pausedAt = player.shownTime();
    const size_t pausedSamples = speakers.samples().size();
    ASSERT_TRUE(waitUntil([&] { return speakers.samples().size() >= pausedSamples + 24000; }));
    EXPECT_EQ(player.shownTime(), pausedAt);
    EXPECT_EQ(speakers.loudInLast(24000), 0);

    // Sought to 4 s and played on: the sound starts again there, in step with the pictures.
    auto* slider = player.findChild<QSlider*>();
    slider->setSliderDown(true);
    slider->setSliderPosition(4000);
    slider->setSliderDown(false);
    ASSERT_TRUE(waitUntil([&] { return std::abs(player.shownTime() - 4'000'000) < 40'000; })) << player.shownTime();
    const size_t before = speakers.samples().size();
    const auto heardSinceSeek = [&] {
        const std::vector<float> heard = speakers.samples();
        const auto firstLoud = std::find_if(
            heard.begin() + qsizetype(before), heard.end(), [](float v) { return std::fabs(v) > 0.1f; });
        return double(heard.end() - firstLoud) / 48000;
    };
    desktop.click(centreOf(play));
    ASSERT_TRUE(waitUntil([&] { return speakers.loudInLast(48000) > 24000; }, 10000)) << "no sound after the seek";
    ASSERT_TRUE(waitUntil([&] { return heardSinceSeek() >= 1.2; }, 10000));
    // The sound heard so far is read before the picture shown, so the picture is never the older of the two.
    const double heard = heardSinceSeek();
    EXPECT_NEAR((player.shownTime() - 4'000'000) / 1e6, heard, 0.1);
    // Played to the end: the sound ends with the pictures.
    ASSERT_TRUE(waitUntil([&] { return player.shownTime() >= 5'900'000; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return speakers.loudInLast(9600) == 0; }, 3000)) << "sound after the end";
}

namespace {

/// The real media, but a replace whose hidden copy cannot be created, as in a folder that cannot be written.
class ReadOnlyFolderMedia final : public SystemTrimMedia {
public:
    QCoro::Task<VideoTrim::Replaced> replace(QUrl video, Media::TimeRange range, QUrl kept) override
    {
        VideoTrim::Steps steps = VideoTrim::Steps::system();
        steps.write = [](const QString&, const Media::TimeRange&, const QString& destination) {
            throw Media::MediaError(Media::MediaError::posixDomain, EROFS, QStringLiteral("create %1").arg(destination));
        };
        auto work = Async::onWorker(
            [=] { return VideoTrim::replaceNow(video, range, kept, VideoTrim::moveToTrash, steps); });
        co_return co_await work;
    }
};

} // namespace

TEST_F(TrimSession, replacingInAFolderThatCannotBeWrittenKeepsTheOriginalAndLeavesNoHiddenFile)
{
    // Root (as CI runs) ignores permission bits: the refusal a read-only folder gives is injected where the hidden
    // copy is created; every other step is the real one.
    TrimCoordinator::Environment env = TrimCoordinator::Environment::system(defaults);
    env.log = [this](const QString& line) { lines.append(line); };
    env.media = std::make_shared<ReadOnlyFolderMedia>();
    trims = std::make_unique<TrimCoordinator>(preview, preferences, alerts, std::move(env));
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
    player->trimBar()->setHandles(1'000'000, 4'000'000);
    player->trimBar()->okButton()->click();
    ASSERT_TRUE(window->model->range());
    const QByteArray whole = *Files::readAll(clip);
    const QString trash = Files::xdgDataHome() + "/Trash/files";
    const QStringList trashed = QDir(trash).entryList(QDir::Files);

    save(window, "Replace");
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); })) << lines.join('\n').toStdString();
    EXPECT_EQ(alerts.shown.last().first, "Couldn't save the trimmed video");
    EXPECT_TRUE(lines.last().startsWith("Trim: couldn't save the trimmed video: ")) << lines.last().toStdString();
    EXPECT_EQ(*Files::readAll(clip), whole);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "clip.mp4" }));
    EXPECT_EQ(QDir(trash).entryList(QDir::Files), trashed);
    EXPECT_TRUE(preview.cards.isEmpty());
}
