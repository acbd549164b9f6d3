#include "Platform/Files/FileNames.h"
#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace Media {

namespace {

struct Export {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* held = nullptr;
    bool outputOpen = false;

    ~Export()
    {
        av_packet_free(&held);
        av_packet_free(&packet);
        if (output) {
            if (outputOpen)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }
};

void check(int result, const QString& what)
{
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, what);
}

int64_t inStream(const MediaTime& time, AVRational base)
{
    return av_rescale_q(time.value(), AVRational { 1, time.timescale() }, base);
}

/// The NAL units of an H.264 sample in an MP4 file: each behind its length in four bytes.
using Units = QByteArray;

void appendUnit(Units& units, const uint8_t* data, size_t size)
{
    const char length[4] = { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    units.append(length, 4);
    units.append(reinterpret_cast<const char*>(data), qsizetype(size));
}

/// The parameter sets of an MP4 H.264 track's configuration record, as units; none unless its lengths take four
/// bytes (the only kind the pictures that a re-encoding makes can join).
std::optional<Units> parameterSets(const AVCodecParameters* track)
{
    const uint8_t* p = track->extradata;
    const size_t size = size_t(std::max(track->extradata_size, 0));
    if (track->codec_id != AV_CODEC_ID_H264 || size < 7 || p[0] != 1 || (p[4] & 3) != 3)
        return std::nullopt;
    Units units;
    size_t at = 5;
    for (int list = 0; list < 2; ++list) {
        if (at >= size)
            return std::nullopt;
        const int count = list == 0 ? (p[at] & 31) : p[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size)
                return std::nullopt;
            const size_t length = size_t(p[at] << 8 | p[at + 1]);
            at += 2;
            if (at + length > size)
                return std::nullopt;
            appendUnit(units, p + at, length);
            at += length;
        }
    }
    return units;
}

/// An encoder's H.264 sample with start codes, as units.
Units fromStartCodes(const uint8_t* data, size_t size)
{
    Units units;
    size_t at = 0;
    auto startCode = [&](size_t i) { return i + 3 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; };
    while (at < size && !startCode(at))
        ++at;
    while (at < size) {
        const size_t begin = at + 3;
        size_t end = begin;
        while (end < size && !startCode(end))
            ++end;
        size_t last = end;
        // A four-byte start code leaves its first zero behind the unit before.
        while (last > begin && end < size && data[last - 1] == 0)
            --last;
        if (last > begin)
            appendUnit(units, data + begin, last - begin);
        at = end;
    }
    return units;
}

void replaceData(AVPacket* packet, const Units& units)
{
    AVPacket* made = av_packet_alloc();
    if (!made || av_new_packet(made, int(units.size())) < 0) {
        av_packet_free(&made);
        throw MediaError(MediaError::posixDomain, ENOMEM);
    }
    std::memcpy(made->data, units.constData(), size_t(units.size()));
    av_packet_copy_props(made, packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, made);
    av_packet_free(&made);
}

/// The pictures from the cut to the next key frame, made again: decoded from the key frame before the cut, and
/// coded from the first picture kept, so that the file holds nothing from before the cut. Each run of pictures,
/// the made one and the copied one, carries its own parameter sets.
class Recoder {
public:
    /// Pictures shown from `from` up to `to` are made again; their decoding times are `reorder` before their times,
    /// as the source's are.
    Recoder(const AVStream* in, int64_t from, int64_t to, int64_t reorder)
        : m_from(from)
        , m_to(to)
        , m_reorder(reorder)
    {
        const AVCodecParameters* p = in->codecpar;
        m_decoder = avcodec_alloc_context3(avcodec_find_decoder(p->codec_id));
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264)
            h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        m_encoder = h264 ? avcodec_alloc_context3(h264) : nullptr;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_decoder || !m_decoder->codec || !m_encoder || !m_frame || !m_packet)
            throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no H.264 coder"));
        check(avcodec_parameters_to_context(m_decoder, p), QStringLiteral("decoder"));
        m_decoder->pkt_timebase = in->time_base;
        check(avcodec_open2(m_decoder, m_decoder->codec, nullptr), QStringLiteral("decoder"));
        m_encoder->width = p->width;
        m_encoder->height = p->height;
        m_encoder->pix_fmt = p->format >= 0 ? AVPixelFormat(p->format) : AV_PIX_FMT_YUV420P;
        m_encoder->sample_aspect_ratio = p->sample_aspect_ratio;
        m_encoder->color_range = p->color_range;
        m_encoder->color_primaries = p->color_primaries;
        m_encoder->color_trc = p->color_trc;
        m_encoder->colorspace = p->color_space;
        m_encoder->time_base = in->time_base;
        m_encoder->framerate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : AVRational { 30, 1 };
        m_encoder->max_b_frames = 0;
        m_encoder->gop_size = std::numeric_limits<int>::max() / 2;
        av_opt_set(m_encoder->priv_data, "preset", "ultrafast", 0);
        av_opt_set_double(m_encoder->priv_data, "crf", 16, 0);
        check(avcodec_open2(m_encoder, m_encoder->codec, nullptr), QStringLiteral("encoder"));
    }
    ~Recoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_encoder);
        avcodec_free_context(&m_decoder);
    }
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    /// A packet of the source from the key frame before the cut on; the pictures made so far go to `made`.
    void decode(const AVPacket* packet, const std::function<void(AVPacket*)>& made)
    {
        if (packet->pts != AV_NOPTS_VALUE && packet->duration > 0)
            m_lastDuration = packet->duration;
        check(avcodec_send_packet(m_decoder, packet), QStringLiteral("decode"));
        receiveFrames(made);
    }

    /// Ends the run: the last pictures made go to `made`.
    void finish(const std::function<void(AVPacket*)>& made)
    {
        check(avcodec_send_packet(m_decoder, nullptr), QStringLiteral("decode"));
        receiveFrames(made);
        check(avcodec_send_frame(m_encoder, nullptr), QStringLiteral("encode"));
        receivePackets(made);
    }

private:
    void receiveFrames(const std::function<void(AVPacket*)>& made)
    {
        for (;;) {
            const int status = avcodec_receive_frame(m_decoder, m_frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            check(status, QStringLiteral("decode"));
            const int64_t pts = m_frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts >= m_from && pts < m_to) {
                m_frame->pts = pts;
                m_frame->pict_type = AV_PICTURE_TYPE_NONE;
                check(avcodec_send_frame(m_encoder, m_frame), QStringLiteral("encode"));
                receivePackets(made);
            }
            av_frame_unref(m_frame);
        }
    }

    void receivePackets(const std::function<void(AVPacket*)>& made)
    {
        for (;;) {
            const int status = avcodec_receive_packet(m_encoder, m_packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            check(status, QStringLiteral("encode"));
            replaceData(m_packet, fromStartCodes(m_packet->data, size_t(m_packet->size)));
            if (m_packet->duration <= 0)
                m_packet->duration = m_lastDuration;
            m_packet->dts = m_packet->pts - m_reorder;
            made(m_packet);
            av_packet_unref(m_packet);
        }
    }

    int64_t m_from;
    int64_t m_to;
    int64_t m_reorder;
    int64_t m_lastDuration = 0;
    AVCodecContext* m_decoder = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

struct Track {
    int output = -1;
    bool video = false;
    int64_t start = 0;
    int64_t end = 0;
    bool started = false;
    bool finished = false;
};

void copyRange(const QString& source, const TimeRange& range, const QString& destination, const QByteArray& file)
{
    Export e;
    const QByteArray input = Files::encodeName(source);
    check(avformat_open_input(&e.input, input.constData(), nullptr, nullptr), QStringLiteral("open %1").arg(source));
    check(avformat_find_stream_info(e.input, nullptr), QStringLiteral("read %1").arg(source));
    check(avformat_alloc_output_context2(&e.output, nullptr, "mp4", file.constData()), QStringLiteral("output"));
    e.packet = av_packet_alloc();
    if (!e.packet)
        throw MediaError(MediaError::posixDomain, ENOMEM);

    std::vector<Track> tracks(e.input->nb_streams);
    int video = -1;
    for (unsigned i = 0; i < e.input->nb_streams; ++i) {
        AVStream* in = e.input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        AVStream* out = avformat_new_stream(e.output, nullptr);
        if (!out)
            throw MediaError(MediaError::posixDomain, ENOMEM);
        check(avcodec_parameters_copy(out->codecpar, in->codecpar), QStringLiteral("track"));
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        Track& track = tracks[i];
        track.output = out->index;
        track.video = type == AVMEDIA_TYPE_VIDEO;
        track.start = inStream(range.start, in->time_base);
        track.end = inStream(range.end(), in->time_base);
        if (track.video && video < 0)
            video = int(i);
    }
    if (video < 0)
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no video track"));

    check(avio_open(&e.output->pb, file.constData(), AVIO_FLAG_WRITE), QStringLiteral("open %1").arg(destination));
    e.outputOpen = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(e.output, &options);
    av_dict_free(&options);
    check(header, QStringLiteral("write %1").arg(destination));

    std::unique_ptr<Recoder> recoder;
    int64_t recodedFrom = AV_NOPTS_VALUE;
    // The picture on screen at the start when it was stored before it (the screen was still then): it is shown from
    // the start on, so the file begins where asked, in step with the sound, and not where that picture was stored.
    int64_t shownBeforeStart = AV_NOPTS_VALUE;
    const std::optional<Units> sets = parameterSets(e.input->streams[video]->codecpar);
    if (range.start > MediaTime::zero()) {
        AVStream* in = e.input->streams[video];
        const int64_t target = inStream(range.start, in->time_base);
        check(av_seek_frame(e.input, video, target, AVSEEK_FLAG_BACKWARD), QStringLiteral("seek"));
        // The copy starts with the picture on screen at the start.
        int64_t shown = AV_NOPTS_VALUE;
        // The key frame the seek lands on, and how far decoding times run ahead of picture times.
        int64_t firstKey = AV_NOPTS_VALUE;
        int64_t reorder = 0;
        for (;;) {
            const int read = av_read_frame(e.input, e.packet);
            if (read == AVERROR_EOF)
                break;
            check(read, QStringLiteral("read %1").arg(source));
            const bool isVideo = e.packet->stream_index == video;
            const int64_t pts = e.packet->pts;
            const int64_t dts = e.packet->dts;
            av_packet_unref(e.packet);
            if (!isVideo || pts == AV_NOPTS_VALUE)
                continue;
            if (firstKey == AV_NOPTS_VALUE)
                firstKey = pts;
            if (dts != AV_NOPTS_VALUE)
                reorder = std::max(reorder, pts - dts);
            if (pts > target)
                break;
            shown = std::max(shown == AV_NOPTS_VALUE ? pts : shown, pts);
        }
        // Copied from the key frame before it, the pictures before the start would be in the file, only hidden by
        // the edit list: whoever copies the stream would see what was cut. They are made again from the start.
        if (shown != AV_NOPTS_VALUE && firstKey != AV_NOPTS_VALUE && shown > firstKey && sets) {
            recoder = std::make_unique<Recoder>(in, shown, tracks[unsigned(video)].end, reorder);
            recodedFrom = shown;
        }
        if (shown != AV_NOPTS_VALUE && shown < target) {
            // Moved to the start, the picture keeps its decoding time before the next one's only without reordering
            // (or when it is made again, as the first of its run).
            if (recoder || (shown == firstKey && reorder == 0)) {
                shownBeforeStart = shown;
            } else {
                // Players that read the edit list drop a picture presented before the edit begins, even one still
                // on screen then, so the start moves back to it.
                for (unsigned i = 0; i < e.input->nb_streams; ++i)
                    if (tracks[i].output >= 0)
                        tracks[i].start = av_rescale_q(shown, in->time_base, e.input->streams[i]->time_base);
            }
        }
        check(av_seek_frame(e.input, video, target, AVSEEK_FLAG_BACKWARD), QStringLiteral("seek"));
    }

    const auto write = [&](AVPacket* packet, const Track& track, unsigned index) {
        AVStream* in = e.input->streams[index];
        AVStream* out = e.output->streams[track.output];
        packet->pts -= track.start;
        packet->dts -= track.start;
        packet->pos = -1;
        packet->stream_index = track.output;
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        check(av_interleaved_write_frame(e.output, packet), QStringLiteral("write %1").arg(destination));
    };
    // The last picture kept lasts up to the end, no further and no less (a still screen stores no picture near
    // it): each video packet waits until the next one is known.
    const auto writeHeld = [&](bool last) {
        if (!e.held)
            return;
        Track& track = tracks[unsigned(video)];
        if ((e.held->duration > 0 && e.held->pts + e.held->duration > track.end) || (last && e.held->pts < track.end))
            e.held->duration = std::max<int64_t>(1, track.end - e.held->pts);
        write(e.held, track, unsigned(video));
        av_packet_free(&e.held);
    };
    const auto keepVideo = [&](AVPacket* packet) {
        Track& track = tracks[unsigned(video)];
        if (!track.started && shownBeforeStart != AV_NOPTS_VALUE && packet->pts == shownBeforeStart) {
            const int64_t late = track.start - packet->pts;
            packet->pts += late;
            packet->dts += late;
            packet->duration = std::max<int64_t>(packet->duration - late, 0);
        }
        track.started = true;
        writeHeld(false);
        e.held = av_packet_clone(packet);
        if (!e.held)
            throw MediaError(MediaError::posixDomain, ENOMEM);
    };
    // After the pictures made again, the first copied one brings the source's parameter sets back.
    bool setsAhead = false;
    const auto endRecoding = [&]() {
        if (!recoder)
            return;
        recoder->finish(keepVideo);
        recoder.reset();
        setsAhead = true;
    };

    for (;;) {
        const int read = av_read_frame(e.input, e.packet);
        if (read == AVERROR_EOF)
            break;
        check(read, QStringLiteral("read %1").arg(source));
        const unsigned index = unsigned(e.packet->stream_index);
        if (index >= tracks.size() || tracks[index].output < 0 || tracks[index].finished) {
            av_packet_unref(e.packet);
            continue;
        }
        Track& track = tracks[index];
        const int64_t pts = e.packet->pts != AV_NOPTS_VALUE ? e.packet->pts : e.packet->dts;
        const int64_t dts = e.packet->dts != AV_NOPTS_VALUE ? e.packet->dts : pts;
        e.packet->pts = pts;
        e.packet->dts = dts;
        if (recoder && int(index) == video) {
            // Copying resumes at the first key frame at or after the start.
            const bool nextKey = (e.packet->flags & AV_PKT_FLAG_KEY) && pts != AV_NOPTS_VALUE && pts >= recodedFrom;
            if (!nextKey && pts != AV_NOPTS_VALUE && pts < track.end) {
                recoder->decode(e.packet, keepVideo);
                av_packet_unref(e.packet);
                continue;
            }
            endRecoding();
        }
        bool keep = pts != AV_NOPTS_VALUE;
        if (keep && track.video) {
            // Decoding has to begin at a key frame; the edit list hides what lies before the start.
            if (!track.started && !(e.packet->flags & AV_PKT_FLAG_KEY))
                keep = false;
            if (pts >= track.end)
                keep = false;
            // Without reordered frames nothing after this one can still fall inside the range.
            if (dts >= track.end)
                track.finished = true;
        } else if (keep) {
            if (pts + std::max<int64_t>(e.packet->duration, 0) <= track.start)
                keep = false;
            if (pts >= track.end) {
                keep = false;
                track.finished = true;
            }
        }
        if (!keep) {
            av_packet_unref(e.packet);
            bool all = true;
            for (const Track& t : tracks)
                all = all && (t.output < 0 || t.finished);
            if (all)
                break;
            continue;
        }
        if (int(index) == video) {
            if (std::exchange(setsAhead, false)) {
                Units units = *sets;
                units.append(reinterpret_cast<const char*>(e.packet->data), e.packet->size);
                replaceData(e.packet, units);
            }
            keepVideo(e.packet);
            av_packet_unref(e.packet);
            continue;
        }
        track.started = true;
        // The sound ends with the range too: the track's length says so, to the sample, even where the packet's
        // sound runs on (players stop there).
        if (e.packet->duration > 0 && pts + e.packet->duration > track.end)
            e.packet->duration = track.end - pts;
        write(e.packet, track, index);
    }
    endRecoding();
    writeHeld(true);
    check(av_write_trailer(e.output), QStringLiteral("write %1").arg(destination));
    e.outputOpen = false;
    check(avio_closep(&e.output->pb), QStringLiteral("close %1").arg(destination));
}

} // namespace

void FFmpeg::exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination)
{
    const QByteArray file = Files::encodeName(destination);
    // A copy keeps its source's permission bits, so a recording kept private stays so; they are given once the copy
    // is written, since the muxer opens the file by name to write it.
    struct stat sourceInfo {};
    if (::stat(Files::encodeName(source).constData(), &sourceInfo) != 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("open %1").arg(source));
    // Claimed exclusively first: the muxer opens by name and would empty whatever is there.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("create %1").arg(destination));
    ::close(fd);
    try {
        copyRange(source, range, destination, file);
        if (::chmod(file.constData(), sourceInfo.st_mode & 0777) != 0)
            throw MediaError(MediaError::posixDomain, errno, QStringLiteral("chmod %1").arg(destination));
    } catch (...) {
        ::unlink(file.constData());
        throw;
    }
}

} // namespace Media
