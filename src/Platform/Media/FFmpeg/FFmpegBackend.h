#pragma once

#include "Platform/Media/MediaBackend.h"

namespace Media::FFmpeg {

// The backend's calls over FFmpeg, one source each; the public calls of the same names document them.
std::unique_ptr<MovieDecoder> openMovie(const QString& path);
std::unique_ptr<SoundDecoder> openSound(const QString& path, int sampleRate, int channels);
MovieProbe probeMovie(const ReadAt& read, long long length);
void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination);
std::shared_ptr<AssetWriterFactory> makeAssetWriterFactory(int encoderThreads);

} // namespace Media::FFmpeg
