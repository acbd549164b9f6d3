/*
 * Copies a time range of a movie into a new MP4 packet by packet, without decoding.
 * exportTrimmedCopy claims the destination and removes it again on failure; copyRange does the
 * work between. Packets are filtered against the range in their input stream's time base, shifted
 * so that the track's start becomes zero, and converted to the output's time base only when
 * written. Packets of the first video track pass through a one-packet hold on the way, so that a
 * duration reaching past the end can be cut.
 */
#include "Platform/Media/TrimExport.h"

#include "Platform/Media/FFmpegError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace Media {

namespace {

// Owns the FFmpeg objects of one copy, so that a throw from any step of copyRange releases
// whatever exists by then. Members not yet allocated are null, which the free calls accept.
struct Export {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* held = nullptr;
    // Set while closing the output is the destructor's duty: from a successful avio_open until
    // copyRange closes it itself.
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

// Only negative results are errors: avformat_write_header, for one, may return 1 on success.
void check(int result, const QString& what)
{
    if (result < 0)
        throw mediaErrorOfFFmpeg(result, what);
}

// Converts to ticks of `base`, rounding to the nearest: 900/600 (1.5 s) in a base of 1/90000
// becomes 135000.
int64_t inStream(const MediaTime& time, AVRational base)
{
    return av_rescale_q(time.value(), AVRational { 1, time.timescale() }, base);
}

// What becomes of one input stream. `start` and `end` are in that stream's own ticks, so packet
// times compare with them directly; an `output` of -1 means the stream is not copied.
struct Track {
    int output = -1;
    bool video = false;
    int64_t start = 0;
    int64_t end = 0;
    bool started = false;
    bool finished = false;
};

// `file` is the encoded name that gets opened; `destination` serves only for error messages. The
// order is fixed by the muxer: streams first, then the header, packets and trailer.
void copyRange(const QString& source, const TimeRange& range, const QString& destination, const QByteArray& file)
{
    Export e;
    const QByteArray input = QFile::encodeName(source);
    check(avformat_open_input(&e.input, input.constData(), nullptr, nullptr), QStringLiteral("open %1").arg(source));
    check(avformat_find_stream_info(e.input, nullptr), QStringLiteral("read %1").arg(source));
    check(avformat_alloc_output_context2(&e.output, nullptr, "mp4", file.constData()), QStringLiteral("output"));
    e.packet = av_packet_alloc();
    if (!e.packet)
        throw MediaError(MediaError::posixDomain, ENOMEM);

    // Indexed by input stream number, as packets are; streams passed over below keep their entry
    // with `output` at -1.
    std::vector<Track> tracks(e.input->nb_streams);
    int video = -1;
    for (unsigned i = 0; i < e.input->nb_streams; ++i) {
        AVStream* in = e.input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        // Cover art counts as a video stream in FFmpeg; left in, it could be picked as the main
        // video track.
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        AVStream* out = avformat_new_stream(e.output, nullptr);
        if (!out)
            throw MediaError(MediaError::posixDomain, ENOMEM);
        check(avcodec_parameters_copy(out->codecpar, in->codecpar), QStringLiteral("track"));
        // The source container's tag may not be valid in MP4; zero lets the muxer choose one.
        out->codecpar->codec_tag = 0;
        // Only a wish: writing the header may replace it, which is why each packet is rescaled
        // later.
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
    // Freed before the result is checked, since a throw would leak what the muxer left in it.
    av_dict_free(&options);
    check(header, QStringLiteral("write %1").arg(destination));

    if (range.start > MediaTime::zero()) {
        AVStream* in = e.input->streams[video];
        const int64_t target = inStream(range.start, in->time_base);
        // Seeking backward lands on a key frame at or before the target, where decoding can begin.
        check(av_seek_frame(e.input, video, target, AVSEEK_FLAG_BACKWARD), QStringLiteral("seek"));
        // The copy starts with the picture on screen at the start. Players that read the edit list drop a picture
        // presented before the edit begins, even one still on screen then, so the start moves back to it.
        int64_t shown = AV_NOPTS_VALUE;
        for (;;) {
            const int read = av_read_frame(e.input, e.packet);
            if (read == AVERROR_EOF)
                break;
            check(read, QStringLiteral("read %1").arg(source));
            const bool isVideo = e.packet->stream_index == video;
            const int64_t pts = e.packet->pts;
            av_packet_unref(e.packet);
            if (!isVideo || pts == AV_NOPTS_VALUE)
                continue;
            if (pts > target)
                break;
            shown = std::max(shown == AV_NOPTS_VALUE ? pts : shown, pts);
        }
        if (shown != AV_NOPTS_VALUE && shown < target) {
            // Every copied track moves back to the same instant, each in its own ticks, so sound
            // and picture stay in step.
            for (unsigned i = 0; i < e.input->nb_streams; ++i)
                if (tracks[i].output >= 0)
                    tracks[i].start = av_rescale_q(shown, in->time_base, e.input->streams[i]->time_base);
        }
        // The scan above has used up packets that the copy needs, so reading goes back to the same
        // place.
        check(av_seek_frame(e.input, video, target, AVSEEK_FLAG_BACKWARD), QStringLiteral("seek"));
    }

    // Moves the packet so that the track's start is zero; one from before it gets a negative time:
    // with a start of 90000, pts 45000 becomes -45000. The source's byte position means nothing in
    // the output, hence -1. The muxer takes over the packet's data and leaves the packet blank,
    // ready for reuse.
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
    // The last picture kept lasts only up to the end: each video packet waits until the next one is known.
    const auto writeHeld = [&]() {
        if (!e.held)
            return;
        Track& track = tracks[unsigned(video)];
        // With an end of 88000, a picture at 87000 lasting 3000 is cut to 1000. An unknown
        // duration (0) is left alone.
        if (e.held->duration > 0 && e.held->pts + e.held->duration > track.end)
            e.held->duration = std::max<int64_t>(1, track.end - e.held->pts);
        write(e.held, track, unsigned(video));
        av_packet_free(&e.held);
    };

    for (;;) {
        const int read = av_read_frame(e.input, e.packet);
        if (read == AVERROR_EOF)
            break;
        check(read, QStringLiteral("read %1").arg(source));
        const unsigned index = unsigned(e.packet->stream_index);
        // A stream that turned up after the table was built has no entry, so the index is checked
        // first.
        if (index >= tracks.size() || tracks[index].output < 0 || tracks[index].finished) {
            av_packet_unref(e.packet);
            continue;
        }
        Track& track = tracks[index];
        // A missing timestamp is taken from the other one; a packet with neither cannot be placed
        // and is dropped below.
        const int64_t pts = e.packet->pts != AV_NOPTS_VALUE ? e.packet->pts : e.packet->dts;
        const int64_t dts = e.packet->dts != AV_NOPTS_VALUE ? e.packet->dts : pts;
        e.packet->pts = pts;
        e.packet->dts = dts;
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
            // Sound that overlaps the start is kept whole: with a start of 48000, a packet at
            // 47500 lasting 1024 ends at 48524 and stays, while one ending exactly at 48000 goes.
            if (pts + std::max<int64_t>(e.packet->duration, 0) <= track.start)
                keep = false;
            if (pts >= track.end) {
                keep = false;
                track.finished = true;
            }
        }
        // Once every copied track is past the end, reading stops, so the rest of a long file is
        // not read. Streams that are not copied don't count.
        if (!keep) {
            av_packet_unref(e.packet);
            bool all = true;
            for (const Track& t : tracks)
                all = all && (t.output < 0 || t.finished);
            if (all)
                break;
            continue;
        }
        track.started = true;
        if (int(index) == video) {
            writeHeld();
            // The clone holds its own reference to the data, so the shared packet can be emptied
            // and read into again.
            e.held = av_packet_clone(e.packet);
            av_packet_unref(e.packet);
            if (!e.held)
                throw MediaError(MediaError::posixDomain, ENOMEM);
            continue;
        }
        write(e.packet, track, index);
    }
    // The last video packet is still waiting when the loop ends and has to go out before the
    // trailer completes the file.
    writeHeld();
    check(av_write_trailer(e.output), QStringLiteral("write %1").arg(destination));
    // Closing here reports a failure that the destructor would ignore; the flag is cleared first
    // because that check may throw.
    e.outputOpen = false;
    check(avio_closep(&e.output->pb), QStringLiteral("close %1").arg(destination));
}

} // namespace

void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination)
{
    const QByteArray file = QFile::encodeName(destination);
    // A copy keeps its source's permission bits, so a recording kept private stays so; they are given once the copy
    // is written, since the muxer opens the file by name to write it.
    struct stat sourceInfo {};
    // Read before the destination is created, so a missing source leaves no file behind.
    if (::stat(QFile::encodeName(source).constData(), &sourceInfo) != 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("open %1").arg(source));
    // Claimed exclusively first: the muxer opens by name and would empty whatever is there.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // This throw lies outside the try block, so a file that was already there is not unlinked.
    if (fd < 0)
        throw MediaError(MediaError::posixDomain, errno, QStringLiteral("create %1").arg(destination));
    ::close(fd);
    try {
        copyRange(source, range, destination, file);
        // The mask keeps only the read, write and execute bits: 0100640 gives 0640. Unlike the
        // mode given to open, chmod is not narrowed by the umask.
        if (::chmod(file.constData(), sourceInfo.st_mode & 0777) != 0)
            throw MediaError(MediaError::posixDomain, errno, QStringLiteral("chmod %1").arg(destination));
    } catch (...) {
        ::unlink(file.constData());
        throw;
    }
}

} // namespace Media
