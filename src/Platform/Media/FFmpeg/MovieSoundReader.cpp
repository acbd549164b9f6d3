#include "Platform/Files/FileNames.h"
#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace Media {

namespace {

struct SoundTrack {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int rate = 48000;
    int channels = 2;
    /// Converted sound not read yet, interleaved; its first frame is at `fifoStart` (frames at the output rate).
    std::vector<float> fifo;
    qint64 fifoStart = 0;
    /// Where the next converted frame goes; none right after a seek, when the next decoded frame's time says.
    std::optional<qint64> next;
    bool inputEnded = false;
    bool ended = false;

    ~SoundTrack()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&converter);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    qint64 fifoEnd() const { return fifoStart + qint64(fifo.size()) / channels; }

    void open(const QByteArray& file, int index)
    {
        int result = avformat_open_input(&format, file.constData(), nullptr, nullptr);
        if (result < 0)
            throw mediaErrorOfFFmpeg(result, QStringLiteral("open"));
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0)
            throw mediaErrorOfFFmpeg(result, QStringLiteral("read"));
        stream = index;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != stream)
                format->streams[i]->discard = AVDISCARD_ALL;
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec)
            throw MediaError(MediaError::ffmpegDomain, AVERROR_DECODER_NOT_FOUND, QStringLiteral("no sound decoder"));
        decoder = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!decoder || !packet || !frame)
            throw MediaError(MediaError::posixDomain, ENOMEM);
        result = avcodec_parameters_to_context(decoder, parameters);
        if (result >= 0) {
            decoder->pkt_timebase = format->streams[stream]->time_base;
            result = avcodec_open2(decoder, codec, nullptr);
        }
        if (result < 0)
            throw mediaErrorOfFFmpeg(result, QStringLiteral("sound decoder"));
    }

    void seek(qint64 target)
    {
        const AVStream* s = format->streams[stream];
        // Decoding starts a little earlier: the first piece a decoder gives after a jump lacks what the piece
        // before it would have added (AAC overlaps its pieces), and is left out with the rest before `target`.
        const qint64 preroll = std::max<qint64>(0, target - rate / 10);
        const int64_t value = av_rescale_q(preroll, AVRational { 1, rate }, s->time_base);
        const int result = av_seek_frame(format, stream, value, AVSEEK_FLAG_BACKWARD);
        if (result < 0 && result != AVERROR(EPERM))
            throw mediaErrorOfFFmpeg(result, QStringLiteral("seek"));
        avcodec_flush_buffers(decoder);
        // A fresh converter: what the old one held back belongs to the time before the seek.
        swr_free(&converter);
        fifo.clear();
        fifoStart = target;
        next.reset();
        inputEnded = false;
        ended = false;
    }

    /// Puts `count` converted frames that begin at `index` after what is held: a gap becomes silence, sound from
    /// before what is held (the part before a seek's time, an overlap) is left out.
    void append(qint64 index, const float* samples, qint64 count)
    {
        const qint64 end = fifoEnd();
        if (index > end)
            fifo.insert(fifo.end(), size_t((index - end) * channels), 0.0f);
        const qint64 skip = std::clamp<qint64>(end - index, 0, count);
        // Until sound lands (while decoding runs up to a seek's time), each piece is placed by its own time.
        if (skip == count && !next)
            return;
        fifo.insert(fifo.end(), samples + skip * channels, samples + count * channels);
        next = std::max(index + count, end);
    }

    void convert(const AVFrame* input)
    {
        if (!converter) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            // A stream that names no channel order gets the usual one for its count, so it can be remixed.
            AVChannelLayout source;
            const AVChannelLayout& given = input ? input->ch_layout : decoder->ch_layout;
            if (given.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&source, std::max(1, given.nb_channels));
            else
                av_channel_layout_copy(&source, &given);
            const int made = swr_alloc_set_opts2(&converter, &layout, AV_SAMPLE_FMT_FLT, rate, &source,
                AVSampleFormat(input ? input->format : decoder->sample_fmt),
                input ? input->sample_rate : decoder->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            av_channel_layout_uninit(&source);
            if (made < 0 || swr_init(converter) < 0) {
                swr_free(&converter);
                throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no sound conversion"));
            }
        }
        const int room = swr_get_out_samples(converter, input ? input->nb_samples : 0);
        if (room <= 0)
            return;
        std::vector<float> out(size_t(room) * size_t(channels));
        uint8_t* planes[1] = { reinterpret_cast<uint8_t*>(out.data()) };
        const int made = swr_convert(converter, planes, room, input ? const_cast<const uint8_t**>(input->extended_data) : nullptr,
            input ? input->nb_samples : 0);
        if (made <= 0)
            return;
        qint64 index = next.value_or(fifoStart);
        const int64_t stamp = !input ? AV_NOPTS_VALUE
            : input->best_effort_timestamp != AV_NOPTS_VALUE ? input->best_effort_timestamp
                                                            : input->pts;
        if (stamp != AV_NOPTS_VALUE) {
            const qint64 stamped = av_rescale_q(stamp, format->streams[stream]->time_base, AVRational { 1, rate });
            // The frame's own time decides after a seek and across a real gap; within a few milliseconds the running
            // count does, so rounding never opens a click-sized hole.
            if (!next || stamped > *next + rate / 100)
                index = stamped;
        }
        append(index, out.data(), made);
    }

    /// Decodes and converts the next piece; false once the track has ended.
    bool decodeMore()
    {
        if (ended)
            return false;
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received >= 0) {
                convert(frame);
                av_frame_unref(frame);
                return true;
            }
            if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && inputEnded)) {
                if (converter)
                    convert(nullptr);
                ended = true;
                return false;
            }
            if (received != AVERROR(EAGAIN))
                throw mediaErrorOfFFmpeg(received, QStringLiteral("decode sound"));
            for (;;) {
                const int read = av_read_frame(format, packet);
                if (read == AVERROR_EOF) {
                    inputEnded = true;
                    avcodec_send_packet(decoder, nullptr);
                    break;
                }
                if (read < 0)
                    throw mediaErrorOfFFmpeg(read, QStringLiteral("read sound"));
                if (packet->stream_index != stream) {
                    av_packet_unref(packet);
                    continue;
                }
                const int sent = avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
                // A damaged packet is skipped; the sound after it goes on at its own time.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                    throw mediaErrorOfFFmpeg(sent, QStringLiteral("decode sound"));
                break;
            }
        }
    }

    /// Decodes until what is held reaches `index` or the track ends; a failure ends the track.
    void fill(qint64 index)
    {
        try {
            while (fifoEnd() < index && decodeMore()) {
            }
        } catch (const MediaError&) {
            ended = true;
        }
    }
};

/// Every audio track of a movie, each through FFmpeg's demuxer, decoder and resampler of its own, mixed.
class FFmpegSoundDecoder final : public SoundDecoder {
public:
    FFmpegSoundDecoder(const QString& path, int sampleRate, int channels);

    int trackCount() const override { return int(m_tracks.size()); }
    void seek(const MediaTime& time) override;
    std::vector<float> read(qint64 frames) override;

private:
    int m_rate;
    int m_channels;
    qint64 m_position = 0;
    std::vector<std::unique_ptr<SoundTrack>> m_tracks;
};

FFmpegSoundDecoder::FFmpegSoundDecoder(const QString& path, int sampleRate, int channels)
    : m_rate(sampleRate)
    , m_channels(channels)
{
    const QByteArray file = Files::encodeName(path);
    if (::access(file.constData(), R_OK) != 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("open %1").arg(path));
    AVFormatContext* probe = nullptr;
    int result = avformat_open_input(&probe, file.constData(), nullptr, nullptr);
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, QStringLiteral("open %1").arg(path));
    result = avformat_find_stream_info(probe, nullptr);
    std::vector<int> audio;
    for (unsigned i = 0; result >= 0 && i < probe->nb_streams; ++i)
        if (probe->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back(int(i));
    avformat_close_input(&probe);
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, QStringLiteral("read %1").arg(path));
    for (const int index : audio) {
        auto track = std::make_unique<SoundTrack>();
        track->rate = m_rate;
        track->channels = m_channels;
        track->open(file, index);
        m_tracks.push_back(std::move(track));
    }
}

void FFmpegSoundDecoder::seek(const MediaTime& time)
{
    const qint64 target = time.isFinite() && time > MediaTime::zero() ? time.convertedTo(m_rate).value() : 0;
    for (const auto& track : m_tracks)
        track->seek(target);
    m_position = target;
}

std::vector<float> FFmpegSoundDecoder::read(qint64 frames)
{
    frames = std::max<qint64>(0, frames);
    const qint64 end = m_position + frames;
    std::vector<float> mixed(size_t(frames * m_channels), 0.0f);
    qint64 reached = m_position;
    for (const auto& track : m_tracks) {
        track->fill(end);
        // Drops what lies before the position (a track that began before the others were read).
        const qint64 stale = std::clamp<qint64>(m_position - track->fifoStart, 0, qint64(track->fifo.size()) / m_channels);
        track->fifo.erase(track->fifo.begin(), track->fifo.begin() + stale * m_channels);
        track->fifoStart += stale;
        const qint64 from = std::max(track->fifoStart, m_position);
        const qint64 until = std::min(track->fifoEnd(), end);
        for (qint64 f = from; f < until; ++f)
            for (int c = 0; c < m_channels; ++c)
                mixed[size_t((f - m_position) * m_channels + c)] += track->fifo[size_t((f - track->fifoStart) * m_channels + c)];
        const qint64 used = std::max<qint64>(0, until - track->fifoStart);
        track->fifo.erase(track->fifo.begin(), track->fifo.begin() + used * m_channels);
        track->fifoStart += used;
        reached = std::max(reached, track->ended ? until : end);
    }
    for (float& sample : mixed)
        sample = std::clamp(sample, -1.0f, 1.0f);
    mixed.resize(size_t((reached - m_position) * m_channels));
    m_position = reached;
    return mixed;
}

} // namespace

std::unique_ptr<SoundDecoder> FFmpeg::openSound(const QString& path, int sampleRate, int channels)
{
    return std::make_unique<FFmpegSoundDecoder>(path, sampleRate, channels);
}

} // namespace Media
