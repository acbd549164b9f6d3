#pragma once

#include <optional>
#include <string>

struct AVCodecContext;
struct AVFrame;

namespace Media::X264 {

/// How a recording's video is coded, and so how a trim codes again the pictures it cannot copy: pictures coded
/// with the same settings come out with the very parameter sets of the recording, so the two join into one stream
/// that a player decodes from the file's header alone.
struct Encoding {
    int frameRate = 60;
    /// Constant rate factor (0 … 51); none codes at `bitRate`.
    std::optional<int> rateFactor = 20;
    long long bitRate = 0;
    /// "high", "main" or "baseline": the most the stream may use.
    std::string profile = "high";
    /// The level_idc to write (51 for 5.1); none lets the encoder choose.
    std::optional<int> level;
    /// The identifier of the parameter sets; none for 0.
    std::optional<int> parameterSetID;
};

/// The rate factor of a recording made at `quality` (0 … 1).
int rateFactorOfQuality(double quality);

/// Sets everything but the size, pixel format and time base: preset, tune, profile, key frames placed by the
/// caller, BT.709 video range, parameter sets in the codec's extradata only.
void configure(AVCodecContext* codec, const Encoding& encoding);

/// Marks a picture that repeats the one just coded: coded much coarser, its blocks are all skipped.
void markAsRepeat(AVFrame& frame);

} // namespace Media::X264
