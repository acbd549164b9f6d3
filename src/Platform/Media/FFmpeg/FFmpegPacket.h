#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <memory>

namespace Media {

/// Frees an FFmpeg packet (and the data it references) with its owner.
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

} // namespace Media
