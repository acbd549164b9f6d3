/*
 * Encodes a small synthetic MP4 with FFmpeg's libraries, and separately cuts a movie's bytes in
 * the middle of a media box. Writing opens the encoders and adds their streams first, then writes
 * the header, the frames and the trailer, in the order the muxer needs. Each frame passes through
 * drain, which encodes it and hands the packets to the muxer. FFmpeg error codes become exceptions
 * in check, and write releases its frame, file and format context before passing them on.
 */
#include "MovieWriter.h"

#include <QFile>
#include <QtEndian>

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace MovieWriter {

namespace {

// FFmpeg reports errors as negative numbers; zero and positive results pass.
void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

// Owns only the codec context. The AVStream belongs to the format context and goes with it;
// freeing a context that was never made does nothing.
struct Stream {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Stream() { avcodec_free_context(&codec); }
};

// A null frame starts the flush: the encoder gives out what it still holds and takes no frames
// after that.
void drain(AVFormatContext* format, Stream& s, AVFrame* frame)
{
    check(avcodec_send_frame(s.codec, frame), "send frame");
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int received = avcodec_receive_packet(s.codec, packet);
        // Both are normal ends: the encoder wants another frame, or the flush is complete. They
        // are negative too, so they must be tested before check.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        check(received, "receive packet");
        // Writing the header may change the stream's time base. With 1/30 in the encoder and
        // 1/15360 in the stream, time 3 becomes 1536.
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        // The muxer takes over the packet's data and leaves it blank, so the same packet can be
        // filled again.
        check(av_interleaved_write_frame(format, packet), "write packet");
    }
    av_packet_free(&packet);
}

} // namespace

void write(const QString& path, const Options& options)
{
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    check(avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()), "output");
    Stream video;
    Stream audio;
    AVFrame* frame = av_frame_alloc();
    try {
        if (options.frames > 0) {
            const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
            if (!codec)
                codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            video.codec = avcodec_alloc_context3(codec);
            video.codec->width = options.width;
            video.codec->height = options.height;
            video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
            video.codec->time_base = AVRational { 1, 30 };
            video.codec->framerate = AVRational { 30, 1 };
            // A fragment begins at each key frame, so the key frame interval sets the fragment
            // length: 10 puts key frames at 0, 10, 20.
            video.codec->gop_size = options.framesPerFragment > 0 ? options.framesPerFragment : 30;
            video.codec->max_b_frames = 0;
            // MP4 keeps the codec's headers in the track description, not in the packets; the flag
            // must be set before the encoder is opened.
            video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (QByteArray(codec->name) == "libx264") {
                av_opt_set(video.codec->priv_data, "preset", "ultrafast", 0);
                av_opt_set(video.codec->priv_data, "tune", "zerolatency", 0);
                // Without scene cut detection no extra key frame can split a fragment early.
                av_opt_set(video.codec->priv_data, "x264-params", "scenecut=0", 0);
            }
            check(avcodec_open2(video.codec, codec, nullptr), "open video encoder");
            video.stream = avformat_new_stream(format, nullptr);
            video.stream->time_base = video.codec->time_base;
            check(avcodec_parameters_from_context(video.stream->codecpar, video.codec), "video parameters");
        }
        if (options.audio) {
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
            audio.codec = avcodec_alloc_context3(codec);
            audio.codec->sample_rate = 48000;
            audio.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&audio.codec->ch_layout, 2);
            audio.codec->time_base = AVRational { 1, 48000 };
            audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            check(avcodec_open2(audio.codec, codec, nullptr), "open audio encoder");
            audio.stream = avformat_new_stream(format, nullptr);
            audio.stream->time_base = audio.codec->time_base;
            check(avcodec_parameters_from_context(audio.stream->codecpar, audio.codec), "audio parameters");
        }

        check(avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE), "open file");
        AVDictionary* muxing = nullptr;
        // The index goes in front without samples, and each fragment describes its own, so the
        // fragments before a cut can still be read.
        if (options.framesPerFragment > 0)
            av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        const int header = avformat_write_header(format, &muxing);
        av_dict_free(&muxing);
        check(header, "write header");

        for (int i = 0; video.codec && i < options.frames; ++i) {
            // The encoder may still hold the previous picture's buffer, so each frame gets a new
            // one.
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = options.width;
            frame->height = options.height;
            check(av_frame_get_buffer(frame, 0), "frame buffer");
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma planes have half the rows, rounded up: 5 rows of luma need 3.
                const int rows = plane == 0 ? options.height : (options.height + 1) / 2;
                // Rows differ by 1 and successive frames by 16: luma row 5 of frame 2 is 37. The
                // pattern repeats after 16 frames.
                for (int y = 0; y < rows; ++y)
                    memset(frame->data[plane] + y * frame->linesize[plane], (i * 16 + y + plane * 64) & 0xff,
                        size_t(frame->linesize[plane]));
            }
            frame->pts = i;
            if (options.framesPerFragment > 0 && i % options.framesPerFragment == 0)
                frame->pict_type = AV_PICTURE_TYPE_I;
            else
                frame->pict_type = AV_PICTURE_TYPE_NONE;
            drain(format, video, frame);
        }
        if (video.codec)
            drain(format, video, nullptr);

        if (audio.codec) {
            // Sound lasts as long as the video (60 frames give 96,000 samples), or 0.2 s without
            // one. The loop sends whole encoder frames, so the end is rounded up: at 1024 a frame,
            // 9,600 samples become 10,240.
            const int samples = video.codec ? options.frames * 48000 / 30 : 48000 / 5;
            for (int done = 0; done < samples; done += audio.codec->frame_size) {
                av_frame_unref(frame);
                frame->format = AV_SAMPLE_FMT_FLTP;
                frame->nb_samples = audio.codec->frame_size;
                frame->sample_rate = 48000;
                av_channel_layout_default(&frame->ch_layout, 2);
                check(av_frame_get_buffer(frame, 0), "audio buffer");
                for (int channel = 0; channel < 2; ++channel)
                    memset(frame->data[channel], 0, size_t(frame->nb_samples) * sizeof(float));
                frame->pts = done;
                drain(format, audio, frame);
            }
            drain(format, audio, nullptr);
        }
        check(av_write_trailer(format), "write trailer");
    } catch (...) {
        av_frame_free(&frame);
        // Freeing the format context does not close its file, so that comes first; if the file was
        // never opened this does nothing.
        avio_closep(&format->pb);
        avformat_free_context(format);
        throw;
    }
    av_frame_free(&frame);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

QByteArray cutInsideLastMediaBox(const QByteArray& movie)
{
    qint64 lastStart = -1;
    qint64 lastSize = 0;
    for (qint64 offset = 0; offset + 8 <= movie.size();) {
        // A box starts with its size, header included, as a big-endian 32-bit number, then its
        // four-letter type. A size under 8 cannot cover that header, and zero would keep the walk
        // in place, so the walk ends there.
        const quint64 size = qFromBigEndian<quint32>(movie.constData() + offset);
        if (size < 8)
            break;
        if (movie.mid(offset + 4, 4) == "mdat") {
            lastStart = offset;
            lastSize = qint64(size);
        }
        offset += qint64(size);
    }
    if (lastStart < 0)
        throw std::runtime_error("no mdat box to cut");
    // An mdat at 1000 of size 400 leaves 1200 bytes; whatever followed the box goes too.
    return movie.left(lastStart + lastSize / 2);
}

} // namespace MovieWriter
