#pragma once

#include "Platform/Media/AudioFormat.h"

#include <QString>

#include <optional>

/// One line naming an audio format, for log lines: "48000 Hz, 2 ch, float32, non-interleaved"; "?" for a format
/// without a stream description.
QString audioFormatText(const Media::AudioFormatDescription& format);

/// A linear-PCM buffer of `frames` frames (capacity and length), its bytes zero; none for a format that is not
/// linear PCM or a frame count that is not in 1 … 2³²−1 or would not fit in memory.
std::optional<Media::PCMBuffer> makePCMBuffer(const Media::AudioFormatDescription& format, qint64 frames);

/// `frames` frames of silence in `format` presented at `time`; none for no frames, a format that is not linear PCM
/// or a sample rate that is not above zero.
std::optional<Media::SampleBuffer> makeSilenceSampleBuffer(
    const Media::AudioFormatDescription& format, qint64 frames, const Media::MediaTime& time);
