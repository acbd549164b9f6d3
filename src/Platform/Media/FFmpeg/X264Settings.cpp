#include "Platform/Media/FFmpeg/X264Settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace Media::X264 {

int rateFactorOfQuality(double quality)
{
    return int(std::lround(51.0 * (1.0 - std::clamp(quality, 0.0, 1.0))));
}

void configure(AVCodecContext* c, const Encoding& encoding)
{
    c->framerate = AVRational { encoding.frameRate, 1 };
    c->max_b_frames = 0;
    // Key frames are placed by the caller: frames come only when the screen changes, so a count says little.
    c->gop_size = std::numeric_limits<int>::max() / 2;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!encoding.rateFactor)
        c->bit_rate = encoding.bitRate;
    if (!c->priv_data)
        return;
    // ultrafast turns off CABAC and the 8×8 transform: whatever profile is asked, the stream is Constrained
    // Baseline, and a screen costs it about four times the bytes of veryfast at the same quality.
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    // Each picture comes out as soon as it went in: the file holds what the screen showed up to a moment ago,
    // which is what a movie cut short by a crash keeps.
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", encoding.profile.c_str(), 0);
    av_opt_set(c->priv_data, "forced-idr", "1", 0);
    if (encoding.rateFactor)
        av_opt_set_double(c->priv_data, "crf", *encoding.rateFactor, 0);
    if (encoding.level)
        av_opt_set(c->priv_data, "level", std::to_string(*encoding.level).c_str(), 0);
    if (encoding.parameterSetID)
        av_opt_set(c->priv_data, "x264-params", ("sps-id=" + std::to_string(*encoding.parameterSetID)).c_str(), 0);
}

void markAsRepeat(AVFrame& frame)
{
    av_frame_remove_side_data(&frame, AV_FRAME_DATA_REGIONS_OF_INTEREST);
    AVFrameSideData* data
        = av_frame_new_side_data(&frame, AV_FRAME_DATA_REGIONS_OF_INTEREST, sizeof(AVRegionOfInterest));
    if (!data)
        return;
    auto* region = reinterpret_cast<AVRegionOfInterest*>(data->data);
    region->self_size = sizeof(AVRegionOfInterest);
    region->top = 0;
    region->bottom = frame.height;
    region->left = 0;
    region->right = frame.width;
    region->qoffset = AVRational { 1, 1 };
}

} // namespace Media::X264
