#pragma once

#include "Platform/Media/MediaTime.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Media {

/// How one audio stream lays out its samples: rate, channels, sample type and packing.
struct AudioStreamBasicDescription {
    static constexpr quint32 linearPCM = 0x6C70636D; // 'lpcm'
    static constexpr quint32 mpeg4AAC = 0x61616320;  // 'aac '

    // Flags of linear PCM.
    static constexpr quint32 isFloat = 1u << 0;
    static constexpr quint32 isBigEndian = 1u << 1;
    static constexpr quint32 isSignedInteger = 1u << 2;
    static constexpr quint32 isPacked = 1u << 3;
    static constexpr quint32 isNonInterleaved = 1u << 5;

    double sampleRate = 0;
    quint32 formatID = 0;
    quint32 formatFlags = 0;
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    /// For non-interleaved audio: the bytes of one channel's sample.
    quint32 bytesPerFrame = 0;
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;

    /// Packed native-endian 32-bit float, one buffer per channel: what the sound server's streams are turned into.
    static AudioStreamBasicDescription floatPlanar(double sampleRate, quint32 channels);

    friend bool operator==(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};

/// The description of a stream's audio format; a compressed or unknown format may carry no stream description.
struct AudioFormatDescription {
    std::optional<AudioStreamBasicDescription> streamDescription;

    friend bool operator==(const AudioFormatDescription&, const AudioFormatDescription&) = default;
};

/// One buffer of audio bytes with the number of interleaved channels it holds.
struct AudioBuffer {
    quint32 channels = 0;
    QByteArray data;

    friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;
};

/// Linear PCM audio in memory: one buffer for interleaved audio, one per channel otherwise.
struct PCMBuffer {
    AudioStreamBasicDescription format;
    quint32 frameCapacity = 0;
    quint32 frameLength = 0;
    QList<AudioBuffer> buffers;
};

/// When the samples of a buffer are to be presented; an invalid time is one that is not known.
struct SampleTiming {
    MediaTime duration;
    MediaTime presentationTimeStamp;
    MediaTime decodeTimeStamp;
};

/// A run of audio samples with its format and timing, as the streams deliver them and the writer takes them.
struct SampleBuffer {
    AudioFormatDescription format;
    qint64 sampleCount = 0;
    /// The duration is that of one sample.
    SampleTiming timing;
    QList<AudioBuffer> buffers;
};

} // namespace Media
