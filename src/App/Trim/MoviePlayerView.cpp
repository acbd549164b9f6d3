/*
 * Plays a movie in a widget, with a bar for choosing the part to keep. A worker on its own thread
 * decodes pictures and sends them back through queued signals, while the sound is fed from a
 * further thread whose clock paces the pictures. Widget and worker share one counter, the
 * generation: each new request raises it, which stops a running playback and makes queued work and
 * late pictures stale. The worker can't take its next request while a playback runs, so the
 * counter must be raised before a request is queued. Times are in microseconds, except on the
 * slider, which uses milliseconds.
 */
#include "App/Trim/MoviePlayerView.h"

#include "App/Trim/PictureImage.h"
#include "CoreKit/Log.h"
#include "CoreKit/SymbolImages.h"
#include "Platform/Media/MovieSoundReader.h"
#include "Platform/Memory/FreedMemory.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int barHeight = 44;
constexpr int controlsHeight = 34;

// An invalid or endless time becomes 0. For a duration this makes open() report failure, since it
// asks for more than 0.
qint64 microseconds(const Media::MediaTime& time)
{
    return time.isFinite() ? time.convertedTo(1'000'000).value() : 0;
}

// Cuts off to tenths of a second without rounding: 75,480,000 gives 754 tenths, which is 1 minute,
// 15 seconds and 4 tenths, shown as "1:15.4". Minutes run on past 59, as there is no hours field.
QString clockText(qint64 us)
{
    const qint64 tenths = us / 100'000;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

constexpr int soundRate = 48000;
constexpr int soundChannels = 2;
/// Sound is handed to the output in pieces of this many frames (20 ms).
constexpr qint64 soundPiece = soundRate / 50;
/// A sound clock that does not move for this long no longer paces the pictures.
constexpr auto soundStall = std::chrono::seconds(1);

/// The sound of one playback: read from `from` on a thread of its own and written to the output until stopped;
/// past the end of the sound, silence, so its clock goes on for the pictures that remain.
class SoundFeed {
public:
    // The thread starts in the body, when the flags it reads are already set up. The reader is
    // borrowed: it must outlive the feed, and nothing else may use it until the feed is gone.
    SoundFeed(Media::MovieSoundReader& reader, std::unique_ptr<Audio::SoundPlayback> output, qint64 from)
        : m_output(std::move(output))
    {
        m_thread = std::thread([this, &reader, from] { run(reader, from); });
    }
    ~SoundFeed()
    {
        // The order matters: the flag goes up first, so the loop ends and a failure seen after the
        // stop isn't logged as one. The join then guarantees that the reader is free for the next
        // playback.
        m_stopped = true;
        m_output->stop();
        m_thread.join();
    }
    SoundFeed(const SoundFeed&) = delete;
    SoundFeed& operator=(const SoundFeed&) = delete;

    /// Seconds heard since `from`; none once the sound cannot pace the pictures.
    std::optional<double> heard() const
    {
        // Called on the player's thread while run() works on the sound thread, which is why the
        // flags are atomic. An empty result makes PlaybackClock go over to the steady clock.
        if (m_failed || m_output->hasFailed())
            return std::nullopt;
        return m_output->playedSeconds();
    }

private:
    void run(Media::MovieSoundReader& reader, qint64 from)
    {
        if (!m_output->start()) {
            if (!m_stopped)
                Log::app().notice(QStringLiteral("Trim: no sound output (%1); the video plays silent").arg(m_output->error()));
            m_failed = true;
            return;
        }
        // An exception that left a thread's function would end the whole app, so it is caught here
        // and turned into m_failed.
        try {
            reader.seek(Media::MediaTime(from, 1'000'000));
            while (!m_stopped) {
                std::vector<float> piece = reader.read(soundPiece);
                // A short or empty piece is filled up with zeros to 960 frames of two channels,
                // 1,920 values, because the write below hands over that many whatever was read.
                piece.resize(size_t(soundPiece * soundChannels), 0.0f);
                if (!m_output->write(piece.data(), soundPiece))
                    break;
            }
        } catch (const std::exception& e) {
            Log::app().notice(QStringLiteral("Trim: the sound can't be read (%1); the video plays silent").arg(QString::fromUtf8(e.what())));
            m_failed = true;
        }
        if (m_output->hasFailed() && !m_stopped)
            Log::app().notice(QStringLiteral("Trim: the sound output failed (%1)").arg(m_output->error()));
    }

    std::unique_ptr<Audio::SoundPlayback> m_output;
    std::atomic<bool> m_stopped = false;
    std::atomic<bool> m_failed = false;
    std::thread m_thread;
};

/// Where playback is, in seconds since it began: the sound's clock while there is sound that moves, else the
/// steady clock, carried on from where the sound left it.
class PlaybackClock {
public:
    // A null sound means a silent playback, timed by the steady clock from this moment. m_base can
    // copy m_lastMove because that member is declared before it.
    explicit PlaybackClock(const SoundFeed* sound)
        : m_sound(sound)
        , m_lastMove(std::chrono::steady_clock::now())
        , m_base(m_lastMove)
    {
    }

    double now()
    {
        const auto t = std::chrono::steady_clock::now();
        if (m_sound) {
            if (const auto heard = m_sound->heard()) {
                // Only a step forward counts as movement, so a sound clock that jumps back can't
                // turn the playback back.
                if (*heard > m_heard) {
                    m_heard = *heard;
                    m_lastMove = t;
                }
                // A sound that hasn't begun to move holds the pictures at 0 for up to a second
                // before the steady clock takes over.
                if (t - m_lastMove < soundStall)
                    return m_heard;
            }
            // The sound stalled or failed: the pictures go on from where it was.
            m_sound = nullptr;
            m_base = t;
            m_offset = m_heard;
        }
        return m_offset + std::chrono::duration<double>(t - m_base).count();
    }

private:
    const SoundFeed* m_sound;
    double m_heard = 0;
    std::chrono::steady_clock::time_point m_lastMove;
    std::chrono::steady_clock::time_point m_base;
    double m_offset = 0;
};

} // namespace

/// Decodes on the player's thread. Each request carries the generation it was made in; a newer request makes
/// older work stop at its next picture.
class MovieFrameWorker final : public QObject {
    Q_OBJECT
public:
    MovieFrameWorker(QString path, std::shared_ptr<std::atomic<int>> generation, MoviePlayerView::SoundOutputs sound)
        : m_path(std::move(path))
        , m_generation(std::move(generation))
        , m_soundOutputs(std::move(sound))
    {
    }

    // Reads the first picture too, both as proof that the movie can be decoded and to have
    // something to show before playback. opened is emitted ahead of frame so that the slider has
    // its range before the picture sets its position.
    void open()
    {
        try {
            m_reader = std::make_unique<Media::MovieReader>(m_path);
            m_size = QSize(m_reader->width(), m_reader->height());
            const auto first = m_reader->hasVideo() ? m_reader->next() : std::nullopt;
            if (!first) {
                Q_EMIT opened(false, 0);
                return;
            }
            const qint64 duration = microseconds(m_reader->duration());
            Q_EMIT opened(duration > 0, duration);
            Q_EMIT frame(picture(*first), microseconds(first->presentationTime()), m_generation->load());
        } catch (const std::exception&) {
            m_reader.reset();
            Q_EMIT opened(false, 0);
        }
    }

    void showAt(qint64 time, int generation)
    {
        // Dragging can queue requests faster than they are decoded. The outdated ones end here
        // without a seek, so the newest picture comes up soon.
        if (!m_reader || generation != m_generation->load())
            return;
        try {
            m_reader->seek(Media::MediaTime(time, 1'000'000));
            if (const auto shown = m_reader->next())
                Q_EMIT frame(picture(*shown), microseconds(shown->presentationTime()), generation);
        } catch (const std::exception&) {
        }
    }

    // Blocks the worker's thread until the movie or the range ends or the generation changes. An
    // `until` of 0 means no limit. Once the generation has changed, an end signal makes no
    // difference, because the widget compares generations.
    void play(qint64 from, qint64 until, int generation)
    {
        if (!m_reader)
            return;
        try {
            m_reader->seek(Media::MediaTime(from, 1'000'000));
            // Declared ahead of the clock, which keeps a plain pointer to it, so the feed outlives
            // the clock. Leaving this block stops the sound and joins its thread before
            // playbackEnded is sent.
            std::unique_ptr<SoundFeed> sound;
            if (Media::MovieSoundReader* reader = soundReader())
                sound = std::make_unique<SoundFeed>(*reader, m_soundOutputs(), from);
            PlaybackClock clock(sound.get());
            while (generation == m_generation->load()) {
                const auto shown = m_reader->next();
                if (!shown)
                    break;
                const qint64 time = microseconds(shown->presentationTime());
                if (until > 0 && time >= until)
                    break;
                // The picture's distance from the start is compared with the clock: when playing
                // from 2,000,000, a picture at 2,500,000 is due after 0.5 s. A picture that is
                // late, or lies before `from`, is shown at once and not dropped.
                const double due = double(time - from) / 1e6;
                for (double now = clock.now(); now < due; now = clock.now()) {
                    if (generation != m_generation->load())
                        return;
                    // Sleeps at most 5 ms at a time, so that a pause or a seek is noticed quickly
                    // and the sound's clock is read afresh.
                    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(due - now, 0.005)));
                }
                if (generation != m_generation->load())
                    return;
                Q_EMIT frame(picture(*shown), time, generation);
            }
        } catch (const std::exception&) {
        }
        Q_EMIT playbackEnded(generation);
    }

    // Queued to the worker's thread, so no decoding is under way when the readers go. Later
    // requests find no reader and return.
    void release()
    {
        m_reader.reset();
        m_sound.reset();
    }

Q_SIGNALS:
    void opened(bool ok, qint64 duration);
    void frame(const QImage& image, qint64 time, int generation);
    void playbackEnded(int generation);

private:
    QImage picture(const Media::DecodedPicture& decoded) const
    {
        // Pictures are shown at most at the size of a large window; bigger ones are scaled on this thread.
        const double fit = std::min({ 1.0, 1920.0 / std::max(1, decoded.width()), 1200.0 / std::max(1, decoded.height()) });
        return imageOf(decoded.bgra(std::max(1, int(decoded.width() * fit)), std::max(1, int(decoded.height() * fit))));
    }

    /// The movie's sound, opened at the first play; none without sound tracks, an output or when it can't be read.
    Media::MovieSoundReader* soundReader()
    {
        if (!m_soundTried && m_soundOutputs && m_reader->audioTrackCount() > 0) {
            // Set before the attempt, so a sound that can't be opened is tried and logged once and
            // not at each play.
            m_soundTried = true;
            try {
                m_sound = std::make_unique<Media::MovieSoundReader>(m_path, soundRate, soundChannels);
            } catch (const std::exception& e) {
                Log::app().notice(QStringLiteral("Trim: the sound can't be read (%1); the video plays silent").arg(QString::fromUtf8(e.what())));
            }
        }
        return m_sound.get();
    }

    QString m_path;
    std::shared_ptr<std::atomic<int>> m_generation;
    MoviePlayerView::SoundOutputs m_soundOutputs;
    std::unique_ptr<Media::MovieReader> m_reader;
    std::unique_ptr<Media::MovieSoundReader> m_sound;
    bool m_soundTried = false;
    QSize m_size;
};

MoviePlayerView::SoundOutputs MoviePlayerView::pulseAudio()
{
    // Returns a maker, not an output: play() calls it on the worker's thread for each playback
    // with sound, so each one gets its own output. A player given an empty maker plays silent.
    return [] {
        return Audio::makePulseSoundPlayback(
            Audio::SoundPlaybackRequest { soundRate, soundChannels, QGuiApplication::applicationDisplayName() });
    };
}

MoviePlayerView::MoviePlayerView(const QString& path, QWidget* parent, SoundOutputs sound)
    : TrimPlayer(parent)
    , m_generation(std::make_shared<std::atomic<int>>(0))
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("playPause"));
    m_play->setFlat(true);
    m_position = new QSlider(Qt::Horizontal, this);
    m_time = new QLabel(this);
    m_trimBar = new TrimBar(this);
    m_trimBar->hide();
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_play);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addStretch(1);
    layout->addLayout(controls);
    layout->addWidget(m_trimBar);

    // Made without a parent, because Qt doesn't move an object with a parent to another thread.
    // The destructor deletes it instead.
    m_worker = new MovieFrameWorker(path, m_generation, std::move(sound));
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &MovieFrameWorker::opened, this, &MoviePlayerView::opened);
    connect(m_worker, &MovieFrameWorker::frame, this, &MoviePlayerView::showFrame);
    // The end of an older playback can arrive after a newer one has begun. Without the comparison
    // it would turn the button back to "Play" while the newer one runs.
    connect(m_worker, &MovieFrameWorker::playbackEnded, this, [this](int generation) {
        if (generation == m_generation->load()) {
            m_playing = false;
            updateControls();
        }
    });
    connect(m_play, &QPushButton::clicked, this, &MoviePlayerView::togglePlay);
    // sliderMoved comes from the user's dragging and not from setValue, so the position updates in
    // showFrame don't start a seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int ms) { requestPicture(qint64(ms) * 1000); });
    connect(m_trimBar, &TrimBar::handleMoved, this, &MoviePlayerView::requestPicture);
    connect(m_trimBar, &TrimBar::finished, this, &MoviePlayerView::endTrimming);
    m_thread.start();
    // Queued so that the movie is opened and its first picture decoded on the worker's thread,
    // without holding up the window.
    QMetaObject::invokeMethod(m_worker, &MovieFrameWorker::open, Qt::QueuedConnection);
    updateControls();
}

MoviePlayerView::~MoviePlayerView()
{
    // Raised first, so a running playback returns and the thread gets back to its event loop,
    // where quit takes effect. Otherwise the wait below would last until the playback ended by
    // itself.
    ++*m_generation;
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing else can reach it now.
    delete m_worker;
    // The decoder's pictures were freed on its threads, whose allocator arenas keep them mapped otherwise.
    Memory::returnFreedMemory();
}

void MoviePlayerView::opened(bool ok, qint64 duration)
{
    m_status = ok ? Status::readyToPlay : Status::failed;
    m_duration = duration;
    // In milliseconds because the slider counts in int: microseconds would overflow it after about
    // 35 minutes.
    m_position->setRange(0, int(duration / 1000));
    m_trimBar->setDuration(duration);
    updateControls();
    Q_EMIT readinessChanged();
}

void MoviePlayerView::showFrame(const QImage& image, qint64 time, int generation)
{
    // Pictures already queued when a newer request was made, or when the item was released, still
    // arrive and are dropped here.
    if (generation != m_generation->load() || !m_hasItem)
        return;
    m_picture = image;
    m_shownTime = time;
    // While the user holds the slider, the picture must not pull it away from the pointer.
    if (!m_position->isSliderDown())
        m_position->setValue(int(time / 1000));
    m_time->setText(clockText(time));
    update();
}

bool MoviePlayerView::canBeginTrimming() const
{
    return m_status == Status::readyToPlay && m_duration > 0 && !m_trimming && m_hasItem;
}

void MoviePlayerView::pause()
{
    if (!m_playing)
        return;
    // This is what stops the worker: its loop compares the counter before each picture and during
    // each wait.
    ++*m_generation;
    m_playing = false;
    updateControls();
}

void MoviePlayerView::togglePlay()
{
    if (m_playing) {
        pause();
        return;
    }
    if (m_status != Status::readyToPlay)
        return;
    // Resumes at the shown picture unless that lies outside the trimmed range or within 0.04 s of
    // its end, since the last picture begins before the end itself. Trimmed to 2–5 s, a position
    // of 1 s or 4.97 s starts at 2 s, and 3 s stays. Untrimmed, 9.97 s of 10 s starts at 0.
    const qint64 from = m_reverseEnd >= 0 && (m_shownTime < m_reverseEnd || m_shownTime >= m_forwardEnd - 40'000)
        ? m_reverseEnd
        : (m_shownTime >= m_duration - 40'000 ? 0 : m_shownTime);
    const qint64 until = m_forwardEnd >= 0 ? m_forwardEnd : 0;
    // The new number is taken here and travels with the request, so anything queued before it is
    // stale and this playback is current.
    const int generation = ++*m_generation;
    m_playing = true;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, from, until, generation] { worker->play(from, until, generation); },
        Qt::QueuedConnection);
    updateControls();
}

void MoviePlayerView::requestPicture(qint64 time)
{
    pause();
    // Raised even if pause() has just done so, because pause() leaves the counter alone when
    // nothing plays, and earlier picture requests must become stale then too.
    const int generation = ++*m_generation;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, time, generation] { worker->showAt(time, generation); },
        Qt::QueuedConnection);
}

// When trimming can't begin, the completion is dropped without being called, so callers should ask
// canBeginTrimming first.
void MoviePlayerView::beginTrimming(std::function<void(bool ok)> completion)
{
    if (!canBeginTrimming())
        return;
    m_trimming = true;
    m_trimCompletion = std::move(completion);
    // Starts from the last accepted range, or from the whole movie when there is none. Positions
    // left over from a cancelled trimming are overwritten.
    m_trimBar->setHandles(m_reverseEnd >= 0 ? m_reverseEnd : 0, m_forwardEnd >= 0 ? m_forwardEnd : m_duration);
    m_trimBar->show();
    // The picture shrinks to make room for the bar, and grows back when it goes: all of it moves, not only the
    // bar's own area, which is all Qt repaints when a child shows or hides.
    update();
    updateControls();
}

void MoviePlayerView::endTrimming(bool ok)
{
    if (!m_trimming)
        return;
    m_trimming = false;
    m_trimBar->hide();
    update();
    // Cancel leaves the earlier range as it was; OK replaces both ends together.
    if (ok) {
        m_reverseEnd = m_trimBar->start();
        m_forwardEnd = m_trimBar->end();
    }
    updateControls();
    // Taken out of the member before it is called, with the trimming state already reset, so the
    // completion may begin another trimming and store its own completion without losing it.
    auto completion = std::move(m_trimCompletion);
    m_trimCompletion = nullptr;
    if (completion)
        completion(ok);
}

// A negative value means that no range was accepted; the caller then gets an invalid time, not 0,
// which would be a real position.
Media::MediaTime MoviePlayerView::reverseEndTime() const
{
    return m_reverseEnd >= 0 ? Media::MediaTime(m_reverseEnd, 1'000'000) : Media::MediaTime::invalid();
}

Media::MediaTime MoviePlayerView::forwardEndTime() const
{
    return m_forwardEnd >= 0 ? Media::MediaTime(m_forwardEnd, 1'000'000) : Media::MediaTime::invalid();
}

void MoviePlayerView::releaseItem()
{
    // Ends a running playback first, as the release queued below can't run on the worker's thread
    // before that.
    pause();
    m_hasItem = false;
    m_picture = QImage();
    QMetaObject::invokeMethod(m_worker, &MovieFrameWorker::release, Qt::QueuedConnection);
    update();
}

void MoviePlayerView::updateControls()
{
    const bool ready = m_status == Status::readyToPlay && m_hasItem;
    m_play->setEnabled(ready && !m_trimming);
    m_position->setEnabled(ready && !m_trimming);
    // Drawn in the player's own white on its black: the style's symbols are dark grey, lost on black.
    const QString symbol = m_playing ? QStringLiteral("pause") : QStringLiteral("play");
    m_play->setIcon(SymbolImages::icon(symbol, palette().color(QPalette::WindowText), QColor(0x8a, 0x8a, 0x8a)));
    m_play->setAccessibleName(m_playing ? tr("Pause") : tr("Play"));
    m_play->setToolTip(m_play->accessibleName());
}

QRect MoviePlayerView::pictureRect() const
{
    // Height kept free below the picture: 34 + 16 = 50 pixels for the controls, and 44 + 8 more
    // while the trim bar shows. A player 500 pixels high leaves 450 for the picture, or 398 when
    // trimming.
    const int reserved = controlsHeight + 16 + (m_trimBar->isVisible() ? barHeight + 8 : 0);
    const QRect area(0, 0, width(), std::max(0, height() - reserved));
    if (m_picture.isNull() || area.isEmpty())
        return area;
    QSize fitted = m_picture.size();
    // Scales the size to the largest that fits with its proportions kept; the rest of the area
    // stays black.
    fitted.scale(area.size(), Qt::KeepAspectRatio);
    return QRect(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2, fitted.width(),
        fitted.height());
}

void MoviePlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(), m_picture);
    }
}

TrimBar::TrimBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(barHeight);
    setMouseTracking(false);
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_ok->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_cancel);
    layout->addWidget(m_ok);
    connect(m_ok, &QPushButton::clicked, this, [this] { Q_EMIT finished(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Q_EMIT finished(false); });
}

void TrimBar::setDuration(qint64 microseconds)
{
    m_duration = microseconds;
    update();
}

// Keeps 0 ≤ start ≤ end ≤ duration: the end is limited by the start already clamped, so a reversed
// pair collapses to one point. The duration has to be set before, as both are measured against it.
void TrimBar::setHandles(qint64 start, qint64 end)
{
    m_start = std::clamp<qint64>(start, 0, m_duration);
    m_end = std::clamp<qint64>(end, m_start, m_duration);
    update();
}

QRect TrimBar::track() const
{
    // The track takes what the buttons leave: with two buttons of 80 pixels in a bar 800 wide, 800
    // − 184 − 16 = 600 pixels from x = 8. It doesn't get narrower than 20.
    const int buttons = m_ok->width() + m_cancel->width() + 24;
    return QRect(8, 6, std::max(20, width() - buttons - 16), height() - 12);
}

// On a track of 600 pixels from x = 8, 2.5 s of a 10 s movie lies at 8 + 150 = 158. A duration of
// 0 puts everything at the left edge and avoids the division.
int TrimBar::xOf(qint64 time) const
{
    const QRect t = track();
    return t.left() + int(m_duration > 0 ? double(time) / double(m_duration) * t.width() : 0);
}

// The reverse of xOf: on that track, x = 158 gives a quarter of the duration. Positions beyond the
// track count as its ends, so a drag that leaves the bar stays within the movie.
qint64 TrimBar::timeAt(int x) const
{
    const QRect t = track();
    const double fraction = std::clamp(double(x - t.left()) / std::max(1, t.width()), 0.0, 1.0);
    return qint64(std::llround(fraction * double(m_duration)));
}

QPoint TrimBar::handleCentre(bool startHandle) const
{
    return QPoint(xOf(startHandle ? m_start : m_end), track().center().y());
}

void TrimBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect t = track();
    painter.fillRect(t, QColor(60, 60, 60));
    const QRect kept(QPoint(xOf(m_start), t.top()), QPoint(xOf(m_end), t.bottom()));
    painter.fillRect(kept, QColor(255, 196, 0, 90));
    painter.setPen(QPen(QColor(255, 196, 0), 3));
    painter.drawRect(kept);
    for (const int x : { xOf(m_start), xOf(m_end) })
        painter.fillRect(QRect(x - 4, t.top() - 2, 8, t.height() + 4), QColor(255, 196, 0));
}

void TrimBar::mousePressEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    const int toStart = std::abs(x - xOf(m_start));
    const int toEnd = std::abs(x - xOf(m_end));
    // The nearer handle is taken, the start on a tie.
    m_dragging = toStart <= toEnd ? 0 : 1;
    // Handles at the same time are equally near, and the tie would pick the start, which can't
    // move right past the end. The side of the press decides instead, so the pair can be pulled
    // apart both ways.
    if (m_start == m_end)
        m_dragging = x < xOf(m_start) ? 0 : 1;
    // Handled as a move at once, so a plain click already brings the handle to the pointer and
    // shows its picture.
    mouseMoveEvent(event);
}

void TrimBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging < 0)
        return;
    const qint64 time = timeAt(event->position().toPoint().x());
    // A handle stops at the other one and can't cross it, which keeps start ≤ end during a drag.
    if (m_dragging == 0)
        m_start = std::min(time, m_end);
    else
        m_end = std::max(time, m_start);
    update();
    // The player answers with the picture at the handle's new position, so the user sees where the
    // cut falls.
    Q_EMIT handleMoved(m_dragging == 0 ? m_start : m_end);
}

// Below 0 no handle is held, and mouseMoveEvent ignores moves until the next press.
void TrimBar::mouseReleaseEvent(QMouseEvent*) { m_dragging = -1; }

#include "MoviePlayerView.moc"
