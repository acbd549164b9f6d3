// Trimming as a user does it, on the test session's X server: real FFmpeg files, real windows, XTest input.
#include "App/Common/AlertPresenter.h"
#include "App/Trim/MoviePlayerView.h"
#include "App/Trim/TrimCoordinator.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "NumberedMovie.h"
#include "Platform/Async/Run.h"
#include "Platform/Audio/SoundCapture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/Media/MovieReader.h"
#include "Platform/X11/X11Connection.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"
#include "support/XTestInput.h"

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

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/resource.h>

using Media::MediaTime;
using TestEnvironment::waitUntil;

namespace {

/// The pointer, moved and pressed through XTest as a user's mouse would.
class Pointer {
public:
    void move(QPoint at)
    {
        fake(XCB_MOTION_NOTIFY, 0, at);
    }
    void click(QPoint at)
    {
        move(at);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }
    void drag(QPoint from, QPoint to)
    {
        move(from);
        fake(XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 8; ++step)
            move(from + (to - from) * step / 8);
        fake(XCB_BUTTON_RELEASE, 1);
    }

private:
    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_c.root() : XCB_NONE,
            int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(m_c);
        TestEnvironment::processEvents(60);
    }
    X11::Connection m_c;
};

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
    Pointer pointer;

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
        // The window manager may still move the window it just mapped: wait until it stays put.
        QPoint placed;
        waitUntil([&] {
            const QPoint now = window->window()->mapToGlobal(QPoint());
            const bool settled = now == placed;
            placed = now;
            TestEnvironment::processEvents(100);
            return settled;
        });
        return window;
    }

    /// Drags both handles inwards and presses OK; answers the kept range in seconds as the trim bar shows it.
    std::pair<double, double> keepAPart(TrimWindowController* window, int startBy, int endBy)
    {
        auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
        TrimBar* bar = player->trimBar();
        const QPoint start = bar->mapToGlobal(bar->handleCentre(true));
        pointer.drag(start, start + QPoint(startBy, 0));
        EXPECT_TRUE(waitUntil([&] { return bar->start() > 0; })) << "the start handle did not move";
        const qint64 whole = bar->end();
        const QPoint end = bar->mapToGlobal(bar->handleCentre(false));
        pointer.drag(end, end - QPoint(endBy, 0));
        EXPECT_TRUE(waitUntil([&] { return bar->end() < whole; })) << "the end handle did not move";
        const std::pair<double, double> shown { bar->start() / 1e6, bar->end() / 1e6 };
        pointer.click(centreOf(bar->okButton()));
        waitUntil([&] { return !window->model->isTrimming(); });
        return shown;
    }

    void save(TrimWindowController* window, const QString& answer)
    {
        QToolBar* toolbar = window->window()->findChild<QToolBar*>();
        pointer.click(centreOf(toolbar->widgetForAction(window->saveAction())));
        ASSERT_TRUE(waitUntil([] { return visibleQuestion() != nullptr; })) << "no Save question";
        QMessageBox* box = visibleQuestion();
        // Found first, clicked after: the click answers the question, and the box goes with its buttons.
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer)
                chosen = button;
        ASSERT_NE(chosen, nullptr) << "no " << answer.toStdString() << " button";
        pointer.click(centreOf(chosen));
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
    QTemporaryDir home;
    const QString clip = home.filePath("clip.mp4");
    NumberedMovie::write(clip, NumberedMovie::Options {});
    {
        Defaults::UserDefaults defaults(home.filePath("config/com.zelvix.vantorelle"), "com.zelvix.vantorelle");
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        defaults.set("onboardingCompleted", true);
    }
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VANTORELLE_BUILD_DIR "/bin/vantorelle"), { clip });
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
        }
    });
    const QString log = home.filePath("data/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
    EXPECT_TRUE(waitUntil(
        [&] { return QRegularExpression("Trim window opened: 320×180 px, 6\\.0\\d s, 1 open").match(QString::fromUtf8(Files::readAll(log).value_or(QByteArray()))).hasMatch(); },
        90000))
        << Files::readAll(log).value_or("(no log)").toStdString();
}

TEST_F(TrimSession, thePictureIsRepaintedWholeWhenTheTrimBarCloses)
{
    TrimWindowController* window = openClip();
    ASSERT_NE(window, nullptr);
    auto* player = qobject_cast<MoviePlayerView*>(window->playerView());
    keepAPart(window, 60, 60);
    // What the screen shows of the player, against the player drawn afresh: no band of the old layout may stay.
    XTestInput::Input screen;
    const auto stalePixels = [&] {
        const QImage shown = screen.grab(QRect(player->mapToGlobal(QPoint()), player->size()));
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
    ASSERT_TRUE(waitUntil([&] { return player.status() == TrimPlayer::Status::readyToPlay && player.windowHandle()->isExposed(); }));
    TestEnvironment::processEvents(300);
    QAbstractButton* play = player.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_NE(play, nullptr);

    // Played from the start: the picture on screen is the one of the sound being heard (the monitor hears it a
    // little after the speakers would, by its own delay).
    pointer.click(centreOf(play));
    ASSERT_TRUE(waitUntil([&] { return speakers.heardSeconds() >= 1.5; }, 20000)) << "no sound";
    EXPECT_NEAR(player.shownTime() / 1e6, speakers.heardSeconds(), 0.1);
    std::vector<float> all = speakers.samples();
    const std::vector<float> lately(all.end() - 24000, all.end());
    EXPECT_GE(level(lately, 440) - level(lately, 550), 20);
    EXPECT_GE(level(lately, 660) - level(lately, 550), 20);

    // Paused: sound and pictures stop together.
    pointer.click(centreOf(play));
    TestEnvironment::processEvents(300);
    const qint64 pausedAt = player.shownTime();
    EXPECT_TRUE(waitUntil([&] { return speakers.loudInLast(4800) == 0; }, 2000)) << "sound after the pause";
    TestEnvironment::processEvents(500);
    EXPECT_EQ(player.shownTime(), pausedAt);
    EXPECT_EQ(speakers.loudInLast(24000), 0);

    // Sought to 4 s and played on: the sound starts again there, in step with the pictures.
    auto* slider = player.findChild<QSlider*>();
    slider->setSliderDown(true);
    slider->setSliderPosition(4000);
    slider->setSliderDown(false);
    ASSERT_TRUE(waitUntil([&] { return std::abs(player.shownTime() - 4'000'000) < 40'000; })) << player.shownTime();
    const size_t before = speakers.samples().size();
    pointer.click(centreOf(play));
    ASSERT_TRUE(waitUntil([&] { return speakers.loudInLast(48000) > 24000; }, 10000)) << "no sound after the seek";
    TestEnvironment::processEvents(700);
    all = speakers.samples();
    const auto firstLoud = std::find_if(all.begin() + qsizetype(before), all.end(), [](float v) { return std::fabs(v) > 0.1f; });
    const double heardSinceSeek = double(all.end() - firstLoud) / 48000;
    EXPECT_NEAR((player.shownTime() - 4'000'000) / 1e6, heardSinceSeek, 0.1);
    // Played to the end: the sound ends with the pictures.
    ASSERT_TRUE(waitUntil([&] { return player.shownTime() >= 5'900'000; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return speakers.loudInLast(9600) == 0; }, 3000)) << "sound after the end";
}

TEST_F(TrimSession, replacingInAFolderThatCannotBeWrittenKeepsTheOriginalAndLeavesNoHiddenFile)
{
    // Root (as CI runs) ignores permission bits: the refusal a read-only folder gives is injected where the hidden
    // copy is created; every other step is the real one.
    TrimCoordinator::Environment env = TrimCoordinator::Environment::system(defaults);
    env.log = [this](const QString& line) { lines.append(line); };
    env.replace = [](QUrl video, Media::TimeRange range, QUrl kept, VideoTrim::Trash trash) -> QCoro::Task<VideoTrim::Replaced> {
        VideoTrim::Steps steps = VideoTrim::Steps::system();
        steps.write = [](const QString&, const Media::TimeRange&, const QString& destination) {
            throw Media::MediaError(Media::MediaError::posixDomain, EROFS, QStringLiteral("create %1").arg(destination));
        };
        auto work = Async::onWorker([=] { return VideoTrim::replaceNow(video, range, kept, trash, steps); });
        co_return co_await work;
    };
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
