/*
 * Samples a video at 15 instants per second and feeds the pictures to a GIF encoder. `exportNow`
 * drives the loop: it pulls one instant at a time from `GIFFrames` and hands the encoder either a
 * new picture or a repeat of the last one. `GIFFrames` holds two samples, the one on screen and
 * the one after it, and moves on when an instant reaches the second. Both constructors end in
 * `open`, which fixes the size, the range and the instant count before `next` can run.
 */
#include "RecordingKit/GIFExport.h"

#include "GIFKit/GIFEncoder.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Async/Run.h"
#include "RecordingKit/RecordingError.h"

#include <QFile>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace GIFExport {

const QList<Size>& allSizes()
{
    static const QList<Size> sizes { Size::small, Size::medium, Size::large };
    return sizes;
}

QString rawValue(Size size)
{
    switch (size) {
    case Size::small:
        return QStringLiteral("small");
    case Size::medium:
        return QStringLiteral("medium");
    case Size::large:
        return QStringLiteral("large");
    }
    return QString();
}

// Searches through `rawValue`, so the two stay inverse to each other. The match is exact and
// case-sensitive: "Small" gives none.
std::optional<Size> size(const QString& raw)
{
    for (const Size s : allSizes())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

int maxWidth(Size size, int videoWidth)
{
    switch (size) {
    case Size::small:
        return std::min(videoWidth, 480);
    case Size::medium:
        return std::min(videoWidth, 800);
    case Size::large:
        return videoWidth;
    }
    return videoWidth;
}

Summary exportNow(const QString& video, const std::optional<Media::TimeRange>& range, int maxWidth,
    const QString& output, const Progress& progress, const Async::CancellationToken& cancel)
{
    GIFFrames frames(video, range, maxWidth);
    // A GIF of a recording kept private stays private: it takes the recording's permission bits.
    const int bits = Files::permissionBits(video);
    GIFEncoder encoder(output, frames.width(), frames.height(), 15);
    std::int64_t written = 0;
    try {
        // Inside the try block and ahead of the first frame: if this throws, the output is removed
        // before any picture went into it.
        Files::setPermissionBits(output, bits);
        while (const std::optional<GIFFrames::Frame> frame = frames.next()) {
            cancel.check();
            if (frame->repeats)
                encoder.repeatFrame();
            else
                encoder.add(*frame->picture);
            // The index starts at 0, so one is added: of 30 instants the first reports 1/30 and
            // the last exactly 1.
            if (progress)
                progress(double(frame->index + 1) / double(frames.count()));
        }
        written = encoder.finish();
    } catch (...) {
        // Cancellation arrives here as an exception too, so a cancelled export leaves no output
        // behind either.
        encoder.cancel();
        ::unlink(Files::encodeName(output).constData());
        throw;
    }
    struct stat info {};
    const std::int64_t bytes = ::stat(Files::encodeName(output).constData(), &info) == 0 ? info.st_size : 0;
    return Summary { frames.width(), frames.height(), written, frames.count(), bytes };
}

QCoro::Task<Summary> exportGIF(QUrl video, std::optional<Media::TimeRange> range, int maxWidth, QUrl output,
    Progress progress, Async::CancellationToken cancel)
{
    auto work = Async::onWorker([video, range, maxWidth, output, progress, cancel]() {
        return exportNow(Files::localPath(video), range, maxWidth, Files::localPath(output), progress, cancel);
    });
    co_return co_await work;
}

} // namespace GIFExport

namespace {

std::int64_t roundHalfAway(double value) { return std::int64_t(std::llround(value)); }

} // namespace

GIFFrames::GIFFrames(const QString& video, const std::optional<Media::TimeRange>& range, int maxWidth)
    : m_reader(std::make_shared<Media::MovieReader>(video))
{
    if (!m_reader->hasVideo())
        throw RecordingError::noFrames();
    std::shared_ptr<Media::MovieReader> reader = m_reader;
    m_source.naturalWidth = reader->width();
    m_source.naturalHeight = reader->height();
    m_source.duration = reader->duration();
    // The closures share ownership of the reader and do not capture `this`, so they do not depend
    // on where this object lives.
    m_source.seek = [reader](const Media::MediaTime& time) { reader->seek(time); };
    m_source.next = [reader]() -> std::optional<Sample> {
        std::optional<Media::DecodedPicture> picture = reader->next();
        if (!picture)
            return std::nullopt;
        // Converting to pixels is put off until the function is called, so samples passed over
        // between two instants are never scaled.
        return Sample { picture->presentationTime(),
            [picture = *picture](int width, int height) { return picture.bgra(width, height); } };
    };
    open(range, maxWidth);
}

GIFFrames::GIFFrames(Source source, const std::optional<Media::TimeRange>& range, int maxWidth)
    : m_source(std::move(source))
{
    open(range, maxWidth);
}

void GIFFrames::open(const std::optional<Media::TimeRange>& range, int maxWidth)
{
    const int naturalWidth = m_source.naturalWidth;
    const int naturalHeight = m_source.naturalHeight;
    // A size no GIF can describe is refused here, before the encoder makes a file.
    if (naturalWidth <= 0 || naturalHeight <= 0)
        throw RecordingError::noFrames();
    // The picture is never enlarged, and the height follows the width: 1920×1080 capped at 800
    // becomes 800×450. The lower bound of 1 covers a cap of zero or less and very flat videos.
    m_width = std::max(1, std::min(maxWidth, naturalWidth));
    m_height = int(std::max<std::int64_t>(1, roundHalfAway(double(naturalHeight) * m_width / naturalWidth)));
    if (m_width > largestSide || m_height > largestSide)
        throw RecordingError::noFrames();

    const Media::TimeRange whole { Media::MediaTime::zero(), m_source.duration };
    m_range = range ? whole.intersection(*range) : whole;
    const double seconds = m_range.duration.seconds();
    // Rounds up so that a partial last instant counts: 2.01 s gives 31 instants. The tiny
    // subtraction keeps rounding noise in an exact 2 s from turning 30 into 31, and an empty range
    // still gets one.
    m_count = std::max<std::int64_t>(1, std::int64_t(std::ceil(seconds * 15 - 0.000001)));

    if (m_range.start > Media::MediaTime::zero())
        m_source.seek(m_range.start);
    // Must come after `m_range` is set, because `read` tests each sample against it.
    m_pending = read();
}

std::optional<GIFFrames::Sample> GIFFrames::read()
{
    // Once the end was met the source is not asked again; the sample that lay beyond the range is
    // dropped.
    if (m_ended)
        return std::nullopt;
    std::optional<Sample> sample = m_source.next();
    // The range ends the stream, except for the picture already on screen at its start.
    if (!sample || (sample->time >= m_range.end() && sample->time > m_range.start)) {
        m_ended = true;
        return std::nullopt;
    }
    return sample;
}

std::optional<GIFFrames::Frame> GIFFrames::next()
{
    if (m_index >= m_count)
        return std::nullopt;
    const std::int64_t i = m_index;
    // The extra millisecond admits samples whose time was rounded up: instant 1 lies at 66.7 ms,
    // so a sample stamped 67 ms still counts for it.
    const Media::MediaTime target = m_range.start + Media::MediaTime(i, 15) + Media::MediaTime(1, 1000);
    // Passes over every sample already due and keeps the last. When none is due, `m_shown` stays
    // and the instant becomes a repeat.
    while (m_pending && m_pending->time <= target) {
        m_shown = std::move(m_pending);
        m_pending = read();
    }
    // The first sample may start after the first instant; it is then shown early rather than
    // leaving the GIF without a picture.
    if (!m_shown) {
        if (!m_pending)
            throw RecordingError::noFrames();
        m_shown = std::move(m_pending);
        m_pending = read();
    }
    bool repeats = true;
    // Samples are told apart by their time alone. `m_scaledFrom` is empty at first, so the first
    // frame is never a repeat and the encoder has a picture to repeat later.
    if (!m_scaledFrom || *m_scaledFrom != m_shown->time) {
        m_scaled = m_shown->picture(m_width, m_height).bytes;
        m_scaledFrom = m_shown->time;
        repeats = false;
    }
    ++m_index;
    // The frame points at the cached pixels, which a later call may overwrite, so the caller must
    // use them before asking for the next instant.
    return Frame { i, &m_scaled, repeats };
}
