/*
 * Compares where each piece of sound belongs with `next` and turns the difference into silence, a
 * cut or a plain copy.
 */
#include "RecordingKit/AudioContinuity.h"

#include "CoreKit/Numbers.h"

#include <algorithm>

AudioContinuity::AudioContinuity(double rate)
    : rate(rate)
    , tolerance(toleranceFor(rate))
{
}

qint64 AudioContinuity::toleranceFor(double rate)
{
    return Numbers::exactInteger<qint64>(Numbers::roundHalfAway(rate * 0.005)).value_or(0);
}

QList<AudioContinuity::Step> AudioContinuity::advance(qint64 position, qint64 count)
{
    if (count < 1)
        return {};
    const qint64 d = position - next;
    if (d > tolerance) {
        padded += d;
        next = position + count;
        return { Step::silence(d), Step::samples(0, count) };
    }
    // With a tolerance of 240 frames (48000 Hz), a 1000-frame piece 300 early loses its first 300;
    // one 1000 or more early is dropped whole.
    if (d < -tolerance) {
        const qint64 cut = std::min(count, -d);
        trimmed += cut;
        if (-d >= count)
            return {};
        next += count - cut;
        return { Step::samples(cut, count - cut) };
    }
    // `next` does not jump to `position`, so small drifts add up until they pass the tolerance and
    // get corrected.
    next += count;
    return { Step::samples(0, count) };
}

void AudioContinuity::changingRate(double newRate)
{
    const double oldRate = rate;
    rate = newRate;
    tolerance = toleranceFor(newRate);
    if (oldRate > 0)
        next = Numbers::exactInteger<qint64>(Numbers::roundHalfAway(newRate * double(next) / oldRate)).value_or(next);
}
