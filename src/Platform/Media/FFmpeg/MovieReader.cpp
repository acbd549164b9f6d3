/*
 * Opens a movie file, decodes its first video track picture by picture and turns decoded pictures
 * into BGRA pixels at a requested size. Opening sets up demuxer and decoder in one state object;
 * from then on packets are read, sent to the decoder and taken back as frames whose stream
 * timestamps become media times. A seek resets that state, decodes forward to the picture showing
 * at the wanted time and queues what it decoded last; later reads empty this queue before decoding
 * more. Pixels are converted only when a picture is asked for them.
 */
#include "Platform/Files/FileNames.h"
#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace Media {

MediaError mediaErrorOfFFmpeg(int code, const QString& what)
{
    // AVERROR(e) is -e for errno values; FFmpeg's own codes are large negative tags.
    if (code < 0 && code > -4096)
        return MediaError(MediaError::posixDomain, -code, what);
    // Codes outside the errno range end here: AVERROR_EOF, for one, is -541478725, far below
    // -4096, while AVERROR(ENOENT) is -2 and has already left as a POSIX error.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError(MediaError::ffmpegDomain, code, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(text)));
}

namespace {

/// The most pixels FFmpeg's converters write in one step (16 with AVX2), with room to spare.
constexpr int pixelBlock = 32;

class FFmpegFrame final : public DecodedPicture::Frame {
public:
    // Owned by this object and freed with it, so the decoded planes live as long as something
    // still shares the picture.
    AVFrame* frame = nullptr;
    ~FFmpegFrame() override { av_frame_free(&frame); }
    int width() const override { return frame->width; }
    int height() const override { return frame->height; }
    BGRAPicture bgra(int width, int height) const override;
};

/// The swscale matrix of a picture's YCbCr colours: as tagged, else BT.709 for HD sizes and BT.601 below, as
/// players guess an untagged movie.
int colourMatrix(const AVFrame& f)
{
    switch (f.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // Either dimension is enough to count as HD: 1280x720 and 1024x768 get BT.709, 720x576
        // gets BT.601.
        return f.width >= 1280 || f.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The YUVJ formats mean full range by themselves, even when the frame's range tag is unset. What
// is neither tagged nor such a format counts as limited range; mixing the two up would wash out or
// crush blacks and whites.
bool fullRange(const AVFrame& f)
{
    if (f.color_range == AVCOL_RANGE_JPEG)
        return true;
    switch (f.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// Scales and converts in one swscale pass with a context made for this call. An empty size gives a
// picture without bytes; a conversion swscale does not support throws.
BGRAPicture FFmpegFrame::bgra(int width, int height) const
{
    const AVFrame* f = frame;
    BGRAPicture picture { width, height, {} };
    if (width <= 0 || height <= 0)
        return picture;
    const size_t rowBytes = size_t(width) * 4;
    picture.bytes.assign(rowBytes * size_t(height), 0);
    // At the same size there is nothing to filter, so the cheap point mode does; bicubic is for
    // real scaling.
    const bool sameSize = width == f->width && height == f->height;
    SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGRA,
        sameSize ? SWS_POINT : SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws)
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no pixel conversion"));
    // swscale converts with BT.601 numbers unless told otherwise; a movie says how its colours were coded.
    sws_setColorspaceDetails(sws, sws_getCoefficients(colourMatrix(*f)), fullRange(*f) ? 1 : 0,
        sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // The vector converters write whole blocks of pixels to a row: past the end of the last row of a picture whose
    // width is no whole number of blocks, or not at all to its last pixels when the row leaves no room for one.
    // Rows of whole blocks take every pixel; the picture keeps the ones asked for.
    const size_t paddedRowBytes = size_t(FFALIGN(width, pixelBlock)) * 4;
    // Used only when the width is not a multiple of 32. A width of 1366 is padded to 1376, so rows
    // take 5504 bytes here and 5464 in the picture; a width of 1920 is already whole and swscale
    // writes straight into the picture.
    std::vector<uint8_t> padded;
    if (paddedRowBytes != rowBytes)
        padded.assign(paddedRowBytes * size_t(height), 0);
    uint8_t* planes[4] = { padded.empty() ? picture.bytes.data() : padded.data(), nullptr, nullptr, nullptr };
    int strides[4] = { int(paddedRowBytes), 0, 0, 0 };
    sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
    sws_freeContext(sws);
    // Drops the padding at the end of each row; with no padded buffer the loop does not run.
    for (size_t y = 0; !padded.empty() && y < size_t(height); ++y)
        std::memcpy(picture.bytes.data() + y * rowBytes, padded.data() + y * paddedRowBytes, rowBytes);
    return picture;
}

// Owns the FFmpeg objects of one open movie. It is a complete member before the decoder's
// constructor body runs, so a throw halfway through opening still frees whatever was made; the
// free functions accept the pointers that are still null.
struct MovieState {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    // Index of the chosen stream, or -1 without video; stream() may only be called when it is not
    // negative.
    int video = -1;
    int audioTracks = 0;
    // Set once the demuxer has ended and the decoder was told so. Pictures can still come out
    // until decoderDrained is set as well.
    bool inputEnded = false;
    bool decoderDrained = false;

    ~MovieState()
    {
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    AVStream* stream() const { return format->streams[video]; }

    // A time base of 1/n keeps its ticks exactly. Others are rescaled to 90000ths: 30 ticks of
    // 1001/30000 become 90090, which is 1.001 seconds.
    MediaTime timeOf(int64_t value) const
    {
        const AVRational base = stream()->time_base;
        if (value == AV_NOPTS_VALUE)
            return MediaTime::invalid();
        if (base.num == 1)
            return MediaTime(value, base.den);
        return MediaTime(av_rescale_q(value, base, AVRational { 1, 90000 }), 90000);
    }

    // The way back, for seeking: 3/2 seconds on a 1/90000 base gives 135000. A time that is not
    // finite becomes 0.
    int64_t streamValue(const MediaTime& time) const
    {
        if (!time.isFinite())
            return 0;
        return av_rescale_q(time.value(), AVRational { 1, time.timescale() }, stream()->time_base);
    }
};

/// A movie's first video track through FFmpeg's demuxer and decoder.
class FFmpegMovieDecoder final : public MovieDecoder {
public:
    explicit FFmpegMovieDecoder(const QString& path);

    bool hasVideo() const override { return m_state->video >= 0; }
    int width() const override { return hasVideo() ? m_state->stream()->codecpar->width : 0; }
    int height() const override { return hasVideo() ? m_state->stream()->codecpar->height : 0; }
    MediaTime duration() const override;
    int audioTrackCount() const override { return m_state->audioTracks; }
    void seek(const MediaTime& time) override;
    std::optional<DecodedPicture> next() override;

private:
    std::optional<DecodedPicture> decodeNext();
    std::unique_ptr<MovieState> m_state;
    // Pictures seek() had to decode already, at most two, in presentation order.
    std::deque<DecodedPicture> m_held;
};

FFmpegMovieDecoder::FFmpegMovieDecoder(const QString& path)
    : m_state(std::make_unique<MovieState>())
{
    const QByteArray file = Files::encodeName(path);
    // FFmpeg says little about a file that is not there; the caller tells a missing file from a damaged one.
    if (::access(file.constData(), R_OK) != 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("open %1").arg(path));
    int result = avformat_open_input(&m_state->format, file.constData(), nullptr, nullptr);
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, QStringLiteral("open %1").arg(path));
    result = avformat_find_stream_info(m_state->format, nullptr);
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, QStringLiteral("read %1").arg(path));
    // Counts the sound tracks and picks the first video stream, passing over attached pictures,
    // which are cover art and not a movie.
    for (unsigned i = 0; i < m_state->format->nb_streams; ++i) {
        const AVCodecParameters* parameters = m_state->format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO)
            ++m_state->audioTracks;
        else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && m_state->video < 0
            && !(m_state->format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_state->video = int(i);
    }
    // A movie without video still opens, for its duration and sound track count. Decoder and
    // packet stay null then, which is why seek() and decodeNext() check hasVideo() first.
    if (m_state->video < 0)
        return;
    // Lets the demuxer skip packets nobody here decodes.
    for (unsigned i = 0; i < m_state->format->nb_streams; ++i)
        if (int(i) != m_state->video)
            m_state->format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* parameters = m_state->stream()->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        throw MediaError(MediaError::ffmpegDomain, AVERROR_DECODER_NOT_FOUND, QStringLiteral("no decoder"));
    m_state->decoder = avcodec_alloc_context3(codec);
    m_state->packet = av_packet_alloc();
    if (!m_state->decoder || !m_state->packet)
        throw MediaError(MediaError::posixDomain, ENOMEM);
    result = avcodec_parameters_to_context(m_state->decoder, parameters);
    if (result >= 0) {
        m_state->decoder->pkt_timebase = m_state->stream()->time_base;
        // Zero lets FFmpeg choose the number of threads. With several, the decoder may take a
        // number of packets before it gives its first picture.
        m_state->decoder->thread_count = 0;
        result = avcodec_open2(m_state->decoder, codec, nullptr);
    }
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, QStringLiteral("decoder"));
}

MediaTime FFmpegMovieDecoder::duration() const
{
    // An unknown duration is AV_NOPTS_VALUE, which is negative, so it falls through to the longest
    // stream; if no stream knows its length either, the result is zero.
    if (m_state->format->duration > 0)
        return MediaTime(m_state->format->duration, AV_TIME_BASE);
    int64_t longest = 0;
    for (unsigned i = 0; i < m_state->format->nb_streams; ++i) {
        const AVStream* s = m_state->format->streams[i];
        if (s->duration > 0)
            longest = std::max(longest, av_rescale_q(s->duration, s->time_base, AVRational { 1, AV_TIME_BASE }));
    }
    return MediaTime(longest, AV_TIME_BASE);
}

// Asks the decoder for a picture first and feeds it one packet only when it wants more input. That
// order means the decoder has room whenever a packet is sent. Returns none at the end, and again
// on further calls until a seek.
std::optional<DecodedPicture> FFmpegMovieDecoder::decodeNext()
{
    if (!hasVideo())
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no video track"));
    MovieState& s = *m_state;
    auto frame = std::make_shared<FFmpegFrame>();
    frame->frame = av_frame_alloc();
    if (!frame->frame)
        throw MediaError(MediaError::posixDomain, ENOMEM);
    for (;;) {
        if (s.decoderDrained)
            return std::nullopt;
        const int received = avcodec_receive_frame(s.decoder, frame->frame);
        if (received >= 0) {
            const int64_t value = frame->frame->best_effort_timestamp != AV_NOPTS_VALUE
                ? frame->frame->best_effort_timestamp
                : frame->frame->pts;
            return DecodedPicture(frame, s.timeOf(value));
        }
        if (received == AVERROR_EOF) {
            s.decoderDrained = true;
            return std::nullopt;
        }
        if (received != AVERROR(EAGAIN))
            throw mediaErrorOfFFmpeg(received, QStringLiteral("decode"));
        if (s.inputEnded) {
            // EAGAIN after the flush packet cannot happen; treat it as the end rather than spin.
            s.decoderDrained = true;
            return std::nullopt;
        }
        for (;;) {
            const int read = av_read_frame(s.format, s.packet);
            if (read == AVERROR_EOF) {
                s.inputEnded = true;
                // The null packet starts the flush: pictures the decoder held back for reordering
                // come out before it reports the end.
                avcodec_send_packet(s.decoder, nullptr);
                break;
            }
            if (read < 0)
                throw mediaErrorOfFFmpeg(read, QStringLiteral("read"));
            if (s.packet->stream_index != s.video) {
                av_packet_unref(s.packet);
                continue;
            }
            const int sent = avcodec_send_packet(s.decoder, s.packet);
            av_packet_unref(s.packet);
            // A damaged packet is skipped as players do; the pictures that follow it may still decode.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                throw mediaErrorOfFFmpeg(sent, QStringLiteral("decode"));
            break;
        }
    }
}

// Leaves next() at the picture showing at `time`, the last one that starts at or before it. With
// pictures at 0, 40, 80 and 120 ms, a seek to 90 ms holds those at 80 and 120. If even the first
// decoded picture is later than `time`, that one is shown.
void FFmpegMovieDecoder::seek(const MediaTime& time)
{
    if (!hasVideo())
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no video track"));
    MovieState& s = *m_state;
    m_held.clear();
    const int result = av_seek_frame(s.format, s.video, s.streamValue(time), AVSEEK_FLAG_BACKWARD);
    // AVERROR(EPERM) equals -1, the plain failure code of a seek; decoding then goes on from
    // wherever the demuxer stands.
    if (result < 0 && result != AVERROR(EPERM))
        throw mediaErrorOfFFmpeg(result, QStringLiteral("seek"));
    // Drops pictures and references from before the jump, and lets a decoder that was flushed at
    // the end accept packets again.
    avcodec_flush_buffers(s.decoder);
    s.inputEnded = false;
    s.decoderDrained = false;
    std::optional<DecodedPicture> shown = decodeNext();
    if (!shown)
        return;
    for (;;) {
        std::optional<DecodedPicture> after = decodeNext();
        if (!after) {
            // The movie ended first, so a seek past the end shows its last picture.
            m_held.push_back(*shown);
            return;
        }
        if (after->presentationTime() <= time) {
            shown = after;
            continue;
        }
        m_held.push_back(*shown);
        // This one has already left the decoder; unless it is held too, next() would skip it.
        m_held.push_back(*after);
        return;
    }
}

std::optional<DecodedPicture> FFmpegMovieDecoder::next()
{
    if (!m_held.empty()) {
        DecodedPicture picture = m_held.front();
        m_held.pop_front();
        return picture;
    }
    return decodeNext();
}

} // namespace

std::unique_ptr<MovieDecoder> FFmpeg::openMovie(const QString& path)
{
    return std::make_unique<FFmpegMovieDecoder>(path);
}

} // namespace Media
