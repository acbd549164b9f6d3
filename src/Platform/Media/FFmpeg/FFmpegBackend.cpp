#include "Platform/Media/FFmpeg/FFmpegBackend.h"

namespace Media::FFmpeg {

namespace {

class FFmpegBackend final : public Backend {
public:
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
