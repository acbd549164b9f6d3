#pragma once

#include "Platform/Media/AssetWriter.h"

namespace Media {

/// The MediaError of an FFmpeg result code: errno values in the POSIX domain, FFmpeg's own codes in its domain.
MediaError mediaErrorOfFFmpeg(int code, const QString& what);

} // namespace Media
