#include "Platform/Files/FileNames.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegError.h"
#include "Platform/Media/FFmpeg/FFmpegPacket.h"
#include "Platform/Media/FFmpeg/X264Settings.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Media {

namespace {

constexpr AVRational videoTimeBase { 1, 90000 };
/// Frames waiting for the encoder: enough to ride out a few slow frames on a busy machine, few enough that a
/// stalled encoder shows soon as refused frames instead of growing memory (each one holds a whole screen). One
/// less than the most a screen stream lends out, so that a stream that runs out skips a beat before frames are refused.
constexpr int videoQueueLimit = 7;
/// Seconds of sound a track may have waiting for the encoder.
constexpr double audioQueueSeconds = 2.0;
/// How far the muxer lets one track run ahead of another before it writes anyway: small, so that a kill loses
/// little more than the fragment being built.
constexpr int64_t interleaveDeltaMicroseconds = 200'000;

MediaError unknownError(const QString& what)
{
    return MediaError(MediaError::mediaDomain, MediaError::unknown, what);
}

/// A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignored, the write fails with
/// EFBIG and the recording stops with an error instead of taking the app down.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

const AVCodec* videoEncoder()
{
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264"))
        return x264;
    return avcodec_find_encoder(AV_CODEC_ID_H264);
}

int64_t rescaled(const MediaTime& time, AVRational base)
{
    // time × den / num, halves away from zero, exactly.
    const __int128 numerator = __int128(time.value()) * base.den;
    const __int128 denominator = __int128(time.timescale()) * base.num;
    __int128 q = numerator / denominator;
    const __int128 r = numerator % denominator;
    if ((r < 0 ? -2 * r : 2 * r) >= denominator)
        q += numerator < 0 ? -1 : 1;
    return int64_t(q);
}

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct AudioTrackState {
    AudioSettings settings;
    AVStream* stream = nullptr;
    CodecPtr codec;
    AVAudioFifo* fifo = nullptr;
    SwrContext* resampler = nullptr;
    /// What the resampler was made for.
    AudioStreamBasicDescription resamplerInput;
    /// Sample position (from the session's start) of the end of what the fifo received.
    int64_t received = 0;
    /// Sample position of the next frame handed to the encoder.
    int64_t encoded = 0;
    /// The decoder puts the encoder's priming frames before the first sound, and a movie without edit lists
    /// cannot say to skip them. So the priming takes the place of as many frames at the track's start (the lead-in,
    /// silence as a rule): everything after lands where it belongs, in step with the video.
    int64_t primingLeft = 0;
    bool finished = false;

    ~AudioTrackState()
    {
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&resampler);
    }
};

class FFmpegAssetWriter final : public AssetWriter {
public:
    FFmpegAssetWriter(const AssetWriterSettings& settings, bool checkSettings, int encoderThreads)
        : m_settings(settings)
    {
        ignoreFileSizeSignal();
        const AVCodec* encoder = videoEncoder();
        if (!encoder)
            throw unknownError(QStringLiteral("no H.264 encoder"));
        if (checkSettings && settings.video.rateControl == VideoSettings::RateControl::constantQuality
            && !(encoder->priv_class && av_opt_find(const_cast<AVClass**>(&encoder->priv_class), "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)))
            throw unknownError(QStringLiteral("the encoder takes no constant quality"));
        if (settings.video.width <= 0 || settings.video.height <= 0 || settings.video.expectedFrameRate <= 0)
            throw unknownError(QStringLiteral("no video size"));
        // The tracks are there from the start (appends may come before their encoders are open).
        for (const AudioSettings& audio : settings.audio) {
            checkAudio(audio);
            m_audio.push_back(std::make_unique<AudioTrackState>());
            m_audio.back()->settings = audio;
        }
        m_queuedAudio.assign(m_audio.size(), 0);

        openFile();
        m_status = Status::writing;
        // The encoders are opened and the header is written on the worker: at 4K that takes a tenth of a second and
        // more on a busy machine, which the recording's start would otherwise wait for before it even asks for
        // its screen stream. Samples queue meanwhile; a failure there fails the writer (and removes its file).
        m_worker = std::thread([this, encoder, encoderThreads] { work(encoder, encoderThreads); });
    }

    ~FFmpegAssetWriter() override
    {
        stopWorker();
        release();
    }

    Status status() const override { return m_status.load(); }

    std::optional<MediaError> error() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    void startSession(const MediaTime& sourceTime) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_sessionStart.isValid())
            m_sessionStart = sourceTime;
    }

    bool appendVideo(const VideoSample& sample) override
    {
        if (m_status.load() != Status::writing)
            return false;
        std::lock_guard lock(m_mutex);
        if (!m_sessionStart.isValid() || m_videoFinished || !sample.timing.presentationTimeStamp.isFinite())
            return false;
        // A marker holds no picture: it always fits.
        if (sample.pixels) {
            if (m_queuedVideo >= videoQueueLimit || sample.pixels->width <= 0 || sample.pixels->height <= 0
                || !sample.pixels->data)
                return false;
            ++m_queuedVideo;
        }
        Job job;
        job.kind = Job::Kind::video;
        job.video = sample;
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
        return true;
    }

    bool appendAudio(int track, const SampleBuffer& sample) override
    {
        if (m_status.load() != Status::writing || track < 0 || track >= int(m_audio.size()))
            return false;
        std::lock_guard lock(m_mutex);
        AudioTrackState& state = *m_audio[size_t(track)];
        if (!m_sessionStart.isValid() || state.finished || sample.sampleCount <= 0
            || !sample.timing.presentationTimeStamp.isFinite())
            return false;
        if (m_queuedAudio[size_t(track)] + sample.sampleCount > int64_t(audioQueueSeconds * state.settings.sampleRate))
            return false;
        m_queuedAudio[size_t(track)] += sample.sampleCount;
        Job job;
        job.kind = Job::Kind::audio;
        job.track = track;
        job.audio = sample;
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
        return true;
    }

    void markVideoAsFinished() override
    {
        std::lock_guard lock(m_mutex);
        m_videoFinished = true;
    }

    void markAudioAsFinished(int track) override
    {
        std::lock_guard lock(m_mutex);
        if (track >= 0 && track < int(m_audio.size()))
            m_audio[size_t(track)]->finished = true;
    }

    void endSession(const MediaTime& sourceTime) override
    {
        std::lock_guard lock(m_mutex);
        m_sessionEnd = sourceTime;
    }

    void finishWriting(std::function<void()> completion) override
    {
        std::lock_guard lock(m_mutex);
        if (m_status.load() != Status::writing || m_finishAsked) {
            // Nothing more will be written: answer at once, from the writer's own thread as always.
            std::thread([completion = std::move(completion)] {
                if (completion)
                    completion();
            }).detach();
            return;
        }
        m_finishAsked = true;
        Job job;
        job.kind = Job::Kind::finish;
        job.completion = std::move(completion);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    void cancelWriting() override
    {
        Status expected = Status::writing;
        if (!m_status.compare_exchange_strong(expected, Status::cancelled))
            return;
        stopWorker();
        release();
    }

private:
    struct Job {
        enum class Kind { video, audio, finish };
        Kind kind = Kind::video;
        VideoSample video;
        int track = 0;
        SampleBuffer audio;
        std::function<void()> completion;
    };

    void openFile()
    {
        const QByteArray path = Files::encodeName(m_settings.path);
        // Never through a link, never over an existing file, readable by this user only.
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw MediaError(MediaError::posixDomain, errno, QStringLiteral("create %1").arg(m_settings.path));
        // Held while the file is written, so the leftover walk of a next launch never takes a live recording.
        ::flock(m_fd, LOCK_EX | LOCK_NB);
    }

    void setUp(const AVCodec* encoder, int encoderThreads)
    {
        AVFormatContext* format = nullptr;
        int status = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
        if (status < 0 || !format)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("output"));
        m_format = format;

        constexpr int ioBufferSize = 256 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
        if (!buffer)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("buffer"));
        m_io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &FFmpegAssetWriter::writePacket,
            &FFmpegAssetWriter::seek);
        if (!m_io) {
            av_free(buffer);
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("io"));
        }
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
        m_format->max_interleave_delta = interleaveDeltaMicroseconds;

        setUpVideo(encoder, encoderThreads);
        for (const auto& track : m_audio)
            setUpAudio(*track);
        // No time is ever negative (see AudioTrackState::primingLeft), so the muxer is told not to shift tracks on
        // its own, and a fragmented movie carries no edit lists: every track starts at the movie's time zero.
        m_format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set(&options, "use_editlist", "0", 0);
        const double fragmentSeconds = std::clamp(m_settings.fragmentInterval.seconds(), 0.05, 1.0);
        av_dict_set_int(&options, "frag_duration", int64_t(fragmentSeconds * 1e6), 0);
        status = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (status < 0)
            throw writeError(status, QStringLiteral("header"));
        avio_flush(m_io);
        if (m_writeErrno)
            throw MediaError(MediaError::posixDomain, m_writeErrno, QStringLiteral("write"));
        noteCommitted();
    }

    void setUpVideo(const AVCodec* encoder, int encoderThreads)
    {
        const VideoSettings& video = m_settings.video;
        m_video.reset(avcodec_alloc_context3(encoder));
        if (!m_video)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("video encoder"));
        AVCodecContext* c = m_video.get();
        c->width = video.width;
        c->height = video.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = videoTimeBase;
        c->thread_count = std::max(0, encoderThreads);
        X264::Encoding encoding;
        encoding.frameRate = video.expectedFrameRate;
        if (video.rateControl == VideoSettings::RateControl::constantQuality) {
            encoding.rateFactor = X264::rateFactorOfQuality(video.quality);
        } else {
            encoding.rateFactor.reset();
            encoding.bitRate = video.averageBitRate;
        }
        X264::configure(c, encoding);
        c->max_b_frames = video.allowFrameReordering ? 3 : 0;
        int status = avcodec_open2(c, encoder, nullptr);
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("video encoder"));
        m_videoStream = avformat_new_stream(m_format, nullptr);
        if (!m_videoStream)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("video track"));
        m_videoStream->time_base = videoTimeBase;
        status = avcodec_parameters_from_context(m_videoStream->codecpar, c);
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("video track"));
        m_keyFrameInterval = int64_t(std::max(1, video.maxKeyFrameIntervalSeconds)) * videoTimeBase.den;
        m_frameDuration = std::max<int64_t>(1, videoTimeBase.den / std::max(1, video.expectedFrameRate));
        m_converted.reset(av_frame_alloc());
        if (!m_converted)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("frame"));
        m_converted->format = AV_PIX_FMT_YUV420P;
        m_converted->width = video.width;
        m_converted->height = video.height;
        status = av_frame_get_buffer(m_converted.get(), 0);
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("frame"));
    }

    static void checkAudio(const AudioSettings& settings)
    {
        if (settings.formatID != AudioStreamBasicDescription::mpeg4AAC || settings.channels < 1
            || !(settings.sampleRate >= 1) || settings.sampleRate > 384000)
            throw unknownError(QStringLiteral("audio settings"));
    }

    void setUpAudio(AudioTrackState& state)
    {
        const AudioSettings& settings = state.settings;
        AudioTrackState* track = &state;
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            throw unknownError(QStringLiteral("no AAC encoder"));
        track->codec.reset(avcodec_alloc_context3(aac));
        if (!track->codec)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio encoder"));
        AVCodecContext* c = track->codec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = int(settings.sampleRate);
        av_channel_layout_default(&c->ch_layout, settings.channels);
        c->bit_rate = settings.bitRate;
        c->time_base = AVRational { 1, c->sample_rate };
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int status = avcodec_open2(c, aac, nullptr);
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("audio encoder"));
        track->stream = avformat_new_stream(m_format, nullptr);
        if (!track->stream)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio track"));
        track->stream->time_base = c->time_base;
        status = avcodec_parameters_from_context(track->stream->codecpar, c);
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("audio track"));
        track->primingLeft = c->initial_padding;
        track->encoded = c->initial_padding;
        track->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, c->frame_size * 4);
        if (!track->fifo)
            throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio fifo"));
    }

    /// The encoder's first picture costs many times a usual one (it lays out all its memory then): one black
    /// picture goes through it while the recording is still being prepared, and its packet is thrown away. The
    /// first real picture is a key frame that starts afresh.
    void warmUp()
    {
        std::memset(m_converted->data[0], 16, size_t(m_converted->linesize[0]) * size_t(m_converted->height));
        for (int plane = 1; plane < 3; ++plane)
            std::memset(m_converted->data[plane], 128, size_t(m_converted->linesize[plane]) * size_t((m_converted->height + 1) / 2));
        // A key picture and a few after it: the encoder lays out its memory for both kinds.
        for (int64_t pts = -4; pts < 0; ++pts) {
            m_converted->pts = pts;
            m_converted->pict_type = pts == -4 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            if (avcodec_send_frame(m_video.get(), m_converted.get()) < 0)
                return;
            for (;;) {
                PacketPtr packet(av_packet_alloc());
                if (!packet || avcodec_receive_packet(m_video.get(), packet.get()) < 0)
                    break;
            }
        }
    }

    /// The worker: every sample is converted, encoded and muxed here, in the order it was taken.
    void work(const AVCodec* encoder, int encoderThreads)
    {
        try {
            setUp(encoder, encoderThreads);
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                stopping = m_stop;
            }
            if (!stopping)
                warmUp();
        } catch (const MediaError& error) {
            fail(error);
            // Nothing was written: nothing is left of a writer that never started.
            ::unlink(Files::encodeName(m_settings.path).constData());
        }
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                switch (job.kind) {
                case Job::Kind::video:
                    encodeVideo(job.video);
                    break;
                case Job::Kind::audio:
                    encodeAudio(job.track, job.audio);
                    break;
                case Job::Kind::finish:
                    complete();
                    break;
                }
            } catch (const MediaError& error) {
                fail(error);
            }
            {
                std::lock_guard lock(m_mutex);
                if (job.kind == Job::Kind::video && job.video.pixels)
                    --m_queuedVideo;
                if (job.kind == Job::Kind::audio)
                    m_queuedAudio[size_t(job.track)] -= job.audio.sampleCount;
            }
            // The picture's memory goes back to the screen before the next job.
            job.video = {};
            if (job.kind == Job::Kind::finish && job.completion)
                job.completion();
        }
    }

    void fail(const MediaError& error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_error)
                m_error = error;
        }
        Status expected = Status::writing;
        if (m_status.compare_exchange_strong(expected, Status::failed)) {
            // The fragments already written stay a playable movie; nothing more goes into the file.
            // A cut that fails leaves a half-written last box, which readers stop at all the same.
            if (m_fd >= 0 && m_committed > 0 && ::ftruncate(m_fd, m_committed) != 0)
                m_committed = 0;
            closeFile();
        }
    }

    MediaTime sessionStart() const
    {
        std::lock_guard lock(m_mutex);
        return m_sessionStart;
    }

    void encodeVideo(const VideoSample& sample)
    {
        if (m_status.load() != Status::writing)
            return;
        const int64_t pts = rescaled(sample.timing.presentationTimeStamp - sessionStart(), videoTimeBase);
        if (!sample.pixels && !sample.repeatsPreviousPicture) {
            if (sample.endsPreviousSampleDuration)
                m_endMarker = pts;
            return;
        }
        // The encoder takes only rising times; two file times that round to one tick keep the first.
        if (m_lastVideoPts != AV_NOPTS_VALUE && pts <= m_lastVideoPts)
            return;
        if (!sample.pixels) {
            // The picture converted last is the one to show again.
            if (m_lastVideoPts != AV_NOPTS_VALUE)
                encodeConverted(pts, true);
            return;
        }
        const PixelBuffer& pixels = *sample.pixels;
        if (!m_scaler || pixels.width != m_scalerWidth || pixels.height != m_scalerHeight) {
            // Made here and kept until the frames change size. Not through sws_getCachedContext: it makes a fresh
            // context now and then for frames of the same size, often at the freed one's address, so a new context
            // could not be told from the old one and kept the library's default colour numbers. Pictures converted
            // with two sets of numbers alternating defeat the encoder's skipped blocks: ten times the bits, and the
            // CPU to code them.
            sws_freeContext(m_scaler);
            m_scaler = sws_getContext(pixels.width, pixels.height, AV_PIX_FMT_BGR0, m_converted->width,
                m_converted->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_scaler)
                throw unknownError(QStringLiteral("no conversion for a %1×%2 frame").arg(pixels.width).arg(pixels.height));
            // Screen pixels are full-range sRGB; the movie says BT.709 video range, so convert with those numbers.
            sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            m_scalerWidth = pixels.width;
            m_scalerHeight = pixels.height;
        }
        int status = av_frame_make_writable(m_converted.get());
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("frame"));
        const uint8_t* source[4] = { pixels.data, nullptr, nullptr, nullptr };
        const int sourceStride[4] = { int(pixels.bytesPerRow), 0, 0, 0 };
        sws_scale(m_scaler, source, sourceStride, 0, pixels.height, m_converted->data, m_converted->linesize);
        encodeConverted(pts);
    }

    void encodeConverted(int64_t pts, bool repeat = false)
    {
        m_converted->pts = pts;
        const bool key = m_lastKeyPts == AV_NOPTS_VALUE || pts - m_lastKeyPts >= m_keyFrameInterval;
        m_converted->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (key)
            m_lastKeyPts = pts;
        m_lastVideoPts = pts;
        // A picture sent again is the very one the encoder just had: coded at its own quality it only refines what
        // is already shown, a few kilobytes each time. Coded much coarser, its blocks are all skipped.
        av_frame_remove_side_data(m_converted.get(), AV_FRAME_DATA_REGIONS_OF_INTEREST);
        if (repeat && !key)
            X264::markAsRepeat(*m_converted);
        const int status = avcodec_send_frame(m_video.get(), m_converted.get());
        if (status < 0)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("video encoder"));
        receiveVideo();
    }

    void receiveVideo()
    {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet)
                throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("packet"));
            const int status = avcodec_receive_packet(m_video.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status < 0)
                throw mediaErrorOfFFmpeg(status, QStringLiteral("video encoder"));
            // The encoder leaves durations at zero: each packet lasts until the next one, so it waits for it.
            if (m_heldPacket) {
                m_heldPacket->duration = std::max<int64_t>(1, packet->pts - m_heldPacket->pts);
                writeVideoPacket(std::move(m_heldPacket));
            }
            m_heldPacket = std::move(packet);
        }
    }

    void writeVideoPacket(PacketPtr packet)
    {
        packet->stream_index = m_videoStream->index;
        av_packet_rescale_ts(packet.get(), videoTimeBase, m_videoStream->time_base);
        write(packet.get());
    }

    void write(AVPacket* packet)
    {
        const int status = av_interleaved_write_frame(m_format, packet);
        if (status < 0 || m_writeErrno)
            throw writeError(status, QStringLiteral("write"));
        noteCommitted();
    }

    /// Every write ends with a flush, so what the file holds now is whole boxes: where to cut back to should a
    /// later write fail halfway (a full disk, a size limit), so the file stays readable to its last fragment.
    void noteCommitted()
    {
        const off_t size = ::lseek(m_fd, 0, SEEK_END);
        if (size >= 0)
            m_committed = size;
    }

    MediaError writeError(int status, const QString& what) const
    {
        // The descriptor's own errno says more than the muxer's code for it (a full disk, a size limit).
        if (m_writeErrno)
            return MediaError(MediaError::posixDomain, m_writeErrno, what);
        return mediaErrorOfFFmpeg(status, what);
    }

    void encodeAudio(int index, const SampleBuffer& sample)
    {
        if (m_status.load() != Status::writing)
            return;
        AudioTrackState& track = *m_audio[size_t(index)];
        AVCodecContext* c = track.codec.get();
        const int64_t position
            = rescaled(sample.timing.presentationTimeStamp - sessionStart(), AVRational { 1, c->sample_rate });
        std::vector<float> converted;
        const int count = convert(track, sample, converted);
        if (count <= 0)
            return;
        int skip = 0;
        if (position > track.received) {
            // A gap: the movie's sound stays continuous, so it is filled with silence.
            pushSilence(track, position - track.received);
        } else if (position < track.received) {
            skip = int(std::min<int64_t>(track.received - position, count));
        }
        if (skip < count) {
            const int primed = int(std::min<int64_t>(track.primingLeft, count - skip));
            track.primingLeft -= primed;
            track.received += primed;
            skip += primed;
        }
        if (skip < count) {
            std::vector<float*> planes(static_cast<size_t>(track.settings.channels));
            for (int ch = 0; ch < track.settings.channels; ++ch)
                planes[size_t(ch)] = converted.data() + size_t(ch) * size_t(count) + size_t(skip);
            if (av_audio_fifo_write(track.fifo, reinterpret_cast<void**>(planes.data()), count - skip) < count - skip)
                throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio fifo"));
            track.received += count - skip;
        }
        encodeWholeFrames(track, false, std::numeric_limits<int64_t>::max());
    }

    /// The sample's frames as planar float in the track's channels and rate; the frame count.
    int convert(AudioTrackState& track, const SampleBuffer& sample, std::vector<float>& out)
    {
        if (!sample.format.streamDescription || sample.sampleCount <= 0 || sample.sampleCount > INT32_MAX)
            return 0;
        const AudioStreamBasicDescription& d = *sample.format.streamDescription;
        const int channels = track.settings.channels;
        const int frames = int(sample.sampleCount);
        const bool planar = d.formatFlags & AudioStreamBasicDescription::isNonInterleaved;
        const bool floats = (d.formatFlags & AudioStreamBasicDescription::isFloat) && d.bitsPerChannel == 32;
        if (d.formatID != AudioStreamBasicDescription::linearPCM || d.channelsPerFrame == 0 || d.bytesPerFrame == 0)
            return 0;
        const size_t expectedBuffers = planar ? d.channelsPerFrame : 1;
        if (size_t(sample.buffers.size()) < expectedBuffers)
            return 0;
        for (size_t i = 0; i < expectedBuffers; ++i)
            if (qint64(sample.buffers[qsizetype(i)].data.size()) < qint64(frames) * d.bytesPerFrame)
                return 0;

        if (floats && planar && int(d.channelsPerFrame) == channels && d.sampleRate == track.settings.sampleRate) {
            out.resize(size_t(channels) * size_t(frames));
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy(out.data() + size_t(ch) * size_t(frames), sample.buffers[ch].data.constData(),
                    size_t(frames) * sizeof(float));
            return frames;
        }
        return resample(track, sample, d, frames, out);
    }

    int resample(AudioTrackState& track, const SampleBuffer& sample, const AudioStreamBasicDescription& d, int frames,
        std::vector<float>& out)
    {
        const bool planar = d.formatFlags & AudioStreamBasicDescription::isNonInterleaved;
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        if ((d.formatFlags & AudioStreamBasicDescription::isFloat) && d.bitsPerChannel == 32)
            format = planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        else if ((d.formatFlags & AudioStreamBasicDescription::isSignedInteger) && d.bitsPerChannel == 16)
            format = planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        else if ((d.formatFlags & AudioStreamBasicDescription::isSignedInteger) && d.bitsPerChannel == 32)
            format = planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
        if (format == AV_SAMPLE_FMT_NONE || (d.formatFlags & AudioStreamBasicDescription::isBigEndian)
            || !(d.sampleRate >= 1) || d.sampleRate > 384000)
            return 0;
        if (!track.resampler || !(track.resamplerInput == d)) {
            swr_free(&track.resampler);
            AVChannelLayout in {};
            AVChannelLayout outLayout {};
            av_channel_layout_default(&in, int(d.channelsPerFrame));
            av_channel_layout_default(&outLayout, track.settings.channels);
            const int status = swr_alloc_set_opts2(&track.resampler, &outLayout, AV_SAMPLE_FMT_FLTP,
                int(track.settings.sampleRate), &in, format, int(d.sampleRate), 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&outLayout);
            if (status < 0 || swr_init(track.resampler) < 0) {
                swr_free(&track.resampler);
                return 0;
            }
            track.resamplerInput = d;
        }
        const int capacity = swr_get_out_samples(track.resampler, frames);
        if (capacity <= 0)
            return 0;
        const int channels = track.settings.channels;
        out.assign(size_t(channels) * size_t(capacity), 0.0f);
        std::vector<uint8_t*> planes(static_cast<size_t>(channels));
        for (int ch = 0; ch < channels; ++ch)
            planes[size_t(ch)] = reinterpret_cast<uint8_t*>(out.data() + size_t(ch) * size_t(capacity));
        std::vector<const uint8_t*> inputs;
        for (const AudioBuffer& buffer : sample.buffers)
            inputs.push_back(reinterpret_cast<const uint8_t*>(buffer.data.constData()));
        const int made = swr_convert(track.resampler, planes.data(), capacity, inputs.data(), frames);
        if (made <= 0)
            return 0;
        // Planes were laid out `capacity` apart; close them up to `made`.
        for (int ch = 1; ch < channels; ++ch)
            std::memmove(out.data() + size_t(ch) * size_t(made), out.data() + size_t(ch) * size_t(capacity),
                size_t(made) * sizeof(float));
        out.resize(size_t(channels) * size_t(made));
        return made;
    }

    void pushSilence(AudioTrackState& track, int64_t frames)
    {
        const int64_t primed = std::min(track.primingLeft, frames);
        track.primingLeft -= primed;
        track.received += primed;
        frames -= primed;
        const int channels = track.settings.channels;
        std::vector<float> zeros(size_t(std::min<int64_t>(frames, 48000)) * size_t(channels), 0.0f);
        while (frames > 0) {
            const int n = int(std::min<int64_t>(frames, int64_t(zeros.size()) / channels));
            std::vector<float*> planes(static_cast<size_t>(channels), zeros.data());
            if (av_audio_fifo_write(track.fifo, reinterpret_cast<void**>(planes.data()), n) < n)
                throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio fifo"));
            track.received += n;
            frames -= n;
        }
    }

    /// Hands the fifo's sound to the encoder in whole encoder frames; with `last`, also the rest up to `end`.
    void encodeWholeFrames(AudioTrackState& track, bool last, int64_t end)
    {
        AVCodecContext* c = track.codec.get();
        for (;;) {
            const int64_t available = std::min<int64_t>(av_audio_fifo_size(track.fifo), end - track.encoded);
            if (available <= 0 || (available < c->frame_size && !last))
                break;
            const int n = int(std::min<int64_t>(available, c->frame_size));
            FramePtr frame(av_frame_alloc());
            if (!frame)
                throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("audio frame"));
            frame->nb_samples = n;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            int status = av_frame_get_buffer(frame.get(), 0);
            if (status < 0)
                throw mediaErrorOfFFmpeg(status, QStringLiteral("audio frame"));
            if (av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(frame->data), n) < n)
                throw unknownError(QStringLiteral("audio fifo"));
            frame->pts = track.encoded;
            track.encoded += n;
            status = avcodec_send_frame(c, frame.get());
            if (status < 0)
                throw mediaErrorOfFFmpeg(status, QStringLiteral("audio encoder"));
            receiveAudio(track);
        }
    }

    void receiveAudio(AudioTrackState& track)
    {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet)
                throw mediaErrorOfFFmpeg(AVERROR(ENOMEM), QStringLiteral("packet"));
            const int status = avcodec_receive_packet(track.codec.get(), packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status < 0)
                throw mediaErrorOfFFmpeg(status, QStringLiteral("audio encoder"));
            packet->stream_index = track.stream->index;
            av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
            write(packet.get());
        }
    }

    void complete()
    {
        if (m_status.load() != Status::writing)
            return;
        MediaTime end;
        {
            std::lock_guard lock(m_mutex);
            end = m_sessionEnd;
        }
        const MediaTime start = sessionStart();
        // The encoder's last frames, then the last packet, which lasts until the end marker (or one frame).
        int status = avcodec_send_frame(m_video.get(), nullptr);
        if (status < 0 && status != AVERROR_EOF)
            throw mediaErrorOfFFmpeg(status, QStringLiteral("video encoder"));
        receiveVideo();
        if (m_heldPacket) {
            int64_t last = m_endMarker;
            if (last == AV_NOPTS_VALUE && end.isFinite() && start.isFinite())
                last = rescaled(end - start, videoTimeBase);
            m_heldPacket->duration
                = last != AV_NOPTS_VALUE && last > m_heldPacket->pts ? last - m_heldPacket->pts : m_frameDuration;
            writeVideoPacket(std::move(m_heldPacket));
        }
        for (auto& track : m_audio) {
            const int64_t endSample = end.isFinite() && start.isFinite()
                ? rescaled(end - start, AVRational { 1, track->codec->sample_rate })
                : std::numeric_limits<int64_t>::max();
            encodeWholeFrames(*track, true, endSample);
            status = avcodec_send_frame(track->codec.get(), nullptr);
            if (status < 0 && status != AVERROR_EOF)
                throw mediaErrorOfFFmpeg(status, QStringLiteral("audio encoder"));
            receiveAudio(*track);
        }
        status = av_write_trailer(m_format);
        if (status < 0)
            throw writeError(status, QStringLiteral("trailer"));
        avio_flush(m_io);
        if (m_writeErrno)
            throw MediaError(MediaError::posixDomain, m_writeErrno, QStringLiteral("write"));
        if (::fsync(m_fd) != 0)
            throw MediaError(MediaError::posixDomain, errno, QStringLiteral("fsync"));
        if (closeFile() != 0)
            throw MediaError(MediaError::posixDomain, errno, QStringLiteral("close"));
        m_status = Status::completed;
    }

    static int writePacket(void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<FFmpegAssetWriter*>(opaque);
        if (self->m_fd < 0)
            return AVERROR(EBADF);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->m_fd, data + done, size_t(size - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                self->m_writeErrno = errno;
                return AVERROR(errno);
            }
            done += int(n);
        }
        return size;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<FFmpegAssetWriter*>(opaque);
        if (self->m_fd < 0)
            return AVERROR(EBADF);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) {
            struct stat info {};
            return ::fstat(self->m_fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    int closeFile()
    {
        if (m_fd < 0)
            return 0;
        const int status = ::close(m_fd);
        m_fd = -1;
        return status;
    }

    void stopWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_worker.joinable())
            m_worker.join();
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
    }

    void release()
    {
        m_heldPacket.reset();
        m_audio.clear();
        m_video.reset();
        m_converted.reset();
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        if (m_format) {
            m_format->pb = nullptr;
            avformat_free_context(m_format);
            m_format = nullptr;
        }
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        closeFile();
    }

    AssetWriterSettings m_settings;
    int m_fd = -1;
    std::atomic<int> m_writeErrno { 0 };
    off_t m_committed = 0;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    CodecPtr m_video;
    AVStream* m_videoStream = nullptr;
    FramePtr m_converted;
    SwsContext* m_scaler = nullptr;
    /// The frame size `m_scaler` was made for.
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    PacketPtr m_heldPacket;
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_lastKeyPts = AV_NOPTS_VALUE;
    int64_t m_keyFrameInterval = 0;
    int64_t m_frameDuration = 1;
    int64_t m_endMarker = AV_NOPTS_VALUE;
    std::vector<std::unique_ptr<AudioTrackState>> m_audio;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_queuedVideo = 0;
    std::vector<int64_t> m_queuedAudio;
    bool m_stop = false;
    bool m_videoFinished = false;
    bool m_finishAsked = false;
    MediaTime m_sessionStart;
    MediaTime m_sessionEnd;
    std::optional<MediaError> m_error;
    std::atomic<Status> m_status { Status::unknown };
    std::thread m_worker;
};

class FFmpegAssetWriterFactory final : public AssetWriterFactory {
public:
    explicit FFmpegAssetWriterFactory(int encoderThreads)
        : m_encoderThreads(encoderThreads)
    {
        // The libraries' chatter (encoder statistics, notes) stays out of the app's output; errors still show.
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    }

    std::unique_ptr<AssetWriter> startWriting(const AssetWriterSettings& settings, bool checkSettings) override
    {
        return std::make_unique<FFmpegAssetWriter>(settings, checkSettings, m_encoderThreads);
    }

private:
    int m_encoderThreads;
};

} // namespace

std::shared_ptr<AssetWriterFactory> FFmpeg::makeAssetWriterFactory(int encoderThreads)
{
    return std::make_shared<FFmpegAssetWriterFactory>(encoderThreads);
}

} // namespace Media
