#include "Platform/Media/MovieFrame.h"

#include "Platform/Media/AssetWriter.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace Media {

namespace {

MediaError readError(int code, const QString& what)
{
    // AVERROR(e) is -e for errno values; FFmpeg's own codes are large negative tags.
    if (code < 0 && code > -4096)
        return MediaError(MediaError::posixDomain, -code, what);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError(MediaError::ffmpegDomain, code, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(text)));
}

MediaError refusal(const QString& what)
{
    return MediaError(MediaError::mediaDomain, MediaError::unknown, what);
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input open(const QString& path)
{
    AVFormatContext* context = nullptr;
    const QByteArray name = path.toLocal8Bit();
    if (const int status = avformat_open_input(&context, name.constData(), nullptr, nullptr); status < 0)
        throw readError(status, QStringLiteral("open %1").arg(path));
    Input input(context);
    if (const int status = avformat_find_stream_info(context, nullptr); status < 0)
        throw readError(status, QStringLiteral("read %1").arg(path));
    return input;
}

QSize fitted(QSize size, QSize maximum)
{
    if (maximum.isEmpty() || (size.width() <= maximum.width() && size.height() <= maximum.height()))
        return size;
    const double factor
        = std::min(double(maximum.width()) / size.width(), double(maximum.height()) / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
        std::max(1, int(std::lround(size.height() * factor))));
}

} // namespace

double movieDuration(const QString& path)
{
    const Input input = open(path);
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        return double(input->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
    if (longest <= 0)
        throw refusal(QStringLiteral("no duration in %1").arg(path));
    return longest;
}

QImage firstVideoFrame(const QString& path, QSize maximumSize)
{
    const Input input = open(path);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        throw refusal(QStringLiteral("no video stream in %1").arg(path));
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec)
        throw refusal(QStringLiteral("no decoder for %1").arg(path));
    if (const int status = avcodec_parameters_to_context(codec.get(), input->streams[index]->codecpar); status < 0)
        throw readError(status, QStringLiteral("decoder parameters"));
    // One thread: only the first picture is wanted, and frame threads would hold it back behind later ones.
    codec->thread_count = 1;
    if (const int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0)
        throw readError(status, QStringLiteral("open decoder"));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        throw readError(AVERROR(ENOMEM), QStringLiteral("frame"));
    bool decoded = false;
    bool draining = false;
    while (!decoded) {
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            decoded = true;
            break;
        }
        if (received == AVERROR_EOF)
            break;
        if (received != AVERROR(EAGAIN))
            throw readError(received, QStringLiteral("decode %1").arg(path));
        if (draining)
            break;
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) {
            draining = true;
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (read < 0)
            throw readError(read, QStringLiteral("read %1").arg(path));
        if (packet->stream_index == index) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                throw readError(sent, QStringLiteral("decode %1").arg(path));
        } else {
            av_packet_unref(packet.get());
        }
    }
    if (!decoded || frame->width <= 0 || frame->height <= 0)
        throw refusal(QStringLiteral("no picture in %1").arg(path));

    const QSize size = fitted(QSize(frame->width, frame->height), maximumSize);
    std::unique_ptr<SwsContext, ScalerFreer> scaler(sws_getContext(frame->width, frame->height,
        AVPixelFormat(frame->format), size.width(), size.height(), AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr,
        nullptr));
    if (!scaler)
        throw refusal(QStringLiteral("no conversion for the picture of %1").arg(path));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        throw readError(AVERROR(ENOMEM), QStringLiteral("picture"));
    uint8_t* planes[4] = { image.bits(), nullptr, nullptr, nullptr };
    int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace Media
