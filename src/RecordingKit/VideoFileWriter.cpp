/*
 * Takes screen pictures and captured sound stamped with host-clock times, maps them to file times
 * that leave out the pauses, and feeds them to an asset writer. Pictures go on at once; sound is
 * first queued per track as pieces of sound or silence, which new pictures, newly laid sound and a
 * timer push on for as long as the writer accepts them. make() opens the file, start() begins the
 * session and the timers, pause() and resume() may alternate, and finish() or cancel() ends it.
 * Nothing is locked: the timers, the tracks and the timeline are shared, so the calls have to run
 * on one queue.
 */
#include "RecordingKit/VideoFileWriter.h"

#include "CoreKit/Numbers.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "RecordingKit/MovieBoxes.h"
#include "RecordingKit/PCMAudio.h"

#include <QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <unistd.h>

using Media::MediaTime;

namespace {

using namespace std::chrono_literals;

// How soon queued sound is offered again after the writer refused it, even when no picture or
// sound arrives to trigger a drain.
constexpr auto drainInterval = 50ms;
constexpr auto stillTimerInterval = 250ms;
const MediaTime stillInterval(1, 4);
/// A repeat stands for "still unchanged a moment ago": a frame grabbed just before it, still on its way, stays
/// later than it.
const MediaTime stillLeeway(1, 10);
/// How far after a repeat a picture that was on its way goes: less than a frame at any rate we record.
const MediaTime afterRepeat(1, 600);
// finishing() waits this long once for sound; finishTrack() then offers a refused piece again
// every refusedRetry until its deadline.
constexpr auto lateSoundWait = 150ms;
constexpr auto refusedRetry = 5ms;
constexpr auto trackDeadline = 2s;
// A long silence is built in chunks of this length, 12000 frames at 48000 Hz, rather than as one
// large buffer.
constexpr double silenceChunkSeconds = 0.25;
constexpr double queuedSoundLimitSeconds = 10;

// A value that does not fit a qint64 becomes 0 frames, which callers treat as nothing to lay down.
qint64 roundedFrames(double value)
{
    return Numbers::exactInteger<qint64>(Numbers::roundHalfAway(value)).value_or(0);
}

/// A whole number of frames per second, as a timescale.
qint32 frameTimescale(double rate)
{
    // 0 means the rate has no usable timescale; callers test for that before they build a
    // MediaTime from it.
    const double rounded = Numbers::roundHalfAway(rate);
    return Numbers::exactInteger<qint32>(rounded).value_or(0);
}

/// `frames` frames at `rate` after `start`.
MediaTime positionTime(const MediaTime& start, qint64 frames, double rate)
{
    // The position stays a whole number of frames over the rate, so consecutive pieces meet
    // without drift from rounded seconds: 12000 frames at 48000 Hz is exactly start + 1/4 s.
    const qint32 timescale = frameTimescale(rate);
    if (timescale <= 0)
        return MediaTime::invalid();
    return start + MediaTime(frames, timescale);
}

// Allows 0.08 bits per pixel, held between 2 and 40 Mbit/s: 1920 x 1080 at 60 gives 9,953,280,
// while 640 x 480 at 30 gives 737,280 and is raised to 2,000,000. The product is taken in 64 bits
// because a large size overflows an int: 7680 x 4320 x 120 is 3,981,312,000.
qint64 averageBitRate(int width, int height, int frameRate)
{
    const qint64 product = qint64(width) * qint64(height) * qint64(frameRate);
    const double rate = std::clamp(double(product) * 0.08, 2'000'000.0, 40'000'000.0);
    return qint64(rate);
}

// These describe the encoded track, whatever rate the captured sound has: one channel for the
// microphone, two for the system sound.
Media::AudioSettings audioSettings(VideoFileWriter::AudioSource source)
{
    Media::AudioSettings settings;
    settings.formatID = Media::AudioStreamBasicDescription::mpeg4AAC;
    settings.sampleRate = 48000;
    settings.channels = source == VideoFileWriter::AudioSource::microphone ? 1 : 2;
    settings.bitRate = source == VideoFileWriter::AudioSource::microphone ? 96000 : 160000;
    return settings;
}

// The gate for all sound arithmetic: after it, code reads streamDescription without testing it and
// divides by a rate known to be positive.
bool isUsableSound(const Media::SampleBuffer& buffer)
{
    const auto& d = buffer.format.streamDescription;
    return d && d->formatID == Media::AudioStreamBasicDescription::linearPCM && d->sampleRate > 0
        && buffer.sampleCount >= 1;
}

/// Frames [from, from + count) of `buffer` in a buffer of their own; none when they cannot be had.
std::optional<Media::SampleBuffer> sliceOf(const Media::SampleBuffer& buffer, qint64 from, qint64 count)
{
    // The range must lie wholly inside the buffer; a slice is never shortened to fit.
    if (!isUsableSound(buffer) || count < 1 || from < 0 || from + count > buffer.sampleCount)
        return std::nullopt;
    auto pcm = makePCMBuffer(buffer.format, count);
    if (!pcm || pcm->buffers.size() != buffer.buffers.size())
        return std::nullopt;
    const qint64 bytesPerFrame = buffer.format.streamDescription->bytesPerFrame;
    // Each buffer is cut at the same frames, so the channels stay aligned when they are stored
    // separately.
    for (qsizetype i = 0; i < pcm->buffers.size(); ++i) {
        const QByteArray& source = buffer.buffers[i].data;
        // The bytes really held are checked as well as sampleCount. For from 100, count 200 and 4
        // bytes per frame, the source must hold 1200 bytes, and 800 are copied from byte 400 on.
        if (qint64(source.size()) < (from + count) * bytesPerFrame)
            return std::nullopt;
        std::memcpy(pcm->buffers[i].data.data(), source.constData() + from * bytesPerFrame,
            size_t(count * bytesPerFrame));
    }
    // The piece carries no timing yet; layDown() stamps it with its place in the track.
    Media::SampleBuffer piece;
    piece.format = buffer.format;
    piece.sampleCount = count;
    piece.buffers = std::move(pcm->buffers);
    return piece;
}

} // namespace

QString VideoFileWriter::rawValue(AudioSource source)
{
    return source == AudioSource::microphone ? QStringLiteral("microphone") : QStringLiteral("system");
}

QString VideoFileWriter::Encoding::text() const
{
    if (!m_constantQuality)
        return QStringLiteral("average bit rate");
    return QStringLiteral("constant quality ") + SwiftText::real(m_quality);
}

VideoFileWriter::VideoFileWriter(const QUrl& url, QList<AudioSource> audioSources,
    std::shared_ptr<Async::SerialQueue> queue, Environment environment)
    : m_url(url)
    , m_queue(std::move(queue))
    , m_environment(std::move(environment))
{
    // Walking the fixed list instead of the argument sorts the sources and removes duplicates:
    // system, microphone, system becomes microphone, system. A source's index here is also its
    // index in m_tracks.
    for (AudioSource source : allAudioSources()) {
        if (audioSources.contains(source))
            m_audioSources.append(source);
    }
}

std::shared_ptr<VideoFileWriter> VideoFileWriter::make(const QUrl& url, int width, int height, int frameRate,
    QList<AudioSource> audioSources, Encoding encoding, std::shared_ptr<Async::SerialQueue> queue,
    Environment environment)
{
    // The constructor is private, so make_shared cannot reach it. The writer must be owned by a
    // shared_ptr from the start, because the timers and finish() obtain their references from it.
    std::shared_ptr<VideoFileWriter> writer(
        new VideoFileWriter(url, std::move(audioSources), std::move(queue), std::move(environment)));
    // Whatever setUp() throws leaves here as a RecordingError, so callers have one type to catch.
    try {
        if (encoding.isConstantQuality()) {
            try {
                // Any failure of this attempt leads to the second one, not just a refused quality
                // mode. If that fails too, its error is the one the caller gets.
                writer->setUp(width, height, frameRate, encoding, true);
            } catch (...) {
                // An encoder without a constant-quality mode records at an average bit rate instead.
                writer->setUp(width, height, frameRate, Encoding::averageBitRate(), false);
            }
        } else {
            writer->setUp(width, height, frameRate, encoding, false);
        }
    } catch (...) {
        throw RecordingError::from(std::current_exception());
    }
    return writer;
}

void VideoFileWriter::setUp(int width, int height, int frameRate, const Encoding& encoding, bool check)
{
    Media::AssetWriterSettings settings;
    settings.path = Files::localPath(m_url);
    // Half a second: a crash loses what the current fragment holds, and the muxer waits a moment more for it.
    settings.fragmentInterval = MediaTime(1, 2);
    settings.video.width = width;
    settings.video.height = height;
    settings.video.expectedFrameRate = frameRate;
    // Without reordering, pictures are encoded in the order they are shown, which is the order
    // appendVideoSample() keeps.
    settings.video.allowFrameReordering = false;
    if (encoding.isConstantQuality()) {
        settings.video.rateControl = Media::VideoSettings::RateControl::constantQuality;
        settings.video.quality = encoding.quality();
        settings.video.maxKeyFrameIntervalSeconds = 10;
    } else {
        settings.video.rateControl = Media::VideoSettings::RateControl::averageBitRate;
        settings.video.averageBitRate = averageBitRate(width, height, frameRate);
        settings.video.maxKeyFrameIntervalSeconds = 2;
    }
    for (AudioSource source : m_audioSources)
        settings.audio.append(audioSettings(source));
    if (settings.path.isEmpty())
        throw RecordingError::avFoundationUnknownError();

    // m_writer, the tracks and m_encoding are set only once this has returned, so a throwing
    // attempt leaves them as they were for the next one.
    m_writer = m_environment.assetWriters->startWriting(settings, check);
    m_tracks.clear();
    // The tracks follow the order in which settings.audio was filled, so receiver i addresses the
    // writer's input for the same source.
    for (int i = 0; i < m_audioSources.size(); ++i) {
        AudioTrack track;
        track.source = m_audioSources[i];
        track.receiver = i;
        m_tracks.append(std::move(track));
    }
    // Set last, so encoding() tells what the file was really opened with, also after the fallback.
    m_encoding = encoding;
}

// A QTimer must be destroyed on its own thread. The last reference may go away elsewhere, and then
// deleteLater() hands the deletion to the timer's event loop. After stopTimers() both pointers are
// null and nothing is left to do.
VideoFileWriter::~VideoFileWriter()
{
    for (QTimer* timer : { m_drainTimer, m_stillTimer }) {
        if (!timer)
            continue;
        if (m_queue && m_queue->isCurrent())
            delete timer;
        else
            timer->deleteLater();
    }
}

bool VideoFileWriter::isWriting() const
{
    return m_writer && m_writer->status() == Media::AssetWriter::Status::writing;
}

// Answers only for the failed status; a cancelled or completed writer has no failure. It can be
// asked repeatedly, unlike takeFailure().
std::optional<RecordingError> VideoFileWriter::failure() const
{
    if (!m_writer || m_writer->status() != Media::AssetWriter::Status::failed)
        return std::nullopt;
    if (const auto error = m_writer->error())
        return RecordingError::system(error->domain(), error->code());
    return RecordingError::avFoundationUnknownError();
}

std::optional<RecordingError> VideoFileWriter::takeFailure()
{
    if (m_reportedFailure)
        return std::nullopt;
    // The flag is set only when a failure is found, so earlier calls that found none do not use up
    // the one report.
    auto current = failure();
    if (current)
        m_reportedFailure = true;
    return current;
}

// Pictures moved to another moment lose their duration, since the old one was measured from the
// old time. Only appendVideo(), which merely takes out the pauses, keeps it.
Media::VideoSample VideoFileWriter::retimed(
    const Media::VideoSample& sample, const MediaTime& time, bool keepDuration) const
{
    Media::VideoSample copy = sample;
    copy.timing.presentationTimeStamp = time;
    if (!keepDuration)
        copy.timing.duration = MediaTime::invalid();
    return copy;
}

void VideoFileWriter::appendVideo(const Media::VideoSample& sample)
{
    // The end is tested besides m_finishing because finishing() sets it first and then waits for
    // late sound, during which pictures must already be refused.
    if (!isWriting() || m_finishing || m_timeline.end)
        return;
    // Each picture from before the start replaces the one before, so start() opens the movie with
    // the newest.
    if (!m_timeline.start) {
        m_held = sample;
        return;
    }
    const MediaTime& time = sample.timing.presentationTimeStamp;
    if (time < *m_timeline.start)
        return;
    // Only the newest picture of a pause is kept; resume() puts it at the moment recording goes
    // on.
    if (m_timeline.isPaused(time, true)) {
        m_heldInPause = sample;
        return;
    }
    const auto fileTime = m_timeline.fileTime(time);
    if (!fileTime)
        return;
    appendVideoSample(retimed(sample, *fileTime, true));
    // Pictures also serve as a drain signal, so queued sound need not wait for the next timer
    // tick.
    drainAllTracks();
}

void VideoFileWriter::countUndelivered(int frames, const MediaTime& time)
{
    // The count is judged by the time of the frame that followed: either all of the missed frames
    // count or none.
    if (frames < 1 || m_finishing || !m_timeline.start || m_timeline.end || time < *m_timeline.start
        || m_timeline.isPaused(time, true))
        return;
    m_dropped += frames;
    if (!m_firstDrop)
        m_firstDrop = time - *m_timeline.start;
}

void VideoFileWriter::appendVideoSample(const Media::VideoSample& sample)
{
    const MediaTime& time = sample.timing.presentationTimeStamp;
    // Times here are file times. A picture no later than the last real one is passed over without
    // counting as dropped.
    if (m_lastPictureTime.isValid() && !(time > m_lastPictureTime))
        return;
    // A change grabbed before a repeat was stamped and delivered after it is newer all the same: the repeat only
    // said the picture before was unchanged a moment ago. It goes right after the repeat.
    const bool behindRepeat = m_lastTime.isValid() && !(time > m_lastTime);
    // With the last picture at 5.00 s and a repeat at 5.45 s, a change stamped 5.40 s goes to 5.45
    // + 1/600 s. File times thus keep rising, which a plain append at 5.40 s would break.
    const Media::VideoSample placed = behindRepeat ? retimed(sample, m_lastTime + afterRepeat, false) : sample;
    if (m_writer->appendVideo(placed)) {
        ++m_frames;
        m_lastTime = placed.timing.presentationTimeStamp;
        // The picture's own stamp is kept, not the time it was moved to. Otherwise a second late
        // change, stamped 5.43 s after one moved to about 5.452 s, would be taken for an old
        // picture and lost.
        m_lastPictureTime = time;
        return;
    }
    // A refused picture leaves both times alone, so the next one is still compared with the last
    // one written.
    ++m_dropped;
    if (!m_firstDrop && m_timeline.start)
        m_firstDrop = time - *m_timeline.start;
}

void VideoFileWriter::start(const MediaTime& time)
{
    // A second start does nothing, and one after finish(), cancel() or a failure is refused.
    if (m_timeline.start || m_finishing || !isWriting())
        return;
    m_timeline.start = time;
    // The session must be open before the held picture is appended. That picture was grabbed
    // earlier, so it is restamped with the start time and the movie has a picture from its first
    // moment.
    m_writer->startSession(time);
    if (m_held)
        appendVideoSample(retimed(*m_held, time, false));
    m_held.reset();
    startDrainTimer();
    startStillTimer();
}

// Needs a written picture to repeat, and does nothing in a pause, where file time stands still.
void VideoFileWriter::repeatStillPicture()
{
    if (m_finishing || !m_timeline.start || m_timeline.end || m_timeline.isPaused() || m_frames == 0 || !isWriting())
        return;
    // With the last picture at file time 10.00 s, a tick at 10.30 looks at 10.20, finds a gap of
    // 0.20 s and waits; the tick at 10.55 writes a repeat at 10.45. The gap is measured from
    // m_lastTime, so repeats space themselves as pictures do.
    const auto fileNow = m_timeline.fileTime(m_environment.hostNow() - stillLeeway);
    if (!fileNow || !m_lastTime.isValid() || *fileNow - m_lastTime < stillInterval)
        return;
    Media::VideoSample repeat;
    repeat.repeatsPreviousPicture = true;
    repeat.timing.presentationTimeStamp = *fileNow;
    // Only m_lastTime moves. m_lastPictureTime stays, which is how appendVideoSample() recognises
    // a change that was overtaken by a repeat. A refused repeat is simply tried again at the next
    // tick.
    if (m_writer->appendVideo(repeat))
        m_lastTime = *fileNow;
}

void VideoFileWriter::startStillTimer()
{
    if (m_stillTimer)
        return;
    m_stillTimer = new QTimer();
    m_stillTimer->setInterval(stillTimerInterval);
    // The timer holds the writer weakly, or it would keep it alive for ever; the lock keeps it
    // alive just for one call.
    std::weak_ptr<VideoFileWriter> weak = weak_from_this();
    QObject::connect(m_stillTimer, &QTimer::timeout, [weak] {
        if (auto writer = weak.lock())
            writer->repeatStillPicture();
    });
    m_stillTimer->start();
}

bool VideoFileWriter::pause(const MediaTime& time)
{
    // False means the timeline did not accept the pause, or the recording is ending; nothing has
    // changed then.
    if (m_finishing || !m_timeline.pause(time))
        return false;
    m_heldInPause.reset();
    return true;
}

bool VideoFileWriter::resume(const MediaTime& time)
{
    if (m_finishing || !m_timeline.resume(time))
        return false;
    // Replayed only after the timeline has resumed, because takeSound() asks it which parts are
    // recorded. The swap leaves the member empty for the next pause.
    std::deque<SoundInPause> held;
    std::swap(held, m_soundInPause);
    for (const SoundInPause& sound : held) {
        const int index = m_audioSources.indexOf(sound.source);
        const MediaTime pts = sound.buffer.timing.presentationTimeStamp;
        // Sound that ended by the resume is let go. Passing the resume time as the lower bound
        // also keeps out any part from before the pause, which appendAudio() has already laid
        // down.
        if (index >= 0 && time < sound.end && m_tracks[index].continuity)
            takeSound(index, sound.buffer, pts, sound.end, time);
    }
    if (m_heldInPause) {
        // Frames come only when the screen changes: without this one, the picture after the pause would stay
        // the one from before it until the screen next changed.
        if (const auto fileTime = m_timeline.fileTime(time))
            appendVideoSample(retimed(*m_heldInPause, *fileTime, false));
    }
    m_heldInPause.reset();
    return true;
}

// MARK: Sound

void VideoFileWriter::AudioTrack::adoptFormat(const Media::AudioFormatDescription& description, double rate)
{
    // The newest format is kept for building silence, while formatName keeps the first one seen
    // for the log.
    format = description;
    if (!formatName)
        formatName = audioFormatText(description);
    // The first usable buffer creates the continuity, so a track without one has had no usable
    // sound and has nothing queued.
    if (!continuity)
        continuity = AudioContinuity(rate);
    else if (continuity->rate != rate)
        changingRate(rate);
}

void VideoFileWriter::AudioTrack::changingRate(double rate)
{
    // Read before the continuity changes, since the rescaling needs both rates. From 44100 to
    // 48000 Hz, a position of 88200 frames becomes 96000, still 2 seconds in.
    const double oldRate = continuity->rate;
    continuity->changingRate(rate);
    // What waits was laid down in frames of the old rate: it moves to the new one with the track's position, so
    // the queue and the track keep meeting where they did.
    const auto rescale = [oldRate, rate](qint64 frames) { return roundedFrames(double(frames) * rate / oldRate); };
    // Summed afresh from the rescaled pieces: rounding the old total separately could leave it a
    // few frames off the queue it describes.
    queuedSound = 0;
    for (Pending& piece : pending) {
        piece.position = rescale(piece.position);
        piece.frames = rescale(piece.frames);
        if (piece.kind == Pending::Kind::sound)
            queuedSound += piece.frames;
    }
    if (lastSoundEnd)
        lastSoundEnd = rescale(*lastSoundEnd);
}

void VideoFileWriter::appendAudio(const Media::SampleBuffer& buffer, AudioSource source)
{
    // Sound from before the start is discarded, unlike pictures. The timeline's end is not tested,
    // so sound can still come in while finishing() waits for it.
    if (!isWriting() || m_finishing || !m_timeline.start)
        return;
    const int index = m_audioSources.indexOf(source);
    if (index < 0)
        return;
    AudioTrack& track = m_tracks[index];
    const qint64 n = buffer.sampleCount;
    // Rejected buffers are counted and leave the track's format and position alone.
    if (!isUsableSound(buffer)) {
        ++track.rejected;
        return;
    }
    const double rate = buffer.format.streamDescription->sampleRate;
    const qint32 timescale = frameTimescale(rate);
    if (timescale <= 0) {
        ++track.rejected;
        return;
    }
    const MediaTime pts = buffer.timing.presentationTimeStamp;
    const MediaTime end = pts + MediaTime(n, timescale);
    // How long after its last frame the buffer got here: 480 frames at 48000 Hz stamped 12.000 s
    // end at 12.010, so arrival at 12.050 is a lag of 0.04 s.
    const double lag = (m_environment.hostNow() - end).seconds();
    track.lastLag = lag;
    track.maxLag = std::max(track.maxLag, lag);
    // Must precede takeSound(), because layDown() relies on the track having a continuity at the
    // buffer's rate.
    track.adoptFormat(buffer.format, rate);

    // True for a buffer that reaches into the open pause, even if it began before it.
    if (m_timeline.isPaused() && m_timeline.pauses.last().start < end) {
        // A resume is stamped when it is asked for but reaches this queue later, possibly after sound that belongs
        // to the recording again: kept for a moment, that sound is laid down once the resume says from when.
        m_soundInPause.push_back(SoundInPause { buffer, source, end });
        // With a newest end of 30.00 s, buffers that ended before 29.50 s go. The buffer just
        // added never meets the condition, so the loop stops before the queue is empty.
        while (m_soundInPause.front().end < end - soundKeptInPause)
            m_soundInPause.pop_front();
    }
    // Runs in a pause as well: the part of the buffer from before the pause still belongs to the
    // recording.
    takeSound(index, buffer, pts, end, pts);
}

void VideoFileWriter::takeSound(
    int index, const Media::SampleBuffer& buffer, const MediaTime& pts, const MediaTime& end, const MediaTime& from)
{
    AudioTrack& track = m_tracks[index];
    const double rate = buffer.format.streamDescription->sampleRate;
    const qint64 n = buffer.sampleCount;
    const MediaTime& start = *m_timeline.start;
    // A buffer that spans a pause can yield more than one part, each with its own place in the
    // file.
    for (const RecordingTimeline::Part& part : m_timeline.recordedParts(Media::max(pts, from), end)) {
        // Counted from the buffer's first frame, not from the lower bound. Take 960 frames at
        // 48000 Hz from 20.000 s, a start at 10 s and a pause from 15 s to 20.005 s: 240 frames
        // are skipped and 720 laid down at position 240000.
        const qint64 skip = roundedFrames(rate * (part.start - pts).seconds());
        const qint64 available = n - skip;
        const qint64 length = roundedFrames(rate * (part.end - part.start).seconds());
        // The skip and the length are rounded separately, so their sum may pass the buffer's end
        // by a frame; the smaller value prevents that.
        const qint64 count = std::min(available, length);
        const qint64 position = roundedFrames(rate * (part.fileStart - start).seconds());
        if (count < 1)
            continue;
        layDown(track, buffer, skip, count, position);
    }
    drainTrack(index);
}

void VideoFileWriter::layDown(
    AudioTrack& track, const Media::SampleBuffer& buffer, qint64 skip, qint64 count, qint64 position)
{
    const MediaTime& start = *m_timeline.start;
    // Read before advance() is called below, which moves the track on; p then follows the steps
    // through the same stretch.
    qint64 p = track.continuity->next;
    const double rate = track.continuity->rate;
    for (const AudioContinuity::Step& step : track.continuity->advance(position, count)) {
        if (step.kind == AudioContinuity::Step::Kind::silence) {
            // A gap is queued as a mere frame count; nextBuffer() makes the actual silence when it
            // is due.
            track.pending.push_back(Pending { Pending::Kind::silence, {}, p, step.count });
            p += step.count;
            continue;
        }
        const qint64 k = step.count;
        std::optional<Media::SampleBuffer> piece;
        // A buffer used whole is passed on as it is; only a part needs a slice of its own.
        if (skip + step.offset == 0 && k == buffer.sampleCount)
            piece = buffer;
        else
            piece = sliceOf(buffer, skip + step.offset, k);
        // The time comes from the frame count, not from the captured stamp, so the pieces join
        // exactly even when the stamps jitter.
        const MediaTime time = positionTime(start, p, rate);
        const qint32 timescale = frameTimescale(buffer.format.streamDescription->sampleRate);
        if (piece && time.isValid() && timescale > 0) {
            // The duration is that of one frame, not of the whole piece.
            piece->timing.duration = MediaTime(1, timescale);
            piece->timing.presentationTimeStamp = time;
            piece->timing.decodeTimeStamp = MediaTime::invalid();
            track.pending.push_back(Pending { Pending::Kind::sound, std::move(*piece), p, k });
            if (!track.firstSound)
                track.firstSound = double(p) / rate;
            track.queuedSound += k;
            track.lastSoundEnd = p + k;
        } else {
            // Sound that cannot be copied keeps its place as silence, so the sound after it stays in step.
            track.pending.push_back(Pending { Pending::Kind::silence, {}, p, k });
            track.lost += k;
        }
        p += k;
    }
}

// Only looks at the front of the queue and notes its size in nextFrames. The piece stays until
// advanceFirstPending(), so a refusal by the writer loses nothing.
std::optional<Media::SampleBuffer> VideoFileWriter::AudioTrack::nextBuffer(const MediaTime& start)
{
    if (pending.empty() || !continuity)
        return std::nullopt;
    const Pending& first = pending.front();
    if (first.kind == Pending::Kind::sound) {
        nextFrames = first.frames;
        return first.buffer;
    }
    if (!format)
        return std::nullopt;
    // At 48000 Hz a silence of 30000 frames goes out as 12000, 12000 and 6000, each stamped from
    // the position that the previous chunk moved on.
    const qint64 chunk = std::min(first.frames, roundedFrames(continuity->rate * silenceChunkSeconds));
    nextFrames = chunk;
    const MediaTime time = positionTime(start, first.position, continuity->rate);
    if (!time.isValid())
        return std::nullopt;
    return makeSilenceSampleBuffer(*format, chunk, time);
}

// Call it only right after the writer took what nextBuffer() returned: it uses the front piece and
// nextFrames without checking them.
void VideoFileWriter::AudioTrack::advanceFirstPending()
{
    Pending& first = pending.front();
    if (first.kind == Pending::Kind::silence) {
        const qint64 remaining = first.frames - nextFrames;
        if (remaining <= 0) {
            pending.pop_front();
        } else {
            first.position += nextFrames;
            first.frames = remaining;
        }
        return;
    }
    // Sound goes out as a whole piece, and silence never counted towards queuedSound, so only this
    // branch lowers it.
    queuedSound -= first.frames;
    pending.pop_front();
}

void VideoFileWriter::AudioTrack::shedQueuedSound()
{
    if (!continuity)
        return;
    // Ten seconds, or 480000 frames at 48000 Hz. With 481000 queued in pieces of 960, the two
    // oldest are given up, which leaves 479080 queued and adds 1920 to the lost frames.
    const qint64 limit = qint64(continuity->rate * queuedSoundLimitSeconds);
    for (Pending& piece : pending) {
        if (queuedSound <= limit)
            break;
        if (piece.kind != Pending::Kind::sound)
            continue;
        // The stalled sound becomes silence in place, so the track stays continuous.
        piece.kind = Pending::Kind::silence;
        // This frees the samples; the position and frame count stay, and nextBuffer() builds the
        // silence from them.
        piece.buffer = {};
        queuedSound -= piece.frames;
        lost += piece.frames;
    }
}

void VideoFileWriter::drainTrack(int index)
{
    // Once finishing has begun, finishTrack() alone empties the queues, so two loops never take
    // from the same one.
    if (m_finishing || !m_timeline.start)
        return;
    AudioTrack& track = m_tracks[index];
    for (;;) {
        const auto buffer = track.nextBuffer(*m_timeline.start);
        if (!buffer)
            return;
        // A refusal ends the loop instead of spinning; the piece is offered again at the next
        // drain. This is also the moment a backlog is kept within its limit.
        if (!m_writer->appendAudio(track.receiver, *buffer)) {
            track.shedQueuedSound();
            return;
        }
        track.advanceFirstPending();
    }
}

void VideoFileWriter::drainAllTracks()
{
    for (int i = 0; i < m_tracks.size(); ++i)
        drainTrack(i);
}

void VideoFileWriter::startDrainTimer()
{
    // Without sound tracks there is nothing to drain, so no timer is made.
    if (m_tracks.isEmpty() || m_drainTimer)
        return;
    m_drainTimer = new QTimer();
    m_drainTimer->setTimerType(Qt::PreciseTimer);
    m_drainTimer->setInterval(drainInterval);
    std::weak_ptr<VideoFileWriter> weak = weak_from_this();
    QObject::connect(m_drainTimer, &QTimer::timeout, [weak] {
        if (auto writer = weak.lock())
            writer->drainAllTracks();
    });
    m_drainTimer->start();
}

// Deletes the timers directly, so it must run on the thread that made them. Null pointers let a
// second call and the destructor pass over them.
void VideoFileWriter::stopTimers()
{
    delete m_drainTimer;
    m_drainTimer = nullptr;
    delete m_stillTimer;
    m_stillTimer = nullptr;
}

QMap<VideoFileWriter::AudioSource, VideoFileWriter::AudioArrival> VideoFileWriter::audioArrival() const
{
    QMap<AudioSource, AudioArrival> arrivals;
    for (const AudioTrack& track : m_tracks) {
        // A track that has received nothing is left out. One that got only unusable buffers is
        // listed, with the substitute format text below.
        if (!track.continuity && track.rejected == 0)
            continue;
        AudioArrival arrival;
        arrival.lastLag = track.lastLag;
        arrival.maxLag = track.maxLag;
        // The counts are in frames of the track's current rate; dividing by it turns them into
        // seconds.
        if (track.continuity && track.continuity->rate > 0) {
            const double rate = track.continuity->rate;
            arrival.padded = double(track.continuity->padded) / rate;
            arrival.trimmed = double(track.continuity->trimmed) / rate;
            arrival.queued = double(track.queuedSound) / rate;
        }
        arrival.format = track.formatName.value_or(QStringLiteral("not linear PCM"));
        arrival.firstSound = track.firstSound;
        arrival.rejected = track.rejected;
        arrivals.insert(track.source, arrival);
    }
    return arrivals;
}

// MARK: Finishing

QCoro::Task<VideoFileWriter::Summary> VideoFileWriter::finish(MediaTime time)
{
    // The coroutine owns a reference to the writer, which therefore outlives each wait even if the
    // caller lets go of it.
    return finishing(shared_from_this(), time);
}

// The marker holds no picture; it tells the writer where the last one stops. Without a finite time
// there is none.
std::optional<Media::VideoSample> VideoFileWriter::makeEndMarker(const MediaTime& time)
{
    if (!time.isFinite())
        return std::nullopt;
    Media::VideoSample marker;
    marker.timing.presentationTimeStamp = time;
    marker.endsPreviousSampleDuration = true;
    return marker;
}

QCoro::Task<VideoFileWriter::Summary> VideoFileWriter::finishing(std::shared_ptr<VideoFileWriter> self, MediaTime time)
{
    VideoFileWriter& w = *self;
    // A second finish throws before it touches anything, so the file and a finish under way are
    // left alone.
    if (w.m_finishing || w.m_timeline.end)
        throw RecordingError::noFrames();
    if (!w.m_timeline.start) {
        w.cancel();
        throw RecordingError::noFrames();
    }
    // From here pictures are refused, though m_finishing is still false.
    const MediaTime end = w.m_timeline.finish(time);
    w.m_held.reset();
    w.m_heldInPause.reset();
    if (w.m_frames == 0 || !w.isWriting()) {
        // Taken before the writer is cancelled, while its status still shows why it stopped.
        const RecordingError error = w.failure().value_or(RecordingError::noFrames());
        if (w.m_frames == 0) {
            w.cancel();
            throw error;
        }
        // The file already holds frames: it plays up to where writing failed, so it is kept, never deleted.
        w.m_finishing = true;
        w.stopTimers();
        w.m_writer->cancelWriting();
        throw error;
    }
    if (!w.m_tracks.isEmpty()) {
        // Sound still on its way is laid down up to the end meanwhile; video is already refused.
        try {
            // m_finishing must stay false for this wait, or appendAudio() and the drain timer
            // would turn the late sound away. A cancelled sleep just makes the wait shorter.
            auto waiting = w.m_environment.clock->sleep(lateSoundWait);
            co_await waiting;
        } catch (const Async::CancellationError&) {
        }
    }
    w.m_finishing = true;
    w.stopTimers();

    const MediaTime paused = w.m_timeline.pausedDuration(end);
    // Started at 100 s and ended at 160 s with 20 s of pauses, the file ends at 140 s and the
    // duration below is 40 s.
    const MediaTime fileEnd = end - paused;
    // The end must come after the last picture or repeat, which may have been moved later than its
    // stamp; it then still gets 1/600 s to show.
    const MediaTime videoEnd = max(w.m_lastTime + MediaTime(1, 600), fileEnd);
    if (const auto marker = makeEndMarker(videoEnd))
        w.m_writer->appendVideo(*marker);
    w.m_writer->markVideoAsFinished();
    // The tracks are emptied one after the other, each with a deadline of its own, and each is
    // closed only when nothing more will be appended to it.
    for (int i = 0; i < w.m_tracks.size(); ++i) {
        auto finishingTrack = finishTrack(self, i);
        co_await finishingTrack;
        w.m_writer->markAudioAsFinished(w.m_tracks[i].receiver);
    }
    // Both video and sound are marked finished by now; the session ends where the last picture
    // does.
    w.m_writer->endSession(videoEnd);

    Summary summary;
    summary.frames = w.m_frames;
    summary.dropped = w.m_dropped;
    summary.firstDrop = w.m_firstDrop;
    summary.duration = fileEnd - *w.m_timeline.start;
    summary.paused = paused;
    for (const AudioTrack& track : w.m_tracks) {
        AudioSummary audio;
        audio.rejected = track.rejected;
        if (track.continuity && track.continuity->rate > 0) {
            const double rate = track.continuity->rate;
            // The track's next position is also its length in frames, silence included.
            audio.seconds = double(track.continuity->next) / rate;
            audio.padded = double(track.continuity->padded) / rate;
            audio.trimmed = double(track.continuity->trimmed) / rate;
            audio.lost = double(track.lost) / rate;
            if (track.lastSoundEnd)
                audio.lastSound = double(*track.lastSoundEnd) / rate;
        }
        summary.audio.insert(track.source, audio);
    }
    summary.leftoverIndex = LeftoverIndex::none();

    // Turns the writer's callback into something to await. A QPromise cannot be copied, so the
    // callback shares it, which also keeps it alive until it is called.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> completed = promise->future();
    promise->start();
    w.m_writer->finishWriting([promise] { promise->finish(); });
    co_await completed;

    // The callback only says the writer is done; the status tells whether the file is complete.
    if (w.m_writer->status() != Media::AssetWriter::Status::completed)
        throw w.failure().value_or(RecordingError::avFoundationUnknownError());
    // The movie is complete at this point, so trouble with the leftover index is reported in the
    // summary and does not fail the finish.
    try {
        summary.leftoverIndex
            = MovieBoxes::hideLeftoverIndex(Files::localPath(w.m_url)) ? LeftoverIndex::hidden() : LeftoverIndex::none();
    } catch (const Files::FileError& error) {
        summary.leftoverIndex = LeftoverIndex::notHidden(error.description());
    } catch (const std::exception& error) {
        summary.leftoverIndex = LeftoverIndex::notHidden(QString::fromUtf8(error.what()));
    }
    co_return summary;
}

QCoro::Task<> VideoFileWriter::finishTrack(std::shared_ptr<VideoFileWriter> self, int index)
{
    VideoFileWriter& w = *self;
    if (!w.m_timeline.start)
        co_return;
    AudioTrack& track = w.m_tracks[index];
    // Adds a tenth of the queued sound's length to the two seconds: 10 s of queued sound gives a
    // deadline of 3 s.
    const double waiting = track.continuity && track.continuity->rate > 0
        ? double(track.queuedSound) / track.continuity->rate / 10.0
        : 0.0;
    const Async::Instant deadline = w.m_environment.clock->now() + trackDeadline
        + std::chrono::duration_cast<Async::Duration>(std::chrono::duration<double>(waiting));
    for (;;) {
        const auto buffer = w.m_tracks[index].nextBuffer(*w.m_timeline.start);
        if (!buffer)
            break;
        if (w.m_writer->appendAudio(w.m_tracks[index].receiver, *buffer)) {
            w.m_tracks[index].advanceFirstPending();
            continue;
        }
        // Tested only after a refusal, so a writer that keeps accepting is never cut off, however
        // long the queue is.
        if (!(w.m_environment.clock->now() < deadline))
            break;
        try {
            // The short sleep gives the writer time to take more and frees the queue for other
            // work. If it is cancelled, the loop goes on to the next try.
            auto retrying = w.m_environment.clock->sleep(refusedRetry);
            co_await retrying;
        } catch (const Async::CancellationError&) {
        }
    }
    AudioTrack& done = w.m_tracks[index];
    // Sound still queued is counted as lost; silence left over is dropped without being counted.
    done.lost += done.queuedSound;
    done.queuedSound = 0;
    done.pending.clear();
}

void VideoFileWriter::cancel()
{
    m_finishing = true;
    stopTimers();
    // Giving the timeline an end makes a later finish() throw at once; zero serves when the
    // recording never started.
    m_timeline.finish(m_timeline.start.value_or(MediaTime::zero()));
    m_held.reset();
    m_heldInPause.reset();
    // Only a writer still at work is cancelled, but the file is removed in any state. The result
    // of unlink is not used, so a file that is not there changes nothing.
    if (isWriting())
        m_writer->cancelWriting();
    ::unlink(Files::encodeName(Files::localPath(m_url)).constData());
}
