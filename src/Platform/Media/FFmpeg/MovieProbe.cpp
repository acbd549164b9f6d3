#include "Platform/Media/FFmpeg/FFmpegBackend.h"
#include "Platform/Media/FFmpeg/FFmpegPacket.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace Media {

namespace {

/// How much a judgement may read in all. A recording's header and first fragments take a few megabytes at most;
/// a file that needs more to be judged is left unjudged rather than read whole, which held the walk (and quitting)
/// for half a minute on a leftover of a few gigabytes.
constexpr long long probeReadBudget = 32LL << 20;
/// Top-level boxes looked at before the demuxer runs; a real recording has two per fragment.
constexpr int probeBoxLimit = 100000;
/// Fragments the demuxer is shown of a fragmented movie: a player starting it needs no more to play.
constexpr int probeFragmentsShown = 4;

/// The reading side of the probe: remembers the first read error, so a failed read is never mistaken for the end
/// of a file that holds no movie, and ends every read at `length` and at the read budget.
struct Reader {
    const ReadAt& read;
    long long length = 0;
    long long position = 0;
    long long spent = 0;
    int error = 0;

    long long readAt(void* buffer, long long size, long long offset)
    {
        if (error)
            return -1;
        if (offset >= length)
            return 0;
        size = std::min(size, length - offset);
        if (spent + size > probeReadBudget) {
            error = EFBIG;
            return -1;
        }
        for (;;) {
            errno = 0;
            const long long n = read(buffer, size, offset);
            if (n >= 0) {
                spent += n;
                return n;
            }
            if (errno == EINTR)
                continue;
            error = errno ? errno : EIO;
            return -1;
        }
    }

    /// All `size` bytes, or false (at the end of the file or after an error).
    bool readWhole(unsigned char* buffer, long long size, long long offset)
    {
        for (long long done = 0; done < size;) {
            const long long n = readAt(buffer + done, size - done, offset + done);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
};

/// Walks the top-level box headers, so that a read error in the file's structure is never taken for a file
/// without a movie, and returns how much of the file the demuxer is shown: a fragmented movie up to its first
/// few fragments, anything else whole. Where the structure ends in something that is not a box, the demuxer
/// decides on its own.
long long probedLength(Reader& reader)
{
    const unsigned long long end = static_cast<unsigned long long>(reader.length);
    unsigned long long offset = 0;
    int fragments = 0;
    for (int count = 0; count < probeBoxLimit && end >= 8 && offset <= end - 8; ++count) {
        unsigned char header[16];
        if (!reader.readWhole(header, 8, static_cast<long long>(offset)))
            break;
        const auto bigEndian = [&header](int from, int bytes) {
            unsigned long long value = 0;
            for (int i = from; i < from + bytes; ++i)
                value = (value << 8) | header[i];
            return value;
        };
        unsigned long long size = bigEndian(0, 4);
        if (size == 0) {
            size = end - offset;
        } else if (size == 1) {
            if (!reader.readWhole(header + 8, 8, static_cast<long long>(offset + 8)))
                break;
            size = bigEndian(8, 8);
            if (size < 16)
                break;
        }
        if (size < 8 || size > end - offset)
            break;
        if (std::memcmp(header + 4, "moof", 4) == 0 && ++fragments > probeFragmentsShown)
            return static_cast<long long>(offset);
        offset += size;
    }
    return reader.length;
}

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* reader = static_cast<Reader*>(opaque);
    const long long n = reader->readAt(buffer, size, reader->position);
    if (n < 0)
        return AVERROR(reader->error);
    if (n == 0)
        return AVERROR_EOF;
    reader->position += n;
    return static_cast<int>(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<Reader*>(opaque);
    whence &= ~AVSEEK_FORCE;
    long long target = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        return reader->length;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = reader->position + offset;
        break;
    case SEEK_END:
        target = reader->length + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    reader->position = target;
    return target;
}

struct IOContextDeleter {
    void operator()(AVIOContext* io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

MovieProbe unreadable(int code)
{
    return MovieProbe { MovieProbe::Verdict::unreadable, code, QString::fromLocal8Bit(std::strerror(code)) };
}

/// "Unplayable" only stands when nothing the judgement read failed: a file that cannot be read could be a good
/// recording on a failing disk.
MovieProbe unplayable(const Reader& reader, const QString& detail)
{
    if (reader.error)
        return unreadable(reader.error);
    return MovieProbe { MovieProbe::Verdict::unplayable, 0, detail };
}

MovieProbe playable()
{
    return MovieProbe { MovieProbe::Verdict::playable, 0, {} };
}

} // namespace

MovieProbe FFmpeg::probeMovie(const ReadAt& read, long long length)
{
    Reader reader { read, std::max(0LL, length) };
    reader.length = probedLength(reader);
    if (reader.error)
        return unreadable(reader.error);
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return unreadable(ENOMEM);
    std::unique_ptr<AVIOContext, IOContextDeleter> io(
        avio_alloc_context(buffer, bufferSize, 0, &reader, &readPacket, nullptr, &seekTo));
    if (!io) {
        av_free(buffer);
        return unreadable(ENOMEM);
    }

    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return unreadable(ENOMEM);
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Recordings are MP4: reading anything else as a movie could take garbage for some other format's video.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    if (avformat_open_input(&opened, nullptr, mp4, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        return unplayable(reader, QStringLiteral("not a movie"));
    }
    std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);

    const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        return unplayable(reader, QStringLiteral("no video track"));
    const AVStream* video = format->streams[videoIndex];
    if ((video->duration != AV_NOPTS_VALUE && video->duration > 0)
        || (format->duration != AV_NOPTS_VALUE && format->duration > 0))
        return playable();

    // A fragmented movie's header is written before its samples and says nothing of their length: the samples
    // that made it to disk tell it.
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return unreadable(ENOMEM);
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex) {
            const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE) {
                first = std::min(first, time);
                last = std::max(last, time + std::max<int64_t>(packet->duration, 0));
            }
        }
        av_packet_unref(packet.get());
        if (last > first)
            return playable();
    }
    return unplayable(reader, QStringLiteral("a duration of zero"));
}

} // namespace Media
