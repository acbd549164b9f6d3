/*
 * Makes test movies whose pictures show their own frame number, and reads such numbers back. The
 * number is drawn as a row of `bits` black or white blocks, bit 0 on the left, each width / bits
 * pixels wide; drawing and reading share this layout and must change together. write drives
 * FFmpeg's encoders and muxer directly, while writeRecording sends pictures, such as those of
 * numberedPicture, through the AssetWriter. everyPacket decodes a whole file into the numbers it
 * shows with packet sizes, times and sound lengths, and numberShown reads one BGRA picture.
 * Failures are thrown as std::runtime_error.
 */
#include "NumberedMovie.h"

#include "Platform/Media/AssetWriter.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace NumberedMovie {

namespace {

// FFmpeg reports failure as a negative number, so zero and positive results pass. `what` names the
// step in the message.
void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

// Owns the encoder but not the stream, which belongs to the format context and is freed with it.
struct Track {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Track() { avcodec_free_context(&codec); }
};

// Gives the encoder one frame and writes whatever packets are ready, which may be none or several.
// A null frame tells the encoder that no more will come, so it hands out what it still holds;
// after that it takes no further frames.
void drain(AVFormatContext* format, Track& track, AVFrame* frame)
{
    check(avcodec_send_frame(track.codec, frame), "send frame");
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int received = avcodec_receive_packet(track.codec, packet);
        // EAGAIN means the encoder wants another frame first; EOF means it has been flushed and is
        // empty.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        check(received, "receive packet");
        // The muxer may choose another time base for the stream when it writes the header, so
        // times are converted to the one in force now. With 1/30 in the encoder and 1/15360 in the
        // stream, picture 30 goes from 30 to 15360, which is one second.
        av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round without being unreferenced.
        check(av_interleaved_write_frame(format, packet), "write packet");
    }
    av_packet_free(&packet);
}

/// Leaves the H.264 parameter sets (units 7 and 8, each behind a four-byte length) out of `packet`, counting them.
void withoutParameterSets(AVPacket* packet, int& count)
{
    // Units to keep are gathered with their length prefixes, so the result has the same layout as
    // the input.
    std::vector<uint8_t> kept;
    int at = 0;
    while (at + 4 <= packet->size) {
        const uint8_t* unit = packet->data + at;
        const int length = int(uint32_t(unit[0]) << 24 | uint32_t(unit[1]) << 16 | uint32_t(unit[2]) << 8 | unit[3]);
        if (length <= 0 || at + 4 + length > packet->size)
            return; // not length-prefixed units: left as they are
        // The low five bits of a unit's first byte are its type: 0x67 gives 7 and 0x68 gives 8.
        // The length check above makes sure that this byte exists.
        const int type = unit[4] & 31;
        if (type == 7 || type == 8)
            ++count;
        else
            kept.insert(kept.end(), unit, unit + 4 + length);
        at += 4 + length;
    }
    // Nothing was left out, so the packet stays as it is and no copy is made.
    if (int(kept.size()) == packet->size)
        return;
    // The shortened data needs a packet of its own, with the padding decoders expect. Times and
    // flags are copied over before the old data is let go, and the caller's packet then takes over
    // the new contents.
    AVPacket* made = av_packet_alloc();
    check(av_new_packet(made, int(kept.size())), "packet");
    std::memcpy(made->data, kept.data(), kept.size());
    av_packet_copy_props(made, packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, made);
    av_packet_free(&made);
}

} // namespace

void write(const QString& path, const Options& options)
{
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    check(avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()), "output");
    Track video;
    std::vector<std::unique_ptr<Track>> audio;
    AVFrame* frame = av_frame_alloc();
    try {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw std::runtime_error("no H.264 encoder");
        // One tick of the encoder's clock is one picture, so a picture's index serves directly as
        // its time.
        video.codec = avcodec_alloc_context3(codec);
        video.codec->width = options.width;
        video.codec->height = options.height;
        video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        video.codec->time_base = AVRational { 1, 30 };
        video.codec->framerate = AVRational { 30, 1 };
        video.codec->gop_size = options.keyInterval;
        // Without B-frames, packets leave the encoder in the order in which the pictures are
        // shown.
        video.codec->max_b_frames = 0;
        // MP4 keeps the parameter sets in the file's header, so the encoder has to put them in its
        // extradata. They are copied to the stream below, which is why the encoder is opened
        // first.
        video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(video.codec->priv_data, "preset", "ultrafast", 0);
        // Scene-cut detection would add key frames of its own where pictures change a lot; without
        // it they follow keyInterval.
        av_opt_set(video.codec->priv_data, "x264-params", "scenecut=0", 0);
        check(avcodec_open2(video.codec, codec, nullptr), "open video encoder");
        video.stream = avformat_new_stream(format, nullptr);
        video.stream->time_base = AVRational { 1, 15360 };
        check(avcodec_parameters_from_context(video.stream->codecpar, video.codec), "video parameters");

        // Each tone gets a mono AAC track of its own, in the order of the list; the sound loop
        // below relies on that order to find a track's tone.
        for (qsizetype t = 0; t < options.tones.size(); ++t) {
            auto track = std::make_unique<Track>();
            const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            track->codec = avcodec_alloc_context3(aac);
            track->codec->sample_rate = 48000;
            track->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&track->codec->ch_layout, 1);
            track->codec->time_base = AVRational { 1, 48000 };
            track->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            check(avcodec_open2(track->codec, aac, nullptr), "open audio encoder");
            track->stream = avformat_new_stream(format, nullptr);
            track->stream->time_base = track->codec->time_base;
            check(avcodec_parameters_from_context(track->stream->codecpar, track->codec), "audio parameters");
            audio.push_back(std::move(track));
        }

        check(avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE), "open file");
        // The header describes the streams, so it comes after the last of them is added and before
        // the first packet.
        check(avformat_write_header(format, nullptr), "write header");

        // At least 1, so that a picture narrower than `bits` pixels does not lead to a division by
        // zero.
        const int blockWidth = std::max(1, options.width / bits);
        const int audioSamples = options.frames * 48000 / 30;
        int audioDone = 0;
        // Without beeps the tone sounds throughout. Otherwise it sounds from the start of a beep
        // up to, but not including, its end.
        const auto sounds = [&](double seconds) {
            if (options.beeps.isEmpty())
                return true;
            for (const auto& [from, to] : options.beeps)
                if (seconds >= from && seconds < to)
                    return true;
            return false;
        };
        for (int i = 0; i < options.frames; ++i) {
            // Pictures in a still are not encoded, but those after it keep their times. A still
            // from 10 to 20 leaves out 10 to 19, so picture 9 stays on screen until 20. The sound
            // goes on meanwhile.
            bool stored = true;
            for (const auto& [from, to] : options.stills)
                stored = stored && (i < from || i >= to);
            // The encoder may still refer to the previous buffer, so each picture gets a new one
            // instead of drawing over it.
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = options.width;
            frame->height = options.height;
            check(av_frame_get_buffer(frame, 0), "frame buffer");
            // A busy movie has its blocks in the top eighth and a moving pattern below. The middle
            // row, where everyPacket looks, then lies in the pattern and does not show the number.
            const int blocksUntil = options.busy ? options.height / 8 : options.height;
            for (int y = 0; y < options.height; ++y) {
                uint8_t* row = frame->data[0] + y * frame->linesize[0];
                for (int x = 0; x < options.width; ++x) {
                    // Columns left over when the width does not divide evenly belong to the last
                    // block.
                    const int bit = std::min(bits - 1, x / blockWidth);
                    // 235 and 16 are white and black in video range. The pattern runs from 16 to
                    // 234, so it stays within that range too, and it shifts by seven pixels with
                    // each picture.
                    if (y < blocksUntil)
                        row[x] = ((i >> bit) & 1) ? 235 : 16;
                    else
                        row[x] = uint8_t(16 + (x + y + i * 7) % 219);
                }
            }
            const int box = options.height / 4;
            // The box moves 13 pixels per picture and starts again before it would leave the right
            // edge. At 320×180 it is 45 wide and has 275 positions, so picture 22 puts it at 286 −
            // 275 = 11.
            const int boxX = (i * 13) % std::max(1, options.width - box);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < (options.height + 1) / 2; ++y) {
                    uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
                    // 128 is no colour, which leaves the blocks pure black and white. The colour
                    // planes have half the size, so box positions and widths are halved here.
                    memset(row, 128, size_t(frame->linesize[plane]));
                    if (options.busy && y * 2 >= options.height / 2 && y * 2 < options.height / 2 + box)
                        memset(row + boxX / 2, plane == 1 ? 60 : 200, size_t(box / 2));
                }
            frame->pts = i;
            frame->pict_type = i % options.keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            if (stored)
                drain(format, video, frame);
            // Sound keeps up with the pictures so that the muxer interleaves them.
            const int soundUntil = (i + 1) * 48000 / 30;
            // By the end of picture i, (i + 1) × 1600 samples are due, and whole encoder blocks
            // are written up to there. With blocks of 1024 and three pictures, the first adds one
            // block and the second two. The last adds two more, going past the 4800 samples to
            // 5120 so that the sound covers the movie's end.
            for (auto& track : audio) {
                // Each track starts from the same place, and the last one records how far they
                // got. That works because the tracks have the same codec settings and so the same
                // block size.
                int done = audioDone;
                const double tone = options.tones.at(&track - audio.data());
                while (done + track->codec->frame_size <= soundUntil || (i + 1 == options.frames && done < audioSamples)) {
                    av_frame_unref(frame);
                    frame->format = AV_SAMPLE_FMT_FLTP;
                    frame->nb_samples = track->codec->frame_size;
                    frame->sample_rate = 48000;
                    av_channel_layout_default(&frame->ch_layout, 1);
                    check(av_frame_get_buffer(frame, 0), "audio buffer");
                    auto* samples = reinterpret_cast<float*>(frame->data[0]);
                    // The phase comes from the sample's place in the whole movie, so the tone runs
                    // on smoothly from block to block.
                    for (int s = 0; s < frame->nb_samples; ++s)
                        samples[s] = sounds(double(done + s) / 48000)
                            ? float(0.3 * std::sin(2 * M_PI * tone * double(done + s) / 48000))
                            : 0.0f;
                    frame->pts = done;
                    drain(format, *track, frame);
                    done += frame->nb_samples;
                }
                if (&track == &audio.back())
                    audioDone = done;
            }
        }
        // Encoders may hold packets back, so they are flushed before the trailer, which writes the
        // index that makes the MP4 readable.
        drain(format, video, nullptr);
        for (auto& track : audio)
            drain(format, *track, nullptr);
        check(av_write_trailer(format), "write trailer");
    } catch (...) {
        // The file is closed before the context that holds it is freed. If the failure came before
        // the file was opened, there is nothing to close and the call does nothing.
        av_frame_free(&frame);
        avio_closep(&format->pb);
        avformat_free_context(format);
        throw;
    }
    av_frame_free(&frame);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

void writeRecording(const QString& path, const Recording& recording,
    const std::function<std::optional<std::vector<std::uint8_t>>(int)>& picture)
{
    using Media::MediaTime;
    Media::AssetWriterSettings settings;
    settings.path = path;
    settings.video.width = recording.width;
    settings.video.height = recording.height;
    settings.video.expectedFrameRate = recording.frameRate;
    settings.video.maxKeyFrameIntervalSeconds = recording.keySeconds;
    std::unique_ptr<Media::AssetWriter> writer;
    try {
        writer = Media::makeFFmpegAssetWriterFactory()->startWriting(settings, true);
    } catch (const Media::MediaError& error) {
        throw std::runtime_error(error.what());
    }
    writer->startSession(MediaTime::zero());
    const auto append = [&](const Media::VideoSample& sample) {
        // The writer refuses what it has no room for yet: here there is time to wait.
        while (!writer->appendVideo(sample)) {
            // A writer that has failed would refuse the sample for good, so the wait ends with an
            // error instead of going on forever.
            if (writer->status() != Media::AssetWriter::Status::writing)
                throw std::runtime_error("the writer failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int lastSent = 0;
    for (int i = 0; i < recording.frames; ++i) {
        Media::VideoSample sample;
        sample.timing.presentationTimeStamp = MediaTime(i, recording.frameRate);
        std::optional<std::vector<std::uint8_t>> pixels = picture(i);
        if (!pixels) {
            // Where `picture` has nothing new, a repeat is sent once a quarter of a second has
            // passed since the last sample. At 30 a second that is 30 / 4 = 7 pictures: after
            // picture 0 alone, repeats go out at 7, 14 and so on. Picture 0 has nothing before it
            // to repeat.
            if (i > 0 && i - lastSent >= recording.frameRate / 4) {
                sample.repeatsPreviousPicture = true;
                append(sample);
                lastSent = i;
            }
            continue;
        }
        auto kept = std::make_shared<std::vector<std::uint8_t>>(std::move(*pixels));
        // The buffer points into `kept` and carries it along as owner, so the pixels stay valid
        // after this round of the loop has ended.
        sample.pixels = Media::PixelBuffer { kept->data(), recording.width * 4, recording.width, recording.height, kept };
        append(sample);
        lastSent = i;
    }
    writer->markVideoAsFinished();
    // The end is one picture's length after the time of the last index, so that a picture sent
    // there, or one still standing, lasts its full time.
    writer->endSession(MediaTime(recording.frames, recording.frameRate));
    // Atomic because the callback may run on another thread. It refers to this local variable, so
    // the function must not return before it has been called.
    std::atomic<bool> done = false;
    writer->finishWriting([&done] { done = true; });
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The callback says that finishing has ended, not that it worked; the status tells which.
    if (writer->status() != Media::AssetWriter::Status::completed)
        throw std::runtime_error("the recording was not completed");
}

// The blocks fill the top three quarters, which takes in the middle row that numberShown reads.
// The quarter below is a coloured pattern that changes with the number.
std::vector<std::uint8_t> numberedPicture(int number, int width, int height)
{
    std::vector<std::uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const int blockWidth = std::max(1, width / bits);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + size_t(x) * 4;
            if (y < height * 3 / 4) {
                // Three bytes are blue, green and red; the fourth keeps the zero it was created
                // with.
                std::memset(pixel, ((number >> std::min(bits - 1, x / blockWidth)) & 1) ? 255 : 0, 3);
            } else {
                pixel[0] = std::uint8_t((x * 3 + number * 5) % 256);
                pixel[1] = std::uint8_t((y * 7 + x) % 256);
                pixel[2] = std::uint8_t(((x / 40 + number) % 2) * 200);
            }
        }
    }
    return pixels;
}

Contents everyPacket(const QString& path)
{
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    // Packets that the edit list hides are read all the same.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const QByteArray name = QFile::encodeName(path);
    const int opened = avformat_open_input(&format, name.constData(), nullptr, &options);
    av_dict_free(&options);
    check(opened, "open");
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closing(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    check(avformat_find_stream_info(format, nullptr), "stream info");
    Contents contents;
    // Maps a stream's index in the file to its place in soundSeconds, with −1 for streams that are
    // not sound.
    std::vector<int> soundTrack(format->nb_streams, -1);
    AVCodecContext* decoder = nullptr;
    int video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            soundTrack[i] = int(contents.soundSeconds.size());
            contents.soundSeconds.push_back(0);
        } else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
            video = int(i);
            // The header's parameter sets are kept as they stand in the file; the decoder gets the
            // same ones below.
            contents.videoHeader = QByteArray(reinterpret_cast<const char*>(parameters->extradata),
                std::max(parameters->extradata_size, 0));
            decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
            check(avcodec_parameters_to_context(decoder, parameters), "decoder parameters");
            check(avcodec_open2(decoder, decoder->codec, nullptr), "open decoder");
        }
    }
    // A file without video leaves the decoder null, and then nothing is freed.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> freeing(
        decoder, [](AVCodecContext* c) { avcodec_free_context(&c); });
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out the pictures that the decoder has ready and notes the number on each, or −1 if a
    // block is neither clearly dark nor clearly bright. A picture flagged as damaged is counted as
    // an error, yet its number is still listed.
    auto receive = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                ++contents.decodingErrors;
                break;
            }
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                ++contents.decodingErrors;
            // The blocks are black or white: their brightness alone tells the bits.
            int number = 0;
            const int blockWidth = std::max(1, frame->width / bits);
            const uint8_t* row = frame->data[0] + ptrdiff_t(frame->height / 2) * frame->linesize[0];
            for (int bit = 0; bit < bits && number >= 0; ++bit) {
                // The brightness is read at the middle of the block, away from the edges that
                // compression blurs. 200 sets the bit, 50 leaves it clear, and 120 gives −1, which
                // also ends the loop.
                const int luma = row[bit * blockWidth + blockWidth / 2];
                number = luma > 170 ? number | (1 << bit) : (luma < 85 ? number : -1);
            }
            contents.pictures.push_back(number);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const int index = packet->stream_index;
        if (index == video) {
            // The size is noted before the parameter sets are taken out, so it is the size in the
            // file.
            contents.videoPacketBytes.push_back(packet->size);
            contents.videoPacketTimes.push_back(double(packet->pts) * av_q2d(format->streams[index]->time_base));
            // From here the decoder has just the header's parameter sets to go by, so a picture
            // that depends on different ones inside the packets cannot decode properly unnoticed.
            withoutParameterSets(packet, contents.inBandParameterSets);
            if (avcodec_send_packet(decoder, packet) < 0)
                ++contents.decodingErrors;
            receive();
        } else if (soundTrack[size_t(index)] >= 0) {
            // Lengths are summed from the packets, so hidden ones count too. An AAC packet of 1024
            // samples at 48000 adds about 0.021 s.
            contents.soundSeconds[size_t(soundTrack[size_t(index)])]
                += double(packet->duration) * av_q2d(format->streams[index]->time_base);
        }
        av_packet_unref(packet);
    }
    if (decoder) {
        // An empty packet marks the end, and the decoder then gives out the pictures it was still
        // holding.
        avcodec_send_packet(decoder, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return contents;
}

// Reads the number from the middle row of a BGRA picture, using the same block centres and limits
// as everyPacket. A buffer smaller than the stated size, a width with less than one pixel per bit,
// or a block of middling brightness gives −1.
int numberShown(const std::vector<std::uint8_t>& bgra, int width, int height)
{
    if (bgra.size() < size_t(width) * size_t(height) * 4 || width < bits)
        return -1;
    const int blockWidth = std::max(1, width / bits);
    int number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const int x = bit * blockWidth + blockWidth / 2;
        const size_t at = (size_t(height / 2) * size_t(width) + size_t(x)) * 4;
        // Blocks are grey-scale, so one channel is enough; green is the second byte of a BGRA
        // pixel.
        const int green = bgra[at + 1];
        if (green > 170)
            number |= 1 << bit;
        else if (green > 85)
            return -1;
    }
    return number;
}

} // namespace NumberedMovie
