/*
 * Checks the text that describes an audio format and the buffers of silence made for one. Small
 * builders supply the formats: planar float, interleaved 16-bit integer and compressed AAC. The
 * tests follow how the layout decides the number of buffers and their size, and check that a
 * format or frame count that cannot be served gives an empty result.
 */
#include "RecordingKit/PCMAudio.h"

#include <gtest/gtest.h>

using Media::AudioFormatDescription;
using Media::AudioStreamBasicDescription;
using Media::MediaTime;

namespace {

AudioFormatDescription described(const AudioStreamBasicDescription& description)
{
    return AudioFormatDescription { description };
}

// Interleaved, so a frame holds one sample of 2 bytes for each channel: 4 bytes in stereo. In
// uncompressed sound a packet is one frame, hence the equal byte counts.
AudioStreamBasicDescription interleavedInt16(double rate, quint32 channels)
{
    AudioStreamBasicDescription d;
    d.sampleRate = rate;
    d.formatID = AudioStreamBasicDescription::linearPCM;
    d.formatFlags = AudioStreamBasicDescription::isSignedInteger | AudioStreamBasicDescription::isPacked;
    d.bytesPerPacket = d.bytesPerFrame = 2 * channels;
    d.framesPerPacket = 1;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = 16;
    return d;
}

// A compressed format has no fixed size per frame, so the byte and bit counts are left unset.
AudioStreamBasicDescription aac()
{
    AudioStreamBasicDescription d;
    d.sampleRate = 44100;
    d.formatID = AudioStreamBasicDescription::mpeg4AAC;
    d.framesPerPacket = 1024;
    d.channelsPerFrame = 2;
    return d;
}

} // namespace

TEST(PCMAudio, FormatTextsNameRateChannelsKindAndLayout)
{
    EXPECT_EQ(audioFormatText(described(AudioStreamBasicDescription::floatPlanar(48000, 2))),
        "48000 Hz, 2 ch, float32, non-interleaved");
    // The rate is cut to whole hertz, not rounded: 44100.9 reads as 44100.
    EXPECT_EQ(audioFormatText(described(interleavedInt16(44100.9, 1))), "44100 Hz, 1 ch, int16, interleaved");
    // A format other than linear PCM shows its ID as a plain number.
    EXPECT_EQ(audioFormatText(described(aac())), "44100 Hz, 2 ch, format 1633772320, interleaved");
    EXPECT_EQ(audioFormatText(AudioFormatDescription {}), "?");
}

TEST(PCMAudio, SilenceIsZeroFramesOfTheFormatAtTheGivenTime)
{
    // 96000 units of 1/48000 s, that is 2 s.
    const MediaTime at(96000, 48000);
    const auto planar = makeSilenceSampleBuffer(described(AudioStreamBasicDescription::floatPlanar(48000, 2)), 480, at);
    ASSERT_TRUE(planar);
    EXPECT_EQ(planar->sampleCount, 480);
    EXPECT_EQ(planar->timing.duration, MediaTime(1, 48000));
    EXPECT_EQ(planar->timing.presentationTimeStamp, at);
    EXPECT_FALSE(planar->timing.decodeTimeStamp.isValid());
    // Planar: one buffer for each of the two channels, each with 480 samples of 4 bytes.
    ASSERT_EQ(planar->buffers.size(), 2);
    for (const Media::AudioBuffer& buffer : planar->buffers) {
        EXPECT_EQ(buffer.channels, 1u);
        EXPECT_EQ(buffer.data, QByteArray(480 * 4, '\0'));
    }

    const auto interleaved = makeSilenceSampleBuffer(described(interleavedInt16(44100, 2)), 10, at);
    ASSERT_TRUE(interleaved);
    ASSERT_EQ(interleaved->buffers.size(), 1);
    EXPECT_EQ(interleaved->buffers[0].channels, 2u);
    // Interleaved: a single buffer with 10 frames of 2 channels of 2 bytes, 40 in all.
    EXPECT_EQ(interleaved->buffers[0].data.size(), 40);
    // The length of one frame at the format's own rate, whatever the scale of the time stamp.
    EXPECT_EQ(interleaved->timing.duration, MediaTime(1, 44100));

    const auto pcm = makePCMBuffer(described(interleavedInt16(44100, 2)), 10);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->frameCapacity, 10u);
    EXPECT_EQ(pcm->frameLength, 10u);

    // Nothing for a compressed format, no frames, no rate, no description, or a count past 32 bits.
    EXPECT_FALSE(makeSilenceSampleBuffer(described(aac()), 1024, at));
    EXPECT_FALSE(makeSilenceSampleBuffer(described(AudioStreamBasicDescription::floatPlanar(48000, 2)), 0, at));
    EXPECT_FALSE(makeSilenceSampleBuffer(described(AudioStreamBasicDescription::floatPlanar(0, 2)), 10, at));
    EXPECT_FALSE(makeSilenceSampleBuffer(AudioFormatDescription {}, 10, at));
    // 2 to the 32nd is the first count that no longer fits; cut to 32 bits it would turn into 0.
    // The shift needs the 64-bit operand.
    EXPECT_FALSE(makePCMBuffer(described(AudioStreamBasicDescription::floatPlanar(48000, 2)), qint64(1) << 32));
}
