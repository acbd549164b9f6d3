/*
 * Fills in a whole linear PCM description from just a sample rate and a channel count.
 */
#include "Platform/Media/AudioFormat.h"

namespace Media {

AudioStreamBasicDescription AudioStreamBasicDescription::floatPlanar(double sampleRate, quint32 channels)
{
    AudioStreamBasicDescription description;
    description.sampleRate = sampleRate;
    description.formatID = linearPCM;
    description.formatFlags = isFloat | isPacked | isNonInterleaved;
    // Sizes cover one channel only, whatever `channels` is: 480 stereo frames take 480 × 4 = 1920
    // bytes in each of two buffers.
    description.bytesPerPacket = 4;
    description.framesPerPacket = 1;
    description.bytesPerFrame = 4;
    description.channelsPerFrame = channels;
    description.bitsPerChannel = 32;
    return description;
}

} // namespace Media
