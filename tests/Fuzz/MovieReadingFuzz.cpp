// Movie reading as leftovers, opening and trimming use it: any bytes are judged without a failed read, from no more
// than they hold, the same way each time; and a movie opened from them yields a bounded number of pictures or a
// MediaError, never a crash.
#include "Platform/Media/MovieProbe.h"
#include "Platform/Media/MovieReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const long long length = static_cast<long long>(size);
    long long bytesRead = 0;
    const Media::ReadAt read = [&](void* buffer, long long count, long long offset) -> long long {
        if (offset < 0 || count < 0)
            std::abort();
        const long long n = std::clamp(length - offset, 0LL, count);
        std::memcpy(buffer, data + offset, static_cast<size_t>(n));
        bytesRead += n;
        return n;
    };
    const Media::MovieProbe first = Media::probeMovie(read, length);
    // Reads that never fail leave nothing unjudged.
    if (first.verdict == Media::MovieProbe::Verdict::unreadable)
        std::abort();
    if (Media::probeMovie(read, length).verdict != first.verdict)
        std::abort();

    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/movie.mp4");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        Media::MovieReader reader(path);
        if (reader.hasVideo()) {
            for (int i = 0; i < 8; ++i) {
                const auto picture = reader.next();
                if (!picture)
                    break;
                if (picture->width() <= 0 || picture->height() <= 0)
                    std::abort();
            }
        }
    } catch (const Media::MediaError&) {
    }
    return 0;
}
