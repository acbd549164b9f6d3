#pragma once

// The recording benchmarks' floors, built from the libraries the recorder uses and nothing of ours: a shared-memory
// grab of the whole screen, and its pictures converted and coded as the recorder does it.

#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>

namespace BareRecording {

/// User and system CPU time of the process so far.
inline double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// A connection to the display with one shared-memory segment the size of its screen.
class ScreenGrab {
public:
    ScreenGrab()
        : c(xcb_connect(nullptr, nullptr))
        , root(xcb_setup_roots_iterator(xcb_get_setup(c)).data)
        , width(root->width_in_pixels)
        , height(root->height_in_pixels)
    {
        const int shmid = shmget(IPC_PRIVATE, size_t(width) * height * 4, IPC_CREAT | 0600);
        pixels = static_cast<uint8_t*>(shmat(shmid, nullptr, 0));
        seg = xcb_generate_id(c);
        std::free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(shmid), 0)));
        shmctl(shmid, IPC_RMID, nullptr);
    }
    ~ScreenGrab()
    {
        shmdt(pixels);
        xcb_disconnect(c);
    }
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    /// The whole screen into `pixels`.
    void grab()
    {
        std::free(xcb_shm_get_image_reply(c,
            xcb_shm_get_image(c, root->root, 0, 0, uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                seg, 0),
            nullptr));
    }

    xcb_connection_t* c;
    const xcb_screen_t* root;
    int width;
    int height;
    uint8_t* pixels = nullptr;
    xcb_shm_seg_t seg = 0;
};

/// Pictures of the grab converted to YUV 4:2:0 with the recorder's colour numbers (full-range sRGB in, BT.709
/// video range out) and coded by libx264 with the recorder's settings: veryfast, zerolatency, no B frames,
/// constant quality 20, a 90 kHz clock. `threads` 0 lets the encoder choose.
class Encoding {
public:
    Encoding(int width, int height, int frameRate, int threads)
        : m_width(width)
        , m_height(height)
    {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        m_encoder = avcodec_alloc_context3(x264);
        m_encoder->width = width;
        m_encoder->height = height;
        m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        m_encoder->time_base = AVRational { 1, 90000 };
        m_encoder->framerate = AVRational { frameRate, 1 };
        m_encoder->max_b_frames = 0;
        m_encoder->thread_count = threads;
        av_opt_set(m_encoder->priv_data, "preset", "veryfast", 0);
        av_opt_set(m_encoder->priv_data, "tune", "zerolatency", 0);
        av_opt_set_double(m_encoder->priv_data, "crf", 20, 0);
        avcodec_open2(m_encoder, x264, nullptr);
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = width;
        m_frame->height = height;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
        m_scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
            nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1,
            sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    ~Encoding()
    {
        flush();
        sws_freeContext(m_scaler);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_encoder);
    }
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    /// Converts and codes one BGRX picture of the screen's size at `pts` (90 kHz); answers the bytes of the
    /// packets that came out.
    int64_t encode(const uint8_t* pixels, int64_t pts)
    {
        av_frame_make_writable(m_frame);
        const uint8_t* source[4] = { pixels, nullptr, nullptr, nullptr };
        const int stride[4] = { m_width * 4, 0, 0, 0 };
        sws_scale(m_scaler, source, stride, 0, m_height, m_frame->data, m_frame->linesize);
        m_frame->pts = pts;
        avcodec_send_frame(m_encoder, m_frame);
        return receive();
    }

    /// Codes what the encoder still holds; answers the bytes.
    int64_t flush()
    {
        if (m_flushed)
            return 0;
        m_flushed = true;
        avcodec_send_frame(m_encoder, nullptr);
        return receive();
    }

private:
    int64_t receive()
    {
        int64_t bytes = 0;
        while (avcodec_receive_packet(m_encoder, m_packet) == 0) {
            bytes += m_packet->size;
            av_packet_unref(m_packet);
        }
        return bytes;
    }

    int m_width;
    int m_height;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    bool m_flushed = false;
};

} // namespace BareRecording
