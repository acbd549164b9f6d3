#include "Platform/Files/FileNames.h"
#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegError.h"
#include "Platform/Media/FFmpeg/H264ParameterSets.h"
#include "Platform/Media/FFmpeg/X264Settings.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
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

void appendUnit(Units& units, const QByteArray& unit)
{
    const qsizetype size = unit.size();
    const char length[4] = { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
    units.append(length, 4);
    units.append(unit);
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

/// Whether two decoded pictures of one stream are the same.
bool samePicture(const AVFrame* a, const AVFrame* b)
{
    if (a->format != b->format || a->width != b->width || a->height != b->height)
        return false;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(a->format));
    if (!format)
        return false;
    for (int plane = 0; plane < av_pix_fmt_count_planes(AVPixelFormat(a->format)); ++plane) {
        const int bytes = av_image_get_linesize(AVPixelFormat(a->format), a->width, plane);
        const int rows = plane == 0 || plane == 3 ? a->height : AV_CEIL_RSHIFT(a->height, format->log2_chroma_h);
        if (bytes <= 0)
            return false;
        for (int y = 0; y < rows; ++y)
            if (std::memcmp(a->data[plane] + ptrdiff_t(y) * a->linesize[plane],
                    b->data[plane] + ptrdiff_t(y) * b->linesize[plane], size_t(bytes))
                != 0)
                return false;
    }
    return true;
}

std::string profileName(int profile)
{
    switch (profile) {
    case 66:
        return "baseline";
    case 77:
        return "main";
    default:
        return "high";
    }
}

/// The pictures from the cut to the next key frame, made again: decoded from the key frame before the cut, and
/// coded from the first picture kept, so that the file holds nothing from before the cut. They are coded as the
/// recording was (its frame rate, quality, level and profile, read off its parameter sets), so that they come out
/// with the very sets of the file's header and join its pictures as one stream. Where the sets still differ (a
/// video from another encoder), theirs get identifiers of their own and join the header's; either way a player
/// needs nothing but the header.
class Recoder {
public:
    /// Pictures shown from `from` up to `to` are made again; their decoding times are `reorder` before their times,
    /// as the source's are.
    Recoder(const AVStream* in, const H264::DecoderConfiguration& header, int64_t from, int64_t to, int64_t reorder)
        : m_from(from)
        , m_to(to)
        , m_reorder(reorder)
        , m_header(header)
    {
        const AVCodecParameters* p = in->codecpar;
        m_decoder = avcodec_alloc_context3(avcodec_find_decoder(p->codec_id));
        m_frame = av_frame_alloc();
        m_previous = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_decoder || !m_decoder->codec || !m_frame || !m_previous || !m_packet)
            throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no H.264 decoder"));
        check(avcodec_parameters_to_context(m_decoder, p), QStringLiteral("decoder"));
        m_decoder->pkt_timebase = in->time_base;
        m_decoder->thread_count = 0;
        check(avcodec_open2(m_decoder, m_decoder->codec, nullptr), QStringLiteral("decoder"));

        X264::Encoding encoding;
        const auto sequence = H264::readSequenceParameters(header.sequenceSets.value(0));
        const auto picture = H264::readPictureParameters(header.pictureSets.value(0));
        const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : AVRational { 30, 1 };
        encoding.frameRate = sequence && sequence->frameRate && *sequence->frameRate > 0
            ? *sequence->frameRate
            : std::max(1, int(std::lround(av_q2d(rate))));
        // A recording at constant quality starts its slices at its rate factor.
        encoding.rateFactor = picture ? std::clamp(picture->initialQP, 0, 51) : 20;
        if (sequence) {
            encoding.profile = profileName(sequence->profile);
            encoding.level = sequence->level;
        }
        open(in, encoding);
        if (!joinsHeader()) {
            encoding.parameterSetID = freeIdentifier();
            avcodec_free_context(&m_encoder);
            open(in, encoding);
            const QList<QByteArray> made = H264::unitsOfByteStream(m_encoder->extradata, size_t(std::max(m_encoder->extradata_size, 0)));
            for (const QByteArray& unit : made) {
                if (H264::unitType(unit) == H264::sequenceSet && m_header.sequenceSets.size() < 31)
                    m_header.sequenceSets.append(unit);
                else if (H264::unitType(unit) == H264::pictureSet && m_header.pictureSets.size() < 255)
                    m_header.pictureSets.append(unit);
            }
            m_headerExtended = true;
        }
    }
    ~Recoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_previous);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_encoder);
        avcodec_free_context(&m_decoder);
    }
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    /// The track's configuration record when the pictures made need sets the source's header lacks.
    std::optional<QByteArray> extendedHeader() const
    {
        return m_headerExtended ? std::optional(m_header.bytes()) : std::nullopt;
    }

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
    void open(const AVStream* in, const X264::Encoding& encoding)
    {
        const AVCodecParameters* p = in->codecpar;
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264)
            h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        m_encoder = h264 ? avcodec_alloc_context3(h264) : nullptr;
        if (!m_encoder)
            throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no H.264 encoder"));
        m_encoder->width = p->width;
        m_encoder->height = p->height;
        m_encoder->pix_fmt = p->format >= 0 ? AVPixelFormat(p->format) : AV_PIX_FMT_YUV420P;
        m_encoder->sample_aspect_ratio = p->sample_aspect_ratio;
        m_encoder->time_base = in->time_base;
        m_encoder->thread_count = 0;
        X264::configure(m_encoder, encoding);
        // The source's own colour description, whatever it is.
        m_encoder->color_range = p->color_range;
        m_encoder->color_primaries = p->color_primaries;
        m_encoder->color_trc = p->color_trc;
        m_encoder->colorspace = p->color_space;
        check(avcodec_open2(m_encoder, m_encoder->codec, nullptr), QStringLiteral("encoder"));
    }

    /// Whether the sets the encoder made are among the header's, byte for byte.
    bool joinsHeader() const
    {
        const QList<QByteArray> made = H264::unitsOfByteStream(m_encoder->extradata, size_t(std::max(m_encoder->extradata_size, 0)));
        bool any = false;
        for (const QByteArray& unit : made) {
            const uint8_t type = H264::unitType(unit);
            if (type == H264::sequenceSet && !m_header.sequenceSets.contains(unit))
                return false;
            if (type == H264::pictureSet && !m_header.pictureSets.contains(unit))
                return false;
            any = any || type == H264::sequenceSet;
        }
        return any;
    }

    /// The lowest identifier that no sequence or picture set of the header has.
    int freeIdentifier() const
    {
        QList<int> taken;
        for (const QByteArray& unit : m_header.sequenceSets)
            if (const auto sps = H264::readSequenceParameters(unit))
                taken.append(sps->id);
        for (const QByteArray& unit : m_header.pictureSets)
            if (const auto pps = H264::readPictureParameters(unit))
                taken.append(pps->id);
        int id = 0;
        while (taken.contains(id) && id < 31)
            ++id;
        return id;
    }

    void receiveFrames(const std::function<void(AVPacket*)>& made)
    {
        for (;;) {
            const int status = avcodec_receive_frame(m_decoder, m_frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            check(status, QStringLiteral("decode"));
            const int64_t pts = m_frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts >= m_from && pts < m_to) {
                // A picture the recording sent again, unchanged, costs next to nothing in it: so it does here.
                const bool repeat = m_previous->buf[0] && samePicture(m_frame, m_previous);
                av_frame_unref(m_previous);
                check(av_frame_ref(m_previous, m_frame), QStringLiteral("decode"));
                m_frame->pts = pts;
                m_frame->pict_type = AV_PICTURE_TYPE_NONE;
                av_frame_remove_side_data(m_frame, AV_FRAME_DATA_REGIONS_OF_INTEREST);
                if (repeat)
                    X264::markAsRepeat(*m_frame);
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
            // The header carries the sets: none goes in band, where a player could take them for the header's.
            Units units;
            for (const QByteArray& unit : H264::unitsOfByteStream(m_packet->data, size_t(m_packet->size)))
                if (H264::unitType(unit) != H264::sequenceSet && H264::unitType(unit) != H264::pictureSet)
                    appendUnit(units, unit);
            replaceData(m_packet, units);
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
    H264::DecoderConfiguration m_header;
    bool m_headerExtended = false;
    AVCodecContext* m_decoder = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_previous = nullptr;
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

    std::unique_ptr<Recoder> recoder;
    int64_t recodedFrom = AV_NOPTS_VALUE;
    // The picture on screen at the start when it was stored before it (the screen was still then): it is shown from
    // the start on, so the file begins where asked, in step with the sound, and not where that picture was stored.
    int64_t shownBeforeStart = AV_NOPTS_VALUE;
    const AVCodecParameters* videoTrack = e.input->streams[video]->codecpar;
    const std::optional<H264::DecoderConfiguration> sets = videoTrack->codec_id == AV_CODEC_ID_H264
        ? H264::DecoderConfiguration::read(videoTrack->extradata, size_t(std::max(videoTrack->extradata_size, 0)))
        : std::nullopt;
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
            recoder = std::make_unique<Recoder>(in, *sets, shown, tracks[unsigned(video)].end, reorder);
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

    if (recoder) {
        if (const std::optional<QByteArray> header = recoder->extendedHeader()) {
            AVCodecParameters* out = e.output->streams[tracks[unsigned(video)].output]->codecpar;
            av_freep(&out->extradata);
            out->extradata_size = 0;
            out->extradata = static_cast<uint8_t*>(av_mallocz(size_t(header->size()) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!out->extradata)
                throw MediaError(MediaError::posixDomain, ENOMEM);
            std::memcpy(out->extradata, header->constData(), size_t(header->size()));
            out->extradata_size = int(header->size());
        }
    }
    check(avio_open(&e.output->pb, file.constData(), AVIO_FLAG_WRITE), QStringLiteral("open %1").arg(destination));
    e.outputOpen = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(e.output, &options);
    av_dict_free(&options);
    check(header, QStringLiteral("write %1").arg(destination));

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
    const auto endRecoding = [&]() {
        if (!recoder)
            return;
        recoder->finish(keepVideo);
        recoder.reset();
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
