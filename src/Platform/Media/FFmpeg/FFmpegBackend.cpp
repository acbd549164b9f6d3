#include "Platform/Media/FFmpeg/FFmpegBackend.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstddef>

namespace Media::FFmpeg {

namespace {

// A damaged movie's tables can claim tens of millions of samples in a few bytes, and FFmpeg allocates (and fills)
// room for all of them before it finds the samples missing: hundreds of megabytes and seconds for a file of a few
// hundred bytes. No single block a real movie needs comes near this (a 6K picture is under 90 MB, the sample index
// of a day's recording at 60 frames a second about 130 MB); past it, FFmpeg reports the file as one it cannot read.
constexpr std::size_t largestAllocation = std::size_t(256) << 20;

class FFmpegBackend final : public Backend {
public:
    FFmpegBackend() { av_max_alloc(largestAllocation); }
    std::unique_ptr<MovieDecoder> openMovie(const QString& path) override { return FFmpeg::openMovie(path); }
    std::unique_ptr<SoundDecoder> openSound(const QString& path, int sampleRate, int channels) override
    {
        return FFmpeg::openSound(path, sampleRate, channels);
    }
    MovieProbe probe(const ReadAt& read, long long length) override { return FFmpeg::probeMovie(read, length); }
    void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination) override
    {
        FFmpeg::exportTrimmedCopy(source, range, destination);
    }
    std::shared_ptr<AssetWriterFactory> assetWriterFactory(int encoderThreads) override
    {
        return makeAssetWriterFactory(encoderThreads);
    }
};

} // namespace

} // namespace Media::FFmpeg

extern "C" __attribute__((visibility("default"))) Media::Backend* vantorelle_media_backend()
{
    static Media::FFmpeg::FFmpegBackend backend;
    return &backend;
}
