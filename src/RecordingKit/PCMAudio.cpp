/*
 * Describes audio formats for the log and builds zero-filled PCM data. `makeSilenceSampleBuffer`
 * checks the sample rate and adds timing, while `makePCMBuffer` checks the frame count and the
 * total size and allocates the bytes. Input that fails a check gives an empty optional, so callers
 * must test the result.
 */
#include "RecordingKit/PCMAudio.h"

#include <cmath>
#include <limits>

using Media::AudioStreamBasicDescription;

namespace {

/// Buffers larger than this are refused rather than attempted: silence is written in short stretches, so a
/// request this large can only be a wrong frame count.
constexpr qint64 largestBuffer = qint64(1) << 30;

QString wholeRate(double rate)
{
    // Converting a double outside the qint64 range is undefined, so infinite, NaN and huge rates
    // take the other branch. The fraction is cut off: 44100.5 reads "44100".
    if (std::isfinite(rate) && std::fabs(rate) < 9e15)
        return QString::number(qint64(std::trunc(rate)));
    return QString::number(rate);
}

} // namespace

QString audioFormatText(const Media::AudioFormatDescription& format)
{
    if (!format.streamDescription)
        return QStringLiteral("?");
    const AudioStreamBasicDescription& d = *format.streamDescription;
    // The float flag and bit depth are used for linear PCM only; other formats are named by their
    // numeric ID.
    const QString kind = d.formatID == AudioStreamBasicDescription::linearPCM
        ? QStringLiteral("%1%2")
              .arg((d.formatFlags & AudioStreamBasicDescription::isFloat) ? QStringLiteral("float")
                                                                          : QStringLiteral("int"))
              .arg(d.bitsPerChannel)
        : QStringLiteral("format %1").arg(d.formatID);
    const QString layout = (d.formatFlags & AudioStreamBasicDescription::isNonInterleaved)
        ? QStringLiteral("non-interleaved")
        : QStringLiteral("interleaved");
    return QStringLiteral("%1 Hz, %2 ch, %3, %4").arg(wholeRate(d.sampleRate)).arg(d.channelsPerFrame).arg(kind, layout);
}

std::optional<Media::PCMBuffer> makePCMBuffer(const Media::AudioFormatDescription& format, qint64 frames)
{
    // The upper limit comes from the buffer's 32-bit frame fields, which are filled by a cast
    // below.
    if (!format.streamDescription || frames <= 0 || frames > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    const AudioStreamBasicDescription& d = *format.streamDescription;
    if (d.formatID != AudioStreamBasicDescription::linearPCM || d.bytesPerFrame == 0 || d.channelsPerFrame == 0)
        return std::nullopt;
    const bool planar = d.formatFlags & AudioStreamBasicDescription::isNonInterleaved;
    const qint64 bytes = frames * qint64(d.bytesPerFrame);
    // In a planar format `bytesPerFrame` covers one channel, so the total is multiplied by the
    // channel count.
    if (bytes > largestBuffer || (planar && bytes * d.channelsPerFrame > largestBuffer))
        return std::nullopt;

    Media::PCMBuffer buffer;
    buffer.format = d;
    buffer.frameCapacity = quint32(frames);
    buffer.frameLength = quint32(frames);
    // For 48000 frames of 32-bit stereo, planar gives two one-channel buffers of 192000 bytes,
    // interleaved one two-channel buffer of 384000.
    const quint32 count = planar ? d.channelsPerFrame : 1;
    for (quint32 i = 0; i < count; ++i)
        buffer.buffers.append(Media::AudioBuffer { planar ? 1 : d.channelsPerFrame, QByteArray(bytes, '\0') });
    return buffer;
}

std::optional<Media::SampleBuffer> makeSilenceSampleBuffer(
    const Media::AudioFormatDescription& format, qint64 frames, const Media::MediaTime& time)
{
    if (frames <= 0 || !format.streamDescription)
        return std::nullopt;
    const AudioStreamBasicDescription& d = *format.streamDescription;
    // Written as a negated comparison so that a NaN rate is refused as well.
    if (d.formatID != AudioStreamBasicDescription::linearPCM || !(d.sampleRate > 0))
        return std::nullopt;
    // The rate becomes the integer time scale of the timing below. A rate of 0.4 passes the test
    // above but rounds to 0 and is refused next.
    const double rate = std::round(d.sampleRate);
    if (!(rate >= 1 && rate <= std::numeric_limits<qint32>::max()))
        return std::nullopt;
    auto pcm = makePCMBuffer(format, frames);
    if (!pcm)
        return std::nullopt;

    Media::SampleBuffer sample;
    sample.format = format;
    sample.sampleCount = pcm->frameLength;
    // This is the length of one frame, not of the whole buffer: 480 frames at 48000 Hz last 480 ×
    // 1/48000 s, which is 10 ms.
    sample.timing.duration = Media::MediaTime(1, qint32(rate));
    sample.timing.presentationTimeStamp = time;
    sample.timing.decodeTimeStamp = Media::MediaTime::invalid();
    sample.buffers = std::move(pcm->buffers);
    return sample;
}
